// The guest routine dispatcher.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Runs the guest routine at target and returns when it has returned (or an
// interrupt redirected the PC).
ORSOMAR_API void call_recompiled(SH4Context& ctx, DCRuntime& rt, u32 target);

}  // namespace maltavane_generated
