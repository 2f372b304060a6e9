/*
 * Lists a folder's entries with their kinds, taken from readdir where it supplies them and from
 * lstat otherwise, so links among them are reported as links.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {

ListResult list_directory_entries(const std::string& path, std::vector<DirectoryEntry>& out, std::string* error) {
  out.clear();
  DIR* d = ::opendir(path.c_str());
  if (!d) return ListResult::cannot_open;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) {
        if (error) *error = "cannot read folder " + path + ": " + std::strerror(errno);
        ::closedir(d);
        // Entries gathered before the error stay in out.
        return ListResult::walk_error;
      }
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    EntryKind kind = EntryKind::other;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      const std::string full = path + "/" + e->d_name;
      if (::lstat(full.c_str(), &st) != 0) {
        if (error) *error = "cannot read the type of " + full + ": " + std::strerror(errno);
        ::closedir(d);
        return ListResult::walk_error;
      }
      // FIFOs, sockets and devices stay DT_UNKNOWN here and are listed as other.
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_REG)
      kind = EntryKind::regular;
    else if (type == DT_DIR)
      kind = EntryKind::directory;
    else if (type == DT_LNK)
      kind = EntryKind::link;
    out.push_back(DirectoryEntry{e->d_name, kind});
  }
  ::closedir(d);
  return ListResult::ok;
}

// True for a dangling link too; false when the path cannot be looked at.
bool is_link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace platform
