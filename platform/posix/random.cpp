/*
 * Fills a buffer from getrandom, then from the device file for whatever is still lacking.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

namespace platform {

bool random_bytes(void* data, std::size_t size) {
  auto* p = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // One call may return fewer bytes than asked, so done tracks the filled part.
    const ssize_t n = ::getrandom(p + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (done == size) return true;
  // Kernels without getrandom: the device file.
  std::FILE* f = std::fopen("/dev/urandom", "rb");
  if (!f) return false;
  // Reads just the unfilled tail; on false the buffer may be partly filled.
  const bool ok = std::fread(p + done, 1, size - done, f) == size - done;
  std::fclose(f);
  return ok;
}

}  // namespace platform
