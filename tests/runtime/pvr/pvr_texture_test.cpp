// Texel decoding against pictures the tests lay out in video RAM themselves,
// from the layouts as documented: twiddled, scan order, stride, VQ, mipmaps,
// palettes, YUV422, bump and reserved formats.
#include "runtime/pvr/texture/pvr_texture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/time_test_util.h"
#include "runtime/pvr/texture_test_util.h"

using namespace maltavane_generated;
using pvr_texture_test::tex;
using time_test::make_runtime;

namespace {

// The test's own twiddle: bit 2i of the index is bit i of v, bit 2i+1 bit i of u.
u32 twiddle(u32 u, u32 v) {
  u32 r = 0;
  // Ten bits cover coordinates up to 1023. For u = 5 and v = 3, v sets bits 0 and 2 and u sets
  // bits 1 and 5, which gives 1 + 4 + 2 + 32 = 39.
  for (u32 i = 0; i < 10; ++i) r |= ((v >> i) & 1) << (2 * i) | ((u >> i) & 1) << (2 * i + 1);
  return r;
}

// Twiddled index of texel (u, v) of a w x h texture: a row or column of squares.
u32 twiddled_index(u32 u, u32 v, u32 w, u32 h) {
  const u32 m = std::min(w, h);
  // One of the two quotients is 0 when the short side equals m, so the sum numbers the squares
  // along the long side. Texel (20, 3) of a 32x8 texture is in square 2 at twiddle(4, 3) = 37,
  // hence index 2 * 64 + 37 = 165.
  const u32 square = u / m + v / m;
  return twiddle(u % m, v % m) + square * m * m;
}

// Scales an n of the given bit width to 0..255, rounding to nearest by adding half the divisor
// first. For n = 16 in 5 bits, (4080 + 15) / 31 is 132.
u32 expand(u32 n, u32 bits) { return (n * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1); }

// The test's own 16-bit conversion.
u32 expect16(u16 t, u8 format) {
  switch (format) {
    case 0:
      return (t & 0x8000 ? 0xFF000000u : 0) | expand((t >> 10) & 31, 5) << 16 | expand((t >> 5) & 31, 5) << 8 |
             expand(t & 31, 5);
    case 1: return 0xFF000000u | expand(t >> 11, 5) << 16 | expand((t >> 5) & 63, 6) << 8 | expand(t & 31, 5);
    case 2:
      // Multiplying a nibble by 0x11 repeats it, which is the exact scale from 15 to 255: 0x1234
      // becomes 0x11223344.
      return ((t >> 12) & 15) * 0x11000000u | ((t >> 8) & 15) * 0x110000u | ((t >> 4) & 15) * 0x1100u |
             (t & 15) * 0x11u;
    case 4: return 0xFFFFFFFFu;
    // Formats with no 16-bit conversion of their own expect opaque magenta.
    default: return 0xFFFF00FFu;
  }
}

// Stores the low byte first, the order in which the tests also read their words back.
void put16(DCRuntime& rt, u64 at, u16 t) {
  rt.vram[at] = static_cast<u8>(t);
  rt.vram[at + 1] = static_cast<u8>(t >> 8);
}

// The seed fixes the sequence, so a failing picture comes out the same on the next run.
std::vector<u16> random_picture(u32 n, u32 seed) {
  std::mt19937 gen(seed);
  std::vector<u16> p(n);
  for (u16& t : p) t = static_cast<u16>(gen());
  return p;
}

// Checks want row by row, with texel (u, v) at v * width + u. ASSERT_EQ leaves only this helper at
// the first mismatch, and the calling test goes on with its next case.
void expect_decodes(const DCRuntime& rt, const PVRTextureState& s, const std::vector<u32>& want) {
  for (u32 v = 0; v < s.tex_height; ++v)
    for (u32 u = 0; u < s.tex_width; ++u)
      ASSERT_EQ(pvr_texture_fetch_texel(rt, s, u, v), want[v * s.tex_width + u]) << "texel " << u << "," << v;
}

}  // namespace

