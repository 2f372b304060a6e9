// The main-RAM path of guest loads and stores, inline, for the memory map's
// hot functions and for the interpreter. With address translation off, an
// access that lies wholly in main RAM (any of its mirrors) is a plain load or
// store; a store also marks the 4 KiB pages it touched. Everything else, and
// every access while translation is on, takes the generic functions.
#pragma once
#include <cstring>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_access.h"
#include "runtime/core/memory/utlb.h"

namespace maltavane_generated {

// The machine's own MMUCR.AT: this thread's MMU copy may belong to another
// machine that used it last.
inline bool guest_translation_on(const DCRuntime& rt) { return rt.mmu_translation_on != 0; }

// Untranslated main-RAM accesses inline, the rest through the memory map.
inline u8 dc_read8_fast(DCRuntime& rt, u32 a) {
  if (!guest_translation_on(rt) && ram_direct(a, 1)) [[likely]]
    return ram_load<u8>(rt, a);
  return dc_read8(rt, a);
}
inline u16 dc_read16_fast(DCRuntime& rt, u32 a) {
  if (!guest_translation_on(rt) && ram_direct(a, 2)) [[likely]]
    return ram_load<u16>(rt, a);
  return dc_read16(rt, a);
}
inline u32 dc_read32_fast(DCRuntime& rt, u32 a) {
  if (!guest_translation_on(rt) && ram_direct(a, 4)) [[likely]]
    return ram_load<u32>(rt, a);
  return dc_read32_hot(rt, a);
}
inline u64 dc_read64_fmov_fast(DCRuntime& rt, u32 a) {
  if (!guest_translation_on(rt) && ram_direct(a, 8)) [[likely]]
    return ram_load<u64>(rt, a);
  return dc_read64_fmov_hot(rt, a);
}
inline void dc_write8_fast(DCRuntime& rt, u32 a, u8 value) {
  if (!guest_translation_on(rt) && ram_direct(a, 1)) [[likely]]
    return ram_store<u8>(rt, a, value);
  dc_write8(rt, a, value);
}
inline void dc_write16_fast(DCRuntime& rt, u32 a, u16 value) {
  if (!guest_translation_on(rt) && ram_direct(a, 2)) [[likely]]
    return ram_store<u16>(rt, a, value);
  dc_write16(rt, a, value);
}
inline void dc_write32_fast(DCRuntime& rt, u32 a, u32 value) {
  if (!guest_translation_on(rt) && ram_direct(a, 4)) [[likely]]
    return ram_store<u32>(rt, a, value);
  dc_write32_hot(rt, a, value);
}
inline void dc_write64_fmov_fast(DCRuntime& rt, u32 a, u64 value) {
  if (!guest_translation_on(rt) && ram_direct(a, 8)) [[likely]]
    return ram_store<u64>(rt, a, value);
  dc_write64_fmov_hot(rt, a, value);
}

}  // namespace maltavane_generated
