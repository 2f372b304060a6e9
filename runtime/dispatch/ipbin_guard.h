// The IP.BIN re-entry guard, as the dispatcher calls it.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Called for every dispatched target inside the bootstrap area (any mirror of
// 0x0C008000-0x0C00FFFF). The guard makes its own ownership and arming
// checks; true when it restored the area.
ORSOMAR_API bool ipbin_reentry_guard(DCRuntime& rt, u32 target, const char* reason, u32 sp, u32 pr);

}  // namespace maltavane_generated
