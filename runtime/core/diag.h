// Diagnostic and guard steps that the full tick runs, each owned by its own component.
#pragma once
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

// Prints one heartbeat line (heartbeat.cpp).
ORSOMAR_API void dc_heartbeat_print_line(DCRuntime& rt, u64 now_ns);

}  // namespace maltavane_generated
