// The system font in the upper half of the BIOS ROM region (guest
// 0x00100000-0x001FFFFF): glyphs are drawn from a host font the first time
// guest code reads them, packed into the console's 1-bit format and kept.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u32 kFontHalfCount = 288;
constexpr u32 kFontFullCount = 7056;
constexpr u32 kFontHalfBase = 32;
constexpr u32 kFontHalfBytes = 36;
constexpr u32 kFontFullBase = 10400;
constexpr u32 kFontFullBytes = 72;
constexpr int kFontPixels = 576;  // 24 rows x 24 columns, one byte per pixel

// Synthesises the glyph that holds offset (into font_rom), once. The memory
// map calls it for the first and the last byte of every guest read of the
// font area.
ORSOMAR_API void bios_font_ensure_glyph(DCRuntime& rt, u64 offset);

// The character of half-width glyph i (0 for the unused slots).
ORSOMAR_API u32 bios_font_half_code(u32 index);
// The character of full-width glyph j: its JIS X 0208 cell through Shift_JIS
// and code page 932; 0 when that gives no single UTF-16 unit.
ORSOMAR_API u32 bios_font_full_code(u32 index);
// The Shift_JIS bytes of full-width glyph j.
ORSOMAR_API void bios_font_full_sjis(u32 index, u8 out[2]);

// Renders a character into 24 x 24 pixels (0 or 1; columns at and beyond
// width stay 0) with the host font, else with the placeholder glyph.
ORSOMAR_API void bios_font_render(u32 code, int width, u8 out[kFontPixels]);
// Draws with the host font; false when the renderer cannot draw.
ORSOMAR_API bool draw_glyph(u16 code, int width, u8 out[kFontPixels]);
ORSOMAR_API void bios_font_pack_half(const u8 pixels[kFontPixels], u8* dst);
ORSOMAR_API void bios_font_pack_full(const u8 pixels[kFontPixels], u8* dst);
ORSOMAR_API void bios_font_fallback_glyph(u32 code, int width, u8 out[kFontPixels]);

}  // namespace maltavane_generated
