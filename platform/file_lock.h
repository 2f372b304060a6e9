// A lock that one process at a time holds on a file of player data, so that
// two programs sharing a data folder never both write the same save. It is
// advisory (our programs take it before they write; others are not stopped)
// and lives in a small lock file of its own beside the data file, which is
// replaced by rename and so cannot carry a lock itself. The system lets go of
// it when the holder ends, however it ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class FileLock {
 public:
  enum class Result {
    locked,          // held by this object from now on
    held_elsewhere,  // another live holder has it
    failed,          // the lock file cannot be made or opened (the error says why)
  };

  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock of `lock_path` (creating the file when it is missing)
  // without waiting. A lock this object already holds is released first.
  // Two objects of one process exclude each other as two processes do.
  Result try_lock(const std::string& lock_path, std::string* error = nullptr);
  void release();
  bool held() const { return handle_ != kNone; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

// The lock file of a data file: "<path>.lock", beside the file that a
// symbolic link at path ends at.
std::string lock_path_for(const std::string& path);

// Removes the temporary files that write_file_atomic makes beside `path`
// ("<name>.<16 hexadecimal digits>.tmp"), left by writers that were ended
// mid-save. Only the holder of the file's lock may call it: it is then the
// only writer, so every such file is stale. Other files are never touched.
// The number removed.
std::size_t remove_stale_temps_beside(const std::string& path);

}  // namespace platform
