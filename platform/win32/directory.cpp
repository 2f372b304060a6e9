/*
 * Lists a folder's entries with their kinds and tells whether a path is a link. A listing that
 * breaks off midway reports walk_error and leaves the entries read so far in out.
 */
#include "platform/directory.h"

#include <windows.h>

#include "platform/win32/utf.h"

namespace platform {

ListResult list_directory_entries(const std::string& path, std::vector<DirectoryEntry>& out, std::string* error) {
  out.clear();
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(win32::widen(path + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return ListResult::cannot_open;
  for (;;) {
    const std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..") {
      EntryKind kind = EntryKind::regular;
      // Tested first because a junction or folder link also has the directory attribute; a caller
      // that walks into directories would otherwise follow it.
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        kind = EntryKind::link;
      else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        kind = EntryKind::directory;
      else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        kind = EntryKind::other;
      out.push_back(DirectoryEntry{win32::narrow(n), kind});
    }
    if (!FindNextFileW(h, &fd)) {
      // Read before FindClose, which may change the last error.
      const DWORD err = GetLastError();
      FindClose(h);
      if (err == ERROR_NO_MORE_FILES) break;
      if (error) *error = "cannot read folder " + path + ": error " + std::to_string(err);
      return ListResult::walk_error;
    }
  }
  return ListResult::ok;
}

bool is_link(const std::string& path) {
  const DWORD a = GetFileAttributesW(win32::widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace platform
