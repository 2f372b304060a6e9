// The font area's glyph synthesis, as the memory map calls it.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Synthesises the glyph that contains this font-area offset, once.
ORSOMAR_API void bios_font_ensure_glyph(DCRuntime& rt, u64 offset);

}  // namespace maltavane_generated
