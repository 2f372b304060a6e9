/*
 * Runs the main window: settings are loaded, controls are built from a table and filled from them,
 * and a message loop serves the buttons. PLAY saves the settings and starts a worker thread for
 * the launch. The worker stores its status and result in launchState_ under launchMu_ and posts a
 * message; the window's thread then copies them out and shows them. launchState_.busy keeps a
 * second launch from starting until the first one's result has been handled. The control ids are
 * plain numbers, so the table and the code that uses them must agree.
 */
#include "launcher/win32/main_window.h"

#include <commdlg.h>
#include <shellapi.h>

#include <exception>
#include <vector>

#include "platform/file.h"
#include "platform/win32/utf.h"

namespace launcher::win32 {

using platform::win32::narrow;
using platform::win32::widen;

namespace {

constexpr const wchar_t* kClassName = L"MLVTiddlePortableLauncherV14";
constexpr DWORD kStatic = 0x50000000, kEdit = 0x50010080, kPush = 0x50010000, kCheck = 0x50010003, kCombo = 0x50010003;

MainWindow* g_window = nullptr;

LRESULT CALLBACK wndProcThunk(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!g_window) return DefWindowProcW(hwnd, msg, wp, lp);
  return g_window->wndProc(hwnd, msg, wp, lp);
}

// Text of whitespace alone gives an empty string. In "  a b " the first kept index is 2 and the
// last 4, so 4 - 2 + 1 = 3 characters remain: "a b".
std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  const std::size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Carries the worker's reports to the window. setTitle differs from the other two: SetWindowTextW
// sends a message and waits for the window's thread, so that thread must not wait in turn for a
// worker that may still set the title.
class WindowSink final : public LaunchSink {
 public:
  WindowSink(MainWindow& w, HWND target) : w_(w), target_(target) {}
  void postStatus(const std::string& text) override { w_.postStatus(text); }
  void postResult(bool ok, const std::string& text) override { w_.postResult(ok, text); }
  // The one window change the worker makes itself.
  void setTitle(const std::string& text) override { SetWindowTextW(target_, widen(text).c_str()); }

 private:
  MainWindow& w_;
  HWND target_;
};

}  // namespace

// SettingsStore keeps references to folders_ and log_, so both must be declared before store_ and
// outlive it.
MainWindow::MainWindow() : folders_(hostFolders()), log_(folders_.launcherLogPath), store_(folders_, log_) {
  g_window = this;
}

MainWindow::~MainWindow() {
  // a worker still running at close stops at its next step; its messages go nowhere
  cancel_.cancel();
  // runMain joins on its normal end; this covers its early returns and exceptions. Destroying a
  // std::thread that is still joinable would end the process.
  if (worker_.joinable()) worker_.join();
  g_window = nullptr;
}

void MainWindow::statusLine(const std::string& text) { setText(controls_.get(112), text); }

void MainWindow::createControls() {
  struct Row {
    const wchar_t* cls;
    const char* text;
    DWORD style;
    int x, y, w, h, id;
  };
  // clang-format off
  const Row rows[] = {
      {L"STATIC", "Original game image (.CDI / .GDI)", kStatic, 24, 20, 310, 22, 0},
      {L"EDIT", "", kEdit, 24, 46, 640, 28, 101},
      {L"BUTTON", "Browse...", kPush, 674, 45, 112, 30, 102},
      {L"STATIC", "Renderer", kStatic, 24, 100, 130, 22, 0},
      {L"COMBOBOX", "", kCombo, 145, 96, 220, 180, 103},
      {L"STATIC", "Audio", kStatic, 405, 100, 90, 22, 0},
      {L"COMBOBOX", "", kCombo, 495, 96, 291, 180, 104},
      {L"STATIC", "Device clock", kStatic, 24, 145, 130, 22, 0},
      {L"COMBOBOX", "", kCombo, 145, 141, 220, 160, 108},
      {L"BUTTON", "Performance mode", kCheck, 405, 143, 170, 26, 105},
      {L"BUTTON", "Debug diagnostics", kCheck, 585, 143, 180, 26, 106},
      {L"BUTTON", "Detailed PVR profile", kCheck, 405, 177, 180, 26, 107},
      {L"BUTTON", "Maple Trace (verbose)", kCheck, 585, 177, 215, 26, 113},
      {L"BUTTON", "GD-ROM Trace (verbose)", kCheck, 405, 211, 250, 26, 114},
      {L"BUTTON", "Controller setup / live test...", kPush, 24, 248, 245, 34, 109},
      {L"BUTTON", "Open logs", kPush, 282, 248, 130, 34, 111},
      {L"STATIC", "cpp38c: SPG wait fast-forward + index scratch + Superblock metric-free + 262144 host sync.", kStatic, 24, 295, 750, 42, 0},
      {L"STATIC", "Portable mode: precompiled SH-4 guest. Original executable/data are loaded locally from the tester's own CDI/GDI; no game compilation is performed on the tester PC.", kStatic, 24, 350, 750, 46, 0},
      {L"STATIC", "Ready", kStatic, 24, 418, 750, 24, 112},
      {L"BUTTON", "PLAY", kPush, 265, 458, 290, 58, 110},
      {L"STATIC", "Maltavane v1.2 \xe2\x80\xa2 WDMR: Wendimoor \xe2\x80\xa2 Lanzador estable", kStatic, 24, 545, 750, 22, 0},
  };
  // clang-format on
  const Settings& s = store_.settings;
  for (const Row& r : rows) {
    const std::string text = r.id == 101 ? s.Disc : r.text;
    // the path field is sunken, so it shows where the path goes when empty
    const DWORD ex = r.id == 101 ? WS_EX_CLIENTEDGE : 0;
    if (!controls_.create(r.cls, text, r.style, r.x, r.y, r.w, r.h, r.id, ex))
      log_.appendLog("CreateWindowEx failed class=" + narrow(r.cls) + " id=" + std::to_string(r.id) +
                     " err=" + systemError(GetLastError()));
  }
  // The index is what the settings store, so the order of these items must not change: Renderer 1
  // is "Direct3D 11 (GPU)". The items go in before setCombo, which can select only an entry that
  // exists.
  for (const char* item : {"Automatic / DX11", "Direct3D 11 (GPU)", "Software (CPU)"}) controls_.addItem(103, item);
  for (const char* item : {"Full / ARM7 + host audio", "Basic", "Disabled output"}) controls_.addItem(104, item);
  for (const char* item : {"Host synchronized", "Dreamcast device clock"}) controls_.addItem(108, item);
  controls_.setCombo(103, static_cast<int>(s.Renderer));
  controls_.setCombo(104, static_cast<int>(s.AudioMode));
  controls_.setCombo(108, static_cast<int>(s.Clock));
  controls_.setChecked(105, s.Perf);
  controls_.setChecked(106, s.Debug);
  controls_.setChecked(107, s.PVRProfile);
  controls_.setChecked(113, s.MapleTrace);
  controls_.setChecked(114, s.GDROMTrace);
}

