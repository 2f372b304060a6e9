// The strip and index counters of primitive assembly and the typed runs, read
// through the report and heartbeat segments that print them: each case drives
// packets through the stage and the replay and compares whole segments, so a
// swapped, missing or wrongly counted figure shows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "runtime/pvr/present/pvr_host.h"
#include "tests/runtime/pvr/ta_packets.h"

using namespace maltavane_generated;
using namespace ta_test;

namespace {

constexpr u32 kCullShift = 27;

std::unique_ptr<DCRuntime> make(u8 gpu, u8 mt) {
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_gpu_fast_path = gpu;
  rt->pvr_mt_fast_path = mt;
  return rt;
}

// A textured intensity header: vertex type 8 (16-bit UV) or 7, on a list, with a cull mode.
Packet typed_header(u8 vt, u32 list = 0, u32 cull = 0) {
  return poly(poly_pcw(list, 2, true, false, vt == 8), cull << kCullShift, 0, 0, fbits(1), fbits(0.75f), fbits(0.5f),
              fbits(0.25f));
}

// n vertices of a 32-byte type in a zig-zag; the last ends the strip when `close`.
void stage_strip(DCRuntime& rt, int n, bool close = true, int bad_at = -1, float far = 0) {
  for (int i = 0; i < n; ++i) {
    const float x = i == bad_at ? INFINITY : 10.0f + 8.0f * i + far;
    stage(rt, vtx(close && i + 1 == n, x, 10.0f + 30.0f * (i % 2), 1.0f, 0x3F003E80u, 0, fbits(0.75f), fbits(0.5f)));
  }
}

std::string vdec(u8 mode, const std::string& per_type, u64 generic) {
  return " | pvr-vdec=" + std::to_string(mode) + "/" + per_type + "/fb" + std::to_string(generic);
}

const std::string kNoTypes = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";

struct Case {
  const char* name;
  u8 gpu, mt;
  std::function<void(DCRuntime&)> stream;
  std::string stripbulk, latestrip, opidx, opbulk, stripgpu, idx;
};

}  // namespace

