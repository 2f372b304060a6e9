#include "platform/fpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Host work with results that depend on the rounding and denormal modes:
// a quotient, a product that lands in the denormal range, and the decimal
// text of a percentage as a report prints it.
struct HostResult {
  std::uint64_t quotient;
  std::uint32_t tiny;
  std::string text;
};

HostResult host_work() {
  volatile double one = 1.0, three = 3.0, ten = 10.0;
  volatile float small = 1.0e-37f, scale = 1.0e-3f;
  const double q = one / ten;
  const float t = small * scale;
  HostResult r{};
  std::memcpy(&r.quotient, &q, sizeof q);
  std::memcpy(&r.tiny, &t, sizeof t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", 200.0 / static_cast<double>(three));
  r.text = buf;
  return r;
}

HostResult host_work_in_scope() {
  platform::HostFpuDefaultScope scope;
  return host_work();
}

struct FpuModeReset {
  ~FpuModeReset() { platform::set_host_fpu_mode(false, false); }
};

TEST(PlatformFpu, HostWorkIgnoresTheGuestMode) {
  FpuModeReset reset;
  platform::set_host_fpu_mode(false, false);
  const HostResult nearest = host_work();
  EXPECT_EQ(nearest.text, "66.7");
  EXPECT_NE(nearest.tiny, 0u);

  struct Case {
    bool chop, flush;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "chop=" << c.chop << " flush=" << c.flush);
    platform::set_host_fpu_mode(c.chop, c.flush);
    const std::uint16_t cw = platform::read_x87_control();
    const std::uint32_t csr = platform::read_mxcsr() & ~0x3Fu;
    const HostResult got = host_work_in_scope();
    EXPECT_EQ(got.quotient, nearest.quotient);
    EXPECT_EQ(got.tiny, nearest.tiny);
    EXPECT_EQ(got.text, nearest.text);
    // the guest's mode is back once the host work is done
    EXPECT_EQ(platform::read_x87_control(), cw);
    EXPECT_EQ(platform::read_mxcsr() & ~0x3Fu, csr);
  }
  // without the scope the guest's mode shows in the same work
  platform::set_host_fpu_mode(true, true);
  const HostResult chopped = host_work();
  EXPECT_NE(chopped.quotient, nearest.quotient);
  EXPECT_EQ(chopped.tiny, 0u);
}

TEST(PlatformFpu, ScopeRestoresOnUnwind) {
  FpuModeReset reset;
  platform::set_host_fpu_mode(true, true);
  const std::uint16_t cw = platform::read_x87_control();
  const std::uint32_t csr = platform::read_mxcsr() & ~0x3Fu;
  try {
    platform::HostFpuDefaultScope scope;
    EXPECT_EQ(platform::read_x87_control() & 0x0C00u, 0u);
    EXPECT_EQ(platform::read_mxcsr() & ((1u << 15) | (3u << 13)), 0u);
    throw std::runtime_error("host work failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(platform::read_x87_control(), cw);
  EXPECT_EQ(platform::read_mxcsr() & ~0x3Fu, csr);
}

}  // namespace
