#include <gtest/gtest.h>

#include <random>

#include "time_test_util.h"

using namespace maltavane_generated;
using time_test::make_context;
using time_test::make_runtime;

namespace {

// The counting rule written out one underflow at a time, as the reference.
void reference_count_down(SH4TMUChannel& ch, u64 n) {
  while (n > ch.tcnt) {
    n -= static_cast<u64>(ch.tcnt) + 1;
    ch.tcr |= 0x100;
    ch.underflows += 1;
    ch.tcnt = ch.tcor;
  }
  ch.tcnt -= static_cast<u32>(n);
}

}  // namespace

TEST(Tmu, DivideBy256CountsToZeroThenUnderflows) {
  auto rt = make_runtime();
  rt->tmu_tstr = 1;
  SH4TMUChannel& ch = rt->tmu[0];
  ch.tcr = 2;
  ch.tcnt = 1;
  ch.tcor = 9;
  tmu_advance(*rt, 256);
  EXPECT_EQ(ch.counts, 1u);
  EXPECT_EQ(ch.tcnt, 0u);
  EXPECT_EQ(ch.tcr & 0x100, 0u);
  EXPECT_EQ(ch.underflows, 0u);
  tmu_advance(*rt, 256);
  EXPECT_EQ(ch.tcnt, 9u);
  EXPECT_EQ(ch.tcr, 0x102u);
  EXPECT_EQ(ch.underflows, 1u);

  auto one = make_runtime();  // one slice of 512 gives the same end state
  one->tmu_tstr = 1;
  one->tmu[0].tcr = 2;
  one->tmu[0].tcnt = 1;
  one->tmu[0].tcor = 9;
  tmu_advance(*one, 512);
  EXPECT_EQ(one->tmu[0].tcnt, 9u);
  EXPECT_EQ(one->tmu[0].tcr, 0x102u);
  EXPECT_EQ(one->tmu[0].underflows, 1u);
  EXPECT_EQ(one->tmu[0].counts, 2u);
}

TEST(Tmu, PrescalerSelects) {
  const u64 cycles_per_count[] = {16, 64, 256, 1024, 4096};
  for (u16 p = 0; p < 5; ++p) {
    auto rt = make_runtime();
    rt->tmu_tstr = 1;
    rt->tmu[0].tcr = p;
    tmu_advance(*rt, cycles_per_count[p] - 1);
    EXPECT_EQ(rt->tmu[0].counts, 0u) << p;
    EXPECT_EQ(rt->tmu[0].prescale_remainder, cycles_per_count[p] - 1);
    tmu_advance(*rt, 1);
    EXPECT_EQ(rt->tmu[0].counts, 1u) << p;
    EXPECT_EQ(rt->tmu[0].prescale_remainder, 0u);
    EXPECT_EQ(rt->tmu[0].tcnt, 0xFFFFFFFEu);
  }
}

TEST(Tmu, RemainderCarriesBetweenSlices) {
  auto rt = make_runtime();
  rt->tmu_tstr = 1;
  tmu_advance(*rt, 100);  // divide by 16: 6 counts, 4 left over
  EXPECT_EQ(rt->tmu[0].counts, 6u);
  EXPECT_EQ(rt->tmu[0].prescale_remainder, 4u);
  tmu_advance(*rt, 12);
  EXPECT_EQ(rt->tmu[0].counts, 7u);
  EXPECT_EQ(rt->tmu[0].prescale_remainder, 0u);
}

TEST(Tmu, ZeroReloadUnderflowsOnEveryCount) {
  auto rt = make_runtime();
  rt->tmu_tstr = 1;
  rt->tmu[0].tcor = 0;
  rt->tmu[0].tcnt = 0;
  tmu_advance(*rt, 5 * 16);
  EXPECT_EQ(rt->tmu[0].underflows, 5u);
  EXPECT_EQ(rt->tmu[0].tcnt, 0u);
  EXPECT_EQ(rt->tmu[0].tcr & 0x100, 0x100u);

  // A huge slice is counted by division, not one underflow at a time.
  tmu_advance(*rt, u64{1} << 44);
  EXPECT_EQ(rt->tmu[0].underflows, 5u + (u64{1} << 40));
  EXPECT_EQ(rt->tmu[0].tcnt, 0u);
  tmu_advance(*rt, ~u64{0});  // does not wrap
  EXPECT_EQ(rt->tmu[0].counts, 5u + (u64{1} << 40) + (~u64{0} >> 4));
}

