#include "runtime/core/utlb.h"

#include <cstring>

#include "runtime/core/runtime_registry.h"
#include "runtime/core/side_table.h"

namespace maltavane_generated {

thread_local SH4MMUState sh4_mmu_state = {};
thread_local u64 utlb_hits = 0;
thread_local u64 utlb_misses = 0;

namespace {

// A machine's record while another machine has this thread's copy.
struct MMURecord {
  SH4MMUState state{};
  u64 hits = 0;
  u64 misses = 0;
};
struct MMURecordTag {};
using MMURecords = RuntimeSideTable<MMURecord, MMURecordTag>;

void save_copy(MMURecord& prev) {
  prev.state = sh4_mmu_state;
  prev.hits = utlb_hits;
  prev.misses = utlb_misses;
}

// A thread that ends hands its copy back, so its machine can go on elsewhere.
struct ThreadBinding : RuntimeBinding {
  ~ThreadBinding() {
    if (!owner) return;
    if (MMURecord* r = MMURecords::find(owner, serial)) save_copy(*r);
  }
};
thread_local ThreadBinding t_binding;

void clear_copy(const DCRuntime* owner) {
  std::memset(&sh4_mmu_state, 0, sizeof(sh4_mmu_state));
  sh4_mmu_state.owner = const_cast<DCRuntime*>(owner);
  utlb_hits = 0;
  utlb_misses = 0;
}

// A destroyed machine gives up this thread's copy, so a later machine built
// at the same address does not inherit its entries or its AT bit. Copies on
// other threads notice through the record's serial when they next bind.
void detach_mmu(const DCRuntime* rt) {
  if (sh4_mmu_state.owner == rt) {
    clear_copy(nullptr);
    t_binding.owner = nullptr;
    t_binding.serial = 0;
  }
}

[[maybe_unused]] const bool g_detach_registered = (dc_register_runtime_detach(&detach_mmu), true);

}  // namespace

void dc_mmu_bind(DCRuntime& rt) {
  runtime_bind<MMURecords, MMURecord>(
      t_binding, rt, save_copy,
      [&rt](MMURecord& mine) {
        sh4_mmu_state = mine.state;
        sh4_mmu_state.owner = &rt;
        utlb_hits = mine.hits;
        utlb_misses = mine.misses;
      });
}

const SH4MMUState& dc_mmu_thread_state() { return sh4_mmu_state; }
u64 dc_utlb_thread_hits() { return utlb_hits; }
u64 dc_utlb_thread_misses() { return utlb_misses; }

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
