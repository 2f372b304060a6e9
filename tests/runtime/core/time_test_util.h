// Helpers of the time tests: a machine object built under a clean
// environment, and a steady clock the test drives by hand.
#pragma once
#include <atomic>
#include <memory>

#include "runtime/core/time/steady_clock.h"
#include "runtime/orsomar.h"
#include "test_env.h"

namespace time_test {

using namespace maltavane_generated;

inline std::unique_ptr<DCRuntime> make_runtime() {
  ScopedEnv env;
  for (const char* v : {"MLV_NETWORK_MODE", "MLV_FPU_MODE", "MLV_FPU_METRICS", "MLV_TRACE_HISTORY",
                        "MLV_HOST_SYNC_QUANTUM", "MLV_PVR_PROVENANCE"})
    env.set(v, std::nullopt);
  env.set("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
  return std::make_unique<DCRuntime>();
}

// The fake clock: returns `now` and then adds `step` to it.
inline std::atomic<u64> g_now{0};
inline std::atomic<u64> g_step{0};
inline u64 fake_steady_ns() { return g_now.fetch_add(g_step.load()); }

// Installs the fake clock for the length of a scope.
struct FakeClock {
  explicit FakeClock(u64 start, u64 step = 0) {
    g_now = start;
    g_step = step;
    dc_set_steady_clock_for_tests(&fake_steady_ns);
  }
  ~FakeClock() { dc_set_steady_clock_for_tests(nullptr); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;
  void set(u64 now) { g_now = now; }
  void advance(u64 ns) { g_now += ns; }
  u64 now() const { return g_now.load(); }
};

inline SH4Context make_context(u32 pc = 0x8C010000u) {
  SH4Context ctx{};
  ctx.pc = pc;
  ctx.sr = 0x700000F0u;
  return ctx;
}

}  // namespace time_test
