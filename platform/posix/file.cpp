/*
 * Implements file and directory operations on POSIX calls. Most functions reduce a failure to
 * false, -1 or an empty result; make_directory and create_new_file also tell an existing entry
 * from other failures. Paths are handled as plain strings split at '/', so nothing here resolves
 * links or "..".
 */
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/common/file_os.h"

namespace platform {

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace file_os {

bool is_separator(char c) { return c == '/'; }

// EEXIST covers an entry of any kind, so Made::exists does not prove that dir is a directory.
Made make_directory(const std::string& dir, std::string& error) {
  if (::mkdir(dir.c_str(), 0777) == 0) return Made::made;
  if (errno == EEXIST) return Made::exists;
  error = std::strerror(errno);
  return Made::failed;
}

std::string folder_error_text(bool missing) { return std::strerror(missing ? ENOENT : ENOTDIR); }

}  // namespace file_os

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

CreateNew create_new_file(const std::string& path) {
  // O_EXCL joins the existence check and the creation in one step, so of two racing callers just
  // one gets created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? CreateNew::exists : CreateNew::failed;
  ::close(fd);
  return CreateNew::created;
}

bool rename_replace(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

// Names come in the order readdir gives them, unsorted; a directory that cannot be opened looks
// the same as an empty one.
std::vector<std::string> list_directory(const std::string& path) {
  std::vector<std::string> out;
  DIR* d = ::opendir(path.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.emplace_back(e->d_name);
  }
  ::closedir(d);
  return out;
}

std::string current_directory() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) return buf;
  return ".";
}

// Joins as text: "a/../b" under /home gives "/home/a/../b", and an empty path gives the working
// directory itself.
bool absolute_path(const std::string& path, std::string& out) {
  if (!path.empty() && path[0] == '/') {
    out = path;
    return true;
  }
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return false;
  out = buf;
  if (path.empty()) return true;
  // With "/" as the working directory the slash is already there, and "a" becomes "/a" rather than
  // "//a".
  if (out.empty() || out.back() != '/') out.push_back('/');
  out += path;
  return true;
}

// Leaves the stream at its end, so the caller must seek back before reading.
std::int64_t file_length(std::FILE* f) {
  if (!f || ::fseeko(f, 0, SEEK_END) != 0) return -1;
  const off_t n = ::ftello(f);
  return n < 0 ? -1 : static_cast<std::int64_t>(n);
}

bool file_seek(std::FILE* f, std::uint64_t offset) {
  // off_t is signed: a larger offset would turn negative in the cast below.
  if (!f || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// "/a/b" gives "/a", "/a" gives "/", and "a" gives an empty string.
std::string parent_directory(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
const char* path_separator() { return "/"; }

}  // namespace platform
