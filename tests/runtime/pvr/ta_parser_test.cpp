// The TA parameter parser: control words to render state, 64-byte global
// parameters, sprites, lists, clips, packing and its diagnostic lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/core/mmio/holly_irq.h"
#include "runtime/core/time_test_util.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/ta/ta_intake.h"
#include "tests/runtime/pvr/ta_packets.h"

using namespace maltavane_generated;
using namespace ta_test;

namespace {

std::unique_ptr<DCRuntime> make() { return std::make_unique<DCRuntime>(); }

// Bit 26 works in reverse: setting it must decode to z_write 0.
constexpr u32 kIsp = 4u << 29 | 2u << 27 | 1u << 26 | 1u << 21 | 1u << 20;
// Most fields get a non-zero value that differs from their neighbours', so a wrong shift or mask
// shows up as a wrong number. Bit 19 is inverted, and setting it must give texture_alpha 0.
constexpr u32 kTsp = 4u << 29 | 5u << 26 | 1u << 25 | 1u << 24 | 2u << 22 | 1u << 21 | 1u << 20 | 1u << 19 | 3u << 17 |
                     1u << 15 | 2u << 13 | 1u << 12 | 9u << 8 | 3u << 6 | 5u << 3 | 2u;

}  // namespace

TEST(TaParser, ControlWordsDecodeIntoTheRenderState) {
  auto rt = make();
  const u32 pcw = poly_pcw(4, 0, true, true, true) | 1u << 7 | 2u << 16 | 1u << 1;
  // Bits 25 and 26 are stride and scan order here, but they also lie inside the palette selector
  // field at bits 21-26.
  const u32 tcw = 1u << 26 | 1u << 25 | 1u << 27 | 0x1234u | 0x2Au << 21 | 1u << 30;
  feed(*rt, poly(pcw, kIsp, kTsp, tcw));
  const PVRRenderState& s = rt->pvr_cur_state;
  EXPECT_EQ(s.texture, 1);
  EXPECT_EQ(s.gouraud, 1);
  EXPECT_EQ(s.offset, 1);
  EXPECT_EQ(s.uv16, 1);
  EXPECT_EQ(s.shadow, 1);
  EXPECT_EQ(s.two_volumes, 0);
  EXPECT_EQ(s.user_clip_mode, 2);
  EXPECT_EQ(s.list_type, 4);
  EXPECT_EQ(s.col_type, 0);
  EXPECT_EQ(s.vertex_type, 4);
  EXPECT_EQ(s.vertex_64, 0);
  EXPECT_EQ(s.depth_mode, 4);
  EXPECT_EQ(s.cull_mode, 2);
  EXPECT_EQ(s.z_write, 0);
  EXPECT_EQ(s.cache_bypass, 1);
  EXPECT_EQ(s.dcalc_exact, 1);
  EXPECT_EQ(s.src_alpha, 4);
  EXPECT_EQ(s.dst_alpha, 5);
  EXPECT_EQ(s.src_select, 1);
  EXPECT_EQ(s.dst_select, 1);
  EXPECT_EQ(s.fog_control, 2);
  EXPECT_EQ(s.colour_clamp, 1);
  EXPECT_EQ(s.use_alpha, 1);
  EXPECT_EQ(s.texture_alpha, 0);
  EXPECT_EQ(s.flip_uv, 3);
  EXPECT_EQ(s.clamp_uv, 1);
  EXPECT_EQ(s.filter_mode, 2);
  EXPECT_EQ(s.super_sample, 1);
  EXPECT_EQ(s.mip_d_adjust, 9);
  EXPECT_EQ(s.shading, 3);
  // Sizes are 8 shifted left by the three-bit field: 8 << 5 = 256 wide and 8 << 2 = 32 high.
  EXPECT_EQ(s.tex_width, 256);
  EXPECT_EQ(s.tex_height, 32);
  EXPECT_EQ(s.pixel_format, 1);
  EXPECT_EQ(s.scan_order, 1);
  EXPECT_EQ(s.stride_select, 1);
  EXPECT_EQ(s.vq, 1);
  EXPECT_EQ(s.mipmapped, 0);
  // Computed from the word because the stride bit falls into the field as well: 0x2A with bit 4
  // added reads back as 0x3A.
  EXPECT_EQ(s.palette_selector, (tcw >> 21) & 0x3F);
  // The address field counts 8-byte units, so 0x1234 becomes byte address 0x91A0.
  EXPECT_EQ(s.tex_addr, 0x1234u << 3);
  // A polygon header carries no sprite colours, so the state must hold the neutral pair: white
  // base and zero offset.
  EXPECT_EQ(s.sprite_base_colour, 0xFFFFFFFFu);
  EXPECT_EQ(s.sprite_offset_colour, 0u);
  EXPECT_EQ(s.source, 1);
  EXPECT_EQ(s.pc, 0x8C001000u);
  EXPECT_EQ(s.sequence, 1u);
  EXPECT_EQ(rt->ta_parser.decoder_type, 4);
  // The header already selects the vertex decoder, so the vertices that follow need no decision of
  // their own.
  EXPECT_EQ(rt->ta_parser.decoder, &pvr_decode_vertex_t4);
}

