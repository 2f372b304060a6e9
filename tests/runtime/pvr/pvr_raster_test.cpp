// The scan converter on small regions: drops, windings, shared edges, depth
// modes, list rules, alpha reference, blends, shading, offset colour,
// sampling, clips and bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "soft_test_util.h"

namespace {

using namespace soft_test;

// The colour that cleared() leaves in each pixel. Tests take a pixel that differs from it as
// drawn, so triangle colours have to differ from it.
constexpr u32 kClear = 0xFF101018u;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// The depth a cleared machine holds. Any finite depth is greater, so the first triangle passes a
// greater or greater-or-equal test.
const float kNegInf = -std::numeric_limits<float>::infinity();

TEST(SoftRaster, DropsDegenerateAndNonFiniteTriangles) {
  struct Case {
    PVRSoftVertex a, b, c;
  };
  // The second case has an area near 1e-10, under the 1e-4 limit. In the fourth, 1e30 * 1e30
  // exceeds the float range and gives infinity. The last has a sound doubled area of 1600, so the
  // screen bounds or the edge weights must reject it, not the area test.
  const Case cases[] = {
      {vert(10, 10), vert(20, 10), vert(30, 10)},                // zero area
      {vert(10, 10), vert(10.00001f, 10), vert(10, 10.00001f)},  // |area| < 1e-4
      {vert(kNaN, 10), vert(20, 10), vert(10, 20)},              // NaN coordinate
      {vert(10, 10), vert(1e30f, 10), vert(10, -1e30f)},         // area overflows
      {vert(-50, -50), vert(-10, -50), vert(-50, -10)},          // off screen
  };
  for (const Case& c : cases) {
    auto rt = cleared();
    rt->pvr_cur_state = plain();
    draw(*rt, c.a, c.b, c.c);
    EXPECT_EQ(count_not(*rt, kClear), 0u);
  }
}

TEST(SoftRaster, BothWindingsDrawTheSamePixels) {
  auto cw = cleared();
  auto ccw = cleared();
  cw->pvr_cur_state = ccw->pvr_cur_state = plain();
  draw(*cw, vert(3.3f, 2.1f), vert(40.7f, 9.2f), vert(12.5f, 33.9f, 1, 0xFF00FF00u));
  // Swapping the last two corners reverses the sign of the area while the covered region stays the
  // same.
  draw(*ccw, vert(3.3f, 2.1f), vert(12.5f, 33.9f, 1, 0xFF00FF00u), vert(40.7f, 9.2f));
  // Two empty frames would also compare equal, so this first makes sure something was drawn. The
  // triangle covers about 562 pixels, which leaves ample room above 300.
  EXPECT_GT(count_not(*cw, kClear), 300u);
  EXPECT_EQ(cw->soft_fb[0], ccw->soft_fb[0]);
}

TEST(SoftRaster, SharedEdgePixelsAreDrawnByBoth) {
  auto rt = cleared();
  PVRRenderState s = plain();
  s.src_alpha = 1;  // additive: D + S
  s.dst_alpha = 1;
  rt->pvr_cur_state = s;
  const u32 c = 0x80010000u;  // alpha below 0xFF: blended
  draw(*rt, vert(0, 0, 1, c), vert(8, 0, 1, c), vert(8, 8, 1, c));
  draw(*rt, vert(0, 0, 1, c), vert(8, 8, 1, c), vert(0, 8, 1, c));
  // Red starts at 0x10 and each additive draw adds 1, so a pixel centred on the shared diagonal
  // reaches 0x12. Edges are inclusive on both sides; a fill rule that gave each edge to one
  // triangle would leave 0x11 here.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ((px(*rt, i, i) >> 16) & 0xFF, 0x12u) << i;  // centre on the diagonal: both triangles
  }
  // One pixel on each side of the diagonal, each covered by a single triangle.
  EXPECT_EQ((px(*rt, 5, 2) >> 16) & 0xFF, 0x11u);
  EXPECT_EQ((px(*rt, 2, 5) >> 16) & 0xFF, 0x11u);
}

