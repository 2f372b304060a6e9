// The exports of the game module and its registration against a runtime.
#include <gtest/gtest.h>

#include <memory>

#include "mlv_game_abi.h"
#include "runtime/core/dc_runtime.h"

using namespace maltavane_generated;

namespace {

// Never called here: only its address matters, as a value to find in the map after a replacement.
void nop_routine(SH4Context&, DCRuntime&) {}

}  // namespace

// The major number sits in the upper 16 bits and the minor in the lower, so 1.0 is 1 << 16 =
// 0x10000.
TEST(GameModuleAbi, VersionIsOnePointZero) { EXPECT_EQ(mlv_game_abi_version_v1(), 0x10000u); }

TEST(GameModuleAbi, NullRuntimeIsRefused) { EXPECT_FALSE(mlv_game_attach_v1(nullptr)); }

TEST(GameModuleAbi, AttachRegistersEvenMainRamAddresses) {
  auto rt = std::make_unique<DCRuntime>();
  ASSERT_TRUE(mlv_game_attach_v1(rt.get()));
  ASSERT_FALSE(rt->target_map.empty());
  EXPECT_TRUE(rt->target_map.count(0x8C010000u));
  for (const auto& [addr, fn] : rt->target_map) {
    // SH-4 instructions are 16 bits wide, so a routine cannot start at an odd address.
    EXPECT_EQ(addr & 1u, 0u) << std::hex << addr;
    EXPECT_GE(addr, 0x8C010000u) << std::hex << addr;
    EXPECT_LT(addr, 0x8C100000u) << std::hex << addr;
    EXPECT_NE(fn, nullptr);
  }
}

TEST(GameModuleAbi, SecondAttachLeavesTheTargetMapAsItWas) {
  auto rt = std::make_unique<DCRuntime>();
  ASSERT_TRUE(mlv_game_attach_v1(rt.get()));
  // A copy, so the second attach cannot change what it is compared with.
  const auto first = rt->target_map;
  const u64 sites = rt->fused_sq_ta_sites;
  ASSERT_TRUE(mlv_game_attach_v1(rt.get()));
  EXPECT_EQ(rt->target_map, first);
  // Registering an address again overwrites its map entry, while this counter adds up: 3 sites
  // would read 6 after two attaches.
  EXPECT_EQ(rt->fused_sq_ta_sites, 2 * sites);
}

TEST(GameModuleAbi, LaterRegistrationReplacesOnlyItsAddress) {
  auto rt = std::make_unique<DCRuntime>();
  ASSERT_TRUE(mlv_game_attach_v1(rt.get()));
  const auto before = rt->target_map;
  rt->register_target(0x8C010000u, &nop_routine);
  for (const auto& [addr, fn] : before) {
    if (addr == 0x8C010000u)
      EXPECT_EQ(rt->target_map.at(addr), &nop_routine);
    else
      EXPECT_EQ(rt->target_map.at(addr), fn) << std::hex << addr;
  }
}
