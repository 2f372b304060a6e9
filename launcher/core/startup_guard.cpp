#include "launcher/core/startup_guard.h"

#include <exception>

namespace launcher {

int runGuarded(const LauncherLog& log, const std::function<int()>& body,
               const std::function<void(const std::string& text)>& show) {
  std::string what;
  try {
    return body();
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  // neither the log nor the box may end the process in terminate()
  try {
    log.logRecovered("main", what);
  } catch (...) {
  }
  try {
    show("Launcher crashed unexpectedly: " + what + "\n\nDiagnostics:\n" + log.path());
  } catch (...) {
  }
  return 1;
}

}  // namespace launcher
