// The live window on Windows: one window class registered per process, a
// procedure that closes on the close box and Escape, a PeekMessage pump of
// the calling thread and GDI presentation (StretchDIBits, colour on colour,
// black bars through PatBlt).
#include "platform/window.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <mutex>
#include <string>

#include "platform/win32/utf.h"

namespace platform {
namespace {

// No quit message is posted here; pump_messages learns that the window is gone by asking IsWindow
// after its loop.
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CLOSE || (msg == WM_KEYDOWN && wp == VK_ESCAPE)) {
    DestroyWindow(hwnd);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Registered once for the whole process; false when registration failed for
// any reason other than the class existing already.
bool register_class() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    // RegisterClassW copies the name, so this string has to live only until the call returns.
    const std::wstring name = win32::widen(Window::kClassName);
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name.c_str();
    ok = RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  });
  return ok;
}

HWND hwnd_of(void* h) { return static_cast<HWND>(h); }

}  // namespace

Window::~Window() { close(); }

bool Window::open(const std::string& title, int width, int height) {
  // The old window goes first, so a failure further down leaves handle_ null and the Window
  // closed.
  close();
  if (!register_class()) {
    error_ = "Unable to register Maltavane PVR window class";
    return false;
  }
  RECT rc{0, 0, width, height};
  const DWORD style = WS_OVERLAPPEDWINDOW;
  // width and height are the size of the client area. This grows the rectangle by the borders and
  // caption, so a request for 640 by 480 gives a larger outer window with 640 by 480 left for the
  // picture.
  AdjustWindowRect(&rc, style, FALSE);
  const std::wstring cls = win32::widen(kClassName);
  const std::wstring caption = win32::widen(title);
  HWND hwnd =
      CreateWindowExW(0, cls.c_str(), caption.c_str(), style | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                      rc.right - rc.left, rc.bottom - rc.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) {
    error_ = "Unable to create Maltavane PVR live window";
    return false;
  }
  handle_ = hwnd;
  close_requested_ = false;
  error_.clear();
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  return true;
}

// Clears the handle at once, so pump_messages does not take this for a close request, unlike
// destroy.
void Window::close() {
  if (handle_ && IsWindow(hwnd_of(handle_))) DestroyWindow(hwnd_of(handle_));
  handle_ = nullptr;
}

bool Window::is_open() const { return handle_ != nullptr && IsWindow(hwnd_of(handle_)); }

// handle_ stays set, so the next pump_messages finds the window gone and raises close_requested_,
// just as when the user closes it.
void Window::destroy() {
  if (handle_ && IsWindow(hwnd_of(handle_))) DestroyWindow(hwnd_of(handle_));
}

void Window::pump_messages() {
  MSG msg;
  // A null window takes the messages of every window of the calling thread, so this has to run on
  // the thread that opened the window.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (handle_ && !IsWindow(hwnd_of(handle_))) {
    handle_ = nullptr;
    close_requested_ = true;
  }
}

bool Window::set_title(const std::string& title) {
  if (!is_open()) return false;
  return SetWindowTextW(hwnd_of(handle_), win32::widen(title).c_str()) != 0;
}

bool Window::client_size(int& width, int& height) const {
  RECT rc{};
  if (!is_open() || !GetClientRect(hwnd_of(handle_), &rc)) {
    width = 0;
    height = 0;
    return false;
  }
  width = rc.right - rc.left;
  height = rc.bottom - rc.top;
  return true;
}

bool Window::present(const std::uint32_t* pixels, int width, int height, int stride, double aspect) {
  // stride is counted in pixels, not bytes, and may be larger than width when rows carry extra
  // pixels at their end.
  if (!is_open() || !pixels || width <= 0 || height <= 0 || stride < width) return false;
  int cw = 0, ch = 0;
  client_size(cw, ch);
  HWND hwnd = hwnd_of(handle_);
  HDC dc = GetDC(hwnd);
  if (!dc) return false;
  const WindowRect r = letterbox_rect(cw, ch, aspect);
  // The bars around the picture, never the picture's own rectangle: a
  // black fill under it would show between the two draws.
  PatBlt(dc, 0, 0, cw, r.y, BLACKNESS);
  // In a client area of 1000 by 600 with r at x 100, y 0 and 800 by 600 in size, the top and
  // bottom bars have no height and the side bars cover x 0 to 100 and 900 to 1000.
  PatBlt(dc, 0, r.y + r.height, cw, ch - r.y - r.height, BLACKNESS);
  PatBlt(dc, 0, r.y, r.x, r.height, BLACKNESS);
  PatBlt(dc, r.x + r.width, r.y, cw - r.x - r.width, r.height, BLACKNESS);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  // The bitmap is declared stride pixels wide so that GDI finds the start of each row; the draw
  // below takes only width pixels from it. Rows of 32-bit pixels need no padding.
  bi.bmiHeader.biWidth = stride;
  bi.bmiHeader.biHeight = -height;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  SetStretchBltMode(dc, COLORONCOLOR);
  // An empty rectangle skips the draw, and the result is then false, as it is when StretchDIBits
  // fails.
  const int lines = r.width > 0 && r.height > 0 ? StretchDIBits(dc, r.x, r.y, r.width, r.height, 0, 0, width, height,
                                                                pixels, &bi, DIB_RGB_COLORS, SRCCOPY)
                                                : 0;
  ReleaseDC(hwnd, dc);
  return lines != 0;
}

const std::vector<std::uint32_t>* Window::client_pixels() const { return nullptr; }

const char* Window::unavailable_reason() { return ""; }

bool Window::primary_screen_size(int& width, int& height) {
  // GetSystemMetrics returns 0 when it fails, which the test below turns into false.
  width = GetSystemMetrics(SM_CXSCREEN);
  height = GetSystemMetrics(SM_CYSCREEN);
  return width > 0 && height > 0;
}

}  // namespace platform
