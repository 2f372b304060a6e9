// A stand-in controller plug-in for the launcher's window road: the two test
// exports only, each appending one line to the file named by
// MLV_RECORDING_MAPLE_FILE and answering with a message of its own.
//   rumble <device> <low> <high> <milliseconds since boot>
//   probe <device> <milliseconds since boot>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/export.h"

namespace {

void record(const char* line) {
  char path[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("MLV_RECORDING_MAPLE_FILE", path, MAX_PATH)) return;
  HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  CloseHandle(f);
}

}  // namespace

MLV_EXPORT_C int mlv_maple_test_host_rumble_v1(const char* device, std::uint16_t low, std::uint16_t high, char* text,
                                               std::size_t text_size) {
  char line[512];
  std::snprintf(line, sizeof line, "rumble %s %u %u %llu\n", device ? device : "(null)", static_cast<unsigned>(low),
                static_cast<unsigned>(high), static_cast<unsigned long long>(GetTickCount64()));
  record(line);
  if (text && text_size) std::snprintf(text, text_size, "Recording plug-in rumble %u/%u", low, high);
  return 1;
}

MLV_EXPORT_C int mlv_maple_probe_host_haptics_v1(const char* device, char* text, std::size_t text_size) {
  char line[512];
  std::snprintf(line, sizeof line, "probe %s %llu\n", device ? device : "(null)",
                static_cast<unsigned long long>(GetTickCount64()));
  record(line);
  if (text && text_size) std::snprintf(text, text_size, "Recording plug-in probe of %s", device ? device : "(null)");
  return 1;
}