TEST(TaParser, MipmapsAndPaletteFormatsDropScanAndStride) {
  struct Case {
    u32 tcw;
    u8 scan, stride;
    u16 height;
  };
  // Each row sets both the scan and the stride bit, so a zero in the result means the format
  // overrode them. kTsp asks for 256 by 32, and the mipmapped row must replace the height with the
  // width. The last row, with pixel format 2, shows both bits surviving.
  const Case cases[] = {
      {1u << 26 | 1u << 25 | 1u << 31, 0, 0, 256},  // mipmapped: square, twiddled
      {1u << 26 | 1u << 25 | 5u << 27, 0, 0, 32},   // 4-bit palette
      {1u << 26 | 1u << 25 | 6u << 27, 0, 0, 32},   // 8-bit palette
      {1u << 26 | 1u << 25 | 2u << 27, 1, 1, 32},
  };
  for (const Case& c : cases) {
    auto rt = make();
    feed(*rt, poly(poly_pcw(0, 0, true), 0, kTsp, c.tcw));
    SCOPED_TRACE(c.tcw);
    EXPECT_EQ(rt->pvr_cur_state.scan_order, c.scan);
    EXPECT_EQ(rt->pvr_cur_state.stride_select, c.stride);
    EXPECT_EQ(rt->pvr_cur_state.tex_height, c.height);
  }
}

TEST(TaParser, VertexTypeOfEveryObjectControlCombination) {
  // texture, volumes, colour type, uv16 -> type
  struct Case {
    bool tex, vol;
    u8 col;
    bool uv16;
    u8 type;
  };
  // Type 255 means that no vertex format exists, as for two volumes with float colours (colour
  // type 1). Colour types 2 and 3 share a vertex type because they differ only in where the face
  // colour comes from, and uv16 has its own type only when texture is set.
  const Case cases[] = {
      {false, false, 0, false, 0}, {false, false, 1, false, 1}, {false, false, 2, false, 2},
      {false, false, 3, false, 2}, {false, true, 0, false, 9},  {false, true, 1, false, 255},
      {false, true, 2, false, 10}, {true, false, 0, false, 3},  {true, false, 0, true, 4},
      {true, false, 1, false, 5},  {true, false, 1, true, 6},   {true, false, 2, false, 7},
      {true, false, 3, true, 8},   {true, true, 0, false, 11},  {true, true, 0, true, 12},
      {true, true, 1, true, 255},  {true, true, 2, false, 13},  {true, true, 3, true, 14},
  };
  for (const Case& c : cases) {
    // The function depends on the state alone, so no machine or packet is needed.
    PVRRenderState s;
    s.texture = c.tex;
    s.two_volumes = c.vol;
    s.col_type = c.col;
    s.uv16 = c.uv16;
    EXPECT_EQ(pvr_vertex_type_for_state(s), c.type) << c.tex << c.vol << int{c.col} << c.uv16;
  }
}

