// Vertex decoders: every layout from raw bytes, the table against the
// generic decoder, and decoder selection.
#include <gtest/gtest.h>

#include <random>

#include "platform/env.h"
#include "tests/runtime/pvr/ta_packets.h"

using namespace maltavane_generated;
using namespace ta_test;

namespace {

// A zeroed vertex buffer of 64 bytes, the size of the longest types, so a test sets just the words
// it cares about and a decoder reading past the first 32 bytes still finds defined data.
struct Raw {
  alignas(4) u8 b[64] = {};
  void put(int off, u32 w) { std::memcpy(b + off, &w, 4); }
  void putf(int off, float f) { put(off, fbits(f)); }
};

// The part shared by the layouts: a control word at byte 0, then X, Y and Z at 4, 8 and 12. The
// three values are exact in binary, so the tests can compare them with plain equality.
Raw sample() {
  Raw r;
  r.put(0, 0xE0000000u);
  r.putf(4, 12.5f);
  r.putf(8, -3.0f);
  r.putf(12, 0.25f);
  return r;
}

}  // namespace

// Each case lays its own words over the sample, decodes through the table and checks the fields,
// then asks the generic decoder for the same vertex. The face colours matter only to the intensity
// types: intensity 0.5 turns 0x80FF8040 into 0x807F4020, alpha kept and FF, 80, 40 cut to 7F, 40,
// 20. Intensity 1.0 leaves each offset channel one lower, 0x40204080 to 0x401F3F7F.
TEST(TaVertex, EachTypeFromRawBytes) {
  DCRuntime rt;
  rt.pvr_cur_state.face_colour = 0x80FF8040u;
  rt.pvr_cur_state.face_offset_colour = 0x40204080u;
  rt.ta_lists.source = 2;
  struct Case {
    u8 type;
    std::vector<std::pair<int, u32>> words;
    float u, v;
    u32 colour, offset;
  };
  // Each half is the upper 16 bits of a float: 0x3F80 widens to 0x3F800000, which is 1.0, and
  // 0x3F00 to 0x3F000000, which is 0.5.
  const u32 uv = 0x3F800000u | 0x3F00u;  // U 1.0, V 0.5
  // Types 5 and 6 expect white and a zero offset, as their colours lie in the second 32 bytes,
  // which the decoder does not read. The extra words in types 9, 11, 12 and 14 (0x99999999, 7, 9,
  // 5) must leave the result unchanged.
  const std::vector<Case> cases = {
      {0, {{24, 0x11223344u}}, 0, 0, 0x11223344u, 0},
      {1, {{16, fbits(1)}, {20, fbits(0.5f)}, {24, 0}, {28, fbits(1)}}, 0, 0, 0xFF8000FFu, 0},
      {2, {{24, fbits(0.5f)}}, 0, 0, 0x807F4020u, 0},
      {3,
       {{16, fbits(0.75f)}, {20, fbits(2)}, {24, 0xAABBCCDDu}, {28, 0x01020304u}},
       0.75f,
       2,
       0xAABBCCDDu,
       0x01020304u},
      {4, {{16, uv}, {24, 0xAABBCCDDu}, {28, 0x01020304u}}, 1, 0.5f, 0xAABBCCDDu, 0x01020304u},
      {5, {{16, fbits(0.75f)}, {20, fbits(2)}}, 0.75f, 2, 0xFFFFFFFFu, 0},
      {6, {{16, uv}}, 1, 0.5f, 0xFFFFFFFFu, 0},
      {7, {{16, fbits(0.75f)}, {20, fbits(2)}, {24, fbits(0.5f)}, {28, fbits(1)}}, 0.75f, 2, 0x807F4020u, 0x401F3F7Fu},
      {8, {{16, uv}, {24, fbits(0.5f)}, {28, fbits(1)}}, 1, 0.5f, 0x807F4020u, 0x401F3F7Fu},
      {9, {{16, 0x55667788u}, {20, 0x99999999u}}, 0, 0, 0x55667788u, 0},
      {10, {{16, fbits(0.5f)}, {20, fbits(1)}}, 0, 0, 0x807F4020u, 0},
      {11,
       {{16, fbits(0.75f)}, {20, fbits(2)}, {24, 0xAABBCCDDu}, {28, 0x01020304u}, {40, 7}},
       0.75f,
       2,
       0xAABBCCDDu,
       0x01020304u},
      {12, {{16, uv}, {24, 0xAABBCCDDu}, {28, 0x01020304u}, {48, 9}}, 1, 0.5f, 0xAABBCCDDu, 0x01020304u},
      {13, {{16, fbits(0.75f)}, {20, fbits(2)}, {24, fbits(0.5f)}, {28, fbits(1)}}, 0.75f, 2, 0x807F4020u, 0x401F3F7Fu},
      {14, {{16, uv}, {24, fbits(0.5f)}, {28, fbits(1)}, {36, 5}}, 1, 0.5f, 0x807F4020u, 0x401F3F7Fu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.type});
    Raw r = sample();
    for (const auto& [off, w] : c.words) r.put(off, w);
    const PVRSoftVertex t = pvr_vertex_decoder_for(c.type)(rt, r.b);
    EXPECT_EQ(t.x, 12.5f);
    EXPECT_EQ(t.y, -3.0f);
    EXPECT_EQ(t.z, 0.25f);
    EXPECT_EQ(t.u, c.u);
    EXPECT_EQ(t.v, c.v);
    EXPECT_EQ(t.colour, c.colour);
    EXPECT_EQ(t.offset_colour, c.offset);
    EXPECT_EQ(t.source, 2);
    EXPECT_TRUE(same_vertex(t, pvr_decode_vertex(rt, r.b, c.type)));
  }
}

