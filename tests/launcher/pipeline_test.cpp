// The launch pipeline on a fake process layer: every failure and its text,
// the tools' and the runner's command lines and environment, one result per
// run, and the runner kept until it ends.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "launcher/core/launch_pipeline.h"
#include "launcher_test_util.h"
#include "platform/env.h"
#include "platform/file.h"

namespace {

using namespace launcher_test;
using launcher::LaunchSnapshot;
using Env = std::vector<std::pair<std::string, std::string>>;

// The child keeps a pointer to the exit code instead of a copy, so a test can end a runner that
// the pipeline already holds by setting FakeProcesses::runner_code. The code must outlive the
// child; in Rig the runner slot is declared after the process layer and is therefore destroyed
// first.
class FakeChild final : public platform::DetachedChild {
 public:
  explicit FakeChild(std::optional<int>* code) : code_(code) {}
  // The timeout is ignored and the answer comes at once, so a launch that checks whether the
  // runner died early costs the tests no time.
  std::optional<int> wait_for(std::uint32_t) override { return *code_; }
  int wait() override { return code_->value_or(0); }

 private:
  std::optional<int>* code_;  // nullopt while it "runs"
};

// Stands in for the file checks, the tools and the runner. By default every path exists, every
// folder can be made, every tool exits with 0 and the runner keeps running; a test changes just
// the field for the failure it wants. Each call is recorded before its outcome is chosen, so
// failed attempts are counted too, except for a probe that throws.
struct FakeProcesses final : launcher::LaunchProcesses {
  std::set<std::string> missing;
  std::string mkdir_error;
  // The key is args[0], the full program path, so the probe and the prepare tool can fail
  // independently.
  std::map<std::string, platform::ProcessResult> results;  // by program; default: exit 0
  std::function<void(const std::vector<std::string>&)> on_run;
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> run_dirs, made;
  std::vector<std::string> runner_args;
  platform::ChildOptions runner_options;
  int runner_starts = 0;
  std::string start_error;         // non-empty: the runner cannot start
  std::optional<int> runner_code;  // the runner's end (nullopt: still running)
  bool throw_on_probe = false;

  bool exists(const std::string& path) override { return !missing.count(path); }
  // Records the path but creates nothing on disk, which is why Rig makes the game cache itself.
  bool makeDirectories(const std::string& path, std::string* error) override {
    made.push_back(path);
    if (mkdir_error.empty()) return true;
    if (error) *error = mkdir_error;
    return false;
  }
  platform::ProcessResult runHidden(const std::vector<std::string>& args, const std::string& cwd) override {
    // Thrown before the call is recorded, so runs stays empty in that case.
    if (throw_on_probe) throw std::runtime_error("probe exploded");
    runs.push_back(args);
    run_dirs.push_back(cwd);
    // The hook acts as the tool's work on disk. It runs before the result is looked up, so its
    // files are written even when the tool is set to fail.
    if (on_run) on_run(args);
    if (auto it = results.find(args[0]); it != results.end()) return it->second;
    platform::ProcessResult ok;
    ok.started = true;
    ok.exit_code = 0;
    ok.output = "tool output that is discarded";
    return ok;
  }
  std::unique_ptr<platform::DetachedChild> startRunner(const std::vector<std::string>& args,
                                                       const platform::ChildOptions& options,
                                                       std::string* error) override {
    // Counted before the failure check, so runner_starts means attempts; zero proves that the
    // pipeline stopped earlier.
    ++runner_starts;
    runner_args = args;
    runner_options = options;
    if (!start_error.empty()) {
      *error = start_error;
      return nullptr;
    }
    return std::make_unique<FakeChild>(&runner_code);
  }
};

// Keeps each message in order instead of the last one, so a launch that reports two results is
// caught by the size checks.
struct RecordingSink final : launcher::LaunchSink {
  std::vector<std::string> statuses, titles;
  std::vector<std::pair<bool, std::string>> results;
  void postStatus(const std::string& text) override { statuses.push_back(text); }
  void postResult(bool ok, const std::string& text) override { results.emplace_back(ok, text); }
  void setTitle(const std::string& text) override { titles.push_back(text); }
};

// The defaults are normalized before the disc is set, so the disc text reaches the pipeline
// exactly as the test wrote it, with blanks or a wrong extension.
LaunchSnapshot snapshot_with(const std::string& disc) {
  launcher::Settings s;
  launcher::normalizeSettings(s);
  s.Disc = disc;
  return launcher::makeSnapshot(s);
}

// One complete launcher installation in a temp folder. The members initialize in the order they
// are declared, and that order matters: folders needs dir, paths needs folders, and the log and
// the image need dir. The runner slot belongs to the rig and not to a single run, so a second run
// sees the runner left by the first.
struct Rig {
  TempDir dir{"pipeline"};
  launcher::LauncherFolders folders = launcher::resolveFolders(dir.str("app"), dir.str("local"), std::nullopt);
  launcher::LaunchPaths paths = launcher::launchPaths(folders);
  // A fixed clock makes the whole log line predictable, stamp included.
  launcher::LauncherLog log{dir.str("launcher.log"), [] { return platform::LocalTime{2026, 12, 16, 9, 5, 3, 7}; }};
  FakeProcesses proc;
  RecordingSink sink;
  launcher::RunnerSlot runner;
  std::string image = dir.str("My Game.cdi");

