// Boolean environment variables, judged by their first character. Each
// variable belongs to one family of accepted characters.
#pragma once

namespace maltavane_generated {

// First characters that turn an off-by-default variable on.
inline constexpr char kEnvOnOneTrueYes[] = "1TYty";
inline constexpr char kEnvOnOneYes[] = "1yY";
inline constexpr char kEnvOnOne[] = "1";
// First characters that turn a variable off ("0", false, no).
inline constexpr char kEnvOffChars[] = "0FNfn";

// True when the variable is set, not empty and starts with one of `accepted`.
bool dc_env_flag(const char* name, const char* accepted);
// True unless the variable is set, not empty and starts with one of kEnvOffChars.
bool dc_env_flag_default_on(const char* name);
// True when the variable is set, not empty and does not start with one of kEnvOffChars.
bool dc_env_flag_default_off(const char* name);
// True when the variable is set, not empty and does not start with "0".
bool dc_env_flag_not_zero(const char* name);
// The first character of a set, non-empty variable; '\0' otherwise.
char dc_env_first_char(const char* name);

}  // namespace maltavane_generated
