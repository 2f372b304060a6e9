// Files for the disc tests: a fresh folder per test, reading and writing.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "tools/disc_common/disc_image_builder.h"

namespace disc_test {

// --- files -------------------------------------------------------------

// A fresh folder for the running test, relative to the working folder.
inline std::string test_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string d = std::string("disc_tmp/") + info->test_suite_name() + "_" + info->name();
  for (char& c : d)
    if (c == '\\') c = '/';
  for (const std::string& f : platform::list_directory(d)) platform::remove_file(d + "/" + f);
  platform::make_directories(d);
  return d;
}

inline void write_file(const std::string& path, const Bytes& b) {
  ASSERT_TRUE(platform::write_file_atomic(path, b.data(), b.size())) << path;
}

inline Bytes read_file(const std::string& path) {
  Bytes b;
  platform::read_file(path, b);
  return b;
}

inline std::string read_text(const std::string& path) {
  Bytes b = read_file(path);
  std::string s(b.begin(), b.end());
  // text written on Windows carries CR LF
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out.push_back(s[i]);
  return out;
}

}  // namespace disc_test
