// The division step both cores share, against the step as the processor's
// manual draws it (a branch on Q and M, then one on the shifted-out bit), and
// whole divisions made of it.
#include <gtest/gtest.h>

#include <random>

#include "runtime/dispatch/sh4_semantics.h"

using namespace maltavane_generated;

namespace {

// The manual's flowchart, step by step.
void flowchart_div1(SH4Context& c, unsigned n, unsigned m) {
  const bool old_q = (c.sr & kSrQ) != 0;
  const bool mb = (c.sr & kSrM) != 0;
  bool q = (c.r[n] & 0x80000000u) != 0;
  c.r[n] = (c.r[n] << 1) | (c.sr & 1u);
  const u32 tmp0 = c.r[n];
  const u32 d = c.r[m];
  bool tmp1;
  if (!old_q) {
    if (!mb) {
      c.r[n] -= d;
      tmp1 = c.r[n] > tmp0;
      q = q ? tmp1 == 0 : tmp1;
    } else {
      c.r[n] += d;
      tmp1 = c.r[n] < tmp0;
      q = q ? tmp1 : tmp1 == 0;
    }
  } else {
    if (!mb) {
      c.r[n] += d;
      tmp1 = c.r[n] < tmp0;
      q = q ? tmp1 == 0 : tmp1;
    } else {
      c.r[n] -= d;
      tmp1 = c.r[n] > tmp0;
      q = q ? tmp1 : tmp1 == 0;
    }
  }
  c.sr = (c.sr & ~(kSrQ | kSrT)) | (q ? kSrQ : 0u) | (q == mb ? kSrT : 0u);
}

TEST(DivisionStep, EveryStateGivesWhatTheFlowchartGives) {
  std::mt19937 rng(2026);
  const u32 edges[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu, 0xFFFF0000u, 0x00010000u};
  for (int i = 0; i < 200000; ++i) {
    SH4Context a{};
    a.r[1] = i % 3 == 0 ? edges[rng() % 8] : rng();
    a.r[2] = i % 5 == 0 ? edges[rng() % 8] : rng();
    a.sr = (rng() & (kSrQ | kSrM | kSrT)) | 0x400000F0u;
    const unsigned m = i % 7 == 0 ? 1u : 2u;  // m = n divides by the shifted register
    SH4Context b = a;
    sh4_div1(a, 1, m);
    flowchart_div1(b, 1, m);
    ASSERT_EQ(a.r[1], b.r[1]) << i;
    ASSERT_EQ(a.r[2], b.r[2]) << i;
    ASSERT_EQ(a.sr, b.sr) << i;
  }
}

// A run of steps with one divisor, as the translator writes it, leaves what
// the single steps leave.
TEST(DivisionStep, ARunIsItsSteps) {
  std::mt19937 rng(45);
  for (int i = 0; i < 20000; ++i) {
    SH4Context a{};
    a.r[3] = rng();
    a.r[4] = i % 4 == 0 ? rng() & 0xFFFF0000u : rng();
    a.sr = (rng() & (kSrQ | kSrM | kSrT)) | 0x400000F0u;
    const unsigned k = 1 + static_cast<unsigned>(i % 33);
    SH4Context b = a;
    sh4_div1_run(a, 3, 4, k);
    for (unsigned s = 0; s < k; ++s) flowchart_div1(b, 3, 4);
    ASSERT_EQ(a.r[3], b.r[3]) << i;
    ASSERT_EQ(a.sr, b.sr) << i;
  }
}

// The runs of real divisions: the divisor in the upper bits, M clear, a
// partial remainder below it or just past it (Q set), and states beside them
// that take the steps one by one.
TEST(DivisionStep, ARunOfADivisionIsItsSteps) {
  std::mt19937 rng(1629);
  for (int i = 0; i < 100000; ++i) {
    const unsigned k = 2 + static_cast<unsigned>(rng() % 30);
    const u32 top = k == 31 ? 1u : (rng() % ((1u << (32 - k)) - 1u)) + 1u;  // the divisor's upper bits, not 0
    SH4Context a{};
    a.r[4] = top << k;
    const u32 q = rng() & 1u;
    // a partial remainder in the bits from k up below the divisor's upper bits (Q clear) or past
    // it by less than them (Q set), now and then one out of range
    u64 part = rng() % top;
    if (q) part = part + (u64{1} << (32 - k)) - top;
    if (i % 9 == 0) part = rng();
    a.r[3] = static_cast<u32>((part << k) | (rng() & ((1u << k) - 1u)));
    a.sr = (q ? kSrQ : 0u) | (rng() & kSrT) | (i % 13 == 0 ? kSrM : 0u) | 0x400000F0u;
    SH4Context b = a;
    sh4_div1_run(a, 3, 4, k);
    for (unsigned s = 0; s < k; ++s) flowchart_div1(b, 3, 4);
    ASSERT_EQ(a.r[3], b.r[3]) << i << " k=" << k;
    ASSERT_EQ(a.sr, b.sr) << i << " k=" << k;
  }
}

// div0u, then sixteen steps with the divisor in the upper half, then rotcl:
// the 16-bit quotient of a 32-bit dividend below divisor << 16.
TEST(DivisionStep, SixteenStepsDivideUnsigned) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const u32 d = (rng() & 0xFFFFu) | 1u;
    const u32 x = rng() % (d << 16);
    SH4Context c{};
    c.r[0] = d << 16;
    c.r[1] = x;
    c.sr &= ~(kSrQ | kSrM | kSrT);
    for (int k = 0; k < 16; ++k) sh4_div1(c, 1, 0);
    const u32 q = ((c.r[1] << 1) | (c.sr & 1u)) & 0xFFFFu;
    ASSERT_EQ(q, x / d) << x << " / " << d;
  }
}

}  // namespace
