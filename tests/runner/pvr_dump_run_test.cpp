// A run with --pvr-dump: the frame is written at the end of the run; a path
// that cannot be written ends the run with the dump's message and exit 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner_test_util.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;
using runner_test::run_in_process;
using runner_test::RunResult;
using runner_test::TempCwd;

namespace {

constexpr u32 kBoot = 0x8C008300u;

void ret_zero(SH4Context& ctx, DCRuntime&) {
  ctx.r[0] = 0;
  ctx.pc = ctx.pr;
}
bool attach(DCRuntime* rt) {
  rt->register_target(kBoot, ret_zero);
  return true;
}

class RunnerPvrDump : public testing::Test {
 protected:
  runner_test::RunnerEnv env;
};

TEST_F(RunnerPvrDump, WritesTheFrameAtTheEndOfTheRun) {
  TempCwd cwd("pvr_dump_ok");
  const RunResult r = run_in_process({"--pvr-dump=frame.ppm"}, attach);
  EXPECT_EQ(r.code, 0) << r.console;
  ASSERT_TRUE(std::filesystem::exists("frame.ppm"));
  EXPECT_EQ(std::filesystem::file_size("frame.ppm"), 921615u);
}

TEST_F(RunnerPvrDump, UnwritablePathGivesTheMessageAndExitTwo) {
  TempCwd cwd("pvr_dump_bad");
  const RunResult r = run_in_process({"--pvr-dump=missing/dir/frame.ppm"}, attach);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.console.find("Unable to create PVR software framebuffer dump: missing/dir/frame.ppm"), std::string::npos)
      << r.console;
  EXPECT_FALSE(std::filesystem::exists("missing"));
}

}  // namespace
