/*
 * Checks when a pending Holly source interrupts the SH4, what acceptance does to the CPU context
 * and how pending bits are kept. The tests write pending words and mask rows straight into a
 * machine, then call the acceptance function or a full tick. The mask array holds three words for
 * each of three levels, lowest level first, so an index is row * 3 + word. Acceptance needs the
 * same bit in a pending word and its mask, a level above IMASK, and BL clear.
 */
#include <gtest/gtest.h>

#include "time_test_util.h"

using namespace maltavane_generated;
using time_test::make_context;
using time_test::make_runtime;

namespace {

// Pending sources at the levels given (normal word bit per level).
void pend_levels(DCRuntime& rt, bool l6, bool l4, bool l2) {
  // Each level gets its own bit, so a pending bit can match just one row: l4 alone makes the word
  // 2, which only index 3 lets through.
  rt.holly_irq_masks[6] = 0x4;  // level 6 row, normal word
  rt.holly_irq_masks[3] = 0x2;  // level 4
  rt.holly_irq_masks[0] = 0x1;  // level 2
  rt.holly_irq_pending[0] = (l6 ? 4u : 0u) | (l4 ? 2u : 0u) | (l2 ? 1u : 0u);
}

}  // namespace

// IMASK is bits 4 to 7 of SR and a level must be strictly above it: 0x40000030 is IMASK 3, so
// level 4 is taken with code 0x360.
TEST(HollyIrq, LevelsAgainstImask) {
  struct Case {
    u32 sr;
    bool l6, l4, l2;
    u32 intevt;  // 0 = none accepted
  } cases[] = {
      {0x400000F0, true, true, true, 0},                                               // IMASK 15
      {0x500000F0, true, true, true, 0},                                               // BL and IMASK 15
      {0x40000050, true, true, true, 0x320},                                           // IMASK 5: only level 6
      {0x40000050, false, true, true, 0},      {0x40000010, true, true, true, 0x320},  // IMASK 1: level 6 first
      {0x40000010, false, true, true, 0x360},                                          // level 4 before level 2
      {0x40000010, false, false, true, 0x3A0}, {0x40000040, false, true, false, 0},    // level 4 is not above IMASK 4
      {0x40000030, false, true, false, 0x360}, {0x40000020, false, false, true, 0},
      {0x10000000, true, true, true, 0},  // BL blocks even at IMASK 0
      {0x00000000, false, false, false, 0},
  };
  for (const Case& c : cases) {
    // A machine per case keeps an earlier code out of holly_irq_last, which refused cases expect
    // to be 0.
    auto rt = make_runtime();
    pend_levels(*rt, c.l6, c.l4, c.l2);
    SH4Context ctx = make_context(0x8C020000u);
    ctx.sr = c.sr;
    const bool taken = sh4_try_holly_interrupt(ctx, *rt);
    EXPECT_EQ(taken, c.intevt != 0) << std::hex << c.sr;
    EXPECT_EQ(rt->holly_irq_last, c.intevt) << std::hex << c.sr;
    if (!taken) {
      EXPECT_EQ(ctx.pc, 0x8C020000u);
      EXPECT_EQ(ctx.sr, c.sr);
      EXPECT_EQ(rt->exception_taken, 0);
    }
  }
}

TEST(HollyIrq, EachWordUsesItsOwnMaskColumn) {
  for (int word = 0; word < 3; ++word) {
    for (int column = 0; column < 3; ++column) {
      auto rt = make_runtime();
      rt->holly_irq_pending[word] = 0x100;
      // The bit is the same everywhere, so only the column decides: word 1 pending with column 2
      // enabled, index 5, must be refused.
      rt->holly_irq_masks[3 + column] = 0x100;  // level 4 row
      SH4Context ctx = make_context();
      ctx.sr = 0x40000000;
      EXPECT_EQ(sh4_try_holly_interrupt(ctx, *rt), word == column) << word << "/" << column;
    }
  }
}

