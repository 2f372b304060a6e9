// The host status window: a small window with its own thread and message
// loop that tells the user the guest keeps running. The machine core owns
// its life (runtime/core/diag/status_window.cpp); this is the host's side.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr const char kStatusWindowClass[] = "MaltavaneHostStatusWindow";

// Shared by the window's thread and the thread that opened it.
struct StatusWindowFlags {
  std::atomic<bool> ready{false};           // the window exists, or creating it failed
  std::atomic<bool> failed{false};          // set before ready when creating failed
  std::atomic<bool> closed{false};          // the user closed the window
  std::atomic<bool> stop{false};            // the opener wants the thread to end
  std::atomic<std::uint32_t> thread_id{0};  // the window thread's system id, 0 until known
  std::string error;                        // why creating failed; written before ready
};

// Empty when this host shows a status window, otherwise one line saying why not.
const char* status_window_unavailable_reason();
// The window thread's body: creates the window with the title and the text
// (lines joined by CR LF), runs its message loop and returns once the window
// is gone or the opener asked it to end. Sets the flags as it goes.
void status_window_run(const std::string& title, const std::string& text, StatusWindowFlags& flags);
// Asks the window thread to end: sets `stop` and posts the quit message when
// its thread id is known. The thread checks `stop` before its loop, so a
// request made before the id is known is not lost.
void status_window_request_quit(StatusWindowFlags& flags);

}  // namespace platform
