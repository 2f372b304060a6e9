#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

FileLock::~FileLock() { release(); }

FileLock::Result FileLock::try_lock(const std::string& lock_path, std::string* error) {
  release();
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // A lock file that is there but read-only still takes the lock.
  if (fd < 0 && errno == EACCES) fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return Result::failed;
  }
  // flock belongs to the open file: a second open, in this process or
  // another, is refused while this one holds it, and the close at the
  // process's end lets it go.
  int r;
  while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return Result::held_elsewhere;
    if (error) *error = std::strerror(e);
    return Result::failed;
  }
  handle_ = fd;
  return Result::locked;
}

void FileLock::release() {
  if (handle_ == kNone) return;
  ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

}  // namespace platform
