// The controller set-up window: four console ports, each with a host device
// and two expansion slots, a live drawing of the mapped controller, raw
// diagnostics and the controller plug-in's rumble test. Opened from the main
// window; its choices go into the settings' port records.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/controller_setup.h"
#include "launcher/core/launcher_log.h"
#include "launcher/core/settings.h"

namespace launcher::win32 {

class ControllerWindow {
 public:
  // saveSettings writes the settings file (the main window's save).
  ControllerWindow(HWND owner, HINSTANCE instance, PortConfigs& ports, const LauncherLog& log,
                   std::function<void()> saveSettings, const std::string& launcherDir);
  ~ControllerWindow();  // a pending rumble stop is sent first
  ControllerWindow(const ControllerWindow&) = delete;
  ControllerWindow& operator=(const ControllerWindow&) = delete;

  // Opens the window, or shows the one that is open.
  void openController();
  HWND window() const { return ctlWindow_; }

  LRESULT controllerWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT controllerVisualWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  class View;
  HWND createFor(const wchar_t* cls, const std::string& text, DWORD style, int x, int y, int w, int h, int id);
  void paintPreview(HWND hwnd);

  HWND owner_;
  HINSTANCE instance_;
  const LauncherLog& log_;
  std::function<void()> saveSettings_;
  std::vector<std::string> candidates_;
  HWND ctlWindow_ = nullptr;
  HWND ctlVisual_ = nullptr;
  std::unique_ptr<View> view_;
  RumbleStopper stopper_;
  ControllerSetup setup_;
};

}  // namespace launcher::win32
