// The host exports of the software renderer: the statistics lines, the PPM
// dump and its source buffer, profiling and the fast-path rule.
#include "runtime/pvr/present/pvr_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/core/mmio/mmio.h"
#include "runtime/pvr/pvr_services.h"
#include "soft_test_util.h"
#include "ta_packets.h"

namespace {

using namespace soft_test;

// Binary mode keeps newline bytes as they are on every platform, which the size and offset checks
// need. A file that can't be opened gives an empty vector, so callers assert the size before they
// index into the result.
std::vector<u8> read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Builds a path only and creates nothing. Tests that need a directory, or need one to be absent,
// arrange that themselves.
std::filesystem::path temp(const std::string& name) {
  return std::filesystem::path(testing::TempDir()) / ("mlv_pvr_host_" + name);
}

// Compares the whole line, so a change to any label, separator or field order fails here. The
// tests below look for fragments of the same line and rely on this layout.
TEST(PvrHost, StatisticsLineOfAFreshMachine) {
  auto rt = std::make_unique<DCRuntime>();
  const std::string golden =
      "[PVR bootstrap] MMIO reads=0 writes=0 | pvr-mmio=0/0 | QACR writes=0 q0=0x0 q1=0x0 | SQ writes=0 | SQ commits=0 "
      "pref=0/0 ta=0 txr=0 other=0 | last-pref=0x0->0x0@0x0 | CH2 runs=0 ta=0 txr=0 bytes=0 | G2 runs=0 bytes=0 ch=0 "
      "last=0x0->0x0/0x0 | TA_INIT=0 ISP_START=0 last-pvr=+0x0=0x0 | bg=0/0 | TA packets=0 | vertices=0 | "
      "triangles=0 | translucent-sort=0/0/0 | list-tris=0,0,0,0,0 | modvol=0/0/0 | user-clip=0/0,0,0,0/0,0,0,0/0/0 | "
      "object-list-set=0 | bad-vtx=0 | depth-modes=0,0,0,0,0,0,0,0 | cull-modes=0,0,0,0 | "
      "trans-zwrite-suppressed=0 | sprites=0/0/0/0 | sprite-tail-types=0,0,0,0,0,0,0,0 | ta-fsm=0/0/0 | "
      "strips=0/0/0/0/0 | tex-samples=0 | bilinear=0 | paletted=0 | tex-cache=0/0/0/0 | rtt=0 | logical-frames=0 | "
      "list-end-irqs=0 | render-irqs=0 | fb-read-base=0 | render-starts=0 (guest=0, heuristic=0) | render-done=0 | "
      "vblanks=0 | page-flips=0 | gpu=off/0/0/0/0/0/0 present=0/0/0/0 tex=0/0/0 | Holly IRQ=0 ACK_A=0 VB_ACK=0";
  EXPECT_EQ(dc_pvr_stats_line(*rt), golden);
}

// Frames the guest sends and starts: the statistics count each render start
// (the controller probe's frame number) and the intake's list states.
TEST(PvrHost, RenderStartsAndListStatesAreCountedAsTheGuestSendsThem) {
  using namespace ta_test;
  auto rt = cleared();
  for (int frame = 0; frame < 2; ++frame) {
    stage(*rt, poly(poly_pcw(0, 0)));  // opens an opaque list
    stage(*rt, vtx(false, 10, 10, 1));
    stage(*rt, vtx(false, 60, 10, 1));
    stage(*rt, vtx(true, 10, 60, 1));
    stage(*rt, end_of_list(0));                    // ends it
    stage(*rt, poly(poly_pcw(2, 2, true, true)));  // a 64-byte header opens the next
    stage(*rt, {0, 0, 0, 0, 0, 0, 0, 0});          // its second half
    stage(*rt, end_of_list(2));                    // ends it
    mmio_write32(*rt, 0xA05F8014u, 1);             // STARTRENDER
  }
  mmio_write32(*rt, 0xA05F8014u, 1);  // a render start with nothing drawn counts too
  // Two starts come from the loop and one from the empty start after it. An empty start still
  // advances the frame number.
  EXPECT_EQ(rt->pvr_frames, 3u);
  const std::string line = dc_pvr_stats_line(*rt);
  // Each frame opens two lists, ends two and sends one 64-byte header, so two frames give 4/4/2.
  // The second half of that header must not be taken for a packet of its own, or these figures
  // would shift.
  EXPECT_NE(line.find(" | ta-fsm=4/4/2 | "), std::string::npos) << line;
  EXPECT_NE(line.find(" | render-starts=3 (guest=3, heuristic=0) | "), std::string::npos) << line;
}

TEST(PvrHost, StatisticsFiguresOfTheRasteriser) {
  auto rt = cleared();
  // The rasteriser's triangle counters move only while profiling is on. Without this call the
  // list, depth and cull figures below would stay zero.
  dc_pvr_set_profile(*rt, true);
  PVRRenderState s = plain();
  // List type 2 lands in the third list-tris slot and cull mode 3 in the fourth cull slot. The
  // depth figure appears under mode 6 because translucent triangles test greater-or-equal, and the
  // requested depth write is counted as suppressed.
  s.list_type = 2;
  s.z_write = 1;
  s.cull_mode = 3;
  rt->pvr_cur_state = s;
  draw(*rt, vert(0, 0), vert(16, 0), vert(0, 16));
  rt->pvr_flow.backgrounds_drawn = 4;
  rt->pvr_flow.backgrounds_failed = 1;
  // The six completions split into five from a render start and one other, which the line prints
  // as guest=5, heuristic=1 and render-done=6.
  rt->pvr_flow.completions = 6;
  rt->pvr_flow.completions_start_render = 5;
  rt->pvr_flow.completions_other = 1;
  rt->pvr_flow.render_irqs = 18;
  const std::string line = dc_pvr_stats_line(*rt);
  for (const char* want :
       {" | bg=4/1 |", " | list-tris=0,0,1,0,0 |", " | depth-modes=0,0,0,0,0,0,1,0 |", " | cull-modes=0,0,0,1 |",
        " | trans-zwrite-suppressed=1 |", " | render-irqs=18 |", " (guest=5, heuristic=1) | render-done=6 |"})
    EXPECT_NE(line.find(want), std::string::npos) << want << "\n" << line;
}

TEST(PvrHost, ProfileLine) {
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_prof.on = 1;
  rt->pvr_prof.start_ns = 1000;
  rt->pvr_prof.raster_ns = 2500000;
  rt->pvr_prof.clear_ns = 1000000;
  // The total is now minus start: 40001000 - 1000 ns is 40 ms. With no frames counted yet, the
  // average and the rate print as zero instead of dividing by zero.
  EXPECT_EQ(dc_pvr_profile_line(*rt, 1000 + 40000000),
            "[PVR profile] total=40.000 ms | raster=2.500 ms | present=0.000 ms | clear=1.000 ms | "
            "avg-frame=0.000 ms | unthrottled=0.000 fps");
  rt->pvr_logical_frames = 4;
  // 40 ms over 4 frames is 10 ms a frame, and 1000 / 10 gives 100 frames a second.
  EXPECT_EQ(dc_pvr_profile_line(*rt, 1000 + 40000000),
            "[PVR profile] total=40.000 ms | raster=2.500 ms | present=0.000 ms | clear=1.000 ms | "
            "avg-frame=10.000 ms | unthrottled=100.000 fps");
}

TEST(PvrHost, ProfilingSwitchesTheFastPathsOffAndBack) {
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_gpu = 1;
  rt->pvr_mt = 1;
  // The two fast-path flags are derived from the switches and the profiling state, so after
  // writing a switch directly the test has to refresh them.
  dc_pvr_refresh_fastpaths(*rt);
  EXPECT_TRUE(rt->pvr_gpu_fast_path && rt->pvr_mt_fast_path);
  dc_pvr_set_profile(*rt, true);
  EXPECT_FALSE(rt->pvr_gpu_fast_path || rt->pvr_mt_fast_path);
  EXPECT_EQ(rt->pvr_prof.counters, 1);
  EXPECT_NE(rt->pvr_prof.start_ns, 0u);
  // Switching profiling off restores both paths without another refresh call, and it clears the
  // start time as well.
  dc_pvr_set_profile(*rt, false);
  EXPECT_TRUE(rt->pvr_gpu_fast_path && rt->pvr_mt_fast_path);
  EXPECT_EQ(rt->pvr_prof.start_ns, 0u);
}

TEST(PvrHost, DumpBytes) {
  auto rt = cleared();
  // The multiplier spreads bits over all channels, so swapped channels would show. Pixel 1 becomes
  // 0x9E3779B1, which must be written as 37 79 B1, with the alpha byte dropped.
  for (size_t i = 0; i < rt->soft_fb[0].size(); ++i) rt->soft_fb[0][i] = static_cast<u32>(i * 2654435761u);
  const auto path = temp("dump.ppm");
  dc_pvr_dump_ppm(*rt, path.string());
  const std::vector<u8> got = read_all(path);
  // The header is 3 + 8 + 4 = 15 bytes, and the pixels take 640 * 480 * 3 = 921600.
  ASSERT_EQ(got.size(), 15u + 921600u);
  EXPECT_EQ(std::string(got.begin(), got.begin() + 15), "P6\n640 480\n255\n");
  // The second pixel proves the three-byte stride. The last one starts at 15 + 3 * 307199 = 921612
  // and fills the final three bytes, so rows carry no padding.
  for (size_t i : {size_t{0}, size_t{1}, size_t{640 * 479 + 639}}) {
    const u32 w = rt->soft_fb[0][i];
    EXPECT_EQ(got[15 + 3 * i], (w >> 16) & 0xFF);
    EXPECT_EQ(got[15 + 3 * i + 1], (w >> 8) & 0xFF);
    EXPECT_EQ(got[15 + 3 * i + 2], w & 0xFF);
  }
}

TEST(PvrHost, DumpSourceBuffer) {
  auto rt = cleared();
  // Each buffer gets its own first word, so the value read back tells which buffer was chosen.
  rt->soft_fb[0][0] = 0xFF000001u;
  rt->soft_fb[1][0] = 0xFF000002u;
  rt->soft_fb[2][0] = 0xFF000003u;
  EXPECT_EQ(pvr_dump_source(*rt)[0], 0xFF000001u);  // nothing finished yet: the frame being drawn
  rt->pvr_flow.swapped = 1;
  EXPECT_EQ(pvr_dump_source(*rt)[0], 0xFF000002u);  // a pass has finished, no flip yet
  // The swapped flag is still set here, so this also checks that a flip takes precedence over a
  // finished pass.
  rt->pvr_flips = 1;
  EXPECT_EQ(pvr_dump_source(*rt)[0], 0xFF000003u);  // after the first flip: the displayed frame
}

TEST(PvrHost, DumpAfterAPassWithTheDeviceClockOnIsTheFinishedFrame) {
  auto rt = cleared();
  rt->device_clock_enabled = 1;
  PVRRenderState s = plain();
  rt->pvr_cur_state = s;
  // All three corners share one colour, so any covered pixel must hold exactly 0x336699, however
  // it is interpolated.
  draw(*rt, vert(0, 0, 1, 0xFF336699u), vert(16, 0, 1, 0xFF336699u), vert(0, 16, 1, 0xFF336699u));
  rt->ta_list_pending = 1;
  pvr_finish_render_pass(*rt, false);
  const auto path = temp("finished.ppm");
  dc_pvr_dump_ppm(*rt, path.string());
  const std::vector<u8> got = read_all(path);
  ASSERT_EQ(got.size(), 921615u);
  // This is pixel (2, 2), well inside the triangle, at byte 15 + 3 * 1282 = 3861.
  const size_t at = 15 + 3 * (2 * 640 + 2);
  EXPECT_EQ(got[at], 0x33);
  EXPECT_EQ(got[at + 1], 0x66);
  EXPECT_EQ(got[at + 2], 0x99);
}

TEST(PvrHost, UnwritableDumpPathThrowsTheMessageAndLeavesNothing) {
  auto rt = cleared();
  const auto dir = temp("no_such_dir");
  // A directory left by an earlier run would make the path writable and the expected error would
  // not come.
  std::filesystem::remove_all(dir);
  const std::string path = (dir / "frame.ppm").string();
  try {
    dc_pvr_dump_ppm(*rt, path);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to create PVR software framebuffer dump: " + path);
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
  dc_pvr_dump_ppm(*rt, "");  // an empty path writes nothing and does not fail
}

// Chosen frames: the flip that shows frame n writes it to the pattern with
// its number; the other flips write nothing.
TEST(PvrHost, ChosenFramesAreWrittenAtTheirFlips) {
  auto rt = cleared();
  const auto dir = temp("chosen");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The list is given unsorted and with a duplicate, and is kept sorted with each frame once.
  dc_pvr_set_dump_frames(*rt, (dir / "f_%u.ppm").string(), {3, 1, 3});
  EXPECT_EQ(rt->pvr_dump_frames, (std::vector<u64>{1, 3}));
  for (u32 n = 1; n <= 4; ++n) {
    // The frame number goes into the blue byte of the first pixel, at file offset 15 + 2 = 17,
    // where the check below reads it. It is written anew before each flip because the flip changes
    // which buffer is shown.
    rt->soft_fb[1][0] = 0xFF000000u | n;  // the finished frame the flip shows
    rt->pvr_vblank_sync = 1;
    pvr_vblank(*rt);
    EXPECT_EQ(rt->pvr_flips, n);
  }
  pvr_vblank(*rt);  // a vblank with nothing new to show is no frame
  for (u32 n = 1; n <= 5; ++n) {
    const auto f = dir / ("f_" + std::to_string(n) + ".ppm");
    // The comparison works both ways: a chosen frame must have its file, and an unchosen one must
    // not.
    ASSERT_EQ(std::filesystem::exists(f), n == 1 || n == 3) << f;
    if (n != 1 && n != 3) continue;
    const std::vector<u8> got = read_all(f);
    ASSERT_EQ(got.size(), 921615u);
    EXPECT_EQ(got[17], n) << f;
  }
  std::filesystem::remove_all(dir);
}

TEST(PvrHost, ChosenFramesNeedANumberedPathAndCountFromOne) {
  auto rt = cleared();
  // Without a %u, every chosen frame would be written to the same name. Frame 0 is refused because
  // flips count from one, and neither refused call may leave frames in the list.
  EXPECT_THROW(dc_pvr_set_dump_frames(*rt, "frame.ppm", {1}), std::runtime_error);
  EXPECT_THROW(dc_pvr_set_dump_frames(*rt, "frame_%u.ppm", {0, 2}), std::runtime_error);
  EXPECT_TRUE(rt->pvr_dump_frames.empty());
  // Every %u is replaced by the number and other percent sequences stay as text, so the pattern
  // does not behave like a printf format with one argument for each conversion.
  EXPECT_EQ(pvr_dump_frame_file("out/%u/f_%u.ppm", 12), "out/12/f_12.ppm");
  EXPECT_EQ(pvr_dump_frame_file("f_%d_%u", 7), "f_%d_7");
}

}  // namespace
