// Software frames: worker and band tables, the translucent order, the clear,
// write-back, lines, banded frames against single-threaded ones, and the
// band-thread start failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/fpu.h"
#include "runtime/core/mmio/mmio.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"
#include "soft_test_util.h"
#include "ta_packets.h"

namespace {

using namespace soft_test;

// Exercises the software renderer from its small tables up to whole frames. Some tests fill the
// deferred lists by hand; others stage TA packets and replay them, which draws at once or, with
// pvr_mt set, leaves the work in lists for the band threads. A frame is read from soft_fb[0] while
// it is being built and from soft_fb[1] after pvr_finish_render_pass. kClear is the colour of an
// untouched pixel, so counting what differs from it tells how much was drawn.
constexpr u32 kClear = 0xFF101018u;

TEST(SoftFrame, WorkerCountByHardwareThreads) {
  // Pairs of hardware threads and expected workers. Zero, an unknown count, gives 4; small counts
  // are kept with a floor of 2; from 8 up the count is halved and stops at 8, so 8 threads get
  // fewer workers than 6.
  const u32 table[][2] = {{0, 4}, {1, 2}, {3, 3}, {6, 6}, {8, 4}, {12, 6}, {16, 8}, {64, 8}};
  for (const auto& r : table) EXPECT_EQ(pvr_band_worker_count(r[0]), r[1]) << r[0];
}

TEST(SoftFrame, BandRows) {
  // First and last row, both inclusive. Band k starts at k x 480 / 7 rounded down and ends one row
  // before the next: band 1 runs from 68 (68.57) to 136, as band 2 starts at 137. No row is missed
  // or drawn twice.
  const i32 seven[7][2] = {{0, 67}, {68, 136}, {137, 204}, {205, 273}, {274, 341}, {342, 410}, {411, 479}};
  for (u32 k = 0; k < 7; ++k) {
    i32 a, b;
    pvr_band_rows(k, 7, a, b);
    EXPECT_EQ(a, seven[k][0]);
    EXPECT_EQ(b, seven[k][1]);
  }
  const i32 three[3][2] = {{0, 159}, {160, 319}, {320, 479}};
  for (u32 k = 0; k < 3; ++k) {
    i32 a, b;
    pvr_band_rows(k, 3, a, b);
    EXPECT_EQ(a, three[k][0]);
    EXPECT_EQ(b, three[k][1]);
  }
}

TEST(SoftFrame, TranslucentOrderIsStableAndNaNSortsLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<PVRDeferredTriangle> t = {{0, 0, 0, 0, 3.0f, 0}, {0, 0, 0, 0, 1.0f, 1}, {0, 0, 0, 0, 1.0f, 2}};
  // Smallest sum first: the two entries of 1.0 keep their order 1, 2 and the 3.0 entry comes last.
  pvr_sort_translucent(t);
  EXPECT_EQ(t[0].order, 1u);
  EXPECT_EQ(t[1].order, 2u);
  EXPECT_EQ(t[2].order, 0u);
  std::vector<PVRDeferredTriangle> n = {
      {0, 0, 0, 0, nan, 0}, {0, 0, 0, 0, 2.0f, 1}, {0, 0, 0, 0, nan, 2}, {0, 0, 0, 0, -1.0f, 3}, {0, 0, 0, 0, 2.0f, 4}};
  // Many NaNs among numbers: a strict weak order keeps the sort well defined.
  for (int i = 0; i < 200; ++i) n.push_back({0, 0, 0, 0, (i % 3) ? static_cast<float>(i % 7) : nan, 5u + i});
  pvr_sort_translucent(n);
  bool seen_nan = false;
  for (size_t i = 0; i < n.size(); ++i) {
    if (std::isnan(n[i].depth_sum)) {
      seen_nan = true;
      // Looking at neighbours is enough: if each adjacent pair with equal keys is in submission
      // order, the whole group is.
      if (i + 1 < n.size() && std::isnan(n[i + 1].depth_sum)) EXPECT_LT(n[i].order, n[i + 1].order);
    } else {
      EXPECT_FALSE(seen_nan) << "a number after a NaN at " << i;
      if (i + 1 < n.size() && n[i + 1].depth_sum == n[i].depth_sum) EXPECT_LT(n[i].order, n[i + 1].order);
    }
  }
  // Order 3 carries -1.0, the single negative sum; the generated ones run from 0 to 6.
  EXPECT_EQ(n[0].order, 3u);
}

TEST(SoftFrame, TranslucentListDrawnBackToFront) {
  auto rt = cleared();
  PVRDeferredState d;
  // Fills just the PVRRenderState base from plain(); the fields PVRDeferredState adds keep their
  // defaults.
  static_cast<PVRRenderState&>(d) = plain();
  d.list_type = 2;
  d.src_alpha = 1;
  d.dst_alpha = 0;
  rt->deferred_states.push_back(d);
  const u32 colours[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
  const float z[3] = {3.0f, 1.0f, 1.0f};  // sums 9, 3, 3: the third is drawn last
  for (u32 i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k)
      rt->soft_vertices.push_back(vert(k == 1 ? 16.0f : 0, k == 2 ? 16.0f : 0, z[i], colours[i]));
    // The sort goes by the sum given here and runs upward: 3 (order 1), 3 (order 2), then 9 (order
    // 0). Triangle 0 is drawn last and its colour has to remain.
    rt->translucent_tris.push_back({3 * i, 3 * i + 1, 3 * i + 2, 0, 3 * z[i], i});
  }
  // With a sum of 0 these two sort to the front, so the real triangles must still be drawn after
  // the skips.
  rt->translucent_tris.push_back({0, 1, 99, 0, 0.0f, 3});  // vertex out of range: skipped
  rt->translucent_tris.push_back({0, 1, 2, 7, 0.0f, 4});   // state out of range: skipped
  pvr_soft_render_deferred(*rt);
  EXPECT_EQ(px(*rt, 2, 2), 0xFF0000FFu);  // the nearest, drawn last
  EXPECT_TRUE(rt->translucent_tris.empty());
  EXPECT_TRUE(rt->deferred_states.empty());
  // Counts sorted lists, not triangles.
  EXPECT_EQ(rt->pvr_raster.translucent_sorted, 1u);
}

TEST(SoftFrame, EmptyTranslucentListDoesNothingAndTheClearEmptiesTheRest) {
  auto rt = cleared();
  rt->soft_vertices.push_back(vert(0, 0));
  rt->soft_indices.push_back(0);
  rt->opaque_runs.push_back({});
  // With no translucent triangles the call returns early and leaves the opaque lists as they are;
  // emptying them is left to pvr_clear_targets.
  pvr_soft_render_deferred(*rt);
  EXPECT_EQ(rt->soft_vertices.size(), 1u);
  EXPECT_EQ(rt->pvr_raster.translucent_sorted, 0u);
  rt->soft_fb[0][5] = 1;
  rt->depth_buf[5] = 2.0f;
  rt->ta_lists.background_drawn = rt->ta_lists.background_tried = 1;
  pvr_clear_targets(*rt);
  EXPECT_TRUE(rt->soft_vertices.empty() && rt->soft_indices.empty() && rt->opaque_runs.empty());
  for (u32 p : rt->soft_fb[0]) ASSERT_EQ(p, kClear);
  // Minus infinity is the farthest depth, since larger values are nearer, so the first finite
  // depth lies in front of it.
  for (float f : rt->depth_buf) ASSERT_TRUE(std::isinf(f) && f < 0);
  EXPECT_EQ(rt->ta_lists.background_drawn + rt->ta_lists.background_tried, 0);
}

TEST(SoftFrame, WriteBackIntoVideoRam) {
  auto rt = cleared();
  // The multiplier gives neighbouring pixels very different colours, so a wrong offset or row
  // length shows up.
  for (size_t i = 0; i < rt->soft_fb[0].size(); ++i)
    rt->soft_fb[0][i] = 0xFF000000u | static_cast<u32>(i * 2654435761u);
  PVRTAListBook& lb = rt->ta_lists;
  lb.frame_target[1] = 0x05100000u, lb.frame_target[2] = 320, lb.frame_target[3] = 240, lb.frame_target[4] = 0;
  std::fill(rt->vram.begin(), rt->vram.end(), 0xEE);
  pvr_soft_write_back_frame(*rt);
  for (u32 y : {0u, 1u, 239u}) {
    for (u32 x : {0u, 7u, 319u}) {
      // The 320 x 240 target takes the top left part of the 640 wide frame unscaled, hence the
      // source step of 640 pixels against 640 bytes per row in video RAM.
      const u32 c = rt->soft_fb[0][y * 640 + x];
      // Packs to 5-6-5 by dropping low bits: 0xFFFF8040 becomes 0x1F, 0x20 and 0x08, which is
      // 0xFC08. It is stored low byte first.
      const u16 want = static_cast<u16>(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
      const u64 o = 0x100000 + 640 * y + 2 * x;
      EXPECT_EQ(rt->vram[o] | rt->vram[o + 1] << 8, want) << x << "," << y;
    }
  }
  EXPECT_EQ(rt->vram[0x100000 + 640 * 240], 0xEE);  // nothing past row 239
  EXPECT_EQ(rt->vram[0x100000 - 1], 0xEE);
  EXPECT_EQ(rt->pvr_raster.rtt_frames, 1u);
  // Main RAM target: nothing written, nothing counted.
  auto other = cleared();
  other->ta_lists.frame_target[1] = 0x0C000000u;
  std::fill(other->vram.begin(), other->vram.end(), 0xEE);
  pvr_soft_write_back_frame(*other);
  EXPECT_EQ(other->pvr_raster.rtt_frames, 0u);
  // A sparse check; the odd step lands on even and odd addresses alike.
  for (size_t i = 0; i < other->vram.size(); i += 4099) ASSERT_EQ(other->vram[i], 0xEE);
  // Near the end of video RAM: rows past its end are cut off.
  auto tail = cleared();
  // Starts 256 bytes before the 8 MB end, room for 128 pixels of 16 bits. The frame still counts
  // as one although it is cut.
  tail->ta_lists.frame_target[1] = 0x047FFF00u;
  pvr_soft_write_back_frame(*tail);
  EXPECT_EQ(tail->pvr_raster.rtt_frames, 1u);
}

TEST(SoftFrame, WriteBackReportsTheRangeToTheTextureCache) {
  auto rt = cleared();
  PVRTextureState s = pvr_texture_state_from_words(true, 0, 0);
  // Places the texture at the start of row 10 of the frame written below (640 bytes a row), so the
  // write-back must overlap it.
  s.tex_width = 8, s.tex_height = 8, s.tex_addr = 0x100000 + 640 * 10, s.pixel_format = 1, s.scan_order = 1;
  s.sequence = 1;
  pvr_texture_cache_lookup(*rt, s);
  // Read after the lookup, which is what sets up tracking for this texture.
  const u8 slot = rt->vram_tex_tracking;
  ASSERT_LT(slot, kPvrTexCacheSlots);
  // One bit per slot in 64-bit words: slot 70 would be bit 6 of word 1. It is clear until a write
  // touches the tracked range.
  EXPECT_EQ((rt->vram_tex_blocks[slot / 64] >> (slot % 64)) & 1, 0u);
  rt->ta_lists.frame_target[1] = 0x05100000u, rt->ta_lists.frame_target[2] = 320, rt->ta_lists.frame_target[3] = 240;
  pvr_soft_write_back_frame(*rt);
  EXPECT_EQ((rt->vram_tex_blocks[slot / 64] >> (slot % 64)) & 1, 1u);
}

TEST(SoftFrame, LinesAndTheirClip) {
  float x0 = -10, y0 = -10, x1 = 700, y1 = 500;
  ASSERT_TRUE(pvr_clip_line(x0, y0, x1, y1));
  EXPECT_GE(x0, 0.0f);
  EXPECT_GE(y0, 0.0f);
  EXPECT_LE(x1, 639.0f);
  EXPECT_LE(y1, 479.0f);
  // Both ends lie left of the screen, so nothing is left to draw and the clip returns false. A NaN
  // coordinate is refused in the same way below.
  float a = -5, b = -5, c = -1, d = -100;
  EXPECT_FALSE(pvr_clip_line(a, b, c, d));
  float n0 = std::numeric_limits<float>::quiet_NaN(), n1 = 3, n2 = 4, n3 = 5;
  EXPECT_FALSE(pvr_clip_line(n0, n1, n2, n3));
  auto rt = cleared();
  pvr_soft_draw_line(*rt, -10, -10, 700, 500, 0xFF00FF00u);
  EXPECT_EQ(px(*rt, 4, 0), 0xFF00FF00u);  // clipped to the top edge at x = 3.92 before stepping
  EXPECT_GT(rt->pvr_raster.wire_pixels, 400u);
  // Lines leave the depth buffer alone: it is still infinite everywhere after the draw.
  for (float f : rt->depth_buf) ASSERT_TRUE(std::isinf(f));
  auto dot = cleared();
  pvr_soft_draw_line(*dot, 10, 20, 10, 20, 0xFFFFFFFFu);
  EXPECT_EQ(dot->pvr_raster.wire_pixels, 2u);  // a zero-length segment: its pixel, twice
  EXPECT_EQ(px(*dot, 10, 20), 0xFFFFFFFFu);
  EXPECT_EQ(count_not(*dot, kClear), 1u);
}

// A generated frame: opaque, punch-through and translucent strips of random
// triangles, staged as TA packets.
void stage_scene(DCRuntime& rt, u32 seed) {
  using namespace ta_test;
  // One seed gives one scene within a build. The distributions may differ between standard
  // libraries, so frames are compared with each other and not with stored pixels.
  std::mt19937 g(seed);
  // The ranges reach 40 pixels past each screen edge so that clipping is exercised too.
  std::uniform_real_distribution<float> xs(-40.0f, 680.0f), ys(-40.0f, 520.0f), zs(0.1f, 4.0f);
  const u32 lists[3] = {0, 2, 4};
  for (u32 L : lists) {
    for (int obj = 0; obj < 12; ++obj) {
      const u32 depth = (g() % 8) << 29;
      const u32 tsp = (g() % 8) << 29 | (g() % 8) << 26 | 1u << 20;
      stage(rt, poly(poly_pcw(L, 0, false, false, false) | 1u << 1, depth, tsp));
      // 3 to 7 vertices, so a strip holds 1 to 5 triangles; the last vertex carries the
      // end-of-strip flag.
      const int n = 3 + static_cast<int>(g() % 5);
      for (int i = 0; i < n; ++i) {
        // List 0 is forced to full alpha, while the other lists get random alpha to exercise
        // blending and the alpha test.
        const u32 colour = (L == 0 ? 0xFF000000u : (g() & 0xFF000000u)) | (g() & 0xFFFFFF);
        stage(rt, vtx(i == n - 1, xs(g), ys(g), zs(g), 0, 0, colour));
      }
    }
    stage(rt, end_of_list(L));
  }
}

// The reference frame: with pvr_mt left as cleared() sets it, the scene goes through replay and
// the finished pass, which leaves the picture in soft_fb[1].
std::vector<u32> single_threaded_frame(u32 seed) {
  auto rt = cleared();
  stage_scene(*rt, seed);
  pvr_ta_replay_staged(*rt);
  pvr_finish_render_pass(*rt, false);
  return rt->soft_fb[1];
}

TEST(SoftFrame, BandedFramesEqualSingleThreadedOnes) {
  for (u32 seed : {1u, 2u, 3u, 44u}) {
    const std::vector<u32> want = single_threaded_frame(seed);
    u64 drawn = 0;
    for (u32 p : want) drawn += p != kClear;
    // Keeps the comparison meaningful: two nearly empty frames would match trivially.
    EXPECT_GT(drawn, 50000u) << seed;
    // 2 to 8 is the range pvr_band_worker_count gives in the table above.
    for (u32 bands = 2; bands <= 8; ++bands) {
      auto rt = cleared();
      rt->pvr_mt = 1;
      // Must follow the change of pvr_mt, because replay goes by the derived pvr_mt_fast_path.
      dc_pvr_refresh_fastpaths(*rt);
      ASSERT_TRUE(rt->pvr_mt_fast_path);
      stage_scene(*rt, seed);
      pvr_ta_replay_staged(*rt);
      ASSERT_TRUE(rt->pvr_mt_frame_pending);
      // Every pixel is still clear: all of it waits in the lists.
      EXPECT_EQ(count_not(*rt, kClear), 0u);
      pvr_soft_render_bands(*rt, bands);
      // Read from soft_fb[0] because this path doesn't finish the pass, unlike the reference.
      EXPECT_TRUE(rt->soft_fb[0] == want) << "seed " << seed << " bands " << bands;
    }
  }
}

TEST(SoftFrame, FramesAreIdenticalWhateverTheGuestRoundingMode) {
  const std::vector<u32> want = single_threaded_frame(7);
  for (bool mt : {false, true}) {
    auto rt = cleared();
    rt->pvr_mt = mt;
    dc_pvr_refresh_fastpaths(*rt);
    // Staged before the mode switch, so the random coordinates are computed exactly as in the
    // reference and only the rendering runs under the guest's mode.
    stage_scene(*rt, 7);
    platform::set_host_fpu_mode(true, true);  // the guest's round-to-zero, denormals flushed
    pvr_ta_replay_staged(*rt);
    pvr_finish_render_pass(*rt, false);
    // The mode belongs to the thread, so it is put back before the next round and the tests that
    // follow.
    platform::set_host_fpu_mode(false, false);
    EXPECT_TRUE(rt->soft_fb[1] == want) << "mt " << mt;
  }
}

TEST(SoftFrame, ThreadedRenderEmptiesTheListsAndCounts) {
  auto rt = cleared();
  rt->pvr_mt = 1;
  dc_pvr_refresh_fastpaths(*rt);
  stage_scene(*rt, 5);
  pvr_ta_replay_staged(*rt);
  pvr_soft_render_threaded(*rt);
  EXPECT_TRUE(rt->soft_vertices.empty() && rt->soft_indices.empty() && rt->opaque_runs.empty());
  EXPECT_TRUE(rt->translucent_tris.empty() && rt->deferred_states.empty());
  EXPECT_EQ(rt->pvr_mt_frame_pending, 0);
  EXPECT_EQ(rt->pvr_raster.mt_frames, 1u);
  EXPECT_EQ(rt->pvr_raster.translucent_sorted, 1u);
  // The number of bands depends on the host's hardware threads, so only its limits can be checked.
  EXPECT_GE(rt->pvr_raster.band_workers, 2u);
  EXPECT_LE(rt->pvr_raster.band_workers, 8u);
  // Not pending: nothing happens.
  pvr_soft_render_threaded(*rt);
  EXPECT_EQ(rt->pvr_raster.mt_frames, 1u);
}

TEST(SoftFrame, BandThreadThatFailsToStartJoinsTheOthersThenThrows) {
  // The value is the index of the band whose thread fails to start: 0 leaves no band running, 1
  // leaves band 0, and 3 leaves bands 0 to 2.
  for (i32 fail : {0, 1, 3}) {
    auto rt = cleared();
    rt->pvr_mt = 1;
    dc_pvr_refresh_fastpaths(*rt);
    stage_scene(*rt, 9);
    pvr_ta_replay_staged(*rt);
    pvr_set_band_start_fault(fail);
    EXPECT_THROW(pvr_soft_render_bands(*rt, 4), std::runtime_error);
    // The fault setting outlives the runtime, so it is switched off here before anything else
    // renders.
    pvr_set_band_start_fault(-1);
    // The bands that started have finished: their rows are drawn, the others are not.
    for (i32 k = 0; k < 4; ++k) {
      i32 a, b;
      pvr_band_rows(static_cast<u32>(k), 4, a, b);
      u64 n = 0;
      for (i32 y = a; y <= b; ++y)
        for (int x = 0; x < 640; ++x) n += px(*rt, x, y) != kClear;
      // Bands start in order, so those below the failing index ran to their end before the throw,
      // and the rows from that index on keep the clear colour.
      if (k < fail) EXPECT_GT(n, 0u) << k;
      if (k >= fail) EXPECT_EQ(n, 0u) << k;
    }
  }
}

}  // namespace
