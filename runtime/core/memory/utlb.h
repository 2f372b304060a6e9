// The SH-4 unified TLB. Each machine object keeps its own record in a side
// table; sh4_mmu_state is this thread's working copy of the record of the
// machine that last used it on the thread, and utlb_hits and utlb_misses the
// copy's counters. Address translation of the memory map runs through here.
#pragma once
#include "runtime/core/dc_runtime.h"
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u32 kMmucrAT = 1u << 0;  // address translation on
constexpr u32 kMmucrTI = 1u << 2;  // invalidate all entries (consumed on write)
constexpr unsigned kUtlbEntries = 64;

struct SH4MMUState {
  DCRuntime* owner;
  u32 mmucr;
  u32 utlb_addr[kUtlbEntries];  // VPN in bits 31-10, V in bit 8, ASID in bits 7-0
  u32 utlb_data[kUtlbEntries];  // PPN in bits 28-10, SZ1 in bit 7, SZ0 in bit 4
  u32 utlb_data2[kUtlbEntries];
};

#if defined(MLV_BUILDING_ORSOMAR)
// Inside Orsomar the copy is read directly (thread-local data does not cross a
// DLL boundary on every host).
extern thread_local SH4MMUState sh4_mmu_state;
extern thread_local u64 utlb_hits;
extern thread_local u64 utlb_misses;
// Writes the copy through to the bound machine's record after a register
// write changed it, so the record is current whatever thread runs next.
void dc_mmu_store_back();
#endif

// This thread's copy and its counters, for the other deliverables and tests.
ORSOMAR_API const SH4MMUState& dc_mmu_thread_state();
ORSOMAR_API u64 dc_utlb_thread_hits();
ORSOMAR_API u64 dc_utlb_thread_misses();

// Makes rt the owner of this thread's copy: a change of owner puts the copy
// back into the previous machine's record and loads rt's (all zero for a
// machine that never had one). Changes are written through to the record.
ORSOMAR_API void dc_mmu_bind(DCRuntime& rt);

// Page mask of a UTLB data-array word (SZ1:SZ0 = 1 KiB, 4 KiB, 64 KiB, 1 MiB).
constexpr u32 utlb_page_mask(u32 data) {
  switch (((data >> 6) & 2u) | ((data >> 4) & 1u)) {
    case 0: return 0xFFFFFC00u;
    case 1: return 0xFFFFF000u;
    case 2: return 0xFFFF0000u;
    default: return 0xFFF00000u;
  }
}

// Translation with AT set: binds, leaves P1, P2 and P4 alone, scans the
// entries in order; a miss returns the address unchanged.
ORSOMAR_API u32 dc_utlb_translate_slow(DCRuntime& rt, u32 addr);

#if defined(MLV_BUILDING_ORSOMAR)
// First step of every guest read and write: one test of the machine's own
// AT flag (this thread's copy may be another machine's until the bind).
inline u32 dc_utlb_translate(DCRuntime& rt, u32 addr) {
  if (!rt.mmu_translation_on) [[likely]]
    return addr;
  return dc_utlb_translate_slow(rt, addr);
}
#endif

}  // namespace maltavane_generated
