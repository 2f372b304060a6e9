#include "tools/disc_common/file_guard.h"

#include "platform/file.h"

namespace mlv_disc {

OutputCheck check_output_path(const std::string& path, std::initializer_list<std::string> inputs) {
  for (const std::string& in : inputs)
    if (!in.empty() && platform::same_file(path, in)) return OutputCheck::is_input;
  // A folder is left to the writer, which cannot create a file there and says so.
  switch (platform::path_kind(path)) {
    case platform::PathKind::symlink:
    case platform::PathKind::other: return OutputCheck::not_regular;
    default: break;
  }
  return OutputCheck::ok;
}

bool is_regular_input(const std::string& path) { return platform::target_kind(path) == platform::PathKind::regular; }

}  // namespace mlv_disc
