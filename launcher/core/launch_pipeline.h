// One launch: check the image and the installation, run the disc probe and
// the boot preparation tool, read the title, and start the runner.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/folders.h"
#include "launcher/core/launcher_log.h"
#include "launcher/core/settings.h"
#include "platform/process.h"

namespace launcher {

inline constexpr const char* kBuildTag = "cpp38c";
inline constexpr const char* kDefaultTitle = "WDMR: Wendimoor";
inline constexpr const char* kWindowTitlePrefix = "Maltavane v1.2 - ";
// How long a freshly started runner is watched for an immediate failure.
inline constexpr std::uint32_t kRunnerWatchMs = 2000;

struct LaunchPaths {
  std::string exeDir, toolDir, probe, prepare, runner, pluginDir;
  std::string gameCache, systemDir, bootSector, extractedBoot, discMap, preparedBoot, bootstrap;
};

LaunchPaths launchPaths(const LauncherFolders& f);

// The runner's command line (argument zero is the runner) and the variables
// added to the launcher's environment for it.
std::vector<std::string> runnerArguments(const LaunchSnapshot& s, const LaunchPaths& p);
std::vector<std::pair<std::string, std::string>> runnerEnvironment(const LaunchSnapshot& s, const LaunchPaths& p,
                                                                   const std::string& title);

// The title line of a disc map, or empty text.
std::string discMapTitle(const std::string& path);

// The lower-cased extension of a path's file name ("" when it has none).
std::string imageExtension(const std::string& path);

// What the pipeline does to the outside world.
class LaunchProcesses {
 public:
  virtual ~LaunchProcesses() = default;
  virtual bool exists(const std::string& path) = 0;
  virtual bool makeDirectories(const std::string& path, std::string* error) = 0;
  virtual platform::ProcessResult runHidden(const std::vector<std::string>& args, const std::string& cwd) = 0;
  virtual std::unique_ptr<platform::DetachedChild> startRunner(const std::vector<std::string>& args,
                                                               const platform::ChildOptions& options,
                                                               std::string* error) = 0;
};

// The host's processes and files. With a cancel token, a cancel ends the
// tool being waited for, and no runner is started after it.
class HostProcesses final : public LaunchProcesses {
 public:
  explicit HostProcesses(platform::CancelToken* cancel = nullptr) : cancel_(cancel) {}
  bool exists(const std::string& path) override;
  bool makeDirectories(const std::string& path, std::string* error) override;
  platform::ProcessResult runHidden(const std::vector<std::string>& args, const std::string& cwd) override;
  std::unique_ptr<platform::DetachedChild> startRunner(const std::vector<std::string>& args,
                                                       const platform::ChildOptions& options,
                                                       std::string* error) override;

 private:
  platform::CancelToken* cancel_;
};

// Where progress and the result go (the main window, or the console).
class LaunchSink {
 public:
  virtual ~LaunchSink() = default;
  virtual void postStatus(const std::string& text) = 0;
  virtual void postResult(bool ok, const std::string& text) = 0;
  virtual void setTitle(const std::string& text) = 0;
};

// The runner of the last launch: kept so that a second PLAY is refused while
// it lives (two runners would overwrite each other's saves).
class RunnerSlot {
 public:
  // True while a runner started by an earlier launch has not ended.
  bool busy();
  void keep(std::unique_ptr<platform::DetachedChild> child);
  std::unique_ptr<platform::DetachedChild> take();

 private:
  std::mutex mu_;
  std::unique_ptr<platform::DetachedChild> child_;
};

struct LaunchContext {
  LaunchPaths paths;
  LaunchProcesses& processes;
  LaunchSink& sink;
  const LauncherLog& log;
  RunnerSlot& runner;
  // Set when the launcher is closing: the pipeline stops at its next step and
  // starts no runner (null: never cancelled).
  const platform::CancelToken* cancel = nullptr;
};

inline constexpr const char* kLaunchCancelled = "Launch cancelled: the launcher was closed.";

// The whole pipeline; every run ends with exactly one postResult.
void prepareAndLaunchTask(const LaunchSnapshot& snapshot, LaunchContext& ctx);

}  // namespace launcher
