// The host's steady clock as the machine core reads it. Tests replace the
// source to drive time-dependent behaviour deterministically.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

using DCSteadyClockFn = u64 (*)();

// Monotonic nanoseconds from the current source (the platform clock unless replaced).
ORSOMAR_API u64 dc_steady_ns();
// Replaces the clock source; nullptr restores the platform clock.
ORSOMAR_API void dc_set_steady_clock_for_tests(DCSteadyClockFn fn);

}  // namespace maltavane_generated
