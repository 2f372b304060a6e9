/*
 * Checks how parse_u32, parse_u64, parse_index and parse_float turn text into numbers, and the
 * exact exception text when they can't. Parsing stops at the first character that doesn't fit, so
 * trailing junk is accepted at this level; a failure means no digits at all or a value out of
 * range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "runner/runner_numbers.h"

using namespace hollisend;

namespace {

// Turns a throw into a comparable string. A call that doesn't throw yields "(no failure)", which
// matches no expected message, so a lost exception fails the test too.
template <typename F>
std::string failure_of(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

struct U32Case {
  const char* text;
  std::uint32_t value;
};

TEST(RunnerNumbers, U32Forms) {
  // The prefix picks the base: "017" is 1*8+7 = 15. A minus sign negates modulo 2^32, so
  // "-4294967295" becomes 1.
  const U32Case cases[] = {
      {"0", 0},       {"42", 42}, {"0x8C010000", 0x8C010000u}, {"0X1f", 0x1F},     {"017", 15},
      {"08", 0},  // octal stops at the first digit outside the base
      {"  \t12", 12}, {"+7", 7},  {"-1", 0xFFFFFFFFu},         {"-4294967295", 1}, {"4294967295", 0xFFFFFFFFu},
      {"12abc", 12},  {"0x", 0},  // "0" and the rest is not a number
      {"0xg", 0},
  };
  for (const U32Case& c : cases) EXPECT_EQ(parse_u32(c.text), c.value) << c.text;
}

TEST(RunnerNumbers, U32Failures) {
  EXPECT_EQ(failure_of([] { parse_u32(""); }), "invalid stoul argument");
  EXPECT_EQ(failure_of([] { parse_u32("zz"); }), "invalid stoul argument");
  EXPECT_EQ(failure_of([] { parse_u32("-"); }), "invalid stoul argument");
  // 2^32 is the first value refused. The limit must hold even where unsigned long has 64 bits and
  // would take it.
  EXPECT_EQ(failure_of([] { parse_u32("4294967296"); }), "stoul argument out of range");
  EXPECT_EQ(failure_of([] { parse_u32("0x100000000"); }), "stoul argument out of range");
  // The magnitude is what counts: wrapped to 32 bits this would be 0, yet it is refused.
  EXPECT_EQ(failure_of([] { parse_u32("-4294967296"); }), "stoul argument out of range");
}

TEST(RunnerNumbers, U64FormsAndFailures) {
  EXPECT_EQ(parse_u64("18446744073709551615"), ~0ull);
  EXPECT_EQ(parse_u64("0x100000000"), 0x100000000ull);
  EXPECT_EQ(parse_u64("-1"), ~0ull);
  EXPECT_EQ(parse_u64("3/1"), 3u);
  EXPECT_EQ(failure_of([] { parse_u64("x"); }), "invalid stoull argument");
  EXPECT_EQ(failure_of([] { parse_u64("18446744073709551616"); }), "stoull argument out of range");
}

TEST(RunnerNumbers, IndexIsDecimal) {
  EXPECT_EQ(parse_index("15"), 15);
  EXPECT_EQ(parse_index("-1"), -1);
  // Base 10 is fixed here: a leading zero doesn't mean octal, and "0x10" stops at the x, leaving
  // 0.
  EXPECT_EQ(parse_index("010"), 10);
  EXPECT_EQ(parse_index("0x10"), 0);
  EXPECT_EQ(parse_index("2147483647"), 2147483647);
  // Written as a subtraction because 2147483648 doesn't fit an int, so its negated literal would
  // have a wider type.
  EXPECT_EQ(parse_index("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(failure_of([] { parse_index("a"); }), "invalid stoi argument");
  EXPECT_EQ(failure_of([] { parse_index(""); }), "invalid stoi argument");
  EXPECT_EQ(failure_of([] { parse_index("2147483648"); }), "stoi argument out of range");
  EXPECT_EQ(failure_of([] { parse_index("-99999999999"); }), "stoi argument out of range");
}

TEST(RunnerNumbers, FloatForms) {
  EXPECT_EQ(parse_float("0.5"), 0.5f);
  EXPECT_EQ(parse_float("-2"), -2.0f);
  EXPECT_EQ(parse_float(" +1e3"), 1000.0f);
  EXPECT_EQ(parse_float(".25"), 0.25f);
  // Hexadecimal float: 0x1.8 is 1.5, times 2^1 gives 3.
  EXPECT_EQ(parse_float("0x1.8p1"), 3.0f);
  EXPECT_EQ(parse_float("-0x10"), -16.0f);
  EXPECT_EQ(parse_float("1.5junk"), 1.5f);
  EXPECT_TRUE(std::isinf(parse_float("inf")));
  EXPECT_TRUE(std::isinf(parse_float("-Infinity")));
  EXPECT_TRUE(std::isnan(parse_float("nan")));
}

TEST(RunnerNumbers, FloatFailures) {
  EXPECT_EQ(failure_of([] { parse_float("abc"); }), "invalid stof argument");
  EXPECT_EQ(failure_of([] { parse_float(""); }), "invalid stof argument");
  EXPECT_EQ(failure_of([] { parse_float("."); }), "invalid stof argument");
  // 1e40 fits a double but not a float, whose largest value is about 3.4e38, so the range is that
  // of float.
  EXPECT_EQ(failure_of([] { parse_float("1e40"); }), "stof argument out of range");
  EXPECT_EQ(failure_of([] { parse_float("-1e99"); }), "stof argument out of range");
}

}  // namespace
