// Sets environment variables for the length of a test and restores them.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const char* name, const std::optional<std::string>& value) { set(name, value); }
  ~ScopedEnv() {
    // Undone newest first, so a variable set twice ends with its original value: the second entry
    // holds the first override, the first entry the value from before the test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        platform::set_env(it->first.c_str(), *it->second);
      else
        platform::unset_env(it->first.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // nullopt clears the variable.
  void set(const char* name, const std::optional<std::string>& value) {
    // Must run before the change below, or the new value would be saved as the old one.
    saved_.emplace_back(name, platform::get_env(name));
    if (value)
      platform::set_env(name, *value);
    else
      platform::unset_env(name);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
