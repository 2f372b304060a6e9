/*
 * Takes a snapshot of the launcher's settings through a whole launch: check the input, run two
 * hidden tools, then start the game runner. The first tool extracts boot files and a disc map into
 * the game cache, the second turns them into the bootstrap image, and the runner receives the
 * results through its arguments and environment. A step that fails or is cancelled throws, and
 * prepareAndLaunchTask turns each outcome into log lines and a posted result. RunnerSlot holds the
 * started process, which blocks another launch until it has ended.
 */
#include "launcher/core/launch_pipeline.h"

#include <cctype>
#include <exception>
#include <stdexcept>

#include "platform/file.h"

namespace launcher {

namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_space(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string exe(const std::string& dir, const char* name) {
  return joinPath(dir, std::string(name) + platform::executable_suffix());
}

}  // namespace

LaunchPaths launchPaths(const LauncherFolders& f) {
  LaunchPaths p;
  p.exeDir = f.exeDir;
  p.toolDir = joinPath(f.exeDir, "bin");
  p.probe = exe(p.toolDir, "tamberlit");
  p.prepare = exe(p.toolDir, "coristane");
  p.runner = exe(p.toolDir, "hollisend");
  p.pluginDir = joinPath(p.toolDir, "plugins");
  // Programs are found under the launcher folder, data under dataBase. The first tool writes
  // IP.BIN, BOOT.DISC.BIN and disc.map; the second reads the first two and writes BOOT.BIN and
  // BOOTSTRAP.BIN.
  const std::string home = joinPath(f.dataBase, "Maltavane");
  p.gameCache = joinPath(joinPath(home, "portable"), "TIDDLE_LANTERN");
  p.systemDir = joinPath(home, "system");
  p.bootSector = joinPath(p.gameCache, "IP.BIN");
  p.extractedBoot = joinPath(p.gameCache, "BOOT.DISC.BIN");
  p.discMap = joinPath(p.gameCache, "disc.map");
  p.preparedBoot = joinPath(p.gameCache, "BOOT.BIN");
  p.bootstrap = joinPath(p.gameCache, "BOOTSTRAP.BIN");
  return p;
}

std::vector<std::string> runnerArguments(const LaunchSnapshot& s, const LaunchPaths& p) {
  // The first element is the program itself; the options after it do not depend on the settings,
  // apart from the disc map's path.
  std::vector<std::string> a = {p.runner,
                                "--commercial-boot",
                                "--commercial-boot-stage=plain",
                                "--disc-map=" + p.discMap,
                                "--pvr-window",
                                "--pvr-frame-sync",
                                "--fast-dispatch",
                                "--direct-dispatch",
                                "--sh4-tick-batch=256",
                                "--maple-host-input",
                                "--aica-arm7",
                                "--diag-heartbeat-ms=1000"};
  const auto add = [&a](std::initializer_list<const char*> more) { a.insert(a.end(), more.begin(), more.end()); };
  // Only 2 leaves out the GPU options; any other value takes them, so an unknown number behaves
  // like the default.
  if (s.Renderer == 2)
    add({"--pvr-mt"});
  else
    add({"--pvr-gpu", "--pvr-render-done-scheduled", "--pvr-mt"});
  // 1 gives playback alone and 2 the ARM7 slice and boot options alone; any other value gives both
  // sets.
  if (s.AudioMode == 1)
    add({"--aica-play"});
  else if (s.AudioMode == 2)
    add({"--aica-arm7-slice=128", "--aica-arm7-boot=32768"});
  else
    add({"--aica-arm7-slice=128", "--aica-arm7-boot=32768", "--aica-play"});
  if (s.Perf) add({"--perf-profile", "--perf-sample-stride=64"});
  if (s.Debug) add({"--host-window", "--diag-heartbeat-ms=500"});
  if (s.PVRProfile) add({"--pvr-profile", "--host-window"});
  // Exactly one kind of clock is passed: 1 takes the device clock, any other value the host clock
  // with its catch-up limit.
  if (s.Clock == 1)
    add({"--device-clock"});
  else
    add({"--device-clock-host", "--device-clock-host-max-catchup=4096"});
  return a;
}

std::vector<std::pair<std::string, std::string>> runnerEnvironment(const LaunchSnapshot& s, const LaunchPaths& p,
                                                                   const std::string& title) {
  std::vector<std::pair<std::string, std::string>> e = {
      {"MLV_EXTERNAL_RAW_IMAGE", p.bootstrap},
      {"MLV_EXTERNAL_RAW_BASE", "0x8C008000"},
      {"MLV_GAME_TITLE", title},
      {"MLV_BUILD_SHORT", kBuildTag},
      {"MLV_WINDOW_TITLE", kWindowTitlePrefix + title},
      {"MLV_STATUS_WINDOW_TITLE", "Maltavane v1.2 - Diagnostics - " + title},
      {"MLV_HOST_SYNC_QUANTUM", "262144"},
      {"MLV_SPG_WAIT_FF", "1"},
      {"MLV_FPU_MODE", "superblock"},
      {"MLV_FPU_METRICS", "0"},
      {"MLV_PLUGIN_DIR", p.pluginDir},
      {"MLV_SYSTEM_DATA_DIR", p.systemDir},
      {"MLV_MAPLE_TRACE", s.MapleTrace ? "1" : "0"},
      {"MLV_GDROM_TRACE", s.GDROMTrace ? "1" : "0"},
  };
  for (int i = 0; i < 4; ++i) {
    const MaplePortConfig& raw = s.MaplePorts[static_cast<std::size_t>(i)];
    // Normalised again here, so the runner gets checked values whatever the snapshot holds. For i
    // = 1 the names become MLV_MAPLE_PORT_B_DEVICE, _SLOT1 and _SLOT2.
    const MaplePortConfig c = normalizePortConfig(i, raw.Device, raw.Slot1, raw.Slot2);
    const std::string v = std::string("MLV_MAPLE_PORT_") + static_cast<char>('A' + i) + "_";
    e.emplace_back(v + "DEVICE", c.Device);
    e.emplace_back(v + "SLOT1", c.Slot1);
    e.emplace_back(v + "SLOT2", c.Slot2);
  }
  return e;
}

// The value of the first "title=" line, in any letter case. An unreadable file, no such line or an
// empty value all give "", for which the caller puts in the default title.
std::string discMapTitle(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!platform::read_file(path, bytes)) return "";
  const std::string text(bytes.begin(), bytes.end());
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(at, end - at));
    // Moves past the newline; after the last line this is beyond the size, which ends the loop
    // even when the text has no final newline.
    at = end + 1;
    // Guarantees the six characters compared below. The key must touch its equals sign: "TITLE=X"
    // matches, "title = X" does not.
    if (line.size() <= 5) continue;
    bool title = true;
    for (std::size_t i = 0; i < 6; ++i)
      title = title && std::tolower(static_cast<unsigned char>(line[i])) == "title="[i];
    if (title) return trim(line.substr(6));
  }
  return "";
}

