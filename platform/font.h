// The host's Japanese system font, drawn into the 24 x 24 cells of the BIOS
// font, and the code page 932 (Shift_JIS) decoder that names its characters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

constexpr int kGlyphCellSize = 24;
constexpr std::size_t kGlyphCellBytes = kGlyphCellSize * kGlyphCellSize;

// Creates the process-wide glyph renderer on first use (safe for concurrent
// first callers) and tells whether it can draw.
bool font_renderer_ready();

// Draws one UTF-16 code unit, centred in the rectangle of `width` columns by
// 24 rows, with the small font (20 pixels) for widths up to 12 and the large
// one (22 pixels) otherwise. out holds 24 rows of 24 bytes, 1 = ink; columns
// at and beyond width stay 0. False when the renderer cannot draw.
bool font_draw_glyph(std::uint16_t code, int width, std::uint8_t out[kGlyphCellBytes]);

// Decodes bytes of code page 932 into UTF-16; false when the host cannot
// convert them.
bool decode_code_page_932(const std::uint8_t* bytes, std::size_t size, std::u16string& out);

}  // namespace platform
