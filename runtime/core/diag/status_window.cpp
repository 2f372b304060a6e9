// The host status window's life on the machine core's side: one window per
// process on a thread of its own, opened and closed from the emulation
// thread; the full tick ends the run once the user has closed it.
#include "platform/status_window.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/diag.h"
#include "runtime/core/diag/diagnostics.h"
#include "runtime/core/log.h"

namespace maltavane_generated {
namespace {

constexpr u32 kReadyPolls = 2000;  // one millisecond apart

const HostStatusBackend kPlatformBackend{&platform::status_window_unavailable_reason, &platform::status_window_run,
                                         &platform::status_window_request_quit};

struct StatusWindowState {
  std::thread ui;
  platform::StatusWindowFlags flags;
  const HostStatusBackend* backend = &kPlatformBackend;
  u32 ready_polls = kReadyPolls;
};

StatusWindowState& state() {
  static StatusWindowState s;
  return s;
}

void reset_flags(platform::StatusWindowFlags& f) {
  f.ready.store(false);
  f.failed.store(false);
  f.closed.store(false);
  f.stop.store(false);
  f.thread_id.store(0);
}

// Ends and joins the UI thread when there is one.
void stop_ui_thread(StatusWindowState& s) {
  if (!s.ui.joinable()) return;
  s.backend->request_quit(s.flags);
  s.ui.join();
}

}  // namespace

const char* dc_host_status_help_text() {
  // The keyboard controls are left out: the controller reads the keyboard
  // only while the game window has the focus, not this one.
  return "Maltavane runner activo\r\n"
         "\r\n"
         "El guest SH-4 sigue ejecutandose en esta ventana de estado.\r\n"
         "\r\n"
         "La consola imprime un heartbeat periodico con guest PC, ARM7 y AICA.\r\n"
         "Cerrar esta ventana solicita una salida limpia del runner.";
}

void dc_host_status_set_backend_for_tests(const HostStatusBackend* backend, u32 ready_polls) {
  StatusWindowState& s = state();
  stop_ui_thread(s);
  s.backend = backend ? backend : &kPlatformBackend;
  s.ready_polls = backend ? ready_polls : kReadyPolls;
}

void dc_host_status_enable(DCRuntime& rt, const std::string& title) {
  if (rt.host_status_window) return;
  StatusWindowState& s = state();
  const char* reason = s.backend->unavailable();
  if (reason && *reason) {
    dc_log_line(
        (std::string("[Maltavane] This host has no status window (") + reason + "); the run goes on without one.")
            .c_str());
    return;
  }
  // A thread still joinable here has ended or belongs to an earlier window: end it first.
  stop_ui_thread(s);
  reset_flags(s.flags);
  s.flags.error.clear();
  const std::string caption = dc_host_window_title(title, true);
  const HostStatusBackend* backend = s.backend;
  s.ui =
      std::thread([backend, caption, &flags = s.flags] { backend->run(caption, dc_host_status_help_text(), flags); });
  for (u32 k = 0; k < s.ready_polls && !s.flags.ready.load(); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!s.flags.ready.load()) {
    dc_host_status_close(rt);
    throw std::runtime_error("Timed out creating Maltavane host status window");
  }
  if (s.flags.failed.load())
    dc_log_line(("[Maltavane WARN] Host status window not shown: " + s.flags.error + "; the run goes on.").c_str());
  rt.host_status_window = 1;
  rt.tick_quiet_until = 0;
}

void dc_host_status_close(DCRuntime& rt) {
  StatusWindowState& s = state();
  stop_ui_thread(s);
  reset_flags(s.flags);
  rt.host_status_window = 0;
}

bool dc_host_status_closed_by_user() { return state().flags.closed.load(std::memory_order_relaxed); }

}  // namespace maltavane_generated
