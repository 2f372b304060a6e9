// File helpers written on top of the per-host primitives.
#include <cstdio>

#include "platform/file.h"

namespace platform {

bool read_file(const std::string& path, std::vector<std::uint8_t>& out, std::size_t max_bytes) {
  out.clear();
  std::FILE* f = open_file(path, "rb");
  if (!f) return false;
  std::uint8_t buf[65536];
  bool ok = true;
  while (out.size() < max_bytes) {
    std::size_t want = sizeof buf;
    if (max_bytes - out.size() < want) want = max_bytes - out.size();
    std::size_t got = std::fread(buf, 1, want, f);
    out.insert(out.end(), buf, buf + got);
    if (got < want) {
      ok = std::ferror(f) == 0;
      break;
    }
  }
  std::fclose(f);
  return ok;
}

bool write_file_atomic(const std::string& path, const void* data, std::size_t size, std::string* error) {
  const std::string tmp = path + ".tmp";
  std::FILE* f = open_file(tmp, "wb");
  if (!f) {
    if (error) *error = "cannot create " + tmp;
    return false;
  }
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    remove_file(tmp);
    if (error) *error = "cannot write " + tmp;
    return false;
  }
  if (!rename_replace(tmp, path)) {
    remove_file(tmp);
    if (error) *error = "cannot replace " + path;
    return false;
  }
  return true;
}

}  // namespace platform
