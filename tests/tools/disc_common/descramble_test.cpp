/*
 * Pins the slice order that descramble_self_boot produces for two known lengths, then checks
 * inputs it must leave alone and that no byte is lost on a large one. The length matters as much
 * as the content, since it selects the order.
 */
#include "tools/disc_common/descramble.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Input whose slice k carries the byte value k in each of its 32 bytes.
std::vector<std::uint8_t> slices(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i / 32);
  return v;
}

}  // namespace

TEST(Descramble, SliceMovesOfTheWorkedExamples) {
  struct Case {
    std::size_t n;
    std::vector<int> dest;  // output slice of input slices 0..7
  } cases[] = {{293, {5, 0, 6, 3, 2, 1, 7, 4}}, {320, {1, 5, 4, 3, 0, 7, 6, 2}}};
  for (const Case& c : cases) {
    auto out = mlv_disc::descramble_self_boot(slices(c.n));
    ASSERT_EQ(out.size(), c.n);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[32 * c.dest[k]], k) << c.n << " slice " << k;
  }
  // 293 = 256 + 32 + 5: slice 8 is a block of its own and the 5-byte tail is copied as it is.
  auto out293 = mlv_disc::descramble_self_boot(slices(293));
  EXPECT_EQ(out293[32 * 8], 8);
  for (int i = 288; i < 293; ++i) EXPECT_EQ(out293[i], 9);
  auto out320 = mlv_disc::descramble_self_boot(slices(320));
  EXPECT_EQ(out320[32 * 8], 8);
  EXPECT_EQ(out320[32 * 9], 9);
}

TEST(Descramble, ShortInputsUnchanged) {
  for (std::size_t n : {0u, 1u, 31u, 64u}) {
    std::vector<std::uint8_t> in(n);
    std::iota(in.begin(), in.end(), 7);
    EXPECT_EQ(mlv_disc::descramble_self_boot(in), in) << n;
  }
}

TEST(Descramble, IsAPermutationOfSlices) {
  std::vector<std::uint8_t> in(3 * 1024 * 1024 + 77);
  // The shifted term keeps the data from repeating every 256 bytes, which is eight slices.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  auto out = mlv_disc::descramble_self_boot(in);
  auto a = in, b = out;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
  EXPECT_NE(in, out);
}
