// Differential tests: every routine of our SH-4 oracle program runs on the
// interpreter and is compared word for word with qemu-sh4 running the same
// routines as a Linux user program; the plain C routines are also compared
// with their host build. Routines whose results qemu cannot judge are
// checked against the defined arithmetic instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "guest_image.h"
#include "platform/clock.h"
#include "test_env.h"

using namespace maltavane_generated;
using namespace guest_test;

namespace {

struct CleanEnv : ScopedEnv {
  CleanEnv() {
    set("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
    for (const char* v : {"MLV_SH4_INTERP", "MLV_SH4_INTERP_TRACE", "MLV_SH4_INTERP_SEEDS", "MLV_SH4_DYNAMIC_AOT",
                          "MLV_SH4_DYNAMIC_DIR"})
      set(v, std::nullopt);
  }
};

std::map<std::string, std::vector<u32>> qemu_results() {
#if MLV_ORACLE_LIVE_QEMU
  // Run qemu now, so the comparison is with this machine's qemu.
  // A name of this process's own: other test processes run qemu at the same time.
  static int tag;
  const std::string out = testing::TempDir() + "oracle_qemu_live_" +
                          std::to_string(reinterpret_cast<std::uintptr_t>(&tag) ^ platform::steady_ns()) + ".txt";
  const std::string cmd = std::string(MLV_QEMU_SH4) + " " + MLV_GUEST_OUT + "/oracle_linux.elf > " + out;
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("qemu-sh4 failed: " + cmd);
  auto results = read_result_lines(out);
  std::remove(out.c_str());
  return results;
#else
  // Recorded by the build, which ran qemu on the build machine.
  return read_result_lines(std::string(MLV_GUEST_OUT) + "/oracle_qemu.txt");
#endif
}

std::string hex(u32 v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

class OracleTest : public testing::Test {
 protected:
  void SetUp() override {
    rt_ = std::make_unique<DCRuntime>();
    image_ = load_guest_image(MLV_GUEST_OUT, "oracle");
  }
  void TearDown() override { dc_sh4_interp_reset(*rt_); }

  CleanEnv env_;
  std::unique_ptr<DCRuntime> rt_;
  GuestImage image_;
};

TEST_F(OracleTest, EveryRoutineMatchesQemuWordForWord) {
  const auto expected = qemu_results();
  std::set<std::string> routines;
  for (const auto& [sym, addr] : image_.symbols)
    if (sym.rfind("t_", 0) == 0) routines.insert(sym.substr(2));
  std::set<std::string> judged;
  for (const auto& [name, words] : expected) judged.insert(name);
  // Every routine of the image is judged by qemu and qemu ran nothing else.
  ASSERT_EQ(routines, judged);
  ASSERT_FALSE(routines.empty());

  for (const auto& [name, want] : expected) {
    SCOPED_TRACE("routine " + name);
    std::vector<u32> got;
    try {
      got = run_guest_routine(*rt_, image_, image_.symbols.at("t_" + name));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "interpreter stopped: " << e.what();
      continue;
    }
    ASSERT_EQ(got.size(), want.size());
    unsigned mismatches = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
      if (got[i] != want[i] && mismatches++ < 8)
        ADD_FAILURE() << "word " << i << ": interpreter " << hex(got[i]) << ", qemu " << hex(want[i]);
    EXPECT_EQ(mismatches, 0u) << "of " << want.size() << " words";
    std::printf("[ oracle ] %-12s %4zu words agree with qemu-sh4\n", name.c_str(), want.size());
  }
}

#if MLV_ORACLE_HOST
TEST_F(OracleTest, PlainCRoutinesMatchTheHostBuild) {
  const auto qemu = qemu_results();
  const auto host = read_result_lines(std::string(MLV_GUEST_OUT) + "/oracle_host.txt");
  ASSERT_FALSE(host.empty());
  for (const auto& [name, want] : host) {
    SCOPED_TRACE("routine " + name);
    ASSERT_TRUE(qemu.count(name));
    EXPECT_EQ(qemu.at(name), want);
  }
}
#endif

float f_of(u32 bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
u32 bits_of(float f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

// FIPR, FTRV, FSCA, FSRRA and FMAC: products and sums in double, rounded once
// to single; FSCA from the angle (FPUL & 0xFFFF) * 2pi / 65536.
TEST_F(OracleTest, VectorAndApproximationInstructionsFollowTheirDefinition) {
  const std::vector<u32> got = run_guest_routine(*rt_, image_, image_.symbols.at("s_fpu_special"));
  const u32 in = image_.symbols.at("s_fpu_inputs");
  const u32 angles = image_.symbols.at("s_fsca_angles");
  auto input = [&](u32 i) { return static_cast<double>(f_of(dc_read32(*rt_, in + 4 * i))); };
  std::vector<u32> want;
  double sum = 0.0;
  for (u32 k = 0; k < 4; ++k) sum += input(k) * input(4 + k);
  want.push_back(bits_of(static_cast<float>(sum)));
  for (u32 i = 0; i < 4; ++i) {
    double s = 0.0;
    for (u32 k = 0; k < 4; ++k) s += input(8 + 4 * k + i) * input(24 + k);
    want.push_back(bits_of(static_cast<float>(s)));
  }
  for (u32 k = 0; k < 4; ++k) want.push_back(bits_of(1.0f / std::sqrt(static_cast<float>(input(28 + k)))));
  want.push_back(
      bits_of(std::fma(static_cast<float>(input(32)), static_cast<float>(input(33)), static_cast<float>(input(34)))));
  for (u32 k = 0; k < 5; ++k) {
    const double a =
        static_cast<double>(dc_read32(*rt_, angles + 4 * k) & 0xFFFFu) * 6.283185307179586476925286766559 / 65536.0;
    want.push_back(bits_of(static_cast<float>(std::sin(a))));
    want.push_back(bits_of(static_cast<float>(std::cos(a))));
  }
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(hex(got[i]), hex(want[i])) << "word " << i;
  // FSCA of angle 0 and of a quarter turn are exact.
  EXPECT_EQ(got[10], 0x00000000u);
  EXPECT_EQ(got[11], 0x3F800000u);
  EXPECT_EQ(got[12], 0x3F800000u);
}

// ADDV and SUBV: Rn := Rn + Rm (Rn - Rm), T := signed overflow.
TEST_F(OracleTest, OverflowArithmeticFollowsItsDefinition) {
  const std::vector<u32> got = run_guest_routine(*rt_, image_, image_.symbols.at("s_overflow"));
  ASSERT_FALSE(got.empty());
  ASSERT_EQ(got.size() % 6, 0u);
  unsigned overflows = 0;
  for (std::size_t i = 0; i < got.size(); i += 6) {
    const u32 a = got[i], b = got[i + 1];
    const i64 sum = static_cast<i64>(static_cast<i32>(a)) + static_cast<i32>(b);
    const i64 diff = static_cast<i64>(static_cast<i32>(a)) - static_cast<i32>(b);
    const u32 add_t = (sum > INT32_MAX || sum < INT32_MIN) ? 1 : 0;
    const u32 sub_t = (diff > INT32_MAX || diff < INT32_MIN) ? 1 : 0;
    overflows += add_t + sub_t;
    EXPECT_EQ(got[i + 2], a + b) << hex(a) << " + " << hex(b);
    EXPECT_EQ(got[i + 3], add_t) << hex(a) << " + " << hex(b);
    EXPECT_EQ(got[i + 4], a - b) << hex(a) << " - " << hex(b);
    EXPECT_EQ(got[i + 5], sub_t) << hex(a) << " - " << hex(b);
  }
  EXPECT_GT(overflows, 0u);
}

}  // namespace