std::string imageExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "C:\my.games\disc" has no extension, while
  // "C:\games\Disc.CDI" gives ".cdi".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool HostProcesses::exists(const std::string& path) {
  return platform::target_kind(path) != platform::PathKind::missing;
}
bool HostProcesses::makeDirectories(const std::string& path, std::string* error) {
  return platform::make_directories(path, error);
}
// Waits for the tool to end and returns its output. The cancel token goes along, so a closing
// launcher need not wait for a long extraction.
platform::ProcessResult HostProcesses::runHidden(const std::vector<std::string>& args, const std::string& cwd) {
  platform::ChildOptions o;
  o.cwd = cwd;
  return platform::run_hidden(args, o, cancel_);
}
std::unique_ptr<platform::DetachedChild> HostProcesses::startRunner(const std::vector<std::string>& args,
                                                                    const platform::ChildOptions& options,
                                                                    std::string* error) {
  if (!cancel_) return platform::start_detached(args, options, error);
  std::unique_ptr<platform::DetachedChild> child;
  // a cancel either comes before the start (no runner) or waits for it
  if (!cancel_->unless_cancelled([&] { child = platform::start_detached(args, options, error); }) && error)
    *error = kLaunchCancelled;
  return child;
}

bool RunnerSlot::busy() {
  std::lock_guard<std::mutex> lock(mu_);
  // A wait of 0 ms only polls: no exit status yet means the runner is still up. A runner that has
  // ended stays in the slot but no longer counts as busy.
  return child_ && !child_->wait_for(0);
}
void RunnerSlot::keep(std::unique_ptr<platform::DetachedChild> child) {
  std::lock_guard<std::mutex> lock(mu_);
  child_ = std::move(child);
}
std::unique_ptr<platform::DetachedChild> RunnerSlot::take() {
  std::lock_guard<std::mutex> lock(mu_);
  // Moving out leaves the slot empty, so the caller becomes the owner and busy() is false from
  // then on.
  return std::move(child_);
}

