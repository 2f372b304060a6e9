// Placeholder dispatcher: registered routines only. The dispatcher work
// replaces this file.
#include "runtime/dispatch/dispatcher.h"

#include <stdexcept>

#include "runtime/core/dc_runtime.h"
#include "runtime/dispatch/missing_target.h"

namespace maltavane_generated {

void call_recompiled(SH4Context& ctx, DCRuntime& rt, u32 target) {
  auto it = rt.target_map.find(target);
  if (it == rt.target_map.end() || !it->second)
    throw std::runtime_error(missing_target_report(rt, target, ctx.pc, ctx));
  const u32 return_pc = ctx.pr;
  ctx.pc = target;
  it->second(ctx, rt);
  if (ctx.pc == target && !rt.exception_taken) ctx.pc = return_pc;
}

}  // namespace maltavane_generated