TEST(TaParser, SixtyFourByteGlobalParametersTakeTheFaceColoursFromTheSecondPacket) {
  auto rt = make();
  // Two volumes, intensity: 64 bytes, only the first 16 bytes of the second half count.
  feed(*rt, poly(poly_pcw(0, 2, false, false, false, true)));
  // A continuation of 1 makes the parser take the next packet as the header's second half,
  // whatever its first word looks like.
  EXPECT_EQ(rt->ta_parser.continuation, 1);
  // The order is alpha, red, green, blue: 1, 0.5, 0, 1 packs to 0xFF8000FF. The four trailing ones
  // are a trap, since reading them would make the offset colour white instead of 0.
  feed(*rt, {fbits(1.0f), fbits(0.5f), fbits(0.0f), fbits(1.0f), fbits(1.0f), fbits(1.0f), fbits(1.0f), fbits(1.0f)});
  EXPECT_EQ(rt->ta_parser.continuation, 0);
  EXPECT_EQ(rt->pvr_cur_state.face_colour, 0xFF8000FFu);
  EXPECT_EQ(rt->pvr_cur_state.face_offset_colour, 0u);
  EXPECT_EQ(rt->pvr_cur_state.vertex_type, 10);
  // Textured with offset: both face colours.
  feed(*rt, poly(poly_pcw(0, 2, true, true)));
  // The second group of four is the offset colour: 0.5, 0.25, 0 and 2.0 become 0x80, 0x40, 0x00
  // and 0xFF, the last one clamped.
  feed(*rt, {fbits(1.0f), fbits(0.0f), fbits(1.0f), fbits(0.0f), fbits(0.5f), fbits(0.25f), fbits(0.0f), fbits(2.0f)});
  EXPECT_EQ(rt->pvr_cur_state.face_colour, 0xFF00FF00u);
  EXPECT_EQ(rt->pvr_cur_state.face_offset_colour, 0x804000FFu);
  // Colour type 3 keeps both.
  feed(*rt, poly(poly_pcw(0, 3, true, true)));
  // Colour type 3 reuses the previous face colours, so its header is complete in 32 bytes and no
  // second half is awaited.
  EXPECT_EQ(rt->ta_parser.continuation, 0);
  EXPECT_EQ(rt->pvr_cur_state.face_colour, 0xFF00FF00u);
  EXPECT_EQ(rt->pvr_cur_state.face_offset_colour, 0x804000FFu);
  // A 32-byte intensity header takes its face colour from words 4-7.
  feed(*rt, poly(poly_pcw(0, 2), 0, 0, 0, fbits(1.0f), fbits(1.0f), fbits(0.0f), fbits(0.0f)));
  EXPECT_EQ(rt->pvr_cur_state.face_colour, 0xFFFF0000u);
}

TEST(TaParser, SpriteTailIsNeverReadAsAControlWord) {
  auto rt = make();
  RasterLog log;
  // The top three bits are 5, a sprite. Words 4 and 5 hold its base and offset colours.
  feed(*rt, poly(0xA0000000u, 0, 0, 0, 0x11223344u, 0x55667788u));  // sprite, opaque
  EXPECT_EQ(rt->ta_parser.sprite_mode, 1);
  EXPECT_EQ(rt->pvr_cur_state.sprite_base_colour, 0x11223344u);
  EXPECT_EQ(rt->pvr_cur_state.sprite_offset_colour, 0x55667788u);
  // A (0, 10), B (10, 10), C (10, 0), D (0, 0), all at depth 1.
  feed(*rt, {0xE0000000u, fbits(0), fbits(10), fbits(1), fbits(10), fbits(10), fbits(1), fbits(10)});
  // The tail's first word (C's y, 0.0) reads as an end of list; it is coordinates.
  feed(*rt, {fbits(0), fbits(1), fbits(0), fbits(0), 0, 0, 0, 0});
  // Had the tail been parsed as a control word, its leading zero would have closed the list.
  EXPECT_EQ(rt->ta_lists.list_open, 1);
  // The type bits of the tail are counted apart from real parameters, so by_param_type[0] stays at
  // zero.
  EXPECT_EQ(rt->pvr_front_stats.sprite_tail_types[0], 1u);
  EXPECT_EQ(rt->pvr_front_stats.by_param_type[0], 0u);
  EXPECT_EQ(rt->pvr_front_stats.sprites_drawn, 1u);
  EXPECT_EQ(rt->pvr_front_stats.accepted_vertices, 4u);  // a drawn sprite's four
  // The quad is drawn as two triangles, the second of which ends in D.
  ASSERT_EQ(log.tris.size(), 2u);
  EXPECT_EQ(log.tris[0][0].colour, 0x11223344u);
  EXPECT_EQ(log.tris[1][2].x, 0.0f);  // D
  EXPECT_EQ(log.tris[1][2].y, 0.0f);
  // The packets carry no depth for D. It has to follow from the plane through A, B and C, which
  // here lies at depth 1 throughout.
  EXPECT_EQ(log.tris[1][2].z, 1.0f);
  EXPECT_EQ(log.tris[1][1].y, 0.0f);  // C
  EXPECT_EQ(rt->ta_list_pending, 1);
}

TEST(TaParser, EndOfListRaisesItsInterruptOnlyOutsideAReplay) {
  for (const bool replay : {false, true}) {
    auto rt = make();
    feed(*rt, poly(poly_pcw(2, 0)));
    // Set after the header, so that just the end of list is parsed under the replay flag.
    rt->ta_replay_active = replay;
    // Cleared so that the bits checked below can come only from the end of list.
    rt->holly_irq_pending[0] = 0;
    feed(*rt, end_of_list(4));  // the open list's type wins over the packet's
    EXPECT_EQ(rt->ta_lists.last_ended_list, 2);
    EXPECT_EQ(rt->ta_lists.ended_lists, 1u << 2);
    EXPECT_EQ(rt->ta_lists.list_open, 0);
    EXPECT_EQ(rt->ta_parser.decoder_type, 0xFF);
    // The list bookkeeping above is the same in both runs; the interrupt alone depends on the
    // replay flag.
    EXPECT_EQ((rt->holly_irq_pending[0] & kHollyNrmTransListEnd) != 0, !replay);
    EXPECT_EQ(rt->holly_irq_pending[0] & kHollyNrmPunchThroughListEnd, 0u);
  }
}

