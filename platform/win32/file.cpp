/*
 * Files, folders and paths on Windows, plus the program's arguments. Paths come in as narrow
 * strings, are widened for the wide system calls, and results are narrowed again on the way out.
 * Failures are reported through return values, and only make_directory also fills in the system's
 * text.
 */
#include "platform/file.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/common/file_os.h"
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

namespace file_os {

bool is_separator(char c) { return c == '/' || c == '\\'; }

Made make_directory(const std::string& dir, std::string& error) {
  // dir must not be empty, since back() reads its last character.
  if (dir.back() == ':') return Made::made;  // a drive: nothing to make
  if (CreateDirectoryW(win32::widen(dir).c_str(), nullptr)) return Made::made;
  const DWORD e = GetLastError();
  // The name may belong to a file as well as a folder; this answer does not tell them apart.
  if (e == ERROR_ALREADY_EXISTS) return Made::exists;
  error = win32::system_error_text(e);
  return Made::failed;
}

std::string folder_error_text(bool missing) {
  return win32::system_error_text(missing ? ERROR_PATH_NOT_FOUND : ERROR_DIRECTORY);
}

}  // namespace file_os

bool remove_file(const std::string& path) { return DeleteFileW(win32::widen(path).c_str()) != 0; }

CreateNew create_new_file(const std::string& path) {
  // CREATE_NEW makes the check and the creation one step, so of several callers racing for a name
  // only one gets created.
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
  const std::wstring wfrom = win32::widen(from), wto = win32::widen(to);
  // While another process reads the target or replaces it too, Windows refuses
  // the replace for a moment: it is tried again briefly (about half a second).
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD e = GetLastError();
    // Only errors that can pass are retried. Attempts 0 to 99 each sleep 5 ms, 500 ms in all, and
    // the failure of attempt 100 is final.
    if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION && e != ERROR_LOCK_VIOLATION) || attempt >= 100)
      return false;
    Sleep(5);
  }
}

// A folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> list_directory(const std::string& path) {
  std::vector<std::string> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(win32::widen(path + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    std::wstring n = fd.cFileName;
    // In a do-while loop, continue still evaluates the condition, so the search moves on to the
    // next entry.
    if (n == L"." || n == L"..") continue;
    out.push_back(win32::narrow(n));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

std::string current_directory() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(std::size(buf)), buf);
  // When the buffer is too small the call returns the size it needs, so n at or above the buffer
  // size means buf holds no path.
  if (n == 0 || n >= std::size(buf)) return ".";
  return win32::narrow(std::wstring(buf, n));
}

bool absolute_path(const std::string& path, std::string& out) {
  std::wstring w = win32::widen(path.empty() ? std::string(".") : path);
  // This first call returns the size including the terminating null, while the second returns the
  // length without it. A got of n or more therefore means the path outgrew the buffer between the
  // calls, for instance after a change of the current folder.
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::wstring buf(n, L'\0');
  DWORD got = GetFullPathNameW(w.c_str(), n, buf.data(), nullptr);
  if (got == 0 || got >= n) return false;
  buf.resize(got);
  out = win32::narrow(buf);
  return true;
}

// Leaves the position at the end of the file; a caller that goes on to read must seek back first.
std::int64_t file_length(std::FILE* f) {
  if (!f || _fseeki64(f, 0, SEEK_END) != 0) return -1;
  const __int64 n = _ftelli64(f);
  return n < 0 ? -1 : static_cast<std::int64_t>(n);
}

bool file_seek(std::FILE* f, std::uint64_t offset) {
  if (!f || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
}

// "C:\a\b" gives "C:\a", "C:\a" gives "C:\" and a bare name gives an empty string. A trailing
// separator counts as the last one, so "a\b\" gives "a\b".
std::string parent_directory(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {};
  // keep the root of "C:\x" and "\x"
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int n = 0;
  // Taken from the wide command line because argv is in the ANSI code page and loses characters
  // outside it; argv is only the fallback.
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!w) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(win32::narrow(w[i]));
  LocalFree(w);
  return out;
}
const char* path_separator() { return "\\"; }

}  // namespace platform
