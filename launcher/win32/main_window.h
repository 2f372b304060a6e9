// The launcher's main window: its controls, its window procedure, the launch
// worker it starts and the state the worker reports through.
#pragma once
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/core/folders.h"
#include "launcher/core/launch_pipeline.h"
#include "launcher/core/launcher_log.h"
#include "launcher/core/settings_store.h"
#include "launcher/win32/controller_window.h"
#include "launcher/win32/controls.h"

namespace launcher::win32 {

inline constexpr UINT kStatusChanged = WM_APP + 1;
inline constexpr UINT kLaunchFinished = WM_APP + 2;

struct LaunchState {
  bool busy = false;
  std::string status;
  std::string errorText;
  bool ok = false;
};

class MainWindow {
 public:
  MainWindow();
  ~MainWindow();
  // Start-up and the message loop; false with the error text when start-up failed.
  bool runMain(std::string* error);
  const LauncherLog& log() const { return log_; }
  const LauncherFolders& folders() const { return folders_; }
  HWND window() const { return mainWindow_; }

  LRESULT wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // The worker's side of launchState.
  void postStatus(const std::string& text);
  void postResult(bool ok, const std::string& text);

 private:
  void createControls();
  Settings readSettingsFromUI() const;
  void saveSettings();
  void browseDisc();
  void openLogs();
  void openController();
  void startPlay();
  void statusLine(const std::string& text);

  LauncherFolders folders_;
  LauncherLog log_;
  SettingsStore store_;
  Controls controls_;
  HWND mainWindow_ = nullptr;
  HWND postTarget_ = nullptr;  // where the worker posts; kept after destruction (posts then fail)

  std::mutex launchMu_;
  LaunchState launchState_;
  platform::CancelToken cancel_;  // set when the launcher closes: the launch stops
  HostProcesses processes_{&cancel_};
  RunnerSlot runner_;
  std::thread worker_;
  std::unique_ptr<ControllerWindow> controller_;  // made on first opening
};

}  // namespace launcher::win32