TEST(TaParser, EndOfListWithoutAnOpenListEndsThePacketsListType) {
  auto rt = make();
  // Nothing has opened a list, so bits 24 and up of the packet itself name list 4, the
  // punch-through list.
  feed(*rt, end_of_list(4));
  EXPECT_EQ(rt->ta_lists.last_ended_list, 4);
  EXPECT_NE(rt->holly_irq_pending[0] & kHollyNrmPunchThroughListEnd, 0u);
}

TEST(TaParser, WithoutListInitALowerListEndsTheFrame) {
  for (const bool inited : {false, true}) {
    auto rt = make();
    // Zero stands for a program that never initialised a list, in which case the parser must find
    // the frame boundary from the order of the lists.
    rt->ta_list_inits = inited ? 1 : 0;
    feed(*rt, poly(poly_pcw(0, 0)));
    // The vertex is what makes the list pending; without it there would be no frame content for
    // the later header to end.
    feed(*rt, vtx(false, 0, 0, 1, 0, 0, 0xFF00FF00u));
    EXPECT_EQ(rt->ta_list_pending, 1);
    feed(*rt, end_of_list());
    feed(*rt, poly(poly_pcw(2, 0)));  // a later list: still the same frame
    EXPECT_EQ(rt->ta_list_pending, 1);
    feed(*rt, end_of_list());
    feed(*rt, poly(poly_pcw(0, 0)));  // back to the first list: a new frame
    // Going from list 2 back to list 0 ends the frame only if no list init was seen. With one
    // counted, the pending flag stays at 1.
    EXPECT_EQ(rt->ta_list_pending, inited ? 1 : 0) << inited;
  }
}

TEST(TaParser, UserClipReachesTheStateAtTheNextGlobalParameter) {
  auto rt = make();
  feed(*rt, poly(poly_pcw(0, 0)));
  // Words 4-7 are x min, y min, x max and y max. The values are too large on purpose: x keeps six
  // bits and y five, so 0xFF gives 0x3F and 0x1F, and 0x2E gives 0x0E.
  feed(*rt, {0x20000000u, 0, 0, 0, 0xFFu, 0xFFu, 0x13u, 0x2Eu});
  // The clip is held in the parser until a header copies it, so the polygon already open keeps its
  // own state.
  EXPECT_EQ(rt->pvr_cur_state.user_clip_valid, 0);
  feed(*rt, poly(poly_pcw(0, 0) | 3u << 16));
  const PVRRenderState& s = rt->pvr_cur_state;
  EXPECT_EQ(s.user_clip_valid, 1);
  EXPECT_EQ(s.user_clip_mode, 3);
  EXPECT_EQ(s.clip_x_min, 0x3F);
  EXPECT_EQ(s.clip_y_min, 0x1F);
  EXPECT_EQ(s.clip_x_max, 0x13);
  EXPECT_EQ(s.clip_y_max, 0x0E);
  // List resets keep the clip.
  pvr_ta_list_reset(*rt, true);
  feed(*rt, poly(poly_pcw(0, 0)));
  // The header after the full reset sent no new clip, so 0x13 can only be the rectangle from
  // before it.
  EXPECT_EQ(rt->pvr_cur_state.clip_x_max, 0x13);
}

TEST(TaParser, PackingAndIntensityExamples) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float argb[4];
    u32 packed;
  };
  // Finite values are clamped to 0..1 and rounded: 0.5 gives 0x80, 0.999 gives 0xFF and 0.003
  // gives 0x01. NaN becomes 0, and so does infinity, unlike 2.0, which saturates to 0xFF.
  const Case cases[] = {
      {{1.0f, 0.5f, 0.0f, nan}, 0xFF800000u},
      {{2.0f, -1.0f, 0.25f, 1.0f}, 0xFF0040FFu},
      {{INFINITY, 1e-9f, 0.999f, 0.003f}, 0x0000FF01u},
  };
  for (const Case& c : cases) EXPECT_EQ(pvr_pack_float_argb(c.argb), c.packed);
  // Alpha passes through unscaled and the colours round down: 0xFF at one half is 127.5 and
  // becomes 0x7F. A NaN or negative factor gives black with the alpha kept, and a factor of 2.0
  // gives 0xFE rather than 0xFF.
  EXPECT_EQ(pvr_scale_colour(0x80FF8040u, 0.5f), 0x807F4020u);
  EXPECT_EQ(pvr_scale_colour(0x80FF8040u, nan), 0x80000000u);
  EXPECT_EQ(pvr_scale_colour(0x80FF8040u, -1.0f), 0x80000000u);
  EXPECT_EQ(pvr_scale_colour(0xFFFFFFFFu, 2.0f), 0xFFFEFEFEu);
}

