/*
 * Judges paths by asking the platform layer for file identity and file kind, and hands the outcome
 * back as a value or a text. The caller has to act on that answer before it writes.
 */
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

std::string same_output_clash(const std::vector<NamedOutput>& outputs) {
  const auto absolute = [](const std::string& p) {
    std::string a = p;
    platform::absolute_path(p, a);
    return a;
  };
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      const NamedOutput &a = outputs[i], &b = outputs[j];
      if (a.path.empty() || b.path.empty()) continue;
      // Cheap text tests come first. x.bin and its own absolute path already clash by the second
      // test, so neither file has to exist yet; same_file adds links and other names.
      if (a.path == b.path || absolute(a.path) == absolute(b.path) || platform::same_file(a.path, b.path))
        return a.option + a.path + " and " + b.option + b.path + " name the same file";
    }
  return "";
}

}  // namespace mlv_disc
