// PC-relative literals: the baked value holds until the guest has written the
// literal's page, or while the code runs from a relocated copy.
#include "runtime/dispatch/literals.h"

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory.h"

namespace maltavane_generated {
namespace {

inline bool window_active(const DCRuntime& rt) { return rt.code_reloc_from != 0 && rt.code_reloc_to != 0; }

inline u32 relocated(const DCRuntime& rt, u32 addr) { return addr + (rt.code_reloc_to - rt.code_reloc_from); }

// True when the literal must be read from memory rather than taken as baked.
inline bool literal_is_live(DCRuntime& rt, u32 pc, u32 literal_addr, u32 size) {
  if (rt.commercial_boot && (pc & kAreaMask) - 0x0C008000u <= 0x7FFFu) return false;
  if (!dc_is_main_ram(literal_addr)) return false;
  const u32 off = dc_ram_offset(literal_addr);
  if (off > kRamSize - size) return false;
  if (rt.ram_page_written[off >> 12] || rt.ram_page_written[(off + size - 1) >> 12]) {
    rt.literal_reloads += 1;
    return true;
  }
  return false;
}

inline u32 sign_extend16(u16 v) { return static_cast<u32>(static_cast<i32>(static_cast<i16>(v))); }

}  // namespace

u32 dc_load_pc_literal16(DCRuntime& rt, u32 pc, u32 literal_addr, u16 baked) {
  if (window_active(rt)) return sign_extend16(dc_read16(rt, relocated(rt, literal_addr)));
  if (literal_is_live(rt, pc, literal_addr, 2)) return sign_extend16(dc_read16(rt, literal_addr));
  return sign_extend16(baked);
}

u32 dc_load_pc_literal32(DCRuntime& rt, u32 pc, u32 literal_addr, u32 baked) {
  if (window_active(rt)) return dc_read32(rt, relocated(rt, literal_addr));
  if (literal_is_live(rt, pc, literal_addr, 4)) return dc_read32(rt, literal_addr);
  return baked;
}

u32 dc_relocate_pc_address(const DCRuntime& rt, u32, u32 addr) {
  return window_active(rt) ? relocated(rt, addr) : addr;
}

}  // namespace maltavane_generated
