// The BIOS font glyph renderer on Windows: a GDI memory context with a
// 24 x 24 top-down DIB and two "MS Gothic" fonts.
#include "platform/font.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// The one drawing surface, with the DIB kept selected into dc. pixels points into the bitmap's
// memory and goes away with it.
struct GlyphRenderer {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous_bitmap = nullptr;
  HFONT small_font = nullptr;  // character height 20 pixels
  HFONT large_font = nullptr;  // character height 22 pixels
  void* pixels = nullptr;
};

GlyphRenderer* g_renderer = nullptr;
std::once_flag g_renderer_once;
// Held while drawing, since all callers share one device context and one pixel buffer.
std::mutex g_draw_lock;

HFONT make_font(int height) {
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_TT_PRECIS,
                     CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, L"MS Gothic");
}

void destroy_renderer() {
  GlyphRenderer* r = g_renderer;
  if (!r) return;
  // GDI does not delete a bitmap that is selected into a device context, so the old one is put
  // back first.
  if (r->dc && r->previous_bitmap) SelectObject(r->dc, r->previous_bitmap);
  if (r->small_font) DeleteObject(r->small_font);
  if (r->large_font) DeleteObject(r->large_font);
  if (r->bitmap) DeleteObject(r->bitmap);
  if (r->dc) DeleteDC(r->dc);
  delete r;
  g_renderer = nullptr;
}

void create_renderer() {
  auto* r = new GlyphRenderer();
  // Published before the steps that can fail, so destroy_renderer also frees a half-built renderer
  // at exit.
  g_renderer = r;
  std::atexit(destroy_renderer);
  r->dc = CreateCompatibleDC(nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = kGlyphCellSize;
  bi.bmiHeader.biHeight = -kGlyphCellSize;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  if (r->dc) r->bitmap = CreateDIBSection(r->dc, &bi, DIB_RGB_COLORS, &r->pixels, nullptr, 0);
  if (!r->dc || !r->bitmap || !r->pixels) return;
  r->previous_bitmap = SelectObject(r->dc, r->bitmap);
  r->small_font = make_font(20);
  r->large_font = make_font(22);
  SetBkMode(r->dc, TRANSPARENT);
  SetTextColor(r->dc, RGB(0xFF, 0xFF, 0xFF));
}

GlyphRenderer* renderer() {
  // Creation runs once; if it fails it is not tried again, and later calls get the same incomplete
  // renderer.
  std::call_once(g_renderer_once, create_renderer);
  return g_renderer;
}

}  // namespace

bool font_renderer_ready() {
  const GlyphRenderer* r = renderer();
  return r && r->dc && r->bitmap && r->pixels;
}

bool font_draw_glyph(std::uint16_t code, int width, std::uint8_t out[kGlyphCellBytes]) {
  // Cleared before any check, so a false return leaves a blank glyph.
  std::memset(out, 0, kGlyphCellBytes);
  GlyphRenderer* r = renderer();
  if (!r || !r->dc || !r->bitmap || !r->pixels) return false;
  if (width < 0) width = 0;
  if (width > kGlyphCellSize) width = kGlyphCellSize;
  std::lock_guard<std::mutex> g(g_draw_lock);
  // The DIB has four bytes for each pixel where out has one.
  std::memset(r->pixels, 0, kGlyphCellBytes * 4);
  // Widths up to 12, half the cell, use the small font and wider ones the large font.
  HFONT font = width <= 12 ? r->small_font : r->large_font;
  HGDIOBJ previous_font = font ? SelectObject(r->dc, font) : nullptr;
  RECT rc{0, 0, width, kGlyphCellSize};
  wchar_t text[1] = {static_cast<wchar_t>(code)};
  DrawTextW(r->dc, text, 1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
  if (previous_font) SelectObject(r->dc, previous_font);
  // GDI may batch its drawing; without the flush the pixels read below could miss the glyph.
  GdiFlush();
  const auto* px = static_cast<const std::uint8_t*>(r->pixels);
  for (int y = 0; y < kGlyphCellSize; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = px + (y * kGlyphCellSize + x) * 4;  // B, G, R, unused
      // A pixel is set when its channels average at least 128, as 3 * 128 = 384. White text gives
      // 3 * 255 = 765 and the cleared background 0.
      if (p[0] + p[1] + p[2] >= 384) out[y * kGlyphCellSize + x] = 1;
    }
  }
  return true;
}

// The first conversion call only counts the UTF-16 units and the second fills them in. With flags
// 0, invalid bytes do not make the call fail but are replaced by a default character.
bool decode_code_page_932(const std::uint8_t* bytes, std::size_t size, std::u16string& out) {
  out.clear();
  if (size == 0) return true;
  const char* in = reinterpret_cast<const char*>(bytes);
  const int n = MultiByteToWideChar(932, 0, in, static_cast<int>(size), nullptr, 0);
  if (n <= 0) return false;
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(932, 0, in, static_cast<int>(size), w.data(), n);
  for (wchar_t c : w) out.push_back(static_cast<char16_t>(c));
  return true;
}

}  // namespace platform
