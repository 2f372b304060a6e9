// The host status window on Windows: one class per process, a procedure that
// paints the help text and reports the user's close, and the thread's own
// message loop.
#include "platform/status_window.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <atomic>
#include <string>

#include "platform/win32/utf.h"

namespace platform {
namespace {

// One status window per process: what its procedure reads.
std::atomic<StatusWindowFlags*> g_flags{nullptr};
std::string g_text;  // written by the window thread before the window exists

LRESULT CALLBACK status_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      InflateRect(&rc, -18, -18);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0x14, 0x14, 0x14));
      DrawTextA(dc, g_text.c_str(), -1, &rc, DT_WORDBREAK);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      if (StatusWindowFlags* f = g_flags.load()) f->closed.store(true);
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

void fail(StatusWindowFlags& flags, const std::string& what) {
  flags.error = what + ": " + win32::system_error_text(GetLastError());
  flags.failed.store(true);
  flags.ready.store(true);
}

}  // namespace

const char* status_window_unavailable_reason() { return ""; }

void status_window_run(const std::string& title, const std::string& text, StatusWindowFlags& flags) {
  flags.thread_id.store(GetCurrentThreadId());
  MSG msg;
  PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue keeps a posted quit
  g_text = text;
  g_flags.store(&flags);

  WNDCLASSA wc{};
  wc.lpfnWndProc = status_window_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kStatusWindowClass;
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    fail(flags, "Unable to register the host status window class");
    return;
  }
  HWND hwnd =
      CreateWindowExA(0, kStatusWindowClass, title.c_str(), WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                      CW_USEDEFAULT, CW_USEDEFAULT, 620, 280, nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) {
    fail(flags, "Unable to create the host status window");
    return;
  }
  flags.ready.store(true);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  if (!flags.stop.load()) {
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  g_flags.store(nullptr);
}

void status_window_request_quit(StatusWindowFlags& flags) {
  flags.stop.store(true);
  if (const DWORD id = flags.thread_id.load()) PostThreadMessageA(id, WM_QUIT, 0, 0);
}

}  // namespace platform
