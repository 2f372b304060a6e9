// Placeholder device clock. The time work replaces this file.
#include "runtime/core/device_clock.h"

#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

// Stores the clock switches and rates in the runtime. Host pacing is kept only together with the
// enabled flag, and a rate of 0 is stored as 1, so neither rate is ever left at zero here.
void dc_device_clock_enable(DCRuntime& rt, bool enabled, bool host_paced) {
  rt.device_clock_enabled = enabled ? 1 : 0;
  rt.device_clock_host = (enabled && host_paced) ? 1 : 0;
}
void dc_device_clock_set_rates(DCRuntime& rt, u64 sh4_hz, u64 aica_hz) {
  rt.sh4_clock_hz = sh4_hz ? sh4_hz : 1;
  rt.aica_clock_hz = aica_hz ? aica_hz : 1;
}
void dc_device_clock_advance_ms(DCRuntime&, u64) {}
void dc_device_clock_sync_host(DCRuntime&) {}
void device_clock_run_spg(DCRuntime&) {}

}  // namespace maltavane_generated
