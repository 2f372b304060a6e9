// The TA staging self-test passes with and without PC provenance. It keeps
// eleven machines at once, so this program runs alone.
#include <gtest/gtest.h>

#include <memory>

#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/pvr_selftest.h"
#include "test_env.h"

namespace {

using namespace maltavane_generated;

// The machines the test builds read the setting as this one does.
void expect_pass(u8 provenance) {
  EXPECT_EQ(std::make_unique<DCRuntime>()->ta_provenance_enabled, provenance);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool ok = dc_pvr_ta_staging_selftest();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok) << out << err;
}

TEST(PvrStagingSelfTest, Passes) {
  ScopedEnv env("MLV_PVR_PROVENANCE", std::nullopt);
  expect_pass(0);
}

TEST(PvrStagingSelfTest, PassesWithProvenanceOn) {
  ScopedEnv env("MLV_PVR_PROVENANCE", std::string("1"));
  expect_pass(1);
}

}  // namespace
