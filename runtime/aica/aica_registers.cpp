// AICA register space as the SH-4 sees it: the sound driver model's channel
// status and the ARM7 reset register. The sound CPU never runs at an SH-4
// access; only the clocks step it. Register names are the table in
// aica_registers.h.
#include "runtime/aica/aica_registers.h"

#include <cstring>

#include "runtime/aica/aica_services.h"
#include "runtime/core/arm7_diag_fields.h"
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {
namespace {

using aica_reg::kChannelRegsEnd;
using aica_reg::kChannelStride;
constexpr u32 kArm7ResetHold = kAicaRegisters[0].mask;

void record_release(DCRuntime& rt) {
  ARM7Diag& d = rt.arm7_diag;
  d.counters[kDiagReleases] += 1;
  d.counters[kDiagReleaseWrites] = d.sh4_writes;
  d.counters[kDiagReleaseBytes] = d.counters[kDiagSoundRamBytes];
  u64 non_zero = 0;
  u64 first = ~0ull;
  for (std::size_t i = 0; i < rt.aica_ram.size(); ++i) {
    if (rt.aica_ram[i] == 0) continue;
    if (non_zero == 0) first = i;
    non_zero += 1;
  }
  d.counters[kDiagReleaseNonZero] = non_zero;
  d.counters[kDiagReleaseFirstNonZero] = first;
  std::memcpy(&d.counters[kDiagReleaseWords], rt.aica_ram.data(), 32);
  for (unsigned i = kDiagRunFirst; i < sizeof d.counters / sizeof d.counters[0]; ++i) d.counters[i] = 0;
}

void arm7_reset_write(DCRuntime& rt, u32 value) {
  const bool hold = value & kArm7ResetHold;
  if (rt.aica_kos_hle && !hold) aica_kos_seed_queues(rt);
  if (!rt.arm7_enabled) return;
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

}  // namespace

u32 aica_register_read(DCRuntime& rt, u32 p) {
  if (rt.aica_kos_hle && p < kAicaRegisterBase + kChannelRegsEnd && (p & (kChannelStride - 1)) == 0) {
    const u32 channel = (p - kAicaRegisterBase) / kChannelStride;
    return rt.aica_host_channels[channel].active ? kAicaHostChannelActive : kAicaHostChannelIdle;
  }
  return aica_reg_read(rt, p - kAicaRegisterBase);
}

void aica_after_register_write(DCRuntime& rt, u32 p, u32 value) {
  if (p == kAicaRegisterBase + aica_reg::kArm7Reset) {
    arm7_reset_write(rt, value);
  }
}

}  // namespace maltavane_generated
