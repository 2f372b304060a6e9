// Replay of the staged stream: the stage checks, the fast-path gate, generic
// and typed runs, bulk and late strips, and a differential harness that
// compares the replay with the same packets handed to the parser one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>

#include "platform/fpu.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/mmio/dma.h"
#include "runtime/core/mmio/mmio.h"
#include "runtime/core/time/steady_clock.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/pvr_registers.h"
#include "runtime/pvr/ta/ta_intake.h"
#include "tests/runtime/pvr/ta_packets.h"
#include "tests/runtime/pvr/window_test_util.h"

using namespace maltavane_generated;
using namespace ta_test;

namespace {

// Provenance is switched on, so a staged packet must also have an entry in the PC list; the replay
// checks that list's length while the flag is set.
std::unique_ptr<DCRuntime> make() {
  auto rt = std::make_unique<DCRuntime>();
  rt->ta_provenance_enabled = 1;
  return rt;
}

// A strip of n vertices of a 32-byte type.
void stage_strip(DCRuntime& rt, int n, u8 source = 1, int bad_at = -1, bool close = true) {
  // x counts up and y alternates between 0 and 1, which gives a zigzag with no flat triangles.
  // `bad_at` puts an infinite x on one vertex, and `close` decides whether the last vertex carries
  // the end-of-strip flag. The PC grows by 32 a vertex, so a test can tell which one was handled
  // last.
  for (int i = 0; i < n; ++i) {
    const float x = i == bad_at ? INFINITY : float(i);
    stage(rt, vtx(close && i + 1 == n, x, float(i % 2), 1.0f, fbits(0.5f), fbits(0.25f), fbits(1), fbits(1)), source,
          0x8C002000u + 32u * i);
  }
}

}  // namespace

TEST(TaReplay, EmptyStageChangesNothing) {
  auto rt = make();
  // A leftover value from an earlier replay: the empty stage must return before it resets or
  // recounts this field, so 96 has to survive.
  rt->ta_replay_bytes = 96;
  pvr_ta_replay_staged(*rt);
  EXPECT_EQ(rt->ta_replays, 0u);
  EXPECT_EQ(rt->ta_replay_bytes, 96u);
}

TEST(TaReplay, DesynchronisedStageThrowsBeforeAnyChange) {
  auto rt = make();
  stage(*rt, poly(poly_pcw(0, 0)));
  stage(*rt, end_of_list());
  // Two packets are staged but one source tag remains, so the lengths are 2 and 1.
  rt->ta_stream_tags.pop_back();
  // EXPECT_THROW looks at the type alone. The inner try compares the message and throws the
  // exception on, so both are checked.
  EXPECT_THROW(
      {
        try {
          pvr_ta_replay_staged(*rt);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "PVR TA staged payload/source stream desynchronized");
          throw;
        }
      },
      std::runtime_error);
  // The failed call must leave both packets staged, since the same stage is repaired and replayed
  // further down.
  EXPECT_EQ(rt->ta_stream.size(), 2u);
  EXPECT_EQ(rt->ta_replays, 0u);
  EXPECT_EQ(rt->ta_replay_active, 0);
  // The tag list is made whole again and the PC list shortened instead, so the first check passes
  // and the second one has to catch the mismatch.
  rt->ta_stream_tags.push_back(1);
  rt->ta_provenance.pop_back();
  try {
    pvr_ta_replay_staged(*rt);
    // Reached only if the replay did not throw.
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "PVR TA staged payload/pc stream desynchronized");
  }
  rt->ta_provenance_enabled = 0;  // the PC list is not examined then
  pvr_ta_replay_staged(*rt);
  // The two attempts that threw are not counted; this is the first replay that ran.
  EXPECT_EQ(rt->ta_replays, 1u);
  EXPECT_TRUE(rt->ta_stream.empty());
}

TEST(TaReplay, GenericRunOfTwentyVertices) {
  auto rt = make();
  rt->pvr_mt_fast_path = 1;
  stage(*rt, poly(poly_pcw(0, 0, true)));  // type 3
  stage_strip(*rt, 20);
  pvr_ta_replay_staged(*rt);
  // The header goes through the parser and the 20 vertices form one fast run, so 1 + 20 = 21
  // packets of 32 bytes.
  EXPECT_EQ(rt->ta_slow_packets, 1u);
  EXPECT_EQ(rt->ta_fast_runs, 1u);
  EXPECT_EQ(rt->ta_fast_packets, 20u);
  EXPECT_EQ(rt->ta_replay_packets, 21u);
  EXPECT_EQ(rt->ta_replay_bytes, 21u * 32);
  // A strip of 20 vertices makes 18 triangles, and 18 * 3 = 54 indices.
  EXPECT_EQ(rt->soft_indices.size(), 54u);
  // The run must leave the PC of its last vertex behind, as the parser would: 0x8C002000 + 32 * 19
  // = 0x8C002260.
  EXPECT_EQ(rt->ta_lists.pc, 0x8C002000u + 32u * 19);
  EXPECT_EQ(rt->ta_replay_active, 0);
}