  Rig() {
    write_text(image, "image");
    // The fake process layer makes no folders, and write_text would fail silently without this
    // one, leaving no disc map to read the title from.
    fs::create_directories(paths.gameCache);
    // the fake probe writes the disc map
    proc.on_run = [this](const std::vector<std::string>& args) {
      // The blanks around the title are deliberate: the tests expect "TEST GAME" without them.
      if (args[0] == paths.probe) write_text(paths.discMap, "MLV_DISC_MAP_V2\r\ntitle= TEST GAME \r\n");
    };
  }
  // Null means the launch cannot be cancelled; the cancel test sets it before calling run.
  platform::CancelToken* cancel = nullptr;
  void run(const LaunchSnapshot& s) {
    // A new context for each run, but it refers to the rig's own members, so the results and
    // recorded calls of several runs add up.
    launcher::LaunchContext ctx{paths, proc, sink, log, runner, cancel};
    launcher::prepareAndLaunchTask(s, ctx);
  }
  void run(const std::string& disc) { run(snapshot_with(disc)); }
};

TEST(LaunchPipeline, SuccessRunsToolsAndRunnerInOrder) {
  Rig r;
  // The blanks and the tab must be cut off, since the probe's command line below expects the bare
  // image path.
  r.run("  " + r.image + "\t");
  ASSERT_EQ(r.sink.results.size(), 1u);
  EXPECT_EQ(r.sink.results[0], std::make_pair(true, std::string("Running TEST GAME [cpp38c]")));
  EXPECT_EQ(r.sink.statuses,
            (std::vector<std::string>{"Reading original game image...", "Preparing TEST GAME data locally...",
                                      "Starting TEST GAME..."}));
  EXPECT_EQ(r.sink.titles, (std::vector<std::string>{"Maltavane v1.2 - TEST GAME"}));
  const auto& p = r.paths;
  ASSERT_EQ(r.proc.runs.size(), 2u);
  // The order matters because the boot sector and boot file that the probe extracts are the inputs
  // of the prepare tool in the next call.
  EXPECT_EQ(r.proc.runs[0],
            (std::vector<std::string>{p.probe, r.image, "--extract-ip=" + p.bootSector,
                                      "--extract-boot=" + p.extractedBoot, "--extract-disc-map=" + p.discMap}));
  EXPECT_EQ(r.proc.runs[1],
            (std::vector<std::string>{p.prepare, p.bootSector, p.extractedBoot, "--mode=auto",
                                      "--boot-out=" + p.preparedBoot, "--combined-out=" + p.bootstrap}));
  EXPECT_EQ(r.proc.run_dirs, (std::vector<std::string>{p.exeDir, p.exeDir}));
  EXPECT_EQ(r.proc.runner_starts, 1);
  EXPECT_EQ(r.proc.runner_options.cwd, p.exeDir);
  EXPECT_TRUE(r.proc.runner_options.hidden);
  // This checks just that the pipeline passes on what the two builder functions return; their
  // exact contents are pinned in the tests RunnerArgumentsTable and RunnerEnvironment.
  EXPECT_EQ(r.proc.runner_args, launcher::runnerArguments(snapshot_with(r.image), p));
  EXPECT_EQ(r.proc.runner_options.env, launcher::runnerEnvironment(snapshot_with(r.image), p, "TEST GAME"));
  // the cache and the system data folder were made
  EXPECT_EQ(r.proc.made, (std::vector<std::string>{p.gameCache, p.systemDir}));
  const std::string log = read_text(r.dir.path / "launcher.log");
  EXPECT_NE(log.find("2026-12-16 09:05:03.007 launch disc=" + launcher::quoted(r.image) +
                     " renderer=0 audio=0 perf=false debug=false profile=false maple_trace=false gdrom_trace=false "
                     "clock=0 ports=[{Device:auto Slot1:vmu Slot2:purupuru} {Device:none Slot1:empty Slot2:empty} "
                     "{Device:none Slot1:empty Slot2:empty} {Device:none Slot1:empty Slot2:empty}]\n"),
            std::string::npos)
      << log;
}

TEST(LaunchPipeline, PathsOfTheInstallation) {
  Rig r;
  const std::string s = platform::path_separator(), x = platform::executable_suffix();
  const std::string app = r.dir.str("app"), local = r.dir.str("local");
  EXPECT_EQ(r.paths.probe, app + s + "bin" + s + "tamberlit" + x);
  EXPECT_EQ(r.paths.prepare, app + s + "bin" + s + "coristane" + x);
  EXPECT_EQ(r.paths.runner, app + s + "bin" + s + "hollisend" + x);
  EXPECT_EQ(r.paths.pluginDir, app + s + "bin" + s + "plugins");
  const std::string cache = local + s + "Maltavane" + s + "portable" + s + "TIDDLE_LANTERN";
  EXPECT_EQ(r.paths.gameCache, cache);
  EXPECT_EQ(r.paths.systemDir, local + s + "Maltavane" + s + "system");
  EXPECT_EQ(r.paths.bootstrap, cache + s + "BOOTSTRAP.BIN");
  EXPECT_EQ(r.paths.discMap, cache + s + "disc.map");
  // without %LOCALAPPDATA% the data base is the launcher folder (no roaming step)
  const auto p = launcher::launchPaths(launcher::resolveFolders(app, std::nullopt, r.dir.str("roam")));
  EXPECT_EQ(p.systemDir, app + s + "Maltavane" + s + "system");
}

// Each row breaks one step and names the text the user sees. The columns are functions of the rig
// because the paths lie in a temp folder that is new for each row. tools_run tells how far the
// launch came: 0 when a check before the probe stopped it, 1 when the probe failed, 2 when the
// prepare tool or the runner did.
TEST(LaunchPipeline, FailuresTable) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> setup;
    std::function<std::string(Rig&)> disc;
    std::function<std::string(Rig&)> want;
    std::size_t tools_run;
  } cases[] = {
      {"empty", [](Rig&) {}, [](Rig&) { return std::string(" \t "); },
       [](Rig&) { return std::string("Select your original WDMR: Wendimoor .cdi or .gdi first."); }, 0},
      {"iso", [](Rig&) {}, [](Rig& r) { return r.dir.str("game.iso"); },
       [](Rig&) { return std::string("This preview accepts .cdi or .gdi files."); }, 0},
      {"bak", [](Rig&) {}, [](Rig& r) { return r.dir.str("game.cdi.bak"); },
       [](Rig&) { return std::string("This preview accepts .cdi or .gdi files."); }, 0},
      {"dotted folder", [](Rig&) {}, [](Rig& r) { return r.dir.str("v1.cdi/game"); },
       [](Rig&) { return std::string("This preview accepts .cdi or .gdi files."); }, 0},
      {"missing image", [](Rig& r) { r.proc.missing.insert(r.image); }, [](Rig& r) { return r.image; },
       [](Rig&) { return std::string("The selected game image does not exist."); }, 0},
      {"no probe",
       [](Rig& r) {
         // Two files are missing, but the message names the probe alone: the first one missing is
         // reported.
         r.proc.missing = {r.paths.probe, r.paths.runner};
       },
       [](Rig& r) { return r.image; },
       [](Rig& r) { return "Portable runtime is incomplete. Missing:\n" + r.paths.probe; }, 0},
      {"no prepare", [](Rig& r) { r.proc.missing = {r.paths.prepare}; }, [](Rig& r) { return r.image; },
       [](Rig& r) { return "Portable runtime is incomplete. Missing:\n" + r.paths.prepare; }, 0},
      {"no runner", [](Rig& r) { r.proc.missing = {r.paths.runner}; }, [](Rig& r) { return r.image; },
       [](Rig& r) { return "Portable runtime is incomplete. Missing:\n" + r.paths.runner; }, 0},
      {"cache", [](Rig& r) { r.proc.mkdir_error = "Access is denied"; }, [](Rig& r) { return r.image; },
       [](Rig&) { return std::string("Cannot create game cache:\nAccess is denied"); }, 0},
      {"probe exit 2",
       [](Rig& r) {
         platform::ProcessResult p;
         p.started = true;
         p.exit_code = 2;
         // The newline at the end of the output must not leave an empty line before "exit status
         // 2".
         p.output = "[tamberlit ERROR] No supported Dreamcast boot track/ISO9660 filesystem found\n";
         r.proc.results[r.paths.probe] = p;
       },
       [](Rig& r) { return r.image; },
       [](Rig&) {
         return std::string(
             "Could not inspect the game image:\n[tamberlit ERROR] No supported Dreamcast boot track/ISO9660 "
             "filesystem found\nexit status 2");
       },
       1},
      {"probe's error line among others",
       [](Rig& r) {
         platform::ProcessResult p;
         p.started = true;
         p.exit_code = 2;
         // Out of several lines the box shows just the one marked ERROR; the report lines before
         // it and the blank line after it are dropped. The log still gets the full output, which
         // the loop below checks.
         p.output = "Disc report\n[OK] IP.BIN -> x\n[tamberlit ERROR] Output is the input image: x\n  \n";
         r.proc.results[r.paths.probe] = p;
       },
       [](Rig& r) { return r.image; },
       [](Rig&) {
         return std::string(
             "Could not inspect the game image:\n[tamberlit ERROR] Output is the input image: x\n"
             "exit status 2");
       },
       1},
      {"probe not started",
       [](Rig& r) {
         platform::ProcessResult p;
         // The started flag stays at its default, so the message carries the system's error text
         // and no exit status. The attempt still counts as one tool run.
         p.error = "Bad exe format";
         r.proc.results[r.paths.probe] = p;
       },
       [](Rig& r) { return r.image; },
       [](Rig&) { return std::string("Could not inspect the game image:\nBad exe format"); }, 1},
      {"prepare exit 1",
       [](Rig& r) {
         platform::ProcessResult p;
         p.started = true;
         p.exit_code = 1;
         // Output without an ERROR mark is shown too, so a tool that prints something else does
         // not fail without a reason.
         p.output = "usage";
         r.proc.results[r.paths.prepare] = p;
       },
       [](Rig& r) { return r.image; },
       [](Rig&) { return std::string("Could not prepare the game bootstrap:\nusage\nexit status 1"); }, 2},
      {"runner not started", [](Rig& r) { r.proc.start_error = "File not found"; }, [](Rig& r) { return r.image; },
       [](Rig&) { return std::string("Could not start Maltavane:\nFile not found"); }, 2},
      {"runner died at once", [](Rig& r) { r.proc.runner_code = 3; }, [](Rig& r) { return r.image; },
       [](Rig&) { return std::string("Could not start Maltavane:\nexit status 3"); }, 2},
  };
  for (const Case& c : cases) {
    // A new rig for each row, so no result, runner or missing file carries over to the next.
    Rig r;
    c.setup(r);
    r.run(c.disc(r));
    ASSERT_EQ(r.sink.results.size(), 1u) << c.name;
    EXPECT_FALSE(r.sink.results[0].first) << c.name;
    EXPECT_EQ(r.sink.results[0].second, c.want(r)) << c.name;
    EXPECT_EQ(r.proc.runs.size(), c.tools_run) << c.name;
    // the reason is in the log the box points to, with all a tool printed
    const std::string tool_output = r.proc.results.empty() ? "" : r.proc.results.begin()->second.output;
    // A row sets a result for at most one tool, so the first entry is the one that failed. The
    // quoted form turns line breaks into escapes, which keeps the entry on one line. When no tool
    // printed anything, the newline must follow the message directly, which proves that no output
    // field was added.
    EXPECT_NE(read_text(r.dir.path / "launcher.log")
                  .find("launch failed: " + launcher::quoted(c.want(r)) +
                        (tool_output.empty() ? "\n" : " output=" + launcher::quoted(tool_output) + "\n")),
              std::string::npos)
        << c.name;
  }
}

