// Checks the disc tools make on the paths they are given before they read or
// write them: an output never replaces an input or something that is not a
// plain file, and an input is a plain file.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

namespace mlv_disc {

enum class OutputCheck { ok, is_input, not_regular };

// Whether path may be created or replaced: it must not name the same file as
// any of inputs (links followed) and, when something exists there, that must
// be a regular file itself (a link, FIFO or device is refused; a folder is
// left to the writer, which fails to create the file with its own message).
OutputCheck check_output_path(const std::string& path, std::initializer_list<std::string> inputs);

// True when path names a regular file (links followed): a FIFO would block
// the first read, a device never ends.
bool is_regular_input(const std::string& path);

// One output of a tool: the option that named it and its path.
struct NamedOutput {
  std::string option;
  std::string path;
};

// The first two outputs that name one file (the same text made absolute, or
// the same existing file through another name or a link), as
// "--a=X and --b=Y name the same file"; empty when all differ. Outputs with
// an empty path are not asked for and left out.
std::string same_output_clash(const std::vector<NamedOutput>& outputs);

}  // namespace mlv_disc
