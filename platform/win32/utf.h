// UTF-8 <-> UTF-16 for the Win32 calls.
#pragma once
#include <string>

namespace platform::win32 {
std::wstring widen(const std::string& s);
std::string narrow(const std::wstring& s);
}  // namespace platform::win32
