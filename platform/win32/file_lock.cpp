#include "platform/file_lock.h"

// clang-format off
#include <windows.h>
// clang-format on

#include "platform/win32/utf.h"

namespace platform {

FileLock::~FileLock() { release(); }

FileLock::Result FileLock::try_lock(const std::string& lock_path, std::string* error) {
  release();
  // Shared for reading, writing and deleting, so that opening it never fails
  // on another holder's handle: only the byte lock below excludes. The handle
  // is not inherited by child processes.
  const std::wstring name = win32::widen(lock_path);
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // A lock file that is there but read-only still takes the lock.
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    h = CreateFileW(name.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = win32::system_error_text(GetLastError());
    return Result::failed;
  }
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) return Result::held_elsewhere;
    if (error) *error = win32::system_error_text(e);
    return Result::failed;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return Result::locked;
}

void FileLock::release() {
  if (handle_ == kNone) return;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at{};
  UnlockFileEx(h, 0, 1, 0, &at);
  CloseHandle(h);
  handle_ = kNone;
}

}  // namespace platform
