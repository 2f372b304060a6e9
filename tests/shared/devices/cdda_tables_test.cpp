/*
 * Checks the two lookup tables behind the CD-DA code: the scrambler sequence against a separately
 * computed bit recurrence, and the resampling kernel by selected taps, symmetry and sums. The
 * tests are independent and share no state.
 */
#include "shared/devices/gdrom/cdda_tables.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mlv::gdrom;

namespace {

// The scrambler as a bit recurrence: s(n + 15) = s(n) xor s(n + 1), the first
// fifteen bits the register's seed 1 (its lowest bit goes out first).
std::vector<std::uint8_t> reference_scrambler(std::size_t bytes) {
  std::vector<int> bits(bytes * 8 + 15, 0);
  bits[0] = 1;
  // Bit 15 is bit 0 xor bit 1 = 1, the top bit of the second byte, which gives the 0x80 expected
  // below.
  for (std::size_t n = 0; n + 15 < bits.size(); ++n) bits[n + 15] = bits[n] ^ bits[n + 1];
  std::vector<std::uint8_t> out(bytes, 0);
  for (std::size_t i = 0; i < bytes * 8; ++i) out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | bits[i] << (i % 8));
  return out;
}

}  // namespace

TEST(CddaTables, ScramblerIsTheX15X1SequenceLeastSignificantBitFirst) {
  const auto& table = yellowbook_scrambler();
  ASSERT_EQ(table.size(), 2340u);
  EXPECT_EQ(table[0], 0x01);
  EXPECT_EQ(table[1], 0x80);
  EXPECT_EQ(table[2], 0x00);
  EXPECT_EQ(table[3], 0x60);
  const std::vector<std::uint8_t> ref = reference_scrambler(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) ASSERT_EQ(table[i], ref[i]) << i;
}

TEST(CddaTables, KernelTellingRows) {
  EXPECT_NEAR(resample_tap(0, 0), 1.000675, 5e-7);
  for (int t = -10; t <= 10; ++t)
    if (t != 0) EXPECT_EQ(resample_tap(0, t), 0.0) << t;
  // Phase 98 of 196 lies half-way between two input frames, so taps 0 and 1 weigh the same.
  EXPECT_NEAR(resample_tap(98, 0), 0.633500, 5e-7);
  EXPECT_NEAR(resample_tap(98, 1), 0.633500, 5e-7);
  EXPECT_NEAR(resample_tap(98, -1), -0.201892, 5e-7);
  EXPECT_NEAR(resample_tap(98, 2), -0.201892, 5e-7);
  // symmetric about the half-way phase
  for (int t = -9; t <= 10; ++t) EXPECT_NEAR(resample_tap(98, t), resample_tap(98, 1 - t), 1e-12) << t;
}

TEST(CddaTables, KernelPhaseMeanIsOne) {
  double total = 0.0;
  for (int p = 0; p < kKernelPhases; ++p) {
    double row = 0.0;
    for (int t = -10; t <= 10; ++t) row += resample_tap(p, t);
    // A single row may miss 1 by up to a hundredth; the mean over the phases must not.
    EXPECT_NEAR(row, 1.0, 0.01) << p;
    total += row;
  }
  EXPECT_NEAR(total / kKernelPhases, 1.0, 1e-12);
  // A phase or tap outside the table reads as 0.
  EXPECT_EQ(resample_tap(196, 0), 0.0);
  EXPECT_EQ(resample_tap(0, 11), 0.0);
  EXPECT_EQ(resample_kernel().size(), 196u * 21u);
}
