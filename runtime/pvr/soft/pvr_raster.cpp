// The triangle entry and the scan converter of the software renderer.
#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "runtime/core/time/steady_clock.h"
#include "runtime/pvr/pvr_renderer.h"
#include "runtime/pvr/pvr_switches.h"
#include "runtime/pvr/soft/pvr_soft.h"
#include "runtime/pvr/ta/pvr_ta.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"

namespace maltavane_generated {
namespace {

// Turns one triangle into pixels of the software colour and depth buffers. Submission either pools
// a triangle for later sorted drawing or hands it on at once, with an optional observer called
// first; the rasteriser serves both the live state with the texture cache and frozen states with
// their own texels. It filters and bounds the triangle, settles every per-triangle choice, then
// runs a pixel loop specialised for the depth mode: coverage, depth test, colour, texture, alpha
// test, blending, depth write. Statistics and several debug views go through a general version of
// the same loop.
constexpr int kW = static_cast<int>(kPVRFrameWidth);
constexpr int kH = static_cast<int>(kPVRFrameHeight);

// Function and user pointer are published together through one atomic pointer, so a reader cannot
// pair one with the other's predecessor.
struct Observer {
  PVRRasterObserver fn;
  void* user;
};
std::atomic<Observer*> g_observer{nullptr};
Observer g_slots[2];
int g_slot = 0;

u32 ch(u32 c, u32 shift) { return (c >> shift) & 0xFF; }

// A float to a colour byte: clamped to 0..255, plus 0.5, truncated; NaN gives 0.
u32 to_byte(float f) {
  if (!(f > 0.0f)) return 0;
  if (f >= 255.0f) return 255;
  return static_cast<u32>(f + 0.5f);
}

u32 argb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }

// z is the new pixel, d the stored depth; as depth is 1/w, mode 4 passes what is nearer. A NaN on
// either side fails modes 1 to 4 and 6 but passes 5 and 7.
bool depth_passes(u8 mode, float z, float d) {
  switch (mode) {
    case 0: return false;
    case 1: return z < d;
    case 2: return z == d;
    case 3: return z <= d;
    case 4: return z > d;
    case 5: return z != d;
    case 6: return z >= d;
    default: return true;
  }
}

// Where a triangle's texels come from.
struct TexelSource {
  const u32* data = nullptr;  // row-major texels with `pitch`
  u32 pitch = 0;
  u32 rows = 0;
  bool white = false;
  const DCRuntime* rt = nullptr;
  PVRTextureState ts;  // for texels fetched from video RAM

  // White wins over everything. Coordinates outside the decoded texels, or a source without any,
  // fall back to reading the texel from video RAM, which needs rt and ts to be set.
  u32 at(u32 x, u32 y) const {
    if (white) return 0xFFFFFFFFu;
    if (data != nullptr && x < pitch && y < rows) return data[static_cast<u64>(y) * pitch + x];
    return pvr_texture_fetch_texel(*rt, ts, x, y);
  }
};

// A texel coordinate row, reduced first so that no product overflows: the
// wrap modes repeat every two texture lengths, clamping stops at the edge.
float reduce_coord(float t, bool clamp) {
  // Removing an even number of lengths keeps the odd or even repeat that mirroring depends on:
  // 65537.5 becomes 1.5. For clamping, -1 and 2 are far enough outside to land on the edge texel.
  if (std::fabs(t) < 65536.0f) return t;
  if (clamp) return t < 0 ? -1.0f : 2.0f;
  return t - 2.0f * std::floor(t * 0.5f);
}

// floor for the reduced texel coordinates (|t| below 2^31): truncation, one
// step down for negative fractions.
i64 floor_int(float t) {
  // Truncation goes towards zero, so -0.5 gives 0, which is above t and is stepped down to -1;
  // 2.75 gives 2 and -2.0 stays -2.
  const i64 i = static_cast<i64>(t);
  return static_cast<float>(i) > t ? i - 1 : i;
}

// The four bytes of `lo` in 16-bit lanes 0-3, those of `hi` in lanes 4-7.
inline __m128i widen_bytes(u32 lo, u32 hi) {
  return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(u64{hi} << 32 | lo)), _mm_setzero_si128());
}

