// The lock on a file of player data, and the removal of the temporary files
// that killed saves leave beside it.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"

namespace {

std::string fresh_dir(const std::string& name) {
  const std::string dir = testing::TempDir() + name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  EXPECT_TRUE(platform::make_directories(dir));
  return dir;
}

std::vector<std::string> sorted_names(const std::string& dir) {
  std::vector<std::string> v = platform::list_directory(dir);
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

// One holder at a time, also between two objects of one process; the lock
// goes with release and with the object, and a missing lock file is made.
TEST(FileLock, OneHolderAtATimeUntilReleasedOrGone) {
  const std::string dir = fresh_dir("mlv_file_lock");
  const std::string path = platform::lock_path_for(dir + "/card.bin");
  EXPECT_EQ(path, dir + "/card.bin.lock");
  platform::FileLock a, b;
  std::string error;
  ASSERT_EQ(a.try_lock(path, &error), platform::FileLock::Result::locked) << error;
  EXPECT_TRUE(a.held());
  EXPECT_TRUE(platform::file_exists(path));
  EXPECT_EQ(b.try_lock(path), platform::FileLock::Result::held_elsewhere);
  EXPECT_FALSE(b.held());
  EXPECT_EQ(b.try_lock(path), platform::FileLock::Result::held_elsewhere) << "asking again changes nothing";
  a.release();
  EXPECT_FALSE(a.held());
  ASSERT_EQ(b.try_lock(path), platform::FileLock::Result::locked);
  {
    platform::FileLock c;
    EXPECT_EQ(c.try_lock(path), platform::FileLock::Result::held_elsewhere);
  }
  {
    platform::FileLock moved_on;
    b.release();
    ASSERT_EQ(moved_on.try_lock(path), platform::FileLock::Result::locked);
  }
  EXPECT_EQ(a.try_lock(path), platform::FileLock::Result::locked) << "the destroyed holder let go";
}

// A lock file that cannot be made is a failure with the system's text, never
// a lock held by someone else.
TEST(FileLock, LockFileThatCannotBeMadeIsAFailureWithTheReason) {
  const std::string dir = fresh_dir("mlv_file_lock_fail");
  platform::FileLock a;
  std::string error;
  EXPECT_EQ(a.try_lock(dir + "/no/such/folder/card.bin.lock", &error), platform::FileLock::Result::failed);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(a.held());
  error.clear();
  EXPECT_EQ(a.try_lock(dir, &error), platform::FileLock::Result::failed) << "a folder is no lock file";
  EXPECT_FALSE(error.empty());
}

// Only "<name>.<16 hexadecimal digits>.tmp" beside the file goes: the
// temporary files of other names, the user's own ".tmp" files and folders stay.
TEST(FileLock, StaleTemporaryFilesOfTheFilesOwnPatternAreRemoved) {
  const std::string dir = fresh_dir("mlv_file_lock_temps");
  const std::string target = dir + "/dreamcast_flash.bin";
  std::vector<std::string> stale = {"dreamcast_flash.bin.0123456789ABCDEF.tmp",
                                    "dreamcast_flash.bin.fedcba9876543210.tmp"};
  std::vector<std::string> kept = {"dreamcast_flash.bin",
                                   "dreamcast_flash.bin.tmp",
                                   "dreamcast_flash.bin.0123456789ABCDE.tmp",
                                   "dreamcast_flash.bin.0123456789ABCDEFG.tmp",
                                   "dreamcast_flash.bin.0123456789ABCDEX.tmp",
                                   "dreamcast_flash.bin.0123456789ABCDEF.tmp.keep",
                                   "dreamcast_vmu_a1.bin.0123456789ABCDEF.tmp",
                                   "xdreamcast_flash.bin.0123456789ABCDEF.tmp"};
  for (const std::string& n : stale) ASSERT_TRUE(platform::write_file_atomic(dir + "/" + n, "s", 1));
  for (const std::string& n : kept) ASSERT_TRUE(platform::write_file_atomic(dir + "/" + n, "k", 1));
  ASSERT_TRUE(platform::make_directories(dir + "/dreamcast_flash.bin.00000000000000AA.tmp"));
  kept.push_back("dreamcast_flash.bin.00000000000000AA.tmp");
  // What write_file_atomic itself names is what is removed.
  std::string own;
  ASSERT_TRUE(platform::create_temp_beside(target, own));
  EXPECT_EQ(platform::remove_stale_temps_beside(target), stale.size() + 1);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(sorted_names(dir), kept);
  EXPECT_EQ(platform::remove_stale_temps_beside(target), 0u);
  EXPECT_EQ(platform::remove_stale_temps_beside(dir + "/missing/dreamcast_flash.bin"), 0u);
}
