// Where the launcher keeps its files and finds its programs.
#pragma once
#include <optional>
#include <string>

namespace launcher {

// The host's separator between a folder and a name.
std::string joinPath(const std::string& folder, const std::string& name);

struct LauncherFolders {
  std::string exeDir;           // the launcher's own folder ("." when unknown)
  std::string appDataDir;       // base\Maltavane
  std::string configPath;       // data folder\launcher.json
  std::string launcherLogPath;  // data folder\launcher-v0.7.log
  std::string dataBase;         // %LOCALAPPDATA% or the launcher folder: game cache and system data
};

// local_app_data: %LOCALAPPDATA%; user_config: the user's configuration folder.
LauncherFolders resolveFolders(const std::string& exe_dir, const std::optional<std::string>& local_app_data,
                               const std::optional<std::string>& user_config);
// The same from this process: its executable folder and environment.
LauncherFolders hostFolders();
// Creates the data folder with its parents; a failure is ignored.
void makeAppDataDir(const LauncherFolders& f);

}  // namespace launcher
