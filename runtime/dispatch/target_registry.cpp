// Target registry: the one way routines enter the target map.
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

void DCRuntime::register_target(u32 guest_addr, GuestRoutineFn fn) {
  target_map[guest_addr] = fn;
  DispatchCacheEntry& slot = dispatch_cache[(guest_addr >> 1) & 0xFFFu];
  if (slot.guest_pc == guest_addr || slot.canonical_pc == guest_addr) {
    slot = DispatchCacheEntry{0xFFFFFFFFu, 0, 0, 0, nullptr};
  }
}

}  // namespace maltavane_generated
