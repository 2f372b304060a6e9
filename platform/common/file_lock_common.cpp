// The parts of the file-lock service written on top of the file primitives.
#include <cctype>

#include "platform/file.h"
#include "platform/file_lock.h"

namespace platform {
namespace {

// The last path element and the folder before it ("" for the working folder).
void split(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t sep = path.find_last_of(path_separator()[0] == '\\' ? "/\\" : "/");
  if (sep == std::string::npos) {
    folder.clear();
    name = path;
  } else {
    folder = path.substr(0, sep + 1);
    name = path.substr(sep + 1);
  }
}

// "<name>.<16 hexadecimal digits>.tmp", as create_temp_beside names them.
bool is_temp_of(const std::string& entry, const std::string& name) {
  constexpr std::size_t kTail = 1 + 16 + 4;
  if (entry.size() != name.size() + kTail || entry.compare(0, name.size(), name) != 0) return false;
  if (entry[name.size()] != '.' || entry.compare(entry.size() - 4, 4, ".tmp") != 0) return false;
  for (std::size_t i = name.size() + 1; i < name.size() + 17; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

}  // namespace

std::string lock_path_for(const std::string& path) {
  // Through a link the file it ends at is the one written, and locked.
  return link_target(path) + ".lock";
}

std::size_t remove_stale_temps_beside(const std::string& path) {
  // A link is saved through to its target, so the temporary files lie there.
  std::string folder, name;
  split(link_target(path), folder, name);
  if (name.empty()) return 0;
  std::size_t removed = 0;
  for (const std::string& entry : list_directory(folder.empty() ? "." : folder)) {
    if (!is_temp_of(entry, name)) continue;
    const std::string stale = folder + entry;
    if (path_kind(stale) == PathKind::regular && remove_file(stale)) ++removed;
  }
  return removed;
}

}  // namespace platform
