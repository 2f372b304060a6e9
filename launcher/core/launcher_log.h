// The launcher's diagnostic log: one line per event, appended to a file that
// is opened and closed for every line.
#pragma once
#include <functional>
#include <string>

#include "launcher/core/settings.h"
#include "platform/local_time.h"

namespace launcher {

using LocalClock = std::function<platform::LocalTime()>;

// "2026-12-16 22:05:09.042 " + message + "\n".
std::string logLine(const platform::LocalTime& t, const std::string& message);

// The value forms of the log formats.
std::string quoted(const std::string& s);     // a string in double quotes with backslash escapes
std::string plain(bool b);                    // true / false
std::string portsText(const PortConfigs& p);  // [{Device:auto Slot1:vmu Slot2:purupuru} {...} ...]

class LauncherLog {
 public:
  // clock: the local time of each line (the host's wall clock when empty).
  explicit LauncherLog(std::string path, LocalClock clock = {});
  // Appends one line in a single write; a file that cannot be opened drops it.
  void appendLog(const std::string& message) const;
  // An unexpected exception caught at a boundary: "PANIC where: what" and a
  // description of where it was caught.
  void logRecovered(const std::string& where, const std::string& what) const;
  const std::string& path() const { return path_; }
  platform::LocalTime now() const;

 private:
  std::string path_;
  LocalClock clock_;
};

}  // namespace launcher
