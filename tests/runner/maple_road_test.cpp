// The Maple program's real road through hollisend (road/maple_road.py): the
// guest's Maple DMA with every reply checked, the card file, the LCD file and
// the statistics line; and the save loop killed at random moments, after
// which the card is always one whole generation that the next run loads.
#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"

namespace {

#if defined(MLV_MAPLE_PYTHON) && defined(MLV_MAPLE_BIN)
std::string hollisend() { return platform::executable_dir() + "/hollisend" + platform::executable_suffix(); }
#endif

TEST(MapleRoad, GuestDmaWithTheAThenStartScriptAndTheRunCounter) {
#if !defined(MLV_MAPLE_PYTHON) || !defined(MLV_MAPLE_BIN)
  GTEST_SKIP() << "no python3, or no SH-4 cross tools (scripts/deps); under Wine the road is maple_road_wine";
#else
  const std::string work = testing::TempDir() + "/mlv_maple_road_probe";
  const platform::ProcessResult r = platform::run_process(
      {MLV_MAPLE_PYTHON, MLV_MAPLE_SCRIPT, "road", "--probe", hollisend(), MLV_MAPLE_BIN, work}, "");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("[PEEK32] 0x8C3F0000 = 0x600D600D"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[road] ok"), std::string::npos) << r.output;
#endif
}

// Host input on: natively the window is never in front, so every poll reads
// a neutral controller.
TEST(MapleRoad, NativeHostInputIsNeutralAndTheCounterCounts) {
#if !defined(MLV_MAPLE_PYTHON) || !defined(MLV_MAPLE_BIN)
  GTEST_SKIP() << "no python3, or no SH-4 cross tools (scripts/deps); under Wine the road is maple_road_wine";
#else
  const std::string work = testing::TempDir() + "/mlv_maple_road_plain";
  const platform::ProcessResult r = platform::run_process(
      {MLV_MAPLE_PYTHON, MLV_MAPLE_SCRIPT, "road", "--host-input", "--runs", "2", hollisend(), MLV_MAPLE_BIN, work},
      "");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("[road] run 2 ok"), std::string::npos) << r.output;
#endif
}

TEST(MapleRoad, SaveLoopKilledAtRandomLeavesOneWholeGeneration) {
#if !defined(MLV_MAPLE_PYTHON) || !defined(MLV_MAPLE_BIN)
  GTEST_SKIP() << "no python3, or no SH-4 cross tools (scripts/deps); the save loop is killed natively only";
#else
  const std::string work = testing::TempDir() + "/mlv_maple_kill";
  const platform::ProcessResult r =
      platform::run_process({MLV_MAPLE_PYTHON, MLV_MAPLE_SCRIPT, "kill", hollisend(), MLV_MAPLE_BIN, work, "6"}, "");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("TORN"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[kill] ok"), std::string::npos) << r.output;
#endif
}

}  // namespace
