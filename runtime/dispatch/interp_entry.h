// What the dispatcher asks of the interpreter before handing it a target.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// True when the interpreter will run code at target (even, in main RAM, fallback on).
ORSOMAR_API bool dc_sh4_interp_accepts(DCRuntime& rt, u32 target);
// Entry learning for a target about to be interpreted; caller is the calling block's PC.
ORSOMAR_API void dc_sh4_interp_note_entry(DCRuntime& rt, u32 entry, u32 caller);

}  // namespace maltavane_generated
