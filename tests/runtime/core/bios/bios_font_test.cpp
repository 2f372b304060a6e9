/*
 * Checks the BIOS font area: how a glyph index maps to a character code, how a 24 x 24 pixel grid
 * packs into 36 or 72 bytes, and how glyphs are built on demand into font_rom. The helpers turn
 * packed bytes back into a pixel grid, so a built glyph can be compared with the fallback box or
 * with a glyph drawn straight from a font. A glyph has to be requested through
 * bios_font_ensure_glyph before its bytes are read; the done flags and counters in the runtime
 * show what that call did.
 */
#include "runtime/core/bios/bios_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bios_test_util.h"
#include "platform/font.h"

#if defined(MLV_TEST_FREETYPE)
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#endif

using namespace maltavane_generated;
using namespace bios_test;

namespace {

using Pixels = std::vector<u8>;  // 24 x 24, 1 = ink

// Three bytes hold two 12-pixel rows: a is byte 0 plus the high nibble of byte 1, b is the low
// nibble of byte 1 plus byte 2. Twelve such groups fill 24 rows, and columns 12 to 23 stay 0.
Pixels unpack_half(const u8* src) {
  Pixels px(576, 0);
  for (int k = 0; k < 12; ++k) {
    const u32 a = (static_cast<u32>(src[3 * k]) << 4) | (src[3 * k + 1] >> 4);
    const u32 b = (static_cast<u32>(src[3 * k + 1] & 0xF) << 8) | src[3 * k + 2];
    for (int x = 0; x < 12; ++x) {
      px[(2 * k) * 24 + x] = (a >> (11 - x)) & 1;
      px[(2 * k + 1) * 24 + x] = (b >> (11 - x)) & 1;
    }
  }
  return px;
}

// Three bytes make one row with the leftmost pixel in the top bit; x = 10 comes from byte 1,
// shifted right by 5.
Pixels unpack_full(const u8* src) {
  Pixels px(576, 0);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) px[y * 24 + x] = (src[y * 3 + x / 8] >> (7 - x % 8)) & 1;
  return px;
}

int ink(const Pixels& p) {
  int n = 0;
  for (u8 v : p) n += v;
  return n;
}

// The buffer is the full 24 x 24 grid even for width 12, because rows are 24 pixels apart at both
// widths.
Pixels fallback(u32 code, int width) {
  Pixels p(576);
  bios_font_fallback_glyph(code, width, p.data());
  return p;
}

std::string picture(const Pixels& p, int width) {
  std::string s;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < width; ++x) s += p[y * 24 + x] ? '#' : '.';
    s += '\n';
  }
  return s;
}

// 0x41 - 0x20 = 33, the index that HalfWidthCharacters ties to U+0041.
constexpr u32 kHalfA = 0x41 - 0x20;         // half-width glyph of 'A'
// Rows have 94 cells and start at 0x21: row 0x24 is 3, cell 0x22 is 1, so the index is 283.
constexpr u32 kFullHiraganaA = 3 * 94 + 1;  // JIS 0x2422, U+3042

}  // namespace

// The cases sit on the edges of the index ranges, where an off-by-one shows: 193 to 255 run from
// U+FF61 to U+FF9F, while 192 and 256 have no character and give 0.
TEST(BiosFont, HalfWidthCharacters) {
  const std::pair<u32, u32> cases[] = {{0, 0x203E}, {1, 0x21}, {33, 0x41},    {94, 0x7E},    {95, 0xA5}, {96, 0xA0},
                                       {191, 0xFF}, {192, 0},  {193, 0xFF61}, {255, 0xFF9F}, {256, 0},   {287, 0}};
  for (const auto& [i, code] : cases) EXPECT_EQ(bios_font_half_code(i), code) << i;
}

