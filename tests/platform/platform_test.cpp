#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/library.h"

TEST(PlatformEnv, SetReadClear) {
  platform::set_env("MLV_PLATFORM_TEST_VAR", "caf\xC3\xA9");
  EXPECT_EQ(platform::get_env("MLV_PLATFORM_TEST_VAR").value_or("<unset>"), "caf\xC3\xA9");
  platform::set_env("MLV_PLATFORM_TEST_VAR", "");
  ASSERT_TRUE(platform::get_env("MLV_PLATFORM_TEST_VAR").has_value());
  EXPECT_EQ(*platform::get_env("MLV_PLATFORM_TEST_VAR"), "");
  platform::unset_env("MLV_PLATFORM_TEST_VAR");
  EXPECT_FALSE(platform::get_env("MLV_PLATFORM_TEST_VAR").has_value());
}

TEST(PlatformFile, AtomicWriteReplacesAndLeavesNoTemp) {
  const std::string dir = testing::TempDir() + "mlv_platform_files/sub";
  ASSERT_TRUE(platform::make_directories(dir));
  const std::string path = dir + "/data.bin";
  const std::string a = "first contents";
  const std::string b = "second";
  ASSERT_TRUE(platform::write_file_atomic(path, a.data(), a.size()));
  ASSERT_TRUE(platform::write_file_atomic(path, b.data(), b.size()));
  std::vector<std::uint8_t> got;
  ASSERT_TRUE(platform::read_file(path, got));
  EXPECT_EQ(std::string(got.begin(), got.end()), b);
  EXPECT_FALSE(platform::file_exists(path + ".tmp"));
  ASSERT_TRUE(platform::read_file(path, got, 3));
  EXPECT_EQ(got.size(), 3u);
  bool listed = false;
  for (const std::string& n : platform::list_directory(dir)) listed |= n == "data.bin";
  EXPECT_TRUE(listed);
  EXPECT_TRUE(platform::remove_file(path));
  EXPECT_FALSE(platform::read_file(path, got));
}

TEST(PlatformFile, AtomicWriteIntoMissingFolderFails) {
  std::string err;
  const std::string path = testing::TempDir() + "mlv_no_such_folder/x/y.bin";
  EXPECT_FALSE(platform::write_file_atomic(path, "x", 1, &err));
  EXPECT_FALSE(err.empty());
}

TEST(PlatformClock, Monotonic) {
  const auto a = platform::steady_ns();
  platform::sleep_ns(2000000);
  const auto b = platform::steady_ns();
  EXPECT_GT(b, a);
}

TEST(PlatformLibrary, MissingLibraryReportsError) {
  platform::Library lib;
  EXPECT_FALSE(lib.open(std::string("mlv_no_such_library") + platform::Library::suffix()));
  EXPECT_FALSE(lib.is_open());
  EXPECT_FALSE(lib.error().empty());
  EXPECT_EQ(lib.symbol("anything"), nullptr);
}
