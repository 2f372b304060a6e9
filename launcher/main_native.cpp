// The launcher without a window: `launcher [--wait] [image]` stores the image
// as Browse does, presses PLAY once, prints the statuses and the result, and
// with --wait waits for the runner and ends with its exit code.
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/core/folders.h"
#include "launcher/core/launch_pipeline.h"
#include "launcher/core/launcher_log.h"
#include "launcher/core/settings_store.h"
#include "platform/file.h"

namespace {

class ConsoleSink final : public launcher::LaunchSink {
 public:
  void postStatus(const std::string& text) override { std::printf("[launcher] status: %s\n", text.c_str()); }
  void postResult(bool ok, const std::string& text) override {
    this->ok = ok;
    std::printf("[launcher] %s: %s\n", ok ? "result" : "Launch failed", text.c_str());
  }
  void setTitle(const std::string& text) override { std::printf("[launcher] title: %s\n", text.c_str()); }
  bool ok = false;
};

int usage() {
  std::fprintf(stderr, "usage: launcher [--wait] [image]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::command_line_arguments(argc, argv);
  bool wait = false;
  std::string image;
  bool have_image = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--wait" && !wait)
      wait = true;
    else if (!have_image && (args[i].rfind("--", 0) != 0 || args[i] == "--")) {
      if (args[i] == "--") {
        if (++i >= args.size()) return usage();
      }
      image = args[i];
      have_image = true;
    } else {
      return usage();
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const launcher::LauncherFolders folders = launcher::hostFolders();
  const launcher::LauncherLog log(folders.launcherLogPath);
  launcher::SettingsStore store(folders, log);
  const std::string note = store.load();
  log.appendLog("startup version=1.4 exe=" + launcher::quoted(folders.exeDir));
  if (!note.empty()) std::printf("[launcher] status: %s\n", note.c_str());
  std::string why;
  if (have_image) {
    // as a file dialog gives it: an absolute path; nothing stays nothing (no
    // folder), so PLAY asks for an image
    const bool blank = image.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
    std::string abs = blank ? "" : image;
    if (!blank) platform::absolute_path(image, abs);
    store.settings.Disc = abs;
  }
  // PLAY saves first, as the window does
  if (!store.save(&why)) std::printf("[launcher] status: %s\n", why.c_str());
  std::printf("[launcher] status: Preparing...\n");

  ConsoleSink sink;
  launcher::HostProcesses processes;
  launcher::RunnerSlot runner;
  launcher::LaunchContext ctx{launcher::launchPaths(folders), processes, sink, log, runner};
  launcher::prepareAndLaunchTask(launcher::makeSnapshot(store.settings), ctx);
  if (!sink.ok) {
    std::printf("[launcher] Launcher diagnostics: %s\n", folders.launcherLogPath.c_str());
    log.appendLog("normal exit");
    return 2;
  }
  if (!wait) {
    log.appendLog("normal exit");
    return 0;
  }
  auto child = runner.take();
  const int code = child ? child->wait() : 0;
  std::printf("[launcher] runner exit code %d\n", code);
  log.appendLog("normal exit");
  return code;
}
