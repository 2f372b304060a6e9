#include "platform/env.h"

#include <windows.h>

#include <cstdlib>

#include "platform/win32/utf.h"

namespace platform {

std::optional<std::string> get_env(const char* name) {
  std::wstring wname = win32::widen(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring buf(n, L'\0');
  DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  buf.resize(got);
  return win32::narrow(buf);
}

void set_env(const char* name, const std::string& value) {
  std::wstring wname = win32::widen(name);
  std::wstring wval = win32::widen(value);
  // The C runtime keeps its own copy, which getenv (and plug-ins) read;
  // an empty value removes it there, so the process block is set last.
  _wputenv((wname + L"=" + wval).c_str());
  SetEnvironmentVariableW(wname.c_str(), wval.c_str());
}

void unset_env(const char* name) {
  std::wstring wname = win32::widen(name);
  _wputenv((wname + L"=").c_str());
  SetEnvironmentVariableW(wname.c_str(), nullptr);
}

}  // namespace platform
