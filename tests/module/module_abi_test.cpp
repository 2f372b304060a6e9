// The exports of the game module and its registration against a runtime.
#include <gtest/gtest.h>

#include <memory>

#include "mlv_game_abi.h"
#include "runtime/core/dc_runtime.h"

using namespace maltavane_generated;

TEST(GameModuleAbi, VersionIsOnePointZero) { EXPECT_EQ(mlv_game_abi_version_v1(), 0x10000u); }

TEST(GameModuleAbi, NullRuntimeIsRefused) { EXPECT_FALSE(mlv_game_attach_v1(nullptr)); }