TEST(TaParser, ModifierVolumesCountTrianglesAndDrawNothing) {
  auto rt = make();
  RasterLog log;
  // List type 1 is a modifier volume, so the header sets no vertex type and leaves 0xFF there, yet
  // its depth mode is still decoded.
  feed(*rt, poly(poly_pcw(1, 0), 3u << 29 | 1u << 27));
  EXPECT_EQ(rt->ta_parser.modifier_mode, 1);
  EXPECT_EQ(rt->pvr_cur_state.vertex_type, 0xFF);
  EXPECT_EQ(rt->pvr_cur_state.depth_mode, 3);
  feed(*rt, vtx(false, 0, 0, 1));
  // A volume triangle takes 64 bytes. The first packet leaves continuation 3, and the next one
  // completes the triangle, even though both start with a vertex control word.
  EXPECT_EQ(rt->ta_parser.continuation, 3);
  feed(*rt, vtx(false, 5, 5, 1));
  EXPECT_EQ(rt->pvr_front_stats.modvol_tris, 1u);
  // The list counts as pending although no triangle reaches the rasteriser and no soft vertex is
  // kept.
  EXPECT_EQ(rt->ta_list_pending, 1);
  EXPECT_TRUE(log.tris.empty());
  EXPECT_TRUE(rt->soft_vertices.empty());
}

TEST(TaParser, VerticesOutsideAListAreDropped) {
  auto rt = make();
  // No header came first, so the vertex is counted as outside and must not mark any list as
  // pending.
  feed(*rt, vtx(true, 0, 0, 1));
  EXPECT_EQ(rt->pvr_front_stats.vertices_outside, 1u);
  EXPECT_EQ(rt->ta_list_pending, 0);
}

TEST(TaParser, ListResetsKeepWhatTheirRegisterKeeps) {
  auto rt = make();
  feed(*rt, poly(poly_pcw(0, 0)));
  feed(*rt, end_of_list());
  feed(*rt, poly(poly_pcw(2, 0)));
  // Set by hand, since no vertex was fed that would have raised it.
  rt->ta_list_pending = 1;
  // With false, the open list and the decoder are dropped, while the record of ended lists and the
  // pending flag survive.
  pvr_ta_list_reset(*rt, false);
  EXPECT_EQ(rt->ta_lists.list_open, 0);
  EXPECT_EQ(rt->ta_lists.open_list_type, 0xFF);
  EXPECT_EQ(rt->ta_lists.last_ended_list, 0);
  EXPECT_EQ(rt->ta_list_pending, 1);
  EXPECT_EQ(rt->ta_parser.decoder_type, 0xFF);
  // With true, that history goes too: last_ended_list returns to 0xFF, its value for none.
  pvr_ta_list_reset(*rt, true);
  EXPECT_EQ(rt->ta_lists.last_ended_list, 0xFF);
  EXPECT_EQ(rt->ta_lists.ended_lists, 0u);
  EXPECT_EQ(rt->ta_list_pending, 0);
}

TEST(TaParser, PacketLimitEndsTheRunWithItsMessage) {
  auto rt = make();
  // The second packet reaches the limit, so the header passes and the end of list throws.
  rt->pvr_stop_after_packets = 2;
  feed(*rt, poly(poly_pcw(0, 0)));
  testing::internal::CaptureStdout();
  try {
    feed(*rt, end_of_list());
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "PVR probe packet limit reached (2)");
  }
  // Stands outside the try block so that the capture is released whether or not the call threw.
  testing::internal::GetCapturedStdout();
}