// The covered pixels of each row against a plain walk of the whole pixel box
// that steps the three weights pixel by pixel and tests every one; with the
// counters off and on (two pixel loops). Slivers, wide rows, a huge vertex
// and triangles hanging off every side.
TEST(SoftRaster, CoverageEqualsAWalkOfEveryPixel) {
  std::vector<std::array<float, 6>> tris = {
      {3.3f, 2.1f, 40.7f, 9.2f, 12.5f, 33.9f}, {0.5f, 0.5f, 600.25f, 1.75f, 2.0f, 3.5f},
      {10, 10, 10.4f, 300, 10.9f, 12},         {-30, -20, 700, 40, 20, 500},
      {620, 470, 660, 500, 600, 520},          {5, 5, 1e30f, 6, 5, 7},
      {1e-3f, 0, 639, 479.999f, 0, 479},       {100, 100, 100.5f, 100, 100, 100.5f},
  };
  // The fixed seed repeats the same random triangles on each run with a given standard library, so
  // a reported failure can be reproduced.
  std::mt19937 g(77);
  std::uniform_real_distribution<float> xs(-20.0f, 660.0f), ys(-20.0f, 500.0f), d(-40.0f, 40.0f);
  for (int i = 0; i < 40; ++i) {
    const float x = xs(g), y = ys(g);
    tris.push_back({x, y, x + d(g), y + d(g), x + d(g), y + d(g)});
  }
  for (const auto& t : tris) {
    const PVRSoftVertex a = vert(t[0], t[1]), b = vert(t[2], t[3]), c = vert(t[4], t[5]);
    // A is twice the signed area. The check on it below mirrors the rasteriser's drop rule, so the
    // expected mask stays empty for degenerate or overflowing triangles.
    const float A = (b.y - a.y) * (c.x - a.x) - (b.x - a.x) * (c.y - a.y);
    std::vector<u8> want(640 * 480, 0);
    if (std::isfinite(A) && std::fabs(A) >= 1e-4f) {
      // The box is clamped to the screen before rounding outwards: a right edge at 40.7 gives
      // column 41, and one at 700 gives 639. Clamping first also keeps a vertex at 1e30 from being
      // converted to an int it can't fit.
      const int x0 = static_cast<int>(std::floor(std::clamp(std::min({a.x, b.x, c.x}), 0.0f, 639.0f)));
      const int x1 = static_cast<int>(std::ceil(std::clamp(std::max({a.x, b.x, c.x}), 0.0f, 639.0f)));
      const int y0 = static_cast<int>(std::floor(std::clamp(std::min({a.y, b.y, c.y}), 0.0f, 479.0f)));
      const int y1 = static_cast<int>(std::ceil(std::clamp(std::max({a.y, b.y, c.y}), 0.0f, 479.0f)));
      // Dividing by the signed area makes the weights positive inside the triangle for either
      // winding. The steps sa, sb and sc are the change in each weight for one pixel to the right.
      const float r = 1.0f / A;
      const float sa = (c.y - b.y) * r, sb = (a.y - c.y) * r, sc = (b.y - a.y) * r;
      const float px = static_cast<float>(x0) + 0.5f;
      for (int y = y0; y <= y1; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        // Each row starts from freshly computed weights at the pixel centre, then adds the steps.
        // Computing each pixel directly would round differently, and pixels close to the -1e-5
        // tolerance could then disagree with the rasteriser.
        float wa = ((px - b.x) * (c.y - b.y) - (py - b.y) * (c.x - b.x)) * r;
        float wb = ((px - c.x) * (a.y - c.y) - (py - c.y) * (a.x - c.x)) * r;
        float wc = ((px - a.x) * (b.y - a.y) - (py - a.y) * (b.x - a.x)) * r;
        for (int x = x0; x <= x1; ++x, wa += sa, wb += sb, wc += sc)
          want[static_cast<size_t>(y) * 640 + x] = wa >= -1e-5f && wb >= -1e-5f && wc >= -1e-5f;
      }
    }
    for (int counters = 0; counters < 2; ++counters) {
      auto rt = cleared();
      rt->pvr_cur_state = plain();
      rt->pvr_prof.counters = static_cast<u8>(counters);
      draw(*rt, a, b, c);
      u64 wrong = 0, covered = 0;
      for (size_t j = 0; j < want.size(); ++j) {
        // Counts disagreement in both directions, missing pixels as well as extra ones. It relies
        // on the default vertex colour differing from the clear colour.
        wrong += (rt->soft_fb[0][j] != kClear) != (want[j] != 0);
        covered += want[j];
      }
      EXPECT_EQ(wrong, 0u) << t[0] << "," << t[1] << " " << t[2] << "," << t[3] << " " << t[4] << "," << t[5]
                           << " counters " << counters << " covered " << covered;
    }
  }
}

TEST(SoftRaster, DepthModesAgainstClearedAndNaN) {
  // mode, stored depth, z, passes
  struct Case {
    u8 mode;
    float stored, z;
    bool pass;
  };
  // The table fixes the modes as never, less, equal, less-or-equal, greater, not-equal,
  // greater-or-equal and always, with the new depth on the left. Comparisons with NaN are false
  // except not-equal, so only modes 5 and 7 let a NaN depth through.
  const Case cases[] = {
      {0, kNegInf, 1, false}, {1, kNegInf, 1, false}, {2, kNegInf, 1, false}, {3, kNegInf, 1, false},
      {4, kNegInf, 1, true},  {5, kNegInf, 1, true},  {6, kNegInf, 1, true},  {7, kNegInf, 1, true},
      {1, 0.5f, 0.25f, true}, {1, 0.5f, 0.5f, false}, {2, 0.5f, 0.5f, true},  {3, 0.5f, 0.5f, true},
      {4, 0.5f, 0.5f, false}, {6, 0.5f, 0.5f, true},  {5, 0.5f, 0.5f, false}, {0, 0.5f, 0.5f, false},
      {1, 0.5f, kNaN, false}, {2, 0.5f, kNaN, false}, {3, 0.5f, kNaN, false}, {4, 0.5f, kNaN, false},
      {5, 0.5f, kNaN, true},  {6, 0.5f, kNaN, false}, {7, 0.5f, kNaN, true},  {4, kNaN, 1, false},
      {5, kNaN, 1, true},
  };
  for (const Case& c : cases) {
    auto rt = cleared();
    std::fill(rt->depth_buf.begin(), rt->depth_buf.end(), c.stored);
    PVRRenderState s = plain();
    s.depth_mode = c.mode;
    rt->pvr_cur_state = s;
    draw(*rt, vert(0, 0, c.z, 0xFF00FF00u), vert(16, 0, c.z, 0xFF00FF00u), vert(0, 16, c.z, 0xFF00FF00u));
    EXPECT_EQ(px(*rt, 2, 2) == 0xFF00FF00u, c.pass) << int(c.mode) << " " << c.stored << " " << c.z;
  }
}

