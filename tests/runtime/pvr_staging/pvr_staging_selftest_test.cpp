// The TA staging self-test passes with and without PC provenance. It keeps
// eleven machines at once, so this program runs alone.
#include <gtest/gtest.h>

#include <memory>

#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/pvr_selftest.h"
#include "runtime/pvr/pvr_types.h"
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

// The ring check of the translucent-strip step sees every field of a
// vertex, the last ones as much as the first.
TEST(PvrStagingSelfTest, TheRingCheckSeesEveryFieldOfAVertex) {
  EXPECT_TRUE(pvr_selftest_vertex_untouched(PVRSoftVertex{}));
  struct Case {
    const char* field;
    void (*change)(PVRSoftVertex&);
  } cases[] = {
      {"x", [](PVRSoftVertex& v) { v.x = 1.0f; }},
      {"y", [](PVRSoftVertex& v) { v.y = -0.0f; }},
      {"z", [](PVRSoftVertex& v) { v.z = 0.5f; }},
      {"u", [](PVRSoftVertex& v) { v.u = 2.0f; }},
      {"v", [](PVRSoftVertex& v) { v.v = 3.0f; }},
      {"colour", [](PVRSoftVertex& v) { v.colour = 0xFF000000u; }},
      {"offset colour, low byte", [](PVRSoftVertex& v) { v.offset_colour = 0x01u; }},
      {"offset colour, high byte", [](PVRSoftVertex& v) { v.offset_colour = 0x80000000u; }},
      {"source", [](PVRSoftVertex& v) { v.source = 1; }},
  };
  for (const Case& c : cases) {
    PVRSoftVertex v;
    c.change(v);
    EXPECT_FALSE(pvr_selftest_vertex_untouched(v)) << c.field;
  }
}

}  // namespace
