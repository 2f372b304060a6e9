// The diagnostics a host program switches on and prints: heartbeat,
// performance report, call-trace history and the host status window.
#pragma once
#include <ostream>
#include <string>

#include "platform/status_window.h"
#include "runtime/core/dc_types.h"
#include "runtime/core/diag/trace.h"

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

// The status window's help text: its lines joined by CR LF.
ORSOMAR_API const char* dc_host_status_help_text();

// The host side of the status window (the platform's unless replaced).
struct HostStatusBackend {
  const char* (*unavailable)();  // empty or null: this host shows the window
  void (*run)(const std::string& title, const std::string& text, ::platform::StatusWindowFlags& flags);
  void (*request_quit)(::platform::StatusWindowFlags& flags);
};
// Replaces the host side and the number of 1 ms polls for the window to be
// ready; nullptr restores the platform's and 2000 polls. Ends a running window thread first.
ORSOMAR_API void dc_host_status_set_backend_for_tests(const HostStatusBackend* backend, u32 ready_polls);

}  // namespace maltavane_generated
