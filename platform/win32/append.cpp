#include "platform/append.h"

#include <windows.h>

#include "platform/win32/utf.h"

namespace platform {

bool append_to_file(const std::string& path, const void* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return false;
  // FILE_APPEND_DATA without FILE_WRITE_DATA: the write goes to the end of the
  // file. Not every host makes finding the end and writing there one step
  // for two handles (Wine does not), so the writers of this call also take
  // an exclusive lock on one byte far past any data first; locks are per
  // handle, so this orders threads as well as processes.
  HANDLE h = CreateFileW(win32::widen(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  const bool locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
  DWORD written = 0;
  const bool ok = WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
  if (locked) UnlockFileEx(h, 0, 1, 0, &at);
  return CloseHandle(h) && ok;
}

}  // namespace platform