// The fixed seed makes a failure repeatable, and round % 15 gives each type from 0 to 14 at least
// 133 of the 2000 rounds.
TEST(TaVertex, TableEqualsGenericOnRandomBytes) {
  DCRuntime rt;
  std::mt19937 gen(18);
  for (int round = 0; round < 2000; ++round) {
    Raw r;
    for (int i = 0; i < 64; i += 4) r.put(i, gen());
    rt.pvr_cur_state.face_colour = gen();
    rt.pvr_cur_state.face_offset_colour = gen();
    rt.ta_lists.source = static_cast<u8>(gen() & 3);
    const u8 type = static_cast<u8>(round % 15);
    const PVRSoftVertex a = pvr_vertex_decoder_for(type)(rt, r.b);
    const PVRSoftVertex b = pvr_decode_vertex(rt, r.b, type);
    // Compared as bytes because random words can form NaNs, which differ from themselves under ==
    // even when both decoders copied the same bits.
    ASSERT_EQ(std::memcmp(&a, &b, 25), 0) << int{type};
  }
}

// One half is zero at a time, so swapped halves would show: U comes from the upper 16 bits of the
// word and V from the lower.
TEST(TaVertex, SixteenBitUvHalves) {
  DCRuntime rt;
  Raw r = sample();
  r.put(16, 0x3F800000u);
  PVRSoftVertex v = pvr_decode_vertex_t4(rt, r.b);
  EXPECT_EQ(v.u, 1.0f);
  EXPECT_EQ(v.v, 0.0f);
  r.put(16, 0x00003F80u);
  v = pvr_decode_vertex_t4(rt, r.b);
  EXPECT_EQ(v.u, 0.0f);
  EXPECT_EQ(v.v, 1.0f);
}

// Type 20 lies past the last layout, 14. The words at 16 and 24 are filled to prove that they do
// not leak into the UV or the colour, which stay at zero and white.
TEST(TaVertex, UnknownTypeGivesPositionAndDefaults) {
  DCRuntime rt;
  rt.ta_lists.source = 3;
  Raw r = sample();
  r.put(16, 0x12345678u);
  r.put(24, 0x12345678u);
  const PVRSoftVertex v = pvr_decode_vertex(rt, r.b, 20);
  EXPECT_EQ(v.x, 12.5f);
  EXPECT_EQ(v.u, 0.0f);
  EXPECT_EQ(v.v, 0.0f);
  EXPECT_EQ(v.colour, 0xFFFFFFFFu);
  EXPECT_EQ(v.offset_colour, 0u);
  EXPECT_EQ(v.source, 3);
}