TEST(PvrTexture, MortonAddressAndConversionVectors) {
  EXPECT_EQ(morton_interleave(1, 0), 2u);
  EXPECT_EQ(morton_interleave(0, 1), 1u);
  EXPECT_EQ(morton_interleave(1023, 1023), 0xFFFFFu);
  // Bits from 10 upward must be dropped: 0x400 | 5 counts as 5 and 0x800 | 3 as 3, so the index is
  // 39.
  EXPECT_EQ(morton_interleave(0x400 | 5, 0x800 | 3), twiddle(5, 3));
  // One texture coordinate with its wrapping mode and the texel it must reach. With size 8, 9
  // mirrors to 7 - 1 = 6, and clamping wins when both flags are set, giving 7. A mirrored -9 lies
  // in repeat -2, which is even and so not reversed, and gives 7. A size of 0 gives 0.
  struct Addr {
    i64 coord;
    u32 size;
    bool clamp, mirror;
    u32 want;
  };
  // clang-format off
  const Addr addrs[] = {
      {-1, 8, false, false, 7}, {9, 8, false, true, 6}, {9, 8, true, true, 7}, {-8, 8, false, true, 7},
      {-1, 8, false, true, 0},  {-9, 8, false, false, 7}, {-9, 8, false, true, 7}, {-16, 8, false, false, 0},
      {-16, 8, false, true, 0}, {5, 0, false, false, 0}, {-3, 8, true, false, 0}, {3, 8, true, false, 3},
  };
  // clang-format on
  for (const Addr& a : addrs)
    EXPECT_EQ(pvr_texture_address(a.coord, a.size, a.clamp, a.mirror), a.want)
        << a.coord << " size " << a.size << " clamp " << a.clamp << " mirror " << a.mirror;
  struct Conv {
    u16 t;
    u8 format;
    u32 want;
  };
  // Format 0 takes its alpha from bit 15 alone, so 0x8000 is opaque black and 0x7FFF is white with
  // alpha 0.
  const Conv convs[] = {{0x8000, 0, 0xFF000000u}, {0x7FFF, 0, 0x00FFFFFFu}, {0xFFFF, 1, 0xFFFFFFFFu},
                        {0x1234, 2, 0x11223344u}, {0x1234, 4, 0xFFFFFFFFu}, {0x1234, 3, 0xFFFF00FFu},
                        {0x1234, 7, 0xFFFF00FFu}};
  for (const Conv& c : convs) EXPECT_EQ(pvr_texel16_to_argb(c.t, c.format), c.want) << c.t << " " << int(c.format);
  // Steps of 7 sample the 16-bit range while still varying the low bits, so each colour field is
  // exercised.
  for (u32 t = 0; t < 0x10000; t += 7)
    for (u8 f : {0, 1, 2}) ASSERT_EQ(pvr_texel16_to_argb(static_cast<u16>(t), f), expect16(static_cast<u16>(t), f));
}

