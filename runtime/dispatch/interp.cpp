// Placeholder interpreter entry. The interpreter work replaces this file.
#include "runtime/dispatch/interp.h"

#include "runtime/dispatch/missing_target.h"

namespace maltavane_generated {

void dc_sh4_interp_function(SH4Context& ctx, DCRuntime&) { dc_unimplemented(ctx.pc, "SH-4 interpreter"); }

}  // namespace maltavane_generated
