// The model's self-tests pass, and the identity test prints its line.
#include "runtime/pvr/pvr_selftest.h"

#include <gtest/gtest.h>

#include "test_env.h"

namespace {

using namespace maltavane_generated;

TEST(PvrSelfTest, TextureIdentityPassesAndPrintsItsTrace) {
  testing::internal::CaptureStdout();
  const bool ok = dc_pvr_texture_identity_selftest();
  // The capture ends before the checks, so a failure message from gtest is not swallowed with the
  // output.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  // Comparing the whole text pins both counts, and it also fails on any extra line the self-test
  // prints.
  EXPECT_EQ(out, "PVR cache width trace: 60 binds, 6 total decodes (first width preloaded)\n");
}

TEST(PvrSelfTest, TextureDirtyRegionPasses) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(dc_pvr_texture_dirty_region_selftest());
  // Ends the capture and drops the text, since only the result matters here.
  testing::internal::GetCapturedStdout();
}

TEST(PvrSelfTest, VertexDecodersPass) { EXPECT_TRUE(dc_pvr_vertex_decoder_selftest()); }

TEST(PvrSelfTest, AllPassWithProvenanceOn) {
  // Set before the first self-test runs, and kept until the end of the scope so that both tests
  // see it.
  ScopedEnv env("MLV_PVR_PROVENANCE", std::string("1"));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(dc_pvr_texture_dirty_region_selftest());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(dc_pvr_vertex_decoder_selftest());
}

}  // namespace
