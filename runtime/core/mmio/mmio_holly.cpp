// Holly system block registers (revision, interrupt masks and pending words,
// G2 DMA, channel-2 DMA) and the real-time clock.
#include "runtime/core/dc_runtime.h"
#include "runtime/core/mmio/dma.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/core/mmio/mmio_rows.h"
#include "runtime/pvr/pvr_services.h"

namespace maltavane_generated {
namespace {

constexpr u32 kSbrevValue = 11;
constexpr u64 kPollsPerVblank = 263;

// Interrupt mask word at p (rows of normal, external, error for levels 2, 4, 6).
u32* mask_word(DCRuntime& rt, u32 p) {
  if ((p & 3u) != 0 || p < reg::kImlBase || p > reg::kImlBase + 0x28) return nullptr;
  const u32 row = (p - reg::kImlBase) >> 4;
  const u32 column = ((p - reg::kImlBase) & 0xFu) >> 2;
  if (column > 2) return nullptr;
  return &rt.holly_irq_masks[row * 3 + column];
}

// G2 DMA word at p, in register order STAG, STAR, LEN, DIR, TSEL, EN, ST, SUSP.
u32* g2_word(DCRuntime& rt, u32 p, unsigned& channel, unsigned& word) {
  channel = (p - reg::kG2Base) >> 5;
  word = (p & 0x1Fu) >> 2;
  G2DMAChannel& c = rt.g2_dma[channel];
  u32* const words[8] = {&c.stag, &c.star, &c.len, &c.dir, &c.tsel, &c.en, &c.st, &c.susp};
  return words[word];
}

void g2_write(DCRuntime& rt, u32 p, u32 value) {
  if (p & 3u) return;
  unsigned channel, word;
  u32* w = g2_word(rt, p, channel, word);
  *w = value & kG2DmaRegisters[word].mask;
  constexpr unsigned kEn = 5, kSt = 6;
  const G2DMAChannel& c = rt.g2_dma[channel];
  if ((word == kEn || word == kSt) && (c.en & 1u) && (c.st & 1u)) g2_dma_transfer(rt, channel);
}

}  // namespace

bool holly_sysblock_read(DCRuntime& rt, u32 p, u32& value) {
  if (p == reg::kSbrev) {
    value = kSbrevValue;
    return true;
  }
  if (const u32* m = mask_word(rt, p)) {
    value = *m;
    return true;
  }
  if (in_block(p, reg::kG2Base, reg::kG2Last)) {
    unsigned channel, word;
    value = (p & 3u) ? 0 : *g2_word(rt, p, channel, word);
    return true;
  }
  if (p >= reg::kC2dStat && p <= reg::kC2dStat + 8 && (p & 3u) == 0) {
    value = rt.holly_ch2[(p - reg::kC2dStat) / 4];
    return true;
  }
  return false;
}

bool holly_mask_g2_write(DCRuntime& rt, u32 p, u32 value) {
  if (u32* m = mask_word(rt, p)) {
    *m = value;
    return true;
  }
  if (in_block(p, reg::kG2Base, reg::kG2Last)) {
    g2_write(rt, p, value);
    return true;
  }
  return false;
}

bool holly_ch2_write(DCRuntime& rt, u32 p, u32 value) {
  if (p == reg::kC2dStat || p == reg::kC2dStat + 4) {
    rt.holly_ch2[(p - reg::kC2dStat) / 4] = value;
    register_store_write(rt, p, value);
    return true;
  }
  if (p == reg::kC2dStat + 8) {
    rt.holly_ch2[2] = value & 1u;
    register_store_write(rt, p, rt.holly_ch2[2]);
    if (rt.holly_ch2[2]) ch2_dma_execute(rt);
    return true;
  }
  return false;
}

// A guest that waits for vblank by polling SB_ISTNRM makes progress without a
// device clock: every 263rd poll that finds no vblank-in delivers one.
bool holly_pending_read(DCRuntime& rt, u32 p, u32& value) {
  if (p == reg::kIstNrm) {
    if (!(rt.holly_irq_pending[0] & kHollyNrmVblankIn)) {
      rt.istnrm_polls += 1;
      if (rt.istnrm_polls % kPollsPerVblank == 0 && !rt.device_clock_enabled) pvr_vblank(rt);
    }
    value = rt.holly_irq_pending[0];
    return true;
  }
  if (p == reg::kIstNrm + 4 || p == reg::kIstNrm + 8) {
    value = rt.holly_irq_pending[(p - reg::kIstNrm) / 4];
    return true;
  }
  return false;
}

bool holly_pending_write(DCRuntime& rt, u32 p, u32 value) {
  if (p != reg::kIstNrm && p != reg::kIstNrm + 4 && p != reg::kIstNrm + 8) return false;
  const unsigned i = (p - reg::kIstNrm) / 4;
  rt.holly_ack_writes[i] += 1;
  if (i == 0) {
    rt.holly_last_ack_pc = rt.cur_block_pc;
    rt.holly_last_ack_value = value;
    if (value & kHollyNrmVblankIn) rt.holly_vblank_acks += 1;
  }
  holly_clear_pending(rt, static_cast<HollyWord>(i), value);
  return true;
}

bool rtc_read(DCRuntime& rt, u32 p, u32& value) {
  if (!in_block(p, reg::kRtcBase, reg::kRtcLast)) return false;
  if (p == reg::kRtcBase) {
    value = rt.rtc_seconds >> 16;
  } else if (p == reg::kRtcBase + 4) {
    value = rt.rtc_seconds & 0xFFFFu;
  } else {
    value = 0;
  }
  return true;
}

// The clock is set by a sequence: enable (+8 = 1), low half (+4), high half
// (+0), which latches the new time and drops the enable.
bool rtc_write(DCRuntime& rt, u32 p, u32 value) {
  if (!in_block(p, reg::kRtcBase, reg::kRtcLast)) return false;
  if (p == reg::kRtcBase + 8) {
    rt.rtc_write_enable = value & 1u;
  } else if (p == reg::kRtcBase + 4 && rt.rtc_write_enable) {
    rt.rtc_latch = (rt.rtc_latch & 0xFFFF0000u) | (value & 0xFFFFu);
  } else if (p == reg::kRtcBase && rt.rtc_write_enable) {
    rt.rtc_latch = (rt.rtc_latch & 0xFFFFu) | ((value & 0xFFFFu) << 16);
    rt.rtc_seconds = rt.rtc_latch;
    rt.rtc_write_enable = 0;
  }
  return true;
}

}  // namespace maltavane_generated