TEST(LaunchPipeline, ExtensionsAndGdiGoToTheProbe) {
  // A dot in a folder name is no extension, so "v1.2/game" gives an empty one, with either slash.
  // The last dot decides, so "a.cdi.bak" gives ".bak". The name ".cdi" counts as an extension
  // here, although std::filesystem would report none for it.
  const std::pair<const char*, const char*> cases[] = {
      {"a.cdi", ".cdi"}, {"A.CDI", ".cdi"}, {"x/y.GdI", ".gdi"},   {"v1.2\\game", ""},
      {"v1.2/game", ""}, {"game", ""},      {"a.cdi.bak", ".bak"}, {".cdi", ".cdi"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(launcher::imageExtension(path), ext) << path;
  Rig r;
  const std::string gdi = r.dir.str("DISC.GDI");
  write_text(gdi, "1\n");
  r.run(gdi);
  ASSERT_FALSE(r.proc.runs.empty());
  // The extension is compared in lower case, but the path itself has to reach the probe with its
  // capitals intact.
  EXPECT_EQ(r.proc.runs[0][1], gdi);
}

TEST(LaunchPipeline, RelativeImageBecomesAbsolute) {
  Rig r;
  // The file is not created; the launch gets past the existence check because the fake layer
  // reports each path not listed in missing as present.
  r.run("--odd.cdi");
  ASSERT_FALSE(r.proc.runs.empty());
  const std::string arg = r.proc.runs[0][1];
  // An argument that starts with "--" would look like an option to the probe; the absolute path
  // puts a folder in front of it. rfind with position 0 tests just the start of the string.
  EXPECT_NE(arg.rfind("--", 0), 0u) << arg;
  EXPECT_EQ(arg.substr(arg.size() - 9), "--odd.cdi");
  std::string abs;
  ASSERT_TRUE(platform::absolute_path("--odd.cdi", abs));
  EXPECT_EQ(arg, abs);
}

// The exception must not leave the task: the user still gets exactly one result, which names the
// log file, and the log gets the PANIC line.
TEST(LaunchPipeline, UnexpectedExceptionGivesOneResultAndAPanicLine) {
  Rig r;
  r.proc.throw_on_probe = true;
  r.run(r.image);
  ASSERT_EQ(r.sink.results.size(), 1u);
  EXPECT_FALSE(r.sink.results[0].first);
  EXPECT_EQ(r.sink.results[0].second, "Unexpected launcher error: probe exploded\n\nSee " + r.log.path());
  EXPECT_NE(read_text(r.log.path()).find("PANIC prepareAndLaunchTask: probe exploded\n"), std::string::npos);
  EXPECT_EQ(r.proc.runner_starts, 0);
}

TEST(LaunchPipeline, PlayIsRefusedWhileTheRunnerLives) {
  Rig r;
  r.run(r.image);  // runner_code nullopt: it keeps running
  ASSERT_TRUE(r.sink.results.back().first);
  // The runner from the first run is still in the rig's slot and its code is nullopt, so this
  // launch is refused before any tool starts.
  r.run(r.image);
  ASSERT_EQ(r.sink.results.size(), 2u);
  EXPECT_FALSE(r.sink.results[1].first);
  EXPECT_EQ(r.sink.results[1].second, "Maltavane is still running. Close its window before you press PLAY again.");
  EXPECT_EQ(r.proc.runner_starts, 1);
  EXPECT_EQ(r.proc.runs.size(), 2u);  // no tool ran for the refused launch
  // The child in the slot reads this same field, so the running runner ends here without a call to
  // it.
  r.proc.runner_code = 0;             // it ends: the next PLAY goes ahead
  r.run(r.image);
  // The new runner sees code 0 as well, so ending at once with 0 counts as a successful start,
  // while code 3 in the failures table does not.
  EXPECT_TRUE(r.sink.results[2].first) << r.sink.results[2].second;
  EXPECT_EQ(r.proc.runner_starts, 2);
}

TEST(LaunchPipeline, DiscMapTitleTable) {
  TempDir dir("title");
  const std::string map = dir.str("disc.map");
  // The first title line decides, even when its value is empty, so "TITLE=" followed by
  // "title=second" gives nothing. The key matches in any letter case and after leading blanks, but
  // the equals sign must follow it directly: "Title = value" is passed over and the next line
  // gives "real". Blanks and carriage returns around the value are cut.
  const std::pair<const char*, const char*> cases[] = {
      {"MLV_DISC_MAP_V2\r\ntitle=MY GAME\r\n", "MY GAME"},
      {"title=   spaced value   \n", "spaced value"},
      {"TITLE=\r\ntitle=second\r\n", ""},
      {"Title = value\ntitle=real\n", "real"},
      {"no title here\nvolume=X\n", ""},
      {"  TiTlE=mixed\t\r\n", "mixed"},
      {"title", ""},
      {"", ""},
  };
  for (const auto& [text, want] : cases) {
    write_text(map, text);
    EXPECT_EQ(launcher::discMapTitle(map), want) << text;
  }
  // A map that cannot be read gives an empty title and no error.
  EXPECT_EQ(launcher::discMapTitle(dir.str("missing.map")), "");
}

TEST(LaunchPipeline, DefaultTitleWhenTheMapHasNone) {
  Rig r;
  // Replaces the rig's hook, so the map is written with an empty title and the launch has to use
  // the default name in both the window title and the result.
  r.proc.on_run = [&r](const std::vector<std::string>& args) {
    if (args[0] == r.paths.probe) write_text(r.paths.discMap, "MLV_DISC_MAP_V2\r\nTITLE=\r\n");
  };
  r.run(r.image);
  EXPECT_EQ(r.sink.titles, (std::vector<std::string>{"Maltavane v1.2 - WDMR: Wendimoor"}));
  EXPECT_EQ(r.sink.results.back().second, "Running WDMR: Wendimoor [cpp38c]");
}

// The first 12 arguments are the same for each setting. The caller has to check the length first,
// since begin() + 12 is not valid on a shorter list.
std::vector<std::string> tail_after_fixed(const std::vector<std::string>& args) {
  return std::vector<std::string>(args.begin() + 12, args.end());
}

TEST(LaunchPipeline, RunnerArgumentsTable) {
  launcher::LaunchPaths p;
  p.runner = "R";
  p.discMap = "M";
  const std::vector<std::string> fixed = {"R",
                                          "--commercial-boot",
                                          "--commercial-boot-stage=plain",
                                          "--disc-map=M",
                                          "--pvr-window",
                                          "--pvr-frame-sync",
                                          "--fast-dispatch",
                                          "--direct-dispatch",
                                          "--sh4-tick-batch=256",
                                          "--maple-host-input",
                                          "--aica-arm7",
                                          "--diag-heartbeat-ms=1000"};
  const std::vector<std::string> gpu = {"--pvr-gpu", "--pvr-render-done-scheduled", "--pvr-mt"};
  const std::vector<std::string> full = {"--aica-arm7-slice=128", "--aica-arm7-boot=32768", "--aica-play"};
  const std::vector<std::string> host = {"--device-clock-host", "--device-clock-host-max-catchup=4096"};
  const auto cat = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  // Each row changes one choice and lists what follows the 12 fixed arguments. Renderer 0 and 1
  // give the same list, while 2 keeps just --pvr-mt. AudioMode 1 drops the two arm7 arguments and
  // 2 drops --aica-play. With Debug and PVRProfile both on, --host-window appears twice and a
  // second heartbeat value follows the fixed one. The trace switches change nothing here, since
  // they travel in the environment.
  struct Case {
    std::function<void(LaunchSnapshot&)> set;
    std::vector<std::string> tail;
  } cases[] = {
      {[](LaunchSnapshot&) {}, cat({gpu, full, host})},
      {[](LaunchSnapshot& s) { s.Renderer = 1; }, cat({gpu, full, host})},
      {[](LaunchSnapshot& s) { s.Renderer = 2; }, cat({{"--pvr-mt"}, full, host})},
      {[](LaunchSnapshot& s) { s.AudioMode = 1; }, cat({gpu, {"--aica-play"}, host})},
      {[](LaunchSnapshot& s) { s.AudioMode = 2; },
       cat({gpu, {"--aica-arm7-slice=128", "--aica-arm7-boot=32768"}, host})},
      {[](LaunchSnapshot& s) { s.Perf = true; }, cat({gpu, full, {"--perf-profile", "--perf-sample-stride=64"}, host})},
      {[](LaunchSnapshot& s) { s.Debug = s.PVRProfile = true; },
       cat({gpu, full, {"--host-window", "--diag-heartbeat-ms=500", "--pvr-profile", "--host-window"}, host})},
      {[](LaunchSnapshot& s) { s.Clock = 1; }, cat({gpu, full, {"--device-clock"}})},
      {[](LaunchSnapshot& s) { s.MapleTrace = s.GDROMTrace = true; }, cat({gpu, full, host})},
  };
  for (const Case& c : cases) {
    LaunchSnapshot s = snapshot_with("x.cdi");
    c.set(s);
    const std::vector<std::string> a = launcher::runnerArguments(s, p);
    // An assertion that ends the test, because the two checks below step 12 places into the list.
    ASSERT_GE(a.size(), fixed.size());
    EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + 12), fixed);
    EXPECT_EQ(tail_after_fixed(a), c.tail);
  }
}