TEST(PvrTexture, MipBaseTableAndByteSizes) {
  struct Row {
    u16 w;
    u64 vq, texels;
  };
  const Row rows[] = {{8, 0x806, 0x18},     {16, 0x816, 0x58},     {32, 0x856, 0x158},     {64, 0x956, 0x558},
                      {128, 0xD56, 0x1558}, {256, 0x1D56, 0x5558}, {512, 0x5D56, 0x15558}, {1024, 0x15D56, 0x55558}};
  for (const Row& r : rows) {
    // The smaller levels, smallest first: 16-bit levels after three padding
    // texels, VQ levels one code per 2x2 block (at least one) after the codebook.
    u64 texels = 3, codes = 0x800;
    // The loop stops before r.w, so the sums end where the level of full size begins. For width 8,
    // the texels are 3 + 1 + 4 + 16 = 24 = 0x18 and the codes are 0x800 + 1 + 1 + 4 = 0x806.
    for (u32 l = 1; l < r.w; l <<= 1) {
      texels += u64{l} * l;
      codes += std::max<u64>(u64{l / 2} * (l / 2), 1);
    }
    EXPECT_EQ(texels, r.texels);
    EXPECT_EQ(codes, r.vq);
    PVRTextureState s = tex(r.w, r.w, 1, 0);
    s.mipmapped = 1;
    // The table counts texels, so the byte offset depends on the texel size: for width 8 it is
    // 0x30 at 16 bits, 0x0C at 4 bits and 0x18 at 8 bits.
    EXPECT_EQ(pvr_texture_mip_base(s), r.texels * 2);
    s.pixel_format = 5;
    EXPECT_EQ(pvr_texture_mip_base(s), r.texels / 2);
    s.pixel_format = 6;
    EXPECT_EQ(pvr_texture_mip_base(s), r.texels);
    s.vq = 1;
    // pixel_format is still 6 here. With VQ on, the offset comes from the codes and no longer from
    // the format.
    EXPECT_EQ(pvr_texture_mip_base(s), r.vq);
    s.mipmapped = 0;
    // Without mipmaps the codes follow the codebook directly, which takes 256 entries * 4 texels *
    // 2 bytes = 0x800 bytes.
    EXPECT_EQ(pvr_texture_mip_base(s), 0x800u);
    s.vq = 0;
    EXPECT_EQ(pvr_texture_mip_base(s), 0u);
  }
  auto rt = make_runtime();
  PVRTextureState s = tex(32, 16, 1, 0);
  EXPECT_EQ(pvr_texture_byte_size(*rt, s), 32u * 16 * 2);
  s.vq = 1;
  // The size includes the codebook, and each 2x2 block adds one code byte: 512 / 4 = 128.
  EXPECT_EQ(pvr_texture_byte_size(*rt, s), 0x800u + 32 * 16 / 4);
  s = tex(8, 8, 5, 0);
  EXPECT_EQ(pvr_texture_byte_size(*rt, s), 32u);
  s.mipmapped = 1;
  // The smaller levels lie in front and count towards the size: 12 bytes for them plus 32 for the
  // 8x8 level at 4 bits.
  EXPECT_EQ(pvr_texture_byte_size(*rt, s), 0x18u / 2 + 32);
  s = tex(8, 8, 6, 0);
  EXPECT_EQ(pvr_texture_byte_size(*rt, s), 64u);
  s.tex_width = 0;
  EXPECT_EQ(pvr_texture_byte_size(*rt, s), 0u);
  // A stride larger than the width counts; a smaller one does not.
  s = tex(32, 4, 1, 0);
  s.scan_order = s.stride_select = 1;
  rt->tex_stride = 64;
  // The last row counts at full pitch too, so 4 rows of 64 texels take 512 bytes.
  EXPECT_EQ(pvr_texture_byte_size(*rt, s), 4u * 64 * 2);
  rt->tex_stride = 16;
  EXPECT_EQ(pvr_texture_byte_size(*rt, s), 4u * 32 * 2);
}

