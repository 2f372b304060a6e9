// Render-to-texture on the Direct3D 11 back end, on the recording device and
// from the guest's side: the parser aims a frame at video RAM, the frame
// becomes a render target that later states sample, and the targets are the
// machine's that drew them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pvr_d3d11_fake.h"
#include "pvr_d3d11_recorded.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/pvr_renderer.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/ta_packets.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"

namespace {

using namespace maltavane_generated;
using maltavane_generated::test::RecordedD3D11;

constexpr u32 kTarget = 0x100000;  // video RAM offset of the frame-write target

class D3D11RenderToTexture : public RecordedD3D11 {
 protected:
  void SetUp() override {
    RecordedD3D11::SetUp();
    dc_pvr_refresh_fastpaths(*rt);
    pvr_clear_targets(*rt);
  }
  // Arms the dispatcher's frame-buffer hook at kTarget (64 x 32, stride 64),
  // or disarms it.
  void aim(bool on) {
    rt->fb_hook_active = on ? 1 : 0;
    rt->fb_hook_rect[0] = 0x05000000u | kTarget;
    rt->fb_hook_rect[1] = 64;
    rt->fb_hook_rect[2] = 32;
    rt->fb_hook_rect[3] = 64;
  }
  // One opaque triangle through the stage and the parser, then the render.
  void draw_a_frame() {
    using namespace ta_test;
    stage(*rt, poly(poly_pcw(0, 0), 7u << 29));
    stage(*rt, vtx(false, 10, 10, 1, 0, 0, 0xFF00FF00u));
    stage(*rt, vtx(false, 60, 10, 1, 0, 0, 0xFF00FF00u));
    stage(*rt, vtx(true, 10, 30, 1, 0, 0, 0xFF00FF00u));
    stage(*rt, end_of_list(0));
    pvr_ta_replay_staged(*rt);
    ASSERT_TRUE(rt->pvr_gpu_frame_pending);
    testing::internal::CaptureStderr();
    pvr_finish_render_pass(*rt, true);
    err = testing::internal::GetCapturedStderr();
  }
  static PVRTextureState sampled(u32 offset) {
    PVRTextureState ts;
    ts.texture = 1;
    ts.pixel_format = 1;
    ts.scan_order = 1;
    ts.tex_addr = offset;
    ts.tex_width = 64;
    ts.tex_height = 32;
    return ts;
  }
};

TEST_F(D3D11RenderToTexture, AFrameTheParserAimsAtVideoRamBecomesATargetAndNothingOverwritesTheGuestsMemory) {
  aim(true);
  std::memset(&rt->vram[kTarget], 0x5A, 64 * 32 * 2);
  draw_a_frame();
  EXPECT_EQ(err, "");
  EXPECT_EQ(rt->pvr_gpu_frames, 1u) << "drawn by the GPU";
  EXPECT_EQ(rt->pvr_gpu_fallbacks, 0u);
  EXPECT_EQ(rt->pvr_gpu_rtt_captures, 1u);
  EXPECT_EQ(rt->pvr_gpu_display_copies, 0u) << "not shown";
  EXPECT_FALSE(rt->pvr_gpu_frame_fresh);
  ASSERT_EQ(r->frame.render_targets.count(kTarget), 1u);
  EXPECT_EQ(r->frame.render_targets.at(kTarget).width, 64u);
  EXPECT_EQ(r->frame.render_targets.at(kTarget).height, 32u);
  for (u32 i = 0; i < 64 * 32 * 2; ++i) ASSERT_EQ(rt->vram[kTarget + i], 0x5A) << "byte " << i;
  EXPECT_FALSE(rt->pvr_render_deferred) << "the latch ends with its frame";
  EXPECT_FALSE(rt->pvr_flow.swapped);

  // With the hook disarmed the next frame is shown again.
  aim(false);
  draw_a_frame();
  EXPECT_EQ(rt->pvr_gpu_rtt_captures, 1u);
  EXPECT_EQ(rt->pvr_gpu_display_copies, 1u);
  EXPECT_TRUE(rt->pvr_gpu_scanout_valid) << "latched by the vblank";
  EXPECT_FALSE(rt->pvr_render_deferred);
}

TEST_F(D3D11RenderToTexture, AStateThatSamplesATargetTakesNoSnapshotOfVideoRam) {
  aim(true);
  draw_a_frame();
  ASSERT_EQ(rt->pvr_gpu_rtt_captures, 1u);
  rt->pvr_gpu_frame_pending = 0;
  struct Case {
    const char* what;
    u32 offset;
    bool target;
  } cases[] = {{"the target", kTarget, true}, {"elsewhere", kTarget + 0x10000, false}};
  for (const Case& c : cases) {
    const PVRTextureState ts = sampled(c.offset);
    rt->pvr_cur_state.texture = 1;
    rt->pvr_cur_state.pixel_format = ts.pixel_format;
    rt->pvr_cur_state.scan_order = ts.scan_order;
    rt->pvr_cur_state.tex_addr = ts.tex_addr;
    rt->pvr_cur_state.tex_width = ts.tex_width;
    rt->pvr_cur_state.tex_height = ts.tex_height;
    rt->pvr_cur_state.sequence += 1;
    const u32 index = pvr_capture_deferred_state(*rt, false, true);
    const PVRDeferredState& d = rt->deferred_states.at(index);
    EXPECT_EQ(d.gpu_texture == nullptr, c.target) << c.what;
    EXPECT_TRUE(d.gpu_ready) << c.what;
  }
  EXPECT_EQ(rt->pvr_gpu_rtt_writebacks, 0u) << "the target stays on the GPU";
}

TEST_F(D3D11RenderToTexture, TheTargetsAreTheMachineThatDrewThem) {
  aim(true);
  draw_a_frame();
  ASSERT_EQ(r->frame.render_targets.count(kTarget), 1u);
  auto other = std::make_unique<DCRuntime>();
  other->pvr_gpu = 1;
  std::memset(&other->vram[kTarget], 0xAB, 64 * 32 * 2);

  // A read, a texture question and a write of the other machine's video RAM.
  EXPECT_EQ(dc_read16(*other, 0x04000000u | kTarget), 0xABABu);
  EXPECT_EQ(other->vram[kTarget + 2 * 64 * 32 - 1], 0xAB);
  EXPECT_EQ(other->pvr_gpu_rtt_writebacks + rt->pvr_gpu_rtt_writebacks, 0u);
  EXPECT_FALSE(r->frame.render_targets.at(kTarget).written_back);
  EXPECT_FALSE(pvr_gpu_rtt_matches(*other, sampled(kTarget)));
  EXPECT_TRUE(pvr_gpu_rtt_matches(*rt, sampled(kTarget)));
  dc_write16(*other, 0x04000000u | kTarget, 1);
  EXPECT_EQ(r->frame.render_targets.count(kTarget), 1u) << "the first machine keeps its target";
  std::vector<u32> frame;
  EXPECT_FALSE(pvr_backend_read_frame(*other, frame));

  // The other machine is refused the renderer, once, and draws in software.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pvr_gpu_initialize(*other));
  EXPECT_FALSE(pvr_gpu_initialize(*other));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("[PVR GPU] ") + kPVRD3D11Taken + "\n");
  EXPECT_TRUE(other->pvr_gpu_failed);
  EXPECT_EQ(pvr_gpu_state(), r) << "the first machine's state is left alone";
  EXPECT_EQ(pvr_gpu_state_of(*other), nullptr);

  // The first machine's own read writes its target back.
  std::memset(&rt->vram[kTarget], 0xAB, 64 * 32 * 2);
  EXPECT_NE(dc_read16(*rt, 0x04000000u | kTarget), 0xABABu);
  EXPECT_EQ(rt->pvr_gpu_rtt_writebacks, 1u);
  other.reset();
  EXPECT_EQ(pvr_gpu_state(), r) << "the other machine's end leaves it alone";
}

}  // namespace