TEST(SoftRaster, TranslucentUsesGreaterOrEqualAndNeverWritesDepth) {
  auto rt = cleared();
  std::fill(rt->depth_buf.begin(), rt->depth_buf.end(), 0.5f);
  PVRRenderState s = plain();
  s.list_type = 2;
  // Mode 1 would accept 0.25 against 0.5 and reject 0.75. The draws below expect the opposite, so
  // they show that the mode really is ignored.
  s.depth_mode = 1;  // ignored: translucent tests >=
  s.z_write = 1;     // ignored: never writes
  s.src_alpha = 1;
  s.dst_alpha = 0;
  rt->pvr_cur_state = s;
  draw(*rt, vert(0, 0, 0.25f, 0xFF00FF00u), vert(16, 0, 0.25f, 0xFF00FF00u), vert(0, 16, 0.25f, 0xFF00FF00u));
  EXPECT_EQ(px(*rt, 2, 2), kClear);  // 0.25 < 0.5 fails >=
  // Equal depth separates greater-or-equal from plain greater.
  draw(*rt, vert(0, 0, 0.5f, 0xFF00FF00u), vert(16, 0, 0.5f, 0xFF00FF00u), vert(0, 16, 0.5f, 0xFF00FF00u));
  EXPECT_EQ(px(*rt, 2, 2), 0xFF00FF00u);
  draw(*rt, vert(0, 0, 0.75f, 0xFF0000FFu), vert(16, 0, 0.75f, 0xFF0000FFu), vert(0, 16, 0.75f, 0xFF0000FFu));
  EXPECT_EQ(px(*rt, 2, 2), 0xFF0000FFu);
  // Two draws have passed by now, the last at 0.75, yet the stored depth is still the original
  // 0.5.
  EXPECT_EQ(dz(*rt, 2, 2), 0.5f);
}

TEST(SoftRaster, PunchThroughAlphaReferenceAndDepthWrite) {
  for (const u8 ref : {u8{0x40}, u8{0x80}, u8{0xFF}}) {
    auto rt = cleared();
    rt->pt_alpha_ref = ref;
    PVRRenderState s = plain();
    s.list_type = 4;
    s.z_write = 0;  // punch-through always writes depth
    s.src_alpha = 1;
    s.dst_alpha = 0;
    rt->pvr_cur_state = s;
    // The two colours straddle the reference: for 0x40 the alphas are 0x40, which must pass, and
    // 0x3F, which must fail.
    const u32 at = u32{ref} << 24 | 0x00AA0000u, below = u32{ref - 1u} << 24 | 0x0000AA00u;
    draw(*rt, vert(0, 0, 2, at), vert(16, 0, 2, at), vert(0, 16, 2, at));
    draw(*rt, vert(20, 0, 2, below), vert(36, 0, 2, below), vert(20, 16, 2, below));
    EXPECT_EQ(px(*rt, 2, 2), at);
    EXPECT_EQ(dz(*rt, 2, 2), 2.0f);
    EXPECT_EQ(px(*rt, 22, 2), kClear);
    // A pixel rejected by the alpha reference must leave depth alone too, or it would hide things
    // drawn behind the hole.
    EXPECT_EQ(dz(*rt, 22, 2), kNegInf);
  }
}

// Source-alpha blend with each channel, alpha included, rounded to nearest. Adding 128 and folding
// p >> 8 back in divides by 255 without a division. For alpha 0x80 and red 0xC0 over 0x10, the sum
// is 2032 + 24576 + 128 = 26736, then (26736 + 104) >> 8 = 104, or 0x68.
u32 ref_alpha_blend(u32 S, u32 D) {
  const u32 sa = S >> 24;
  u32 out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const u32 p = ((D >> sh) & 0xFF) * (255 - sa) + ((S >> sh) & 0xFF) * sa + 128;
    out |= ((p + (p >> 8)) >> 8) << sh;
  }
  return out;
}

