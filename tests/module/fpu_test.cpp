// Floating-point code with a fast form and a register cache: every FPU mode
// and tick quantum gives the interpreter's result words, and a callee sees
// the cached registers in the bank.
#if defined(MLV_HAVE_TEST_MODULES)
#include <gtest/gtest.h>

#include <limits>

#include "guest_harness.h"
#include "module/translated_support.h"
#include "tr_fpu_decls.h"
#include "tr_fpu_plain_decls.h"

using namespace guest_harness;

namespace {

constexpr unsigned kWords = 14;

std::vector<u32> run_fpu(int module, i32 fpu_mode, u32 quantum) {
  Machine m(tr_fpu::kImage, tr_fpu::kImageSize);
  if (module == 1) {
    EXPECT_TRUE(tr_fpu::attach(m.rt.get()));
  }
  if (module == 2) {
    EXPECT_TRUE(tr_fpu_plain::attach(m.rt.get()));
  }
  m.rt->fpu_mode = fpu_mode;
  m.rt->tick_quantum = quantum;
  m.rt->direct_dispatch_requested = m.rt->direct_link_enabled = 1;
  m.run(kBase);
  return m.results(kWords);
}

struct FpuCase {
  int module;
  i32 mode;
  u32 quantum;
};

}  // namespace

class TranslatedFpu : public ::testing::TestWithParam<FpuCase> {};

TEST_P(TranslatedFpu, ResultWordsMatchTheInterpreter) {
  const std::vector<u32> want = run_fpu(0, 2, 256);
  EXPECT_EQ(run_fpu(GetParam().module, GetParam().mode, GetParam().quantum), want);
}

INSTANTIATE_TEST_SUITE_P(Modes, TranslatedFpu,
                         ::testing::Values(FpuCase{1, 2, 256}, FpuCase{1, 2, 1}, FpuCase{1, 1, 256}, FpuCase{1, 3, 1},
                                           FpuCase{1, 0, 100000}, FpuCase{2, 2, 256}, FpuCase{2, 0, 1}));

TEST(TranslatedFpu, CalleeSeesTheCachedRegisters) {
  const std::vector<u32> r = run_fpu(1, 2, 100000);
  EXPECT_EQ(r[13], r[0] + r[1] + r[2] + r[3]);
  EXPECT_NE(r[0], 0u);
}

TEST(TranslatedSupport, FscaAndFsrraFollowTheirDefinitions) {
  EXPECT_EQ(sh4_fsca_angle(0x00014000u), sh4_fsca_angle(0x00004000u));
  EXPECT_EQ(sh4_fsca_sin(0x4000u), 1.0f);
  EXPECT_NE(sh4_fsca_cos(0x4000u), 0.0f);
  EXPECT_EQ(sh4_fsca_cos(0), 1.0f);
  // every angle: the double sine and cosine rounded to single
  for (u32 fpul = 0; fpul < 0x20000u; fpul += 7) {
    ASSERT_EQ(sh4_float_bits(sh4_fsca_sin(fpul)), sh4_float_bits(static_cast<float>(std::sin(sh4_fsca_angle(fpul)))))
        << fpul;
    ASSERT_EQ(sh4_float_bits(sh4_fsca_cos(fpul)), sh4_float_bits(static_cast<float>(std::cos(sh4_fsca_angle(fpul)))))
        << fpul;
  }
  EXPECT_EQ(sh4_fsrra(0x00000000u), 0x7F800000u);                 // +0 -> +infinity
  EXPECT_TRUE(std::isnan(sh4_as_float(sh4_fsrra(0xBF800000u))));  // -1 -> NaN
  EXPECT_EQ(sh4_fsrra(0x40800000u), 0x3F000000u);                 // 4 -> 0.5
}

// FTRC inline gives the runtime's conversion at every edge: truncation inside
// the range, saturation past both ends, NaN as the negative limit.
TEST(TranslatedSupport, FtrcInlineIsTheRuntimesConversion) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double cases[] = {0.0,          -0.0,         0.99,         -0.99,         1.5,           -1.5,
                          2147483647.0, 2147483647.9, 2147483648.0, -2147483648.0, -2147483648.5, -2147483649.0,
                          1e10,         -1e10,        4.9e-324,     inf,           -inf,          nan};
  for (const double x : cases) EXPECT_EQ(translated::ftrc_to_u32(x), dc_ftrc_to_u32(x)) << x;
  EXPECT_EQ(translated::ftrc_to_u32(-2147483648.5), 0x80000000u);
  EXPECT_EQ(translated::ftrc_to_u32(2147483648.0), 0x7FFFFFFFu);
  EXPECT_EQ(translated::ftrc_to_u32(-7.75), static_cast<u32>(-7));
}

TEST(TranslatedSupport, InlineStoreQueueAndRamForms) {
  using namespace maltavane_generated::translated;
  auto rt = std::make_unique<DCRuntime>();
  store32(*rt, 0xE000003Cu, 0x11223344u);
  EXPECT_EQ(rt->sq[60], 0x44u);
  EXPECT_EQ(rt->sq[63], 0x11u);
  store32(*rt, 0xE000003Du, 0xFFFFFFFFu);  // dropped
  EXPECT_EQ(rt->sq[61], 0x33u);
  store32(*rt, 0xE000001Eu, 0xA1B2C3D4u);  // spans both queues
  EXPECT_EQ(rt->sq[30], 0xD4u);
  EXPECT_EQ(rt->sq[33], 0xA1u);
  store64(*rt, 0xE0000038u, 0x0102030405060708ull);  // offset 56: inline
  EXPECT_EQ(rt->sq[56], 0x08u);
  EXPECT_EQ(rt->sq[63], 0x01u);
  const u64 v = 0x8877665544332211ull;
  std::memcpy(rt->ram.data() + 0xFFFFF8u, &v, 8);
  EXPECT_EQ(load64(*rt, 0x8CFFFFF8u), v);  // last 8 bytes, inline
  std::memcpy(rt->ram.data(), &v, 8);
  EXPECT_EQ(load64(*rt, 0x0D000000u), v);  // a mirror, inline at offset 0
  EXPECT_EQ(load64(*rt, 0xEC000000u), v);  // area bits ignored
}
#endif
