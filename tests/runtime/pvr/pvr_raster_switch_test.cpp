// The debug switches the scan converter and the background plane obey. A
// switch is read once per process, so each case runs in a child process of
// its own (death-test style "threadsafe" re-runs the test binary); the child
// exits 0 when every check held and with the number of the failed check
// otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/env.h"
#include "runtime/core/diag/diag.h"
#include "runtime/pvr/pvr_switches.h"
#include "soft_test_util.h"

namespace {

using namespace soft_test;

constexpr u32 kClear = 0xFF101018u;

[[noreturn]] void finish(int failed) { std::exit(failed); }

void wireframe_child() {
  platform::set_env("MLV_PVR_WIREFRAME", "1");
  auto rt = cleared();
  rt->pvr_cur_state = plain();
  draw(*rt, vert(10, 10, 1, 0xFF0000FFu, 0, 0, 0, 2), vert(60, 10, 1, 0xFF0000FFu, 0, 0, 0, 2),
       vert(10, 60, 1, 0xFF0000FFu, 0, 0, 0, 2));
  if (px(*rt, 30, 10) != 0xFFFF00FFu) finish(1);  // an edge, in the colour of source 2
  if (px(*rt, 20, 20) != kClear) finish(2);       // the interior stays clear
  for (float f : rt->depth_buf)
    if (!std::isinf(f)) finish(3);  // depth untouched
  if (rt->pvr_raster.wire_triangles != 1 || rt->pvr_raster.triangles != 1) finish(4);
  // A band does not restrict the outline.
  PVRDeferredState d;
  static_cast<PVRRenderState&>(d) = plain();
  pvr_soft_raster_triangle(*rt, vert(100, 100, 1, 0, 0, 0, 0, 3), vert(200, 100, 1, 0, 0, 0, 0, 3),
                           vert(100, 200, 1, 0, 0, 0, 0, 3), &d, {}, 0, 10, false);
  if (px(*rt, 150, 100) != 0xFFFFFF00u) finish(5);
  finish(0);
}

void no_background_child() {
  platform::set_env("MLV_PVR_NO_BACKGROUND", "1");
  auto rt = cleared();
  rt->mmio_regs[0x005F808Cu] = 0x7FFFFFF8u;  // a tag that would fail: the switch skips before reading it
  if (!pvr_background_plane(*rt)) finish(1);
  if (!pvr_background_plane(*rt)) finish(2);
  if (rt->pvr_flow.backgrounds_skipped != 1 || rt->pvr_flow.backgrounds_drawn != 0) finish(3);
  pvr_clear_targets(*rt);
  pvr_background_plane(*rt);
  if (rt->pvr_flow.backgrounds_skipped != 2) finish(4);  // once per frame
  if (count_not(*rt, kClear) != 0) finish(5);
  finish(0);
}

void source_only_child() {
  platform::set_env("MLV_PVR_SOURCE_ONLY", "C");
  auto rt = cleared();
  rt->pvr_cur_state = plain();
  draw(*rt, vert(0, 0, 1, 0xFF00FF00u, 0, 0, 0, 1), vert(16, 0, 1, 0xFF00FF00u, 0, 0, 0, 1),
       vert(0, 16, 1, 0xFF00FF00u, 0, 0, 0, 1));
  if (px(*rt, 2, 2) != kClear || rt->pvr_raster.source_filtered != 1) finish(1);
  draw(*rt, vert(0, 0, 1, 0xFF00FF00u, 0, 0, 0, 2), vert(16, 0, 1, 0xFF00FF00u, 0, 0, 0, 2),
       vert(0, 16, 1, 0xFF00FF00u, 0, 0, 0, 2));
  if (px(*rt, 2, 2) != 0xFF00FF00u) finish(2);
  finish(0);
}

void white_3d_child() {
  platform::set_env("MLV_PVR_3D_WHITE", "1");
  auto rt = cleared();
  rt->pvr_cur_state = plain();
  draw(*rt, vert(0, 0, 1, 0xFF00FF00u), vert(16, 0, 2, 0xFF00FF00u), vert(0, 16, 1, 0xFF00FF00u));
  if (px(*rt, 2, 2) != 0xFFFFFFFFu) finish(1);  // depth varies: white
  draw(*rt, vert(20, 0, 1, 0xFF00FF00u), vert(36, 0, 1, 0xFF00FF00u), vert(20, 16, 1, 0xFF00FF00u));
  if (px(*rt, 22, 2) != 0xFF00FF00u) finish(2);  // flat: its own colour
  finish(0);
}

// Flat triangles are dropped and counted; the heartbeat's 3-D probe item
// shows the switch and the count.
void only_3d_child() {
  platform::set_env("MLV_PVR_3D_ONLY", "1");
  auto rt = cleared();
  rt->pvr_cur_state = plain();
  draw(*rt, vert(0, 0, 1, 0xFF00FF00u), vert(16, 0, 1, 0xFF00FF00u), vert(0, 16, 1, 0xFF00FF00u));
  draw(*rt, vert(20, 0, 1, 0xFF00FF00u), vert(36, 0, 1, 0xFF00FF00u), vert(20, 16, 1, 0xFF00FF00u));
  if (px(*rt, 2, 2) != kClear || px(*rt, 22, 2) != kClear) finish(1);  // flat: dropped
  draw(*rt, vert(40, 0, 1, 0xFF00FF00u), vert(56, 0, 2, 0xFF00FF00u), vert(40, 16, 1, 0xFF00FF00u));
  if (px(*rt, 42, 2) != 0xFF00FF00u) finish(2);  // depth varies: drawn
  if (rt->pvr_3d_only_dropped != 2) finish(3);
  if (dc_heartbeat_line(*rt, 0).find(" | pvr-3dprobe=---O/2 | ") == std::string::npos) finish(4);
  finish(0);
}

TEST(SoftRasterSwitchDeathTest, WireframeDrawsOutlinesBySourceAndLeavesDepth) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(wireframe_child(), testing::ExitedWithCode(0), "");
}

TEST(SoftRasterSwitchDeathTest, NoBackgroundSkipsOncePerFrameWithoutReadingVideoRam) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(no_background_child(), testing::ExitedWithCode(0), "");
}

TEST(SoftRasterSwitchDeathTest, SourceOnlyDropsOtherSources) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(source_only_child(), testing::ExitedWithCode(0), "");
}

TEST(SoftRasterSwitchDeathTest, Only3DDropsAndCountsFlatTriangles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(only_3d_child(), testing::ExitedWithCode(0), "");
}

TEST(SoftRasterSwitchDeathTest, White3DPaintsDepthVaryingTriangles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(white_3d_child(), testing::ExitedWithCode(0), "");
}

}  // namespace
