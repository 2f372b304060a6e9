// libFuzzer target: the sound-driver model's command queue as a program
// leaves it in sound RAM. The input's first 24 bytes become the queue header
// (write and read offsets, area size, valid, process enable, data address);
// the rest fills the data area, with the start limit taken from the first
// byte. The walk must end, keep the read offset inside the area and mirror
// every channel it touched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "runtime/aica/aica_control.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

using namespace maltavane_generated;

namespace {

std::uint32_t rd(const DCRuntime& rt, std::uint32_t a) {
  return rt.aica_ram[a] | rt.aica_ram[a + 1] << 8 | rt.aica_ram[a + 2] << 16 |
         static_cast<std::uint32_t>(rt.aica_ram[a + 3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto rt = std::make_unique<DCRuntime>();
  for (AICAHostChannel& c : rt->aica_host_channels) c = AICAHostChannel{};
  rt->aica_kos_commands = 0;
  rt->aica_channel_starts = 0;
  for (std::uint32_t i = 0x20000; i < 0x21000; ++i) rt->aica_ram[i] = 0;
  dc_aica_enable_kos_hle(*rt, true);
  const std::size_t header = size < 24 ? size : 24;
  for (std::size_t i = 0; i < header; ++i) rt->aica_ram[0x10000 + i] = data[i];
  const std::size_t body = size - header;
  const std::size_t room = 0x8000 - 24;
  for (std::size_t i = 0; i < body && i < room; ++i) rt->aica_ram[0x10018 + i] = data[header + i];
  rt->aica_stop_after_starts = size > 0 ? data[0] & 7 : 0;
  const std::uint32_t area = rd(*rt, 0x10008);
  const std::uint32_t read_before = rd(*rt, 0x10004);
  try {
    aica_kos_process_queue(*rt);
  } catch (const std::runtime_error&) {
    // the start limit: the only throw
    if (rt->aica_stop_after_starts == 0 || rt->aica_channel_starts < rt->aica_stop_after_starts) std::abort();
  }
  // one pass at most: a command is 32 bytes or more
  if (area != 0 && rt->aica_kos_commands > area / 32 + 1) std::abort();
  if (rd(*rt, 0x10004) != read_before && rd(*rt, 0x10004) >= area) std::abort();
  for (std::uint32_t n = 0; n < 64; ++n)
    if (rt->aica_ram[0x20000 + 64 * n] != rt->aica_host_channels[n].active) std::abort();
  return 0;
}
