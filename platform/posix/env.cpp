/*
 * Reads and changes the process environment; get_env returns a copy, so an unset variable
 * (nullopt) stays distinct from an empty one.
 */
#include "platform/env.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
void unset_env(const char* name) { ::unsetenv(name); }

}  // namespace platform