// (a * (256 - f) + b * f + 128) >> 8 for each byte: along both texel rows at
// once with fu, then between the rows with fv, each byte in a 16-bit lane. No
// lane sum reaches 65,536 (255 * 256 + 128), so none wraps.
inline u32 lerp_texels(u32 t00, u32 t10, u32 t01, u32 t11, u32 fu, u32 fv) {
  // The 128 rounds to nearest: bytes 100 and 200 with weight 64 give (19200 + 12800 + 128) >> 8 =
  // 125. A weight of 256 yields the second byte exactly.
  const __m128i half = _mm_set1_epi16(128);
  const __m128i left = widen_bytes(t00, t01), right = widen_bytes(t10, t11);
  const __m128i h =
      _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(left, _mm_set1_epi16(static_cast<short>(256 - fu))),
                                                 _mm_mullo_epi16(right, _mm_set1_epi16(static_cast<short>(fu)))),
                                   half),
                     8);
  // Brings the lower texel row from lanes 4-7 down beside the upper one for the blend between
  // rows.
  const __m128i bottom = _mm_srli_si128(h, 8);
  const __m128i v =
      _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(h, _mm_set1_epi16(static_cast<short>(256 - fv))),
                                                 _mm_mullo_epi16(bottom, _mm_set1_epi16(static_cast<short>(fv)))),
                                   half),
                     8);
  return static_cast<u32>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}

// (p + (p >> 8)) >> 8 with p = x * y + 128 for each byte x of `a` and the same
// byte y of `b`, in 16-bit lanes: the largest lane value is 255 * 255 + 128 +
// 254, below 65,536.
inline u32 mul8_bytes(u32 a, u32 b) {
  // Stands for a rounded division by 255 without dividing: 200 * 255 + 128 = 51128, plus 199 is
  // 51327, and the shift gives 200, so 255 leaves a byte unchanged.
  const __m128i x = widen_bytes(a, 0), y = widen_bytes(b, 0);
  const __m128i p = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
  const __m128i r = _mm_srli_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), 8);
  return static_cast<u32>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
}

// Direct: the texels are known to be readable straight from `src.data` for
// every coordinate inside W x H.
template <bool Direct>
inline __attribute__((always_inline)) u32 bilinear(const TexelSource& src, float U, float V, u32 W, u32 H, bool cu,
                                                   bool mu, bool cv, bool mv) {
  U = reduce_coord(U, cu);
  V = reduce_coord(V, cv);
  // Texel centres lie at half positions: with W = 8, U = 0.5 gives 3.5, halfway between texels 3
  // and 4.
  const float fx = static_cast<float>(W) * U - 0.5f;
  const float fy = static_cast<float>(H) * V - 0.5f;
  i64 x0 = floor_int(fx), y0 = floor_int(fy);
  // The floors are kept before wrapping changes x0 and y0, since the weights must come from the
  // unwrapped position.
  const float flx = static_cast<float>(x0), fly = static_cast<float>(y0);
  i64 x1 = x0 + 1, y1 = y0 + 1;
  // Interior samples skip the address rule. At U = 0 and W = 8 the pair is -1 and 0, so both go
  // through it to wrap, mirror or clamp.
  if (x0 < 0 || x1 >= static_cast<i64>(W)) {
    x1 = pvr_texture_address(x1, W, cu, mu);
    x0 = pvr_texture_address(x0, W, cu, mu);
  }
  if (y0 < 0 || y1 >= static_cast<i64>(H)) {
    y1 = pvr_texture_address(y1, H, cv, mv);
    y0 = pvr_texture_address(y0, H, cv, mv);
  }
  // fx - flx is the exact fraction, in [0, 1): the weight below is 0..256
  // without a clamp (256.5 at most before truncation).
  const u32 fu = static_cast<u32>((fx - flx) * 256.0f + 0.5f);
  const u32 fv = static_cast<u32>((fy - fly) * 256.0f + 0.5f);
  u32 t00, t10, t01, t11;
  if (Direct || (src.data != nullptr && !src.white && W <= src.pitch && H <= src.rows)) {
    // Every coordinate is inside W x H here, so inside the texels.
    const u32* r0 = src.data + static_cast<u64>(y0) * src.pitch;
    const u32* r1 = src.data + static_cast<u64>(y1) * src.pitch;
    t00 = r0[x0], t10 = r0[x1], t01 = r1[x0], t11 = r1[x1];
  } else {
    t00 = src.at(static_cast<u32>(x0), static_cast<u32>(y0));
    t10 = src.at(static_cast<u32>(x1), static_cast<u32>(y0));
    t01 = src.at(static_cast<u32>(x0), static_cast<u32>(y1));
    t11 = src.at(static_cast<u32>(x1), static_cast<u32>(y1));
  }
  return lerp_texels(t00, t10, t01, t11, fu, fv);
}