TEST(LaunchPipeline, RunnerEnvironment) {
  launcher::LaunchPaths p;
  p.bootstrap = "B";
  p.pluginDir = "P";
  p.systemDir = "S";
  LaunchSnapshot s = snapshot_with("x.cdi");
  s.MapleTrace = true;
  // The vmu in slot 1 of port B is expected back as "empty", while the purupuru in slot 2 stays.
  s.MaplePorts[1] = {"keyboard_mouse", "vmu", "purupuru"};  // the card only goes to port A
  // An unknown device becomes "none" and empty slot names become "empty", so the runner gets a
  // usable word for each port.
  s.MaplePorts[3] = {"bogus", "", ""};
  // A list of pairs and not a map, so the comparison also fixes the order and would notice a name
  // given twice.
  const Env want = {
      {"MLV_EXTERNAL_RAW_IMAGE", "B"},
      {"MLV_EXTERNAL_RAW_BASE", "0x8C008000"},
      {"MLV_GAME_TITLE", "T"},
      {"MLV_BUILD_SHORT", "cpp38c"},
      {"MLV_WINDOW_TITLE", "Maltavane v1.2 - T"},
      {"MLV_STATUS_WINDOW_TITLE", "Maltavane v1.2 - Diagnostics - T"},
      {"MLV_HOST_SYNC_QUANTUM", "262144"},
      {"MLV_SPG_WAIT_FF", "1"},
      {"MLV_FPU_MODE", "superblock"},
      {"MLV_FPU_METRICS", "0"},
      {"MLV_PLUGIN_DIR", "P"},
      {"MLV_SYSTEM_DATA_DIR", "S"},
      {"MLV_MAPLE_TRACE", "1"},
      {"MLV_GDROM_TRACE", "0"},
      {"MLV_MAPLE_PORT_A_DEVICE", "auto"},
      {"MLV_MAPLE_PORT_A_SLOT1", "vmu"},
      {"MLV_MAPLE_PORT_A_SLOT2", "purupuru"},
      {"MLV_MAPLE_PORT_B_DEVICE", "keyboard_mouse"},
      {"MLV_MAPLE_PORT_B_SLOT1", "empty"},
      {"MLV_MAPLE_PORT_B_SLOT2", "purupuru"},
      {"MLV_MAPLE_PORT_C_DEVICE", "none"},
      {"MLV_MAPLE_PORT_C_SLOT1", "empty"},
      {"MLV_MAPLE_PORT_C_SLOT2", "empty"},
      {"MLV_MAPLE_PORT_D_DEVICE", "none"},
      {"MLV_MAPLE_PORT_D_SLOT1", "empty"},
      {"MLV_MAPLE_PORT_D_SLOT2", "empty"},
  };
  EXPECT_EQ(launcher::runnerEnvironment(s, p, "T"), want);
}

}  // namespace

