/*
 * Checks the module's version, and that attaching refuses null but succeeds on a fresh runtime
 * without changing the size of its target map.
 */
#include <gtest/gtest.h>

#include <memory>

#include "include/mlv_game_abi.h"
#include "runtime/orsomar.h"
#include "test_env.h"

using namespace maltavane_generated;

TEST(GameModule, ExportsTheVersionAndAttach) {
  EXPECT_EQ(mlv_game_abi_version_v1(), 0x10000u);
  EXPECT_FALSE(mlv_game_attach_v1(nullptr));
  ScopedEnv env("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
  auto rt = std::make_unique<DCRuntime>();
  // Taken before attaching, so targets a new runtime already holds do not count.
  const auto before = rt->target_map.size();
  EXPECT_TRUE(mlv_game_attach_v1(rt.get()));
  EXPECT_EQ(rt->target_map.size(), before);  // a module that registers nothing is valid
}
