// Primitive assembly and deferred render states: strips, NaN merging, short
// strips, sprites, runs, the translucent list and state reuse.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/runtime/pvr/ta_packets.h"

using namespace maltavane_generated;
using namespace ta_test;

namespace {

void strip(DCRuntime& rt, const std::vector<float>& xs, u8 source = 1) {
  for (std::size_t i = 0; i < xs.size(); ++i) feed(rt, vtx(i + 1 == xs.size(), xs[i], float(i), 1.0f), source);
}

std::vector<u32> indices_of(const DCRuntime& rt) { return rt.soft_indices; }

}  // namespace

TEST(TaAssembly, ImmediateStripHandsItsTrianglesInStreamOrder) {
  DCRuntime rt;
  RasterLog log;
  feed(rt, poly(poly_pcw(0, 0)));
  strip(rt, {0, 1, 2, 3, 4});
  ASSERT_EQ(log.tris.size(), 3u);
  for (int t = 0; t < 3; ++t)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(log.tris[t][k].x, float(t + k)) << t << k;
  EXPECT_TRUE(rt.soft_vertices.empty());
}

TEST(TaAssembly, DeferredStripIndicesAndOneRun) {
  DCRuntime rt;
  rt.pvr_mt_fast_path = 1;
  feed(rt, poly(poly_pcw(0, 0)));
  strip(rt, {0, 1, 2, 3, 4});
  EXPECT_EQ(rt.soft_vertices.size(), 5u);
  EXPECT_EQ(indices_of(rt), (std::vector<u32>{0, 1, 2, 1, 2, 3, 2, 3, 4}));
  ASSERT_EQ(rt.opaque_runs.size(), 1u);
  EXPECT_EQ(rt.opaque_runs[0].count, 9u);
  EXPECT_EQ(rt.pvr_mt_frame_pending, 1);
  EXPECT_EQ(rt.pvr_gpu_frame_pending, 0);
}

TEST(TaAssembly, NanVertexMergesItsNeighbours) {
  DCRuntime rt;
  RasterLog log;
  testing::internal::CaptureStderr();
  feed(rt, poly(poly_pcw(0, 0)));
  feed(rt, vtx(false, 0, 0, 1));
  feed(rt, vtx(false, 1, 0, 1));
  feed(rt, vtx(false, 2, NAN, 1));
  feed(rt, vtx(true, 3, 0, 1));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(log.tris.size(), 1u);
  EXPECT_EQ(log.tris[0][0].x, 0.0f);
  EXPECT_EQ(log.tris[0][1].x, 1.0f);
  EXPECT_EQ(log.tris[0][2].x, 3.0f);
}

TEST(TaAssembly, ShortStripShrinksThePool) {
  DCRuntime rt;
  rt.pvr_mt_fast_path = 1;
  feed(rt, poly(poly_pcw(0, 0)));
  strip(rt, {0, 1, 2});
  strip(rt, {5, 6});
  EXPECT_EQ(rt.soft_vertices.size(), 3u);
  EXPECT_EQ(rt.pvr_front_stats.short_strips, 1u);
  EXPECT_EQ(rt.pvr_front_stats.pool_vertices, 3u);
  // A cut strip of two vertices goes as well.
  feed(rt, vtx(false, 7, 0, 1));
  feed(rt, vtx(false, 8, 0, 1));
  feed(rt, end_of_list());
  EXPECT_EQ(rt.soft_vertices.size(), 3u);
  EXPECT_EQ(rt.pvr_front_stats.cut_strips, 1u);
}

TEST(TaAssembly, RunsMergeOnlyWithTheLastRunOfTheSameState) {
  DCRuntime rt;
  rt.pvr_mt_fast_path = 1;
  feed(rt, poly(poly_pcw(0, 0)));
  strip(rt, {0, 1, 2});
  strip(rt, {0, 1, 2});
  ASSERT_EQ(rt.opaque_runs.size(), 1u);
  EXPECT_EQ(rt.opaque_runs[0].count, 6u);
  feed(rt, poly(poly_pcw(0, 0)));  // same words, new state
  strip(rt, {0, 1, 2});
  ASSERT_EQ(rt.opaque_runs.size(), 2u);
  EXPECT_EQ(rt.opaque_runs[1].state, 1u);
  EXPECT_EQ(rt.opaque_runs[1].first, 6u);
  EXPECT_EQ(rt.deferred_states.size(), 2u);
  EXPECT_EQ(rt.deferred_states[1].sequence, 2u);
}

TEST(TaAssembly, TranslucentTrianglesCarryDepthSumsAndOrder) {
  DCRuntime rt;  // no fast path: translucent geometry is still deferred
  feed(rt, poly(poly_pcw(2, 0)));
  feed(rt, vtx(false, 0, 0, 0.5f));
  feed(rt, vtx(false, 1, 0, 0.25f));
  feed(rt, vtx(false, 0, 1, 0.125f));
  feed(rt, vtx(true, 1, 1, 0.5f));
  ASSERT_EQ(rt.translucent_tris.size(), 2u);
  EXPECT_EQ(rt.translucent_tris[0].depth_sum, 0.875f);
  EXPECT_EQ(rt.translucent_tris[1].depth_sum, 0.875f);
  EXPECT_EQ(rt.translucent_tris[0].order, 0u);
  EXPECT_EQ(rt.translucent_tris[1].order, 1u);
  EXPECT_EQ(rt.translucent_tris[1].i0, 1u);
  EXPECT_TRUE(rt.soft_indices.empty());
  EXPECT_EQ(rt.deferred_states.size(), 1u);
  EXPECT_EQ(rt.deferred_states[0].list_type, 2);
}

