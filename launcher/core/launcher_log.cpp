/*
 * Turns log messages into timestamped lines, appends them to the log file, and formats values for
 * use inside messages. A message goes through logLine for its time stamp and line end, and the
 * finished text is then appended as one piece. The log object holds just a path and a clock, so
 * appending changes none of its state. Write failures are not reported to the caller.
 */
#include "launcher/core/launcher_log.h"

#include <cstdio>

#include "platform/append.h"
#include "platform/file.h"

namespace launcher {

std::string logLine(const platform::LocalTime& t, const std::string& message) {
  // A stamp with a four-digit year takes 24 characters and the terminator, well inside 40.
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return stamp + message + "\n";
}

std::string quoted(const std::string& s) {
  std::string q = "\"";
  // Unsigned, so bytes from 0x80 up fail the control test and pass through unchanged, keeping
  // UTF-8 text intact. Byte 0x1B becomes \x1b.
  for (unsigned char c : s) {
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          q += buf;
        } else {
          q.push_back(static_cast<char>(c));
        }
    }
  }
  return q + "\"";
}

std::string plain(bool b) { return b ? "true" : "false"; }

std::string portsText(const PortConfigs& ports) {
  std::string t = "[";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i) t += " ";
    t += "{Device:" + ports[i].Device + " Slot1:" + ports[i].Slot1 + " Slot2:" + ports[i].Slot2 + "}";
  }
  return t + "]";
}

LauncherLog::LauncherLog(std::string path, LocalClock clock) : path_(std::move(path)), clock_(std::move(clock)) {}

platform::LocalTime LauncherLog::now() const { return clock_ ? clock_() : platform::local_time_now(); }

void LauncherLog::appendLog(const std::string& message) const {
  const std::string line = logLine(now(), message);
  // One write at the end of the file, placed there by the system: lines of
  // the window thread and the worker never interleave or overwrite each other.
  if (platform::append_to_file(path_, line.data(), line.size())) return;
  // The data folder may have been removed while the launcher runs.
  const std::string folder = platform::parent_directory(path_);
  // The append is retried once, after the folder exists again; if that fails too, the line is
  // lost.
  if (folder.empty() || !platform::make_directories(folder)) return;
  platform::append_to_file(path_, line.data(), line.size());
}

void LauncherLog::logRecovered(const std::string& where, const std::string& what) const {
  appendLog("PANIC " + where + ": " + what + "\ncaught in " + where + " (no stack walk in this build)");
}

}  // namespace launcher
