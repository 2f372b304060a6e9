// Every benchmark kind gives the same result words translated, interpreted,
// built for the host and (where the build recorded it) under qemu-sh4.
#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "bench_kinds.h"
#include "platform/crash.h"
#include "runtime/core/sh4_regs.h"

using namespace bench_kinds;

namespace {

class BenchKinds : public ::testing::TestWithParam<std::size_t> {};

// The runs go on a stack as large as the runner's guest thread has: a loop
// whose jump table is left to the interpreter enters the routine again from
// the interpreter on every pass, one host call deeper each time.
constexpr std::size_t kStackBytes = 256u * 1024 * 1024;

void agree(const Kind& k) {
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

TEST_P(BenchKinds, TranslatedInterpretedHostAndQemuAgree) {
  const Kind* k = &kinds()[GetParam()];
  platform::run_with_large_stack(
      kStackBytes,
      [](void* p) {
        try {
          agree(*static_cast<const Kind*>(p));
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what();
        }
        return 0;
      },
      const_cast<Kind*>(k));
}

std::string name(const ::testing::TestParamInfo<std::size_t>& info) {
  const Kind& k = kinds()[info.param];
  return std::string(k.name) + "_O" + std::to_string(k.level);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BenchKinds, ::testing::Range<std::size_t>(0, kinds().size()), name);

}  // namespace