TEST(TaParserLines, ImpossibleVertexLinesOnce) {
  auto rt = make();
  // ISP bit 25 claims a texture that the control word does not, which explains objisp-conflicts=1
  // below. The header is fed before the capture starts, so a line about that conflict stays out of
  // the compared text.
  feed(*rt, poly(poly_pcw(0, 0), 0x02000000u, 0x00400000u, 0x1u, 0, 0, 0, 0), 2, 0x8C0ABC00u);
  testing::internal::CaptureStderr();
  feed(*rt, vtx(false, NAN, 2.0f, 0.5f, 0, 0, 0xFF0000FFu), 2, 0x8C0ABC20u);
  // The second bad vertex must print nothing and still raise both counters to 2.
  feed(*rt, vtx(false, INFINITY, 2.0f, 0.5f), 2, 0x8C0ABC40u);
  const std::string err = testing::internal::GetCapturedStderr();
  // The vertex is packet 2, after its header. The raw bytes are little-endian, so NaN shows as 00
  // 00 C0 7F.
  EXPECT_EQ(err,
            "[PVR BAD-VTX] first impossible vertex packet=2 source=2 pc=0x8C0ABC20 type=0 list=0 clip=0 colfmt=0 "
            "tex=0 uv16=0 volumes=1 shadow=0 fog=1 mipd=0 xyz=nan,2,0.5 uv=0,0\n"
            "[PVR TA-STATE] pcw=0x80000000 isp=0x2000000 tsp=0x400000 tcw=0x1 decoder=0 vbytes=32 hbytes=32 "
            "pending=0 pcw-tex=0 isp-tex=1 objisp-conflicts=1\n"
            "[PVR BAD-VTX] raw32= 00 00 00 E0 00 00 C0 7F 00 00 00 40 00 00 00 3F | 00 00 00 00 00 00 00 00 FF 00 "
            "00 FF 00 00 00 00\n");
  EXPECT_EQ(rt->pvr_front_stats.bad_vertices, 2u);
  EXPECT_EQ(rt->pvr_front_stats.nonfinite_vertices, 2u);
}

TEST(TaParserLines, LegacyTextureConflictLineOnce) {
  auto rt = make();
  testing::internal::CaptureStderr();
  feed(*rt, poly(poly_pcw(0, 0), 0x02000000u), 3, 0x8C0000A0u);
  // The same conflict again adds to the count but must not print a second line.
  feed(*rt, poly(poly_pcw(0, 0), 0x02000000u), 3, 0x8C0000A0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[PVR TA-OBJCTRL] first legacy OR Texture conflict pcw=0x80000000 isp=0x2000000 pcw-tex=0 isp-tex=1 "
            "decoder=0 source=3 pc=0x8C0000A0\n");
  // The control word wins over the ISP word when the two disagree about texture.
  EXPECT_EQ(rt->pvr_cur_state.texture, 0);
  EXPECT_EQ(rt->pvr_front_stats.legacy_tex_conflicts, 2u);
}

TEST(TaParserLines, ObjectListSetLineAtItsCounts) {
  auto rt = make();
  testing::internal::CaptureStderr();
  // Out of 64 equal packets only the 1st and the 64th are reported. They bypass the store queue,
  // so both prefetch addresses print as 0, and 0x40000000 read as a float is 2.
  for (int i = 0; i < 64; ++i) feed(*rt, {0x40000000u, 0xA0000001u, 0, 0, 0, 0, 0, 0x00FF0000u}, 1, 0x8C000100u);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string bytes =
      "00 00 00 40 01 00 00 A0 00 00 00 00 00 00 00 00|00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF 00";
  EXPECT_EQ(err,
            "[PVR OBJSET] count=1 source=sq pc=0x8C000100 pref=0x0->0x0 pcw=0x40000000 pcw-as-float=2 raw32=" + bytes +
                "\n[PVR OBJSET] count=64 source=sq pc=0x8C000100 pref=0x0->0x0 pcw=0x40000000 "
                "pcw-as-float=2 raw32=" +
                bytes + "\n");
  // The index is the top three bits of word 1: 0xA0000001 >> 29 = 5.
  EXPECT_EQ(rt->pvr_front_stats.object_sets_sq_by_top[5], 64u);
  EXPECT_EQ(rt->pvr_front_stats.object_set_best_count[1], 64u);
}

TEST(TaParserLines, ShortStripLineOnceWhenBadVerticesShortenedIt) {
  auto rt = make();
  rt->pvr_mt_fast_path = 1;
  feed(*rt, poly(poly_pcw(0, 0)), 1, 0x8C000200u);
  testing::internal::CaptureStderr();
  feed(*rt, vtx(false, 0, 0, 1), 1, 0x8C000210u);
  // The NaN vertex is dropped, so the strip closes with two good vertices, one too few for a
  // triangle.
  feed(*rt, vtx(false, NAN, 0, 1), 1, 0x8C000220u);
  feed(*rt, vtx(true, 1, 0, 1), 1, 0x8C000230u);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string want =
      "[PVR SHORT-STRIP] first correlated short strip start-packet=2 end-packet=4 good-vertices=2 bad-delta=1 "
      "source=1 pc=0x8C000230 pcw=0x80000000 decoder=0 list=0\n";
  // The bad vertex prints its own lines first, so only the end of the output is compared.
  ASSERT_GE(err.size(), want.size());
  EXPECT_EQ(err.substr(err.size() - want.size()), want);
  EXPECT_TRUE(rt->soft_vertices.empty());
  EXPECT_EQ(rt->pvr_front_stats.short_bad_hist[1], 1u);
}

