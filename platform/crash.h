// The process's last line of defence: a filter for faults that no handler
// takes, and the thread stacks that guest code runs on.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// What the filter knows about a fault.
struct FatalInfo {
  const char* kind;      // "Windows exception" or "signal"
  std::uint64_t code;    // exception code or signal number
  const void* address;   // faulting host address (null when unknown)
  bool stack_exhausted;  // the fault hit the end of the thread's stack
};

// Called inside the filter, on the faulting thread, before the process ends.
using FatalReportFn = void (*)(const FatalInfo& info);

// Installs the process-wide filter once (a later call only replaces the report
// function). After the report the process ends with the fault's own code: the
// exception code on Windows, the signal natively. An abort ends the same way
// with its own code, never with an exit code the program itself uses.
void install_fatal_filter(FatalReportFn report);

// Runs fn(arg) on a thread whose stack holds at least `bytes`, and returns its
// result. Where the program's main stack is already that large it runs
// directly on the calling thread.
int run_with_large_stack(std::size_t bytes, int (*fn)(void*), void* arg);

// Bytes left on the calling thread's stack below the current frame;
// SIZE_MAX when the bounds are unknown.
std::size_t stack_bytes_left();

}  // namespace platform
