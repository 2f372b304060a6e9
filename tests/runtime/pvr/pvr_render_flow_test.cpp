// The render flow: background plane cases, render-done at once or scheduled,
// the GPU back end refusing or accepting frames, and the frame-write target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/fpu.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/core/mmio/mmio.h"
#include "runtime/pvr/d3d11/pvr_d3d11_device.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/pvr_renderer.h"
#include "soft_test_util.h"
#include "ta_packets.h"

namespace {

using namespace soft_test;

constexpr u32 kClear = 0xFF101018u;
constexpr u32 kStartRender = 0xA05F8014u;

// Gives the bit pattern of a float, so 1.0f becomes 0x3F800000. Copying the bytes avoids the
// aliasing rules that a pointer cast would break.
u32 fb(float f) {
  u32 u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Stores straight into video RAM in host byte order, without a bounds check or a write
// notification; four bytes must remain at the given offset.
void put32(DCRuntime& rt, u32 a, u32 v) { std::memcpy(rt.vram.data() + a, &v, 4); }

// The background polygon at tag address 0x1000: ISP, TSP, TCW, then three vertices.
struct Background {
  u32 isp = 7u << 29;  // untextured, depth test always
  u32 tsp = 0;
  u32 tcw = 0;
  float xs[3] = {0, 640, 0};
  float ys[3] = {0, 0, 480};
  float us[3] = {0, 1, 0};
  u32 colours[3] = {0xFF203040u, 0xFF203040u, 0xFF203040u};
};

// Writes the three header words and then the vertices back to back. A vertex takes 16 bytes
// untextured and 24 textured, so the second one starts at 0x101C or 0x1024.
void install_background(DCRuntime& rt, const Background& b) {
  put32(rt, 0x1000, b.isp);
  put32(rt, 0x1004, b.tsp);
  put32(rt, 0x1008, b.tcw);
  const bool tex = (b.isp >> 25) & 1;
  u32 a = 0x100C;
  for (int i = 0; i < 3; ++i) {
    put32(rt, a, fb(b.xs[i]));
    put32(rt, a + 4, fb(b.ys[i]));
    // The vertex depth of 5.0 differs from the 2.5 that a test puts in the depth register, which
    // shows which of the two the plane used.
    put32(rt, a + 8, fb(5.0f));
    a += 12;
    if (tex) {
      put32(rt, a, fb(b.us[i]));
      put32(rt, a + 4, fb(0.0f));
      a += 8;
    }
    put32(rt, a, b.colours[i]);
    a += 4;
  }
  // ISP_BACKGND_T: tag offset 0x1000 / 4 << 3 and the skip field.
  const u32 skip = tex ? 3 : 1;  // words per vertex beyond x, y, z
  // Untextured this gives 0x2000 | 1 << 24 = 0x01002000, and textured 0x03002000. The low three
  // bits stay zero, so the vertices begin right after the header.
  rt.mmio_regs[0x005F808Cu] = (0x1000u / 4) << 3 | skip << 24;
}

// Collects the triangles that reach the rasteriser while it is in scope. The observer holds a
// pointer to this object, so the destructor unregisters it, and a live instance must not be copied
// or moved.
struct Seen {
  std::vector<ta_test::Tri> tris;
  static void on(void* user, const DCRuntime&, const PVRSoftVertex& a, const PVRSoftVertex& b, const PVRSoftVertex& c) {
    static_cast<Seen*>(user)->tris.push_back({a, b, c});
  }
  Seen() { pvr_set_raster_observer(&Seen::on, this); }
  ~Seen() { pvr_set_raster_observer(nullptr, nullptr); }
};

TEST(RenderFlow, UntexturedBackgroundSpansTheScaledWidth) {
  for (bool scaled : {false, true}) {
    auto rt = cleared();
    install_background(*rt, Background{});
    // Setting bit 16 here doubles the expected horizontal span from -256..896 to -512..1792, while
    // the height stays at 480.
    if (scaled) rt->mmio_regs[0x005F80F4u] = 1u << 16;
    rt->mmio_regs[0x005F8088u] = fb(2.5f);  // ISP_BACKGND_D, not the vertices' z
    Seen seen;
    ASSERT_TRUE(pvr_background_plane(*rt));
    ASSERT_EQ(seen.tris.size(), 2u);
    const float H = scaled ? 2.0f : 1.0f;
    EXPECT_EQ(seen.tris[0][0].x, -256 * H);
    EXPECT_EQ(seen.tris[0][1].x, 896 * H);
    // Video RAM holds three vertices, so the last corner of the second triangle is derived: it has
    // the right edge's x and the bottom edge's y.
    EXPECT_EQ(seen.tris[1][2].x, 896 * H);
    EXPECT_EQ(seen.tris[1][2].y, 480.0f);
    EXPECT_EQ(rt->pvr_flow.backgrounds_drawn, 1u);
    EXPECT_EQ(px(*rt, 0, 0), 0xFF203040u);
    EXPECT_EQ(px(*rt, 639, 479), 0xFF203040u);
    // The depth buffer must hold the register's 2.5, since the 5.0 of the vertices plays no part
    // in the plane's depth.
    EXPECT_EQ(dz(*rt, 5, 5), 2.5f);
    // Drawn once per frame.
    EXPECT_TRUE(pvr_background_plane(*rt));
    EXPECT_EQ(seen.tris.size(), 2u);
    // The flag must be down again after the call, or later geometry would still count as
    // background.
    EXPECT_EQ(rt->ta_lists.drawing_background, 0);
  }
}

TEST(RenderFlow, TexturedBackgroundStretchesItsCoordinates) {
  auto rt = cleared();
  Background b;
  b.isp = 7u << 29 | 1u << 25;  // textured
  b.xs[2] = 0;
  install_background(*rt, b);
  Seen seen;
  ASSERT_TRUE(pvr_background_plane(*rt));
  ASSERT_EQ(seen.tris.size(), 2u);
  const PVRSoftVertex& v0 = seen.tris[0][0];
  const PVRSoftVertex& v1 = seen.tris[0][1];
  EXPECT_FLOAT_EQ(v0.x, -256.0f);
  EXPECT_FLOAT_EQ(v1.x, 896.0f);
  // The stored vertices map x 0..640 to u 0..1. Stretching to -256..896 continues that slope,
  // which gives -256 / 640 = -0.4 and 896 / 640 = 1.4.
  EXPECT_FLOAT_EQ(v0.u, -0.4f);
  EXPECT_FLOAT_EQ(v1.u, 1.4f);
  EXPECT_FLOAT_EQ(seen.tris[1][2].u, 1.4f);  // V3 takes V1's x and u
  EXPECT_FLOAT_EQ(seen.tris[1][2].x, 896.0f);
}

TEST(RenderFlow, BackgroundDepthAndFailures) {
  {
    auto rt = cleared();
    install_background(*rt, Background{});
    rt->mmio_regs[0x005F8088u] = 0x7FC00000u;  // NaN
    Seen seen;
    ASSERT_TRUE(pvr_background_plane(*rt));
    // A NaN depth is replaced by the lowest finite float, and the plane is still drawn.
    EXPECT_EQ(seen.tris[0][0].z, -3.4028235e38f);
  }
  {
    auto rt = cleared();  // ISP_BACKGND_T never written
    EXPECT_FALSE(pvr_background_plane(*rt));
    // A failure also uses up the frame's one attempt, so the second call returns false without
    // raising the count.
    EXPECT_EQ(rt->pvr_flow.backgrounds_failed, 1u);
    EXPECT_FALSE(pvr_background_plane(*rt));  // not retried
    EXPECT_EQ(rt->pvr_flow.backgrounds_failed, 1u);
  }
  {
    auto rt = cleared();
    Background b;
    b.xs[1] = std::numeric_limits<float>::infinity();
    install_background(*rt, b);
    Seen seen;
    EXPECT_FALSE(pvr_background_plane(*rt));
    // One infinite coordinate rejects the whole plane before any triangle is emitted, so the
    // picture keeps its clear colour.
    EXPECT_TRUE(seen.tris.empty());
    EXPECT_EQ(count_not(*rt, kClear), 0u);
  }
  {
    auto rt = cleared();
    // The header at 0x7FFFF0 still fits, ending at 0x7FFFFC, 4 bytes below the 8 MiB limit. The
    // vertices behind it do not, and the fetch must fail instead of reading on.
    rt->mmio_regs[0x005F808Cu] = (0x7FFFF0u / 4) << 3 | 7u;  // first vertex past the end of video RAM
    EXPECT_FALSE(pvr_background_plane(*rt));
  }
}

TEST(RenderFlow, BackgroundVertexFetch) {
  auto rt = cleared();
  PVRRenderState s;
  s.texture = 1;
  s.uv16 = 1;
  s.offset = 1;
  put32(*rt, 0x2000, fb(1));
  put32(*rt, 0x2004, fb(2));
  put32(*rt, 0x2008, fb(3));
  // Each half is the upper 16 bits of a float: 0x3F00 stands for 0x3F000000 = 0.5, and 0x3E80 for
  // 0x3E800000 = 0.25.
  put32(*rt, 0x200C, 0x3E803F00u);  // u from the low half, v from the high half
  put32(*rt, 0x2010, 0xFF112233u);
  // With both uv16 and offset set, the packed coordinates take one word, so the colour is the
  // fifth word and the offset colour the sixth.
  put32(*rt, 0x2014, 0xFF445566u);
  PVRSoftVertex v;
  ASSERT_TRUE(pvr_fetch_background_vertex(*rt, s, 0x2000, v));
  EXPECT_EQ(v.u, 0.5f);
  EXPECT_EQ(v.v, 0.25f);
  EXPECT_EQ(v.colour, 0xFF112233u);
  EXPECT_EQ(v.offset_colour, 0xFF445566u);
  put32(*rt, 0x2004, 0x7FC00000u);  // y NaN
  EXPECT_FALSE(pvr_fetch_background_vertex(*rt, s, 0x2000, v));
}

// Stages one opaque triangle of `bytes` replayed bytes and starts the render.
void one_frame(DCRuntime& rt, u64 bytes) {
  using namespace ta_test;
  stage(rt, poly(poly_pcw(0, 0), 7u << 29));
  stage(rt, vtx(false, 10, 10, 1, 0, 0, 0xFF00FF00u));
  stage(rt, vtx(false, 100, 10, 1, 0, 0, 0xFF00FF00u));
  stage(rt, vtx(true, 10, 100, 1, 0, 0, 0xFF00FF00u));
  stage(rt, end_of_list(0));
  pvr_ta_replay_staged(rt);
  // Set after the replay so that this figure replaces the real byte count; the scheduled
  // render-done delay is worked out from it.
  rt.ta_replay_bytes = bytes;
}

TEST(RenderFlow, RenderDoneAtOnceInsideTheStartRenderWrite) {
  auto rt = cleared();
  one_frame(*rt, 160);
  ASSERT_TRUE(rt->ta_list_pending);
  // Clearing the pending bits and saving the raise count ties the checks below to the interrupts
  // of this one write.
  rt->holly_irq_pending[0] = 0;
  const u64 raises = rt->holly_irq_raises;
  mmio_write32(*rt, kStartRender, 1);
  EXPECT_EQ(rt->holly_irq_pending[0] & kHollyNrmRenderDone, kHollyNrmRenderDone);
  // A completed render raises three interrupts, and the render flow's own counter has to agree
  // with the interrupt controller's.
  EXPECT_EQ(rt->holly_irq_raises, raises + 3);
  EXPECT_EQ(rt->pvr_flow.render_irqs, 3u);
  EXPECT_EQ(rt->pvr_flow.completions_start_render, 1u);
  EXPECT_EQ(rt->pvr_logical_frames, 1u);
  // The finished frame, swapped out of the back buffer, and shown by the
  // vblank the render start runs with the device clock off.
  EXPECT_EQ(rt->pvr_flips, 1u);
  // Pixel (20, 20) lies inside the triangle with corners (10, 10), (100, 10) and (10, 100). It
  // must show in the displayed buffer, while buffer 0 is back at the clear colour.
  EXPECT_EQ(rt->soft_fb[2][20 * 640 + 20], 0xFF00FF00u);
  EXPECT_EQ(rt->soft_fb[0][20 * 640 + 20], kClear);
}

TEST(RenderFlow, ScheduledRenderDoneDelays) {
  struct Case {
    bool frame;
    u64 bytes, delay;
  };
  // The delays fit 450000 cycles plus 100 per replayed byte, with a ceiling of 1500000: 10000
  // bytes give 1450000, and 20000 would give 2450000 but stop at the ceiling. A render without
  // geometry takes 4096.
  const Case cases[] = {{true, 10000, 1450000}, {true, 20000, 1500000}, {false, 0, 4096}, {true, 0, 450000}};
  for (const Case& c : cases) {
    auto rt = cleared();
    rt->pvr_render_done_scheduled = 1;
    rt->sh4_cycles = 1000;
    rt->tick_cycles = 24;
    if (c.frame) one_frame(*rt, c.bytes);
    rt->holly_irq_pending[0] = 0;
    mmio_write32(*rt, kStartRender, 1);
    EXPECT_EQ(rt->holly_irq_pending[0] & kHollyNrmRenderDone, 0u);
    EXPECT_EQ(rt->pvr_render_done_pending, 1);
    // The due time counts from the current cycle including the running tick, 1000 + 24 = 1024, to
    // which the delay is added.
    EXPECT_EQ(rt->pvr_render_done_due, 1024 + c.delay) << c.bytes;
    EXPECT_EQ(rt->pvr_flow.render_done_delay, c.delay);
    // A second render start before the interrupt begins no second completion.
    mmio_write32(*rt, kStartRender, 1);
    EXPECT_EQ(rt->pvr_flow.completions, 1u);
    EXPECT_EQ(rt->pvr_render_done_scheduled_count, 1u);
    // Called directly in place of letting the clock reach the due time, so the effects of the
    // completion can be checked on their own.
    pvr_complete_render(*rt);
    EXPECT_EQ(rt->holly_irq_pending[0] & kHollyNrmRenderDone, kHollyNrmRenderDone);
    // Only a render that had geometry asks for the vblank sync; the empty one still raises its
    // interrupt.
    EXPECT_EQ(rt->pvr_vblank_sync, c.frame ? 1 : 0);
    EXPECT_EQ(rt->pvr_flow.render_in_flight, 0);
  }
}

// A back end that refuses or takes every frame.
class TestBackend final : public PVRRendererBackend {
 public:
  explicit TestBackend(bool accept) : accept_(accept) {}
  const char* name() const override { return "test"; }
  bool render_frame(DCRuntime&) override {
    // Counted before the answer is given, so refused frames show up too.
    frames += 1;
    return accept_;
  }
  void latch_frame(DCRuntime&) override {}
  bool present(DCRuntime&) override { return false; }
  bool read_frame(DCRuntime&, std::vector<u32>& out) override {
    out.assign(kPVRFramePixels, 0xFF0000FFu);
    return true;
  }
  u64 frames = 0;

 private:
  bool accept_;
};

// Swaps a back end in for one scope and puts the earlier one back. Declare it after the back end
// it installs: locals are destroyed in reverse order, so the back end is uninstalled before it
// goes away.
struct Installed {
  explicit Installed(PVRRendererBackend* b) { before = pvr_install_renderer_backend(b); }
  ~Installed() { pvr_install_renderer_backend(before); }
  PVRRendererBackend* before;
};

TEST(RenderFlow, WithoutADirect3DDeviceTheGpuFlagGivesOneFatalLineThenSoftware) {
  auto reference = cleared();
  one_frame(*reference, 160);
  // The reference picture comes from a runtime that never had the GPU option on.
  pvr_finish_render_pass(*reference, false);
  auto rt = cleared();
  rt->pvr_gpu = 1;
  // With a real device the back end would accept frames and print nothing, so the expectations
  // below do not apply.
  if (pvr_d3d11_host_device() != nullptr) GTEST_SKIP() << "this build has a Direct3D 11 device";
  PVRRendererBackend* b = pvr_renderer_backend(*rt);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->name(), "d3d11");
  // The fast-path flags are computed from the options when this is called, so it has to follow the
  // change to pvr_gpu.
  dc_pvr_refresh_fastpaths(*rt);
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    one_frame(*rt, 160);
    pvr_finish_render_pass(*rt, false);
  }
  // Three frames run inside the capture, and the exact comparison proves that the message appears
  // once and not per frame. The fallback counter still rises for each of them.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[PVR GPU] Direct3D 11 is not available in this build\n");
  EXPECT_TRUE(rt->pvr_gpu_failed);
  EXPECT_FALSE(rt->pvr_gpu_ready);
  EXPECT_EQ(rt->pvr_gpu_error, "Direct3D 11 is not available in this build");
  EXPECT_EQ(rt->pvr_gpu_fallbacks, 3u);
  EXPECT_EQ(rt->pvr_gpu_frames, 0u);
  EXPECT_TRUE(rt->soft_fb[1] == reference->soft_fb[1]) << "the software renderer drew the frame";
  // The two nines are markers: a failed read must leave the caller's vector as it was, in size and
  // content.
  std::vector<u32> frame(2, 9u);
  EXPECT_FALSE(pvr_backend_read_frame(*rt, frame));
  EXPECT_EQ(frame, (std::vector<u32>{9u, 9u}));
}

