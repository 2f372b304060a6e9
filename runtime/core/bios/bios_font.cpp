// The BIOS font area, synthesised glyph by glyph.
#include "runtime/core/bios/bios_font.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/font.h"
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

// Turns a byte offset in the font area into a drawn, packed glyph. The offset gives a glyph index,
// the index a character code, and the code a 24 x 24 pixel buffer that is packed to one bit per
// pixel into font_rom. Half-width codes come from fixed ranges, full-width ones from Shift_JIS
// decoding. Per-glyph done flags in the machine object make each glyph a one-time job.
u32 bios_font_half_code(u32 i) {
  if (i == 0) return 0x203E;
  if (i <= 94) return 0x20 + i;
  if (i == 95) return 0xA5;
  if (i <= 191) return 0x40 + i;
  if (i == 192) return 0;
  if (i <= 255) return 0xFEA0 + i;
  return 0;
}

// Index 658 gives r = 7, c = 0, so d = 0x30 and the bytes are 0x88 0x9F; the jump from 0x21 + r to
// 0x29 + r skips rows 0x28-0x2F, which have no glyph slots.
void bios_font_full_sjis(u32 j, u8 out[2]) {
  const u32 r = j / 94, c = j % 94;
  const u32 d = r < 7 ? 0x21 + r : 0x29 + r;
  const u32 lead = ((d + 1) >> 1) + (d < 0x5F ? 0x70 : 0xB0);
  u32 trail;
  if (d & 1) {
    trail = c + 0x40;
    // Shift_JIS has no trail byte 0x7F, so c = 63 becomes 0x80 and later cells shift with it.
    if (trail >= 0x7F) trail += 1;
  } else {
    trail = c + 0x9F;
  }
  out[0] = static_cast<u8>(lead);
  out[1] = static_cast<u8>(trail);
}

u32 bios_font_full_code(u32 j) {
  u8 sjis[2];
  bios_font_full_sjis(j, sjis);
  std::u16string units;
  if (!platform::decode_code_page_932(sjis, 2, units) || units.size() != 1) return 0;
  return units[0];
}

bool draw_glyph(u16 code, int width, u8 out[kFontPixels]) {
  std::memset(out, 0, kFontPixels);
  if (!platform::font_renderer_ready()) return false;
  // Spaces are blank by definition; returning true keeps the caller from using the placeholder.
  if (code == 0x20 || code == 0x3000) return true;
  return platform::font_draw_glyph(code, width, out);
}

void bios_font_fallback_glyph(u32 code, int w, u8 out[kFontPixels]) {
  std::memset(out, 0, kFontPixels);
  if (code == 0 || code == 0x20 || code == 0x3000) return;
  const int left = w <= 12 ? 2 : 3;
  const int right = w - left - 1;
  auto ink = [out](int row, int col) {
    if (row >= 0 && row < 24 && col >= 0 && col < 24) out[row * 24 + col] = 1;
  };
  for (int x = left; x <= right; ++x) {
    ink(3, x);
    ink(20, x);
  }
  for (int y = 3; y <= 20; ++y) {
    ink(y, left);
    ink(y, right);
  }
  // Bits 0-13 of the code become dots inside the box, one row per set bit, so that different
  // characters tend to look different. With width 12 the span is 6, and 0x41 sets column 5 in rows
  // 5 and 11.
  const int span = std::max(right - left - 1, 1);
  for (int b = 0; b < 14; ++b) {
    if (code & (1u << b)) ink(5 + b, left + 1 + static_cast<int>(((code & 7) + 25 + 5 * b) % span));
  }
}

void bios_font_render(u32 code, int width, u8 out[kFontPixels]) {
  // draw_glyph takes 16 bits, so a larger code must go to the placeholder rather than be
  // truncated.
  if (code <= 0xFFFF && draw_glyph(static_cast<u16>(code), width, out)) return;
  bios_font_fallback_glyph(code, width, out);
}

void bios_font_pack_half(const u8 px[kFontPixels], u8* dst) {
  auto row_bits = [px](int row) {
    u32 v = 0;
    for (int x = 0; x < 12; ++x) v = (v << 1) | (px[row * 24 + x] ? 1u : 0u);
    return v;  // bit 11 = leftmost
  };
  // Two 12-bit rows share three bytes: 0xABC and 0xDEF pack as AB CD EF.
  for (int k = 0; k < 12; ++k) {
    const u32 a = row_bits(2 * k), b = row_bits(2 * k + 1);
    dst[3 * k + 0] = static_cast<u8>(a >> 4);
    dst[3 * k + 1] = static_cast<u8>(((a & 0xF) << 4) | (b >> 8));
    dst[3 * k + 2] = static_cast<u8>(b & 0xFF);
  }
}

void bios_font_pack_full(const u8 px[kFontPixels], u8* dst) {
  for (int y = 0; y < 24; ++y) {
    for (int byte = 0; byte < 3; ++byte) {
      u8 v = 0;
      for (int bit = 0; bit < 8; ++bit) v = static_cast<u8>((v << 1) | (px[y * 24 + byte * 8 + bit] ? 1 : 0));
      dst[y * 3 + byte] = v;
    }
  }
}

void bios_font_ensure_glyph(DCRuntime& rt, u64 offset) {
  if (offset < kFontHalfBase) return;
  u8 pixels[kFontPixels];
  if (offset - kFontHalfBase < kFontHalfCount * kFontHalfBytes) {
    const u32 i = static_cast<u32>((offset - kFontHalfBase) / kFontHalfBytes);
    if (rt.font_half_done[i]) return;
    rt.font_half_done[i] = 1;
    bios_font_render(bios_font_half_code(i), 12, pixels);
    const u64 at = kFontHalfBase + static_cast<u64>(kFontHalfBytes) * i;
    if (rt.font_rom.size() >= at + kFontHalfBytes) bios_font_pack_half(pixels, rt.font_rom.data() + at);
    rt.font_half_built += 1;
    return;
  }
  // The half-width block ends at 32 + 288 * 36 = 10400, exactly kFontFullBase, so this subtraction
  // cannot wrap.
  const u64 j = (offset - kFontFullBase) / kFontFullBytes;
  if (j >= kFontFullCount || j >= rt.font_full_done.size()) return;
  if (rt.font_full_done[j]) return;
  rt.font_full_done[j] = 1;
  bios_font_render(bios_font_full_code(static_cast<u32>(j)), 24, pixels);
  const u64 at = kFontFullBase + kFontFullBytes * j;
  if (rt.font_rom.size() >= at + kFontFullBytes) bios_font_pack_full(pixels, rt.font_rom.data() + at);
  rt.font_full_built += 1;
}

}  // namespace maltavane_generated