TEST(SoftRaster, BlendInstructions) {
  const u32 S = 0x80C04020u;
  struct Case {
    u8 src, dst;
    u32 expect;
  };
  // The pair 0/0 would give black if taken literally, but it has to match 4/5. In the additive row
  // alpha clamps at 0xFF, while the colours add up as C0+10, 40+10 and 20+18.
  const Case cases[] = {
      {0, 0, ref_alpha_blend(S, kClear)},  // treated as source alpha / inverse source alpha
      {4, 5, ref_alpha_blend(S, kClear)},
      {1, 0, S},
      {1, 1, 0xFFD05038u},  // additive, clamped
      {0, 1, kClear},
  };
  for (const Case& c : cases) {
    auto rt = cleared();
    PVRRenderState s = plain();
    s.src_alpha = c.src;
    s.dst_alpha = c.dst;
    rt->pvr_cur_state = s;
    draw(*rt, vert(0, 0, 1, S), vert(16, 0, 1, S), vert(0, 16, 1, S));
    EXPECT_EQ(px(*rt, 2, 2), c.expect) << int(c.src) << "," << int(c.dst);
  }
  // An opaque pixel at full alpha is written unblended whatever the instructions.
  auto rt = cleared();
  PVRRenderState s = plain();
  // Taken literally, zero and one would keep the old pixel, so seeing the new colour proves the
  // blend was bypassed.
  s.src_alpha = 0, s.dst_alpha = 1;
  rt->pvr_cur_state = s;
  draw(*rt, vert(0, 0, 1, 0xFF123456u), vert(16, 0, 1, 0xFF123456u), vert(0, 16, 1, 0xFF123456u));
  EXPECT_EQ(px(*rt, 2, 2), 0xFF123456u);
}

// The common alpha blend rounds each channel on its own: every source alpha
// against channel values at the rounding edges.
TEST(SoftRaster, AlphaBlendRoundsEveryChannelAlone) {
  auto rt = cleared();
  PVRRenderState s = plain();
  s.src_alpha = 4;
  s.dst_alpha = 5;
  rt->pvr_cur_state = s;
  const u32 dsts[] = {0x01FE7F80u, 0xFF00817Eu, 0x80808080u, 0x00FFFF00u};
  // Stops at 254 because a source alpha of 255 takes the unblended path checked above.
  for (u32 sa = 0; sa < 255; ++sa) {
    for (u32 D : dsts) {
      // Each channel varies differently with the alpha, so a carry from one into its neighbour
      // shows up. For alpha 0x10 the source is 0x10EE4A70.
      const u32 S = sa << 24 | ((0xFE - sa) & 0xFF) << 16 | (sa ^ 0x5A) << 8 | ((sa * 7) & 0xFF);
      // The previous draw changed these pixels, so the destination is restored before each blend.
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) rt->soft_fb[0][static_cast<size_t>(y) * 640 + x] = D;
      draw(*rt, vert(0, 0, 1, S), vert(8, 0, 1, S), vert(0, 8, 1, S));
      ASSERT_EQ(px(*rt, 1, 1), ref_alpha_blend(S, D)) << std::hex << S << " over " << D;
    }
  }
}

TEST(SoftRaster, BlendFactorTable) {
  const u32 src = 0x40FF8000u, dst = 0xC0204080u;
  // Entries 2 and 3 are never read, because the loop picks those factors itself. They depend on
  // which side is asked for: a source factor uses the destination's channel, 0x40, and a
  // destination factor uses the source's, 0x80.
  const float expect_src_other[8] = {
      0, 1, 0x40 / 255.f, 1 - 0x40 / 255.f, 0x40 / 255.f, 1 - 0x40 / 255.f, 0xC0 / 255.f, 1 - 0xC0 / 255.f};
  for (u8 i = 0; i < 8; ++i) {
    // channel at bit 8: dst 0x40, src 0x80
    const float f = pvr_blend_factor(i, src, dst, 8, true);
    const float want = i == 2 ? 0x40 / 255.f : i == 3 ? 1 - 0x40 / 255.f : expect_src_other[i];
    EXPECT_FLOAT_EQ(f, want) << int(i);
    const float g = pvr_blend_factor(i, src, dst, 8, false);
    const float want_g = i == 2 ? 0x80 / 255.f : i == 3 ? 1 - 0x80 / 255.f : expect_src_other[i];
    EXPECT_FLOAT_EQ(g, want_g) << int(i);
  }
  // other colour times itself: src 2 (destination colour) with dst 0
  EXPECT_EQ(pvr_blend_channel(2, 0xFF808080u, 0xFF808080u, 0, 16), static_cast<u8>(128.0f * 128 / 255 + 0.5f));
  // 0xF0 + 0xF0 is 480, which must clamp to 255 instead of wrapping to 224.
  EXPECT_EQ(pvr_blend_channel(1, 0xFFF00000u, 0xFFF00000u, 1, 16), 255);
}

TEST(SoftRaster, UntexturedKeepsVertexAlphaAndGetsNoOffset) {
  auto rt = cleared();
  PVRRenderState s = plain();
  s.use_alpha = 0;
  // If the offset were applied, red would come out as 0x10 + 0x50 = 0x60. The one/zero blend
  // writes the shaded colour as it is, so the vertex alpha of 0x80 can be seen as well.
  s.offset = 1;
  s.src_alpha = 1;
  s.dst_alpha = 0;
  rt->pvr_cur_state = s;
  const u32 c = 0x80102030u;
  draw(*rt, vert(0, 0, 1, c, 0, 0, 0xFF505050u), vert(16, 0, 1, c, 0, 0, 0xFF505050u),
       vert(0, 16, 1, c, 0, 0, 0xFF505050u));
  EXPECT_EQ(px(*rt, 2, 2), c);
}

