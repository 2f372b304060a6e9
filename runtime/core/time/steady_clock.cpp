/*
 * Reads time through one atomic function pointer, so the source can be replaced while other
 * threads read it; relaxed order suffices for the pointer alone.
 */
#include "runtime/core/time/steady_clock.h"

#include <atomic>

#include "platform/clock.h"

namespace maltavane_generated {
namespace {

u64 platform_steady_ns() { return platform::steady_ns(); }

std::atomic<DCSteadyClockFn> g_clock{&platform_steady_ns};

}  // namespace

u64 dc_steady_ns() { return g_clock.load(std::memory_order_relaxed)(); }

void dc_set_steady_clock_for_tests(DCSteadyClockFn fn) {
  g_clock.store(fn ? fn : &platform_steady_ns, std::memory_order_relaxed);
}

}  // namespace maltavane_generated
