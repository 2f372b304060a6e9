#include "runtime/core/memory/utlb.h"

#include <cstring>

#include "runtime/core/runtime_registry.h"
#include "runtime/core/side_table.h"

namespace maltavane_generated {

thread_local SH4MMUState sh4_mmu_state = {};
thread_local u64 utlb_hits = 0;
thread_local u64 utlb_misses = 0;

namespace {

// A machine's MMU record. The thread that has it bound works on its copy and
// writes changes through, so another thread can take the machine over.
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

thread_local RuntimeBinding t_binding;
// The bound machine's record; valid right after dc_mmu_bind.
thread_local MMURecord* t_record = nullptr;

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
    t_binding = RuntimeBinding{};
    t_record = nullptr;
  }
}

[[maybe_unused]] const bool g_detach_registered = (dc_register_runtime_detach(&detach_mmu), true);

}  // namespace

void dc_mmu_bind(DCRuntime& rt) {
  runtime_bind<MMURecords, MMURecord>(t_binding, rt, save_copy, [&rt](MMURecord& mine) {
    sh4_mmu_state = mine.state;
    sh4_mmu_state.owner = &rt;
    utlb_hits = mine.hits;
    utlb_misses = mine.misses;
    t_record = &mine;
  });
}

void dc_mmu_store_back() {
  if (t_record && sh4_mmu_state.owner == t_binding.owner) save_copy(*t_record);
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
    t_record->hits = utlb_hits;
    return (addr & ~mask) | (data & 0x1FFFFC00u);
  }
  utlb_misses += 1;
  t_record->misses = utlb_misses;
  return addr;
}

}  // namespace maltavane_generated
