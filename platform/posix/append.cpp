/*
 * Appends a buffer to a file, created when missing, in one O_APPEND write; a short write or a
 * failed close counts as failure.
 */
#include "platform/append.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool append_to_file(const std::string& path, const void* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const bool ok = n >= 0 && static_cast<std::size_t>(n) == size;
  return ::close(fd) == 0 && ok;
}

}  // namespace platform
