// Process environment, as UTF-8 text.
#pragma once
#include <optional>
#include <string>

namespace platform {

// The value of a variable, or nothing when it is not set.
std::optional<std::string> get_env(const char* name);
// Tests and launch code set and clear variables of this process.
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);

}  // namespace platform
