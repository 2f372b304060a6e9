// A host window that shows frames of pixels: created, shown, pumped and
// closed on the thread that made it. Builds without a window system carry a
// stand-in that says so and draws into an in-memory client picture instead.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A rectangle of a window's client area, in pixels.
struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where a picture of the given aspect (width / height) lands in a client
// area of cw x ch: as large as fits, centred, halves rounded toward zero; the
// rest is left for black bars. Empty when either side is not positive.
WindowRect letterbox_rect(int cw, int ch, double aspect);

class Window {
 public:
  // The class of the live video window; the input focus guard looks for it.
  static constexpr const char* kClassName = "MaltavanePVRWindow";

  Window() = default;
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates and shows a window of the class above whose client area is
  // width x height, with a UTF-8 title. False with error() set when it cannot.
  bool open(const std::string& title, int width, int height);
  // Destroys the window when it still exists.
  void close();
  // The window exists: opened and neither closed nor destroyed by the user.
  bool is_open() const;
  // The user closed the window (close box or Escape); it no longer exists.
  bool close_requested() const { return close_requested_; }

  // Removes and dispatches every pending message of the calling thread (all
  // of its windows), then notices whether this window is gone.
  void pump_messages();
  bool set_title(const std::string& title);
  // The client area's size; false when no window exists.
  bool client_size(int& width, int& height) const;
  // Shows width x height ARGB8888 pixels (rows top first, `stride` pixels
  // apart) scaled into the letterbox rectangle of `aspect`, the bars black.
  bool present(const std::uint32_t* pixels, int width, int height, int stride, double aspect);
  // Destroys the window the way the user's close does: the object notices it
  // at the next pump, which sets close_requested(). Lets tests close it.
  void destroy();
  // The client picture a host without a window system draws into (client
  // width x height, rows top first); null on hosts that draw on a screen.
  const std::vector<std::uint32_t>* client_pixels() const;
  // The host's window handle (a HWND on Windows), null when none.
  void* native_handle() const { return handle_; }
  const std::string& error() const { return error_; }

  // Empty when this build shows windows, otherwise one line saying why not
  // (such a build still opens its in-memory stand-in).
  static const char* unavailable_reason();
  // The primary screen's size; false when this host has no screen.
  static bool primary_screen_size(int& width, int& height);

 private:
  void* handle_ = nullptr;
  bool close_requested_ = false;
  std::string error_;
  // The in-memory stand-in's client area and title (unused on Windows).
  std::vector<std::uint32_t> client_;
  int width_ = 0;
  int height_ = 0;
  bool destroyed_ = false;
  std::string title_;
};

}  // namespace platform
