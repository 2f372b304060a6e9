// Shared pieces of the launcher tests: a fresh folder per test and file helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/random.h"

namespace launcher_test {

namespace fs = std::filesystem;

// A new empty folder under the test temp folder, removed at the end.
struct TempDir {
  fs::path path;
  explicit TempDir(const std::string& name) {
    std::uint32_t tag = 0;
    platform::random_bytes(&tag, sizeof tag);
    path = fs::path(testing::TempDir()) / ("mlv_launcher_" + name + "_" + std::to_string(tag));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string str(const std::string& name = "") const { return name.empty() ? path.string() : (path / name).string(); }
};

inline std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void write_text(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
}

}  // namespace launcher_test
