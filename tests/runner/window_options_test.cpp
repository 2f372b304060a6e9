// The live window's throttle option takes 0 to 1000 milliseconds; past that
// the option's own error, whatever the number's form.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/runner_options.h"
#include "runner_test_util.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;
using namespace hollisend;

namespace {

// Both option passes over `args`; the failure text or "".
std::string parse(std::vector<std::string> args, RunnerOptions& opts) {
  auto rt = std::make_unique<DCRuntime>();
  SH4Context ctx{};
  // The program name goes in before any pointer is taken, because inserting can move the strings
  // and would leave the entries of argv dangling.
  args.insert(args.begin(), "hollisend");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null follows the argv convention and is not counted, since argc comes from
  // args.size().
  argv.push_back(nullptr);
  try {
    // Pass 1 runs first; if it throws, pass 2 is skipped and its text is the result.
    runner_options_pass1(static_cast<int>(args.size()), argv.data(), opts, *rt);
    runner_options_pass2(static_cast<int>(args.size()), argv.data(), opts, ctx, *rt);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(RunnerWindowOptions, TheThrottleTakesUpToOneSecond) {
  runner_test::RunnerEnv env;
  runner_test::CaptureConsole console;
  struct Case {
    const char* value;
    const char* error;
    u32 kept;
  } cases[] = {
      {"0", "", 0},
      {"16", "", 16},
      {"1000", "", 1000},
      {"0x3E8", "", 1000},
      {"1001", "--pvr-window-throttle-ms must be 0-1000", 0},
      {"4294967295", "--pvr-window-throttle-ms must be 0-1000", 0},
      {"-1", "--pvr-window-throttle-ms must be 0-1000", 0},
      {"zz", "--pvr-window-throttle-ms: invalid stoul argument: \"zz\"", 0},
  };
  // The hex row shows that the base is detected: 0x3E8 is 3*256 + 14*16 + 8 = 1000, just inside
  // the limit.
  for (const Case& c : cases) {
    RunnerOptions opts;
    EXPECT_EQ(parse({std::string("--pvr-window-throttle-ms=") + c.value}, opts), c.error) << c.value;
    // An empty error text marks an accepted value; kept is not compared in the rejected rows.
    if (*c.error == 0) {
      EXPECT_EQ(opts.pvr_window_throttle_ms, c.kept) << c.value;
    }
  }
}

}  // namespace
