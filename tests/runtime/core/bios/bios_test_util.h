// Shared set-up of the BIOS tests: a machine object whose flash file lives
// in a fresh temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/random.h"
#include "runtime/orsomar.h"
#include "test_env.h"

namespace bios_test {

struct BiosEnv : ScopedEnv {
  BiosEnv() {
    set("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
    set("MLV_FLASH_ISP_PASSWORD", std::nullopt);
  }
};

// A folder of its own for every call.
inline std::string fresh_dir(const std::string& tag) {
  static std::atomic<int> counter{0};
  unsigned char salt[4] = {};
  platform::random_bytes(salt, sizeof salt);
  char name[32];
  std::snprintf(name, sizeof name, "%02x%02x%02x%02x_%d", salt[0], salt[1], salt[2], salt[3], counter++);
  const std::string dir = testing::TempDir() + "mlv_bios_" + tag + "_" + name;
  platform::make_directories(dir);
  for (const std::string& n : platform::list_directory(dir)) platform::remove_file(dir + "/" + n);
  return dir;
}

// A file name in dir so long that no temporary name beside it fits the
// host's limit for one name, so every atomic save into it fails.
inline std::string unsavable_path(const std::string& dir) { return dir + "/" + std::string(244, 'f') + ".bin"; }

inline std::unique_ptr<maltavane_generated::DCRuntime> make_runtime(const std::string& flash_path) {
  auto rt = std::make_unique<maltavane_generated::DCRuntime>();
  rt->flash_path = flash_path;
  return rt;
}

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::vector<std::uint8_t> out;
  platform::read_file(path, out);
  return out;
}

}  // namespace bios_test
