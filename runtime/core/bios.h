// The BIOS system calls served natively: each is a guest routine reached
// through the vector table that the commercial boot writes.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

ORSOMAR_API void native_bios_sysinfo(SH4Context& ctx, DCRuntime& rt);
ORSOMAR_API void native_bios_romfont(SH4Context& ctx, DCRuntime& rt);
ORSOMAR_API void native_bios_flashrom(SH4Context& ctx, DCRuntime& rt);
ORSOMAR_API void native_bios_misc(SH4Context& ctx, DCRuntime& rt);

}  // namespace maltavane_generated