TEST(Tmu, FrozenPrescalersAndStoppedChannels) {
  auto rt = make_runtime();
  rt->tmu_tstr = 0b101;  // channels 0 and 2
  rt->tmu[0].tcr = 7;
  rt->tmu[1].tcr = 0;
  rt->tmu[2].tcr = 5;
  tmu_advance(*rt, 1000000);
  for (const SH4TMUChannel& ch : rt->tmu) {
    EXPECT_EQ(ch.counts, 0u);
    EXPECT_EQ(ch.tcnt, 0xFFFFFFFFu);
    EXPECT_EQ(ch.prescale_remainder, 0u);
  }
  rt->tmu_tstr = 0b010;
  tmu_advance(*rt, 32);
  EXPECT_EQ(rt->tmu[1].counts, 2u);
}

TEST(Tmu, MatchesTheUnderflowLoop) {
  std::mt19937_64 rng(12345);
  auto rt = make_runtime();
  rt->tmu_tstr = 1;
  for (int i = 0; i < 2000; ++i) {
    SH4TMUChannel& ch = rt->tmu[0];
    ch = SH4TMUChannel{};
    ch.tcr = static_cast<u16>(rng() % 5);
    ch.tcor = static_cast<u32>(rng() % 40);
    ch.tcnt = static_cast<u32>(rng() % 40);
    SH4TMUChannel ref = ch;
    for (int s = 0; s < 4; ++s) {
      const u64 cycles = rng() % 20000;
      tmu_advance(*rt, cycles);
      const unsigned shift = 4 + 2 * (ref.tcr & 7);
      const u64 t = cycles + ref.prescale_remainder;
      ref.prescale_remainder = t & ((u64{1} << shift) - 1);
      const u64 n = t >> shift;
      ref.counts += n;
      if (n) reference_count_down(ref, n);
      ASSERT_EQ(ch.tcnt, ref.tcnt) << i;
      ASSERT_EQ(ch.underflows, ref.underflows) << i;
      ASSERT_EQ(ch.tcr, ref.tcr) << i;
      ASSERT_EQ(ch.counts, ref.counts) << i;
    }
  }
}

namespace {

// Pending sources at the levels given (normal word bit per level).
void pend_levels(DCRuntime& rt, bool l6, bool l4, bool l2) {
  rt.holly_irq_masks[6] = 0x4;  // level 6 row, normal word
  rt.holly_irq_masks[3] = 0x2;  // level 4
  rt.holly_irq_masks[0] = 0x1;  // level 2
  rt.holly_irq_pending[0] = (l6 ? 4u : 0u) | (l4 ? 2u : 0u) | (l2 ? 1u : 0u);
}

}  // namespace

TEST(HollyIrq, LevelsAgainstImask) {
  struct Case {
    u32 sr;
    bool l6, l4, l2;
    u32 intevt;  // 0 = none accepted
  } cases[] = {
      {0x400000F0, true, true, true, 0},        // IMASK 15
      {0x500000F0, true, true, true, 0},        // BL and IMASK 15
      {0x40000050, true, true, true, 0x320},    // IMASK 5: only level 6
      {0x40000050, false, true, true, 0},
      {0x40000010, true, true, true, 0x320},    // IMASK 1: level 6 first
      {0x40000010, false, true, true, 0x360},   // level 4 before level 2
      {0x40000010, false, false, true, 0x3A0},
      {0x40000040, false, true, false, 0},      // level 4 is not above IMASK 4
      {0x40000030, false, true, false, 0x360},
      {0x40000020, false, false, true, 0},
      {0x10000000, true, true, true, 0},        // BL blocks even at IMASK 0
      {0x00000000, false, false, false, 0},
  };
  for (const Case& c : cases) {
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
  for (u32 i = 0; i < 16; ++i) ctx.r[i] = i;
  for (u32 i = 0; i < 8; ++i) ctx.r_bank[i] = 100 + i;
  ctx.sr = 0;  // user mode, bank 0
  ctx.pc = 0x8C012340u;
  ctx.vbr = 0x8C000000u;

  ASSERT_TRUE(sh4_try_holly_interrupt(ctx, *rt));
  EXPECT_EQ(ctx.sr, 0x70000000u);
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(ctx.r[i], 100 + i);
    EXPECT_EQ(ctx.r_bank[i], i);
  }
  EXPECT_EQ(ctx.r[15], 15u);
  EXPECT_EQ(ctx.ssr, 0u);
  EXPECT_EQ(ctx.spc, 0x8C012340u);
  EXPECT_EQ(ctx.sgr, 15u);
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
  dc_write_sr(ctx, 0x40000000);  // returns without clearing the source
  EXPECT_TRUE(dc_runtime_tick_full(ctx, *rt, 1000));
  EXPECT_EQ(rt->holly_irq_accepts, 2u);
}