namespace {

struct Failure {
  std::string message;
  std::string output;  // what a tool printed, for the log
};
// Its own type, so that a cancel is not taken for a failure and gets its own log line and result.
struct Cancelled {};

void stop_if_cancelled(const LaunchContext& ctx) {
  // A context without a token cannot be cancelled.
  if (ctx.cancel && ctx.cancel->cancelled()) throw Cancelled{};
}

// The line of a tool's output that says what went wrong: its last error line
// ("[tamberlit ERROR] ..."), else its last line that is not blank.
std::string error_line(const std::string& output) {
  // Both are tracked in one pass. For "[tamberlit ERROR] bad track" followed by "done" the error
  // line wins; without an error line the result would be "done".
  std::string last, last_error;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = trim(output.substr(at, end - at));
    at = end + 1;
    if (line.empty()) continue;
    last = line;
    if (line.find(" ERROR] ") != std::string::npos) last_error = line;
  }
  return last_error.empty() ? last : last_error;
}

// runHidden's verdict: nothing on success; else a failure that leads with
// the tool's own error line, then the reason (the system's text, or the exit
// status), and keeps the whole output for the log.
void check_tool(const platform::ProcessResult& r, const char* what) {
  // Tested in this order because a signal or exit status means something only for a process that
  // did start. With exit code 2 the message reads "Could not inspect the game image:", the tool's
  // error line, then "exit status 2".
  std::string reason;
  if (!r.started)
    reason = r.error;
  else if (r.signal)
    reason = "signal " + std::to_string(r.signal);
  else if (r.exit_code != 0)
    reason = "exit status " + std::to_string(r.exit_code);
  else
    return;
  const std::string line = error_line(r.output);
  throw Failure{std::string(what) + ":\n" + (line.empty() ? "" : line + "\n") + reason, r.output};
}

