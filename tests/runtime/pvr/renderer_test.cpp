// The renderer seam: which back end the model gets, and the null back end.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/d3d11/pvr_d3d11_device.h"
#include "runtime/pvr/pvr_renderer.h"

using namespace maltavane_generated;

namespace {

// Installs a back end for one test and puts the host's back afterwards.
class ScopedBackend {
 public:
  // Keeps a plain pointer and owns nothing. Declare the back end before this object: locals are
  // destroyed in reverse order, so the previous one is put back while the tested one still exists.
  explicit ScopedBackend(PVRRendererBackend* b) : before_(pvr_install_renderer_backend(b)) {}
  ~ScopedBackend() { pvr_install_renderer_backend(before_); }

 private:
  // May be null, which is passed back on restoring like any other value.
  PVRRendererBackend* before_;
};

}  // namespace

TEST(PvrRenderer, NoBackEndWithoutTheGpuOption) {
  auto rt = std::make_unique<DCRuntime>();
  PVRNullRendererBackend null;
  ScopedBackend scoped(&null);
  // The runtime's GPU option decides, not what is installed: the null back end is in place, yet it
  // is neither returned nor asked for a frame.
  EXPECT_EQ(pvr_renderer_backend(*rt), nullptr);
  std::vector<u32> frame(3, 7u);
  EXPECT_FALSE(pvr_backend_read_frame(*rt, frame));
  EXPECT_EQ(frame, (std::vector<u32>{7u, 7u, 7u})) << "the caller's buffer stays as it was";
  EXPECT_EQ(null.reads, 0u);
}

TEST(PvrRenderer, HostWithoutGpuLeavesFramesToSoftware) {
  if (pvr_d3d11_host_device() != nullptr) GTEST_SKIP() << "this build has a Direct3D 11 device";
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_gpu = 1;
  PVRRendererBackend* b = pvr_renderer_backend(*rt);
  // The option alone is enough to get a back end. A missing device only shows when a frame is
  // rendered, which returns false so that the caller can fall back.
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->name(), "d3d11");
  // Rendering may report the missing device; the text is caught to keep it out of the test log and
  // is not compared.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(b->render_frame(*rt)) << "no device: the frame is drawn in software";
  testing::internal::GetCapturedStderr();
  std::vector<u32> frame;
  EXPECT_FALSE(pvr_backend_read_frame(*rt, frame));
  EXPECT_TRUE(frame.empty());
}

TEST(PvrRenderer, NullBackEndAcceptsAFrame) {
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_gpu = 1;
  PVRNullRendererBackend null;
  ScopedBackend scoped(&null);
  PVRRendererBackend* b = pvr_renderer_backend(*rt);
  ASSERT_EQ(b, &null);
  EXPECT_STREQ(b->name(), "null");
  EXPECT_TRUE(b->render_frame(*rt));
  EXPECT_TRUE(b->render_frame(*rt));
  b->latch_frame(*rt);
  EXPECT_FALSE(b->present(*rt)) << "no window: the caller shows the frame itself";
  EXPECT_EQ(null.frames, 2u);
  EXPECT_EQ(null.latches, 1u);
  EXPECT_EQ(null.presents, 1u);
  // Deliberately the wrong size: a successful read has to resize the buffer to a full frame and
  // fill all of it with the clear colour.
  std::vector<u32> frame(5, 0u);
  ASSERT_TRUE(pvr_backend_read_frame(*rt, frame));
  EXPECT_EQ(null.reads, 1u);
  ASSERT_EQ(frame.size(), std::size_t{kPVRFrameWidth} * kPVRFrameHeight);
  for (u32 p : frame) ASSERT_EQ(p, kPVRClearColour);
  // The software buffers are the renderer's frame size.
  EXPECT_EQ(rt->soft_fb[2].size(), frame.size());
}

TEST(PvrRenderer, InstallingReturnsThePreviousBackEnd) {
  PVRNullRendererBackend a, b;
  // Each install returns the pointer it replaces, so the chain runs host, a, b and back to host.
  // The last install also has to come before a and b go out of scope.
  PVRRendererBackend* host = pvr_install_renderer_backend(&a);
  EXPECT_EQ(pvr_install_renderer_backend(&b), &a);
  EXPECT_EQ(pvr_install_renderer_backend(host), &b);
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_gpu = 1;
  // If nothing had been installed, the choice falls to the host's GPU back end, so the result is
  // never null when the option is on.
  EXPECT_EQ(pvr_renderer_backend(*rt), host != nullptr ? host : pvr_host_gpu_backend());
}
