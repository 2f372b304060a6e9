// Process-wide side tables keyed by the machine object's address register a
// detach hook here; the machine object's destructor runs every hook, so a
// later runtime built at the same address starts clean.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

using DCRuntimeDetachFn = void (*)(const DCRuntime* rt);

// Adds a hook (once per hook; repeated registrations of one hook are ignored).
ORSOMAR_API void dc_register_runtime_detach(DCRuntimeDetachFn fn);
// Runs every hook for rt. Called by DCRuntime::~DCRuntime.
ORSOMAR_API void dc_detach_runtime(const DCRuntime* rt);

}  // namespace maltavane_generated