TEST(TaReplay, GateSendsOtherPacketsToTheParser) {
  struct Case {
    const char* what;
    u32 header;
    bool header_sent;
  };
  // Each row is a list state in which a vertex packet may not join a fast run. The first row sends
  // no header, so no list is open when the vertices arrive.
  const Case cases[] = {
      {"outside a list", poly_pcw(0, 0), false},
      {"64-byte vertex type", poly_pcw(0, 1, true), true},
      {"sprite", 0xA0000000u, true},
      {"modifier volume", poly_pcw(1, 0), true},
      {"no vertex type", poly_pcw(0, 1, false, false, false, true), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh runtime for each row keeps the counters and the open list of one case out of the
    // next.
    auto rt = make();
    if (c.header_sent) stage(*rt, poly(c.header));
    stage_strip(*rt, 4);
    pvr_ta_replay_staged(*rt);
    EXPECT_EQ(rt->ta_fast_runs, 0u);
    // Slow packets are counted in 32-byte units: four from the strip, plus the header where one
    // was sent. The 64-byte type therefore also gives 5.
    EXPECT_EQ(rt->ta_slow_packets, c.header_sent ? 5u : 4u);
  }
}

TEST(TaReplay, RunsEndAtStripEndsAndNonVertexPackets) {
  auto rt = make();
  stage(*rt, poly(poly_pcw(0, 0)));
  stage_strip(*rt, 3);
  stage_strip(*rt, 3);
  stage(*rt, vtx(false, 0, 0, 1));
  stage(*rt, {0x20000000u, 0, 0, 0, 1, 1, 2, 2});  // a user clip inside a strip
  stage(*rt, vtx(true, 1, 0, 1));
  pvr_ta_replay_staged(*rt);
  // The four runs are 3, 3, 1 and 1 vertices long: two closed strips, then one vertex on each side
  // of the user clip. Together they make 8 fast packets, and the header and the clip are the 2
  // slow ones.
  EXPECT_EQ(rt->ta_fast_runs, 4u);
  EXPECT_EQ(rt->ta_fast_packets, 8u);
  EXPECT_EQ(rt->ta_slow_packets, 2u);
}

TEST(TaReplay, OpenStripContinuesInTheNextReplay) {
  auto rt = make();
  rt->pvr_mt_fast_path = 1;
  stage(*rt, poly(poly_pcw(0, 0)));
  // The strip stays open after two vertices, one short of a triangle, so nothing can be drawn from
  // this stage alone.
  stage_strip(*rt, 2, 1, -1, false);
  pvr_ta_replay_staged(*rt);
  EXPECT_EQ(rt->pvr_strip.strip_count, 2u);
  // These two vertices repeat the positions of the first two. The triangles are flat, yet they are
  // still indexed, because this test is about how the strip is joined.
  stage_strip(*rt, 2);
  pvr_ta_replay_staged(*rt);
  // Pool entries 0 and 1 come from the first replay, 2 and 3 from the second. The first triangle
  // needs the two vertices remembered between the replays.
  EXPECT_EQ(rt->soft_indices, (std::vector<u32>{0, 1, 2, 1, 2, 3}));
  // The first stage held 3 packets and the second 2; the maximum is kept per replay and not
  // summed.
  EXPECT_EQ(rt->ta_replay_max_packets, 3u);
}

TEST(TaReplay, MaximumAndProfiledTime) {
  auto rt = make();
  // The longest stage is in the middle, so neither the last length (3) nor the sum (20) would pass
  // for the maximum of 12.
  for (int n : {5, 12, 3}) {
    for (int i = 0; i < n; ++i) stage(*rt, end_of_list());
    pvr_ta_replay_staged(*rt);
  }
  EXPECT_EQ(rt->ta_replay_max_packets, 12u);
  // Time is not measured while `perf_enabled` is off.
  EXPECT_EQ(rt->ta_replay_ns, 0u);
  // Static, so that the lambda needs no capture and can convert to a plain function pointer. Each
  // reading is 1000 later than the one before, so two readings can never be equal however short
  // the replay is.
  static u64 fake = 0;
  dc_set_steady_clock_for_tests([] { return fake += 1000; });
  rt->perf_enabled = 1;
  stage(*rt, end_of_list());
  pvr_ta_replay_staged(*rt);
  // The clock hook outlives this runtime, so it is taken out before the test ends.
  dc_set_steady_clock_for_tests(nullptr);
  EXPECT_GT(rt->ta_replay_ns, 0u);
}

TEST(TaTypedRun, BulkStripOfTwentyType8Vertices) {
  auto rt = make();
  rt->pvr_mt_fast_path = 1;
  // Textured, intensity colour with the face colour in the header, and 16-bit UVs: this
  // combination selects vertex type 8. The face colour is 1.0 in all four channels.
  stage(*rt, poly(poly_pcw(0, 2, true, false, true), 0, 0, 0, fbits(1), fbits(1), fbits(1), fbits(1)));
  ASSERT_TRUE(true);
  // The header is the one packet that comes before the strip.
  const u64 packets_before = 1;
  stage_strip(*rt, 20);
  pvr_ta_replay_staged(*rt);
  EXPECT_EQ(rt->ta_typed8_runs, 1u);
  EXPECT_EQ(rt->ta_bulk_strips, 1u);
  EXPECT_EQ(rt->ta_bulk_vertices, 20u);
  EXPECT_EQ(rt->ta_typed8_vertices, 20u);
  // A bulk strip skips the per-packet handler but must still advance the packet count by its full
  // length.
  EXPECT_EQ(rt->ta_packets, packets_before + 20);
  EXPECT_EQ(rt->pvr_front_stats.accepted_vertices, 20u);
  ASSERT_EQ(rt->soft_vertices.size(), 20u);
  ASSERT_EQ(rt->soft_indices.size(), 54u);
  // The ends of the index list are checked: the first triangle is 0, 1, 2 and the eighteenth is
  // 17, 18, 19, so no vertex is lost or repeated on the way.
  EXPECT_EQ(std::vector<u32>(rt->soft_indices.begin(), rt->soft_indices.begin() + 3), (std::vector<u32>{0, 1, 2}));
  EXPECT_EQ(std::vector<u32>(rt->soft_indices.end() - 3, rt->soft_indices.end()), (std::vector<u32>{17, 18, 19}));
  // With face colour and intensity both 1.0, the low three bytes come out as 0xFE and the top byte
  // as 0xFF. The exact value is pinned, not just something close to white.
  EXPECT_EQ(rt->soft_vertices[0].colour, 0xFFFEFEFEu);
}

TEST(TaTypedRun, GpuFastPathMakesOneStripRun) {
  auto rt = make();
  rt->pvr_gpu_fast_path = 1;
  stage(*rt, poly(poly_pcw(0, 2, true), 0, 0, 0, fbits(1), fbits(1), fbits(1), fbits(1)));
  stage_strip(*rt, 20);
  pvr_ta_replay_staged(*rt);
  EXPECT_EQ(rt->ta_typed7_runs, 1u);
  ASSERT_EQ(rt->opaque_runs.size(), 1u);
  // Kind 2 is a strip run: `first` and `count` then refer to the vertex pool directly, which is
  // why no indices are written.
  EXPECT_EQ(rt->opaque_runs[0].kind, 2);
  EXPECT_EQ(rt->opaque_runs[0].first, 0u);
  EXPECT_EQ(rt->opaque_runs[0].count, 20u);
  EXPECT_TRUE(rt->soft_indices.empty());
}

TEST(TaTypedRun, InfiniteVertexAbandonsTheBulkStrip) {
  auto rt = make();
  rt->pvr_mt_fast_path = 1;
  stage(*rt, poly(poly_pcw(0, 2, true), 0, 0, 0, fbits(1), fbits(1), fbits(1), fbits(1)));
  // Vertex 4 gets an infinite x; the strip is otherwise the same as in the bulk test.
  stage_strip(*rt, 20, 1, 4);
  testing::internal::CaptureStderr();
  pvr_ta_replay_staged(*rt);
  const std::string err = testing::internal::GetCapturedStderr();
  // The header is packet 1 and vertex 0 is packet 2, so vertex 4 is packet 6.
  EXPECT_NE(err.find("[PVR BAD-VTX] first impossible vertex packet=6 "), std::string::npos) << err;
  EXPECT_EQ(rt->ta_bulk_abandoned, 1u);
  EXPECT_EQ(rt->ta_bulk_strips, 0u);
  // The bad vertex is dropped and the strip goes on across the gap: 19 vertices are left, which
  // make 17 triangles.
  EXPECT_EQ(rt->soft_vertices.size(), 19u);
  EXPECT_EQ(rt->soft_indices.size(), 3u * 17);
  EXPECT_EQ(rt->pvr_front_stats.late_strips, 1u);
}

TEST(TaTypedRun, StripWithoutItsEndStaysOpen) {
  auto rt = make();
  rt->pvr_mt_fast_path = 1;
  stage(*rt, poly(poly_pcw(0, 2, true)));
  stage_strip(*rt, 5, 1, -1, false);
  pvr_ta_replay_staged(*rt);
  EXPECT_EQ(rt->ta_bulk_strips, 0u);
  EXPECT_EQ(rt->pvr_strip.strip_late, 0);
  // An open strip draws what it has so far: 5 vertices give 3 triangles, or 9 indices.
  EXPECT_EQ(rt->soft_indices.size(), 9u);
  // The count stops at 3 although five vertices came in, so it tells whether a triangle can be
  // formed and is not the length of the strip.
  EXPECT_EQ(rt->pvr_strip.strip_count, 3u);
}

TEST(TaTypedRun, TwoSourcesKeepTheirOwnSourceIds) {
  auto rt = make();
  rt->pvr_mt_fast_path = 1;
  stage(*rt, poly(poly_pcw(0, 2, true)));
  // The sources alternate 1, 2, 1, 2, 1, 2. A change of source must not split the strip, so one
  // bulk strip is still expected.
  for (int i = 0; i < 6; ++i) stage(*rt, vtx(i == 5, float(i), 0, 1), static_cast<u8>(1 + i % 2));
  pvr_ta_replay_staged(*rt);
  EXPECT_EQ(rt->ta_bulk_strips, 1u);
  ASSERT_EQ(rt->soft_vertices.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rt->soft_vertices[i].source, 1 + i % 2);
  // Three vertices and the header came from source 1, three vertices from source 2. The last
  // vertex has source 2, and that is the one left in the list state.
  EXPECT_EQ(rt->pvr_front_stats.packets_by_source[1], 4u);
  EXPECT_EQ(rt->pvr_front_stats.packets_by_source[2], 3u);
  EXPECT_EQ(rt->ta_lists.source, 2);
}

TEST(TaTypedRun, TwoVertexStripIsLateAndShort) {
  auto rt = make();
  rt->pvr_mt_fast_path = 1;
  stage(*rt, poly(poly_pcw(0, 2, true)));
  stage_strip(*rt, 2);
  pvr_ta_replay_staged(*rt);
  EXPECT_EQ(rt->ta_bulk_strips, 0u);
  EXPECT_EQ(rt->pvr_front_stats.short_strips, 1u);
  // A strip too short for a triangle must not leave its vertices in the pool.
  EXPECT_TRUE(rt->soft_vertices.empty());
}

// --- Differential harness ---------------------------------------------------

namespace {

// One step of a generated stream. When `cont` is set, the packet, source and PC are not used.
struct Item {
  Packet p;
  u8 source = 1;
  u32 pc = 0;
  bool cont = false;  // TA_LIST_CONT instead of a packet
};

// The header fields that decide the vertex layout: texture, two volumes, colour type and 16-bit
// UVs.
struct Combo {
  bool tex, vol;
  u8 col;
  bool uv16;
};

// Builds a pseudo-random stream from the seed, using the raw generator and a modulo, so a seed
// brings back the same stream when a failure has to be repeated. With `translucent_only`, headers
// use list 2, or list 3 for modifier volumes.
std::vector<Item> make_stream(u32 seed, bool translucent_only) {
  std::mt19937 g(seed);
  auto w = [&] { return static_cast<u32>(g()); };
  auto pick = [&](u32 n) { return w() % n; };
  auto f01 = [&] { return float(w() % 1000) / 1000.0f; };
  std::vector<Item> out;
  u32 pc = 0x8C100000u;
  // Each packet gets a random source from 1 to 3 and a PC of its own, 4 above the last, so a
  // packet credited to the wrong sender shows up in the comparison.
  auto push = [&](const Packet& p) {
    const u8 src = static_cast<u8>(1 + pick(3));
    out.push_back({p, src, pc += 4, false});
  };
  // Entries 7 to 9 are the textured face-colour and previous-face-colour forms that the typed runs
  // handle. The last two entries repeat 7 and 9 to make them more likely in an even draw over all
  // 18.
  static const Combo combos[] = {{false, false, 0, false}, {false, false, 1, false}, {false, false, 2, false},
                                 {true, false, 0, false},  {true, false, 0, true},   {true, false, 1, false},
                                 {true, false, 1, true},   {true, false, 2, false},  {true, false, 2, true},
                                 {true, false, 3, true},   {false, true, 0, false},  {false, true, 2, false},
                                 {true, true, 0, false},   {true, true, 0, true},    {true, true, 2, false},
                                 {true, true, 3, true},    {true, false, 2, false},  {true, false, 3, true}};
  const int objects = 30 + static_cast<int>(pick(30));
  for (int o = 0; o < objects; ++o) {
    // One draw picks the kind of object: below 10 a list end, 10 to 12 a user clip, 13 to 15 a
    // packet of type 2, 16 to 19 a modifier volume, 20 to 29 a sprite, and the remaining 70 in 100
    // a polygon.
    const u32 r = pick(100);
    const u32 list = translucent_only ? 2 : std::array<u32, 3>{0, 2, 4}[pick(3)];
    if (r < 10) {  // a list ends, by TA_LIST_CONT or an end of list; a stray vertex may follow
      if (r < 4)
        out.push_back({{}, 0, 0, true});
      else
        push(end_of_list(list));
      // With the list closed, this vertex has no header to belong to, which exercises the path for
      // vertices outside a list.
      if (pick(2) == 0) push(vtx(pick(2) == 0, f01(), f01(), f01()));
      continue;
    }
    if (r < 13) {
      push({0x20000000u, 0, 0, 0, pick(64), pick(32), pick(64), pick(32)});
      continue;
    }
    if (r < 16) {
      push({0x40000000u, w(), w(), 0, 0, 0, 0, 0});
      continue;
    }
    if (r < 20) {  // modifier volume
      push(poly(poly_pcw(translucent_only ? 3 : 1, 0)));
      for (int k = 0; k < 4; ++k) push(vtx(false, f01(), f01(), f01()));
      continue;
    }
    // Bits 27 and 28 hold the culling mode and bits 29 to 31 the depth comparison, so strips with
    // every culling mode turn up.
    const u32 isp = pick(4) << 27 | pick(8) << 29;
    if (r < 30) {  // sprite
      push(poly(0xA0000000u | list << 24 | 1u << 3, isp, 0x28u, 0, w(), w()));
      const int n = 1 + static_cast<int>(pick(3));
      for (int k = 0; k < n; ++k) {
        // Three corners with x, y and z and a fourth with x and y only: 3 * 3 + 2 = 11. Seven
        // values fit in the first packet after the control word and four go into the second.
        float c[11];
        for (float& x : c) x = f01() * 64;  // small, so the scan converter behind the paths stays quick
        if (pick(10) == 0) c[pick(11)] = NAN;
        push({0xE0000000u, fbits(c[0]), fbits(c[1]), fbits(c[2]), fbits(c[3]), fbits(c[4]), fbits(c[5]), fbits(c[6])});
        push({fbits(c[7]), fbits(c[8]), fbits(c[9]), fbits(c[10]), 0, w(), w(), w()});
      }
      continue;
    }
    // Polygon: mostly types 7 and 8.
    const Combo c = r < 70 ? combos[7 + pick(3)] : combos[pick(18)];
    const u32 pcw = poly_pcw(list, c.col, c.tex, pick(2) == 1, c.uv16, c.vol);
    push(poly(pcw, isp, 0x3Fu, 0, fbits(f01()), fbits(f01()), fbits(f01()), fbits(f01())));
    PVRRenderState s;
    s.texture = c.tex;
    s.two_volumes = c.vol;
    s.col_type = c.col;
    s.uv16 = c.uv16;
    // Face-colour headers are 64 bytes long when there are two volumes, or when a textured polygon
    // also has an offset colour (bit 2 of the control word). Without the second half, the parser
    // would take the first vertex packet for it.
    const bool long_header = c.col == 2 && (c.vol || (c.tex && ((pcw >> 2) & 1)));
    if (long_header) push({fbits(f01()), fbits(f01()), fbits(f01()), fbits(f01()), w(), w(), w(), w()});
    const u8 vt = pvr_vertex_type_for_state(s);
    // 0xFF means that the state has no vertex type, so it is ruled out before the size is asked
    // for.
    const bool v64 = vt != 0xFF && pvr_vertex_type_is_64_byte(vt);
    const int strips = 1 + static_cast<int>(pick(3));
    for (int st = 0; st < strips; ++st) {
      const int n = 1 + static_cast<int>(pick(24));
      // One strip in eight never gets its end flag, so the following packets meet a strip that is
      // still open.
      const bool open = pick(8) == 0;
      for (int k = 0; k < n; ++k) {
        // a corner of the frame: the paths compared do not depend on the size,
        // and small triangles keep the scan converter behind them quick
        float x = f01() * 64, y = f01() * 48, z = f01();
        // Rare non-finite coordinates make some strips fail the bulk path halfway through, and the
        // fallback is then compared as well.
        if (pick(40) == 0) y = NAN;
        if (pick(60) == 0) x = INFINITY;
        const bool end = k + 1 == n && !open;
        push(vtx(end, x, y, z, fbits(f01()), fbits(f01()), fbits(f01()), fbits(f01())));
        // The second half of a 64-byte vertex has no control word and must come directly after the
        // first.
        if (v64) push({fbits(f01()), fbits(f01()), fbits(f01()), fbits(f01()), fbits(f01()), 0, 0, fbits(1)});
      }
    }
  }
  return out;
}

// Collects the triangles that reach the rasteriser, sorted by runtime, because one observer serves
// both machines. The observer holds a pointer to this object, so the object must stay in place and
// outlive the replays it watches.
struct Logs {
  std::map<const DCRuntime*, std::vector<Tri>> tris;
  static void on(void* user, const DCRuntime& rt, const PVRSoftVertex& a, const PVRSoftVertex& b,
                 const PVRSoftVertex& c) {
    static_cast<Logs*>(user)->tris[&rt].push_back({a, b, c});
  }
  Logs() { pvr_set_raster_observer(&Logs::on, this); }
  ~Logs() { pvr_set_raster_observer(nullptr, nullptr); }
};

// Opaque geometry as (state, three pool indices) per triangle, strip runs expanded.
std::vector<std::array<u32, 4>> opaque_triangles(const DCRuntime& rt) {
  // In a strip run `first` is a vertex index, in other runs it is a position in `soft_indices`. A
  // strip with first 10 and count 4 gives (10, 11, 12) and (11, 12, 13); one with fewer than three
  // vertices gives nothing.
  std::vector<std::array<u32, 4>> out;
  for (const PVRDeferredOpaqueRun& r : rt.opaque_runs) {
    if (r.kind == 2) {
      for (u32 k = r.first + 2; k < r.first + r.count; ++k) out.push_back({r.state, k - 2, k - 1, k});
    } else {
      for (u32 i = r.first; i + 2 < r.first + r.count; i += 3)
        out.push_back({r.state, rt.soft_indices[i], rt.soft_indices[i + 1], rt.soft_indices[i + 2]});
    }
  }
  return out;
}

// Which of the two fast-path flags is on; Immediate means neither.
enum class Mode { Immediate, MultiThreaded, Gpu };

void set_mode(DCRuntime& rt, Mode m) {
  // Both flags are written each time, so a machine that is used again does not keep the flag of
  // its previous mode.
  rt.pvr_mt_fast_path = m == Mode::MultiThreaded;
  rt.pvr_gpu_fast_path = m == Mode::Gpu;
}

// One stream through both machines, which start the frame alike.
void compare(DCRuntime* fast_rt, DCRuntime* slow_rt, Logs& logs, u32 seed, Mode mode, bool translucent_only) {
  SCOPED_TRACE(testing::Message() << "seed " << seed << " mode " << int(mode) << " translucent " << translucent_only);
  const std::vector<Item> items = make_stream(seed, translucent_only);
  // Lets the two raw pointers be used with the same syntax as the owning pointers in the other
  // tests.
  struct Ref {
    DCRuntime* p;
    DCRuntime* operator->() const { return p; }
    DCRuntime& operator*() const { return *p; }
    DCRuntime* get() const { return p; }
  };
  const Ref fast{fast_rt}, slow{slow_rt};
  // The machines are reused from stream to stream, so the open strip, list state, frame lists and
  // triangle log are cleared first. Counters are left to run on; that works because both machines
  // have been given the same streams.
  for (const Ref& r : {fast, slow}) {
    pvr_cut_strip(*r);
    pvr_ta_list_reset(*r, true);
    pvr_drop_frame_lists(*r);
    set_mode(*r, mode);
    logs.tris[r.get()].clear();
  }
  const u64 runs_before = fast->ta_fast_runs;
  // The parser is called directly on this machine, so the flag that marks a running replay is set
  // by hand and cleared after the last packet.
  slow->ta_replay_active = 1;
  for (const Item& it : items) {
    if (it.cont) {
      // The slow machine has already parsed everything up to this point. The fast one must replay
      // its stage before the reset, or the staged packets would land in the list state that
      // follows it.
      pvr_ta_replay_staged(*fast);
      pvr_ta_list_reset(*fast, false);
      pvr_ta_list_reset(*slow, false);
      continue;
    }
    stage(*fast, it.p, it.source, it.pc);
    pvr_ta_parse_packet(*slow, reinterpret_cast<const u8*>(it.p.data()), it.source, it.pc);
  }
  // Replays the packets that came after the last TA_LIST_CONT.
  pvr_ta_replay_staged(*fast);
  slow->ta_replay_active = 0;

  // Sizes are asserted before the elements are compared, so the loops cannot read past the shorter
  // list.
  ASSERT_EQ(fast->soft_vertices.size(), slow->soft_vertices.size());
  for (std::size_t i = 0; i < fast->soft_vertices.size(); ++i)
    ASSERT_TRUE(same_vertex(fast->soft_vertices[i], slow->soft_vertices[i])) << i;
  // The two paths may cut the same geometry into different runs in GPU mode, so it is compared
  // triangle by triangle. The other modes must match in the index list and the number of runs too.
  EXPECT_EQ(opaque_triangles(*fast), opaque_triangles(*slow));
  if (mode != Mode::Gpu) {
    EXPECT_EQ(fast->soft_indices, slow->soft_indices);
    ASSERT_EQ(fast->opaque_runs.size(), slow->opaque_runs.size());
  }
  ASSERT_EQ(fast->translucent_tris.size(), slow->translucent_tris.size());
  for (std::size_t i = 0; i < fast->translucent_tris.size(); ++i) {
    const PVRDeferredTriangle &a = fast->translucent_tris[i], &b = slow->translucent_tris[i];
    EXPECT_EQ(std::tie(a.i0, a.i1, a.i2, a.state, a.order), std::tie(b.i0, b.i1, b.i2, b.state, b.order)) << i;
    // Compared as bits: the sums must be exactly equal, and a NaN would still match itself.
    EXPECT_EQ(fbits(a.depth_sum), fbits(b.depth_sum));
  }
  ASSERT_EQ(fast->deferred_states.size(), slow->deferred_states.size());
  for (std::size_t i = 0; i < fast->deferred_states.size(); ++i) {
    const PVRDeferredState &a = fast->deferred_states[i], &b = slow->deferred_states[i];
    EXPECT_EQ(std::tie(a.sequence, a.vertex_type, a.list_type, a.face_colour, a.gpu_ready, a.background, a.source),
              std::tie(b.sequence, b.vertex_type, b.list_type, b.face_colour, b.gpu_ready, b.background, b.source));
  }
  const std::vector<Tri>&ft = logs.tris[fast.get()], &stris = logs.tris[slow.get()];
  ASSERT_EQ(ft.size(), stris.size());
  for (std::size_t i = 0; i < ft.size(); ++i)
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(same_vertex(ft[i][k], stris[i][k])) << i;
  EXPECT_EQ(fast->ta_packets, slow->ta_packets);
  EXPECT_EQ(fast->ta_list_pending, slow->ta_list_pending);
  EXPECT_EQ(fast->pvr_strip.strip_count, slow->pvr_strip.strip_count);
  EXPECT_EQ(fast->ta_lists.source, slow->ta_lists.source);
  EXPECT_EQ(fast->pvr_front_stats.bad_vertices, slow->pvr_front_stats.bad_vertices);
  // The counter is cumulative, hence the earlier snapshot. A stream without a single fast run
  // would compare the parser with itself and prove nothing.
  EXPECT_GT(fast->ta_fast_runs, runs_before);
}

}  // namespace

TEST(TaReplayDifferential, FastAndTypedPathsEqualThePerPacketParser) {
  testing::internal::CaptureStderr();
  Logs logs;
  auto fast = make();
  auto slow = make();
  // 24 seeds, 3 modes and 2 list choices make 144 streams through the same pair of machines.
  for (u32 seed = 1; seed <= 24; ++seed)
    for (Mode m : {Mode::Immediate, Mode::MultiThreaded, Mode::Gpu})
      for (bool tr : {false, true}) compare(fast.get(), slow.get(), logs, seed, m, tr);
  testing::internal::GetCapturedStderr();
}

// Guards the generator: if a change to `make_stream` stopped producing one of these cases, the
// differential test could still pass without covering it.
TEST(TaReplayDifferential, StreamsReachEveryPath) {
  auto rt = make();
  rt->pvr_gpu_fast_path = 1;
  testing::internal::CaptureStderr();
  for (u32 seed = 1; seed <= 40; ++seed)
    for (const Item& it : make_stream(seed, false)) {
      if (it.cont) {
        pvr_ta_replay_staged(*rt);
        pvr_ta_list_reset(*rt, false);
      } else {
        stage(*rt, it.p, it.source, it.pc);
      }
    }
  pvr_ta_replay_staged(*rt);
  testing::internal::GetCapturedStderr();
  EXPECT_GT(rt->ta_bulk_strips, 0u);
  EXPECT_GT(rt->ta_bulk_abandoned, 0u);
  EXPECT_GT(rt->ta_typed7_runs, 0u);
  EXPECT_GT(rt->ta_typed8_runs, 0u);
  EXPECT_GT(rt->pvr_front_stats.late_strip_runs, 0u);
  EXPECT_GT(rt->pvr_front_stats.late_culled, 0u);
  EXPECT_GT(rt->pvr_front_stats.sprites_drawn, 0u);
  EXPECT_GT(rt->pvr_front_stats.modvol_tris, 0u);
  EXPECT_GT(rt->pvr_front_stats.short_strips, 0u);
  EXPECT_GT(rt->pvr_front_stats.vertices_outside, 0u);
  const u64* halves = rt->pvr_front_stats.vertex64_halves_by_source;
  // Sources run from 1 to 3, and it does not matter which of them sent the 64-byte vertices.
  EXPECT_GT(halves[1] + halves[2] + halves[3], 0u);
}

// The guest's rounding mode (toward zero after boot) never reaches the
// replay's arithmetic, and is back when the replay returns or throws.
TEST(TaReplay, HostFloatingPointModeIsTheDefaultInsideAndTheGuestsAfter) {
  // One translucent triangle with depths 0.1, 0.2 and 0.7, chosen so that their sum depends on the
  // rounding mode.
  auto build = [](DCRuntime& rt) {
    stage(rt, poly(poly_pcw(2, 0)));
    stage(rt, vtx(false, 0, 0, 0.1f));
    stage(rt, vtx(false, 1, 0, 0.2f));
    stage(rt, vtx(true, 0, 1, 0.7f));
  };
  auto want = make();
  build(*want);
  pvr_ta_replay_staged(*want);
  ASSERT_EQ(want->translucent_tris.size(), 1u);
  // Volatile keeps the compiler from working the sums out in advance; they have to be added at run
  // time, under the mode in force at that moment.
  const volatile float a = 0.1f, b = 0.2f, c = 0.7f;
  const u32 nearest = fbits((a + b) + c);
  ASSERT_EQ(fbits(want->translucent_tris[0].depth_sum), nearest);

  platform::set_host_fpu_mode(true, false);
  const u32 guest_mxcsr = platform::read_mxcsr();
  // The same sum in the guest's mode, taken while that mode is set.
  const u32 chopped = fbits((a + b) + c);
  auto got = make();
  build(*got);
  pvr_ta_replay_staged(*got);
  const u32 after = platform::read_mxcsr();
  stage(*got, end_of_list());
  // The next packet reaches the limit, so the replay is left by an exception and not by a normal
  // return.
  got->pvr_stop_after_packets = got->ta_packets + 1;  // the packet limit throws inside the replay
  testing::internal::CaptureStdout();
  EXPECT_THROW(pvr_ta_replay_staged(*got), std::runtime_error);
  testing::internal::GetCapturedStdout();
  const u32 after_throw = platform::read_mxcsr();
  // The default mode is put back before the values are checked, so neither the checks nor later
  // tests run with the guest's rounding.
  platform::set_host_fpu_mode(false, false);
  EXPECT_NE(chopped, nearest);  // the case tells the two modes apart
  EXPECT_EQ(fbits(got->translucent_tris[0].depth_sum), nearest);
  EXPECT_EQ(after, guest_mxcsr);
  EXPECT_EQ(after_throw, guest_mxcsr);
}

// A display list sent by one channel-2 DMA (the bulk staging step) replays to
// the same lists as the same packets written one by one.
TEST(TaReplayDifferential, DmaBulkStagingEqualsPerPacketIntake) {
  for (u32 seed : {3u, 7u, 11u}) {
    SCOPED_TRACE(seed);
    std::vector<Item> items = make_stream(seed, false);
    std::vector<Packet> packets;
    for (const Item& it : items)
      if (!it.cont) packets.push_back(it.p);
    auto bulk = make();
    auto single = make();
    for (DCRuntime* rt : {bulk.get(), single.get()}) {
      rt->pvr_mt_fast_path = 1;
      // Both roads take the packet's PC from here, so the provenance lists can be compared
      // directly.
      rt->cur_block_pc = 0x8C0DA000u;
      rt->ta_list_inits = 1;
    }
    // Offset 0x100000 in RAM is guest address 0x8C100000, the source address given to the DMA
    // below.
    std::memcpy(&bulk->ram[0x100000], packets.data(), packets.size() * 32);
    bulk->dmac_ch2[0] = 0x8C100000u;
    // The destination is the TA's FIFO area, followed by the length in bytes and the start bit.
    bulk->holly_ch2[0] = 0x10000000u;
    bulk->holly_ch2[1] = static_cast<u32>(packets.size() * 32);
    bulk->holly_ch2[2] = 1;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    ch2_dma_execute(*bulk);
    const std::string dma_lines = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // Looked for on the first seed only, so the test holds whether the line is printed once or for
    // each transfer.
    if (seed == 3) EXPECT_NE(dma_lines.find("[PVR38] CH2->TA bulk main-RAM fast-path active"), std::string::npos);
    // Source 2 is the tag that the DMA road is expected to give its packets; the tag comparison
    // below depends on it.
    for (const Packet& p : packets) pvr_ta_fifo_write(*single, p.data(), 2, single->cur_block_pc);
    ASSERT_EQ(bulk->ta_stream.size(), packets.size());
    EXPECT_EQ(bulk->ta_stream_tags, single->ta_stream_tags);
    EXPECT_EQ(bulk->ta_provenance, single->ta_provenance);
    testing::internal::CaptureStderr();
    pvr_ta_replay_staged(*bulk);
    pvr_ta_replay_staged(*single);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(bulk->soft_vertices.size(), single->soft_vertices.size());
    for (std::size_t i = 0; i < bulk->soft_vertices.size(); ++i)
      ASSERT_TRUE(same_vertex(bulk->soft_vertices[i], single->soft_vertices[i])) << i;
    EXPECT_EQ(bulk->soft_indices, single->soft_indices);
    EXPECT_EQ(opaque_triangles(*bulk), opaque_triangles(*single));
    EXPECT_EQ(bulk->translucent_tris.size(), single->translucent_tris.size());
    EXPECT_EQ(bulk->deferred_states.size(), single->deferred_states.size());
    // Shows that the streams contained strips long and clean enough for the bulk path.
    EXPECT_GT(bulk->ta_bulk_strips, 0u);
  }
}

// The translator's fused store-queue packets against the plain road (stores
// into the queue, then PREF): the same packets staged with the same tags and
// PCs, and the same lists after the replay. Some packets are given fused in
// part only; they fall back to the queue's own bytes.
TEST(TaReplayDifferential, FusedPacketsEqualUnfusedStoresAndPref) {
  for (u32 seed : {5u, 9u, 13u, 21u}) {
    SCOPED_TRACE(seed);
    // A separate generator for store widths and order, so these draws do not disturb the stream
    // itself.
    std::mt19937 g(seed * 7919u);
    std::vector<Item> items = make_stream(seed, false);
    auto fused = make();
    auto plain = make();
    for (DCRuntime* rt : {fused.get(), plain.get()}) {
      rt->pvr_mt_fast_path = 1;
      rt->ta_list_inits = 1;
      // Bits 2 to 4 of QACR become address bits 26 to 28: 0x10 << 24 = 0x10000000, so a PREF on
      // either queue goes to the TA.
      rt->qacr[0] = rt->qacr[1] = 0x10;
    }
    u64 fallbacks = 0, delivered = 0;
    u32 n = 0;
    for (const Item& it : items) {
      if (it.cont) continue;
      // Bit 5 of the address selects the queue, so packets alternate between 0xE0000000 and
      // 0xE0000020.
      const u32 q = (n++ & 1u) << 5;
      const u32 addr = 0xE0000000u | q;
      for (u32 k = 0; k < 8; ++k) dc_write32(*plain, addr + 4 * k, it.p[k]);
      dc_pref(*plain, addr, it.pc);
      // The same bytes as a shuffled mix of 4- and 8-byte stores.
      std::vector<SQTAFusedCapture> caps;
      for (u32 o = 0; o < 32;) {
        // An 8-byte store is possible only at offsets 0, 8, 16 and 24. The word at the lower
        // address goes into the low half, as in little-endian memory.
        const bool wide = o % 8 == 0 && g() % 2 == 0;
        u64 v = it.p[o / 4];
        if (wide) v |= u64{it.p[o / 4 + 1]} << 32;
        caps.push_back({addr + o, v, static_cast<u8>(wide ? 8 : 4)});
        o += wide ? 8 : 4;
      }
      // The fused call must place each store by its address and not by its position in the list.
      std::shuffle(caps.begin(), caps.end(), g);
      if (g() % 8 == 0) {
        // Part of the packet was stored before the fused group: the group
        // covers less than the packet, and the queue supplies the rest.
        for (u32 k = 0; k < 8; ++k) dc_write32(*fused, addr + 4 * k, it.p[k]);
        caps.pop_back();
        // False means that the group did not cover the 32 bytes and the queue was used; the packet
        // is still staged, as the equal stream sizes below require.
        EXPECT_FALSE(dc_pref_ta_fused_packet(*fused, addr, it.pc, caps.data(), caps.size()));
        fallbacks += 1;
      } else {
        EXPECT_TRUE(dc_pref_ta_fused_packet(*fused, addr, it.pc, caps.data(), caps.size()));
        delivered += 1;
      }
    }
    // Both outcomes must occur for each seed, otherwise one of the two roads would go untested.
    ASSERT_GT(fallbacks, 0u);
    ASSERT_GT(delivered, 0u);
    ASSERT_EQ(fused->ta_stream.size(), plain->ta_stream.size());
    // The staged bytes are compared before the replay, so a wrong store shows up at its own packet
    // and not as a changed vertex later.
    for (std::size_t i = 0; i < fused->ta_stream.size(); ++i)
      ASSERT_EQ(std::memcmp(&fused->ta_stream[i], &plain->ta_stream[i], 32), 0) << i;
    EXPECT_EQ(fused->ta_stream_tags, plain->ta_stream_tags);
    EXPECT_EQ(fused->ta_provenance, plain->ta_provenance);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    pvr_ta_replay_staged(*fused);
    pvr_ta_replay_staged(*plain);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(fused->soft_vertices.size(), plain->soft_vertices.size());
    for (std::size_t i = 0; i < fused->soft_vertices.size(); ++i)
      ASSERT_TRUE(same_vertex(fused->soft_vertices[i], plain->soft_vertices[i])) << i;
    EXPECT_EQ(fused->soft_indices, plain->soft_indices);
    EXPECT_EQ(opaque_triangles(*fused), opaque_triangles(*plain));
    ASSERT_EQ(fused->translucent_tris.size(), plain->translucent_tris.size());
    for (std::size_t i = 0; i < fused->translucent_tris.size(); ++i) {
      const PVRDeferredTriangle &a = fused->translucent_tris[i], &b = plain->translucent_tris[i];
      EXPECT_EQ(std::tie(a.i0, a.i1, a.i2, a.state, a.order), std::tie(b.i0, b.i1, b.i2, b.state, b.order)) << i;
    }
    ASSERT_EQ(fused->deferred_states.size(), plain->deferred_states.size());
    for (std::size_t i = 0; i < fused->deferred_states.size(); ++i)
      EXPECT_EQ(fused->deferred_states[i].sequence, plain->deferred_states[i].sequence) << i;
    EXPECT_EQ(fused->ta_packets, plain->ta_packets);
    EXPECT_FALSE(fused->soft_vertices.empty());
  }
}

// With the window open and frame sync off, the handler presents every
// interval of packets; a fast run never presents inside itself, so the next
// packet through the handler does.
TEST(TaReplay, PresentsByPacketIntervalOutsideFastRuns) {
  struct Case {
    bool open, sync;
    u32 interval;
    u64 presents;
  };
  // Ten packets are fed, a header and nine vertices. Interval 4 presents at packets 4 and 8, so
  // twice; interval 0 presents at each of the ten. With frame sync on or the window closed,
  // nothing is presented.
  for (const Case& c :
       {Case{true, false, 4, 2}, Case{true, false, 0, 10}, Case{true, true, 4, 0}, Case{false, false, 4, 0}}) {
    SCOPED_TRACE(testing::Message() << c.open << c.sync << c.interval);
    auto rt = make();
    if (c.open) {
      OPEN_OR_SKIP(*rt, 1, c.interval, 0, 60);
    }
    // Set here as well, because the case without a window never passes the interval to the open
    // call.
    rt->video_output.present_interval = c.interval;
    dc_pvr_set_frame_sync(*rt, c.sync);
    const u64 before = rt->video_output.presents;  // opening the window shows its first picture
    feed(*rt, poly(poly_pcw(0, 0)));
    for (int i = 0; i < 9; ++i) feed(*rt, vtx(i == 8, float(i), float(i % 2), 1));
    EXPECT_EQ(rt->video_output.presents - before, c.presents);
  }
  auto rt = make();
  OPEN_OR_SKIP(*rt, 1, 4, 0, 60);
  const u64 before = rt->video_output.presents;
  stage(*rt, poly(poly_pcw(0, 0)));
  stage_strip(*rt, 20);
  stage(*rt, end_of_list());
  pvr_ta_replay_staged(*rt);
  // The header (packet 1) and the end of list (packet 22) go through the
  // handler; only the second has reached the interval.
  EXPECT_EQ(rt->ta_fast_packets, 20u);
  // The fast run passes several multiples of 4, but they are not made up for afterwards: one
  // present covers them.
  EXPECT_EQ(rt->video_output.presents - before, 1u);
  EXPECT_EQ(rt->video_output.present_packets, 22u);
}

// A strip still open when its frame ends goes with the frame: the next frame's
// vertices begin a strip of their own in the new pool.
TEST(TaReplay, StripOpenAtTheEndOfAFrameGoesWithIt) {
  auto rt = make();
  rt->pvr_mt_fast_path = 1;
  stage(*rt, poly(poly_pcw(0, 2, true)));
  // Four vertices without an end flag: the strip is still open when the pass finishes.
  stage_strip(*rt, 4, 1, -1, false);
  pvr_ta_replay_staged(*rt);
  EXPECT_EQ(rt->soft_vertices.size(), 4u);
  pvr_finish_render_pass(*rt, false);
  EXPECT_TRUE(rt->soft_vertices.empty());
  // The end of the pass closes the open list: the next frame opens its own.
  stage(*rt, poly(poly_pcw(0, 2, true)));
  stage_strip(*rt, 3);
  pvr_ta_replay_staged(*rt);
  EXPECT_EQ(rt->soft_vertices.size(), 3u);
  // Indices that start at 0 show that no vertex of the old strip was carried over; one would point
  // into a pool that has since been emptied.
  EXPECT_EQ(rt->soft_indices, (std::vector<u32>{0, 1, 2}));
  EXPECT_EQ(rt->ta_bulk_strips, 1u);
}

// A guest that loops "vertices, TA_LIST_CONT" and never starts a render: the
// frame's lists stop growing at their bound, the stages after that are
// counted and dropped with one warning, and the next render draws what the
// lists hold and takes new packets again.
TEST(TaReplay, FrameListsStopAtTheirBoundWithoutARender) {
  auto rt = make();
  rt->ta_provenance_enabled = 0;
  rt->pvr_mt = 1;
  // The fast-path flag is worked out from `pvr_mt` here and not set by hand, and the assert stops
  // the test if it did not come on.
  dc_pvr_refresh_fastpaths(*rt);
  ASSERT_TRUE(rt->pvr_mt_fast_path);
  constexpr int kStrip = 4096;
  // One header and 4096 vertices, then the register write that replays the stage and continues the
  // list.
  const auto one_stage = [&] {
    stage(*rt, poly(poly_pcw(0, 0)));
    stage_strip(*rt, kStrip);
    mmio_write32(*rt, 0xA05F8000u + pvr_reg::kTaListCont, 0);
  };
  testing::internal::CaptureStderr();
  u64 stages = 0;
  while (rt->soft_vertices.size() < kPVRFrameMaxVertices) {
    one_stage();
    ++stages;
    // Each stage should add 4096 vertices. If the lists stopped growing early, this ends the loop
    // instead of letting it run forever.
    ASSERT_LE(stages, kPVRFrameMaxVertices / kStrip + 1);
  }
  const std::size_t full = rt->soft_vertices.size();
  // The bound is applied to whole stages: one that starts just below it is taken in full, so the
  // lists may go past it by less than one strip.
  EXPECT_LT(full, kPVRFrameMaxVertices + kStrip);
  const u64 replays = rt->ta_replays;
  for (int i = 0; i < 3; ++i) one_stage();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rt->soft_vertices.size(), full) << "nothing past the bound";
  EXPECT_EQ(rt->ta_replays, replays);
  EXPECT_TRUE(rt->ta_stream.empty());
  // Headers count as well: 3 * 4097 = 12291 dropped packets.
  EXPECT_EQ(TAIntakeCounters{*rt}.frame_dropped(), 3u * (kStrip + 1));
  // The whole captured text is compared, so a second warning from any of the three dropped stages
  // would fail the test.
  EXPECT_EQ(err, "[PVR] warning: the frame's lists hold " + std::to_string(full) +
                     " vertices and no render has drawn them; later TA packets are dropped until the next render\n");
  // Packets dropped at the frame bound are kept apart from those counted as dropped while staging.
  EXPECT_EQ(TAIntakeCounters{*rt}.staged_dropped(), 0u);

  // The render draws the lists and empties them; the next frame is taken.
  testing::internal::CaptureStderr();
  mmio_write32(*rt, 0xA05F8000u + pvr_reg::kStartRender, 1);
  one_stage();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(rt->pvr_logical_frames, 1u);
  // Exactly one strip: the old lists are gone and the new stage was taken in full. The drop
  // counter stays at its earlier total.
  EXPECT_EQ(rt->soft_vertices.size(), static_cast<std::size_t>(kStrip));
  EXPECT_EQ(TAIntakeCounters{*rt}.frame_dropped(), 3u * (kStrip + 1));
}
