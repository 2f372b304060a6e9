// Faults that no handler takes: the fatal line, the flushed log and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runner_test_util.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;
using runner_test::TempCwd;

namespace {

// Volatile makes the compiler load the address at run time, so it can't see a constant bad pointer
// and drop or rewrite the store. Address 16 lies in the lowest page, which common systems leave
// unmapped.
volatile std::uintptr_t g_bad_address = 16;

// Plants the values that the test later looks for in the fatal line, before the store that faults.
void fault(SH4Context&, DCRuntime& rt) {
  rt.cur_block_pc = 0x8C008300u;  // as a block prologue leaves it
  rt.aica_frames = 77;
  // Ends in a newline without a flush, so finding it in the log shows that pending output is kept
  // when the fault comes.
  std::cout << "[TEST] before the fault\n";
  *reinterpret_cast<volatile int*>(g_bad_address) = 1;
}
void do_abort(SH4Context&, DCRuntime& rt) {
  // Differs from the registered 0x8C008300, so the log check can only match the value stored here.
  rt.cur_block_pc = 0x8C008302u;
  std::abort();
}
bool attach_fault(DCRuntime* rt) {
  rt->register_target(0x8C008300u, fault);
  return true;
}
bool attach_abort(DCRuntime* rt) {
  rt->register_target(0x8C008300u, do_abort);
  return true;
}

// Ends abnormally: not a normal exit, and not one of the codes the runner gives itself.
bool ended_by_fault(int status) { return status != 0 && status != 2 && status != 3 && status != 4 && status != 130; }

// With no log or several, returns a count such as "(0 logs)", which fails the searches and shows
// up in their messages.
std::string only_log(const TempCwd& cwd) {
  const auto logs = runner_test::log_files(cwd.dir() / "logs");
  if (logs.size() != 1) return "(" + std::to_string(logs.size()) + " logs)";
  return runner_test::read_text(logs[0]);
}

class RunnerFatal : public testing::Test {
 protected:
  // The threadsafe style starts the test binary again for the child, which runs the test from its
  // beginning up to EXPECT_EXIT.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  runner_test::RunnerEnv env;
};

TEST_F(RunnerFatal, HardwareFaultPrintsTheFatalLineIntoTheLog) {
  TempCwd cwd("fatal_fault");
  // The run happens in the child process, so the parent can judge it only by its exit status and
  // the log on disk.
  EXPECT_EXIT(runner_test::run_in_process({}, attach_fault), ended_by_fault, "");
  const std::string log = only_log(cwd);
  EXPECT_NE(log.find("[TEST] before the fault"), std::string::npos) << log;
  EXPECT_NE(log.find("[Maltavane HOST FATAL] "), std::string::npos) << log;
  EXPECT_NE(log.find(" | guest-pc=0x8C008300 | aica-pc=0x00000000 | aica-frames=77"), std::string::npos) << log;
}

TEST_F(RunnerFatal, AbortNeverLooksLikeAnExitCodeOfTheRunner) {
  TempCwd cwd("fatal_abort");
  EXPECT_EXIT(runner_test::run_in_process({}, attach_abort), ended_by_fault, "");
  const std::string log = only_log(cwd);
  EXPECT_NE(log.find("[Maltavane HOST FATAL] "), std::string::npos) << log;
  EXPECT_NE(log.find("guest-pc=0x8C008302"), std::string::npos) << log;
}

}  // namespace
