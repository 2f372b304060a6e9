/*
 * Exercises environment variables, files, the clock and shared libraries through the platform
 * layer against the real host. The file tests work in named folders under the test temp directory.
 * Those that count entries or need a path to be absent remove their folder first, because an
 * earlier run may have left files there. Checks that depend on links, pipes or sparse files run
 * where the host can make them. Failures are tested along with successes: a missing folder, file
 * or library must give a false, null or negative answer, with an error text where the call offers
 * one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "file_fixtures.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/library.h"

// The value holds the two UTF-8 bytes of an accented letter, so a conversion through another code
// page would change it. Set to empty and not set are different states: the first has a value of
// length 0, the second has none.
TEST(PlatformEnv, SetReadClear) {
  platform::set_env("MLV_PLATFORM_TEST_VAR", "caf\xC3\xA9");
  EXPECT_EQ(platform::get_env("MLV_PLATFORM_TEST_VAR").value_or("<unset>"), "caf\xC3\xA9");
  platform::set_env("MLV_PLATFORM_TEST_VAR", "");
  ASSERT_TRUE(platform::get_env("MLV_PLATFORM_TEST_VAR").has_value());
  EXPECT_EQ(*platform::get_env("MLV_PLATFORM_TEST_VAR"), "");
  platform::unset_env("MLV_PLATFORM_TEST_VAR");
  EXPECT_FALSE(platform::get_env("MLV_PLATFORM_TEST_VAR").has_value());
}

// The second text is shorter, 6 bytes against 14, so a write that reused the old file without
// cutting it would leave a tail. The last argument of read_file limits the bytes read: 3 of the 6
// come back, and that is still a success.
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

// Replacing the link's own name would turn it into a regular file and leave the target old, so the
// write has to go to the file behind it. The folder is emptied first because the entries are
// counted at the end: real, data.bin and data.bin.tmp.
TEST(PlatformFile, AtomicWriteFollowsALinkAndSparesOtherFiles) {
  const std::string dir = testing::TempDir() + "mlv_platform_links";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  ASSERT_TRUE(platform::make_directories(dir + "/real"));
  const std::string target = dir + "/real/data.bin";
  const std::string link = dir + "/data.bin";
  ASSERT_TRUE(platform::write_file_atomic(target, "old", 3));
  if (!file_fixtures::make_symlink("real/data.bin", link)) GTEST_SKIP() << "no symbolic links on this host";
  // a user's own file under the name a temporary file might once have had
  ASSERT_TRUE(platform::write_file_atomic(link + ".tmp", "mine", 4));
  ASSERT_TRUE(platform::write_file_atomic(link, "new", 3));
  EXPECT_EQ(platform::path_kind(link), platform::PathKind::symlink) << "the link stays a link";
  std::vector<std::uint8_t> got;
  ASSERT_TRUE(platform::read_file(target, got));
  EXPECT_EQ(std::string(got.begin(), got.end()), "new");
  ASSERT_TRUE(platform::read_file(link + ".tmp", got));
  EXPECT_EQ(std::string(got.begin(), got.end()), "mine");
  EXPECT_EQ(platform::list_directory(dir + "/real").size(), 1u) << "no temporary file is left";
  EXPECT_EQ(platform::list_directory(dir).size(), 3u);
}

// The 50 files stay on disk until the loop ends, so each new name must avoid those before it.
// create_temp_beside makes the empty file as well as the name, and the caller has to remove it.
TEST(PlatformFile, TemporaryNamesAreUniqueAndNew) {
  const std::string dir = testing::TempDir() + "mlv_platform_temps";
  ASSERT_TRUE(platform::make_directories(dir));
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string tmp;
    ASSERT_TRUE(platform::create_temp_beside(dir + "/f.bin", tmp));
    EXPECT_EQ(tmp.rfind(dir + "/f.bin.", 0), 0u) << tmp;
    EXPECT_EQ(platform::path_kind(tmp), platform::PathKind::regular);
    EXPECT_EQ(platform::file_size(tmp), 0);
    names.insert(tmp);
  }
  EXPECT_EQ(names.size(), 50u);
  for (const std::string& n : names) EXPECT_TRUE(platform::remove_file(n));
  std::string tmp;
  EXPECT_FALSE(platform::create_temp_beside(dir + "/no-such-folder/f.bin", tmp));
}

TEST(PlatformFile, KindsAndSizes) {
  const std::string dir = testing::TempDir() + "mlv_platform_kinds";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  ASSERT_TRUE(platform::make_directories(dir));
  const std::string file = dir + "/f.bin", big = dir + "/big.bin";
  ASSERT_TRUE(platform::write_file_atomic(file, "abc", 3));
  EXPECT_EQ(platform::path_kind(file), platform::PathKind::regular);
  EXPECT_EQ(platform::path_kind(dir), platform::PathKind::directory);
  EXPECT_EQ(platform::path_kind(dir + "/none"), platform::PathKind::missing);
  EXPECT_EQ(platform::file_size(file), 3);
  EXPECT_EQ(platform::file_size(dir + "/none"), -1);
  // The second path leaves the folder and enters it again, so the texts differ while the file is
  // the same. Comparing path strings would fail here.
  EXPECT_TRUE(platform::same_file(file, dir + "/../" + std::filesystem::path(dir).filename().string() + "/f.bin"));
  EXPECT_FALSE(platform::same_file(file, dir + "/none"));
  if (file_fixtures::make_symlink("f.bin", dir + "/link")) {
    EXPECT_EQ(platform::path_kind(dir + "/link"), platform::PathKind::symlink);
    EXPECT_EQ(platform::target_kind(dir + "/link"), platform::PathKind::regular);
    // The link stores the relative name f.bin, and link_target returns it joined to the link's
    // folder.
    EXPECT_EQ(platform::link_target(dir + "/link"), dir + "/f.bin");
    EXPECT_TRUE(platform::same_file(file, dir + "/link"));
  }
  if (file_fixtures::make_fifo(dir + "/fifo")) {
    EXPECT_EQ(platform::path_kind(dir + "/fifo"), platform::PathKind::other);
    EXPECT_EQ(platform::target_kind(dir + "/fifo"), platform::PathKind::other);
  }
  // A size past 4 GiB, on a file that holds no data.
  MLV_MAKE_SPARSE_OR_SKIP(big, 6ull << 30);
  // 6 << 30 is 6442450944. Kept in 32 bits it would become 2147483648, so this catches a size that
  // was cut on the way.
  EXPECT_EQ(platform::file_size(big), static_cast<std::int64_t>(6ull << 30));
  EXPECT_FALSE(platform::same_file(file, big));
}

TEST(PlatformFile, MakeDirectoriesMakesParentsAndRefusesAFileInTheWay) {
  const std::string dir = testing::TempDir() + "mlv_platform_mkdirs";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  ASSERT_TRUE(platform::make_directories(dir));
  ASSERT_TRUE(platform::write_file_atomic(dir + "/f.bin", "abc", 3));
  std::string missing_text;
  // The text for an empty path is kept as a sample of the missing-path message. The rows with a
  // file in the way must give a different one.
  EXPECT_FALSE(platform::make_directories("", &missing_text));
  EXPECT_FALSE(missing_text.empty());
  struct Case {
    std::string path;
    bool made;
  };
  const Case cases[] = {
      {dir + "/a/b/c", true},  // every parent is made
      {dir + "/a/b/c", true},  // already there
      {dir + "/d/e/", true},   // a trailing separator
      {dir + "/f.bin", false}, {dir + "/f.bin/sub/deeper", false},
  };
  // The rows share one folder and run in order: the second finds the path the first made and must
  // still succeed.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(platform::make_directories(c.path, &error), c.made) << c.path;
    EXPECT_EQ(platform::is_directory(c.path), c.made) << c.path;
    if (c.made) {
      EXPECT_TRUE(error.empty()) << c.path;
    } else {
      EXPECT_FALSE(error.empty()) << c.path;
      EXPECT_NE(error, missing_text) << c.path << ": a file in the way is not a missing path";
    }
  }
  EXPECT_EQ(platform::path_kind(dir + "/f.bin"), platform::PathKind::regular) << "the file in the way is left alone";
}

TEST(PlatformClock, Monotonic) {
  const auto a = platform::steady_ns();
  platform::sleep_ns(2000000);
  const auto b = platform::steady_ns();
  EXPECT_GT(b, a);
}

// A failed open leaves the object closed but usable: error has a text, and symbol answers null.
TEST(PlatformLibrary, MissingLibraryReportsError) {
  platform::Library lib;
  EXPECT_FALSE(lib.open(std::string("mlv_no_such_library") + platform::Library::suffix()));
  EXPECT_FALSE(lib.is_open());
  EXPECT_FALSE(lib.error().empty());
  EXPECT_EQ(lib.symbol("anything"), nullptr);
}

// The suffix tells which system library and export to use, both of which any such host has. After
// a move the source must be closed and find nothing, or two objects would own one handle. Move
// assignment also replaces the error left by the failed open.
TEST(PlatformLibrary, OpensFindsAndMovesALoadedLibrary) {
  const bool dll = std::string(platform::Library::suffix()) == ".dll";
  const std::string name = dll ? "kernel32.dll" : "libc.so.6";
  const char* export_name = dll ? "GetCurrentProcessId" : "getpid";
  platform::Library lib;
  ASSERT_TRUE(lib.open(name)) << lib.error();
  EXPECT_TRUE(lib.error().empty());
  void* const found = lib.symbol(export_name);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(lib.symbol("mlv_no_such_export"), nullptr);

  platform::Library moved(std::move(lib));
  EXPECT_FALSE(lib.is_open());
  EXPECT_EQ(lib.symbol(export_name), nullptr);
  EXPECT_EQ(moved.symbol(export_name), found);

  platform::Library other;
  EXPECT_FALSE(other.open("mlv_no_such_library" + name));
  other = std::move(moved);
  EXPECT_FALSE(moved.is_open());
  EXPECT_TRUE(other.is_open());
  EXPECT_TRUE(other.error().empty()) << "the moved library's state replaces the failed open's";
  EXPECT_EQ(other.symbol(export_name), found);
  other.close();
  EXPECT_FALSE(other.is_open());
  EXPECT_EQ(other.symbol(export_name), nullptr);
}
