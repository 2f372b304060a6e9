/*
 * Each test judges a variable by the first character of its value alone, so "10" counts as "1". An
 * unset or empty variable yields no character, and each function then gives its own default.
 */
#include "runtime/core/env_flag.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/env.h"

namespace maltavane_generated {
namespace {

// The first character of a set, non-empty variable.
std::optional<char> first_char(const char* name) {
  const std::optional<std::string> v = platform::get_env(name);
  // A leading '\0' must count as empty: strchr also matches a set's terminator, so one_of would
  // accept it for every set.
  if (!v || v->empty() || (*v)[0] == '\0') return std::nullopt;
  return (*v)[0];
}

bool one_of(char c, const char* set) { return std::strchr(set, c) != nullptr; }

}  // namespace

bool dc_env_flag(const char* name, const char* accepted) {
  const std::optional<char> c = first_char(name);
  return c && one_of(*c, accepted);
}

bool dc_env_flag_default_on(const char* name) { return !dc_env_flag(name, kEnvOffChars); }

bool dc_env_flag_default_off(const char* name) {
  const std::optional<char> c = first_char(name);
  return c && !one_of(*c, kEnvOffChars);
}

bool dc_env_flag_not_zero(const char* name) {
  const std::optional<char> c = first_char(name);
  return c && *c != '0';
}

char dc_env_first_char(const char* name) { return first_char(name).value_or('\0'); }

}  // namespace maltavane_generated