TEST(PvrTexture, SixteenBitLayoutsDecodeTheEncodedPicture) {
  auto rt = make_runtime();
  struct Case {
    const char* name;
    u16 w, h;
    u8 format;
    bool scan, stride, mip;
    u32 tex_stride;
  };
  // clang-format off
  const Case cases[] = {
      {"twiddled square 1555",  16, 16, 0, false, false, false, 0},
      {"twiddled wide 565",     32, 8,  1, false, false, false, 0},
      {"twiddled tall 4444",    8,  64, 2, false, false, false, 0},
      {"scan order 565",        16, 8,  1, true,  false, false, 0},
      {"stride 4444",           32, 8,  2, true,  true,  false, 64},
      {"stride below width",    32, 4,  1, true,  true,  false, 16},
      {"mipmapped 1555",        32, 32, 0, false, false, true,  0},
      {"bump map",              8,  8,  4, false, false, false, 0},
      {"reserved format",       8,  8,  7, true,  false, false, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing first gives words that no texel writes a known value of 0, and keeps data of the
    // previous case out of this one.
    std::fill(rt->vram.begin(), rt->vram.begin() + 0x40000, 0);
    rt->tex_stride = c.tex_stride;
    PVRTextureState s = tex(c.w, c.h, c.format, 0x10000);
    s.scan_order = c.scan;
    s.stride_select = c.stride;
    s.mipmapped = c.mip;
    u64 base = s.tex_addr;
    // The smaller levels come before the picture. For width 32 they take 344 texels with the
    // padding, so the picture starts 688 bytes after tex_addr.
    if (c.mip) {
      u64 texels = 3;
      for (u32 l = 1; l < c.w; l <<= 1) texels += u64{l} * l;
      base += texels * 2;
    }
    const u32 pitch = c.stride ? c.tex_stride : c.w;
    const std::vector<u16> pic = random_picture(c.w * c.h, c.w * 131 + c.format);
    std::vector<u32> want(pic.size());
    for (u32 v = 0; v < c.h; ++v)
      for (u32 u = 0; u < c.w; ++u) {
        const u32 i = v * c.w + u;
        if (c.scan && u >= pitch) continue;  // a smaller stride folds rows over each other
        const u64 t = c.scan ? u64{v} * pitch + u : twiddled_index(u, v, c.w, c.h);
        put16(*rt, base + 2 * t, pic[i]);
      }
    // The expected picture is read back from video RAM in a second pass instead of being taken
    // from pic. With pitch 16 and width 32, texel (16, 0) shares its word with texel (0, 1), so it
    // must show that texel's value. In the last row, columns 16 to 31 read words that were never
    // written.
    for (u32 v = 0; v < c.h; ++v)
      for (u32 u = 0; u < c.w; ++u) {
        const u64 t = c.scan ? u64{v} * pitch + u : twiddled_index(u, v, c.w, c.h);
        const u16 word = static_cast<u16>(rt->vram[base + 2 * t] | rt->vram[base + 2 * t + 1] << 8);
        want[v * c.w + u] = expect16(word, c.format);
      }
    expect_decodes(*rt, s, want);
    // Without texture alpha the alpha channel is opaque.
    s.texture_alpha = 0;
    for (u32& w : want) w |= 0xFF000000u;
    expect_decodes(*rt, s, want);
  }
}

TEST(PvrTexture, VqDecodesThroughTheCodebook) {
  auto rt = make_runtime();
  struct Case {
    u16 w, h;
    bool scan, mip;
  };
  for (const Case c :
       {Case{16, 16, false, false}, Case{32, 8, false, false}, Case{16, 16, true, false}, Case{16, 16, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " scan " << c.scan << " mip " << c.mip);
    std::mt19937 gen(c.w + c.h + c.scan * 3 + c.mip * 7);
    const u32 a = 0x20000;
    // Fills 256 codebook entries of four 16-bit texels each, 0x800 bytes in all, so that any code
    // byte finds an entry.
    for (u32 i = 0; i < 256 * 4; ++i) put16(*rt, a + 2 * i, static_cast<u16>(gen()));
    u64 codes_at = a + 0x800;
    // Skips the codes of the smaller levels, with at least one code for each level. For width 16
    // that is 1 + 1 + 4 + 16 = 22 bytes.
    if (c.mip)
      for (u32 l = 1; l < c.w; l <<= 1) codes_at += std::max<u32>((l / 2) * (l / 2), 1);
    PVRTextureState s = tex(c.w, c.h, 1, a);
    s.vq = 1;
    s.scan_order = c.scan;
    s.mipmapped = c.mip;
    std::vector<u32> want(c.w * c.h);
    const u32 bw = c.w / 2;
    for (u32 by = 0; by < c.h / 2u; ++by)
      for (u32 bx = 0; bx < bw; ++bx) {
        const u8 code = static_cast<u8>(gen());
        // Only square textures outside scan order have twiddled codes; the others store them row
        // by row. Block (1, 0) has code index 2 in the 16x16 case but 1 in the 32x8 case.
        const u32 k = (!c.scan && c.w == c.h) ? twiddle(bx, by) : bx + by * bw;
        rt->vram[codes_at + k] = code;
        for (u32 dy = 0; dy < 2; ++dy)
          for (u32 dx = 0; dx < 2; ++dx) {
            // The four texels of an entry run down the left column and then down the right one,
            // hence dx * 2 + dy. Code 5 with dx = 1 and dy = 0 is word 22, 44 bytes into the
            // codebook.
            const u32 at = a + 2 * (code * 4u + dx * 2 + dy);
            want[(2 * by + dy) * c.w + 2 * bx + dx] =
                expect16(static_cast<u16>(rt->vram[at] | rt->vram[at + 1] << 8), 1);
          }
      }
    expect_decodes(*rt, s, want);
  }
}

TEST(PvrTexture, PalettesInEveryEntryFormat) {
  auto rt = make_runtime();
  std::mt19937 gen(77);
  for (u32& e : rt->palette_ram) e = static_cast<u32>(gen());
  struct Case {
    u8 format;
    u16 w, h;
    u8 selector;
  };
  for (const Case c : {Case{5, 16, 16, 3}, Case{5, 32, 8, 63}, Case{6, 16, 16, 0x2A}, Case{6, 8, 32, 0x3F}}) {
    const u32 a = 0x30000;
    PVRTextureState s = tex(c.w, c.h, c.format, a);
    s.palette_selector = c.selector;
    std::vector<u32> index(c.w * c.h);
    for (u32 v = 0; v < c.h; ++v)
      for (u32 u = 0; u < c.w; ++u) {
        const u32 t = twiddled_index(u, v, c.w, c.h);
        const u32 n = gen() & (c.format == 5 ? 0xF : 0xFF);
        if (c.format == 5) {
          u8& b = rt->vram[a + t / 2];
          // Even texels use the low nibble and odd ones the high nibble. The loop does not visit
          // texels in twiddled order, so the two halves of a byte are written at different times
          // and the mask has to keep the other half.
          b = static_cast<u8>(t & 1 ? (b & 0x0F) | n << 4 : (b & 0xF0) | n);
          // At 4 bits the selector picks one of 64 banks of 16 entries, and selector 63 reaches up
          // to entry 1023.
          index[v * c.w + u] = c.selector * 16u + n;
        } else {
          rt->vram[a + t] = static_cast<u8>(n);
          // At 8 bits only the upper two bits of the selector count: 0x2A gives bank 2, entries
          // 512 to 767.
          index[v * c.w + u] = (c.selector >> 4) * 256u + n;
        }
      }
    // The indices do not depend on the entry format, so the same texture is checked against all
    // four.
    for (u8 pal = 0; pal < 4; ++pal) {
      SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " " << c.w << "x" << c.h << " pal " << int(pal));
      rt->pal_ram_ctrl = pal;
      for (u8 alpha : {1, 0}) {
        s.texture_alpha = alpha;
        std::vector<u32> want(index.size());
        for (size_t i = 0; i < index.size(); ++i) {
          const u32 e = rt->palette_ram[index[i] & 0x3FF];
          // Entry formats 0 to 2 use only the low 16 bits of a palette word, while format 3 takes
          // all 32 bits as they are.
          want[i] = pal == 3 ? e : expect16(static_cast<u16>(e), pal);
          if (!alpha) want[i] |= 0xFF000000u;
        }
        expect_decodes(*rt, s, want);
      }
    }
  }
}

TEST(PvrTexture, PaletteVectorsOfTheDocumentation) {
  auto rt = make_runtime();
  rt->pal_ram_ctrl = 3;
  // Each entry gets a different value, so a wrong index cannot match by chance. Entry 49 holds
  // 0x31000031.
  for (u32 i = 0; i < 1024; ++i) rt->palette_ram[i] = 0x01000000u * (i & 0x7F) + i;
  PVRTextureState s = tex(8, 8, 5, 0x1000);
  s.palette_selector = 3;
  put16(*rt, 0x1000, 0x4321);  // nibbles 1, 2, 3, 4 from low to high
  EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, 0, 0), rt->palette_ram[48 + 1]);
  EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, 0, 1), rt->palette_ram[48 + 2]);
  EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, 1, 0), rt->palette_ram[48 + 3]);
  EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, 1, 1), rt->palette_ram[48 + 4]);
  s = tex(8, 8, 6, 0x1000);
  s.palette_selector = 0x2A;
  // The same two bytes now hold one texel each: 0x21 for texel 0 and 0x43 for texel 1, which is
  // (0, 1) because v supplies the lowest index bit. Selector 0x2A adds 0x200.
  EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, 0, 1), rt->palette_ram[0x200 + 0x43]);
  EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, 0, 0), rt->palette_ram[0x200 + 0x21]);
  // A palette word is used unchanged, its alpha included, unless texture alpha is off.
  rt->palette_ram[0x221] = 0x12345678u;
  EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, 0, 0), 0x12345678u);
  s.texture_alpha = 0;
  EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, 0, 0), 0xFF345678u);
  // A rectangle whose short side is not a power of two has no palettised layout.
  s.tex_width = s.tex_height = 12;
  EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, 0, 0), kPvrErrorTexel);
  // Texel (8, 0) of a 16x8 twiddled texture is texel 64, the second square.
  s = tex(16, 8, 1, 0x2000);
  put16(*rt, 0x2000 + 2 * 64, 0xF800);
  EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, 8, 0), 0xFFFF0000u);
}