// s and d: the source and destination instructions, 0 and 0 already read as
// 4 and 5.
inline __attribute__((always_inline)) u32 blend(u8 s, u8 d, u32 S, u32 D) {
  // The usual alpha blend in integers: source 200 over 100 with alpha 128 gives 12700 + 25600 +
  // 128 = 38428, and the shifts make it 150.
  if (s == 4 && d == 5) {
    // (p + (p >> 8)) >> 8 with p = D * (255 - a) + S * a + 128 for each byte,
    // two at a time: no lane sum reaches 65,536.
    const u32 sa = S >> 24, da = 255 - sa;
    auto lanes = [&](u32 dl, u32 sl) {
      const u32 p = dl * da + sl * sa + 0x00800080u;
      return ((p + ((p >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    };
    // Bytes 0 and 2 are blended in one call and bytes 1 and 3 in the other, which leaves each
    // product a 16-bit lane of its own.
    return lanes(D & 0x00FF00FFu, S & 0x00FF00FFu) | lanes((D >> 8) & 0x00FF00FFu, (S >> 8) & 0x00FF00FFu) << 8;
  }
  if (s == 1 && d == 0) return S;
  u32 out = 0;
  for (u32 sh = 0; sh < 32; sh += 8) out |= u32{pvr_blend_channel(s, S, D, d, sh)} << sh;
  return out;
}

}  // namespace

// Installs an observer, or removes it when fn is null, and returns the function installed before.
// The new pair is written to the slot used less recently and then published, so a reader still
// holding the previous pair finds it intact until the installation after this one. The slot number
// is not atomic, so calls must not overlap.
PVRRasterObserver pvr_set_raster_observer(PVRRasterObserver fn, void* user) {
  Observer* old = g_observer.load(std::memory_order_acquire);
  PVRRasterObserver before = old != nullptr ? old->fn : nullptr;
  if (fn == nullptr) {
    g_observer.store(nullptr, std::memory_order_release);
    return before;
  }
  g_slot ^= 1;
  g_slots[g_slot] = {fn, user};
  g_observer.store(&g_slots[g_slot], std::memory_order_release);
  return before;
}

// The observer sees the triangle before the rasteriser rejects or filters anything. The null state
// and null snapshot select the live state and the texture cache, over all rows.
void pvr_soft_submit_triangle_now(DCRuntime& rt, const PVRSoftVertex& va, const PVRSoftVertex& vb,
                                  const PVRSoftVertex& vc) {
  rt.pvr_front_stats.triangles_handed += 1;
  if (Observer* o = g_observer.load(std::memory_order_acquire)) o->fn(o->user, rt, va, vb, vc);
  static const PVRTexelSnapshot none;
  pvr_soft_raster_triangle(rt, va, vb, vc, nullptr, none, 0, kH - 1, true);
}

// When translucent triangles are deferred, the three vertices go into the pool first because the
// deferred triangle refers to them by index.
void pvr_soft_submit_triangle(DCRuntime& rt, const PVRSoftVertex& va, const PVRSoftVertex& vb,
                              const PVRSoftVertex& vc) {
  if (pvr_defer_translucent(rt)) {
    const u32 n = static_cast<u32>(rt.soft_vertices.size());
    rt.soft_vertices.push_back(va);
    rt.soft_vertices.push_back(vb);
    rt.soft_vertices.push_back(vc);
    rt.pvr_front_stats.pool_vertices += 3;
    if (pvr_emit_deferred_triangle(rt, n, n + 1, n + 2, va, vb, vc)) return;
    // The triangle was not taken, so its vertices and their count are withdrawn before it is drawn
    // at once.
    rt.soft_vertices.resize(n);
    u64& pool = rt.pvr_front_stats.pool_vertices;
    pool = pool > 3 ? pool - 3 : 0;
  }
  pvr_soft_submit_triangle_now(rt, va, vb, vc);
}

// Maps a coordinate into the texture. Clamping can return exactly 1, which the caller must limit
// to the last texel; repeating stays below 1. Mirroring flips odd repeats: 1.25 becomes 0.75 and
// -0.25 becomes 0.25. Non-finite input gives 0.
float pvr_wrap_texcoord(float t, bool clamp, bool mirror) {
  if (!std::isfinite(t)) return 0.0f;
  if (clamp) return std::clamp(t, 0.0f, 1.0f);
  if (t >= 0.0f && t < 1.0f) return t;
  const float fl = std::floor(t);
  float f = t - fl;
  if (mirror && std::fmod(fl, 2.0f) != 0.0f) f = 1.0f - f;
  // A tiny negative t rounds up to 1 when its floor is subtracted, and a mirrored 0 becomes 1;
  // both are moved to the largest float below 1.
  if (f >= 1.0f) f = std::nextafter(1.0f, 0.0f);
  if (f < 0.0f) f = 0.0f;
  return f;
}

// Instructions 2 and 3 use the opposite colour: the destination for the source factor, the source
// for the destination factor. The others use constants or an alpha and ignore the channel shift,
// except that alpha itself is blended the same way.
float pvr_blend_factor(u8 instruction, u32 src, u32 dst, u32 shift, bool other_is_dst) {
  const float o = static_cast<float>(ch(other_is_dst ? dst : src, shift)) / 255.0f;
  const float sa = static_cast<float>(src >> 24) / 255.0f;
  const float da = static_cast<float>(dst >> 24) / 255.0f;
  switch (instruction & 7) {
    case 0: return 0.0f;
    case 1: return 1.0f;
    case 2: return o;
    case 3: return 1.0f - o;
    case 4: return sa;
    case 5: return 1.0f - sa;
    case 6: return da;
    default: return 1.0f - da;
  }
}

// The sum may pass 255 and is clamped: 200 and 100, both with factor one, give 255.
u8 pvr_blend_channel(u8 src_instruction, u32 src, u32 dst, u8 dst_instruction, u32 shift) {
  const float sf = pvr_blend_factor(src_instruction, src, dst, shift, true);
  const float df = pvr_blend_factor(dst_instruction, src, dst, shift, false);
  const float r = static_cast<float>(ch(dst, shift)) * df + static_cast<float>(ch(src, shift)) * sf;
  return static_cast<u8>(to_byte(r));
}

// A null state means the live one in rt, and a null snapshot means the texture cache. The row
// limits are inclusive and cut the triangle to one band. Pass single_threaded as true only when no
// other band is drawing, as it enables the shared timing and triangle count.
void pvr_soft_raster_triangle(DCRuntime& rt, const PVRSoftVertex& va, const PVRSoftVertex& vb, const PVRSoftVertex& vc,
                              const PVRDeferredState* state, const PVRTexelSnapshot& snapshot, i32 first_row,
                              i32 last_row, bool single_threaded) {
  const PVRRenderState& K = state != nullptr ? static_cast<const PVRRenderState&>(*state) : rt.pvr_cur_state;
  PVRRasterStats& R = rt.pvr_raster;
  const bool timed = rt.pvr_prof.on && single_threaded;
  const u64 t0 = timed ? dc_steady_ns() : 0;
  auto add_time = [&] {
    if (timed) rt.pvr_prof.raster_ns += dc_steady_ns() - t0;
  };
  const bool cnt = rt.pvr_prof.counters != 0;
  const bool bg = rt.ta_lists.drawing_background != 0;

  // Twice the signed area. Either winding is drawn; slivers, and corners that make the area
  // non-finite, are dropped here before the division by A.
  const float A = (vb.y - va.y) * (vc.x - va.x) - (vb.x - va.x) * (vc.y - va.y);
  if (!std::isfinite(A) || std::fabs(A) < 1e-4f) return;

  // Corners from different sources count as source 0, so a mixed triangle is dropped by any active
  // source filter.
  const u8 N = (va.source == vb.source && vb.source == vc.source && va.source < 4) ? va.source : 0;
  if (!bg) {
    const u8 m = pvr_source_only_mode();
    if (m != 0 && N != m) {
      R.source_filtered += 1;
      return;
    }
    if (cnt) R.by_source[N] += 1;
  }

  const u8 lt = K.list_type;
  // Lists 2 and 4 are tested with greater-or-equal whatever the state says; their depth writes are
  // fixed as well, off for 2 and on for 4.
  const u8 mode = (lt == 2 || lt == 4) ? 6 : (K.depth_mode & 7);
  bool zwrite = K.z_write != 0;
  if (lt == 4) zwrite = true;
  if (lt == 2) {
    if (K.z_write && cnt) R.trans_zwrite_dropped += 1;
    zwrite = false;
  }

  bool is3d = false;
  if (!bg && (cnt || pvr_3d_only_enabled() || pvr_3d_white_enabled() || pvr_3d_depth_always_enabled())) {
    const float zmin = std::min({va.z, vb.z, vc.z}), zmax = std::max({va.z, vb.z, vc.z});
    const float dz = zmax - zmin;
    // A triangle counts as 3D when its corner depths differ by more than a small tolerance; flat
    // screen overlays do not.
    is3d = std::isfinite(dz) && dz > 1e-7f;
    if (is3d && cnt) {
      R.td[0] += 1;
      R.td_modes[mode] += 1;
      if (!R.td_zvalid || zmin < R.td_zmin) R.td_zmin = zmin;
      if (!R.td_zvalid || zmax > R.td_zmax) R.td_zmax = zmax;
      R.td_zvalid = 1;
    }
    if (pvr_3d_only_enabled() && !is3d) {
      rt.pvr_3d_only_dropped += 1;
      return;
    }
  }

  if (cnt) {
    R.depth_modes[mode] += 1;
    R.cull_modes[K.cull_mode & 3] += 1;
    if (K.vertex_type < 15) R.vertex_types[K.vertex_type] += 1;
    R.clip_modes[K.user_clip_mode & 3] += 1;
    if (lt < 5) R.list_types[lt] += 1;
    if (K.vertex_type == 7 || K.vertex_type == 8) {
      R.type78_col[K.col_type & 3] += 1;
      R.type78_shading[K.shading & 3] += 1;
      if (lt == 0) R.type78_lists[0] += 1;
      if (lt == 2) R.type78_lists[1] += 1;
    }
    if (K.src_alpha == 2 || K.src_alpha == 3) R.blend_src23 += 1;
    if (K.dst_alpha == 2 || K.dst_alpha == 3) R.blend_dst23 += 1;
    if (K.offset) R.offset += 1;
    if (K.mipmapped) R.mipmapped += 1;
  }

  const float xmin = std::min({va.x, vb.x, vc.x}), xmax = std::max({va.x, vb.x, vc.x});
  const float ymin = std::min({va.y, vb.y, vc.y}), ymax = std::max({va.y, vb.y, vc.y});
  if (!std::isfinite(xmin) || !std::isfinite(xmax) || !std::isfinite(ymin) || !std::isfinite(ymax)) return;
  if (xmax < 0 || xmin > kW - 1 || ymax < 0 || ymin > kH - 1) {
    if (is3d && cnt) R.td[2] += 1;
    return;
  }
  if (cnt) {
    if (is3d) R.td[1] += 1;
    if (!bg) R.on_by_source[N] += 1;
  }

  if (pvr_wireframe_enabled() && !bg) {
    // The outline colour shows the packet source: cyan for 1, magenta for 2, yellow for 3, white
    // for the rest.
    const u32 colour = N == 1 ? 0xFF00FFFFu : N == 2 ? 0xFFFF00FFu : N == 3 ? 0xFFFFFF00u : 0xFFFFFFFFu;
    pvr_soft_draw_line(rt, va.x, va.y, vb.x, vb.y, colour);
    pvr_soft_draw_line(rt, vb.x, vb.y, vc.x, vc.y, colour);
    pvr_soft_draw_line(rt, vc.x, vc.y, va.x, va.y, colour);
    R.wire_triangles += 1;
    R.triangles += 1;
    add_time();
    return;
  }

  // Clamping comes before the conversion because a float outside the range of int has no defined
  // result. Floor and ceil widen the box, 10.3..12.6 to 10..13, and the weights later reject the
  // extra pixels.
  int x0 = static_cast<int>(std::floor(std::clamp(xmin, 0.0f, float(kW - 1))));
  int x1 = static_cast<int>(std::ceil(std::clamp(xmax, 0.0f, float(kW - 1))));
  int y0 = std::max(static_cast<int>(std::floor(std::clamp(ymin, 0.0f, float(kH - 1)))), int{first_row});
  int y1 = std::min(static_cast<int>(std::ceil(std::clamp(ymax, 0.0f, float(kH - 1)))), int{last_row});
  if (x1 < x0 || y1 < y0) return;

  const bool board = pvr_board_geometry_enabled();
  bool clip_out = false;
  int xa = 0, ya = 0, xb = -1, yb = -1;
  if (K.user_clip_mode >= 2) {
    if (!K.user_clip_valid || board) {
      if (single_threaded) R.clip_not_applied += 1;
    } else {
      // Clip limits count tiles of 32 pixels and include the last one: 2 to 4 covers pixels 64 to
      // 159.
      xa = std::min(K.clip_x_min * 32, kW);
      ya = std::min(K.clip_y_min * 32, kH);
      xb = std::min(K.clip_x_max * 32 + 31, kW - 1);
      yb = std::min(K.clip_y_max * 32 + 31, kH - 1);
      if (xa <= xb && ya <= yb) {
        if (K.user_clip_mode == 2) {
          // Mode 2 keeps the inside, so shrinking the box is enough and the pixel loop needs no
          // test. Mode 3 keeps the outside and must be tested pixel by pixel.
          x0 = std::max(x0, xa);
          x1 = std::min(x1, xb);
          y0 = std::max(y0, ya);
          y1 = std::min(y1, yb);
          if (x1 < x0 || y1 < y0) return;
        } else {
          clip_out = true;
        }
      }
    }
  }

  // Dividing by the signed area makes the weights positive inside for both windings. For corners
  // (0,0), (4,0), (0,4) A is -16, and the pixel centre (0.5, 0.5) gets the weights 0.75, 0.125 and
  // 0.125.
  const float Rr = 1.0f / A;
  const float dwa_x = (vc.y - vb.y) * Rr, dwb_x = (va.y - vc.y) * Rr, dwc_x = (vb.y - va.y) * Rr;

  // With equal depths the perspective division would cancel out, so it is left off.
  const bool varies = !(va.z == vb.z && vb.z == vc.z);
  bool textured = K.texture != 0;
  if (pvr_type7_geometry_enabled() && (K.vertex_type == 7 || K.vertex_type == 8)) textured = false;
  if (board && !bg) textured = false;
  const bool white3d = is3d && pvr_3d_white_enabled();
  if (white3d) textured = false;
  // Only the live path resets the tracked cache slot; triangles with a frozen state leave this
  // shared field alone.
  if (!textured && state == nullptr) rt.vram_tex_tracking = kPvrNoTexSlot;
  const bool persp_uv = textured && varies;
  const bool persp_col = K.gouraud && varies;
  if (cnt && (persp_uv || persp_col)) R.perspective += 1;

  // Texel source.
  TexelSource src;
  src.rt = &rt;
  const u32 W = K.tex_width, H = K.tex_height;
  const bool cache_path = !snapshot;
  if (textured) {
    if (snapshot) {
      // A snapshot smaller than the texture, including the empty one stored when none could be
      // made, draws white rather than being read past its end.
      if (K.texture && W != 0 && H != 0 && snapshot->size() >= u64{W} * H) {
        src.data = snapshot->data();
        src.pitch = W;
        src.rows = H;
      } else {
        src.white = true;
      }
    } else {
      const PVRRenderState& cs = rt.pvr_cur_state;
      src.ts = pvr_texture_state_of(cs);
      if (!cs.texture || cs.tex_width == 0 || cs.tex_height == 0 || W == 0 || H == 0) {
        src.white = true;
      } else {
        // The lookup's slot is read back from vram_tex_tracking. If it holds no usable texels,
        // data stays null and every texel is fetched from video RAM.
        pvr_texture_cache_lookup(rt, src.ts);
        const u8 slot = rt.vram_tex_tracking;
        if (slot < kPvrTexCacheSlots && rt.tex_cache[slot].valid && rt.tex_cache[slot].texels) {
          const PVRTextureCacheEntry& e = rt.tex_cache[slot];
          if (e.texels->size() >= u64{e.width} * e.height) {
            src.data = e.texels->data();
            src.pitch = e.width;
            src.rows = e.height;
          }
        }
      }
    }
  }
  // Bit 1 governs U and bit 0 governs V; clamping overrides mirroring on the same axis.
  const bool cu = (K.clamp_uv & 2) != 0, cv = (K.clamp_uv & 1) != 0;
  const bool mu = (K.flip_uv & 2) != 0 && !cu, mv = (K.flip_uv & 1) != 0 && !cv;
  const bool bilin = K.filter_mode != 0;
  const bool paletted = K.pixel_format == 5 || K.pixel_format == 6;

  // Vertex attributes, premultiplied by z where perspective applies.
  const bool same_colour = va.colour == vb.colour && vb.colour == vc.colour;
  // Columns 0 to 3 are A, R, G, B of the base colour and 4 to 6 are R, G, B of the offset colour,
  // whose alpha is not used.
  float col[3][7];
  const PVRSoftVertex* vs[3] = {&va, &vb, &vc};
  for (int i = 0; i < 3; ++i) {
    const u32 c = vs[i]->colour, o = vs[i]->offset_colour;
    const float k = persp_col ? vs[i]->z : 1.0f;
    const u32 shifts[7][2] = {{c, 24}, {c, 16}, {c, 8}, {c, 0}, {o, 16}, {o, 8}, {o, 0}};
    for (int j = 0; j < 7; ++j) col[i][j] = static_cast<float>(ch(shifts[j][0], shifts[j][1])) * k;
  }
  float uu[3], vv[3];
  for (int i = 0; i < 3; ++i) {
    // Values times 1/w are linear on the screen, the values themselves are not. Midway between u =
    // 0 at z = 1 and u = 1 at z = 0.5, the sums are 0.25 and 0.75, so u is 0.333 and not 0.5.
    const float k = persp_uv ? vs[i]->z : 1.0f;
    uu[i] = vs[i]->u * k;
    vv[i] = vs[i]->v * k;
  }
  const bool use_offset = textured && K.offset;
  const bool blend_list = lt == 2 || lt == 4;
  const bool pt = lt == 4 && !board;
  const u8 pt_ref = rt.pt_alpha_ref;
  const bool depth_always = board || (is3d && pvr_3d_depth_always_enabled());
  const bool white = board || white3d;
  const bool do_zwrite = zwrite && !board;

  u32* const fb_base = rt.soft_fb[0].data();
  float* const depth_base = rt.depth_buf.data();
  const float pxs = static_cast<float>(x0) + 0.5f;
  const bool need_q = persp_uv || persp_col;
  const u8 shading = K.shading & 3;
  const bool use_alpha = K.use_alpha != 0;
  const bool mip = K.mipmapped != 0;
  u8 bs = K.src_alpha, bd = K.dst_alpha;
  if (bs == 0 && bd == 0) bs = 4, bd = 5;
  // Settled once per triangle, so that the specialised loop can read texels without checking the
  // source again.
  const bool direct = textured && bilin && !src.white && src.data != nullptr && W <= src.pitch && H <= src.rows;

  // The pixel loop, compiled once per depth mode for the common case (no
  // counters, no outside clip) so that the per-pixel work keeps only what the
  // triangle needs; Mode -1 reads the mode at run time.
  auto rows = [&]<int Mode, bool Simple, bool Direct>(u32* __restrict fb, float* __restrict depth) {
    // Copies the compiler can keep in registers: the vertices and the texel
    // source could otherwise alias the frame and depth stores.
    const TexelSource src_copy = src;
    const TexelSource& src = src_copy;
    const float za = va.z, zb = vb.z, zc = vc.z;
    const u32 flat_colour = va.colour;
    // The per-pixel steps and flags too: read through the closure they are
    // loaded again on every pixel.
    const float step_a = dwa_x, step_b = dwb_x, step_c = dwc_x;
    const int last_x = x1;
    const bool z_varies = varies, with_q = need_q, flat = same_colour, tex = textured;
    const float u0 = uu[0], u1 = uu[1], u2 = uu[2], v0 = vv[0], v1 = vv[1], v2 = vv[2];
    const bool uv_q = persp_uv, keep_alpha = use_alpha, add_offset = use_offset, alpha_test = pt;
    const bool blends = blend_list, writes_z = do_zwrite;
    const u8 shade = shading, alpha_ref = pt_ref, src_blend = bs, dst_blend = bd;
    const u32 tw = W, th = H;
    const bool clamp_u = cu, flip_u = mu, clamp_v = cv, flip_v = mv;
    for (int y = y0; y <= y1; ++y) {
      const float py = static_cast<float>(y) + 0.5f;
      // Weights are computed anew at the first pixel centre of each row, so rounding from the
      // stepping does not build up down the triangle.
      float wa = ((pxs - vb.x) * (vc.y - vb.y) - (py - vb.y) * (vc.x - vb.x)) * Rr;
      float wb = ((pxs - vc.x) * (va.y - vc.y) - (py - vc.y) * (va.x - vc.x)) * Rr;
      float wc = ((pxs - va.x) * (vb.y - va.y) - (py - va.y) * (vb.x - va.x)) * Rr;
      const u32 row = static_cast<u32>(y) * kPVRFrameWidth;
      // Each weight only moves one way along a row (adding the same step never
      // turns back, and NaN stays NaN), so the covered pixels are one run:
      // find its start, then draw until it ends.
      int x = x0;
      for (; x <= last_x; ++x, wa += step_a, wb += step_b, wc += step_c) {
        // The small negative tolerance keeps pixels whose centre lies on an edge despite rounding.
        if (wa >= -1e-5f && wb >= -1e-5f && wc >= -1e-5f) break;
      }
      for (; x <= last_x; ++x, wa += step_a, wb += step_b, wc += step_c) {
        if (!(wa >= -1e-5f && wb >= -1e-5f && wc >= -1e-5f)) break;
        if constexpr (!Simple) {
          // Skips without ending the run, because covered pixels may continue to the right of the
          // clip rectangle.
          if (clip_out && x >= xa && x <= xb && y >= ya && y <= yb) {
            if (cnt) R.clipped_pixels += 1;
            continue;
          }
          if (cnt && is3d) R.td[3] += 1;
        }
        const u32 j = row + static_cast<u32>(x);
        // A constant depth is taken as it is, since interpolation could round it and upset the
        // equality tests.
        const float z = z_varies ? wa * za + wb * zb + wc * zc : za;
        if constexpr (Mode < 0) {
          if (!depth_always && !depth_passes(mode, z, depth[j])) {
            if (cnt && is3d) R.td[5] += 1;
            continue;
          }
          if (cnt && is3d) R.td[4] += 1;
        } else if constexpr (Mode != 7) {
          if (!depth_passes(Mode, z, depth[j])) continue;
        }
        bool qok = false;
        float q = 1.0f;
        // Where depth is zero, nearly zero or not finite, the division is left out and the
        // interpolated values are used as they stand.
        if (with_q && std::isfinite(z) && std::fabs(z) > 1e-20f) qok = true, q = 1.0f / z;
        auto interp = [&](int k, bool persp) {
          const float v = wa * col[0][k] + wb * col[1][k] + wc * col[2][k];
          return persp && qok ? v * q : v;
        };
        u32 P;
        if (!Simple && white) {
          P = 0xFFFFFFFFu;
        } else if (flat) {
          P = flat_colour;
        } else {
          P = argb(to_byte(interp(0, persp_col)), to_byte(interp(1, persp_col)), to_byte(interp(2, persp_col)),
                   to_byte(interp(3, persp_col)));
        }
        u32 S = P;
        if (Direct || tex) {
          float U = wa * u0 + wb * u1 + wc * u2;
          float V = wa * v0 + wb * v1 + wc * v2;
          if (uv_q && qok) U *= q, V *= q;
          u32 T;
          // Caught before the coordinates are turned into integers, which has no defined result
          // for NaN or infinity.
          if (!std::isfinite(U) || !std::isfinite(V)) {
            T = kPvrErrorTexel;
          } else if (Direct) {
            T = bilinear<true>(src, U, V, tw, th, clamp_u, flip_u, clamp_v, flip_v);
          } else if (src.white) {
            T = 0xFFFFFFFFu;
          } else if (!bilin) {
            // The limit matters for clamped coordinates: U = 1 with W = 8 gives 8 and is brought
            // back to texel 7.
            const u32 tx = std::min(static_cast<u32>(static_cast<float>(W) * pvr_wrap_texcoord(U, cu, mu)), W - 1);
            const u32 ty = std::min(static_cast<u32>(static_cast<float>(H) * pvr_wrap_texcoord(V, cv, mv)), H - 1);
            T = src.at(tx, ty);
          } else {
            T = bilinear<false>(src, U, V, tw, th, clamp_u, flip_u, clamp_v, flip_v);
          }
          if (!Simple && cnt && cache_path) {
            R.tex_samples += 1;
            if (bilin) R.bilinear += 1;
            if (paletted) R.paletted += 1;
            if (mip) R.mip_samples += 1;
          }
          // When the state does not use vertex alpha it reads as opaque, which also decides the
          // alpha of shading modes 2 and 3.
          const u32 Pp = keep_alpha ? P : (P | 0xFF000000u);
          // Mode 0 takes the texel alone, 1 multiplies the colours and keeps the texel's alpha, 2
          // mixes by texel alpha and keeps the vertex alpha, 3 multiplies all four bytes. In mode
          // 2, vertex 100 and texel 200 with alpha 64 give 32027 / 255 = 125.
          switch (shade) {
            case 0: S = T; break;
            case 1: S = (mul8_bytes(Pp, T) & 0x00FFFFFFu) | (T & 0xFF000000u); break;
            case 2: {
              const u32 ta = T >> 24;
              auto mix = [&](u32 s) { return (ch(Pp, s) * (255 - ta) + ch(T, s) * ta + 127) / 255; };
              S = argb(Pp >> 24, mix(16), mix(8), mix(0));
              break;
            }
            default: S = mul8_bytes(Pp, T); break;
          }
          if (add_offset) {
            // The offset colour is added after shading and saturates, 240 + 40 giving 255; alpha
            // stays as it was.
            const u32 orr = std::min(255u, ch(S, 16) + to_byte(interp(4, persp_col)));
            const u32 og = std::min(255u, ch(S, 8) + to_byte(interp(5, persp_col)));
            const u32 ob = std::min(255u, ch(S, 0) + to_byte(interp(6, persp_col)));
            S = argb(S >> 24, orr, og, ob);
          }
        }
        // Comes before both stores, so a rejected pixel leaves colour and depth untouched. An
        // alpha equal to the reference passes.
        if (alpha_test && (S >> 24) < alpha_ref) continue;
        // Lists 2 and 4 blend at any alpha; other lists blend just the pixels that are not opaque.
        if ((blends || (S >> 24) < 0xFF) && (Simple || !white)) S = blend(src_blend, dst_blend, S, fb[j]);
        fb[j] = S;
        if constexpr (!Simple) {
          if (cnt && is3d) R.td[6] += 1;
        }
        if (writes_z) depth[j] = z;
      }
    }
  };
  // Counters, the outside clip and the white views have code only in the general loop, so any of
  // them selects it.
  if (cnt || clip_out || white) {
    rows.template operator()<-1, false, false>(fb_base, depth_base);
  } else {
    auto pick = [&]<int Mode>() {
      if (direct) {
        rows.template operator()<Mode, true, true>(fb_base, depth_base);
      } else {
        rows.template operator()<Mode, true, false>(fb_base, depth_base);
      }
    };
    // Mode 7 stands for no test at all, which is how the depth switch is carried into the
    // specialised loops.
    switch (depth_always ? 7 : mode) {
      case 0: break;  // nothing passes
      case 1: pick.template operator()<1>(); break;
      case 2: pick.template operator()<2>(); break;
      case 3: pick.template operator()<3>(); break;
      case 4: pick.template operator()<4>(); break;
      case 5: pick.template operator()<5>(); break;
      case 6: pick.template operator()<6>(); break;
      default: pick.template operator()<7>(); break;
    }
  }
  if (single_threaded && cnt) R.triangles += 1;
  add_time();
}

}  // namespace maltavane_generated
