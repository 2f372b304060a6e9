// A folder and its missing parents, one host call per folder.
#include "platform/common/file_os.h"
#include "platform/file.h"

namespace platform {
namespace {

bool make_one(const std::string& dir, std::string* error) {
  std::string text;
  switch (file_os::make_directory(dir, text)) {
    case file_os::Made::made: return true;
    case file_os::Made::exists:
      if (is_directory(dir)) return true;        // made by someone else meanwhile
      text = file_os::folder_error_text(false);  // a file stands where a folder should be
      break;
    case file_os::Made::failed: break;
  }
  if (error) *error = text;
  return false;
}

}  // namespace

bool make_directories(const std::string& path, std::string* error) {
  if (path.empty()) {
    if (error) *error = file_os::folder_error_text(true);
    return false;
  }
  std::string cur;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || file_os::is_separator(path[i])) {
      if (!cur.empty() && !is_directory(cur) && !make_one(cur, error)) return false;
    }
    if (i < path.size()) cur.push_back(path[i]);
  }
  if (!is_directory(path)) {
    if (error) *error = file_os::folder_error_text(false);
    return false;
  }
  return true;
}

}  // namespace platform
