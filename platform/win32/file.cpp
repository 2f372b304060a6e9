#include "platform/file.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/utf.h"

namespace platform {

std::FILE* open_file(const std::string& path, const char* mode) {
  return _wfopen(win32::widen(path).c_str(), win32::widen(mode).c_str());
}

bool file_exists(const std::string& path) {
  return GetFileAttributesW(win32::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_directory(const std::string& path) {
  DWORD a = GetFileAttributesW(win32::widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool make_directories(const std::string& path) {
  if (path.empty()) return false;
  std::string cur;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (!cur.empty() && cur.back() != ':' && !is_directory(cur)) {
        if (!CreateDirectoryW(win32::widen(cur).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
          return false;
      }
    }
    if (i < path.size()) cur.push_back(path[i]);
  }
  return is_directory(path);
}

bool remove_file(const std::string& path) { return DeleteFileW(win32::widen(path).c_str()) != 0; }

CreateNew create_new_file(const std::string& path) {
  HANDLE h = CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) ? CreateNew::exists : CreateNew::failed;
  }
  CloseHandle(h);
  return CreateNew::created;
}

bool rename_replace(const std::string& from, const std::string& to) {
  return MoveFileExW(win32::widen(from).c_str(), win32::widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::vector<std::string> list_directory(const std::string& path) {
  std::vector<std::string> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(win32::widen(path + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    std::wstring n = fd.cFileName;
    if (n == L"." || n == L"..") continue;
    out.push_back(win32::narrow(n));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

std::string current_directory() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(std::size(buf)), buf);
  if (n == 0 || n >= std::size(buf)) return ".";
  return win32::narrow(std::wstring(buf, n));
}

const char* path_separator() { return "\\"; }

}  // namespace platform
