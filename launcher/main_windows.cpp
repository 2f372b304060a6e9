// The launcher's process entry on Windows: the main window's start-up and
// message loop, with a last-resort error box.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>

#include "launcher/win32/controls.h"
#include "launcher/win32/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::unique_ptr<launcher::win32::MainWindow> w;
  try {
    w = std::make_unique<launcher::win32::MainWindow>();
    std::string error;
    if (!w->runMain(&error)) {
      w->log().appendLog("fatal: " + error);
      launcher::win32::msgbox(w->window(), error + "\n\nDiagnostics:\n" + w->log().path(), "Maltavane", MB_ICONERROR);
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    if (w) {
      w->log().logRecovered("main", e.what());
      launcher::win32::msgbox(
          w->window(),
          std::string("Launcher crashed unexpectedly: ") + e.what() + "\n\nDiagnostics:\n" + w->log().path(),
          "Maltavane", MB_ICONERROR);
    }
    return 1;
  }
}
