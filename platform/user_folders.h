// Folders that belong to the user rather than to the program.
#pragma once
#include <optional>
#include <string>

namespace platform {

// The user's configuration folder (Windows: the roaming application data
// folder; elsewhere $XDG_CONFIG_HOME, else $HOME/.config); nothing when it
// cannot be determined.
std::optional<std::string> user_config_dir();

}  // namespace platform
