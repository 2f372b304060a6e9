/*
 * Reads a monotonic nanosecond clock and sleeps for nanosecond spans.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

std::uint64_t steady_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

void sleep_ns(std::uint64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
  // An interrupted nanosleep leaves the remaining time in ts, so the next turn sleeps only that.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace platform