// Rounded x * y / 255. For 0x80 and 0xC0: 24576 + 128 = 24704, then (24704 + 96) >> 8 = 96, or
// 0x60. A factor of 0xFF returns the other value unchanged.
u32 mul8(u32 x, u32 y) {
  const u32 p = x * y + 128;
  return (p + (p >> 8)) >> 8;
}

TEST(SoftRaster, ShadingInstructionsAndOffset) {
  const u32 T = 0x60C08040u;
  const u32 P = 0x90806040u;
  // All 16 texels are the same, so the result depends on the shading alone and not on coordinates.
  auto snap = std::make_shared<const std::vector<u32>>(std::vector<u32>(16, T));
  auto ch = [](u32 c, int s) { return (c >> s) & 0xFF; };
  auto argb = [](u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; };
  // Decal mixes vertex and texel colour by the texel's alpha and keeps the vertex alpha. Red is
  // (128 * 159 + 192 * 96 + 127) / 255 = 152.
  const u32 decal_alpha = argb(0x90, (ch(P, 16) * (255 - 0x60) + ch(T, 16) * 0x60 + 127) / 255,
                               (ch(P, 8) * (255 - 0x60) + ch(T, 8) * 0x60 + 127) / 255,
                               (ch(P, 0) * (255 - 0x60) + ch(T, 0) * 0x60 + 127) / 255);
  struct Case {
    u8 shading, use_alpha, offset;
    u32 expect;
  };
  // With use_alpha off, the vertex alpha counts as 0xFF, so the texel's 0x60 survives the product.
  // In the offset row red is 0xC0 + 0xA0, which clamps to 0xFF, and the offset colour's own alpha
  // has no effect.
  const Case cases[] = {
      {0, 1, 0, T},
      {1, 1, 0, argb(0x60, mul8(0x80, 0xC0), mul8(0x60, 0x80), mul8(0x40, 0x40))},
      {2, 1, 0, decal_alpha},
      {3, 1, 0, argb(mul8(0x90, 0x60), mul8(0x80, 0xC0), mul8(0x60, 0x80), mul8(0x40, 0x40))},
      {3, 0, 0, argb(mul8(0xFF, 0x60), mul8(0x80, 0xC0), mul8(0x60, 0x80), mul8(0x40, 0x40))},
      {0, 1, 1, argb(0x60, 0xFF, 0x80 + 0x30, 0x40 + 0x20)},
  };
  for (const Case& c : cases) {
    auto rt = cleared();
    PVRRenderState s = plain();
    s.texture = 1;
    s.tex_width = 4;
    s.tex_height = 4;
    s.shading = c.shading;
    s.use_alpha = c.use_alpha;
    s.offset = c.offset;
    s.src_alpha = 1;  // write the shaded colour as it is
    s.dst_alpha = 0;
    PVRDeferredState d;
    static_cast<PVRRenderState&>(d) = s;
    d.texels = snap;
    rt->pvr_cur_state = s;
    const u32 off = 0xFFA03020u;
    draw(*rt, vert(0, 0, 1, P, 0.1f, 0.1f, off), vert(16, 0, 1, P, 0.1f, 0.1f, off), vert(0, 16, 1, P, 0.1f, 0.1f, off),
         snap, &d);
    EXPECT_EQ(px(*rt, 2, 2), c.expect) << int(c.shading) << "/" << int(c.use_alpha) << "/" << int(c.offset);
  }
}

TEST(SoftRaster, GouraudInterpolatesWithPerspective) {
  auto rt = cleared();
  PVRRenderState s = plain();
  s.gouraud = 1;
  rt->pvr_cur_state = s;
  // Depth varies: colours are interpolated in 1/w space.
  const PVRSoftVertex a = vert(0, 0, 1.0f, 0xFF000000u), b = vert(64, 0, 0.25f, 0xFFFF0000u),
                      c = vert(0, 64, 1.0f, 0xFF000000u);
  draw(*rt, a, b, c);
  // Reference at pixel (16, 0): weights from the edge functions.
  const float px_ = 16.5f, py_ = 0.5f;
  const float A = (b.y - a.y) * (c.x - a.x) - (b.x - a.x) * (c.y - a.y);
  const float wa = ((px_ - b.x) * (c.y - b.y) - (py_ - b.y) * (c.x - b.x)) / A;
  const float wb = ((px_ - c.x) * (a.y - c.y) - (py_ - c.y) * (a.x - c.x)) / A;
  const float wc = 1 - wa - wb;
  const float z = wa * a.z + wb * b.z + wc * c.z;
  // Only corner b has any red, so the other two terms vanish. Here wb is about 0.258 and z about
  // 0.807, which gives a red near 20, where interpolation without perspective would give about 66.
  const float red = (wb * 255.0f * b.z) / z;
  const u32 got = (px(*rt, 16, 0) >> 16) & 0xFF;
  EXPECT_NEAR(static_cast<float>(got), red, 1.0f);
  EXPECT_LT(got, 16.5f / 64 * 255);  // perspective pulls the far colour back
}