TEST(TaStatsLine, TaFiguresFollowThePackets) {
  auto rt = make();
  rt->pvr_mt_fast_path = 1;
  // Counts as a packet too. The total of 13 is this clip, the header, 4 + 2 + 3 vertices, the
  // object list set and the end of list.
  feed(*rt, {0x20000000u, 0, 0, 0, 1, 2, 3, 4});
  feed(*rt, poly(poly_pcw(0, 0)));
  for (int i = 0; i < 4; ++i) feed(*rt, vtx(i == 3, float(i), 0, 1));
  for (int i = 0; i < 2; ++i) feed(*rt, vtx(i == 1, float(i), 1, 1));  // ends short
  // These three never get an end bit, but their triangle still counts: 2 + 0 + 1 = 3 triangles
  // over the three strips.
  for (int i = 0; i < 3; ++i) feed(*rt, vtx(false, float(i), 2, 1));   // cut by the end of list
  feed(*rt, {0x40000000u, 0, 0, 0, 0, 0, 0, 0});
  feed(*rt, end_of_list());
  const std::string line = dc_pvr_stats_line(*rt);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(line.rfind("[PVR bootstrap] MMIO reads=0 writes=0 | pvr-mmio=0/0 | QACR writes=0 q0=0x0 q1=0x0", 0), 0u)
      << line;
  // strips: begun, cut, ended long, ended short, late
  for (const char* part : {" | TA packets=13 | vertices=9 | triangles=3 | ", " | user-clip=1/0,0,0,0/1,2,3,4/0/0 | ",
                           " | object-list-set=1 | bad-vtx=0 | ", " | strips=3/1/1/1/0 | ", " | list-end-irqs=1 | ",
                           " | tex-cache=0/0/0/0 | "})
    EXPECT_NE(line.find(part), std::string::npos) << part << "\n" << line;
  const std::string tail = " | gpu=off/0/0/0/0/0/0 present=0/0/0/0 tex=0/0/0 | Holly IRQ=0 ACK_A=0 VB_ACK=0";
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
}

TEST(TaStatsLine, ProfileLineAndTheFastPathsItTurnsOff) {
  // The clock moves only when set, so every duration below is exact.
  time_test::FakeClock clock(1000000);
  auto rt = make();
  rt->pvr_gpu = 1;
  rt->pvr_mt = 1;
  // Derives the fast-path flags from the two settings just changed.
  dc_pvr_refresh_fastpaths(*rt);
  ASSERT_EQ(rt->pvr_gpu_fast_path, 1);
  // Starts the timer at the current clock and turns both fast paths off while profiling lasts.
  dc_pvr_set_profile(*rt, true);
  EXPECT_EQ(rt->pvr_prof.on, 1);
  EXPECT_EQ(rt->pvr_prof.counters, 1);
  EXPECT_EQ(rt->pvr_prof.start_ns, 1000000u);
  EXPECT_EQ(rt->pvr_gpu_fast_path, 0);
  EXPECT_EQ(rt->pvr_mt_fast_path, 0);

  clock.set(5000000);
  // 5,000,000 - 1,000,000 ns is 4 ms. No frame has been counted yet, so average and rate print as
  // 0 instead of dividing by zero.
  EXPECT_EQ(dc_pvr_profile_line(*rt, dc_steady_ns()),
            "[PVR profile] total=4.000 ms | raster=0.000 ms | present=0.000 ms | clear=0.000 ms | avg-frame=0.000 ms | "
            "unthrottled=0.000 fps");
  rt->pvr_logical_frames = 2;
  rt->pvr_prof.raster_ns = 1500000;
  rt->pvr_prof.present_ns = 250000;
  rt->pvr_prof.clear_ns = 1234;
  clock.set(9000000);
  // 8 ms over 2 frames averages 4 ms, hence 250 fps, and 1234 ns rounds to 0.001 ms.
  EXPECT_EQ(dc_pvr_profile_line(*rt, dc_steady_ns()),
            "[PVR profile] total=8.000 ms | raster=1.500 ms | present=0.250 ms | clear=0.001 ms | avg-frame=4.000 ms | "
            "unthrottled=250.000 fps");
  testing::internal::CaptureStdout();
  dc_pvr_print_stats(*rt);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n[PVR profile] total="), std::string::npos) << out;

  // Turning it off zeroes the timers and brings the fast paths back without a separate refresh.
  dc_pvr_set_profile(*rt, false);
  EXPECT_EQ(rt->pvr_prof.start_ns, 0u);
  EXPECT_EQ(rt->pvr_prof.raster_ns, 0u);
  EXPECT_EQ(rt->pvr_gpu_fast_path, 1);
  EXPECT_EQ(rt->pvr_mt_fast_path, 1);
  // A start time of 0 means not running, so the total must be 0 and not the raw clock value.
  EXPECT_EQ(dc_pvr_profile_line(*rt, dc_steady_ns()).rfind("[PVR profile] total=0.000 ms |", 0), 0u);
  testing::internal::CaptureStdout();
  dc_pvr_print_stats(*rt);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("[PVR profile]"), std::string::npos);
}

