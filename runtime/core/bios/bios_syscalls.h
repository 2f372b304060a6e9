// The BIOS system calls served natively: system information, ROM font,
// flash memory and the miscellaneous vector. Each takes its function number
// and arguments from guest registers, leaves its result in R0 and returns to
// the guest with PC = PR.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u32 kBiosSysinfoAddr = 0x8C001000u;
constexpr u32 kBiosRomfontAddr = 0x8C001002u;
constexpr u32 kBiosFlashromAddr = 0x8C001004u;
constexpr u32 kBiosMiscAddr = 0x8C001008u;
constexpr u32 kBiosSysinfoIdAddr = 0x8C000068u;
constexpr u32 kBiosFontAddr = 0xA0100020u;
constexpr u32 kBiosRefused = 0xFFFFFFFFu;

ORSOMAR_API void native_bios_sysinfo(SH4Context& ctx, DCRuntime& rt);   // selector R7
ORSOMAR_API void native_bios_romfont(SH4Context& ctx, DCRuntime& rt);   // selector R1
ORSOMAR_API void native_bios_flashrom(SH4Context& ctx, DCRuntime& rt);  // selector R7
ORSOMAR_API void native_bios_misc(SH4Context& ctx, DCRuntime& rt);      // selector R4

}  // namespace maltavane_generated