TEST(TaAssembly, SpritesCollinearAndNonFinite) {
  DCRuntime rt;
  RasterLog log;
  feed(rt, poly(0xA0000000u));
  // Collinear A, B, C: D takes A's depth and UV.
  feed(rt, {0xE0000000u, fbits(0), fbits(0), fbits(3), fbits(1), fbits(1), fbits(4), fbits(2)});
  feed(rt, {fbits(2), fbits(5), fbits(9), fbits(9), 0, 0, 0x3F800000u | 0x3F80u, 0});
  ASSERT_EQ(log.tris.size(), 2u);
  EXPECT_EQ(log.tris[1][2].z, 3.0f);
  EXPECT_EQ(log.tris[1][2].u, 0.0f);
  // NaN in D's x: nothing drawn, the sprite still counted.
  feed(rt, {0xE0000000u, fbits(0), fbits(0), fbits(3), fbits(1), fbits(0), fbits(4), fbits(1)});
  feed(rt, {fbits(1), fbits(5), fbits(NAN), fbits(9), 0, 0, 0, 0});
  EXPECT_EQ(log.tris.size(), 2u);
  EXPECT_EQ(rt.pvr_front_stats.sprites, 2u);
  EXPECT_EQ(rt.pvr_front_stats.sprites_repeated, 1u);
  EXPECT_EQ(rt.pvr_front_stats.sprites_drawn, 1u);
}

TEST(TaAssembly, SpriteUnderTheFastPathIsDeferred) {
  DCRuntime rt;
  rt.pvr_mt_fast_path = 1;
  feed(rt, poly(0xA0000000u, 0, 0, 0, 0xFF00FF00u));
  feed(rt, {0xE0000000u, fbits(0), fbits(10), fbits(1), fbits(10), fbits(10), fbits(1), fbits(10)});
  feed(rt, {fbits(0), fbits(1), fbits(0), fbits(0), 0, 0, 0, 0});
  EXPECT_EQ(rt.soft_vertices.size(), 6u);
  EXPECT_EQ(indices_of(rt), (std::vector<u32>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(rt.soft_vertices[5].colour, 0xFF00FF00u);
}

TEST(TaDeferredState, ReuseBackgroundAndPaletteWrites) {
  DCRuntime rt;
  rt.pvr_mt_fast_path = 1;
  feed(rt, poly(poly_pcw(0, 0)));
  EXPECT_EQ(pvr_capture_deferred_state(rt, false, true), 0u);
  EXPECT_EQ(pvr_capture_deferred_state(rt, false, true), 0u);
  EXPECT_EQ(rt.pvr_front_stats.reuses, 1u);
  EXPECT_EQ(pvr_capture_deferred_state(rt, true, true), 1u);  // background: distinct
  EXPECT_EQ(rt.deferred_states[1].background, 1);
  rt.tex_cache_epoch = -1;  // what a palette write does
  EXPECT_EQ(pvr_capture_deferred_state(rt, true, true), 2u);
  EXPECT_EQ(rt.deferred_states[0].gpu_ready, 1);  // untextured
}

TEST(TaDeferredState, TexturedCapturesWithoutSnapshotsAreNotReady) {
  DCRuntime rt;
  feed(rt, poly(poly_pcw(0, 0, true), 0, 0, 1u << 26 | 3u << 27));
  EXPECT_EQ(rt.deferred_states.size(), 0u);
  pvr_capture_deferred_state(rt, false, true);
  EXPECT_EQ(rt.deferred_states.back().gpu_ready, 0);  // the texture cache gives no texels yet
  pvr_capture_deferred_state(rt, true, false);
  EXPECT_EQ(rt.deferred_states.back().gpu_ready, 1);  // no snapshots asked
  rt.pvr_gpu_fast_path = 1;
  pvr_capture_deferred_state(rt, false, true);
  EXPECT_EQ(rt.deferred_states.back().gpu_ready, 0);
  EXPECT_EQ(rt.deferred_states.back().palette_format, 0);
}

TEST(TaDeferredState, TwoStripsOfOneGlobalParameterShareAState) {
  DCRuntime rt;
  rt.pvr_gpu_fast_path = 1;
  feed(rt, poly(poly_pcw(4, 0)));
  strip(rt, {0, 1, 2, 3});
  strip(rt, {0, 1, 2});
  EXPECT_EQ(rt.deferred_states.size(), 1u);
  EXPECT_EQ(rt.pvr_front_stats.gpu_triangles, 3u);
  EXPECT_EQ(rt.pvr_gpu_frame_pending, 1);
  EXPECT_EQ(rt.pvr_mt_frame_pending, 1);
}
