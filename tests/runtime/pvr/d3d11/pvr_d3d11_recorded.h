// A test fixture for the Direct3D 11 back end on the recording device: a
// runtime on the GPU road, set up with stand-in shader texts at a feature
// level of the test's choosing, and its frames rendered with their
// complaints kept.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pvr_d3d11_fake.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"

namespace maltavane_generated::test {

class RecordedD3D11 : public ::testing::Test {
 protected:
  void SetUp() override { start(kPVRD3DFeatureLevel11_0); }
  // Installs the device at `level` and sets the back end up on it.
  void start(u32 level) {
    dev.level = level;
    before_ = pvr_d3d11_install_device(&dev);
    pvr_gpu_set_shader_texts("vs", "ps", "cs");
    rt = std::make_unique<DCRuntime>();
    rt->pvr_gpu = 1;
    testing::internal::CaptureStdout();
    const bool ok = pvr_gpu_initialize(*rt);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    r = pvr_gpu_state();
  }
  void TearDown() override {
    pvr_gpu_release_state();
    pvr_d3d11_install_device(before_);
    pvr_gpu_set_shader_texts("", "", "");
  }
  // Renders the frame the runtime holds; what it said on stderr lands in err.
  bool frame() {
    rt->pvr_gpu_frame_pending = 1;
    testing::internal::CaptureStderr();
    const bool ok = pvr_gpu_render_frame(*rt);
    err = testing::internal::GetCapturedStderr();
    return ok;
  }

  FakeD3D11Device dev;
  std::unique_ptr<DCRuntime> rt;
  PVRD3D11State* r = nullptr;
  std::string err;

 private:
  PVRD3D11Device* before_ = nullptr;
};

}  // namespace maltavane_generated::test