TEST(TaStatsLine, ReplayFiguresUnderTheirLabels) {
  auto rt = make();
  rt->pvr_mt_fast_path = 1;
  rt->ta_provenance_enabled = 1;
  stage(*rt, poly(poly_pcw(0, 2, true, false, true)));  // vertex type 8
  // Bit 0 of i picks x and bit 1 picks y, giving the corners (10,10), (100,10), (10,100) and
  // (100,100), with the strip ended on the last.
  for (int i = 0; i < 4; ++i)
    stage(*rt, vtx(i == 3, 10.0f + 90.0f * (i & 1), 10.0f + 90.0f * (i >> 1), 1, 0x3C003C00u, 0, fbits(1), 0));
  stage(*rt, end_of_list());
  // The staged packets are parsed here, so the replay counters must be read after this call.
  pvr_ta_replay_staged(*rt);
  const u64 f = rt->ta_fast_runs, b = rt->ta_bulk_strips;
  // Six packets were staged: the header, four vertices and the end of list. The vertices form two
  // triangles. Figures that depend on how the replay groups its work are read back from the
  // machine rather than fixed here.
  EXPECT_EQ(dc_pvr_replay_stage_labels(*rt),
            " | pvr-ta-stage=6/1/" + std::to_string(f) + "/4/2/6 | pvr-ta-pack=32+1/64/186 | pvr-prov=on" +
                " | pvr-ta-stage-ms=0 | pvr-tametric=" + std::to_string(rt->ta_typed_vertices) + " | pvr-typed=" +
                std::to_string(rt->ta_typed7_runs) + "/0/" + std::to_string(rt->ta_typed8_runs) + "/4");
  EXPECT_GE(f, 1u);
  EXPECT_EQ(rt->ta_typed_vertices, 4u);
  EXPECT_EQ(dc_pvr_replay_flystrip_label(*rt),
            " | pvr-flystrip=" + std::to_string(b) + "/" + std::to_string(rt->ta_bulk_vertices) +
                "/0 | pvr38=on/cpp38c/indexscratch/capture1copy/ch2bulk/simdtag/homstrip");
  EXPECT_EQ(b, 1u);
}

// The store-queue object-list-set maximum keeps, with its PC and count, the
// store-queue flush that was the last one when the maximum was reached.
TEST(TaParserLines, ObjectListSetMaximumKeepsTheFlushOfItsMoment) {
  auto rt = make();
  rt->pvr_stop_after_packets = 1000;  // every packet parsed as it arrives
  rt->qacr[0] = 0x10;                 // store queue 0 aims at the TA FIFO
  const u32 set[8] = {0x40000000u, 0xA0000001u, 0, 0, 0, 0, 0, 0};
  // Filled once, because a flush leaves the queue's contents in place and every flush below sends
  // the same packet.
  std::memcpy(rt->sq, set, 32);
  // Bit 5 is clear in every address, so all use queue 0, and the addresses differ so that the
  // remembered flush can be told apart. B reaches 3 at 0xE0000100; A then only equals that count
  // and must not replace it.
  struct Flush {
    u32 pc;
    u32 address;
  } flushes[] = {
      {0x8C000100u, 0xE0000000u}, {0x8C000100u, 0xE0000040u},                              // A: 2
      {0x8C000200u, 0xE0000080u}, {0x8C000200u, 0xE00000C0u}, {0x8C000200u, 0xE0000100u},  // B: 3, the maximum
      {0x8C000100u, 0xE0000140u},                                                          // A: 3, no higher
      {0x8C000300u, 0xE0000180u},                                                          // C: 1
  };
  testing::internal::CaptureStderr();
  for (const Flush& f : flushes) dc_pref(*rt, f.address, f.pc);
  testing::internal::GetCapturedStderr();
  TAIntakeCounters c{*rt};
  ASSERT_EQ(rt->pvr_front_stats.object_sets_by_source[1], 7u);
  EXPECT_EQ(rt->pvr_front_stats.object_set_best_pc[1], 0x8C000200u);
  EXPECT_EQ(rt->pvr_front_stats.object_set_best_count[1], 3u);
  EXPECT_EQ(c.objset_best_pref_addr(), 0xE0000100u);
  // QACR0 supplies 0x10000000 and the flush address its low part 0x100.
  EXPECT_EQ(c.objset_best_pref_target(), 0x10000100u);
  EXPECT_EQ(c.last_pref_addr(), 0xE0000180u) << "the last flush moved on";
}
