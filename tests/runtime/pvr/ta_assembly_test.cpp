// Primitive assembly and deferred render states: strips, NaN merging, short
// strips, sprites, runs, the translucent list and state reuse.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/runtime/pvr/ta_packets.h"

using namespace maltavane_generated;
using namespace ta_test;

namespace {

// Feeds one strip after a global parameter: x comes from the list, y is the vertex's position in
// the strip and depth is 1. Only the last vertex carries the end-of-strip flag.
void strip(DCRuntime& rt, const std::vector<float>& xs, u8 source = 1) {
  for (std::size_t i = 0; i < xs.size(); ++i) feed(rt, vtx(i + 1 == xs.size(), xs[i], float(i), 1.0f), source);
}

std::vector<u32> indices_of(const DCRuntime& rt) { return rt.soft_indices; }

}  // namespace

TEST(TaAssembly, ImmediateStripHandsItsTrianglesInStreamOrder) {
  DCRuntime rt;
  // Collects the triangles handed to the rasteriser. Without a fast path each one arrives while
  // the packets are still being fed, and nothing stays in the vertex pool.
  RasterLog log;
  feed(rt, poly(poly_pcw(0, 0)));
  strip(rt, {0, 1, 2, 3, 4});
  ASSERT_EQ(log.tris.size(), 3u);
  // Five vertices give three triangles, and triangle t uses vertices t, t + 1 and t + 2 in that
  // order, with no swap for every second one.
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
  // Neighbouring triangles share pooled vertices, so five vertices give nine indices. All nine
  // form one run because they have the same state.
  EXPECT_EQ(indices_of(rt), (std::vector<u32>{0, 1, 2, 1, 2, 3, 2, 3, 4}));
  ASSERT_EQ(rt.opaque_runs.size(), 1u);
  EXPECT_EQ(rt.opaque_runs[0].count, 9u);
  // The multithreaded fast path marks only its own frame as pending; the GPU flag stays clear.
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
  // The vertex with the NaN is left out and the strip goes on, so its neighbours 1 and 3 become
  // adjacent. Three usable vertices remain and make the single triangle 0, 1, 3.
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
  // Two vertices cannot form a triangle. They enter the pool as the strip is read and are taken
  // out again at its end, which brings the pool from 5 back to 3.
  strip(rt, {5, 6});
  EXPECT_EQ(rt.soft_vertices.size(), 3u);
  EXPECT_EQ(rt.pvr_front_stats.short_strips, 1u);
  EXPECT_EQ(rt.pvr_front_stats.pool_vertices, 3u);
  // A cut strip of two vertices goes as well.
  feed(rt, vtx(false, 7, 0, 1));
  feed(rt, vtx(false, 8, 0, 1));
  // The list ends before any vertex carried the end flag. The open strip is thrown away in the
  // same manner but counted as cut, not as short.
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
  // A repeated global parameter starts a new state even when its words are the same, so this strip
  // cannot join the run before it. Its run begins at index 6, after the 2 * 3 indices of the first
  // two strips.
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
  // Both sums use the same three depths, 0.5, 0.25 and 0.125. These are exact in binary, so
  // comparing for equality holds. With equal sums only the order field still tells which triangle
  // came first.
  EXPECT_EQ(rt.translucent_tris[0].depth_sum, 0.875f);
  EXPECT_EQ(rt.translucent_tris[1].depth_sum, 0.875f);
  EXPECT_EQ(rt.translucent_tris[0].order, 0u);
  EXPECT_EQ(rt.translucent_tris[1].order, 1u);
  EXPECT_EQ(rt.translucent_tris[1].i0, 1u);
  // Translucent triangles keep their vertex indices in their own list and never enter the shared
  // index list.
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
  // D has only x and y in the packet; its depth and UV normally follow from the plane through A, B
  // and C. Here those lie on one line and define no plane, so D gets A's depth of 3. B's UV is 1,
  // 1, so the zero checked below cannot have come from B.
  feed(rt, {fbits(2), fbits(5), fbits(9), fbits(9), 0, 0, 0x3F800000u | 0x3F80u, 0});
  ASSERT_EQ(log.tris.size(), 2u);
  EXPECT_EQ(log.tris[1][2].z, 3.0f);
  EXPECT_EQ(log.tris[1][2].u, 0.0f);
  // NaN in D's x: nothing drawn, the sprite still counted.
  feed(rt, {0xE0000000u, fbits(0), fbits(0), fbits(3), fbits(1), fbits(0), fbits(4), fbits(1)});
  // No new global parameter precedes this sprite, so it also counts as repeated. Drawn stays at 1
  // because of the NaN.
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
  // The two triangles of a sprite share no pooled vertices, which gives six vertices and the
  // indices 0 to 5. The colour comes from the global parameter, as sprite vertices carry none.
  EXPECT_EQ(rt.soft_vertices.size(), 6u);
  EXPECT_EQ(indices_of(rt), (std::vector<u32>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(rt.soft_vertices[5].colour, 0xFF00FF00u);
}

TEST(TaDeferredState, ReuseBackgroundAndPaletteWrites) {
  DCRuntime rt;
  rt.pvr_mt_fast_path = 1;
  feed(rt, poly(poly_pcw(0, 0)));
  // The first capture stores state 0. The next one finds nothing changed and returns the same
  // index, adding to the reuse count and not to the list.
  EXPECT_EQ(pvr_capture_deferred_state(rt, false, true), 0u);
  EXPECT_EQ(pvr_capture_deferred_state(rt, false, true), 0u);
  EXPECT_EQ(rt.pvr_front_stats.reuses, 1u);
  EXPECT_EQ(pvr_capture_deferred_state(rt, true, true), 1u);  // background: distinct
  EXPECT_EQ(rt.deferred_states[1].background, 1);
  // Once the epoch is invalid, the last state can no longer be reused even though its parameters
  // are the same, since its snapshots might hold old palette colours.
  rt.tex_cache_epoch = -1;  // what a palette write does
  EXPECT_EQ(pvr_capture_deferred_state(rt, true, true), 2u);
  EXPECT_EQ(rt.deferred_states[0].gpu_ready, 1);  // untextured
}

TEST(TaDeferredState, TexturedCapturesTakeTheTextureCachesSnapshots) {
  DCRuntime rt;
  ASSERT_GE(rt.vram.size(), 0x2000u);
  // 8 * 8 pixels of two bytes are 128 bytes, each different from its neighbours, so a wrong offset
  // or order changes the decoded texels.
  for (u32 i = 0; i < 128; ++i) rt.vram[0x1000 + i] = static_cast<u8>(i * 7 + 3);
  // The bytes were put into the array directly, past the normal write path, so the change has to
  // be reported by hand for texture caching to see it.
  pvr_note_vram_write(rt, 0x1000, 128);
  // 8 x 8 RGB565 in scan order at 0x1000.
  const u32 tcw = 1u << 26 | 1u << 27 | 0x1000u >> 3;
  feed(rt, poly(poly_pcw(0, 0, true), 0, 0, tcw));
  const PVRTextureState tex = pvr_texture_state_of(rt.pvr_cur_state);
  EXPECT_EQ(tex.tex_addr, 0x1000u);
  EXPECT_EQ(tex.pixel_format, 1);
  EXPECT_EQ(tex.tex_width, 8);
  std::vector<u32> want(64);
  // Decoded directly from video RAM as the reference for the snapshot that the capture takes.
  pvr_texture_decode(rt, tex, want.data());

  pvr_capture_deferred_state(rt, false, true);
  // Use this reference only until the next capture: adding a state can move the vector's elements.
  const PVRDeferredState& soft = rt.deferred_states.back();
  ASSERT_TRUE(soft.texels);
  EXPECT_EQ(*soft.texels, want);
  EXPECT_EQ(soft.gpu_ready, 1);
  EXPECT_FALSE(soft.gpu_texture);
  // Keeps a handle to the texels themselves, which outlives the reference above and is compared
  // again after the texture changes.
  const auto held = soft.texels;

  pvr_capture_deferred_state(rt, true, false);
  EXPECT_FALSE(rt.deferred_states.back().texels);
  EXPECT_EQ(rt.deferred_states.back().gpu_ready, 1);  // no snapshots asked

  rt.pvr_gpu_fast_path = 1;
  pvr_capture_deferred_state(rt, false, true);
  const PVRDeferredState& gpu = rt.deferred_states.back();
  ASSERT_TRUE(gpu.gpu_texture);
  // The GPU path keeps the raw 0x80 bytes as they lie in video RAM and decodes nothing, so the
  // field for decoded texels stays empty.
  EXPECT_EQ(*gpu.gpu_texture, std::vector<u8>(rt.vram.begin() + 0x1000, rt.vram.begin() + 0x1080));
  EXPECT_FALSE(gpu.gpu_palette);  // not palettised
  EXPECT_FALSE(gpu.texels);
  EXPECT_EQ(gpu.gpu_ready, 1);

  // A write into the texture: the next state's snapshot is decoded afresh and
  // the one already held keeps its texels.
  rt.vram[0x1000] ^= 0xFF;
  // One changed byte is enough. It has to be noted, or the next capture could hand out the cached
  // texels from before the change.
  pvr_note_vram_write(rt, 0x1000, 1);
  rt.pvr_gpu_fast_path = 0;
  feed(rt, poly(poly_pcw(0, 0, true), 0, 0, tcw));
  pvr_capture_deferred_state(rt, false, true);
  pvr_texture_decode(rt, pvr_texture_state_of(rt.pvr_cur_state), want.data());
  EXPECT_EQ(*rt.deferred_states.back().texels, want);
  EXPECT_NE(*held, want);
}

TEST(TaDeferredState, PalettisedAndUnusableTexturesUnderTheGpuFastPath) {
  DCRuntime rt;
  rt.pvr_gpu_fast_path = 1;
  for (u32 i = 0; i < 1024; ++i) rt.palette_ram[i] = i * 0x01010101u;
  // 8 x 8 four-bit palettised (twiddled), palette 2.
  feed(rt, poly(poly_pcw(0, 0, true), 0, 0, 5u << 27 | 2u << 21 | 0x800u >> 3));
  pvr_capture_deferred_state(rt, false, true);
  const PVRDeferredState& pal = rt.deferred_states.back();
  ASSERT_TRUE(pal.gpu_palette);
  // The whole palette RAM is copied, not just the entries of palette 2, so indices into the
  // snapshot are the same as in the RAM itself.
  ASSERT_EQ(pal.gpu_palette->size(), 1024u);
  EXPECT_EQ((*pal.gpu_palette)[513], rt.palette_ram[513]);
  ASSERT_TRUE(pal.gpu_texture);
  // 64 pixels of four bits each.
  EXPECT_EQ(pal.gpu_texture->size(), 32u);
  EXPECT_EQ(pal.gpu_ready, 1);
  // The reserved format is never ready for the GPU, though its bytes are taken.
  feed(rt, poly(poly_pcw(0, 0, true), 0, 0, 7u << 27 | 1u << 26));
  pvr_capture_deferred_state(rt, false, true);
  EXPECT_EQ(rt.deferred_states.back().gpu_ready, 0);
  // YUV422 twiddled is not ready either; in scan order it is.
  feed(rt, poly(poly_pcw(0, 0, true), 0, 0, 3u << 27));
  pvr_capture_deferred_state(rt, false, true);
  EXPECT_EQ(rt.deferred_states.back().gpu_ready, 0);
  feed(rt, poly(poly_pcw(0, 0, true), 0, 0, 3u << 27 | 1u << 26));
  pvr_capture_deferred_state(rt, false, true);
  EXPECT_EQ(rt.deferred_states.back().gpu_ready, 1);
}

TEST(TaDeferredState, TwoStripsOfOneGlobalParameterShareAState) {
  DCRuntime rt;
  rt.pvr_gpu_fast_path = 1;
  feed(rt, poly(poly_pcw(4, 0)));
  strip(rt, {0, 1, 2, 3});
  strip(rt, {0, 1, 2});
  EXPECT_EQ(rt.deferred_states.size(), 1u);
  // Four vertices give two triangles and three give one, three in total, while both strips point
  // to the one state captured for their global parameter.
  EXPECT_EQ(rt.pvr_front_stats.gpu_triangles, 3u);
  // The GPU fast path sets both pending flags, unlike the multithreaded path, which leaves this
  // one clear.
  EXPECT_EQ(rt.pvr_gpu_frame_pending, 1);
  EXPECT_EQ(rt.pvr_mt_frame_pending, 1);
}