// Texture 4x1 with distinct columns, for sampling tests.
std::shared_ptr<const std::vector<u32>> columns() {
  // The red byte identifies the column, and a blend of two columns shows as a value between
  // theirs.
  return std::make_shared<const std::vector<u32>>(std::vector<u32>{0xFF000000u, 0xFF400000u, 0xFF800000u, 0xFFC00000u});
}

// Draws one small triangle with the same u at all corners, so every pixel samples the same place,
// and returns pixel (2, 2). Shading 0 passes the texel through unmodified. In clamp and flip, the
// value 2 acts on u. The size given may disagree with the snapshot on purpose, to test the bounds
// handling.
u32 sample_at(float u, u8 clamp, u8 flip, u8 filter, std::shared_ptr<const std::vector<u32>> snap = columns(),
              u16 w = 4, u16 h = 1) {
  auto rt = cleared();
  PVRRenderState s = plain();
  s.texture = 1;
  s.tex_width = w;
  s.tex_height = h;
  s.clamp_uv = clamp;
  s.flip_uv = flip;
  s.filter_mode = filter;
  s.shading = 0;
  PVRDeferredState d;
  static_cast<PVRRenderState&>(d) = s;
  d.texels = snap;
  rt->pvr_cur_state = s;
  draw(*rt, vert(0, 0, 1, 0xFFFFFFFFu, u, 0.5f), vert(16, 0, 1, 0xFFFFFFFFu, u, 0.5f),
       vert(0, 16, 1, 0xFFFFFFFFu, u, 0.5f), snap, &d);
  return px(*rt, 2, 2);
}