TEST(PvrTexture, Yuv422ScanOrderOnly) {
  auto rt = make_runtime();
  // Four bytes describe two neighbouring texels, which share cu and cv and have their own y0 and
  // y1.
  struct Pair {
    u8 cu, y0, cv, y1;
  };
  const u32 a = 0x4000;
  const u32 w = 16, h = 4;
  std::mt19937 gen(5);
  std::vector<Pair> pairs(w / 2 * h);
  for (Pair& p : pairs)
    p = {static_cast<u8>(gen()), static_cast<u8>(gen()), static_cast<u8>(gen()), static_cast<u8>(gen())};
  pairs[0] = {128, 16, 128, 235};  // black, then white after clamping
  for (size_t i = 0; i < pairs.size(); ++i) {
    rt->vram[a + 4 * i] = pairs[i].cu;
    rt->vram[a + 4 * i + 1] = pairs[i].y0;
    rt->vram[a + 4 * i + 2] = pairs[i].cv;
    rt->vram[a + 4 * i + 3] = pairs[i].y1;
  }
  auto conv = [](int y, int cu, int cv) {
    // Brightness below 16 is raised to 16 before scaling, so it cannot turn negative and darken
    // the other terms.
    const double yy = 1.164 * std::max(y - 16, 0), uu = cu - 128, vv = cv - 128;
    auto c = [](double x) { return static_cast<u32>(std::clamp(x, 0.0, 255.0)); };
    return 0xFF000000u | c(yy + 1.598 * vv) << 16 | c(yy - 0.391 * uu - 0.813 * vv) << 8 | c(yy + 2.016 * uu);
  };
  PVRTextureState s = tex(w, h, 3, a);
  // YUV422 decodes only in scan order; the last check of this test clears the bit and expects the
  // error texel.
  s.scan_order = 1;
  s.texture_alpha = 0;
  EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, 0, 0), 0xFF000000u);
  EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, 1, 0), 0xFFFFFFFFu);
  for (u32 v = 0; v < h; ++v)
    for (u32 u = 0; u < w; ++u) {
      const Pair& p = pairs[v * (w / 2) + u / 2];
      const u32 got = pvr_texture_fetch_texel(*rt, s, u, v);
      const u32 want = conv(u & 1 ? p.y1 : p.y0, p.cu, p.cv);
      EXPECT_EQ(got >> 24, 0xFFu);
      // The reference cuts off fractions: for y = 235, 1.164 * 219 = 254.9 becomes 254, while the
      // decoder gives 255 as checked above. The tolerance of 1 absorbs this.
      for (int sh : {0, 8, 16})  // integer BT.601 within one step of the real-valued one
        EXPECT_NEAR(static_cast<int>((got >> sh) & 0xFF), static_cast<int>((want >> sh) & 0xFF), 1) << u << "," << v;
    }
  s.scan_order = 0;
  EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, 0, 0), kPvrErrorTexel);
}