TEST(HollyIrq, AcceptanceSavesStateAndSwapsBanks) {
  auto rt = make_runtime();
  rt->holly_irq_pending[0] = 0x80000;
  rt->holly_irq_masks[0] = 0x80000;
  SH4Context ctx{};
  // The banks hold different values, 0 to 7 and 100 to 107, so the swap is visible; r8 to r15 are
  // not banked and must stay.
  for (u32 i = 0; i < 16; ++i) ctx.r[i] = i;
  for (u32 i = 0; i < 8; ++i) ctx.r_bank[i] = 100 + i;
  ctx.sr = 0;  // user mode, bank 0
  ctx.pc = 0x8C012340u;
  ctx.vbr = 0x8C000000u;

  ASSERT_TRUE(sh4_try_holly_interrupt(ctx, *rt));
  // MD, RB and BL are set on entry: 0x40000000 + 0x20000000 + 0x10000000.
  EXPECT_EQ(ctx.sr, 0x70000000u);
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(ctx.r[i], 100 + i);
    EXPECT_EQ(ctx.r_bank[i], i);
  }
  EXPECT_EQ(ctx.r[15], 15u);
  EXPECT_EQ(ctx.ssr, 0u);
  EXPECT_EQ(ctx.spc, 0x8C012340u);
  EXPECT_EQ(ctx.sgr, 15u);
  // The handler address is VBR plus 0x600.
  EXPECT_EQ(ctx.pc, 0x8C000600u);
  EXPECT_EQ(rt->cur_block_pc, 0x8C000600u);
  EXPECT_EQ(rt->exception_taken, 1);
  EXPECT_EQ(rt->holly_irq_accepts, 1u);
  EXPECT_EQ(rt->holly_irq_last, 0x3A0u);
  EXPECT_EQ(rt->mmio_regs.at(0x1F000028u), 0x3A0u);
  EXPECT_EQ(rt->holly_irq_pending[0], 0x80000u);  // acceptance acknowledges nothing
}

TEST(HollyIrq, PrivilegedBankOneKeepsItsRegisters) {
  auto rt = make_runtime();
  rt->holly_irq_pending[2] = 1;
  rt->holly_irq_masks[8] = 1;  // level 6, error word
  SH4Context ctx{};
  for (u32 i = 0; i < 8; ++i) ctx.r[i] = i;
  // RB is already 1, so entry adds just BL and must not swap: r_bank is all zero here and would
  // show up in r.
  ctx.sr = 0x60000003;  // MD, RB, S, T
  ASSERT_TRUE(sh4_try_holly_interrupt(ctx, *rt));
  EXPECT_EQ(ctx.ssr, 0x60000003u);
  EXPECT_EQ(ctx.sr, 0x70000003u);
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(ctx.r[i], i);
  EXPECT_EQ(rt->holly_irq_last, 0x320u);
}

TEST(HollyIrq, BlockedWhileBlSetThenTakenAgainWithoutAcknowledge) {
  auto rt = make_runtime();
  rt->holly_irq_pending[0] = 0x8;
  rt->holly_irq_masks[3] = 0x8;
  SH4Context ctx = make_context();
  ctx.sr = 0x10000000;
  for (int i = 0; i < 50; ++i) ASSERT_FALSE(dc_runtime_tick_full(ctx, *rt, 1000));
  EXPECT_EQ(rt->holly_irq_accepts, 0u);
  dc_write_sr(ctx, 0);
  EXPECT_TRUE(dc_runtime_tick_full(ctx, *rt, 1000));
  EXPECT_FALSE(dc_runtime_tick_full(ctx, *rt, 1000));  // the handler runs with BL set
  dc_write_sr(ctx, 0x40000000);                        // returns without clearing the source
  EXPECT_TRUE(dc_runtime_tick_full(ctx, *rt, 1000));
  EXPECT_EQ(rt->holly_irq_accepts, 2u);
}

TEST(HollyIrq, RaiseCountsSetAndClearDoNot) {
  struct Case {
    HollyWord word;
    u32 bits;
  };
  const Case cases[] = {{HollyWord::Normal, kHollyNrmVblankIn}, {HollyWord::External, 0x8u}, {HollyWord::Error, 0x3u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.word));
    auto rt = make_runtime();
    const unsigned w = static_cast<unsigned>(c.word);
    // The seeded bit shows that setting ORs and clearing removes just the named bits: for
    // External, 0x100 becomes 0x108, then 0x8.
    rt->holly_irq_pending[w] = 0x100u;
    holly_set_pending(*rt, c.word, c.bits);
    EXPECT_EQ(rt->holly_irq_pending[w], 0x100u | c.bits);
    holly_clear_pending(*rt, c.word, 0x100u);
    EXPECT_EQ(rt->holly_irq_pending[w], c.bits);
    for (unsigned other = 0; other < 3; ++other)
      if (other != w) EXPECT_EQ(rt->holly_irq_pending[other], 0u);
    EXPECT_EQ(rt->holly_irq_raises, 0u);
  }
  auto rt = make_runtime();
  holly_raise(*rt, kHollyNrmCh2DmaEnd);
  holly_raise(*rt, kHollyNrmG2DmaEnd0 << 3);
  EXPECT_EQ(rt->holly_irq_pending[0], (1u << 19) | (1u << 18));
  EXPECT_EQ(rt->holly_irq_pending[1] | rt->holly_irq_pending[2], 0u);
  EXPECT_EQ(rt->holly_irq_raises, 2u);
}