void MainWindow::openController() {
  // Made at first use, when the main window exists, and kept for later openings. It is given
  // MaplePorts inside store_.settings by reference, so its choices land in the settings that
  // saveSettings writes.
  if (!controller_)
    controller_ = std::make_unique<ControllerWindow>(
        mainWindow_, controls_.instance, store_.settings.MaplePorts, log_, [this] { saveSettings(); }, folders_.exeDir);
  controller_->openController();
}

// Returns false with *error set when the window cannot be made or the loop fails, and true after
// WM_QUIT. Settings are loaded before createControls, which fills the controls from them; the
// load's message waits in note until the status line exists.
bool MainWindow::runMain(std::string* error) {
  const std::string note = store_.load();
  log_.appendLog("startup version=1.4 exe=" + quoted(folders_.exeDir));
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!instance) {
    *error = "GetModuleHandleW failed: " + systemError(GetLastError());
    return false;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = 0;
  wc.lpfnWndProc = wndProcThunk;
  wc.hInstance = instance;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc)) {
    *error = "RegisterClassExW failed: " + systemError(GetLastError());
    return false;
  }
  mainWindow_ =
      CreateWindowExW(0, kClassName, L"Maltavane v1.2", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 200,
                      120, 820, 610, nullptr, nullptr, instance, nullptr);
  if (!mainWindow_) {
    *error = "CreateWindowExW(main) failed: " + systemError(GetLastError());
    return false;
  }
  // A copy that stays when WM_DESTROY clears mainWindow_, so the worker still has a handle to post
  // to; posting to a destroyed window just fails.
  postTarget_ = mainWindow_;
  controls_.parent = mainWindow_;
  controls_.instance = instance;
  createControls();
  if (!note.empty()) statusLine(note);
  ShowWindow(mainWindow_, SW_SHOW);
  UpdateWindow(mainWindow_);
  MSG msg;
  for (;;) {
    const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW returns -1 for an error, so its result cannot be used as a plain loop condition.
    if (r == -1) {
      *error = "GetMessageW failed: " + systemError(GetLastError());
      return false;
    }
    if (r == 0) {
      log_.appendLog("normal exit");
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The window is gone by now, so a worker in SetWindowTextW is not left waiting for this thread.
  // This cancel also covers a close whose WM_CLOSE handler threw before its own.
  cancel_.cancel();
  if (worker_.joinable()) worker_.join();
  return true;
}

// Starts from default settings, so a new field must be read or carried over here, or the next save
// resets it. MaplePorts is carried over because another window edits it.
Settings MainWindow::readSettingsFromUI() const {
  Settings s;
  s.Disc = trim(getText(controls_.get(101)));
  s.Renderer = controls_.comboIndex(103);
  s.AudioMode = controls_.comboIndex(104);
  s.Perf = controls_.checked(105);
  s.Debug = controls_.checked(106);
  s.PVRProfile = controls_.checked(107);
  s.MapleTrace = controls_.checked(113);
  s.GDROMTrace = controls_.checked(114);
  s.Clock = controls_.comboIndex(108);
  s.MaplePorts = store_.settings.MaplePorts;
  return s;
}

void MainWindow::saveSettings() {
  // Without the window or the path box, the path would read as empty and overwrite the stored one.
  if (!mainWindow_ || !controls_.get(101)) return;
  const PortConfigs ports = store_.settings.MaplePorts;
  store_.settings = readSettingsFromUI();
  store_.settings.MaplePorts = ports;
  std::string why;
  if (!store_.save(&why)) statusLine(why);
}

void MainWindow::browseDisc() {
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring current = widen(getText(controls_.get(101)));
  // Offers the current path in the dialog. At most 32767 characters are copied into the zeroed
  // buffer, so the terminator stays.
  current.copy(file.data(), std::min(current.size(), file.size() - 1));
  static const wchar_t kFilter[] =
      L"Dreamcast images (*.cdi;*.gdi)\0*.cdi;*.gdi\0CDI (*.cdi)\0*.cdi\0GDI (*.gdi)\0*.gdi\0All files\0*.*\0";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = mainWindow_;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = L"Select your original WDMR: Wendimoor CDI/GDI";
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameW(&ofn)) return;
  setText(controls_.get(101), narrow(file.data()));
  saveSettings();
}

