// Placeholder BIOS calls until the BIOS work lands: every function number is
// refused with -1 and the call returns to the guest.
#include "runtime/core/bios.h"

namespace maltavane_generated {
namespace {
void refuse(SH4Context& ctx) {
  ctx.r[0] = 0xFFFFFFFFu;
  ctx.pc = ctx.pr;
}
}  // namespace

void native_bios_sysinfo(SH4Context& ctx, DCRuntime&) { refuse(ctx); }
void native_bios_romfont(SH4Context& ctx, DCRuntime&) { refuse(ctx); }
void native_bios_flashrom(SH4Context& ctx, DCRuntime&) { refuse(ctx); }
void native_bios_misc(SH4Context& ctx, DCRuntime&) { refuse(ctx); }

}  // namespace maltavane_generated
