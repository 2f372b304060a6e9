/*
 * Builds paths with the host's separator and decides where settings, log and game data go, from an
 * executable folder and two optional base folders.
 */
#include "launcher/core/folders.h"

#include "platform/env.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/user_folders.h"

namespace launcher {

std::string joinPath(const std::string& folder, const std::string& name) {
  const std::string sep = platform::path_separator();
  if (folder.empty()) return name;
  // A forward slash is accepted beside the host's separator, so a folder that already ends in
  // either gets no second one.
  if (folder.back() == '/' || folder.back() == sep[0]) return folder + name;
  return folder + sep + name;
}

LauncherFolders resolveFolders(const std::string& exe_dir, const std::optional<std::string>& local_app_data,
                               const std::optional<std::string>& user_config) {
  LauncherFolders f;
  f.exeDir = exe_dir.empty() ? "." : exe_dir;
  const bool local = local_app_data && !local_app_data->empty();
  std::string base = f.exeDir;
  if (local)
    base = *local_app_data;
  else if (user_config && !user_config->empty())
    base = *user_config;
  f.appDataDir = joinPath(base, "Maltavane");
  f.configPath = joinPath(f.appDataDir, "launcher.json");
  f.launcherLogPath = joinPath(f.appDataDir, "launcher-v0.7.log");
  // The user's configuration folder is not used here: without a local data folder, settings go
  // there while game data stays beside the launcher.
  f.dataBase = local ? *local_app_data : f.exeDir;
  return f;
}

LauncherFolders hostFolders() {
  return resolveFolders(platform::executable_dir(), platform::get_env("LOCALAPPDATA"), platform::user_config_dir());
}

void makeAppDataDir(const LauncherFolders& f) { platform::make_directories(f.appDataDir); }

}  // namespace launcher
