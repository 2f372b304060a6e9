// Placeholder: the guard is never armed. The commercial boot work replaces this file.
#include "runtime/dispatch/ipbin_guard.h"

namespace maltavane_generated {

bool ipbin_reentry_guard(DCRuntime&, u32, const char*, u32, u32) { return false; }

}  // namespace maltavane_generated
