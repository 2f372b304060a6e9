// Loading our SH-4 test programs into a machine and running one routine on
// the interpreter, for the differential tests and the benchmark.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/orsomar.h"

namespace guest_test {

using maltavane_generated::u32;

constexpr u32 kLoadAddress = 0x8C010000u;
constexpr u32 kOutAddress = 0x8C400000u;
constexpr u32 kStackTop = 0x8C800000u;

struct GuestImage {
  std::vector<std::uint8_t> bytes;
  std::map<std::string, u32> symbols;  // every defined symbol
  std::vector<u32> functions;          // addresses of text symbols
};

// Reads <dir>/<name>.bin and <dir>/<name>.syms; throws on a missing file.
GuestImage load_guest_image(const std::string& dir, const std::string& name);

// "name count word..." lines, as the Linux and host builds print them.
std::map<std::string, std::vector<u32>> read_result_lines(const std::string& path);

// Loads the image afresh, runs entry(out, routine) with PR = the host
// sentinel until it returns there, and gives the words the routine wrote.
std::vector<u32> run_guest_routine(maltavane_generated::DCRuntime& rt, const GuestImage& image, u32 routine,
                                   maltavane_generated::SH4Context* final_ctx = nullptr);

}  // namespace guest_test