TEST(TaStripCounters, LabelsFollowThePackets) {
  const Case cases[] = {
      {"Direct3D 11 fast path: a late strip of four becomes one strip run", 1, 0,
       [](DCRuntime& rt) {
         stage(rt, typed_header(8));
         stage_strip(rt, 4);
       },
       "1/4/2/0", "1/4/0/5/0", "2/5/1/0", "1/2/5", "1/4/5/1/0/0", "4/6"},
      {"a strip run of three vertices costs one entry more than its triple", 1, 0,
       [](DCRuntime& rt) {
         stage(rt, typed_header(7));
         stage_strip(rt, 3);
       },
       "1/3/1/0", "1/3/0/4/0", "1/4/1/0", "1/1/4", "1/3/4/-1/0/0", "3/3"},
      {"cull mode 2 under the Direct3D 11 fast path gives index triples", 1, 0,
       [](DCRuntime& rt) {
         stage(rt, typed_header(8, 0, 2));
         stage_strip(rt, 4);
       },
       "1/4/2/0", "0/0/0/0/0", "2/6/1/0", "1/2/6", "0/0/0/0/1/0", "4/6"},
      {"multi-threaded fast path: two strips of one state merge into one run", 0, 1,
       [](DCRuntime& rt) {
         stage(rt, typed_header(8));
         stage_strip(rt, 4);
         stage_strip(rt, 5);
       },
       "2/9/5/0", "0/0/0/0/0", "5/15/1/3", "2/5/15", "0/0/0/0/0/0", "9/15"},
      {"a translucent late strip without fast paths is deferred triangle by triangle", 0, 0,
       [](DCRuntime& rt) {
         stage(rt, typed_header(8, 2));
         stage_strip(rt, 5);
       },
       "1/5/3/1", "0/0/0/0/0", "0/0/0/0", "0/0/0", "0/0/0/0/0/0", "5/9"},
      {"an opaque strip without fast paths is rasterised and never pooled", 0, 0,
       [](DCRuntime& rt) {
         stage(rt, typed_header(8));
         stage_strip(rt, 5);
       },
       "0/0/0/0", "0/0/0/0/0", "0/0/0/0", "0/0/0", "0/0/0/0/0/0", "0/0"},
      {"a strip without its end forms its triangles one by one", 1, 0,
       [](DCRuntime& rt) {
         stage(rt, typed_header(8));
         stage_strip(rt, 4, false);
       },
       "0/0/0/0", "0/0/0/0/0", "2/6/1/1", "0/0/0", "0/0/0/0/0/0", "4/6"},
      {"a late strip of two vertices ends short and leaves the pool as it was", 0, 1,
       [](DCRuntime& rt) {
         stage(rt, typed_header(8));
         stage_strip(rt, 2);
       },
       "0/0/0/0", "0/0/0/0/1", "0/0/0/0", "0/0/0", "0/0/0/0/0/0", "0/0"},
      {"an impossible vertex abandons the bulk strip; the other 19 close late", 0, 1,
       [](DCRuntime& rt) {
         stage(rt, typed_header(8));
         stage_strip(rt, 20, true, 4);
       },
       "1/19/17/0", "0/0/0/0/0", "17/51/1/0", "1/17/51", "0/0/0/0/0/0", "19/51"},
      {"a generic packed-colour strip counts its indices one triangle at a time", 0, 1,
       [](DCRuntime& rt) {
         stage(rt, poly(poly_pcw(0, 0)));
         stage_strip(rt, 4);
       },
       "0/0/0/0", "0/0/0/0/0", "2/6/1/1", "0/0/0", "0/0/0/0/0/0", "4/6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rt = make(c.gpu, c.mt);
    c.stream(*rt);
    stage(*rt, end_of_list());
    testing::internal::CaptureStderr();
    pvr_ta_replay_staged(*rt);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dc_pvr_strip_bulk_label(*rt), " | pvr-stripbulk=" + c.stripbulk);
    EXPECT_EQ(dc_pvr_strip_run_labels(*rt), " | pvr-latestrip=" + c.latestrip + " | pvr-opidx=" + c.opidx +
                                                " | pvr-opbulk=" + c.opbulk + " | pvr-stripgpu=" + c.stripgpu);
    const std::string idx = dc_pvr_decode_index_labels(*rt);
    EXPECT_EQ(idx.substr(idx.find(" | pvr-idx=")), " | pvr-idx=arena32/r32/" + c.idx);
  }
}

TEST(TaStripCounters, StripRunOfAStateTheRendererCannotDrawIsCounted) {
  auto rt = make(1, 0);
  // An 8x8 RGB565 texture the renderer can draw; then pixel format 7
  // (reserved), which it cannot.
  for (u32 fmt : {1u, 7u}) {
    stage(*rt, poly(poly_pcw(0, 2, true, false, true), 0, 0, fmt << 27));
    stage_strip(*rt, 4);
  }
  stage(*rt, end_of_list());
  pvr_ta_replay_staged(*rt);
  ASSERT_EQ(rt->opaque_runs.size(), 2u);
  ASSERT_EQ(rt->deferred_states.size(), 2u);
  EXPECT_EQ(rt->deferred_states[0].gpu_ready, 1);
  EXPECT_EQ(rt->deferred_states[1].gpu_ready, 0);
  EXPECT_EQ(rt->pvr_gpu_frame_renderable, 0);
  const std::string runs = dc_pvr_strip_run_labels(*rt);
  EXPECT_EQ(runs.substr(runs.find(" | pvr-stripgpu=")), " | pvr-stripgpu=2/8/10/2/0/1");
}

TEST(TaStripCounters, LateStripCutBeforeItsEndIsCounted) {
  auto rt = make(0, 1);
  feed(*rt, typed_header(8));
  PVRSoftVertex v;
  v.z = 1;
  const u8 raw[32] = {};
  for (int i = 0; i < 4; ++i) {
    v.x = float(10 * i);
    v.y = float(10 * (i % 2));
    pvr_assemble_vertex_late(*rt, v, false, raw, 32, 8, true);
  }
  EXPECT_EQ(rt->pvr_strip.strip_late, 1);
  pvr_cut_strip(*rt);
  EXPECT_EQ(rt->soft_vertices.size(), 4u);  // three or more: the vertices stay, no triangle
  EXPECT_TRUE(rt->soft_indices.empty());
  const std::string runs = dc_pvr_strip_run_labels(*rt);
  EXPECT_EQ(runs.substr(0, runs.find(" | pvr-opidx=")), " | pvr-latestrip=0/0/1/0/0");
}

