// File helpers written on top of the per-host primitives.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/file.h"
#include "platform/random.h"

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

bool create_temp_beside(const std::string& path, std::string& tmp) {
  // 64 random bits make a name no other save, here or in another process,
  // picks; the file is created only where nothing exists, so a clash (or a
  // user's own file) is passed over rather than reused.
  static std::atomic<std::uint64_t> counter{0};
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::uint64_t id = 0;
    if (!random_bytes(&id, sizeof id)) {
      const std::uint64_t t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      id = t ^ (reinterpret_cast<std::uintptr_t>(&id) << 16) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llX.tmp", static_cast<unsigned long long>(id));
    const std::string name = path + suffix;
    switch (create_new_file(name)) {
      case CreateNew::created: tmp = name; return true;
      case CreateNew::exists: continue;
      case CreateNew::failed: return false;
    }
  }
  return false;
}

bool write_file_atomic(const std::string& path, const void* data, std::size_t size, std::string* error) {
  // A link keeps pointing where its owner put it: the file it ends at is the one replaced.
  const std::string target = link_target(path);
  std::string tmp;
  if (!create_temp_beside(target, tmp)) {
    if (error) *error = "cannot create a temporary file beside " + target;
    return false;
  }
  std::FILE* f = open_file(tmp, "wb");
  if (!f) {
    remove_file(tmp);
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
  if (!rename_replace(tmp, target)) {
    remove_file(tmp);
    if (error) *error = "cannot replace " + target;
    return false;
  }
  return true;
}

}  // namespace platform
