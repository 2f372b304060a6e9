// libFuzzer target: the sound chip driven by outside input. The first part of
// the input is a run of register writes (channel registers, timers, interrupt
// controller, master volume) with mixed frames between them; the rest is a
// sound program loaded into sound RAM, released from reset and run through
// the machine's run loop and sample clock.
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

std::uint32_t take(const std::uint8_t*& p, const std::uint8_t* end, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes && p < end; ++i) v |= static_cast<std::uint32_t>(*p++) << (8 * i);
  return v;
}

void check(const DCRuntime& rt) {
  for (int n = 0; n < 64; ++n) {
    const AICANativeSlot& s = rt.aica_slots[n];
    if (s.envelope > 1023.0 || s.adpcm_step < 127 || s.adpcm_step > 24576) std::abort();
    if (s.adpcm_sample < -32768 || s.adpcm_sample > 32767) std::abort();
  }
  if (rt.aica_wav_pcm.size() != rt.aica_frames * 4) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto rt = std::make_unique<DCRuntime>();
  dc_aica_enable_arm7(*rt, true, 128);
  dc_aica_set_wav_path(*rt, "fuzz.wav");
  const std::uint8_t* p = data;
  const std::uint8_t* end = data + size;
  const std::uint32_t writes = take(p, end, 1);
  try {
    for (std::uint32_t i = 0; i < writes && p < end; ++i) {
      const std::uint32_t offset = take(p, end, 2) & 0x2FFC;
      const std::uint32_t value = take(p, end, 4);
      aica_reg_write(*rt, offset, value);
      for (std::uint32_t f = take(p, end, 1) & 7; f > 0; --f) aica_mix_native_frame(*rt);
      check(*rt);
    }
    std::size_t at = 0;
    while (p < end && at < 0x10000) rt->aica_ram[at++] = *p++;
    aica_reg_write(*rt, 0x2C00, 1);
    aica_reg_write(*rt, 0x2C00, 0);
    device_clock_run_arm7(*rt, 20000);
  } catch (const std::runtime_error&) {
    // the capture limit ends a run like the runner's error path
  }
  check(*rt);
  for (std::size_t i = 0; i < 0x10000; ++i) rt->aica_ram[i] = 0;
  return 0;
}
