// The guest routine dispatcher.
#pragma once
#include <string>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Runs the guest routine at target and returns when it has returned (or an
// interrupt redirected the PC). Raises a runtime error for an odd target and
// for an address that nothing can serve.
ORSOMAR_API void call_recompiled(SH4Context& ctx, DCRuntime& rt, u32 target);

// Recomputes inline_dispatch_enabled and direct_link_enabled from the
// runner's requests, the call trace, the ABI audit and the relocation window.
ORSOMAR_API void dc_dispatch_update_flags(DCRuntime& rt);

// MLV_SH4_BAD_TARGET_TRACE and MLV_CODE_RELOC_TRACE, read once per process.
ORSOMAR_API bool bad_target_trace_enabled();
ORSOMAR_API bool code_reloc_trace_enabled();

// The register and code dump written before rejecting an odd target.
ORSOMAR_API std::string dc_bad_target_dump(const SH4Context& ctx, const DCRuntime& rt, u32 target);

}  // namespace maltavane_generated
