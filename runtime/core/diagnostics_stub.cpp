// Placeholder diagnostics until the heartbeat, performance, trace and status
// window work lands: the switches are stored, nothing is printed and no
// window is opened.
#include "runtime/core/dc_runtime.h"
#include "runtime/core/diagnostics.h"

namespace maltavane_generated {

void dc_diag_heartbeat_enable(DCRuntime& rt, u64 interval_ms) {
  rt.heartbeat_enabled = 1;
  rt.heartbeat_interval_ns = interval_ms * 1000000ull;
  rt.tick_quiet_until = 0;
}
void dc_perf_set_profile(DCRuntime& rt, bool on, u32 stride) {
  rt.perf_enabled = on ? 1 : 0;
  rt.perf_stride = stride;
  rt.tick_quiet_until = 0;
}
void dc_perf_print_stats(const DCRuntime&) {}
void dc_host_status_enable(DCRuntime&, const std::string&) {}
void dc_host_status_close(DCRuntime& rt) { rt.host_status_window = 0; }

}  // namespace maltavane_generated