TEST(SoftRaster, WrapTexcoordTable) {
  struct Case {
    float t;
    bool clamp, mirror;
    float expect;
  };
  // -1e-9 plus 1 rounds to exactly 1.0 in float, which as a repeated coordinate would index one
  // texel past the end. The expected result is therefore the largest float below 1.
  const float below1 = std::nextafter(1.0f, 0.0f);
  const Case cases[] = {
      {0.25f, false, false, 0.25f},   {1.0f, true, false, 1.0f},     {1.0f, false, false, 0.0f},
      {-0.25f, false, true, 0.25f},   {-0.25f, false, false, 0.75f}, {1.25f, false, true, 0.75f},
      {2.25f, false, true, 0.25f},    {-3.0f, true, false, 0.0f},    {kNaN, false, false, 0.0f},
      {-1e-9f, false, false, below1},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(pvr_wrap_texcoord(c.t, c.clamp, c.mirror), c.expect) << c.t;
}

TEST(SoftRaster, PointSamplingAtEdges) {
  // 1.0 * 4 is column 4, one past the end; clamping brings it back to column 3 and repeating wraps
  // it to column 0.
  EXPECT_EQ(sample_at(1.0f, 2, 0, 0), 0xFFC00000u);    // clamp: last column
  EXPECT_EQ(sample_at(1.0f, 0, 0, 0), 0xFF000000u);    // repeat: first column
  EXPECT_EQ(sample_at(-0.25f, 0, 2, 0), 0xFF400000u);  // flip: 0.25 -> column 1
  // The wrap function alone turns NaN into 0, so the sampler has to test for finite coordinates
  // before wrapping to give the error texel.
  EXPECT_EQ(sample_at(kNaN, 0, 0, 0), 0xFFFF00FFu);    // not finite: error texel
}

TEST(SoftRaster, BilinearEdgesWrapOrClamp) {
  // At u = 0: fx = -0.5, halfway between column 3 (wrapped) and column 0.
  const u32 wrapped = sample_at(0.0f, 0, 0, 1);
  // Halfway between 0xC0 and 0x00 is 0x60.
  EXPECT_EQ(wrapped, 0xFF600000u);
  const u32 clamped = sample_at(0.0f, 2, 0, 1);
  // With clamping both neighbours are column 0, so nothing bleeds in from the far side.
  EXPECT_EQ(clamped, 0xFF000000u);
  // In the interior: halfway between columns 1 and 2.
  EXPECT_EQ(sample_at(0.5f, 0, 0, 1), 0xFF600000u);
}

// Bilinear weights from 0 to 255 in both directions over a 2 x 2 texture
// whose channels sit at the rounding edges, against the per-channel formula.
TEST(SoftRaster, BilinearRoundsEveryChannelAlone) {
  // Row order: the first two texels form the top row and the last two the bottom.
  const std::vector<u32> texels = {0x01FE7F80u, 0xFF00817Eu, 0x7F80FE01u, 0x80017FFEu};
  auto snap = std::make_shared<const std::vector<u32>>(texels);
  auto rt = cleared();
  PVRRenderState s = plain();
  s.texture = 1;
  s.tex_width = 2;
  s.tex_height = 2;
  s.filter_mode = 1;
  s.shading = 0;
  s.src_alpha = 1;  // one / zero: the texel is written as sampled
  s.dst_alpha = 0;
  PVRDeferredState d;
  static_cast<PVRRenderState&>(d) = s;
  d.texels = snap;
  rt->pvr_cur_state = s;
  auto lerp = [](u32 a, u32 b, u32 f, int sh) {
    return (((a >> sh) & 0xFF) * (256 - f) + ((b >> sh) & 0xFF) * f + 128) >> 8;
  };
  // fx = 2u - 0.5 = at(f) / 256: the weight lies a quarter step inside its
  // value, clear of rounding in the interpolation; weight 256 (the whole far
  // texel, the largest lane sums) from a fraction of 255.5 / 256.
  auto at = [](u32 f) { return f == 256 ? 255.5f : static_cast<float>(f) + 0.25f; };
  // The steps of 3 and 5 both land on 255 exactly, and from there a step of 1 reaches the full
  // weight of 256.
  for (u32 fu = 0; fu <= 256; fu += fu == 255 ? 1 : 3) {
    for (u32 fv = 0; fv <= 256; fv += fv == 255 ? 1 : 5) {
      // Solves fx = at(f) / 256 for u. A weight of 128 gives 128.25 / 512 + 0.25, so that 2u - 0.5
      // is 128.25 / 256.
      const float u = at(fu) / 512.0f + 0.25f;
      const float v = at(fv) / 512.0f + 0.25f;
      draw(*rt, vert(0, 0, 1, 0xFFFFFFFFu, u, v), vert(8, 0, 1, 0xFFFFFFFFu, u, v), vert(0, 8, 1, 0xFFFFFFFFu, u, v),
           snap, &d);
      u32 want = 0;
      for (int sh = 0; sh < 32; sh += 8) {
        // Rounding happens twice, once along each row and once between the rows. Folding both into
        // a single rounding could differ by one.
        const u32 top = lerp(texels[0], texels[1], fu, sh), bottom = lerp(texels[2], texels[3], fu, sh);
        want |= ((top * (256 - fv) + bottom * fv + 128) >> 8) << sh;
      }
      ASSERT_EQ(px(*rt, 1, 1), want) << fu << "," << fv;
    }
  }
}

TEST(SoftRaster, HugeCoordinatesAreReducedBeforeConversion) {
  // Converting a float outside the int range is undefined in C++, so the coordinate must be
  // wrapped or clamped before it becomes an index.
  for (float u : {1e20f, -1e20f, 3.0e38f, 65536.0f, 1e9f + 0.5f}) {
    for (u8 clamp : {u8{0}, u8{2}}) {
      const u32 t = sample_at(u, clamp, 0, 1);
      // Red may be any column or blend, but alpha must be full and green and blue zero, which
      // rules out both the magenta error texel and the white fallback.
      EXPECT_EQ(t & 0xFF00FFFFu, 0xFF000000u) << u;  // a real texel of the texture
    }
  }
  EXPECT_EQ(sample_at(3.0e38f, 2, 0, 1), 0xFFC00000u);  // clamped to the last column
}

TEST(SoftRaster, EmptyOrShortSnapshotGivesWhite) {
  auto empty = std::make_shared<const std::vector<u32>>();
  // Two texels for a texture declared as 4 x 1. Bilinear sampling at u = 0.5 wants columns 1 and
  // 2, and column 2 is already outside the vector.
  auto short_one = std::make_shared<const std::vector<u32>>(std::vector<u32>{0xFF000000u, 0xFF000000u});
  EXPECT_EQ(sample_at(0.5f, 0, 0, 0, empty), 0xFFFFFFFFu);
  EXPECT_EQ(sample_at(0.5f, 0, 0, 1, short_one), 0xFFFFFFFFu);  // shorter than 4 x 1: never read past it
  // Here the snapshot is fine but the width is zero, which must give white as well instead of an
  // index into an empty row.
  EXPECT_EQ(sample_at(0.5f, 0, 0, 0, columns(), 0, 1), 0xFFFFFFFFu);
}

TEST(SoftRaster, TexturedFromVideoRamThroughTheCache) {
  auto rt = cleared();
  PVRRenderState s = plain();
  s.texture = 1;
  s.tex_width = 8;
  s.tex_height = 8;
  s.tex_addr = 0x1000;
  s.pixel_format = 1;  // RGB565
  s.scan_order = 1;
  s.sequence = 5;
  // Fills all 8 x 8 texels with 0xF800, low byte first. No snapshot is passed to the draw, so the
  // texels have to be read from video RAM.
  for (int i = 0; i < 64; ++i) {
    rt->vram[0x1000 + 2 * i] = 0x00;
    rt->vram[0x1000 + 2 * i + 1] = 0xF8;  // red
  }
  rt->pvr_cur_state = s;
  draw(*rt, vert(0, 0, 1, 0xFFFFFFFFu, 0, 0), vert(16, 0, 1, 0xFFFFFFFFu, 1, 0), vert(0, 16, 1, 0xFFFFFFFFu, 0, 1));
  EXPECT_EQ(px(*rt, 2, 2), pvr_texel16_to_argb(0xF800, 1));
  EXPECT_LT(rt->vram_tex_tracking, kPvrTexCacheSlots);
}

TEST(SoftRaster, UserClipInsideAndOutside) {
  auto out = cleared();
  PVRRenderState s = plain();
  s.user_clip_mode = 3;
  s.user_clip_valid = 1;
  // Clip bounds are in 32-pixel tiles and include both ends, so tiles 1 to 2 cover pixels 32 to
  // 95. Mode 3 draws outside that box and mode 2 inside it.
  s.clip_x_min = 1, s.clip_y_min = 1, s.clip_x_max = 2, s.clip_y_max = 2;
  out->pvr_cur_state = s;
  quad(*out, 0, 0, 128, 128, 1, 0xFF00FF00u);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const bool inside = x >= 32 && x <= 95 && y >= 32 && y <= 95;
      ASSERT_EQ(px(*out, x, y), inside ? kClear : 0xFF00FF00u) << x << "," << y;
    }
  auto in = cleared();
  s.user_clip_mode = 2;
  in->pvr_cur_state = s;
  quad(*in, 0, 0, 128, 128, 1, 0xFF00FF00u);
  EXPECT_EQ(count_not(*in, kClear), 64u * 64u);
  EXPECT_EQ(px(*in, 32, 32), 0xFF00FF00u);
  EXPECT_EQ(px(*in, 96, 95), kClear);
  // Not valid: unclipped, and counted as a clip not applied.
  auto invalid = cleared();
  s.user_clip_valid = 0;
  invalid->pvr_cur_state = s;
  quad(*invalid, 0, 0, 128, 128, 1, 0xFF00FF00u);
  EXPECT_EQ(count_not(*invalid, kClear), 128u * 128u);
  // The quad is drawn as two triangles and each one counts. This counter moves even though
  // profiling is off.
  EXPECT_EQ(invalid->pvr_raster.clip_not_applied, 2u);
}

