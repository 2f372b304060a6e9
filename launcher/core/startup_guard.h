// The launcher's last resort at its process entry: whatever escapes start-up
// or the message loop, of any type, is logged and shown once.
#pragma once
#include <functional>
#include <string>

#include "launcher/core/launcher_log.h"

namespace launcher {

// Runs body and returns its exit code. An exception that leaves it (also one
// that is no std::exception, and also before any window exists) is logged as
// "PANIC main: ..." and shown with show() as "Launcher crashed unexpectedly:
// <what>\n\nDiagnostics:\n<log path>"; the exit code is then 1.
int runGuarded(const LauncherLog& log, const std::function<int()>& body,
               const std::function<void(const std::string& text)>& show);

}  // namespace launcher
