// Software frames: the end-of-pass renderers (single-threaded translucent
// list, banded all lists), the render-target clear, the write-back into video
// RAM and the wireframe lines.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fpu.h"
#include "runtime/core/time/steady_clock.h"
#include "runtime/pvr/pvr_renderer.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/soft/pvr_soft.h"
#include "runtime/pvr/ta/pvr_ta.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"

namespace maltavane_generated {
namespace {

// Draws the geometry held back during a render pass into the software colour and depth buffers.
// One path sorts the translucent triangles and draws them on the calling thread; the other first
// gives textured states their texels, sorts, and starts two to eight threads that each walk the
// whole frame but draw one band of rows. Both then empty the vertex, index, run, triangle and
// state lists together, since these refer to each other by index. The rest clears the targets for
// a new pass, packs the picture into video RAM and draws clipped lines.
constexpr i32 kLastRow = static_cast<i32>(kPVRFrameHeight) - 1;
// Band whose thread start is made to fail with a system_error; -1 matches no band.
std::atomic<i32> g_start_fault{-1};

// Empties the frame lists and the deferred states.
void empty_lists(DCRuntime& rt) {
  // Runs and triangles hold indices into the vertex pool and the states, so clearing one list
  // alone would leave the others pointing at the wrong entries.
  rt.soft_vertices.clear();
  rt.soft_indices.clear();
  rt.opaque_runs.clear();
  rt.translucent_tris.clear();
  rt.deferred_states.clear();
  rt.translucent_order = 0;
}

// Draws one pooled triangle within rows first..last. An index outside its list skips the triangle.
// The last argument is false because several bands run at once, which keeps the timing and the
// triangle count out of it.
void draw_deferred(DCRuntime& rt, u32 s, u32 i0, u32 i1, u32 i2, i32 first, i32 last) {
  const std::vector<PVRSoftVertex>& v = rt.soft_vertices;
  if (s >= rt.deferred_states.size()) return;
  if (i0 >= v.size() || i1 >= v.size() || i2 >= v.size()) return;
  const PVRDeferredState& st = rt.deferred_states[s];
  pvr_soft_raster_triangle(rt, v[i0], v[i1], v[i2], &st, st.texels, first, last, false);
}

// Lets every textured state carry its texels, so that no band touches the
// texture cache.
void snapshot_missing_textures(DCRuntime& rt, u64* counter) {
  // The snapshot call is made with each deferred state in turn as the current one, so the live
  // state is put aside here and restored after the loop.
  const PVRRenderState saved = rt.pvr_cur_state;
  for (PVRDeferredState& d : rt.deferred_states) {
    if (!d.texture || (d.texels && !d.texels->empty())) continue;
    rt.pvr_cur_state = static_cast<const PVRRenderState&>(d);
    d.texels = pvr_current_texture_snapshot(rt, pvr_texture_state_of(rt.pvr_cur_state));
    // An empty vector instead of null: the rasteriser takes a null snapshot as an order to use the
    // texture cache, but draws white for one that is too small.
    if (!d.texels) d.texels = std::make_shared<const std::vector<u32>>();
    if (counter != nullptr) *counter += 1;
  }
  rt.pvr_cur_state = saved;
}

}  // namespace

// Sorts by rising depth sum. Depth is 1/w, so the farthest triangle comes first and nearer ones
// blend over it. NaN gets its own rank because comparing it directly would give the sort an
// inconsistent order: 0.9, NaN, 0.3 becomes 0.3, 0.9, NaN.
void pvr_sort_translucent(std::vector<PVRDeferredTriangle>& tris) {
  std::stable_sort(tris.begin(), tris.end(), [](const PVRDeferredTriangle& a, const PVRDeferredTriangle& b) {
    const bool an = std::isnan(a.depth_sum), bn = std::isnan(b.depth_sum);
    if (an != bn) return bn;  // numbers before NaN
    if (!an && a.depth_sum != b.depth_sum) return a.depth_sum < b.depth_sum;
    return a.order < b.order;
  });
}

void pvr_soft_render_deferred(DCRuntime& rt) {
  if (rt.translucent_tris.empty()) return;
  pvr_sort_translucent(rt.translucent_tris);
  const PVRRenderState saved = rt.pvr_cur_state;
  static const PVRTexelSnapshot none;
  const u64 nv = rt.soft_vertices.size();
  for (const PVRDeferredTriangle& t : rt.translucent_tris) {
    if (t.state >= rt.deferred_states.size() || t.i0 >= nv || t.i1 >= nv || t.i2 >= nv) continue;
    const PVRDeferredState& d = rt.deferred_states[t.state];
    rt.pvr_cur_state = static_cast<const PVRRenderState&>(d);
    const PVRSoftVertex va = rt.soft_vertices[t.i0], vb = rt.soft_vertices[t.i1], vc = rt.soft_vertices[t.i2];
    // Without texels the state argument is null, and the rasteriser reads the current state set
    // above and goes through the texture cache.
    if (d.texels) {
      pvr_soft_raster_triangle(rt, va, vb, vc, &d, d.texels, 0, kLastRow, true);
    } else {
      pvr_soft_raster_triangle(rt, va, vb, vc, nullptr, none, 0, kLastRow, true);
    }
  }
  rt.pvr_cur_state = saved;
  empty_lists(rt);
  rt.pvr_raster.translucent_sorted += 1;
}

// Zero, an unknown processor count, is taken as 4. Below 8 every processor gets a band, from 8 on
// half of them do: 6 gives 6, 8 gives 4, 32 gives 16 and is cut to 8, 1 is raised to 2.
u32 pvr_band_worker_count(u32 h) {
  if (h == 0) h = 4;
  const u32 n = h < 8 ? h : h / 2;
  return std::clamp<u32>(n, 2, 8);
}

// Both ends come from the same rounded product, so neighbouring bands meet without gap or overlap.
// With 480 rows and 7 bands, band 0 is 0..67 and band 1 is 68..136.
void pvr_band_rows(u32 band, u32 count, i32& first, i32& last) {
  const u32 rows = kPVRFrameHeight;
  first = static_cast<i32>(band * rows / count);
  last = static_cast<i32>((band + 1) * rows / count) - 1;
}

void pvr_set_band_start_fault(i32 band) { g_start_fault.store(band); }

// Draws the runs in list order, then the translucent triangles. The bands write disjoint rows of
// the shared buffers and leave the lists unchanged, so the lists must be complete and sorted
// before the first worker starts.
void dc_pvr_band_worker(u32 band, u32 count, DCRuntime& rt) {
  platform::HostFpuDefaultScope fpu;
  i32 first = 0, last = kLastRow;
  pvr_band_rows(band, count, first, last);
  const u64 nv = rt.soft_vertices.size();
  const u64 ni = rt.soft_indices.size();
  const std::vector<u32>& e = rt.soft_indices;
  for (const PVRDeferredOpaqueRun& r : rt.opaque_runs) {
    if (r.state >= rt.deferred_states.size()) continue;
    if (r.kind == 2) {
      // The sum is formed in 64 bits so that it cannot wrap. A strip that passes the end of the
      // pool is skipped whole, while index runs below are cut at the end of the index list.
      if (u64{r.first} + r.count > nv) continue;
      for (u64 i = u64{r.first} + 2; i < u64{r.first} + r.count; ++i)
        draw_deferred(rt, r.state, static_cast<u32>(i - 2), static_cast<u32>(i - 1), static_cast<u32>(i), first, last);
      continue;
    }
    const u64 end = std::min<u64>(u64{r.first} + r.count, ni);
    if (r.kind == 1) {
      // Strips of indices separated by 0xFFFFFFFF: 4, 5, 6, 7, separator, 9, 10, 11 gives the
      // triangles 4-5-6, 5-6-7 and 9-10-11. A piece shorter than three indices draws nothing.
      u64 j = r.first;
      while (j < end) {
        while (j < end && e[j] == 0xFFFFFFFFu) ++j;
        u64 m = j;
        while (m < end && e[m] != 0xFFFFFFFFu) ++m;
        for (u64 i = j + 2; i < m; ++i) draw_deferred(rt, r.state, e[i - 2], e[i - 1], e[i], first, last);
        j = m;
      }
    } else {
      // Starting at the third index leaves out an incomplete last triple: eight indices give two
      // triangles.
      for (u64 i = u64{r.first} + 2; i < end; i += 3) draw_deferred(rt, r.state, e[i - 2], e[i - 1], e[i], first, last);
    }
  }
  // Translucent triangles come last because they are tested against the depth the opaque runs have
  // written and blend over their colours.
  for (const PVRDeferredTriangle& t : rt.translucent_tris) draw_deferred(rt, t.state, t.i0, t.i1, t.i2, first, last);
}

void pvr_soft_render_bands(DCRuntime& rt, u32 n) {
  n = std::clamp<u32>(n, 2, 8);
  // Must finish before the threads start: it changes the current state and may use the texture
  // cache, both shared by the bands.
  snapshot_missing_textures(rt, nullptr);
  if (!rt.translucent_tris.empty()) pvr_sort_translucent(rt.translucent_tris);
  std::vector<std::thread> threads;
  threads.reserve(n);
  try {
    for (u32 k = 0; k < n; ++k) {
      if (g_start_fault.load() == static_cast<i32>(k))
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      threads.emplace_back(dc_pvr_band_worker, k, n, std::ref(rt));
    }
  } catch (const std::system_error& err) {
    // Destroying a joinable std::thread ends the process, so the bands already started are waited
    // for before the error is passed on.
    for (std::thread& t : threads) t.join();
    throw std::runtime_error(std::string("PVR band thread could not be started: ") + err.what());
  }
  for (std::thread& t : threads) t.join();
}

void pvr_soft_render_threaded(DCRuntime& rt) {
  if (!rt.pvr_mt_frame_pending) return;
  const u64 t0 = dc_steady_ns();
  const bool had_translucent = !rt.translucent_tris.empty();
  const u32 n = pvr_band_worker_count(std::thread::hardware_concurrency());
  rt.pvr_raster.band_workers = n;
  pvr_soft_render_bands(rt, n);
  empty_lists(rt);
  rt.pvr_gpu_frame_renderable = 1;
  rt.capture_last_sequence = ~u64{0};
  rt.tex_cache_epoch = -1;
  rt.pvr_mt_frame_pending = 0;
  rt.pvr_raster.mt_frames += 1;
  if (had_translucent) rt.pvr_raster.translucent_sorted += 1;
  rt.pvr_raster.mt_ns += dc_steady_ns() - t0;
}

void pvr_clear_targets(DCRuntime& rt) {
  const u64 t0 = rt.pvr_prof.on ? dc_steady_ns() : 0;
  std::fill(rt.soft_fb[0].begin(), rt.soft_fb[0].end(), kPVRClearColour);
  // Depth grows towards the viewer, so minus infinity is the farthest value and any finite depth
  // passes a greater-or-equal test against it.
  std::fill(rt.depth_buf.begin(), rt.depth_buf.end(), -std::numeric_limits<float>::infinity());
  PVRStripAssembler& sa = rt.pvr_strip;
  // A half-built strip refers to pool vertices that are dropped below, so the assembler starts
  // afresh as well.
  sa.strip_count = 0;
  sa.strip_started = 0;
  sa.ring_pos = 0;
  sa.strip_deferred = 0;
  sa.strip_state = -1;
  sa.emit_mode = 0;
  sa.strip_late = 0;
  pvr_drop_frame_lists(rt);
  empty_lists(rt);
  rt.capture_last_background = 0;
  rt.capture_last_sequence = ~u64{0};
  rt.tex_cache_epoch = -1;
  rt.pvr_mt_frame_pending = 0;
  rt.pvr_gpu_frame_pending = 0;
  rt.ta_lists.background_drawn = 0;
  rt.ta_lists.background_tried = 0;
  rt.pvr_gpu_frame_renderable = 1;
  if (rt.pvr_prof.on) rt.pvr_prof.clear_ns += dc_steady_ns() - t0;
}

// Packs the colour buffer into video RAM at the latched frame target. The top three address bits
// are ignored, and both address windows start at offset 0: 0xA4200000 becomes 0x04200000, offset
// 0x200000. Any other target returns without writing.
void pvr_soft_write_back_frame(DCRuntime& rt) {
  const PVRTAListBook& lb = rt.ta_lists;
  const u32 a = lb.frame_target[1] & 0x1FFFFFFFu;
  u64 o;
  if (a >= 0x04000000u && a <= 0x047FFFFFu) {
    o = a - 0x04000000u;
  } else if (a >= 0x05000000u && a <= 0x057FFFFFu) {
    o = a - 0x05000000u;
  } else {
    return;
  }
  const u64 size = rt.vram.size();
  if (o + 2 > size) return;
  const u32 w = lb.frame_target[2], h = lb.frame_target[3], s = lb.frame_target[4];
  const u64 W = w == 0 ? kPVRFrameWidth : std::min<u32>(w, kPVRFrameWidth);
  const u64 H = h == 0 ? kPVRFrameHeight : std::min<u32>(h, kPVRFrameHeight);
  // Row pitch in pixels; a stride below the width is raised to it so that rows do not overlap.
  const u64 P = std::max<u64>(W, s);
  const u32* fb = rt.soft_fb[0].data();
  for (u64 y = 0; y < H; ++y) {
    const u64 d = o + 2 * P * y;
    if (d >= size) break;
    // The row that reaches the end of video RAM is cut to the whole pixels that still fit.
    const u64 count = std::min<u64>(W, (size - d) / 2);
    for (u64 x = 0; x < count; ++x) {
      const u32 c = fb[y * kPVRFrameWidth + x];
      // Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha: 0xFFFF8040 becomes
      // 0xFC08, stored low byte first.
      const u16 word = static_cast<u16>(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
      rt.vram[d + 2 * x] = static_cast<u8>(word);
      rt.vram[d + 2 * x + 1] = static_cast<u8>(word >> 8);
    }
  }
  pvr_note_vram_write(rt, o, std::min<u64>(size - o, 2 * P * H));
  rt.pvr_raster.rtt_frames += 1;
}

// Cuts a line to the frame by narrowing the range t0..t1 along it, edge by edge; a negative p
// enters at the edge, a positive one leaves. From x = -100 to 100 the left edge gives t0 = 0.5, so
// the line starts at x = 0. On false the arguments are unchanged.
bool pvr_clip_line(float& x0, float& y0, float& x1, float& y1) {
  const float dx = x1 - x0, dy = y1 - y0;
  float t0 = 0.0f, t1 = 1.0f;
  const float edges[4][2] = {{-dx, x0}, {dx, 639.0f - x0}, {-dy, y0}, {dy, 479.0f - y0}};
  for (const auto& e : edges) {
    const float p = e[0], q = e[1];
    if (std::fabs(p) < 1e-20f) {
      if (q < 0 || std::isnan(q)) return false;
      continue;
    }
    const float r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
  }
  const float nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy, nx1 = x0 + t1 * dx, ny1 = y0 + t1 * dy;
  if (!std::isfinite(nx0) || !std::isfinite(ny0) || !std::isfinite(nx1) || !std::isfinite(ny1)) return false;
  x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
  return true;
}

void pvr_soft_draw_line(DCRuntime& rt, float x0, float y0, float x1, float y1, u32 colour) {
  if (!pvr_clip_line(x0, y0, x1, y1)) return;
  // One step per pixel of the longer axis, at least one so that the division by n holds: x from 10
  // to 20 takes 10 steps and 11 points.
  const float span = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
  const int n = static_cast<int>(std::clamp(std::ceil(span), 1.0f, 2048.0f));
  u32* fb = rt.soft_fb[0].data();
  for (int i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const long x = std::lround(x0 + t * (x1 - x0)), y = std::lround(y0 + t * (y1 - y0));
    if (x < 0 || x > 639 || y < 0 || y > 479) continue;
    fb[y * 640 + x] = colour;
    rt.pvr_raster.wire_pixels += 1;
  }
}

// Exported for the render flow: the fallback snapshots of a refused GPU frame.
void pvr_soft_snapshot_textures(DCRuntime& rt, u64& counter) { snapshot_missing_textures(rt, &counter); }

}  // namespace maltavane_generated
