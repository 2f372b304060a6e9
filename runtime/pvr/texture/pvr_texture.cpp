// Texel decoding of every PowerVR2 texture layout and pixel format.
#include "runtime/pvr/texture/pvr_texture.h"

#include <algorithm>

#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

namespace {

// Turns texel coordinates into video RAM addresses and the words found there into ARGB8888. A
// texture state, built from register words or filled in by the caller, selects the layout, and the
// mip base says where its largest level starts. Single fetches and whole-texture decodes both go
// through fetch_at, so they agree texel for texel. Reads past the end of video RAM yield the error
// texel instead of wrapping. No state is kept between calls.
constexpr bool is_pow2(u32 x) { return x != 0 && (x & (x - 1)) == 0; }

// Scales 0..31 to 0..255 with rounding to nearest: 16 gives (4080 + 15) / 31 = 132, and 31 gives
// exactly 255.
u32 widen5(u32 n) { return (n * 255 + 15) / 31; }
u32 widen6(u32 n) { return (n * 255 + 31) / 63; }

u32 argb(u32 a, u32 r, u32 g, u32 b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Little-endian 16-bit read at byte offset p; false past video RAM.
bool read16(const DCRuntime& rt, u64 p, u16& out) {
  if (p + 1 >= rt.vram.size()) return false;
  out = static_cast<u16>(rt.vram[p] | (rt.vram[p + 1] << 8));
  return true;
}

// Does not test scan_order, unlike pvr_texture_key_pitch. Its callers reach it only for scan-order
// textures, so the two agree there.
u32 fetch_pitch(const DCRuntime& rt, const PVRTextureState& s) {
  return (s.stride_select && rt.tex_stride != 0) ? rt.tex_stride : s.tex_width;
}

u32 alpha_rule(const PVRTextureState& s, u32 texel) { return s.texture_alpha ? texel : (texel | 0xFF000000u); }

i32 clamp255(i32 x) { return std::clamp(x, 0, 255); }

// Fixed-point conversion with 8 fraction bits; the 128 rounds before the shift. With cu = cv =
// 128, y = 16 gives 0 and y = 235 gives (298 * 219 + 128) >> 8 = 255. Saturated colours can leave
// the range, hence the clamps.
u32 yuv_texel(u8 y, u8 cu, u8 cv) {
  const i32 yc = 298 * std::max(static_cast<i32>(y) - 16, 0);
  const i32 uc = static_cast<i32>(cu) - 128;
  const i32 vc = static_cast<i32>(cv) - 128;
  const i32 r = clamp255((yc + 409 * vc + 128) >> 8);
  const i32 g = clamp255((yc - 100 * uc - 208 * vc + 128) >> 8);
  const i32 b = clamp255((yc + 516 * uc + 128) >> 8);
  return argb(0xFF, static_cast<u32>(r), static_cast<u32>(g), static_cast<u32>(b));
}

// converted: the palette entries already converted to ARGB8888, or null.
u32 fetch_palettised(const DCRuntime& rt, const PVRTextureState& s, u64 base, u32 u, u32 v, const u32* converted) {
  const u32 m = std::min<u32>(s.tex_width, s.tex_height);
  if (!is_pow2(m)) return kPvrErrorTexel;
  const u32 q = m - 1;
  // A texture that is not square is a row of m x m twiddled squares along its longer side, and sq
  // * m is the texel offset of the square that holds (u, v). For 32 x 8 and u = 17, v = 3, sq is
  // 16 and the offset 128, two squares of 64 texels.
  const u32 sq = (u - u % m) + (v - v % m);
  u32 index = 0;
  u16 word = 0;
  if (s.pixel_format == 5) {
    // One word holds a 2 x 2 block of 4-bit texels, so the halved coordinates pick the word and
    // the low bits the nibble, v counting first. In an 8 x 8 texture u = 3, v = 1 reads word 2,
    // bits 12 to 15.
    const u32 w = morton_interleave((u >> 1) & (q >> 1), (v >> 1) & (q >> 1)) + (sq * m) / 4;
    if (!read16(rt, base + 2ull * w, word)) return kPvrErrorTexel;
    index = ((word >> (4 * ((u & 1) * 2 + (v & 1)))) & 0xF) + s.palette_selector * 16u;
  } else {
    // A word holds two 8-bit texels that differ in the low bit of v. With that bit taken out, u
    // supplies the even bits of the word index, which is why the arguments are swapped against the
    // 4-bit case.
    const u32 w = morton_interleave((v >> 1) & (q >> 1), u & q) + (sq * m) / 2;
    if (!read16(rt, base + 2ull * w, word)) return kPvrErrorTexel;
    // Only the upper two bits of the 6-bit selector count here, choosing one of four banks of 256
    // entries; the 4-bit format uses all six for 64 banks of 16.
    index = ((word >> (8 * (v & 1))) & 0xFF) + (s.palette_selector >> 4) * 256u;
  }
  if (converted) return alpha_rule(s, converted[index & 0x3FF]);
  const u32 entry = rt.palette_ram[index & 0x3FF];
  const u32 texel = rt.pal_ram_ctrl == 3 ? entry : pvr_texel16_to_argb(static_cast<u16>(entry), rt.pal_ram_ctrl);
  return alpha_rule(s, texel);
}

}  // namespace

PVRTextureState pvr_texture_state_from_words(bool textured, u32 tsp, u32 tcw, u64 sequence) {
  PVRTextureState s;
  s.texture = textured ? 1 : 0;
  s.texture_alpha = (tsp >> 19) & 1 ? 0 : 1;
  s.scan_order = (tcw >> 26) & 1;
  s.vq = (tcw >> 30) & 1;
  s.mipmapped = (tcw >> 31) & 1;
  s.stride_select = (tcw >> 25) & 1;
  s.pixel_format = (tcw >> 27) & 7;
  s.palette_selector = (tcw >> 21) & 0x3F;
  s.tex_width = static_cast<u16>(8u << ((tsp >> 3) & 7));
  s.tex_height = static_cast<u16>(8u << (tsp & 7));
  // The field counts 8-byte units and reaches 0xFFFFF8, beyond 8 MiB. Users must therefore mask
  // the address or check the bounds of each read.
  s.tex_addr = (tcw & 0x1FFFFF) << 3;
  s.sequence = sequence;
  if (s.pixel_format == 5 || s.pixel_format == 6 || s.mipmapped) {
    s.scan_order = 0;
    s.stride_select = 0;
  }
  if (s.mipmapped) s.tex_height = s.tex_width;
  return s;
}

namespace {
// Spreads the low 10 bits of x to the even bit positions.
u32 spread10(u32 x) {
  x &= 0x3FF;
  x = (x | (x << 8)) & 0x00FF00FFu;
  x = (x | (x << 4)) & 0x0F0F0F0Fu;
  x = (x | (x << 2)) & 0x33333333u;
  x = (x | (x << 1)) & 0x55555555u;
  return x;
}
}  // namespace

// For example a = 1, b = 3 gives 5 | 2 = 7. Bits above the tenth are dropped, which is enough for
// coordinates up to 1023.
u32 morton_interleave(u32 a, u32 b) { return spread10(b) | (spread10(a) << 1); }

u32 pvr_texture_address(i64 coord, u32 size, bool clamp, bool mirror) {
  if (size == 0) return 0;
  const i64 n = size;
  if (clamp) return coord <= 0 ? 0 : (coord >= n ? size - 1 : static_cast<u32>(coord));
  i64 q = coord / n;
  i64 r = coord % n;
  // C++ division truncates towards zero, so negative coordinates are moved to the floor quotient.
  // With size 8, coord -1 becomes q = -1, r = 7: repeating gives 7, while mirroring sees an odd q
  // and gives 0.
  if (r < 0) {
    r += n;
    q -= 1;
  }
  if (mirror && (q & 1)) return static_cast<u32>(n - 1 - r);
  return static_cast<u32>(r);
}

u32 pvr_texel16_to_argb(u16 t, u8 format) {
  switch (format) {
    case 0: return argb(t & 0x8000 ? 0xFF : 0, widen5((t >> 10) & 31), widen5((t >> 5) & 31), widen5(t & 31));
    case 1: return argb(0xFF, widen5((t >> 11) & 31), widen6((t >> 5) & 63), widen5(t & 31));
    // Multiplying by 17 repeats the nibble, so 0xA becomes 0xAA and 0xF becomes 0xFF.
    case 2: return argb(((t >> 12) & 15) * 17, ((t >> 8) & 15) * 17, ((t >> 4) & 15) * 17, (t & 15) * 17);
    case 4: return 0xFFFFFFFFu;
    default: return kPvrErrorTexel;
  }
}

u64 pvr_texture_mip_base(const PVRTextureState& s) {
  // clang-format off
  static constexpr u64 kVq[8]     = {0x806, 0x816, 0x856, 0x956, 0xD56, 0x1D56, 0x5D56, 0x15D56};
  // Smaller levels are stored first, so each entry is the one before plus the texels of that
  // level: 0x18 + 8 * 8 = 0x58. The VQ table grows by a quarter of that, one index byte per 2 x 2
  // block, on top of the 0x800-byte codebook.
  static constexpr u64 kTexels[8] = {0x18,  0x58,  0x158, 0x558, 0x1558, 0x5558, 0x15558, 0x55558};
  // clang-format on
  if (!s.mipmapped) return s.vq ? 0x800 : 0;
  // Stays -1 for a width that is not a power of two from 8 to 1024; the base is then that of a
  // texture without smaller levels.
  int level = -1;
  for (int i = 0; i < 8; ++i)
    if (s.tex_width == (8u << i)) level = i;
  if (s.vq) return level < 0 ? 0x800 : kVq[level];
  const u64 texels = level < 0 ? 0 : kTexels[level];
  if (s.pixel_format == 5) return texels / 2;
  if (s.pixel_format == 6) return texels;
  return texels * 2;
}

u32 pvr_texture_key_pitch(const DCRuntime& rt, const PVRTextureState& s) {
  return (s.stride_select && s.scan_order && rt.tex_stride != 0) ? rt.tex_stride : s.tex_width;
}

u64 pvr_texture_byte_size(const DCRuntime& rt, const PVRTextureState& s) {
  const u64 w = s.tex_width, h = s.tex_height;
  if (w == 0 || h == 0) return 0;
  const u64 base = s.mipmapped ? pvr_texture_mip_base(s) : 0;
  if (s.pixel_format == 5) return base + (w * h + 1) / 2;
  if (s.pixel_format == 6) return base + w * h;
  if (s.vq) return pvr_texture_mip_base(s) + (w * h + 3) / 4;
  u64 pitch = w;
  // A stride shorter than the width is ignored here, as the full-width size already covers every
  // row that is read.
  if (s.stride_select && s.scan_order && rt.tex_stride > w) pitch = rt.tex_stride;
  return base + h * pitch * 2;
}

namespace {

// One texel, with the start of the largest level (tex_addr + mip base) given.
u32 fetch_at(const DCRuntime& rt, const PVRTextureState& s, u64 base, u32 u, u32 v, const u32* converted = nullptr) {
  const u64 a = s.tex_addr;
  if (s.pixel_format == 5 || s.pixel_format == 6) return fetch_palettised(rt, s, base, u, v, converted);
  if (s.pixel_format == 3) {
    if (!s.scan_order) return kPvrErrorTexel;
    // Two neighbouring texels share four bytes, so u is rounded down to the even one. Both use the
    // chroma in bytes 0 and 2, and each has its own luma in byte 1 or 3.
    const u64 p = base + 2ull * (static_cast<u64>(v) * fetch_pitch(rt, s) + (u & ~1u));
    if (p + 3 >= rt.vram.size()) return kPvrErrorTexel;
    const u8* b = &rt.vram[p];
    return yuv_texel((u & 1) ? b[3] : b[1], b[0], b[2]);
  }
  u16 word = 0;
  if (s.vq) {
    const u32 half_w = s.tex_width >> 1, half_h = s.tex_height >> 1;
    const u64 k = (!s.scan_order && half_w == half_h) ? morton_interleave(u >> 1, v >> 1)
                                                      : (u >> 1) + static_cast<u64>(v >> 1) * std::max(half_w, 1u);
    const u64 code_at = base + k;
    if (code_at >= rt.vram.size()) return kPvrErrorTexel;
    const u64 n = rt.vram[code_at];
    // The codebook starts at tex_addr itself, not at the mip base. Each code selects four 16-bit
    // texels, stored column by column: code 5 with u odd and v even reads at byte 2 * (20 + 2) =
    // 44.
    if (!read16(rt, a + 2 * (n * 4 + (u & 1) * 2 + (v & 1)), word)) return kPvrErrorTexel;
  } else if (!s.scan_order) {
    const u32 m = std::min<u32>(s.tex_width, s.tex_height);
    if (!is_pow2(m)) return kPvrErrorTexel;
    const u64 t = morton_interleave(u & (m - 1), v & (m - 1)) + static_cast<u64>(m) * ((u - u % m) + (v - v % m));
    if (!read16(rt, base + 2 * t, word)) return kPvrErrorTexel;
  } else {
    const u64 t = u + static_cast<u64>(v) * fetch_pitch(rt, s);
    if (!read16(rt, base + 2 * t, word)) return kPvrErrorTexel;
  }
  // The error texel of format 7 is opaque, so the alpha rule keeps it.
  return alpha_rule(s, pvr_texel16_to_argb(word, s.pixel_format));
}

}  // namespace

u32 pvr_texture_fetch_texel(const DCRuntime& rt, const PVRTextureState& s, u32 u, u32 v) {
  return fetch_at(rt, s, u64{s.tex_addr} + pvr_texture_mip_base(s), u, v);
}

void pvr_texture_decode(const DCRuntime& rt, const PVRTextureState& s, u32* out) {
  const u64 base = u64{s.tex_addr} + pvr_texture_mip_base(s);
  u32 converted[1024];
  const bool palettised = s.pixel_format == 5 || s.pixel_format == 6;
  // Converts all 1024 entries once up front, so that a large texture does not repeat the
  // conversion for each texel.
  if (palettised)
    for (u32 i = 0; i < 1024; ++i) {
      const u32 e = rt.palette_ram[i];
      converted[i] = rt.pal_ram_ctrl == 3 ? e : pvr_texel16_to_argb(static_cast<u16>(e), rt.pal_ram_ctrl);
    }
  for (u32 v = 0; v < s.tex_height; ++v)
    for (u32 u = 0; u < s.tex_width; ++u) *out++ = fetch_at(rt, s, base, u, v, palettised ? converted : nullptr);
}

}  // namespace maltavane_generated
