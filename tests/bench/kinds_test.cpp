// Every benchmark kind gives the same result words translated, interpreted,
// built for the host and (where the build recorded it) under qemu-sh4.
#include <gtest/gtest.h>

#include <string>

#include "bench_kinds.h"
#include "runtime/core/sh4_regs.h"

using namespace bench_kinds;

namespace {

class BenchKinds : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BenchKinds, TranslatedInterpretedHostAndQemuAgree) {
  const Kind& k = kinds()[GetParam()];
  Machine translated(k);
  translated.run();
  const std::vector<u32> tr = translated.results();
  Machine interpreted(k, false);
  interpreted.run();
  dc_sync_host_fpu_mode(0);
  const std::vector<u32> host = native_results(k);
  EXPECT_EQ(tr, host);
  EXPECT_EQ(interpreted.results(), host);
  // a second run of the same machine gives the same words (no state kept)
  translated.run();
  EXPECT_EQ(translated.results(), tr);
  const std::vector<u32> q = qemu_results(k);
  if (!qemu_command().empty()) {
    ASSERT_FALSE(q.empty()) << "no qemu-sh4 reference for " << k.name;
    EXPECT_EQ(q, host);
  }
  // a kind that leaves every word 0 would show nothing
  EXPECT_NE(host[0], 0u);
}

std::string name(const ::testing::TestParamInfo<std::size_t>& info) {
  const Kind& k = kinds()[info.param];
  return std::string(k.name) + "_O" + std::to_string(k.level);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BenchKinds, ::testing::Range<std::size_t>(0, kinds().size()), name);

}  // namespace
