#include "platform/crash.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <limits>

namespace platform {
namespace {

std::atomic<FatalReportFn> g_report{nullptr};
std::atomic<bool> g_installed{false};

// The code an abort ends with: the system's "fatal application exit" status,
// so it can never be mistaken for one of the program's own exit codes.
constexpr DWORD kAbortCode = 0x40000015u;

LONG WINAPI host_fatal_exception_filter(EXCEPTION_POINTERS* ep) {
  FatalInfo fi{"Windows exception", 0, nullptr, false};
  if (ep && ep->ExceptionRecord) {
    fi.code = ep->ExceptionRecord->ExceptionCode;
    fi.address = ep->ExceptionRecord->ExceptionAddress;
    fi.stack_exhausted = ep->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW;
  }
  if (FatalReportFn fn = g_report.load()) fn(fi);
  return EXCEPTION_EXECUTE_HANDLER;
}

void on_abort(int) {
  FatalInfo fi{"Windows exception", kAbortCode, nullptr, false};
  if (FatalReportFn fn = g_report.load()) fn(fi);
  TerminateProcess(GetCurrentProcess(), kAbortCode);
}

}  // namespace

void install_fatal_filter(FatalReportFn report) {
  g_report.store(report);
  if (g_installed.exchange(true)) return;
  // room for the filter to print after a stack overflow
  ULONG guarantee = 128 * 1024;
  SetThreadStackGuarantee(&guarantee);
  SetUnhandledExceptionFilter(host_fatal_exception_filter);
  std::signal(SIGABRT, on_abort);
}

struct Trampoline {
  int (*fn)(void*);
  void* arg;
  int result;
};

DWORD WINAPI thread_main(LPVOID p) {
  auto* t = static_cast<Trampoline*>(p);
  ULONG guarantee = 128 * 1024;
  SetThreadStackGuarantee(&guarantee);
  t->result = t->fn(t->arg);
  return 0;
}

int run_with_large_stack(std::size_t bytes, int (*fn)(void*), void* arg) {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  // a program linked with the large stack reserve runs on its main thread
  if (high - low >= bytes) return fn(arg);
  Trampoline t{fn, arg, 0};
  HANDLE th = CreateThread(nullptr, bytes, thread_main, &t, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!th) return fn(arg);
  WaitForSingleObject(th, INFINITE);
  CloseHandle(th);
  return t.result;
}

std::size_t stack_bytes_left() {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  if (!low) return std::numeric_limits<std::size_t>::max();
  volatile char probe = 0;
  const auto here = reinterpret_cast<ULONG_PTR>(&probe);
  return here > low ? static_cast<std::size_t>(here - low) : 0;
}

}  // namespace platform
