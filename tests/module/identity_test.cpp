// A translated module on its own program and on another one at the same
// address: the runner keeps its routines only for the program they were made
// from; on the other it takes them back and the run ends interpreted with
// that program's results.
#if defined(MLV_HAVE_TEST_MODULES)
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runner/module_identity.h"
#include "runner/runner_test_util.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/hex.h"
#include "tools/disc_common/fnv1a.h"
#include "tr_fnptr_decls.h"

using namespace maltavane_generated;
using runner_test::run_in_process;
using runner_test::RunResult;
using runner_test::TempCwd;

namespace {

// Holds fnptr.bin and fnptr_other.bin; the path is a macro this source does not define, so it has
// to come from the build.
const std::string kGuestDir = MLV_TR_GUEST_DIR;

bool attach_fnptr(DCRuntime* rt) { return tr_fnptr::attach(rt); }
// On false, *out stays as the caller left it, so the result must be checked before the fields are
// read.
bool identity_fnptr(MlvGameIdentity* out) {
  u32 base = 0, length = 0, fnv1a = 0;
  if (!tr_fnptr::image_identity(base, length, fnv1a)) return false;
  *out = MlvGameIdentity{base, length, fnv1a};
  return true;
}

// A file that cannot be opened gives an empty vector rather than an error, which is why the
// callers assert that the bytes are not empty.
std::vector<unsigned char> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The program's seven result words, worked out here for its scale.
std::vector<u32> expected_results(u32 scale) {
  // In u32 the left shift drops its high bits. For x = 9: 0x120 ^ 0x1 ^ 0x5A5A5A5A = 0x5A5A5B7B.
  const auto mix = [](u32 x) { return (x << 5) ^ (x >> 3) ^ 0x5A5A5A5Au; };
  // Counts set bits by clearing the lowest one each turn: 10 (1010b) becomes 8, then 0, giving 2.
  // Zero gives 0.
  const auto count = [](u32 x) {
    u32 n = 0;
    for (; x; x &= x - 1) ++n;
    return n;
  };
  u32 sum = 0;
  for (u32 x = 1; x <= 10; ++x) sum += mix(x);
  // Scale 3 gives 0x36A7 and scale 5 gives 0x5B0F. Both have nine bits set, so this word is 22
  // either way, and only the second result, 24 against 40, tells the two programs apart.
  const u32 v = count(0x1234u * scale + 11) + 13;
  const u32 rotl11 = (11u << 7) | (11u >> 25);
  return {7u * 7u, 8u * scale, mix(9), count(10), rotl11, sum, v};
}

std::vector<std::string> run_args(const std::string& program) {
  std::vector<std::string> args = {"--commercial-boot", "--commercial-boot-stage=plain",
                                   "--membin=0x8C010000:" + program, "--direct-game-entry=0x8C010000"};
  // The addresses go out in decimal, while peeked() looks for them in hexadecimal; both must cover
  // the same seven words from 0x8C0F0000.
  for (u32 i = 0; i < 7; ++i) args.push_back("--peek32=" + std::to_string(0x8C0F0000u + 4 * i));
  return args;
}

// Stops at the first word the console lacks, so an incomplete run returns a short vector and fails
// the comparison with the seven expected words.
std::vector<u32> peeked(const std::string& console) {
  std::vector<u32> out;
  for (u32 i = 0; i < 7; ++i) {
    const std::string key = "[PEEK32] 0x" + dc_hex_digits(0x8C0F0000u + 4 * i) + " = 0x";
    const std::size_t at = console.find(key);
    if (at == std::string::npos) return out;
    // stoul stops at the first character that is not a hex digit, so the rest of the console after
    // the value does no harm.
    out.push_back(static_cast<u32>(std::stoul(console.substr(at + key.size()), nullptr, 16)));
  }
  return out;
}

// gtest builds a new fixture for each test, so env exists before the body starts and goes after it
// ends.
class ModuleIdentity : public testing::Test {
 protected:
  runner_test::RunnerEnv env;
};

TEST_F(ModuleIdentity, RecordsTheProgramItWasMadeFrom) {
  const std::vector<unsigned char> program = read_bytes(kGuestDir + "/fnptr.bin");
  ASSERT_FALSE(program.empty());
  MlvGameIdentity id{};
  ASSERT_TRUE(identity_fnptr(&id));
  EXPECT_EQ(id.base, 0x8C010000u);
  EXPECT_EQ(id.length, program.size());
  EXPECT_EQ(id.fnv1a, mlv_disc::fnv1a32(program.data(), program.size()));
  // the other program differs in its bytes, not in where it lies
  const std::vector<unsigned char> other = read_bytes(kGuestDir + "/fnptr_other.bin");
  ASSERT_FALSE(other.empty());
  EXPECT_NE(other, program);
}

TEST_F(ModuleIdentity, MatchingProgramKeepsTheRoutines) {
  TempCwd cwd("identity_match");
  const RunResult r = run_in_process(run_args(kGuestDir + "/fnptr.bin"), attach_fnptr, identity_fnptr);
  EXPECT_EQ(r.code, 0) << r.console;
  EXPECT_EQ(peeked(r.console), expected_results(3)) << r.console;
  // A match is silent: this tag is expected only when the program differs from the module's.
  EXPECT_EQ(r.console.find("[MLV MODULE]"), std::string::npos) << r.console;
  // the entry runs translated; only what lies behind the pointers is interpreted
  EXPECT_EQ(r.console.find(" 0x8C010000 from "), std::string::npos) << r.console;
  EXPECT_NE(r.console.find("[MLV SH4-INTERP]"), std::string::npos) << r.console;
}

TEST_F(ModuleIdentity, OtherProgramAtTheSameAddressRunsInterpreted) {
  TempCwd cwd("identity_other");
  const RunResult r = run_in_process(run_args(kGuestDir + "/fnptr_other.bin"), attach_fnptr, identity_fnptr);
  EXPECT_EQ(r.code, 0) << r.console;
  // the other program's own results: none of the module's routines ran
  EXPECT_EQ(peeked(r.console), expected_results(5)) << r.console;
  EXPECT_EQ(runner_test::count_lines_with(r.console, "[MLV MODULE]"), 1u) << r.console;
  EXPECT_NE(r.console.find("[MLV MODULE] the game module does not match the program at 0x8C010000"), std::string::npos)
      << r.console;
  EXPECT_NE(r.console.find("the run is interpreted\n"), std::string::npos) << r.console;
  EXPECT_NE(r.console.find(" 0x8C010000 from "), std::string::npos) << r.console;
}

TEST_F(ModuleIdentity, NothingStagedIsNotTheProgramEither) {
  TempCwd cwd("identity_none");
  // No --membin here, so no program is loaded at the module's base, and the mismatch must still be
  // reported.
  const RunResult r = run_in_process({"--peek32=0x8C010000"}, attach_fnptr, identity_fnptr);
  EXPECT_NE(r.console.find("[MLV MODULE] the game module does not match the program at 0x8C010000"), std::string::npos)
      << r.console;
}

// Taking the module back leaves what others registered, before and after it.
TEST(ModuleDetach, RestoresEarlierRoutinesAndKeepsLaterOnes) {
  static GuestRoutineFn const earlier = [](SH4Context&, DCRuntime&) {};
  static GuestRoutineFn const later = [](SH4Context& ctx, DCRuntime&) { ctx.pc = 1; };
  auto rt = std::make_unique<DCRuntime>();
  // The module registers this address too, so attaching replaces the entry and detaching must
  // bring it back. The one at 0x8C001000 must simply survive.
  rt->register_target(0x8C010000u, earlier);
  rt->register_target(0x8C001000u, earlier);
  const u64 sites = rt->fused_sq_ta_sites;
  const hollisend::ModuleAttachRecord record = hollisend::attach_module(*rt, attach_fnptr);
  ASSERT_GT(record.added.size(), 1u);
  ASSERT_NE(rt->target_map.at(0x8C010000u), earlier);
  u32 replaced = 0;
  // Any added address other than the entry will do; the loop keeps the last. The size check above
  // makes sure there is one if the addresses are distinct.
  for (const auto& e : record.added)
    if (e.address != 0x8C010000u) replaced = e.address;
  ASSERT_NE(replaced, 0u);
  rt->register_target(replaced, later);
  // Index 0x46008000 & 0xFFF = 0. Being a reference, slot shows what detaching does to the cache
  // itself; a module routine left there could still be dispatched after the map was restored.
  DispatchCacheEntry& slot = rt->dispatch_cache[(0x8C010000u >> 1) & 0xFFFu];
  slot = DispatchCacheEntry{0x8C010000u, 0x8C010000u, 0, 0, rt->target_map.at(0x8C010000u)};

  hollisend::detach_module(*rt, record);
  EXPECT_EQ(rt->target_map.at(0x8C010000u), earlier);
  EXPECT_EQ(rt->target_map.at(0x8C001000u), earlier);
  EXPECT_EQ(rt->target_map.at(replaced), later);
  // The two earlier addresses and the replaced one; every other address the module added is gone.
  EXPECT_EQ(rt->target_map.size(), 3u);
  EXPECT_EQ(slot.fn, nullptr);
  EXPECT_EQ(rt->fused_sq_ta_sites, sites);
}

TEST(ModuleDetach, StagedRangeMustLieInMainRam) {
  auto rt = std::make_unique<DCRuntime>();
  u32 fnv = 0;
  EXPECT_FALSE(hollisend::staged_fnv1a(*rt, MlvGameIdentity{0x00100000u, 16, 0}, fnv));
  // The range would end at 0x8D000010, 16 bytes past the end of the 16 MB of RAM.
  EXPECT_FALSE(hollisend::staged_fnv1a(*rt, MlvGameIdentity{0x8CFFFFF0u, 32, 0}, fnv));
  // The same RAM through its uncached mirror. These 16 bytes end exactly at the top, which is
  // still inside, and a new machine's RAM there reads as zeros.
  ASSERT_TRUE(hollisend::staged_fnv1a(*rt, MlvGameIdentity{0xACFFFFF0u, 16, 0}, fnv));
  const std::vector<unsigned char> zeros(16, 0);
  EXPECT_EQ(fnv, mlv_disc::fnv1a32(zeros.data(), zeros.size()));
}

}  // namespace
#endif
