// The diagnostics a host program switches on and prints: heartbeat,
// performance report, call-trace history and the host status window.
#pragma once
#include <ostream>
#include <string>

#include "runtime/core/dc_types.h"
#include "runtime/core/trace.h"

namespace maltavane_generated {

ORSOMAR_API void dc_diag_heartbeat_enable(DCRuntime& rt, u64 interval_ms);
ORSOMAR_API void dc_perf_set_profile(DCRuntime& rt, bool on, u32 stride);
// Prints dc_perf_report at the current time to standard output.
ORSOMAR_API void dc_perf_print_stats(const DCRuntime& rt);
// The report's three lines (the hot-PC line only with samples), each ending
// in a newline; empty while the profile is off.
ORSOMAR_API std::string dc_perf_report(const DCRuntime& rt, u64 now_ns);
ORSOMAR_API void dc_host_status_enable(DCRuntime& rt, const std::string& title);
ORSOMAR_API void dc_host_status_close(DCRuntime& rt);
ORSOMAR_API std::string dc_host_window_title(const std::string& title, bool diagnostics);
}  // namespace maltavane_generated
