// Linux stand-in for the GDI glyph renderer: FreeType with the IPA Gothic
// font, placed in the cell the way DrawText centres one character.
#include "platform/font.h"

#include <iconv.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/file.h"

#if defined(MLV_HAVE_FREETYPE)
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#endif

namespace platform {
namespace {

#if defined(MLV_HAVE_FREETYPE)
// The Debian font packages that provide a fixed-pitch Japanese gothic face.
constexpr const char* kFontCandidates[] = {
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
    "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf",
};

struct GlyphRenderer {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::mutex draw_lock;  // one FreeType face is not safe for concurrent use

  GlyphRenderer() {
    if (FT_Init_FreeType(&library) != 0) {
      library = nullptr;
      std::fputs("[BIOS FONT] FreeType cannot start: BIOS font glyphs use the placeholder box\n", stderr);
      return;
    }
    for (const char* path : kFontCandidates) {
      if (!file_exists(path)) continue;
      if (FT_New_Face(library, path, 0, &face) == 0) return;
      face = nullptr;
    }
    std::fputs(
        "[BIOS FONT] no Japanese font found (install fonts-ipafont-gothic): "
        "BIOS font glyphs use the placeholder box\n",
        stderr);
  }
  ~GlyphRenderer() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  GlyphRenderer(const GlyphRenderer&) = delete;
  GlyphRenderer& operator=(const GlyphRenderer&) = delete;

  // A character height of `cell` pixels, as a GDI font of that positive
  // height: the Windows ascent and descent together span the cell.
  bool set_cell_height(int cell, int& ascent) {
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    double asc = face->ascender, desc = -face->descender;
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
      asc = os2->usWinAscent;
      desc = os2->usWinDescent;
    }
    const double em = cell * static_cast<double>(face->units_per_EM) / (asc + desc);
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64.0)), 72, 72) != 0) return false;
    ascent = static_cast<int>(std::lround(asc * em / face->units_per_EM));
    return true;
  }
};

GlyphRenderer& renderer() {
  static GlyphRenderer r;  // created once, destroyed at process exit
  return r;
}
#endif

}  // namespace

bool font_renderer_ready() {
#if defined(MLV_HAVE_FREETYPE)
  return renderer().face != nullptr;
#else
  static std::once_flag once;
  std::call_once(once, [] {
    std::fputs("[BIOS FONT] built without FreeType: BIOS font glyphs use the placeholder box\n", stderr);
  });
  return false;
#endif
}

bool font_draw_glyph(std::uint16_t code, int width, std::uint8_t out[kGlyphCellBytes]) {
  std::memset(out, 0, kGlyphCellBytes);
#if defined(MLV_HAVE_FREETYPE)
  GlyphRenderer& r = renderer();
  if (!r.face) return false;
  if (width < 0) width = 0;
  if (width > kGlyphCellSize) width = kGlyphCellSize;
  if (code == 0) return true;  // the NUL character has no shape
  std::lock_guard<std::mutex> g(r.draw_lock);
  const int cell = width <= 12 ? 20 : 22;
  int ascent = 0;
  if (!r.set_cell_height(cell, ascent)) return true;
  // A character the face lacks draws as the face's missing-glyph shape.
  if (FT_Load_Char(r.face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return true;
  const FT_GlyphSlot slot = r.face->glyph;
  if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return true;
  const FT_Bitmap& bm = slot->bitmap;
  const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
  const int x0 = (width - advance) / 2 + slot->bitmap_left;
  const int y0 = (kGlyphCellSize - cell) / 2 + ascent - slot->bitmap_top;
  for (unsigned row = 0; row < bm.rows; ++row) {
    const int y = y0 + static_cast<int>(row);
    if (y < 0 || y >= kGlyphCellSize) continue;
    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
    for (unsigned col = 0; col < bm.width; ++col) {
      const int x = x0 + static_cast<int>(col);
      if (x < 0 || x >= width) continue;
      if (src[col >> 3] & (0x80 >> (col & 7))) out[y * kGlyphCellSize + x] = 1;
    }
  }
  return true;
#else
  (void)code;
  (void)width;
  return false;
#endif
}

bool decode_code_page_932(const std::uint8_t* bytes, std::size_t size, std::u16string& out) {
  out.clear();
  iconv_t cd = ::iconv_open("UTF-16LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // One character at a time, so that a pair the code page leaves undefined
  // becomes its default character U+30FB, as the Windows conversion gives it.
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t b = bytes[i];
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    const std::size_t n = (lead && i + 1 < size) ? 2 : 1;
    char in[2] = {static_cast<char>(bytes[i]), n == 2 ? static_cast<char>(bytes[i + 1]) : '\0'};
    char buf[8];
    char* inp = in;
    std::size_t inleft = n;
    char* outp = buf;
    std::size_t outleft = sizeof buf;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1) || inleft != 0) {
      out.push_back(u'\u30FB');
    } else {
      const std::size_t produced = sizeof buf - outleft;
      for (std::size_t k = 0; k + 1 < produced; k += 2)
        out.push_back(
            static_cast<char16_t>(static_cast<unsigned char>(buf[k]) | (static_cast<unsigned char>(buf[k + 1]) << 8)));
    }
    i += n;
  }
  ::iconv_close(cd);
  return true;
}

}  // namespace platform
