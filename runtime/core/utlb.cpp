#include "runtime/core/utlb.h"

#include <cstring>

#include "runtime/core/runtime_registry.h"

namespace maltavane_generated {

SH4MMUState sh4_mmu_state = {};
u64 utlb_hits = 0;
u64 utlb_misses = 0;

namespace {

void reset_mmu(DCRuntime* owner) {
  std::memset(&sh4_mmu_state, 0, sizeof(sh4_mmu_state));
  sh4_mmu_state.owner = owner;
  utlb_hits = 0;
  utlb_misses = 0;
}

// A destroyed machine gives up the record, so a later machine built at the
// same address does not inherit its entries or its AT bit.
void detach_mmu(const DCRuntime* rt) {
  if (sh4_mmu_state.owner == rt) reset_mmu(nullptr);
}

[[maybe_unused]] const bool g_detach_registered = (dc_register_runtime_detach(&detach_mmu), true);

}  // namespace

void dc_mmu_bind(DCRuntime& rt) {
  if (sh4_mmu_state.owner != &rt) reset_mmu(&rt);
}

u32 dc_utlb_translate_slow(DCRuntime& rt, u32 addr) {
  dc_mmu_bind(rt);
  if ((addr >= 0x80000000u && addr <= 0xBFFFFFFFu) || addr >= 0xE0000000u) return addr;
  for (unsigned i = 0; i < kUtlbEntries; ++i) {
    const u32 tag = sh4_mmu_state.utlb_addr[i];
    if (!(tag & 0x100u)) continue;
    const u32 data = sh4_mmu_state.utlb_data[i];
    const u32 mask = utlb_page_mask(data);
    if ((tag & mask) != (addr & mask)) continue;
    utlb_hits += 1;
    return (addr & ~mask) | (data & 0x1FFFFC00u);
  }
  utlb_misses += 1;
  return addr;
}

}  // namespace maltavane_generated
