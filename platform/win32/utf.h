// UTF-8 <-> UTF-16 for the Win32 calls, and the system's text for an error code.
#pragma once
#include <string>

namespace platform::win32 {
std::wstring widen(const std::string& s);
std::string narrow(const std::wstring& s);
// FormatMessage's text for a Win32 error code, without its trailing line end
// and full stop; "system error N" when the system has none.
std::string system_error_text(unsigned long code);
}  // namespace platform::win32
