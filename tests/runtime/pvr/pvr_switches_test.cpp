// Debug switches: each is read once per process, so every case runs in a
// fresh process of its own (death-test style "threadsafe" re-runs the test
// binary for the child).
#include "runtime/pvr/pvr_switches.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/env.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/present/pvr_host.h"

using namespace maltavane_generated;

namespace {

// The child sets the variable, reads the switch, changes the variable and
// reads again: the exit code is 1 + the first reading, and 9 when the second
// reading differs.
template <typename Fn>
int child(const char* var, const char* value, Fn read) {
  // A null value leaves the variable as the child inherited it, which is how the unset case is
  // made.
  if (value != nullptr) platform::set_env(var, value);
  const int first = read();
  // The variable gets the opposite of the first reading, so a switch that looks at the environment
  // again is bound to differ.
  platform::set_env(var, first ? "0" : "1");
  // Since the codes start at 1, an ordinary exit with 0 can never pass for a reading: off gives 1
  // and on gives 2.
  std::exit(read() != first ? 9 : 1 + first);
}

}  // namespace

TEST(PvrSwitchesDeathTest, BooleanRuleAndReadOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    int on;
  };
  // The first character decides. Unset, empty or a leading 0 means off, so "0abc" is off, while
  // "false" and "no" are on.
  const Case cases[] = {{nullptr, 0}, {"", 0},    {"0", 0},     {"00", 0}, {"0abc", 0},
                        {"1", 1},     {"yes", 1}, {"false", 1}, {"no", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EXIT(child("MLV_PVR_WIREFRAME", c.value, [] { return pvr_wireframe_enabled() ? 1 : 0; }),
                testing::ExitedWithCode(1 + c.on), "");
  }
}

TEST(PvrSwitchesDeathTest, EveryBooleanSwitchReadsItsOwnVariable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* var;
    bool (*fn)();
  };
  static const Case cases[] = {
      {"MLV_PVR_3D_DEPTH_ALWAYS", pvr_3d_depth_always_enabled},
      {"MLV_PVR_3D_ONLY", pvr_3d_only_enabled},
      {"MLV_PVR_3D_WHITE", pvr_3d_white_enabled},
      {"MLV_PVR_BOARD_GEOMETRY", pvr_board_geometry_enabled},
      {"MLV_PVR_NO_BACKGROUND", pvr_no_background_enabled},
      {"MLV_PVR_TYPE7_GEOMETRY", pvr_type7_geometry_enabled},
      {"MLV_PVR_TYPE7_UNLIT", pvr_type7_unlit_enabled},
      {"MLV_PVR_WIREFRAME", pvr_wireframe_enabled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.var);
    // A static can be used by the lambda without a capture. The child process runs the test body
    // again up to its own case, so the pointer is set there as well.
    static bool (*fn)() = nullptr;
    fn = c.fn;
    // Exit code 2 says that the switch was on under its own variable and stayed on after that
    // variable became 0. A switch tied to another name would read off and exit with 1.
    EXPECT_EXIT(child(c.var, "1", [] { return fn() ? 1 : 0; }), testing::ExitedWithCode(2), "");
  }
}

TEST(PvrSwitches, SourceOnlyModeRule) {
  struct Case {
    char first;
    u8 mode;
  };
  // Letters work in either case: S equals 1 and C equals 2. Characters outside the known ones,
  // such as 4 or x, fall back to mode 0.
  const Case cases[] = {{'\0', 0}, {'0', 0}, {'1', 1}, {'S', 1}, {'s', 1}, {'2', 2},
                        {'C', 2},  {'c', 2}, {'3', 3}, {'4', 0}, {'x', 0}};
  for (const Case& c : cases) EXPECT_EQ(pvr_source_only_mode_for(c.first), c.mode) << c.first;
}

TEST(PvrSwitchesDeathTest, SourceOnlyReadOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The letter c gives mode 2. A second look at the environment would find 1 and give mode 1, and
  // the child would then exit with 9.
  EXPECT_EXIT(
      {
        platform::set_env("MLV_PVR_SOURCE_ONLY", "c");
        const u8 m = pvr_source_only_mode();
        platform::set_env("MLV_PVR_SOURCE_ONLY", "1");
        std::exit(pvr_source_only_mode() == m ? m : 9);
      },
      testing::ExitedWithCode(2), "");
}

TEST(PvrSwitchesDeathTest, FastPathsFollowTheRendererOptionsAndTheSwitches) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* var;
    int fast;  // exit code: 1 + (both fast paths on)
  };
  // The unlit switch is the one listed that leaves the fast paths on; the other four must turn
  // them off even with both renderer options set.
  const Case cases[] = {{nullptr, 2},
                        {"MLV_PVR_TYPE7_UNLIT", 2},
                        {"MLV_PVR_WIREFRAME", 1},
                        {"MLV_PVR_SOURCE_ONLY", 1},
                        {"MLV_PVR_NO_BACKGROUND", 1},
                        {"MLV_PVR_3D_WHITE", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.var ? c.var : "(none)");
    static const char* var = nullptr;
    var = c.var;
    // The child first checks that both paths are off while the options are off, and exits with 9
    // if not. It then sets the options and refreshes again, because the flags change at a refresh
    // and not at the assignment.
    EXPECT_EXIT(
        {
          if (var != nullptr) platform::set_env(var, "1");
          DCRuntime rt;
          dc_pvr_refresh_fastpaths(rt);
          const bool off = !rt.pvr_mt_fast_path && !rt.pvr_gpu_fast_path;
          rt.pvr_mt = 1;
          rt.pvr_gpu = 1;
          dc_pvr_refresh_fastpaths(rt);
          std::exit(!off ? 9 : 1 + (rt.pvr_mt_fast_path && rt.pvr_gpu_fast_path));
        },
        testing::ExitedWithCode(c.fast), "");
  }
}
