/*
 * Reads the performance counter as nanoseconds and sleeps in whole milliseconds, so a sleep below
 * 1000000 ns becomes Sleep(0).
 */
#include "platform/clock.h"

#include <windows.h>

namespace platform {

std::uint64_t steady_ns() {
  static const std::uint64_t freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<std::uint64_t>(f.QuadPart);
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  const std::uint64_t t = static_cast<std::uint64_t>(c.QuadPart);
  // Seconds and remainder are scaled apart, because t * 1000000000 would soon overflow 64 bits.
  return (t / freq) * 1000000000ull + (t % freq) * 1000000000ull / freq;
}

void sleep_ns(std::uint64_t ns) { Sleep(static_cast<DWORD>(ns / 1000000ull)); }

}  // namespace platform
