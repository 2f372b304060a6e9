// Writing the C++ of translated routines and of the module around them.
#pragma once
#include <string>
#include <vector>

#include "tools/sh4_translate/analysis.h"

namespace sh4_translate {

struct ModuleOutput {
  std::string ns;      // namespace of the module inside maltavane_generated
  std::string prefix;  // file name prefix
  unsigned parts = 4;  // routine files
  std::size_t max_part_bytes = 16u << 20;
  bool image_array = false;  // also write the image bytes (test modules)
};

std::string routine_name(u32 start);
// The C++ body of one routine, with its comment header.
std::string emit_routine(const Program& p, const Routine& r);

struct OutputFile {
  std::string name;
  std::string text;
};
// Every file of the module, in a fixed order: the declarations header, the
// registration, the routine parts (and the image when asked).
std::vector<OutputFile> emit_module(const Program& p, const ModuleOutput& o);

}  // namespace sh4_translate