TEST(RenderFlow, RefusingBackEndGivesTheBandedPictureAndCountsAFallback) {
  auto reference = cleared();
  one_frame(*reference, 160);
  pvr_finish_render_pass(*reference, false);
  TestBackend refuse(false);
  Installed in(&refuse);
  auto rt = cleared();
  rt->pvr_gpu = 1;
  dc_pvr_refresh_fastpaths(*rt);
  ASSERT_TRUE(rt->pvr_gpu_fast_path);
  one_frame(*rt, 160);
  // With the fast path on, the replay keeps the geometry for the end of the pass, which is when
  // the back end is asked.
  ASSERT_TRUE(rt->pvr_gpu_frame_pending);
  EXPECT_EQ(count_not(*rt, kClear), 0u);    // nothing drawn yet: the frame waits for the back end
  platform::set_host_fpu_mode(true, true);  // the guest's round-to-zero: the fallback frame is the same
  pvr_finish_render_pass(*rt, false);
  // Back to the default host mode before comparing, so the rounding setting does not leak into
  // later tests.
  platform::set_host_fpu_mode(false, false);
  EXPECT_EQ(refuse.frames, 1u);
  EXPECT_EQ(rt->pvr_gpu_fallbacks, 1u);
  EXPECT_EQ(rt->pvr_raster.mt_frames, 1u);  // drawn by the bands
  EXPECT_TRUE(rt->soft_fb[1] == reference->soft_fb[1]);
}