// Two rows of 94 cells share one lead byte, so indexes 0 and 94 + 14 both give 0x81. In the first
// row of a pair the trail starts at 0x40, and from cell 63 on it is one higher, hence 0x80 there.
TEST(BiosFont, FullWidthCharactersThroughShiftJis) {
  struct Case {
    u32 index;
    u8 lead, trail;
    u32 code;
  };
  // Reference code points of JIS X 0208 cells.
  const Case cases[] = {
      {0, 0x81, 0x40, 0x3000},               // row 0x21 cell 0x21: ideographic space
      {1, 0x81, 0x41, 0x3001},               // 、
      {63, 0x81, 0x80, 0x00F7},              // row 0x21 cell 0x60 (÷): the trail skips 0x7F
      {kFullHiraganaA, 0x82, 0xA0, 0x3042},  // あ (even row: trail c + 0x9F)
      {2 * 94 + 15, 0x82, 0x4F, 0xFF10},     // ０
      {658, 0x88, 0x9F, 0x4E9C},             // row 7 of the table is JIS row 0x30: 亜
      {94 + 14, 0x81, 0xAD, 0x30FB},         // JIS 0x222F is unassigned: the default character
  };
  for (const Case& c : cases) {
    u8 sjis[2];
    bios_font_full_sjis(c.index, sjis);
    EXPECT_EQ(sjis[0], c.lead) << c.index;
    EXPECT_EQ(sjis[1], c.trail) << c.index;
    EXPECT_EQ(bios_font_full_code(c.index), c.code) << c.index;
  }
}

// Pixel (row 1, column 11) is the last bit of the first half-width group, so half[2] is 0x01. In
// the full layout it falls in byte 3 + 1 = 4 at bit 4, giving 0x10.
TEST(BiosFont, Packing) {
  Pixels px(576, 0);
  px[0] = 1;             // row 0, leftmost
  px[1 * 24 + 11] = 1;   // row 1, column 11
  px[2 * 24 + 4] = 1;    // row 2, column 4
  px[23 * 24 + 23] = 1;  // beyond the half-width columns
  u8 half[36];
  bios_font_pack_half(px.data(), half);
  EXPECT_EQ(half[0], 0x80);
  EXPECT_EQ(half[1], 0x00);
  EXPECT_EQ(half[2], 0x01);
  EXPECT_EQ(half[3], 0x08);
  EXPECT_EQ(half[35], 0x00);
  u8 full[72];
  bios_font_pack_full(px.data(), full);
  EXPECT_EQ(full[0], 0x80);
  EXPECT_EQ(full[4], 0x10);
  EXPECT_EQ(full[71], 0x01);
  // The round trip also shows that unpack_full is the inverse of the packer, which the glyph
  // comparisons below depend on.
  Pixels round = unpack_full(full);
  EXPECT_EQ(round, px);
}

TEST(BiosFont, FallbackGlyph) {
  for (u32 code : {0u, 0x20u, 0x3000u}) EXPECT_EQ(ink(fallback(code, 12)), 0) << code;
  const Pixels half = fallback(0x41, 12);
  // Box from column 2 to 9, rows 3 to 20.
  for (int x = 2; x <= 9; ++x) {
    EXPECT_EQ(half[3 * 24 + x], 1);
    EXPECT_EQ(half[20 * 24 + x], 1);
  }
  for (int y = 3; y <= 20; ++y) {
    EXPECT_EQ(half[y * 24 + 2], 1);
    EXPECT_EQ(half[y * 24 + 9], 1);
  }
  // 0x41 has bits 0 and 6: marks on rows 5 and 11, at 3 + ((1 + 25 + 5b) mod 6).
  EXPECT_EQ(half[5 * 24 + 3 + (26 % 6)], 1);
  EXPECT_EQ(half[11 * 24 + 3 + (56 % 6)], 1);
  // Two sides of 8 pixels, two of 18 rows less the shared corners, and the two marks: 16 + 32 + 2
  // = 50.
  EXPECT_EQ(ink(half), 2 * 8 + 2 * 16 + 2);
  const Pixels full = fallback(0x3042, 24);
  EXPECT_EQ(full[3 * 24 + 3], 1);
  EXPECT_EQ(full[20 * 24 + 20], 1);
  EXPECT_EQ(full[3 * 24 + 21], 0);
}

