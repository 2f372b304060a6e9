/*
 * Converts text between UTF-8 and UTF-16 and turns Win32 error codes into messages, which pass
 * through narrow on their way out.
 */
#include "platform/win32/utf.h"

#include <windows.h>

namespace platform::win32 {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  // The first call only measures and the second fills. With an explicit length no terminator is
  // counted: a two-byte letter needs one UTF-16 unit, a four-byte emoji two.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace platform::win32

namespace platform::win32 {

std::string system_error_text(unsigned long code) {
  wchar_t* buf = nullptr;
  // The system allocates buf, hence the cast of its address and the LocalFree below.
  // IGNORE_INSERTS leaves marks such as %1 as they are, since no arguments are passed.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) text = narrow(std::wstring(buf, n));
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

}  // namespace platform::win32
