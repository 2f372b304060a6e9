// Placeholder glyph synthesis: the font area stays as constructed (all zero).
// The font work replaces this file.
#include "runtime/core/bios_font_ensure_glyph.h"

namespace maltavane_generated {

void bios_font_ensure_glyph(DCRuntime&, u64) {}

}  // namespace maltavane_generated
