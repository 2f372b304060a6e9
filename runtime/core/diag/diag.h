// Diagnostic and guard steps that the full tick runs, each owned by its own component.
#pragma once
#include <string>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// IP.BIN re-entry guard arming at a full tick (ipbin_guard.cpp).
ORSOMAR_API void dc_ipbin_guard_tick(SH4Context& ctx, DCRuntime& rt);

// Hot-PC sampler step of a full tick (trace.cpp).
ORSOMAR_API void dc_hotpc_sample(SH4Context& ctx, DCRuntime& rt);
// True when the hot-PC sampler of this thread samples this runtime.
ORSOMAR_API bool dc_hotpc_sampling(DCRuntime& rt);
// True when this runtime's IP.BIN shadow is armed.
ORSOMAR_API bool dc_ipbin_guard_armed(DCRuntime& rt);
// Hot-PC report after a heartbeat line, when due (trace.cpp).
ORSOMAR_API void dc_hotpc_report_if_due(DCRuntime& rt);

// The status window's process-wide closed-by-user flag (status_window.cpp).
ORSOMAR_API bool dc_host_status_closed_by_user();

// Prints one heartbeat line (heartbeat.cpp): takes the frame-rate sample,
// then writes the line to the error stream.
ORSOMAR_API void dc_heartbeat_print_line(DCRuntime& rt, u64 now_ns);
// The frame rate since the previous sample (0 without one); starts the next sample.
ORSOMAR_API double dc_heartbeat_take_fps(DCRuntime& rt, u64 now_ns);
// The heartbeat line without its newline, with the given frame rate.
ORSOMAR_API std::string dc_heartbeat_line(DCRuntime& rt, double fps);
// Segments the heartbeat and the performance report print alike, each led
// by " | ": the PowerVR2 intake figures ("pvr-ta-native=" through
// "pvr-idx="), the PowerVR2 times ("pvr-cpu-est-ms=" through the fixed
// "pvr-ta-fast=" text) and the dispatcher's ("dispatch-fast=" through
// "dispatch-ready=").
ORSOMAR_API std::string dc_pvr_intake_labels(const DCRuntime& rt);
ORSOMAR_API std::string dc_pvr_time_labels(const DCRuntime& rt);
ORSOMAR_API std::string dc_dispatch_labels(const DCRuntime& rt);

}  // namespace maltavane_generated