// The area is 32 bytes of header, 288 half-width glyphs of 36 bytes and 7056 full-width glyphs of
// 72 bytes, so full-width glyphs start at 32 + 288 * 36 = 10400. Offsets in the header or past the
// last glyph must build nothing.
TEST(BiosFont, EnsureGlyphIndexing) {
  BiosEnv env;
  auto rt = make_runtime("");
  bios_font_ensure_glyph(*rt, 31);
  EXPECT_EQ(rt->font_half_built, 0u);
  bios_font_ensure_glyph(*rt, 32);
  EXPECT_EQ(rt->font_half_built, 1u);
  EXPECT_EQ(rt->font_half_done[0], 1);
  bios_font_ensure_glyph(*rt, 32 + 35);  // the same glyph again
  EXPECT_EQ(rt->font_half_built, 1u);

  // A 16-bit read at 10399-10400: the last half-width and the first full-width glyph.
  bios_font_ensure_glyph(*rt, 10399);
  bios_font_ensure_glyph(*rt, 10400);
  EXPECT_EQ(rt->font_half_done[287], 1);
  EXPECT_EQ(rt->font_full_done[0], 1);
  EXPECT_EQ(rt->font_half_built, 2u);
  EXPECT_EQ(rt->font_full_built, 1u);
  for (u32 i = 0; i < 72; ++i) EXPECT_EQ(rt->font_rom[10400 + i], 0) << "the ideographic space is blank";

  bios_font_ensure_glyph(*rt, 10400 + 72ull * 7056);  // past the last glyph
  bios_font_ensure_glyph(*rt, 0xFFFFF);
  EXPECT_EQ(rt->font_full_built, 1u);
  for (u32 i = 0; i < 32; ++i) EXPECT_EQ(rt->font_rom[i], 0);
}

TEST(BiosFont, GlyphsHaveTheHostFontsShape) {
  BiosEnv env;
  auto rt = make_runtime("");
  bios_font_ensure_glyph(*rt, 32 + 36 * kHalfA);
  bios_font_ensure_glyph(*rt, 10400 + 72 * kFullHiraganaA);
  const Pixels a = unpack_half(rt->font_rom.data() + 32 + 36 * kHalfA);
  const Pixels hira = unpack_full(rt->font_rom.data() + 10400 + 72 * kFullHiraganaA);
  if (!platform::font_renderer_ready()) GTEST_SKIP() << "no host font renderer";
  EXPECT_GT(ink(a), 20) << picture(a, 12);
  EXPECT_GT(ink(hira), 40) << picture(hira, 24);
  // The ink limits alone do not rule out the fallback, whose box for 'A' has 50 pixels; this
  // comparison does.
  EXPECT_NE(a, fallback(0x41, 12));
  EXPECT_NE(hira, fallback(0x3042, 24));
  // 'A' is left-right symmetric within a pixel.
  int left = 0, right = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 12; ++x) (x < 6 ? left : right) += a[y * 24 + x];
  EXPECT_LE(std::abs(left - right), 8) << picture(a, 12);
}

