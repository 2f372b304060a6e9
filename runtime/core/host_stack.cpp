/*
 * Keeps one process-wide reserve and compares it with the host stack left at each check. The value
 * is atomic so that threads may share it; relaxed order is enough because no other data is
 * published with it.
 */
#include "runtime/core/host_stack.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/crash.h"
#include "runtime/core/hex.h"

namespace maltavane_generated {
namespace {
std::atomic<u64> g_reserve{0};
}

void dc_host_stack_set_reserve(u64 bytes) { g_reserve.store(bytes, std::memory_order_relaxed); }
u64 dc_host_stack_reserve() { return g_reserve.load(std::memory_order_relaxed); }

void dc_host_stack_check(const SH4Context& ctx) {
  const u64 reserve = g_reserve.load(std::memory_order_relaxed);
  if (reserve == 0) return;
  const u64 left = platform::stack_bytes_left();
  // Exactly the reserve left still passes.
  if (left >= reserve) return;
  throw std::runtime_error("Guest call chain too deep: host stack has fewer than " + std::to_string(reserve / 1024) +
                           " KiB left at guest PC " + dc_hex(ctx.pc, 8));
}

}  // namespace maltavane_generated