TEST(PvrTexture, ReadsPastVideoRamGiveTheErrorTexel) {
  auto rt = make_runtime();
  // With the tail set to 0xFF, texels inside video RAM decode to white and cannot be confused with
  // the error texel.
  std::fill(rt->vram.end() - 0x100, rt->vram.end(), 0xFF);
  // The last 8x8 twiddled RGB565 texture that starts 64 bytes before the end:
  // texels 0-31 are inside video RAM, the rest beyond it.
  PVRTextureState s = tex(8, 8, 1, kVramSize - 64);
  for (u32 v = 0; v < 8; ++v)
    for (u32 u = 0; u < 8; ++u)
      EXPECT_EQ(pvr_texture_fetch_texel(*rt, s, u, v), twiddle(u, v) < 32 ? 0xFFFFFFFFu : kPvrErrorTexel);
  for (u8 f : {0, 3, 5, 6}) {
    PVRTextureState far = tex(8, 8, f, 0xC00000);  // texture addresses reach 16 MiB
    // Format 3 needs scan order here. Otherwise it would give the error texel because of its
    // layout, and the address would go untested.
    far.scan_order = f == 3;
    for (u32 v = 0; v < 8; ++v)
      for (u32 u = 0; u < 8; ++u) ASSERT_EQ(pvr_texture_fetch_texel(*rt, far, u, v), kPvrErrorTexel);
    far.vq = 1;
    EXPECT_EQ(pvr_texture_fetch_texel(*rt, far, 0, 0), kPvrErrorTexel);
  }
}

