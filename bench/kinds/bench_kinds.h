// The benchmark kinds (guest/bench/kinds): each kind of a game's code built
// for SH-4 at -O1 and -O2 and translated into a module, the same source built
// for the host, and the Linux user programs qemu-sh4 runs. One table, and the
// runs the benchmarks and the agreement test share.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/dc_runtime.h"

namespace bench_kinds {

using namespace maltavane_generated;

constexpr unsigned kWords = 32;  // result words of every kind

struct Kind {
  const char* name;  // "calls", "fp", ...
  int level;         // 1 or 2: the -O level of the guest and of the host build
  bool (*attach)(DCRuntime*);
  const unsigned char* image;
  u32 image_size;
  u32 (*native)(u32* results);
};

const std::vector<Kind>& kinds();

// A machine with the kind's program loaded and its module attached (or none,
// interpreted), with the launcher's options: tick quantum 256, direct links
// and the inline dispatch-cache probe.
struct Machine {
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  SH4Context ctx{};
  explicit Machine(const Kind& k, bool translated = true);
  // One run of the program from its entry; throws when it does not return.
  void run();
  std::vector<u32> results() const;
};

std::vector<u32> native_results(const Kind& k);

// qemu-sh4's results for the kind at the module's rounds, from the build's
// reference file; empty when the build has none.
std::vector<u32> qemu_results(const Kind& k);

// The Linux user program at <which> rounds ("0", "100x"), or "" without qemu-sh4.
std::string qemu_program(const Kind& k, const char* which);
std::string qemu_command();

}  // namespace bench_kinds
