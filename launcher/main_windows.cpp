// The launcher's process entry on Windows: the main window's start-up and
// message loop, with a last-resort error box.
#include <windows.h>

#include <memory>
#include <string>

#include "launcher/core/startup_guard.h"
#include "launcher/win32/controls.h"
#include "launcher/win32/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::unique_ptr<launcher::win32::MainWindow> w;
  try {
    // the log of the data folder, also for what fails before the window exists
    const launcher::LauncherLog log(launcher::hostFolders().launcherLogPath);
    return launcher::runGuarded(
        log,
        [&] {
          w = std::make_unique<launcher::win32::MainWindow>();
          std::string error;
          if (!w->runMain(&error)) {
            w->log().appendLog("fatal: " + error);
            launcher::win32::msgbox(w->window(), error + "\n\nDiagnostics:\n" + w->log().path(), "Maltavane",
                                    MB_ICONERROR);
            return 1;
          }
          return 0;
        },
        [&](const std::string& text) {
          launcher::win32::msgbox(w ? w->window() : nullptr, text, "Maltavane", MB_ICONERROR);
        });
  } catch (...) {
    // not even the log's path could be made
    MessageBoxW(nullptr, L"Launcher crashed unexpectedly while starting.", L"Maltavane", MB_ICONERROR);
    return 1;
  }
}
