// What each host's back end gives the shared file code: the calls and the
// error texts that differ between hosts.
#pragma once
#include <string>

namespace platform::file_os {

// True for the characters that part folder names in a path.
bool is_separator(char c);

enum class Made { made, exists, failed };
// Creates the one folder `dir` (its parent exists). `exists` when something
// already stands there; `failed` with the host's text in `error`.
Made make_directory(const std::string& dir, std::string& error);
// The host's text for a path that names nothing (`missing`) or is not a
// folder.
std::string folder_error_text(bool missing);

}  // namespace platform::file_os
