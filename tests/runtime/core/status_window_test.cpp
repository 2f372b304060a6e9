// The host status window's life with a stand-in host side: opening, the
// user's close ending the next full tick, closing twice, a window that never
// gets ready and one that could not be created. The window itself runs
// under Wine (tests/scripts/status_window_wine.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/diag.h"
#include "runtime/core/diag/diagnostics.h"
#include "time_test_util.h"

using namespace maltavane_generated;
using time_test::make_context;
using time_test::make_runtime;

namespace {

// Selects how fake_run behaves: a window that opens, one that never reports ready, or one whose
// creation fails.
enum class Fake { Window, NeverReady, CannotCreate };

// These are atomic because the test thread and the thread running fake_run both use them.
std::atomic<Fake> g_mode{Fake::Window};
std::atomic<bool> g_user_closes{false};
std::atomic<int> g_runs{0};
// The strings need no lock: the fake stores them before it raises ready, and the test reads them
// only after enabling has returned.
std::string g_title;  // written by the fake thread before ready
std::string g_text;

void wait_for(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Plays the part of the window thread and reports through the flags alone. The strings or the
// error text are filled in before ready is raised, so a thread that sees ready finds them
// complete.
void fake_run(const std::string& title, const std::string& text, platform::StatusWindowFlags& f) {
  g_runs += 1;
  switch (g_mode.load()) {
    case Fake::NeverReady:  // the thread's id never becomes known either
      // Only stop ends this wait. Whoever gives up on ready must therefore ask for the stop before
      // joining the thread, or the join never returns.
      wait_for(f.stop);
      return;
    case Fake::CannotCreate:
      f.error = "no desktop";
      f.failed.store(true);
      // Ready is raised on failure too, so the waiting side goes on at once and does not run into
      // its time-out.
      f.ready.store(true);
      return;
    case Fake::Window:
      g_title = title;
      g_text = text;
      f.thread_id.store(4242);
      f.ready.store(true);
      while (!f.stop.load()) {
        // The exchange uses up the request, so one user close ends one window and a window opened
        // later stays open.
        if (g_user_closes.exchange(false)) {
          f.closed.store(true);
          return;  // the window is gone and its loop has ended
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return;
  }
}

// Needs no thread id: the flag alone ends the fake's loop at its next look, about a millisecond
// later.
void fake_quit(platform::StatusWindowFlags& f) { f.stop.store(true); }
const char* fake_available() { return ""; }
const char* fake_headless() { return "no desktop here"; }

const HostStatusBackend kFake{&fake_available, &fake_run, &fake_quit};
const HostStatusBackend kHeadless{&fake_headless, &fake_run, &fake_quit};

// Resets the shared fake state and installs a backend for one test. It is declared before the
// runtime, so it is destroyed after it and the backend stays in place for the runtime's whole
// life.
struct FakeHost {
  // The last argument limits how long enabling waits for ready; the time-out test passes 5 to
  // finish quickly.
  explicit FakeHost(Fake mode, const HostStatusBackend* b = &kFake, u32 polls = 2000) {
    g_mode = mode;
    g_user_closes = false;
    g_runs = 0;
    dc_host_status_set_backend_for_tests(b, polls);
  }
  ~FakeHost() { dc_host_status_set_backend_for_tests(nullptr, 0); }
};

}  // namespace

TEST(StatusWindow, UserCloseEndsTheNextTickAndCloseIsRepeatable) {
  FakeHost host(Fake::Window);
  ScopedEnv env;
  // With no title of its own set, the window title is put together from the game title and, as no
  // build name is given either, the default in brackets.
  env.set("MLV_STATUS_WINDOW_TITLE", std::nullopt);
  env.set("MLV_GAME_TITLE", std::string("Game"));
  env.set("MLV_BUILD_SHORT", std::nullopt);
  auto rt = make_runtime();
  SH4Context ctx = make_context();
  dc_host_status_enable(*rt, "Runner");
  EXPECT_EQ(rt->host_status_window, 1);
  EXPECT_EQ(g_title, "Maltavane Diagnostics - Game [cpp38e]");
  EXPECT_EQ(g_text, dc_host_status_help_text());
  dc_host_status_enable(*rt, "Runner");  // open already: nothing
  EXPECT_EQ(g_runs.load(), 1);
  EXPECT_NO_THROW(dc_runtime_tick_full(ctx, *rt, 64));

  // The fake thread notices the request a moment later, so the test waits for the closed state
  // before it ticks; an earlier tick could still pass without an error.
  g_user_closes = true;
  while (!dc_host_status_closed_by_user()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  try {
    dc_runtime_tick_full(ctx, *rt, 64);
    FAIL() << "the tick went on";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Host status window closed by user");
  }
  // Closing also clears the closed-by-user state. Without that, the tick further down would throw
  // again.
  dc_host_status_close(*rt);
  EXPECT_EQ(rt->host_status_window, 0);
  EXPECT_FALSE(dc_host_status_closed_by_user());
  dc_host_status_close(*rt);  // twice: harmless
  EXPECT_EQ(rt->host_status_window, 0);
  EXPECT_NO_THROW(dc_runtime_tick_full(ctx, *rt, 64));

  dc_host_status_enable(*rt, "Runner");  // a new window after the old one
  EXPECT_EQ(g_runs.load(), 2);
  dc_host_status_close(*rt);  // ends the running loop and joins it
  EXPECT_EQ(rt->host_status_window, 0);
}

TEST(StatusWindow, CloseWithoutEnable) {
  FakeHost host(Fake::Window);
  auto rt = make_runtime();
  dc_host_status_close(*rt);
  EXPECT_EQ(rt->host_status_window, 0);
  EXPECT_EQ(g_runs.load(), 0);
}

// The fake never raises ready and waits for stop, so enabling must both give up after 5 polls and
// end the thread before it throws. The window field stays 0.
TEST(StatusWindow, TimeOutWithUnknownThreadIdDoesNotHang) {
  FakeHost host(Fake::NeverReady, &kFake, 5);
  auto rt = make_runtime();
  try {
    dc_host_status_enable(*rt, "Runner");
    FAIL() << "no time-out";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Timed out creating Maltavane host status window");
  }
  EXPECT_EQ(rt->host_status_window, 0);
}

TEST(StatusWindow, WindowThatCouldNotBeCreatedIsReported) {
  FakeHost host(Fake::CannotCreate);
  auto rt = make_runtime();
  testing::internal::CaptureStdout();
  // A failed creation is printed and not thrown, so the call sits between the start and end of the
  // output capture.
  dc_host_status_enable(*rt, "Runner");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Host status window not shown: no desktop"), std::string::npos) << out;
  EXPECT_EQ(rt->host_status_window, 1);  // the run goes on and ends the ordinary way
  dc_host_status_close(*rt);
  EXPECT_EQ(rt->host_status_window, 0);
}

TEST(StatusWindow, HostWithoutWindowsSaysSoAndGoesOn) {
  FakeHost host(Fake::Window, &kHeadless);
  auto rt = make_runtime();
  testing::internal::CaptureStdout();
  dc_host_status_enable(*rt, "Runner");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[Maltavane] This host has no status window (no desktop here); the run goes on without one.\n");
  EXPECT_EQ(rt->host_status_window, 0);
  // The backend's run function was never entered: availability is asked before any window is
  // started.
  EXPECT_EQ(g_runs.load(), 0);
}

TEST(StatusWindow, HelpTextLines) {
  const std::string text = dc_host_status_help_text();
  // A search from the end limited to position 0 returns 0 only when the text begins with these
  // lines.
  EXPECT_EQ(
      text.rfind("Maltavane runner activo\r\n\r\nEl guest SH-4 sigue ejecutandose en esta ventana de estado.\r\n", 0),
      0u);
  EXPECT_NE(text.find("\r\nCerrar esta ventana solicita una salida limpia del runner."), std::string::npos);
  EXPECT_EQ(text.find("Controles:"), std::string::npos);  // the keys only work in the game window
}

TEST(StatusWindow, NativeHostHasNone) {
  if (!*platform::status_window_unavailable_reason()) GTEST_SKIP() << "this host shows the window";
  // A null backend selects the host's own functions, so this test must be skipped where they would
  // open a real window.
  dc_host_status_set_backend_for_tests(nullptr, 0);
  auto rt = make_runtime();
  testing::internal::CaptureStdout();
  dc_host_status_enable(*rt, "Runner");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("[Maltavane] This host has no status window (", 0), 0u) << out;
  EXPECT_EQ(rt->host_status_window, 0);
}
