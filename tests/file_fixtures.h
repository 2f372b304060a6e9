// Files that are not plain files, for the tests of input and output checks:
// FIFOs, sparse files of any size and symbolic links.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#if MLV_TEST_HAVE_MKFIFO
#include <sys/stat.h>
#endif

namespace file_fixtures {

// Makes a FIFO at path; false on hosts without them (the tests skip there).
inline bool make_fifo(const std::string& path) {
#if MLV_TEST_HAVE_MKFIFO
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return ::mkfifo(path.c_str(), 0600) == 0;
#else
  (void)path;
  return false;
#endif
}

// A file of size bytes that holds no data blocks where the file system allows it.
inline bool make_sparse(const std::string& path, std::uint64_t size) {
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  std::error_code ec;
  std::filesystem::resize_file(path, size, ec);
  return !ec;
}

// A symbolic link at link naming target; false where links cannot be made.
inline bool make_symlink(const std::string& target, const std::string& link) {
  std::error_code ec;
  std::filesystem::remove(link, ec);
  std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

}  // namespace file_fixtures