TEST(SoftRaster, BandRowsOnly) {
  auto rt = cleared();
  rt->pvr_cur_state = plain();
  PVRDeferredState d;
  // Assigns only the render-state part of the deferred record; its other members keep their
  // defaults.
  static_cast<PVRRenderState&>(d) = plain();
  const PVRTexelSnapshot none;
  // The triangle reaches far past the screen and covers column 5 on every row, so a row left clear
  // is the band's doing. Both band limits are inclusive, so a following band would start at 240.
  pvr_soft_raster_triangle(*rt, vert(-10, -10), vert(700, -10), vert(-10, 1000), &d, none, 120, 239, false);
  for (int y = 0; y < 480; ++y) {
    const bool in = y >= 120 && y <= 239;
    EXPECT_EQ(px(*rt, 5, y) != kClear, in) << y;
  }
  EXPECT_EQ(rt->pvr_raster.triangles, 0u);  // workers count nothing
}

TEST(SoftRaster, CountersOnlyWhileProfiling) {
  auto rt = cleared();
  PVRRenderState s = plain();
  s.list_type = 2;
  s.z_write = 1;
  rt->pvr_cur_state = s;
  draw(*rt, vert(0, 0, 1), vert(16, 0, 1), vert(0, 16, 1));
  EXPECT_EQ(rt->pvr_raster.triangles, 0u);
  rt->pvr_prof.counters = 1;
  draw(*rt, vert(0, 0, 1), vert(16, 0, 1), vert(0, 16, 1));
  EXPECT_EQ(rt->pvr_raster.triangles, 1u);
  EXPECT_EQ(rt->pvr_raster.list_types[2], 1u);
  // Counted under mode 6, the greater-or-equal test translucent triangles really use, and not
  // under the mode in the state.
  EXPECT_EQ(rt->pvr_raster.depth_modes[6], 1u);
  EXPECT_EQ(rt->pvr_raster.trans_zwrite_dropped, 1u);
  EXPECT_EQ(rt->pvr_raster.by_source[1], 1u);
}

TEST(SoftRaster, TriangleEntryDefersTranslucentAndDrawsOpaque) {
  auto rt = cleared();
  rt->pvr_cur_state = plain();
  pvr_soft_submit_triangle(*rt, vert(0, 0), vert(16, 0), vert(0, 16));
  EXPECT_EQ(px(*rt, 2, 2), 0xFFFFFFFFu);
  EXPECT_TRUE(rt->translucent_tris.empty());
  PVRRenderState t = plain();
  t.list_type = 2;
  t.sequence = 9;
  rt->pvr_cur_state = t;
  pvr_soft_submit_triangle(*rt, vert(20, 0, 1, 0xFF0000FFu), vert(36, 0, 1, 0xFF0000FFu), vert(20, 16, 1, 0xFF0000FFu));
  // The pixel is still clear because the translucent triangle has only been queued for later
  // sorting.
  EXPECT_EQ(px(*rt, 22, 2), kClear);
  ASSERT_EQ(rt->translucent_tris.size(), 1u);
  // Three stored vertices after two submissions belong to the queued triangle; the opaque one was
  // drawn at once and kept none.
  EXPECT_EQ(rt->soft_vertices.size(), 3u);
}

}  // namespace
