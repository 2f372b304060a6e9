// The SH-4 interpreter, as a guest routine.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

ORSOMAR_API void dc_sh4_interp_function(SH4Context& ctx, DCRuntime& rt);

}  // namespace maltavane_generated