#if defined(MLV_TEST_FREETYPE)
namespace {

// The font drawn straight with FreeType, sized as a GDI font of that cell
// height (the Windows ascent and descent span the cell) and placed as
// DrawText centres one character: on its advance, the cell's ascent above
// the baseline.
class DirectFont {
 public:
  DirectFont() {
    if (FT_Init_FreeType(&lib_) != 0) return;
    for (const char* path :
         {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf"}) {
      if (FT_New_Face(lib_, path, 0, &face_) == 0) return;
      // ok() and the destructor go by face_ alone, so a failed open must leave it null.
      face_ = nullptr;
    }
  }
  // The face goes first: FT_Done_FreeType also destroys the faces of its library, and releasing
  // one afterwards would free it twice.
  ~DirectFont() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  bool ok() const { return face_ != nullptr; }

  Pixels draw(u32 code, int width, int cell) {
    Pixels px(576, 0);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    EXPECT_NE(os2, nullptr);
    // The expectation above does not stop the function, so this return keeps the null table from
    // being read.
    if (!os2) return px;
    const double units = os2->usWinAscent + os2->usWinDescent;
    // Scales the em so that ascent plus descent fill the cell: with 1000 units per em and a sum of
    // 1100, a 22-pixel cell gives an em of 20.
    const double em = cell * face_->units_per_EM / units;
    // Sizes are in 1/64 point, and at 72 dpi one point is one pixel.
    FT_Size_RequestRec req{FT_SIZE_REQUEST_TYPE_NOMINAL, 0, static_cast<FT_Long>(em * 64 + 0.5), 72, 72};
    EXPECT_EQ(FT_Request_Size(face_, &req), 0);
    EXPECT_EQ(FT_Load_Char(face_, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
    const FT_GlyphSlot g = face_->glyph;
    const int ascent = static_cast<int>(cell * os2->usWinAscent / units + 0.5);
    // The advance is in 1/64 pixel and is rounded first: 640 is 10 pixels, which leaves a margin
    // of 1 in a width of 12.
    const int left = (width - static_cast<int>((g->advance.x + 32) >> 6)) / 2 + g->bitmap_left;
    // bitmap_top counts upwards from the baseline while rows count downwards, so it is subtracted.
    // A 20-pixel cell starts at row 2.
    const int top = (24 - cell) / 2 + ascent - g->bitmap_top;
    for (unsigned r = 0; r < g->bitmap.rows; ++r)
      for (unsigned c = 0; c < g->bitmap.width; ++c) {
        const int x = left + static_cast<int>(c), y = top + static_cast<int>(r);
        if (x < 0 || x >= width || y < 0 || y >= 24) continue;
        if (g->bitmap.buffer[r * g->bitmap.pitch + c / 8] & (0x80 >> (c % 8))) px[y * 24 + x] = 1;
      }
    return px;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

// True when b equals a moved by at most one pixel in each direction.
bool same_shape(const Pixels& a, const Pixels& b, int width) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      bool same = true;
      for (int y = 0; y < 24 && same; ++y)
        for (int x = 0; x < width && same; ++x) {
          const int sx = x - dx, sy = y - dy;
          // Pixels that would come from outside the grid count as blank, so a shift brings in
          // empty edges.
          const u8 va = (sx >= 0 && sx < width && sy >= 0 && sy < 24) ? a[sy * 24 + sx] : 0;
          same = va == b[y * 24 + x];
        }
      if (same) return true;
    }
  return false;
}

}  // namespace

TEST(BiosFont, GlyphsMatchTheFontDrawnDirectly) {
  BiosEnv env;
  DirectFont font;
  if (!font.ok()) GTEST_SKIP() << "install fonts-ipafont-gothic";
  auto rt = make_runtime("");
  struct Case {
    u64 offset;
    bool half;
    u32 code;
  };
  const Case cases[] = {{32 + 36 * kHalfA, true, 0x41},
                        {32 + 36 * (0x67 - 0x20), true, 0x67},  // 'g' reaches below the baseline
                        {10400 + 72 * kFullHiraganaA, false, 0x3042},
                        {10400 + 72 * 658, false, 0x4E9C}};
  for (const Case& c : cases) {
    bios_font_ensure_glyph(*rt, c.offset);
    const Pixels got =
        c.half ? unpack_half(rt->font_rom.data() + c.offset) : unpack_full(rt->font_rom.data() + c.offset);
    const int width = c.half ? 12 : 24;
    const Pixels want = font.draw(c.code, width, c.half ? 20 : 22);
    // Without ink in the reference, two blank glyphs would pass as the same shape.
    EXPECT_GT(ink(want), 10);
    EXPECT_TRUE(same_shape(want, got, width)) << "U+" << std::hex << c.code << "\nfont:\n"
                                              << picture(want, width) << "BIOS area:\n"
                                              << picture(got, width);
  }
}
#endif