// Closing the launcher while a tool runs: no further tool, no runner, one
// result that says so, and the log line.
TEST(LaunchPipeline, CancelDuringAToolStartsNothingMore) {
  // The first pass cancels while the probe runs, the second while the prepare tool runs.
  for (const bool during_probe : {true, false}) {
    Rig r;
    platform::CancelToken token;
    r.cancel = &token;
    // A copy of the rig's hook, taken before it is replaced, so the disc map is still written.
    const auto probe = r.proc.on_run;
    r.proc.on_run = [&](const std::vector<std::string>& args) {
      probe(args);
      // True for the probe in the first pass and for the other tool in the second. The fake tool
      // still reports exit code 0, so the launch can stop here just because of the token and not
      // because of a failed tool.
      if ((args[0] == r.paths.probe) == during_probe) token.cancel();
    };
    r.run(r.image);
    EXPECT_EQ(r.proc.runs.size(), during_probe ? 1u : 2u);
    EXPECT_EQ(r.proc.runner_starts, 0);
    ASSERT_EQ(r.sink.results.size(), 1u);
    EXPECT_EQ(r.sink.results[0], std::make_pair(false, std::string(launcher::kLaunchCancelled)));
    EXPECT_NE(read_text(r.dir.str("launcher.log")).find(" launch cancelled: the launcher was closed\n"),
              std::string::npos);
  }
}

