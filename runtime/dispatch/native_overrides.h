// Native overrides: host routines that replace guest routines of the game.
#pragma once
#include <string>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u32 kNativePrintfAddr = 0x8C010040u;
// Field widths and precisions a guest format may ask for; larger values are
// cut to these so a stray format cannot pad the console with megabytes.
constexpr u32 kNativePrintfMaxWidth = 4096;
constexpr u32 kNativePrintfMaxPrecision = 512;

// Registers the host print routine at the guest's formatted print.
ORSOMAR_API void register_native_overrides(DCRuntime& rt);
// Stores the controller probe flag; installs no routine.
ORSOMAR_API void register_probe_overrides(DCRuntime& rt, bool skip_audio, bool no_input, bool video_default,
                                          bool a_then_start, bool start_burst);

// The guest's printf: format string in R4, arguments in R5-R7, then the
// stack from R15 upward, floating-point ones in DR4-DR14 and then in the
// integer words. Writes the text to standard output; R0 = its length.
ORSOMAR_API void native_printf(SH4Context& ctx, DCRuntime& rt);
// The text native_printf would print, without printing it.
ORSOMAR_API std::string native_printf_format(SH4Context& ctx, DCRuntime& rt);

}  // namespace maltavane_generated
