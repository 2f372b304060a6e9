// A run with --pvr-dump: the frame is written at the end of the run; a path
// that cannot be written ends the run with the dump's message and exit 2,
// and a path that holds something other than a regular file is refused
// before the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_fixtures.h"
#include "runner_test_util.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;
using runner_test::run_in_process;
using runner_test::RunResult;
using runner_test::TempCwd;

namespace {

constexpr u32 kBoot = 0x8C008300u;

int boots = 0;  // runs of the boot routine
void ret_zero(SH4Context& ctx, DCRuntime&) {
  boots += 1;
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

// A FIFO, a character device and a folder at the path are refused before
// the run starts, and stay what they were; a link to a regular file is
// written through.
TEST_F(RunnerPvrDump, APathThatIsNotARegularFileIsRefusedAndLeftAlone) {
  TempCwd cwd("pvr_dump_special");
  struct Case {
    const char* what;
    std::string path;
    std::filesystem::file_type kind;
  };
  std::vector<Case> cases;
  if (file_fixtures::make_fifo("fifo.ppm")) cases.push_back({"FIFO", "fifo.ppm", std::filesystem::file_type::fifo});
  // A device node of our own where the test may make one (root), else the
  // host's null device, which a refused run leaves alone either way.
  if (file_fixtures::make_char_device("device.ppm")) {
    cases.push_back({"device made here", "device.ppm", std::filesystem::file_type::character});
  } else if (std::filesystem::is_character_file("/dev/null")) {
    cases.push_back({"null device", "/dev/null", std::filesystem::file_type::character});
  }
  std::filesystem::create_directory("folder.ppm");
  cases.push_back({"folder", "folder.ppm", std::filesystem::file_type::directory});
  if (file_fixtures::make_fifo("fifo.target") && file_fixtures::make_symlink("fifo.target", "fifo-link.ppm"))
    cases.push_back({"link to a FIFO", "fifo-link.ppm", std::filesystem::file_type::symlink});
  bool separate = false;  // both forms of the option: "--pvr-dump=PATH" and "--pvr-dump PATH"
  for (const Case& c : cases) {
    boots = 0;
    separate = !separate;
    const RunResult r =
        separate ? run_in_process({"--pvr-dump", c.path}, attach) : run_in_process({"--pvr-dump=" + c.path}, attach);
    EXPECT_EQ(r.code, 2) << c.what << "\n" << r.console;
    EXPECT_NE(r.console.find("PVR frame dump path exists and is not a regular file: " + c.path), std::string::npos)
        << c.what << "\n"
        << r.console;
    EXPECT_EQ(boots, 0) << c.what << ": refused before the run";
    EXPECT_EQ(std::filesystem::symlink_status(c.path).type(), c.kind) << c.what;
  }

  std::ofstream("target.ppm") << "old";
  if (file_fixtures::make_symlink("target.ppm", "link.ppm")) {
    boots = 0;
    const RunResult r = run_in_process({"--pvr-dump", "link.ppm"}, attach);
    EXPECT_EQ(r.code, 0) << r.console;
    EXPECT_EQ(boots, 1);
    EXPECT_EQ(std::filesystem::file_size("link.ppm"), 921615u);
  }
}

}  // namespace
