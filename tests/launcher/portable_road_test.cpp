// The portable folder as built: the console launcher presses PLAY on the
// demo CDIs with a data folder of its own, waits for the runner, and the
// demo's output lands in the session log beside the launcher.
#include <gtest/gtest.h>

#include <set>

#include "launcher_test_util.h"
#include "platform/process.h"
#include "test_env.h"

namespace {

using namespace launcher_test;

#if defined(MLV_DEMO_CDI)

const fs::path kPortable = MLV_PORTABLE_DIR;

std::set<std::string> logs_now() {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kPortable / "logs", ec)) names.insert(e.path().string());
  return names;
}

std::string strip_cr(const std::string& s) {
  std::string o;
  for (char c : s)
    if (c != '\r') o.push_back(c);
  return o;
}

struct Launch {
  platform::ProcessResult run;
  std::string session;  // the session logs this launch added
};

// with_session: collect (and remove) the session logs that appear meanwhile;
// only the test that starts the runner asks, so parallel cases never take
// each other's logs.
Launch launch(const TempDir& local, const std::vector<std::string>& args, bool with_session = false) {
  ScopedEnv env("LOCALAPPDATA", local.str());
  const std::set<std::string> before = logs_now();
  std::vector<std::string> cmd = {(kPortable / ("launcher" + std::string(platform::executable_suffix()))).string()};
  cmd.insert(cmd.end(), args.begin(), args.end());
  Launch l;
  l.run = platform::run_process(cmd, local.str());
  for (const std::string& name : with_session ? logs_now() : std::set<std::string>{})
    if (!before.count(name)) {
      l.session += strip_cr(read_text(name));
      std::error_code ec;
      fs::remove(name, ec);
    }
  return l;
}

TEST(PortableRoad, WaitRunsEachDemoCdiToTheEnd) {
  for (const char* cdi : {MLV_DEMO_CDI, MLV_DEMO_SELFBOOT_CDI}) {
    TempDir local("road");
    const Launch l = launch(local, {"--wait", cdi}, true);
    const std::string out = strip_cr(l.run.output);
    ASSERT_TRUE(l.run.started);
    EXPECT_EQ(l.run.exit_code, 0) << out;
    EXPECT_NE(out.find("[launcher] result: Running MALTAVANE DEMO DISC [cpp38c]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[launcher] runner exit code 0\n"), std::string::npos) << out;
    // the runner's own output went to its session log, not to ours
    EXPECT_EQ(out.find("[DEMO]"), std::string::npos) << out;
    EXPECT_NE(l.session.find("[DEMO] primes below 10000: 1229, collatz(27) steps: 111, done\n"), std::string::npos)
        << cdi << "\n"
        << l.session;
    EXPECT_NE(l.session.find("[Maltavane] returned to host | R0=0 | "), std::string::npos) << l.session;
    // the image is stored as Browse stores it, in the data folder given
    const std::string json = read_text(local.path / "Maltavane" / "launcher.json");
    EXPECT_NE(json.find(std::string("\"disc\": \"") + cdi + "\""), std::string::npos) << json;
    const std::string log = read_text(local.path / "Maltavane" / "launcher-v0.7.log");
    EXPECT_NE(log.find(std::string(" launch disc=\"") + cdi + "\" renderer=0 audio=0 "), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(local.path / "Maltavane" / "portable" / "TIDDLE_LANTERN" / "BOOTSTRAP.BIN"));
  }
}

TEST(PortableRoad, RefusesAnIsoAndAMissingImage) {
  TempDir local("refuse");
  struct Case {
    std::string image, message;
  } cases[] = {
      {MLV_DEMO_DISC_ISO, "This preview accepts .cdi or .gdi files."},
      {local.str("none.cdi"), "The selected game image does not exist."},
  };
  for (const Case& c : cases) {
    const Launch l = launch(local, {"--wait", c.image});
    const std::string out = strip_cr(l.run.output);
    EXPECT_EQ(l.run.exit_code, 2) << out;
    EXPECT_NE(out.find("[launcher] Launch failed: " + c.message + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[launcher] status: Starting"), std::string::npos) << out;
    EXPECT_NE(read_text(local.path / "Maltavane" / "launcher-v0.7.log").find("launch failed: \"" + c.message + "\""),
              std::string::npos);
  }
}

// An empty or blank image is no image: the launcher asks for one and stores
// nothing in its place (not the working folder).
TEST(PortableRoad, EmptyImageAsksForOne) {
  for (const char* image : {"", "  "}) {
    TempDir local("empty");
    const Launch l = launch(local, {image});
    const std::string out = strip_cr(l.run.output);
    EXPECT_EQ(l.run.exit_code, 2) << out;
    EXPECT_NE(out.find("[launcher] Launch failed: Select your original WDMR: Wendimoor .cdi or .gdi first.\n"),
              std::string::npos)
        << out;
    const std::string json = read_text(local.path / "Maltavane" / "launcher.json");
    EXPECT_NE(json.find("\"disc\": \"\""), std::string::npos) << json;
  }
}

TEST(PortableRoad, UsageOnUnknownOptions) {
  TempDir local("usage");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, {"a.cdi", "b.cdi"}, {"--wait", "--wait"}}) {
    const Launch l = launch(local, args);
    EXPECT_EQ(l.run.exit_code, 1);
    EXPECT_NE(l.run.output.find("usage: launcher [--wait] [image]"), std::string::npos) << l.run.output;
  }
}

#endif

}  // namespace
