// Stand-in for hosts without a window system: the native build is headless,
// so the "window" is an in-memory client picture that presents stretch into
// exactly as a screen window would show them.
#include "platform/window.h"

#include <algorithm>

namespace platform {
namespace {
constexpr const char* kNoWindow = "no window on this host build (headless): pictures go to an in-memory stand-in";
// Any non-null value: the stand-in has no host handle of its own.
int g_stand_in_handle = 0;
}  // namespace

Window::~Window() { close(); }

bool Window::open(const std::string& title, int width, int height) {
  close();
  if (width <= 0 || height <= 0) {
    error_ = "Unable to create a window of " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  width_ = width;
  height_ = height;
  client_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF000000u);
  title_ = title;
  handle_ = &g_stand_in_handle;
  close_requested_ = false;
  destroyed_ = false;
  error_.clear();
  return true;
}

void Window::close() {
  handle_ = nullptr;
  destroyed_ = false;
  client_.clear();
  width_ = 0;
  height_ = 0;
}

bool Window::is_open() const { return handle_ != nullptr && !destroyed_; }

void Window::destroy() {
  if (handle_) destroyed_ = true;
}

void Window::pump_messages() {
  if (handle_ && destroyed_) {
    close();
    close_requested_ = true;
  }
}

bool Window::set_title(const std::string& title) {
  if (!is_open()) return false;
  title_ = title;
  return true;
}

bool Window::client_size(int& width, int& height) const {
  if (!is_open()) {
    width = 0;
    height = 0;
    return false;
  }
  width = width_;
  height = height_;
  return true;
}

bool Window::present(const std::uint32_t* pixels, int width, int height, int stride, double aspect) {
  if (!is_open() || !pixels || width <= 0 || height <= 0 || stride < width) return false;
  const WindowRect r = letterbox_rect(width_, height_, aspect);
  // The bars are black; the picture's own rectangle is overwritten below.
  const auto row = [&](int y) {
    return client_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  };
  for (int y = 0; y < height_; ++y) {
    std::uint32_t* line = row(y);
    if (y < r.y || y >= r.y + r.height) {
      std::fill(line, line + width_, 0xFF000000u);
    } else {
      std::fill(line, line + r.x, 0xFF000000u);
      std::fill(line + r.x + r.width, line + width_, 0xFF000000u);
    }
  }
  // Nearest neighbour, as a colour-on-colour stretch draws it.
  std::vector<int> cols(static_cast<std::size_t>(r.width));
  for (int dx = 0; dx < r.width; ++dx) cols[dx] = static_cast<int>(static_cast<long long>(dx) * width / r.width);
  int last_sy = -1;
  for (int dy = 0; dy < r.height; ++dy) {
    const int sy = static_cast<int>(static_cast<long long>(dy) * height / r.height);
    std::uint32_t* dst = row(r.y + dy) + r.x;
    if (sy == last_sy) {  // the same source row again: copy the row just drawn
      std::copy(dst - width_, dst - width_ + r.width, dst);
      continue;
    }
    last_sy = sy;
    const std::uint32_t* src = pixels + static_cast<std::size_t>(sy) * static_cast<std::size_t>(stride);
    for (int dx = 0; dx < r.width; ++dx) dst[dx] = src[cols[dx]];
  }
  return true;
}

const std::vector<std::uint32_t>* Window::client_pixels() const { return is_open() ? &client_ : nullptr; }

const char* Window::unavailable_reason() { return kNoWindow; }

bool Window::primary_screen_size(int& width, int& height) {
  width = 0;
  height = 0;
  return false;
}

}  // namespace platform
