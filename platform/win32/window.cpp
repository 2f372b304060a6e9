// Stand-in until the Win32 live window (window class, GDI presentation,
// message pump) lands: no window opens and every call reports that.
#include "platform/window.h"

namespace platform {
namespace {
constexpr const char* kNoWindow = "no window on this host build yet (the Win32 live window is not built in)";
}  // namespace

Window::~Window() { close(); }

bool Window::open(const std::string&, int, int) {
  error_ = kNoWindow;
  return false;
}

void Window::close() { handle_ = nullptr; }
bool Window::is_open() const { return false; }
void Window::pump_messages() {}
bool Window::set_title(const std::string&) { return false; }
bool Window::client_size(int& width, int& height) const {
  width = 0;
  height = 0;
  return false;
}
bool Window::present(const std::uint32_t*, int, int, int, double) { return false; }
const char* Window::unavailable_reason() { return kNoWindow; }

}  // namespace platform
