// The TMU channels: prescalers, underflow reloads and the carried remainder.
#include <gtest/gtest.h>

#include <random>

#include "time_test_util.h"

using namespace maltavane_generated;
using time_test::make_context;
using time_test::make_runtime;

namespace {

// The counting rule written out one underflow at a time, as the reference.
void reference_count_down(SH4TMUChannel& ch, u64 n) {
  // Reaching zero is not an underflow; only the count after it is, so one underflow uses up tcnt +
  // 1 counts. From tcnt 1 and tcor 9, two counts leave n at 0 and tcnt at 9.
  while (n > ch.tcnt) {
    // Widened before the addition: in 32 bits a tcnt of 0xFFFFFFFF plus one would wrap to zero and
    // take nothing off n.
    n -= static_cast<u64>(ch.tcnt) + 1;
    ch.tcr |= 0x100;
    ch.underflows += 1;
    ch.tcnt = ch.tcor;
  }
  // The loop ends with n no larger than tcnt, so the cast loses nothing and the subtraction cannot
  // wrap.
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
  // Select p divides by 16 << 2p. One cycle short of that must give no count and sit wholly in the
  // remainder; the last cycle then turns it into one count.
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
  // Five counts at divide by 16, each finding tcnt at zero, underflowing and reloading zero.
  tmu_advance(*rt, 5 * 16);
  EXPECT_EQ(rt->tmu[0].underflows, 5u);
  EXPECT_EQ(rt->tmu[0].tcnt, 0u);
  EXPECT_EQ(rt->tmu[0].tcr & 0x100, 0x100u);

  // A huge slice is counted by division, not one underflow at a time.
  tmu_advance(*rt, u64{1} << 44);
  EXPECT_EQ(rt->tmu[0].underflows, 5u + (u64{1} << 40));
  EXPECT_EQ(rt->tmu[0].tcnt, 0u);
  tmu_advance(*rt, ~u64{0});  // does not wrap
  // The earlier slices were multiples of 16, so no remainder is added to the all-ones slice, which
  // alone gives 2^60 - 1 counts.
  EXPECT_EQ(rt->tmu[0].counts, 5u + (u64{1} << 40) + (~u64{0} >> 4));
}

TEST(Tmu, FrozenPrescalersAndStoppedChannels) {
  auto rt = make_runtime();
  rt->tmu_tstr = 0b101;  // channels 0 and 2
  // Channels 0 and 2 are started, but selects 7 and 5 count nothing; channel 1 has a counting
  // select but is stopped. In both cases the cycles must not pile up in the remainder either.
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
    // Clears the counts, underflows and remainder of the previous round. The start bit lies
    // outside the channel and stays set.
    ch = SH4TMUChannel{};
    ch.tcr = static_cast<u16>(rng() % 5);
    ch.tcor = static_cast<u32>(rng() % 40);
    ch.tcnt = static_cast<u32>(rng() % 40);
    SH4TMUChannel ref = ch;
    for (int s = 0; s < 4; ++s) {
      const u64 cycles = rng() % 20000;
      tmu_advance(*rt, cycles);
      // Select 0 gives shift 4 and select 4 gives shift 12. The mask keeps the 0x100 underflow
      // flag out of the sum.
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
