// SH-4 on-chip registers: MMU control and the UTLB arrays, the store-queue
// area control, the timer unit, DMAC channel 2 and INTEVT.
#include <cstring>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/utlb.h"
#include "runtime/core/mmio/mmio_rows.h"

namespace maltavane_generated {
namespace {

enum class UtlbArray { None, Address, Data, Data2 };

// Tests the full address, because these ranges lie above the 29-bit space and masking would lose
// their top bits. Data and Data2 share the 0xF7 prefix and differ in bit 23.
UtlbArray utlb_array(u32 a) {
  if (a >= 0xF6000000u && a <= 0xF6FFFFFFu) return UtlbArray::Address;
  if (a >= 0xF7000000u && a <= 0xF77FFFFFu) return UtlbArray::Data;
  if (a >= 0xF7800000u && a <= 0xF7FFFFFFu) return UtlbArray::Data2;
  return UtlbArray::None;
}

u32* utlb_word(UtlbArray array, u32 a) {
  // Bits 0-7 are dropped, so 0xF6000500 and 0xF60005FC reach the same word. The mask keeps the
  // index in range only while kUtlbEntries is a power of two.
  const u32 entry = (a >> 8) & (kUtlbEntries - 1);
  switch (array) {
    case UtlbArray::Address: return &sh4_mmu_state.utlb_addr[entry];
    case UtlbArray::Data: return &sh4_mmu_state.utlb_data[entry];
    case UtlbArray::Data2: return &sh4_mmu_state.utlb_data2[entry];
    // Both callers dereference the result without a test, so they must rule out None first.
    default: return nullptr;
  }
}

// TMU register at p: TOCR, TSTR, or a channel's TCOR/TCNT/TCR.
enum class TmuReg { None, Tocr, Tstr, Tcor, Tcnt, Tcr };

TmuReg tmu_reg(u32 p, unsigned& channel) {
  if (p == reg::kTmuBase) return TmuReg::Tocr;
  if (p == reg::kTmuBase + 4) return TmuReg::Tstr;
  if (p < reg::kTmuBase + 8 || p > reg::kTmuLast) return TmuReg::None;
  // p = 0x1FD80018 gives r = 16, hence channel 1 and remainder 4, its TCNT. The last word of the
  // block, 0x1FD8002C, gives r = 36 and channel 3, which is rejected before it could index past
  // the three channels.
  const u32 r = p - (reg::kTmuBase + 8);
  channel = r / 12;
  if (channel > 2) return TmuReg::None;
  switch (r % 12) {
    case 0: return TmuReg::Tcor;
    case 4: return TmuReg::Tcnt;
    case 8: return TmuReg::Tcr;
    default: return TmuReg::None;
  }
}

u32 tmu_read(const DCRuntime& rt, u32 p) {
  unsigned ch = 0;
  switch (tmu_reg(p, ch)) {
    case TmuReg::Tocr: return rt.tmu_tocr;
    case TmuReg::Tstr: return rt.tmu_tstr;
    case TmuReg::Tcor: return rt.tmu[ch].tcor;
    case TmuReg::Tcnt: return rt.tmu[ch].tcnt;
    case TmuReg::Tcr: return rt.tmu[ch].tcr;
    default: return 0;
  }
}

bool tmu_write(DCRuntime& rt, u32 p, u32 value) {
  unsigned ch = 0;
  switch (tmu_reg(p, ch)) {
    case TmuReg::Tocr: rt.tmu_tocr = static_cast<u8>(value & kTmuRegisters[0].mask); return true;
    case TmuReg::Tstr: rt.tmu_tstr = static_cast<u8>(value & kTmuRegisters[1].mask); return true;
    case TmuReg::Tcor: rt.tmu[ch].tcor = value; return true;
    case TmuReg::Tcnt:
      rt.tmu[ch].tcnt = value;
      // tmu_advance adds this remainder to the next slice. A leftover of 15 with a shift of 4
      // would make the new count drop after a single cycle.
      rt.tmu[ch].prescale_remainder = 0;
      return true;
    // Bit 8 is stored as written, so a value with it clear drops the underflow flag that
    // tmu_count_down set.
    case TmuReg::Tcr: rt.tmu[ch].tcr = static_cast<u16>(value & kTmuRegisters[4].mask); return true;
    default: return false;  // the rest of the block is a plain store
  }
}

// DMAC channel-2 register index in dmac_ch2 and its write mask.
bool dmac_reg(u32 p, unsigned& index, u32& mask) {
  if (p == reg::kDmaor) {
    // DMAOR does not follow the channel registers directly, so its slot is set by hand;
    // 0x1FA0002C, by contrast, gives 0xC / 4 = 3 for CHCR2.
    index = 4;
  } else if (p >= reg::kSar2 && p <= reg::kSar2 + 0xC && (p & 3u) == 0) {
    index = (p - reg::kSar2) / 4;
  } else {
    return false;
  }
  mask = kDmacRegisters[index].mask;
  return true;
}

}  // namespace

bool sh4_onchip_read(DCRuntime& rt, u32 a, u32 p, u32& value) {
  if (a == reg::kMmucr) {
    value = sh4_mmu_state.mmucr;
    return true;
  }
  if (const UtlbArray array = utlb_array(a); array != UtlbArray::None) {
    value = *utlb_word(array, a);
    return true;
  }
  if (a == reg::kQacr0 || a == reg::kQacr1) {
    value = rt.qacr[a == reg::kQacr1];
    return true;
  }
  if (in_block(p, reg::kTmuBase, reg::kTmuLast)) {
    value = tmu_read(rt, p);
    return true;
  }
  return false;
}

bool sh4_onchip_write(DCRuntime& rt, u32 a, u32 p, u32 value) {
  if (a == reg::kMmucr) {
    if (value & kMmucrTI) {
      std::memset(sh4_mmu_state.utlb_addr, 0, sizeof sh4_mmu_state.utlb_addr);
      std::memset(sh4_mmu_state.utlb_data, 0, sizeof sh4_mmu_state.utlb_data);
      std::memset(sh4_mmu_state.utlb_data2, 0, sizeof sh4_mmu_state.utlb_data2);
      // TI acts once and is removed before the value is stored, so MMUCR reads back with it clear.
      value &= ~kMmucrTI;
    }
    sh4_mmu_state.mmucr = value;
    rt.mmu_translation_on = (value & kMmucrAT) != 0 ? 1 : 0;
    dc_mmu_store_back();
    register_store_write(rt, reg::kMmucrKey, value);
    return true;
  }
  if (const UtlbArray array = utlb_array(a); array != UtlbArray::None) {
    *utlb_word(array, a) = value;
    dc_mmu_store_back();
    // The store's key drops the top three address bits: 0xF6000100 is filed under 0x16000100.
    register_store_write(rt, a & 0x1FFFFFFCu, value);
    return true;
  }
  if (a == reg::kQacr0 || a == reg::kQacr1) {
    rt.qacr[a == reg::kQacr1] = value;
    rt.qacr_writes += 1;
    return true;
  }
  return tmu_write(rt, p, value);
}

bool sh4_dmac_read(DCRuntime& rt, u32 p, u32& value) {
  unsigned index;
  u32 mask;
  if (dmac_reg(p, index, mask)) {
    value = rt.dmac_ch2[index];
    return true;
  }
  if (p == reg::kIntevt) {
    value = rt.holly_irq_last;
    return true;
  }
  return false;
}

bool sh4_dmac_write(DCRuntime& rt, u32 p, u32 value) {
  unsigned index;
  u32 mask;
  if (!dmac_reg(p, index, mask)) return false;
  rt.dmac_ch2[index] = value & mask;
  // The store receives the masked word, so both copies agree: 0x12345678 written to DMATCR2
  // becomes 0x00345678 in each.
  register_store_write(rt, p, rt.dmac_ch2[index]);
  return true;
}

}  // namespace maltavane_generated
