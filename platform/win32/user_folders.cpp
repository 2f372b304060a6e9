/*
 * Finds the roaming application data folder through the shell, then through APPDATA, and gives
 * nullopt when neither has a value; the shell's buffer is freed whether or not its call succeeded.
 */
#include "platform/user_folders.h"

#include <shlobj.h>
#include <windows.h>

#include "platform/env.h"
#include "platform/win32/utf.h"

namespace platform {

std::optional<std::string> user_config_dir() {
  PWSTR path = nullptr;
  std::optional<std::string> out;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path) == S_OK && path && *path)
    out = win32::narrow(path);
  if (path) CoTaskMemFree(path);
  if (out) return out;
  if (auto app = get_env("APPDATA"); app && !app->empty()) return *app;
  return std::nullopt;
}

}  // namespace platform
