// Files that are not plain files, for the tests of input and output checks:
// FIFOs, character devices, sparse files of any size and symbolic links.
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

// Makes a character device at path with the numbers of the host's null
// device (1, 3); false where that is not allowed (only root may) or there
// are no device nodes.
inline bool make_char_device(const std::string& path) {
#if MLV_TEST_HAVE_MKFIFO
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return ::mknod(path.c_str(), S_IFCHR | 0600, (dev_t{1} << 8) | 3) == 0;
#else
  (void)path;
  return false;
#endif
}

// Makes a file of size bytes that holds no data blocks where the file system
// allows it. Returns an empty text when it is made, otherwise why not: a host
// whose disk is full, or whose file system refuses a file that large, cannot
// run the checks that need one (Wine writes the last byte, which takes a
// block; a native resize takes none).
inline std::string make_sparse(const std::string& path, std::uint64_t size) {
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  std::error_code ec;
  std::filesystem::resize_file(path, size, ec);
  if (!ec) return {};
  std::string why = "this host would not make a sparse file of " + std::to_string(size) + " bytes at " + path + " (" +
                    ec.message() + ")";
  std::error_code space_ec;
  const auto parent = std::filesystem::absolute(path, space_ec).parent_path();
  const auto space = std::filesystem::space(parent, space_ec);
  if (!space_ec) why += "; " + std::to_string(space.available) + " bytes free there";
  std::filesystem::remove(path, space_ec);
  return why;
}

// Skips the running test, saying why, when the sparse file cannot be made.
#define MLV_MAKE_SPARSE_OR_SKIP(path, size)                                     \
  do {                                                                          \
    const std::string sparse_why_ = file_fixtures::make_sparse((path), (size)); \
    if (!sparse_why_.empty()) GTEST_SKIP() << sparse_why_;                      \
  } while (0)

// A symbolic link at link naming target; false where links cannot be made.
inline bool make_symlink(const std::string& target, const std::string& link) {
  std::error_code ec;
  std::filesystem::remove(link, ec);
  std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

}  // namespace file_fixtures
