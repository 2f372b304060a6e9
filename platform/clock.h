// Host clocks and sleeps.
#pragma once
#include <cstdint>

namespace platform {

// Monotonic time in nanoseconds.
std::uint64_t steady_ns();
void sleep_ns(std::uint64_t ns);

}  // namespace platform
