// The process entry's last resort: every kind of escaping exception is logged
// and shown once, and the exit code says the launcher failed.
#include "launcher/core/startup_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "launcher_test_util.h"

namespace {

using namespace launcher_test;

// The bodies name int as their return type because a lambda that only throws would be deduced as
// void and would not fit std::function<int()>. A thrown 42 carries no message, so a fixed text
// stands in for what().
TEST(StartupGuard, EveryEscapingExceptionIsLoggedAndShownOnce) {
  struct Case {
    const char* name;
    std::function<int()> body;
    const char* what;
  } cases[] = {
      {"runtime_error", []() -> int { throw std::runtime_error("settings exploded"); }, "settings exploded"},
      {"not a std::exception", []() -> int { throw 42; }, "unknown exception"},
      {"bad_alloc", []() -> int { throw std::bad_alloc(); }, "std::bad_alloc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("guard");
    const launcher::LauncherLog log(dir.str("launcher-v0.7.log"));
    std::vector<std::string> shown;
    EXPECT_EQ(launcher::runGuarded(log, c.body, [&](const std::string& t) { shown.push_back(t); }), 1);
    ASSERT_EQ(shown.size(), 1u);
    // The box ends with the log's path, so the user can find the entry that holds the same
    // message.
    EXPECT_EQ(shown[0], std::string("Launcher crashed unexpectedly: ") + c.what + "\n\nDiagnostics:\n" + log.path());
    EXPECT_NE(read_text(dir.path / "launcher-v0.7.log").find(std::string(" PANIC main: ") + c.what + "\n"),
              std::string::npos);
  }
}

TEST(StartupGuard, ABodyThatEndsGivesItsCodeAndNoBox) {
  TempDir dir("guard_ok");
  const launcher::LauncherLog log(dir.str("launcher-v0.7.log"));
  int boxes = 0;
  // The body's code passes through unchanged. It may itself be 1, the code of a crash, so only the
  // box and the log entry tell the two apart.
  for (int code : {0, 1, 3})
    EXPECT_EQ(launcher::runGuarded(
                  log, [code] { return code; }, [&](auto&) { ++boxes; }),
              code);
  EXPECT_EQ(boxes, 0);
  // The log file comes into being with its first line; building the log and a normal run write
  // none.
  EXPECT_FALSE(fs::exists(dir.path / "launcher-v0.7.log"));
}

}  // namespace