TEST(RenderFlow, AcceptingBackEndDrawsNothingInSoftware) {
  TestBackend take(true);
  Installed in(&take);
  auto rt = cleared();
  rt->pvr_gpu = 1;
  dc_pvr_refresh_fastpaths(*rt);
  one_frame(*rt, 160);
  pvr_finish_render_pass(*rt, false);
  EXPECT_EQ(take.frames, 1u);
  EXPECT_EQ(rt->pvr_gpu_fallbacks, 0u);
  // The back end took the frame, so software must not touch a single pixel, yet the frame still
  // counts as a logical one.
  for (u32 p : rt->soft_fb[1]) ASSERT_EQ(p, kClear);
  EXPECT_EQ(rt->pvr_logical_frames, 1u);
}

TEST(RenderFlow, FrameWriteTargetWritesBackWithoutSwapOrCompletion) {
  auto rt = cleared();
  rt->fb_hook_active = 1;
  // Address 0x05200000 is offset 0x200000 in video RAM, and the two 64s are the size of the target
  // in pixels.
  rt->fb_hook_rect[0] = 0x05200000u;
  rt->fb_hook_rect[1] = 64;
  rt->fb_hook_rect[2] = 64;
  one_frame(*rt, 160);
  pvr_finish_render_pass(*rt, true);
  EXPECT_EQ(rt->pvr_raster.rtt_frames, 1u);
  EXPECT_EQ(rt->pvr_flow.completions, 0u);
  // A pass into video RAM counts as done at once, although the normal completion counter stays at
  // zero and no buffers are swapped.
  EXPECT_EQ(rt->pvr_flow.completions_at_once, 1u);
  EXPECT_EQ(rt->pvr_flow.render_ready, 0);
  EXPECT_FALSE(rt->pvr_flow.swapped);
  // The offset is 0x200000 + 2560 + 40 = 0x200A28: twenty rows of 64 two-byte pixels, then twenty
  // pixels. The value is read low byte first.
  const u64 o = 0x200000 + 2 * 64 * 20 + 2 * 20;  // pixel (20, 20), green in RGB565
  EXPECT_EQ(rt->vram[o] | rt->vram[o + 1] << 8, 0x07E0);
}

TEST(RenderFlow, PassWithoutGeometryOnlyResetsTheBookkeeping) {
  auto rt = cleared();
  rt->ta_lists.list_open = 1;
  rt->ta_lists.open_list_type = 2;
  pvr_finish_render_pass(*rt, true);
  EXPECT_EQ(rt->ta_lists.list_open, 0);
  // 0xFF marks that no list is open. Zero could not serve, because it is a list type that
  // one_frame uses.
  EXPECT_EQ(rt->ta_lists.open_list_type, 0xFF);
  EXPECT_EQ(rt->pvr_logical_frames, 0u);
  EXPECT_EQ(rt->pvr_flow.completions, 0u);
}

}  // namespace