void MainWindow::openLogs() {
  const std::string folder = joinPath(folders_.exeDir, "logs");
  platform::make_directories(folder);
  ShellExecuteW(mainWindow_, L"open", widen(folder).c_str(), nullptr, nullptr, SW_SHOW);
}

void MainWindow::startPlay() {
  {
    // busy is tested and set under one lock and stays set until the window handles
    // kLaunchFinished, so a second PLAY in between does nothing.
    std::lock_guard<std::mutex> lock(launchMu_);
    if (launchState_.busy) return;
    launchState_.busy = true;
  }
  saveSettings();
  controls_.enable(110, false);
  controls_.enable(102, false);
  statusLine("Preparing...");
  const LaunchSnapshot snapshot = makeSnapshot(readSettingsFromUI());
  // the previous worker has posted its result: it is at its end
  if (worker_.joinable()) worker_.join();
  // std::thread throws when no thread can be started. postResult then takes the normal way through
  // kLaunchFinished, which clears busy and enables the buttons again.
  try {
    worker_ = std::thread([this, snapshot] {
      WindowSink sink(*this, postTarget_);
      LaunchContext ctx{launchPaths(folders_), processes_, sink, log_, runner_, &cancel_};
      prepareAndLaunchTask(snapshot, ctx);
    });
  } catch (const std::exception& e) {
    postResult(false, std::string("Unexpected launcher error: ") + e.what() + "\n\nSee " + log_.path());
  }
}

// The text waits in launchState_ and the message carries none, so when two statuses arrive before
// the window looks, it shows the later one for both messages.
void MainWindow::postStatus(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(launchMu_);
    launchState_.status = text;
  }
  PostMessageW(postTarget_, kStatusChanged, 0, 0);
}

// Stores the outcome before posting, so the handler finds it complete. A failure puts a short text
// in the status line and keeps the full one for the box.
void MainWindow::postResult(bool ok, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(launchMu_);
    launchState_.ok = ok;
    if (ok) {
      launchState_.status = text;
      launchState_.errorText.clear();
    } else {
      launchState_.errorText = text;
      launchState_.status = "Launch failed";
    }
  }
  PostMessageW(postTarget_, kLaunchFinished, 0, 0);
}

// An exception must not pass into the system code that called this. It is logged and the message
// gets its default handling, so a WM_CLOSE whose save throws still closes the window.
LRESULT MainWindow::wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    switch (msg) {
      case WM_CLOSE:
        saveSettings();
        // a launch still running ends its tool and starts no runner
        cancel_.cancel();
        DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
        mainWindow_ = nullptr;
        PostQuitMessage(0);
        return 0;
      case WM_COMMAND:
        // The push buttons act at once; check boxes and combos are read when the settings are
        // saved or PLAY is pressed.
        switch (LOWORD(wp)) {
          case 102: browseDisc(); break;
          case 109: openController(); break;
          case 110: startPlay(); break;
          case 111: openLogs(); break;
          default: break;
        }
        return 0;
      case kStatusChanged: {
        std::string status;
        {
          // Copies under the lock and updates the window outside it, so the worker is not held up
          // by the window.
          std::lock_guard<std::mutex> lock(launchMu_);
          status = launchState_.status;
        }
        statusLine(status);
        return 0;
      }
      case kLaunchFinished: {
        std::string status, errorText;
        bool ok;
        {
          std::lock_guard<std::mutex> lock(launchMu_);
          status = launchState_.status;
          errorText = launchState_.errorText;
          ok = launchState_.ok;
          launchState_.busy = false;
        }
        controls_.enable(110, true);
        controls_.enable(102, true);
        statusLine(status);
        if (!ok && !errorText.empty())
          msgbox(mainWindow_, errorText + "\n\nLauncher diagnostics: " + log_.path(), "Launch failed", MB_ICONERROR);
        return 0;
      }
      default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
  } catch (const std::exception& e) {
    log_.logRecovered("wndProc", e.what());
  } catch (...) {
    log_.logRecovered("wndProc", "unknown exception");
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace launcher::win32
