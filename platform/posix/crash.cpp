/*
 * Turns fatal signals into a call of the installed report function, then ends the process with the
 * same signal. install_fatal_filter prepares the calling thread and sets the handlers;
 * run_with_large_stack starts a thread that prepares itself likewise before running its function.
 * Preparing means an alternate signal stack and cached stack bounds, both per thread, which the
 * signal handler relies on.
 */
#include "platform/crash.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace platform {
namespace {

std::atomic<FatalReportFn> g_report{nullptr};
std::atomic<bool> g_installed{false};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The range from low up to, but not including, high; low stays 0 when the system cannot tell.
struct StackBounds {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
};

StackBounds query_bounds() {
  StackBounds b;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
  void* addr = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr) {
    b.low = reinterpret_cast<std::uintptr_t>(addr);
    b.high = b.low + size;
  }
  pthread_attr_destroy(&attr);
  return b;
}

thread_local StackBounds t_bounds;
thread_local bool t_bounds_known = false;

// Filled in ahead of a fault: the signal handler reads the cache directly, since querying the
// bounds is not async-signal-safe.
const StackBounds& bounds() {
  if (!t_bounds_known) {
    t_bounds = query_bounds();
    t_bounds_known = true;
  }
  return t_bounds;
}

// An alternate signal stack for the calling thread, so a fault at the end of
// its stack can still be reported. A thread that has one already (a sanitizer
// sets its own) keeps it; ours is taken down before the thread's memory goes.
struct AltStack {
  std::vector<char> mem;
  ~AltStack() {
    if (mem.empty()) return;
    stack_t cur{};
    if (sigaltstack(nullptr, &cur) == 0 && cur.ss_sp == mem.data()) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
  }
};

void ensure_alt_stack() {
  thread_local AltStack alt;
  if (!alt.mem.empty()) return;
  stack_t cur{};
  // An existing alternate stack is kept only from 64 KiB up; a smaller one is replaced by ours.
  if (sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE) && cur.ss_size >= 64 * 1024) return;
  alt.mem.resize(256 * 1024);
  stack_t ss{};
  ss.ss_sp = alt.mem.data();
  ss.ss_size = alt.mem.size();
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  const bool has_address = info && sig != SIGABRT;
  FatalInfo fi{"signal", static_cast<std::uint64_t>(sig), has_address ? info->si_addr : nullptr, false};
  if (info && (sig == SIGSEGV || sig == SIGBUS) && t_bounds_known && t_bounds.low) {
    // With low at 0x7000000, fault addresses from 0x6F00000 to 0x700FFFF count as exhaustion: 1
    // MiB below the stack and its lowest 64 KiB.
    const auto a = reinterpret_cast<std::uintptr_t>(info->si_addr);
    // the guard area lies just below the stack's lowest byte
    fi.stack_exhausted = a < t_bounds.low + 64 * 1024 && a + 1024 * 1024 >= t_bounds.low;
  }
  if (FatalReportFn fn = g_report.load()) fn(fi);
  // end the process with the fault's own signal
  signal(sig, SIG_DFL);
  // A signal is blocked while its handler runs, so without unblocking it raise would only leave it
  // pending.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

struct Trampoline {
  int (*fn)(void*);
  void* arg;
  int result;
};

void* thread_main(void* p) {
  auto* t = static_cast<Trampoline*>(p);
  ensure_alt_stack();
  bounds();
  t->result = t->fn(t->arg);
  return nullptr;
}

}  // namespace

void install_fatal_filter(FatalReportFn report) {
  g_report.store(report);
  ensure_alt_stack();
  bounds();
  // A later call still replaces the report function and prepares its own thread, but the handlers
  // are set once.
  if (g_installed.exchange(true)) return;
  struct sigaction sa {};
  sa.sa_sigaction = on_fatal_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaction(s, &sa, nullptr);
}

int run_with_large_stack(std::size_t bytes, int (*fn)(void*), void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_attr_setguardsize(&attr, 64 * 1024);
  // Lives on the caller's stack, which the join below keeps valid until the thread has stored its
  // result.
  Trampoline t{fn, arg, 0};
  pthread_t th;
  const int rc = pthread_create(&th, &attr, thread_main, &t);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fn(arg);  // no thread: run on the caller's stack
  pthread_join(th, nullptr);
  return t.result;
}

std::size_t stack_bytes_left() {
  const StackBounds& b = bounds();
  // Unknown bounds read as unlimited room, not as none left.
  if (!b.low) return std::numeric_limits<std::size_t>::max();
  // The address of a local stands in for the current stack pointer.
  volatile char probe = 0;
  const auto here = reinterpret_cast<std::uintptr_t>(&probe);
  return here > b.low ? here - b.low : 0;
}

}  // namespace platform
