// File kinds, sizes and symbolic links through the standard library, the same
// on every host. Paths are UTF-8 and pass through char8_t, so hosts whose file
// names are not narrow strings see the right characters.
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

fs::path fs_path(const std::string& path) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

std::string utf8(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

PathKind kind_of(const fs::file_status& st) {
  switch (st.type()) {
    case fs::file_type::not_found: return PathKind::missing;
    case fs::file_type::regular: return PathKind::regular;
    case fs::file_type::directory: return PathKind::directory;
    case fs::file_type::symlink: return PathKind::symlink;
    default: return PathKind::other;
  }
}

}  // namespace

std::string link_target(const std::string& path) {
  if (path.empty()) return path;
  fs::path p = fs_path(path);
  // A longer chain than any host follows is left as it is; opening it fails there.
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return utf8(p);
    const fs::path next = fs::read_symlink(p, ec);
    if (ec) return utf8(p);
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return path;
}

PathKind path_kind(const std::string& path) {
  std::error_code ec;
  return kind_of(fs::symlink_status(fs_path(path), ec));
}

std::string path_error(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(fs_path(path), ec);
  // Nothing there is no error; a file standing where a folder should is one.
  if (!ec || (st.type() == fs::file_type::not_found && ec != std::errc::not_a_directory)) return {};
  return ec.message();
}

PathKind target_kind(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(fs_path(path), ec);
  return st.type() == fs::file_type::symlink ? PathKind::missing : kind_of(st);
}

std::int64_t file_size(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t n = fs::file_size(fs_path(path), ec);
  if (ec || n > static_cast<std::uintmax_t>(INT64_MAX)) return -1;
  return static_cast<std::int64_t>(n);
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  const bool same = fs::equivalent(fs_path(a), fs_path(b), ec);
  return !ec && same;
}

InputCheck check_input_file(const std::string& path, std::uint64_t max_bytes, std::uint64_t* size) {
  if (target_kind(path) != PathKind::regular) return InputCheck::unavailable;
  const std::int64_t n = file_size(path);
  if (n < 0) return InputCheck::unavailable;
  if (size) *size = static_cast<std::uint64_t>(n);
  return static_cast<std::uint64_t>(n) > max_bytes ? InputCheck::too_large : InputCheck::ok;
}

}  // namespace platform