// Type 11 shares the decoder of type 3 but is still recorded as 11. Both 255 and 15, the first
// value past the table, clear the decoder and record 0xFF, so no stale decoder stays selected.
TEST(TaVertex, DecoderSelection) {
  DCRuntime rt;
  pvr_select_vertex_decoder(rt, 11);
  EXPECT_EQ(rt.ta_parser.decoder, &pvr_decode_vertex_t3);
  EXPECT_EQ(rt.ta_parser.decoder_type, 11);
  pvr_select_vertex_decoder(rt, 255);
  EXPECT_EQ(rt.ta_parser.decoder, nullptr);
  EXPECT_EQ(rt.ta_parser.decoder_type, 0xFF);
  pvr_select_vertex_decoder(rt, 15);
  EXPECT_EQ(rt.ta_parser.decoder, nullptr);
  EXPECT_EQ(rt.ta_parser.decoder_type, 0xFF);
}

// 64-byte floating-colour vertices get their colours packed from the second half.
TEST(TaVertex, FloatColourVerticesPackTheSecondHalf) {
  DCRuntime rt;
  RasterLog log;
  feed(rt, poly(poly_pcw(0, 1, true)));
  ASSERT_EQ(rt.pvr_cur_state.vertex_type, 5);
  for (int i = 0; i < 3; ++i) {
    // Y is the square of X, giving (0,0), (1,1) and (2,4): points on one line would make a
    // triangle without area.
    feed(rt, vtx(i == 2, float(i), float(i * i), 1, fbits(0.5f), fbits(0.25f)));
    // Two groups of alpha, red, green, blue: 1, 1, 0, 0 packs to 0xFFFF0000 and 0.5, 0, 0, 1 to
    // 0x800000FF.
    feed(rt, {fbits(1), fbits(1), fbits(0), fbits(0), fbits(0.5f), fbits(0), fbits(0), fbits(1)});
  }
  ASSERT_EQ(log.tris.size(), 1u);
  EXPECT_EQ(log.tris[0][0].colour, 0xFFFF0000u);
  EXPECT_EQ(log.tris[0][0].offset_colour, 0x800000FFu);
  EXPECT_EQ(log.tris[0][0].u, 0.5f);
  EXPECT_EQ(log.tris[0][2].y, 4.0f);
}

// The type-7 switches whiten types 7 and 8 only, in the decoders and the typed runs.
TEST(TaVertexDeathTest, TypeSevenUnlitWhitensTypesSevenAndEight) {
  // The threadsafe style runs the program again for the child, so no setting read by an earlier
  // test carries over, and the variable set there does not reach later tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 3 on success and 4 on a wrong colour, so a crash or an ordinary exit
  // cannot pass for success. The bulk strip count of 1 proves that the four vertices took the
  // typed run.
  EXPECT_EXIT(
      {
        platform::set_env("MLV_PVR_TYPE7_UNLIT", "1");
        DCRuntime rt;
        rt.pvr_cur_state.face_colour = 0x80FF8040u;
        rt.pvr_cur_state.face_offset_colour = 0x80FF8040u;
        alignas(4) u8 b[64] = {};
        const u32 half = fbits(0.5f);
        std::memcpy(b + 24, &half, 4);
        std::memcpy(b + 28, &half, 4);
        int bad = 0;
        for (u8 t : {7, 8}) {
          // Both face colours are tinted and both intensities are 0.5, so ordinary shading could
          // give neither white nor a zero offset.
          const PVRSoftVertex v = pvr_vertex_decoder_for(t)(rt, b);
          bad += v.colour != 0xFFFFFFFFu || v.offset_colour != 0;
        }
        for (u8 t : {13, 14}) bad += pvr_vertex_decoder_for(t)(rt, b).colour != 0x807F4020u;
        rt.pvr_mt_fast_path = 1;
        rt.ta_provenance_enabled = 1;
        stage(rt, poly(poly_pcw(0, 2, true), 0, 0, 0, fbits(1), fbits(1), fbits(1), fbits(1)));
        for (int i = 0; i < 4; ++i) stage(rt, vtx(i == 3, float(i), 0, 1, 0, 0, half, half));
        pvr_ta_replay_staged(rt);
        for (const PVRSoftVertex& v : rt.soft_vertices) bad += v.colour != 0xFFFFFFFFu || v.offset_colour != 0;
        std::exit(bad == 0 && rt.soft_vertices.size() == 4 && rt.ta_bulk_strips == 1 ? 3 : 4);
      },
      testing::ExitedWithCode(3), "");
}
