// Hosts without a window system have no status window.
#include "platform/status_window.h"

namespace platform {

const char* status_window_unavailable_reason() { return "this build has no window system"; }

void status_window_run(const std::string&, const std::string&, StatusWindowFlags& flags) {
  flags.error = status_window_unavailable_reason();
  flags.failed.store(true);
  flags.ready.store(true);
}

void status_window_request_quit(StatusWindowFlags& flags) { flags.stop.store(true); }

}  // namespace platform
