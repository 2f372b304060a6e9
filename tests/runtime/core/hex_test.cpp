// The one hexadecimal formatter of log lines and messages.
#include "runtime/core/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace maltavane_generated;

namespace {

// The width is a minimum, not a limit: 0x12345678 at width 4 keeps all eight digits, and zero at
// width 0 still prints one digit.
struct HexCase {
  std::uint64_t value;
  int width;
  const char* digits;
};

TEST(Hex, UpperCaseDigitsPaddedToTheWidth) {
  const HexCase cases[] = {
      {0, 0, "0"},
      {0, 8, "00000000"},
      {0xB, 0, "B"},
      {0xabcdef, 0, "ABCDEF"},
      {0x8C010000u, 0, "8C010000"},
      {0x5, 8, "00000005"},
      {0x12345678, 4, "12345678"},
      {0xFFFFFFFFu, 8, "FFFFFFFF"},
      {0xFFFFFFFFFFFFFFFFull, 0, "FFFFFFFFFFFFFFFF"},
      {0x100000000ull, 8, "100000000"},
  };
  for (const HexCase& c : cases) {
    EXPECT_EQ(dc_hex_digits(c.value, c.width), c.digits) << c.value;
    // The prefix does not count towards the width, so 0x5 at width 8 becomes 0x00000005, ten
    // characters.
    EXPECT_EQ(dc_hex(c.value, c.width), std::string("0x") + c.digits) << c.value;
  }
}

}  // namespace