// The host's processes with a cancel token: a cancel ends the tool being
// waited for (a stand-in that would sleep for minutes), a later tool is ended
// at once, and no runner starts after it.
TEST(LaunchPipeline, HostCancelEndsTheRunningToolAndStartsNoRunner) {
  TempDir dir("cancel");
  const std::string started = dir.str("started.txt");
  platform::set_env("MLV_STUB_LAUNCHER_STUB", "append=" + started + ";sleep=600000");
  platform::CancelToken token;
  launcher::HostProcesses host(&token);
  // The cancel comes from another thread because runHidden blocks this one. Waiting for the file
  // makes sure that the tool is really running; an earlier cancel could leave r.started false.
  std::thread closer([&] {
    // once the tool runs, the window closes
    while (!platform::file_exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    token.cancel();
  });
  const platform::ProcessResult r = host.runHidden({MLV_LAUNCHER_STUB}, "");
  closer.join();
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.cancelled);
  EXPECT_NE(r.exit_code, 0);
  // The token stays cancelled, so one cancel also covers the tools that come later.
  const platform::ProcessResult again = host.runHidden({MLV_LAUNCHER_STUB}, "");
  EXPECT_TRUE(again.cancelled);
  platform::unset_env("MLV_STUB_LAUNCHER_STUB");
  std::string why;
  // The refusal gives the same text as a cancelled launch, so the caller can tell it from a runner
  // that failed to start.
  EXPECT_EQ(host.startRunner({MLV_LAUNCHER_STUB}, {}, &why), nullptr);
  EXPECT_EQ(why, launcher::kLaunchCancelled);
}