TEST(TaStripCounters, VertexDecodesByTypeAndGenericFallback) {
  auto rt = make(0, 1);
  EXPECT_EQ(dc_pvr_decode_index_labels(*rt), vdec(255, kNoTypes, 0) + " | pvr-idx=arena32/r32/0/0");
  rt->perf_enabled = 1;
  stage(*rt, poly(poly_pcw(0, 0)));  // type 0: a generic run
  stage_strip(*rt, 3, false);
  stage(*rt, typed_header(8));  // type 8: per vertex, as the strip has no end in the stage
  stage_strip(*rt, 2, false);
  pvr_ta_replay_staged(*rt);
  // A 64-byte vertex of a type other than the selected decoder's goes to the generic decoder.
  u8 v64[64] = {};
  const float xyz[3] = {5, 6, 1};
  std::memcpy(v64 + 4, xyz, 12);
  pvr_ta_polygon_vertex(*rt, v64, 5);
  EXPECT_EQ(dc_pvr_decode_index_labels(*rt),
            vdec(8, "3,0,0,0,0,0,0,0,2,0,0,0,0,0,0", 1) + " | pvr-idx=arena32/r32/6/6");
}

TEST(TaStripCounters, LongParametersByRoad) {
  auto rt = make(0, 0);
  testing::internal::CaptureStderr();
  // Store queue: a 64-byte polygon header (textured, intensity, offset) and a sprite.
  feed(*rt, poly(poly_pcw(0, 2, true, true)), 1);
  feed(*rt, poly(fbits(1), fbits(1), fbits(1), fbits(1), fbits(1), 0, 0, 0), 1);
  feed(*rt, poly(0xA0000000u), 1);
  feed(*rt, vtx(true, 1, 2, 3), 1);
  feed(*rt, poly(0, 0, 0, 0, 0, 0, 0, 0), 1);
  // Channel-2 DMA: two 64-byte vertices (floating colour, textured: type 5) and a
  // modifier-volume triangle; then the other road sends one 64-byte vertex.
  feed(*rt, poly(poly_pcw(0, 1, true)), 2);
  for (int i = 0; i < 2; ++i) {
    feed(*rt, vtx(i == 1, 1, 2, 3), 2);
    feed(*rt, poly(fbits(1), fbits(1), fbits(1), fbits(1), 0, 0, 0, 0), 2);
  }
  feed(*rt, vtx(true, 1, 2, 3), 1);
  feed(*rt, poly(fbits(1), fbits(1), fbits(1), fbits(1), 0, 0, 0, 0), 1);
  feed(*rt, end_of_list(), 2);
  feed(*rt, poly(0x81000000u), 2);
  feed(*rt, vtx(false, 1, 2, 3), 2);
  feed(*rt, poly(0, 0, 0, 0, 0, 0, 0, 0), 2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(dc_pvr_long_label(*rt), " | pvr-long=sq:1/1/1/0,ch2:0/2/0/1");
}

TEST(TaStripCounters, SuspiciousImpossibleLegacyAndCaptureFigures) {
  auto rt = make(0, 1);
  testing::internal::CaptureStderr();
  stage(*rt, poly(poly_pcw(0, 0)));
  stage_strip(*rt, 4, true, 1, 200000.0f);                     // three far-away vertices and one infinite
  stage(*rt, poly(poly_pcw(0, 2, false, true), 0x02000000u));  // texture bit clear, ISP bit 25 set
  stage_strip(*rt, 3);
  stage_strip(*rt, 3);  // the same state again: reused
  stage(*rt, poly(poly_pcw(0, 2, false, true), 0x02000000u));
  stage_strip(*rt, 3);
  stage(*rt, end_of_list());
  pvr_ta_replay_staged(*rt);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(dc_pvr_xaccept_label(*rt), " | pvr-xaccept=3/1");
  EXPECT_EQ(dc_pvr_objisp_label(*rt), " | pvr-objisp=2");
  // Captures: the far strip's state, the conflicting header's (reused by its
  // second strip), the second header's.
  EXPECT_EQ(dc_pvr_dstate_label(*rt), " | pvr-dstate=3/1/3");
}
