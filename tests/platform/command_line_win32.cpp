// The quoting rule against Windows' own splitter, CommandLineToArgvW.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <shellapi.h>

namespace {

// Joins awkward arguments into one command line, has Windows split it, and expects the same list
// back. The joined text goes through utf16 to reach the wide API, and each piece returns through
// utf8 for comparison.
std::string utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  // The length -1 makes the count include the terminator, so "plain" reports 6 and needs 5
  // characters.
  std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring utf16(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return w;
}

TEST(CommandLineWin32, ArgumentsComeBackFromCommandLineToArgvW) {
  // A program path comes first because CommandLineToArgvW parses the first item by different
  // rules.
  const std::vector<std::string> args = {
      "C:\\Program Files\\Maltavane\\bin\\hollisend.exe",
      "plain",
      "with space",
      "",
      "tab\there",
      "quote\"inside",
      "\"",
      "trail\\",
      "trail space\\",
      "two\\\\",
      "\\\"mixed\\\\\"",
      "Größe 日本語",
      "a b \" c \\\" d",
      "--disc-map=Z:\\a b\\disc.map",
      "\\\\server\\share\\",
  };
  const std::wstring cmd = utf16(platform::join_command_line(args));
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(cmd.c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  std::vector<std::string> back;
  for (int i = 0; i < argc; ++i) back.push_back(utf8(argv[i]));
  // One call frees the pointer array and its strings together, so the copies must be made before
  // it.
  LocalFree(argv);
  EXPECT_EQ(back, args);
}

}  // namespace
#endif
