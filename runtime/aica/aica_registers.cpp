// AICA register space as the SH-4 sees it: the sound driver model's channel
// status and the ARM7 reset register. The sound CPU never runs at an SH-4
// access; only the clocks step it. Register names are the table in
// aica_registers.h.
#include "runtime/aica/aica_registers.h"

#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {
namespace {

using aica_reg::kChannelRegsEnd;
using aica_reg::kChannelStride;
constexpr u32 kArm7ResetHold = kAicaRegisters[0].mask;

// A release from reset: counts it, notes what the SH-4 left in sound RAM and
// restarts the run counters.
void record_release(DCRuntime& rt) {
  rt.arm7_releases += 1;
  u64 non_zero = 0;
  u32 first = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < rt.aica_ram.size(); ++i) {
    if (rt.aica_ram[i] == 0) continue;
    if (non_zero == 0) first = static_cast<u32>(i);
    non_zero += 1;
  }
  rt.release_nonzero = non_zero;
  rt.release_first_nonzero = first;
  rt.arm7_pc_high = 0;
  rt.arm7_zero_opcodes = 0;
  rt.arm7_zero_run = 0;
  rt.arm7_zero_run_max = 0;
}

}  // namespace

void aica_arm7_reset_write(DCRuntime& rt, u32 value) {
  const bool hold = value & kArm7ResetHold;
  if (!rt.arm7_enabled) {
    // the driver model seeds its queues when the program releases the sound
    // CPU, not at every write that leaves it running: that would drop
    // commands already queued
    if (rt.aica_kos_hle) {
      if (!hold && rt.arm7_in_reset) aica_kos_seed_queues(rt);
      rt.arm7_in_reset = hold ? 1 : 0;
    }
    return;
  }
  if (hold) {
    rt.arm7_in_reset = 1;
    arm7_reset(rt.arm7, 0);
  } else if (rt.arm7_in_reset) {
    record_release(rt);
    arm7_reset(rt.arm7, 0);
    rt.arm7_in_reset = 0;
    rt.tick_quiet_until = 0;
    aica_update_fiq(rt);
    aica_run_arm7(rt, rt.arm7_slice > rt.arm7_boot_slice ? rt.arm7_slice : rt.arm7_boot_slice);
  }
}

u32 aica_register_read(DCRuntime& rt, u32 p) {
  if (rt.aica_kos_hle && p < kAicaRegisterBase + kChannelRegsEnd && (p & (kChannelStride - 1)) == 0) {
    const u32 channel = (p - kAicaRegisterBase) / kChannelStride;
    return rt.aica_host_channels[channel].active ? kAicaHostChannelActive : kAicaHostChannelIdle;
  }
  return aica_reg_read(rt, p - kAicaRegisterBase);
}

void aica_after_register_write(DCRuntime& rt, u32 p, u32 value) {
  if (p == kAicaRegisterBase + aica_reg::kArm7Reset) {
    aica_arm7_reset_write(rt, value);
  }
}

}  // namespace maltavane_generated
