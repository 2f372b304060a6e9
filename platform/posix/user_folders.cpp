/*
 * Finds the user's configuration directory; an empty or relative XDG_CONFIG_HOME counts as unset
 * and HOME is tried.
 */
#include "platform/user_folders.h"

#include "platform/env.h"

namespace platform {

std::optional<std::string> user_config_dir() {
  if (auto xdg = get_env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') return *xdg;
  if (auto home = get_env("HOME"); home && !home->empty()) return *home + "/.config";
  return std::nullopt;
}

}  // namespace platform