// Returns the status text of a running game, or throws Failure or Cancelled. The cheap checks come
// first, so a wrong choice or an incomplete installation is reported before any tool runs.
std::string pipeline(const LaunchSnapshot& s, LaunchContext& ctx) {
  const LaunchPaths& p = ctx.paths;
  // Comes before the tools because they write into the same cache files that a runner still up was
  // started with.
  if (ctx.runner.busy()) throw Failure{"Maltavane is still running. Close its window before you press PLAY again."};
  const std::string trimmed = trim(s.Disc);
  if (trimmed.empty()) throw Failure{"Select your original WDMR: Wendimoor .cdi or .gdi first."};
  // The tools run in the launcher folder, and a name such as "--x.cdi" would
  // read as an option: they get the absolute path.
  std::string image = trimmed;
  platform::absolute_path(trimmed, image);
  const std::string ext = imageExtension(image);
  if (ext != ".cdi" && ext != ".gdi") throw Failure{"This preview accepts .cdi or .gdi files."};
  if (!ctx.processes.exists(image)) throw Failure{"The selected game image does not exist."};
  for (const std::string* program : {&p.probe, &p.prepare, &p.runner})
    if (!ctx.processes.exists(*program)) throw Failure{"Portable runtime is incomplete. Missing:\n" + *program};
  std::string why;
  if (!ctx.processes.makeDirectories(p.gameCache, &why)) throw Failure{"Cannot create game cache:\n" + why};

  stop_if_cancelled(ctx);
  ctx.sink.postStatus("Reading original game image...");
  const platform::ProcessResult probe =
      ctx.processes.runHidden({p.probe, image, "--extract-ip=" + p.bootSector, "--extract-boot=" + p.extractedBoot,
                               "--extract-disc-map=" + p.discMap},
                              p.exeDir);
  // Asked before check_tool: a tool ended by the cancel would otherwise be reported as a failure.
  stop_if_cancelled(ctx);
  check_tool(probe, "Could not inspect the game image");
  // Possible only now, since the first tool has just written the disc map.
  std::string title = discMapTitle(p.discMap);
  if (title.empty()) title = kDefaultTitle;
  ctx.sink.setTitle(kWindowTitlePrefix + title);

  ctx.sink.postStatus("Preparing " + title + " data locally...");
  const platform::ProcessResult prepare =
      ctx.processes.runHidden({p.prepare, p.bootSector, p.extractedBoot, "--mode=auto", "--boot-out=" + p.preparedBoot,
                               "--combined-out=" + p.bootstrap},
                              p.exeDir);
  stop_if_cancelled(ctx);
  check_tool(prepare, "Could not prepare the game bootstrap");

  const std::vector<std::string> args = runnerArguments(s, p);
  platform::ChildOptions options;
  options.cwd = p.exeDir;
  options.env = runnerEnvironment(s, p, title);
  options.hidden = true;
  // No error is asked for: a failure to create this folder does not stop the launch.
  ctx.processes.makeDirectories(p.systemDir, nullptr);

  ctx.sink.postStatus("Starting " + title + "...");
  // Logged before the start, so the settings are on record even when the runner fails to come up.
  ctx.log.appendLog("launch disc=" + quoted(image) + " renderer=" + std::to_string(s.Renderer) +
                    " audio=" + std::to_string(s.AudioMode) + " perf=" + plain(s.Perf) + " debug=" + plain(s.Debug) +
                    " profile=" + plain(s.PVRProfile) + " maple_trace=" + plain(s.MapleTrace) + " gdrom_trace=" +
                    plain(s.GDROMTrace) + " clock=" + std::to_string(s.Clock) + " ports=" + portsText(s.MaplePorts));
  stop_if_cancelled(ctx);
  auto child = ctx.processes.startRunner(args, options, &why);
  if (!child) {
    // A null child means a cancel or a real failure; the cancel is sorted out first so that it
    // does not appear as an error.
    stop_if_cancelled(ctx);
    throw Failure{"Could not start Maltavane:\n" + why};
  }
  // A runner that dies at once (a missing library, a bad option) is a failed
  // launch, not a running game.
  const std::optional<int> early = child->wait_for(kRunnerWatchMs);
  if (early && *early != 0) throw Failure{"Could not start Maltavane:\nexit status " + std::to_string(*early)};
  // From here on the slot owns the process, and the next launch is refused while it runs.
  ctx.runner.keep(std::move(child));
  return "Running " + title + " [" + kBuildTag + "]";
}

}  // namespace

// The outer frame of the launch: whatever pipeline throws is caught here, and each path ends with
// one posted result. A cancel posts its own and returns early, so it is not also logged as a
// failed launch.
void prepareAndLaunchTask(const LaunchSnapshot& snapshot, LaunchContext& ctx) {
  bool ok = false;
  std::string text, output;
  try {
    text = pipeline(snapshot, ctx);
    ok = true;
  } catch (const Failure& f) {
    text = f.message;
    output = f.output;
  } catch (const Cancelled&) {
    ctx.log.appendLog("launch cancelled: the launcher was closed");
    ctx.sink.postResult(false, kLaunchCancelled);
    return;
  } catch (const std::exception& e) {
    ctx.log.logRecovered("prepareAndLaunchTask", e.what());
    text = std::string("Unexpected launcher error: ") + e.what() + "\n\nSee " + ctx.log.path();
  } catch (...) {
    ctx.log.logRecovered("prepareAndLaunchTask", "unknown exception");
    text = "Unexpected launcher error: unknown exception\n\nSee " + ctx.log.path();
  }
  // a failed launch leaves its reason in the log, where the box points
  // (with a tool's whole output)
  if (!ok) ctx.log.appendLog("launch failed: " + quoted(text) + (output.empty() ? "" : " output=" + quoted(output)));
  ctx.sink.postResult(ok, text);
}

}  // namespace launcher
