// What the machine core needs of the sound subsystem beside the register file
// (aica_register_file.cpp) and the sound CPU's run loop (aica_arm7_run.cpp).
#include "runtime/aica/aica_services.h"

#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

void device_clock_advance_arm7(DCRuntime& rt, u64 sh4_cycles) {
  if (sh4_cycles == 0) return;
  rt.device_sh4_cycles += sh4_cycles;
  const u64 hz_a = rt.aica_clock_hz < 2 ? 1 : rt.aica_clock_hz;
  const u64 hz_s = rt.sh4_clock_hz < 2 ? 1 : rt.sh4_clock_hz;
  const unsigned __int128 acc = static_cast<unsigned __int128>(sh4_cycles) * hz_a + rt.aica_cycle_carry;
  rt.aica_cycle_carry = static_cast<u64>(acc % hz_s);
  device_clock_run_arm7(rt, static_cast<u64>(acc / hz_s));
}

u64 aica_host_execute_firmware(DCRuntime& rt, u64 aica_cycles) {
  if (aica_cycles == 0) return 0;
  const u64 before = rt.aica_cycles;
  device_clock_run_arm7(rt, aica_cycles);
  const u64 grown = rt.aica_cycles - before;
  rt.host_aica_exec_cycles += grown;
  return grown;
}

void dc_aica_set_sh4_div(DCRuntime& rt, u64 divider) { rt.aica_sh4_div = divider < 2 ? 1 : divider; }

}  // namespace maltavane_generated