TEST(PvrTexture, StateFromRawWords) {
  // TSP: width 8 << 3, height 8 << 1; TCW: 4-bit palette, selector 5, scan and
  // stride bits set (forced off), address 0x1234 << 3.
  const u32 tsp = (3u << 3) | 1u | (1u << 19);
  // For palette formats, bits 26 and 25 are the top two bits of the six-bit selector, not scan and
  // stride. With 5 in the lower bits the selector is 5 + 16 + 32 = 53, and neither flag may be set
  // from them.
  const u32 tcw = (5u << 27) | (5u << 21) | (1u << 26) | (1u << 25) | 0x1234;
  PVRTextureState s = pvr_texture_state_from_words(true, tsp, tcw, 9);
  // Each size field shifts 8 to the left: 3 gives 64 and 1 gives 16.
  EXPECT_EQ(s.tex_width, 64);
  EXPECT_EQ(s.tex_height, 16);
  EXPECT_EQ(s.pixel_format, 5);
  EXPECT_EQ(s.palette_selector, (5u | 0x20 | 0x10));
  EXPECT_EQ(s.scan_order, 0);
  EXPECT_EQ(s.stride_select, 0);
  // Bit 19 of the first word turns texture alpha off, so the field is 0 here and 1 in the last
  // case, where that word is 0.
  EXPECT_EQ(s.texture_alpha, 0);
  EXPECT_EQ(s.tex_addr, 0x1234u << 3);
  EXPECT_EQ(s.sequence, 9u);
  s = pvr_texture_state_from_words(true, tsp, (1u << 31) | (1u << 30) | (1u << 26) | (1u << 27));
  EXPECT_EQ(s.mipmapped, 1);
  EXPECT_EQ(s.vq, 1);
  // Mipmapped textures are square: the height field still says 16, but the width of 64 replaces
  // it. The scan bit is dropped as well, although format 1 would allow it.
  EXPECT_EQ(s.tex_height, s.tex_width);
  EXPECT_EQ(s.scan_order, 0);
  EXPECT_EQ(s.texture_alpha, 0);
  // The other fields are decoded even when the texture flag is false. Without mipmaps or a palette
  // format the scan bit now takes effect, and a size field of 0 gives the minimum of 8.
  s = pvr_texture_state_from_words(false, 0, (1u << 26) | (2u << 27));
  EXPECT_EQ(s.texture, 0);
  EXPECT_EQ(s.scan_order, 1);
  EXPECT_EQ(s.texture_alpha, 1);
  EXPECT_EQ(s.tex_width, 8);
}
