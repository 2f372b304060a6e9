// The run-time tick: cycle accounting and everything that advances with guest time.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u32 kIpbinProgramAreaStart = 0x0C010000u;
constexpr u32 kIpbinProgramAreaEnd = 0x0CFFFFFFu;
constexpr u64 kHeartbeatCheckCycles = 200000;  // cycles between heartbeat clock reads

// Charges one block's cycles; runs the full tick when the quantum is reached.
ORSOMAR_API bool dc_runtime_tick(SH4Context& ctx, DCRuntime& rt, u64 cycles);
// Advances every device by a slice; true when an interrupt was accepted.
ORSOMAR_API bool dc_runtime_tick_full(SH4Context& ctx, DCRuntime& rt, u64 cycles);

// The context of the last full tick on this thread (null before the first).
ORSOMAR_API SH4Context* dc_current_tick_context();
ORSOMAR_API void dc_set_current_tick_context(SH4Context* ctx);

}  // namespace maltavane_generated
