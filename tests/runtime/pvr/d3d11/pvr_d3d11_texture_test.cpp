// Textures, render-to-texture, write-back and the swap chain of the
// Direct3D 11 back end on the recording device.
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
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"
#include "runtime/pvr/window_test_util.h"

namespace {

using namespace maltavane_generated;
using maltavane_generated::test::FakeD3D11Device;
using maltavane_generated::test::RecordedD3D11;

// Adds the builders these tests share: a textured state, a texel snapshot, a frame of one triangle
// and a latched render target. The render-target tests latch first, then capture, and only then
// sample the target or write it back to video RAM.
class D3D11Texture : public RecordedD3D11 {
 protected:
  // The window is closed before the base class tears down, since closing needs the runtime. The
  // null test covers a fixture that has none.
  void TearDown() override {
    if (rt) dc_pvr_close_window(*rt);
    RecordedD3D11::TearDown();
  }

  // Sets no snapshot, so the state alone yields no view: a test must add texels or raw bytes, or
  // have captured a matching render target.
  static PVRDeferredState textured(u16 w, u16 h) {
    PVRDeferredState s;
    s.texture = 1;
    s.tex_width = w;
    s.tex_height = h;
    return s;
  }
  // The texture cache is keyed by the address of this vector, so two live snapshots are two
  // textures even when their texels are equal.
  static std::shared_ptr<const std::vector<u32>> texels(size_t n, u32 v = 0xFF112233u) {
    return std::make_shared<const std::vector<u32>>(n, v);
  }
  // A frame of one textured triangle with state `s`.
  bool frame_with(const PVRDeferredState& s) {
    // The lists are replaced, not extended, so a test can call this repeatedly. The run {0, 0, 3,
    // 0} takes state 0 and three indices starting at index 0.
    rt->soft_vertices.assign(3, PVRSoftVertex{});
    rt->soft_indices = {0, 1, 2};
    rt->deferred_states = {s};
    rt->opaque_runs = {{0, 0, 3, 0}};
    return frame();
  }
  // Latches a render target at `address` of w x h with `stride`.
  void latch_target(u32 address, u32 w, u32 h, u32 stride) {
    // The words of frame_target are a set flag, then address, width, height and stride. They are
    // stored unclamped, as the capture does the clamping, and pvr_render_deferred goes up with
    // them.
    rt->pvr_render_deferred = 1;
    rt->ta_lists.frame_target[0] = 1;
    rt->ta_lists.frame_target[1] = address;
    rt->ta_lists.frame_target[2] = w;
    rt->ta_lists.frame_target[3] = h;
    rt->ta_lists.frame_target[4] = stride;
  }
};

TEST_F(D3D11Texture, NoViewWithoutSizeOrSnapshot) {
  // Handle 0 means "no view". The first three cases fail on the state itself, the fourth because
  // there is nothing to upload.
  struct Case {
    const char* what;
    PVRDeferredState s;
  } cases[] = {
      {"untextured", PVRDeferredState{}},
      {"zero width", textured(0, 8)},
      {"zero height", textured(8, 0)},
      {"no snapshot", textured(8, 8)},
  };
  for (const Case& c : cases) EXPECT_EQ(pvr_gpu_texture_view(*rt, *r, c.s), 0u) << c.what;
  PVRDeferredState s = textured(8, 8);
  // One short of the 8 x 8 = 64 texels an upload would read, so it has to be refused before the
  // device sees it.
  s.texels = texels(63);
  EXPECT_EQ(pvr_gpu_texture_view(*rt, *r, s), 0u) << "too few texels";
  // The same refusal seen from a whole frame: a texture that cannot be bound fails the frame with
  // a message instead of drawing untextured.
  EXPECT_TRUE(frame_with(textured(8, 8)) == false);
  EXPECT_EQ(err, "[PVR GPU] unable to create/bind a PVR GPU texture\n");
  EXPECT_EQ(rt->pvr_gpu_tex_creates, 0u);
}

TEST_F(D3D11Texture, TexelSnapshotsUploadOnceAndBindOnlyOnChange) {
  PVRDeferredState s = textured(4, 2);
  auto t = std::make_shared<std::vector<u32>>(8);
  // A different value in each texel, so that the comparison with the device's copy would show a
  // shifted or swapped row.
  for (u32 i = 0; i < 8; ++i) (*t)[i] = 0xFF000000u | i;
  s.texels = t;
  const PVRD3DHandle v = pvr_gpu_texture_view(*rt, *r, s);
  ASSERT_NE(v, 0u);
  // The view is created last, so the texture is the call before it. Its pitch is 4 texels x 4
  // bytes = 16.
  EXPECT_EQ(dev.calls[dev.calls.size() - 2], "CreateTexture2D 4x2 fmt=87 usage=1 bind=0x8 pitch=16 init");
  const PVRD3DHandle tex = dev.objects.at(v).of;
  EXPECT_EQ(dev.pixels(tex), *t);
  EXPECT_EQ(rt->pvr_gpu_tex_creates, 1u);
  // The same snapshot again returns the same handle and counts as a hit, with no second creation.
  EXPECT_EQ(pvr_gpu_texture_view(*rt, *r, s), v);
  EXPECT_EQ(rt->pvr_gpu_tex_hits, 1u);
  EXPECT_EQ(rt->pvr_gpu_tex_creates, 1u);

  // Two runs with the same texture in one frame: one sampler and one view bind.
  rt->soft_vertices.assign(3, PVRSoftVertex{});
  rt->soft_indices = {0, 1, 2, 0, 1, 2};
  // The copy shares the snapshot but differs in gouraud, so the frame has two states and two draws
  // over one texture.
  PVRDeferredState s2 = s;
  s2.gouraud = 1;
  rt->deferred_states = {s, s2};
  // The second run takes state 1 and starts at index 3, the second half of soft_indices.
  rt->opaque_runs = {{0, 0, 3, 0}, {1, 3, 3, 0}};
  // Raised by hand because this test calls pvr_gpu_render_frame itself instead of going through
  // the fixture's frame().
  rt->pvr_gpu_frame_pending = 1;
  ASSERT_TRUE(pvr_gpu_render_frame(*rt));
  EXPECT_EQ(rt->pvr_gpu_sampler_binds, 1u);
  EXPECT_EQ(rt->pvr_gpu_srv_binds, 1u);
  EXPECT_EQ(rt->pvr_gpu_draws, 2u);
  EXPECT_EQ(rt->pvr_gpu_tex_creates, 1u);
}

TEST_F(D3D11Texture, TheFiveHundredThirteenthTextureEvictsTheLeastRecentlyUsed) {
  // The vector keeps every snapshot alive for the whole test. Were one freed, a later snapshot
  // could get its address, which is the cache key, and pass for a hit.
  std::vector<PVRDeferredState> states;
  for (int i = 0; i < 513; ++i) {
    PVRDeferredState s = textured(1, 1);
    s.texels = texels(1, static_cast<u32>(i));
    states.push_back(s);
  }
  for (int i = 0; i < 512; ++i) ASSERT_NE(pvr_gpu_texture_view(*rt, *r, states[i]), 0u);
  // Using the first again makes the second the oldest.
  ASSERT_NE(pvr_gpu_texture_view(*rt, *r, states[0]), 0u);
  // Read just before the step under test and compared as a difference, so evictions counted
  // earlier do not matter.
  const u64 evictions = pvr_gpu_tex_evictions();
  ASSERT_NE(pvr_gpu_texture_view(*rt, *r, states[512]), 0u);
  EXPECT_EQ(pvr_gpu_tex_evictions(), evictions + 1);
  EXPECT_EQ(r->frame.textures.size(), 512u);
  EXPECT_EQ(r->frame.textures.count(states[1].texels.get()), 0u);
  EXPECT_EQ(r->frame.textures.count(states[0].texels.get()), 1u);
  EXPECT_EQ(r->frame.textures.count(states[2].texels.get()), 1u);
  // 512 creations to fill the cache and one for the last texture; using the first one again was a
  // hit.
  EXPECT_EQ(rt->pvr_gpu_tex_creates, 513u);
}

TEST_F(D3D11Texture, RawSnapshotsDecodeOnTheGpuAndANewPaletteDecodesAgain) {
  PVRDeferredState s = textured(16, 8);
  s.pixel_format = 5;
  s.palette_selector = 0x2A;
  s.palette_format = 7;
  // 66 bytes is deliberately no multiple of four. The raw part is padded to 68, the palette adds
  // 1024 x 4 = 4096, and the buffer of 4164 bytes is viewed as 4164 / 4 = 1041 words.
  s.gpu_texture = std::make_shared<const std::vector<u8>>(66, u8{0x5A});
  s.gpu_palette = std::make_shared<const std::vector<u32>>(1024, 0x12345678u);
  // Set to a value unlike the width of 16, so the decode constants show which of the two was used.
  rt->tex_stride = 64;
  const size_t from = dev.calls.size();
  const PVRD3DHandle v = pvr_gpu_texture_view(*rt, *r, s);
  ASSERT_NE(v, 0u);
  // The entry is keyed by the raw snapshot alone; the palette is not part of the key, which is why
  // a new palette later replaces this entry.
  const PVRGPUTexture& e = r->frame.textures.at(s.gpu_texture.get());
  const std::string raw = std::to_string(e.raw_buffer), tex = std::to_string(e.texture);
  const std::string dc = std::to_string(r->decode_constants);
  // The order matters. The constants are filled before the dispatch, and the groups of 8 x 8
  // texels give 16 / 8 = 2 by 8 / 8 = 1. Afterwards the slots are cleared, because Direct3D 11
  // does not let a texture be read by a shader while it is still bound for unordered writes.
  const std::vector<std::string> want = {
      "CreateBuffer 4164 usage=1 bind=0x8 misc=0x20 init",  // 68 + 4096
      "CreateShaderResourceView raw of " + raw + " words=1041",
      "CreateTexture2D 16x8 fmt=28 usage=0 bind=0x88 cpu=0x0 mips=1 arr=1 ms=1/0 misc=0",
      "CreateShaderResourceView of " + tex,
      "CreateUnorderedAccessView of " + tex,
      "MapWrite " + dc,
      "Unmap " + dc,
      "CSSetShader " + std::to_string(r->compute_shader),
      "CSSetShaderResources 0 " + std::to_string(e.raw_view),
      "CSSetUnorderedAccessViews 0 " + std::to_string(e.unordered_view),
      "CSSetConstantBuffers 0 " + dc,
      "Dispatch 2 1 1",
      "CSSetShaderResources 0 0",
      "CSSetUnorderedAccessViews 0 0",
      "CSSetShader 0",
  };
  EXPECT_EQ(dev.since(from), want);
  const std::vector<u8>& bytes = dev.bytes(e.raw_buffer);
  // Byte 65 is the last one of the snapshot. Bytes 66 and 67 are padding, so the palette starts at
  // byte 68.
  EXPECT_EQ(bytes[65], 0x5A);
  EXPECT_EQ(bytes[66], 0) << "the raw part is padded to a word";
  u32 first_palette = 0;
  std::memcpy(&first_palette, &bytes[68], 4);
  EXPECT_EQ(first_palette, 0x12345678u);
  // The constants are twelve 32-bit words, 48 bytes. Word 8 is the raw length (66) and word 9 the
  // padded offset of the palette (68). The palette format 7 arrives as 3, its low two bits.
  u32 decode[12];
  std::memcpy(decode, dev.bytes(r->decode_constants).data(), 48);
  // Palettised textures are twiddled: the stride register does not apply.
  EXPECT_EQ(std::vector<u32>(decode, decode + 12), (std::vector<u32>{16, 8, 5, 0, 16, 0x2A, 3, 0, 66, 68, 0, 0}));
  EXPECT_EQ(rt->pvr_gpu_tex_decodes, 1u);
  EXPECT_EQ(rt->pvr_gpu_tex_decoded_texels, 128u);
  EXPECT_EQ(rt->pvr_gpu_tex_creates, 1u);

  // The same raw bytes with the same palette come from the cache, and the decode count stays at 1.
  EXPECT_EQ(pvr_gpu_texture_view(*rt, *r, s), v);
  EXPECT_EQ(rt->pvr_gpu_tex_decodes, 1u);
  // Only the palette object changes here. The decoded texels depend on it, so keeping the old view
  // would show the old colours.
  s.gpu_palette = std::make_shared<const std::vector<u32>>(1024, 1u);
  const PVRD3DHandle v2 = pvr_gpu_texture_view(*rt, *r, s);
  EXPECT_NE(v2, v);
  EXPECT_EQ(rt->pvr_gpu_tex_decodes, 2u);
  EXPECT_EQ(r->frame.textures.size(), 1u) << "the entry of that raw snapshot is replaced";
  EXPECT_EQ(dev.objects.at(v).refs, 0) << "the old view is released";
}

TEST_F(D3D11Texture, StrideAndVqFlagsReachTheDecoder) {
  // Unlike the palettised texture above, this one has scan_order and stride_select set, so the
  // stride comes from tex_stride (96) and not from the width (8).
  PVRDeferredState s = textured(8, 4);
  s.pixel_format = 1;
  s.scan_order = 1;
  s.stride_select = 1;
  s.vq = 1;
  s.gpu_texture = std::make_shared<const std::vector<u8>>(64, u8{1});
  rt->tex_stride = 96;
  ASSERT_NE(pvr_gpu_texture_view(*rt, *r, s), 0u);
  u32 decode[12];
  std::memcpy(decode, dev.bytes(r->decode_constants).data(), 48);
  // The flag word was 0 for the twiddled texture above; with scan_order, stride_select and vq set
  // it is 3.
  EXPECT_EQ(decode[3], 3u);
  EXPECT_EQ(decode[4], 96u);
  EXPECT_EQ(decode[9], 64u) << "no palette: the buffer is the raw bytes";
}

TEST_F(D3D11Texture, WithoutAComputeShaderOnlyTexelSnapshotsDraw) {
  // The fixture is already running on its usual device, so the test tears it down by hand and
  // starts again on a new one at feature level 10.1. The framework calls TearDown once more after
  // the test, so it has to bear being run twice.
  TearDown();
  dev = FakeD3D11Device{};
  start(kPVRD3DFeatureLevel10_1);
  // The rest of the test means something only if this level really left the renderer without a
  // compute shader.
  ASSERT_EQ(r->compute_shader, 0u);
  PVRDeferredState s = textured(2, 2);
  s.gpu_texture = std::make_shared<const std::vector<u8>>(8, u8{0});
  EXPECT_FALSE(frame_with(s)) << "raw only";
  // The raw bytes stay in the state, so the second frame shows the renderer passing over them and
  // taking the texels.
  s.texels = texels(4);
  EXPECT_TRUE(frame_with(s)) << "with texels";
  EXPECT_EQ(dev.count("Dispatch"), 0);
  EXPECT_EQ(rt->pvr_gpu_tex_creates, 1u);
}

TEST_F(D3D11Texture, AFailedCreationCachesNothing) {
  PVRDeferredState s = textured(2, 2);
  s.texels = texels(4);
  // The texture exists by the time its view fails. Nothing of the half-built entry may stay in the
  // cache, or the second call would find it and never retry.
  dev.fail("CreateShaderResourceView", 1, kPVRHResultFail);
  EXPECT_EQ(pvr_gpu_texture_view(*rt, *r, s), 0u);
  EXPECT_TRUE(r->frame.textures.empty());
  EXPECT_NE(pvr_gpu_texture_view(*rt, *r, s), 0u);
}

TEST_F(D3D11Texture, CaptureClampsTheLatchedTarget) {
  // The offset is the address within 8 MB of video RAM: 0xA4100000 gives 0x100000. A size of 0
  // becomes 640 x 480, a larger one is cut to that, and a stride below the width is raised to it
  // (512 to 640). Refused are 0x04800000, the first byte past the end, and 0x047FFFFF, where a
  // two-byte pixel no longer fits.
  struct Case {
    u32 address, w, h, stride;
    bool ok;
    u32 offset, want_w, want_h, want_stride;
  } cases[] = {
      {0xA4100000u, 0, 0, 0, true, 0x100000, 640, 480, 640},
      {0x05200000u, 800, 500, 512, true, 0x200000, 640, 480, 640},
      {0x04000000u, 320, 240, 512, true, 0, 320, 240, 512},
      {0x04800000u, 320, 240, 0, false, 0, 0, 0, 0},
      {0x047FFFFFu, 320, 240, 0, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    latch_target(c.address, c.w, c.h, c.stride);
    // Cleared on each pass, because a successful capture sets it and would hide a later one that
    // does not.
    rt->pvr_frame_output_done = 0;
    const u64 captures = rt->pvr_gpu_rtt_captures;
    EXPECT_EQ(pvr_gpu_capture_render_to_texture(*rt, *r), c.ok) << std::hex << c.address;
    if (!c.ok) {
      EXPECT_EQ(rt->pvr_gpu_rtt_captures, captures);
      // A refused capture leaves no entry, so the lookup by offset below would throw.
      continue;
    }
    const PVRGPURenderTarget& t = r->frame.render_targets.at(c.offset);
    EXPECT_EQ(t.width, c.want_w);
    EXPECT_EQ(t.height, c.want_h);
    EXPECT_EQ(t.stride, c.want_stride);
    EXPECT_TRUE(t.valid);
    EXPECT_FALSE(t.written_back);
    EXPECT_EQ(dev.objects.at(t.texture).texture.width, c.want_w);
    EXPECT_TRUE(rt->pvr_frame_output_done);
    // rfind from position 0 is a prefix test: the last thing a capture does on the device is copy
    // the picture into the target.
    EXPECT_EQ(dev.calls.back().rfind("CopySubresourceRegion", 0), 0u);
  }
  EXPECT_EQ(rt->pvr_gpu_rtt_captures, 3u);
  EXPECT_EQ(rt->pvr_raster.rtt_frames, 3u);
}

TEST_F(D3D11Texture, ACaptureDropsOverlappingTargetsAndWritesTheGuestCopyDirty) {
  latch_target(0x04000000u, 64, 64, 64);
  ASSERT_TRUE(pvr_gpu_capture_render_to_texture(*rt, *r));
  latch_target(0x04002000u, 64, 64, 64);  // where the first (64 x 64 x 2 = 0x2000 bytes) ends
  ASSERT_TRUE(pvr_gpu_capture_render_to_texture(*rt, *r));
  EXPECT_EQ(r->frame.render_targets.size(), 2u) << "touching, not overlapping";
  // The targets cover 0x0000 to 0x1FFF and 0x2000 to 0x3FFF. This one covers 0x1000 to 0x2FFF,
  // cuts into both, and so replaces both.
  latch_target(0x04001000u, 64, 64, 64);
  ASSERT_TRUE(pvr_gpu_capture_render_to_texture(*rt, *r));
  EXPECT_EQ(r->frame.render_targets.size(), 1u) << "overlaps both";
  EXPECT_EQ(r->frame.render_targets.count(0x1000), 1u);
  // A guest write anywhere inside drops it; a write outside does not.
  pvr_note_vram_write(*rt, 0x3000, 2);
  EXPECT_EQ(r->frame.render_targets.size(), 1u);
  // These are offsets into video RAM, not guest addresses. The target ends at 0x2FFF, so 0x3000
  // just misses it and 0x2FFE hits its last pixel.
  pvr_note_vram_write(*rt, 0x2FFE, 2);
  EXPECT_TRUE(r->frame.render_targets.empty());
}

TEST_F(D3D11Texture, AGuestReadWritesTheTargetBackAsRgb565Once) {
  // A frame drawn into video RAM: the colour target holds the picture.
  latch_target(0x04010000u, 4, 2, 8);
  // The picture is painted straight into the device's copy of the colour target. Its rows are 640
  // pixels long whatever the latched width, so element 640 starts the second row.
  std::vector<u32>& colour = dev.pixels(r->colour_target);
  colour[0] = 0xFFFF0000u;
  colour[1] = 0xFF00FF00u;
  colour[2] = 0xFF0000FFu;
  // The alpha of 0x80 must not show in the result, as RGB565 has no room for it.
  colour[3] = 0x80FFFFFFu;
  colour[640] = 0xFF808080u;
  rt->pvr_render_deferred = 1;
  ASSERT_TRUE(pvr_gpu_capture_render_to_texture(*rt, *r));
  // A pattern the picture does not contain, so bytes the write-back leaves alone can be told from
  // those it writes.
  std::memset(&rt->vram[0x10000], 0xAB, 64);
  EXPECT_EQ(dc_read16(*rt, 0x04010002u), 0x07E0u) << "green, written back before the read";
  // Guest pixels are little-endian. With a stride of 8 pixels a row takes 16 bytes, so the second
  // starts at 0x10010. Grey 0x808080 becomes 16, 32 and 16 in 5, 6 and 5 bits, which is 0x8410.
  const auto at = [&](u32 off) { return static_cast<u16>(rt->vram[off] | rt->vram[off + 1] << 8); };
  EXPECT_EQ(at(0x10000), 0xF800u);
  EXPECT_EQ(at(0x10004), 0x001Fu);
  EXPECT_EQ(at(0x10006), 0xFFFFu);
  EXPECT_EQ(at(0x10008), 0xABABu) << "past the width: the stride's gap is left alone";
  EXPECT_EQ(at(0x10010), 0x8410u) << "second row at stride x 2";
  EXPECT_EQ(rt->pvr_gpu_rtt_writebacks, 1u);
  rt->vram[0x10000] = 0;
  dc_read8(*rt, 0x04010000u);
  EXPECT_EQ(rt->pvr_gpu_rtt_writebacks, 1u) << "once per capture";
  EXPECT_EQ(rt->vram[0x10000], 0);
  EXPECT_EQ(r->frame.render_targets.size(), 1u) << "still usable as a texture";
  dc_read32(*rt, 0x04020000u);
  EXPECT_EQ(rt->pvr_gpu_rtt_writebacks, 1u) << "a read elsewhere writes nothing";
}

TEST_F(D3D11Texture, ATargetPastTheEndOfVideoRamWritesBackOnlyBelowIt) {
  // The target starts 0x100 bytes before the end of video RAM, and a row is 128 x 2 = 0x100 bytes.
  // Only the first of the four rows fits.
  latch_target(0x047FFF00u, 128, 4, 128);
  dev.pixels(r->colour_target).assign(kPVRFramePixels, 0xFFFFFFFFu);
  ASSERT_TRUE(pvr_gpu_capture_render_to_texture(*rt, *r));
  std::memset(&rt->vram[0x7FFF00], 0, 0x100);
  // The read touches just the last pixel, yet the whole part of the target that lies inside video
  // RAM is written.
  pvr_gpu_write_back_rtt(*rt, 0x7FFFFE, 2);
  for (u32 off = 0x7FFF00; off < 0x800000; ++off) ASSERT_EQ(rt->vram[off], 0xFF) << std::hex << off;
  EXPECT_EQ(rt->pvr_gpu_rtt_writebacks, 1u);
}

TEST_F(D3D11Texture, AFailedStagingCopyLeavesVideoRamAlone) {
  latch_target(0x04000000u, 8, 8, 8);
  ASSERT_TRUE(pvr_gpu_capture_render_to_texture(*rt, *r));
  std::memset(&rt->vram[0], 0x11, 128);
  // The write-back maps a staging copy to read the pixels. If that fails, video RAM keeps its 0x11
  // bytes and nothing is counted.
  dev.fail("Map", 1, kPVRHResultFail);
  pvr_gpu_write_back_rtt(*rt, 0, 2);
  EXPECT_EQ(rt->vram[0], 0x11);
  EXPECT_EQ(rt->pvr_gpu_rtt_writebacks, 0u);
  // Only the first Map was set to fail, so it is the length of 0 that makes this call do nothing.
  pvr_gpu_write_back_rtt(*rt, 0, 0);
  EXPECT_EQ(rt->pvr_gpu_rtt_writebacks, 0u) << "length 0 does nothing";
}

TEST_F(D3D11Texture, ACapturedTargetIsSampledByItsOffsetAndSize) {
  latch_target(0x04100000u, 64, 32, 64);
  ASSERT_TRUE(pvr_gpu_capture_render_to_texture(*rt, *r));
  const PVRD3DHandle view = r->frame.render_targets.at(0x100000).view;
  // The state carries no snapshot, so the view it gets can come only from the captured target.
  PVRDeferredState s = textured(64, 32);
  s.pixel_format = 1;
  s.scan_order = 1;
  s.tex_addr = 0x00100000u;
  // The same texture described by the other state type, which pvr_gpu_rtt_matches takes; both have
  // to agree on what counts as a match.
  PVRTextureState ts;
  ts.texture = 1;
  ts.pixel_format = 1;
  ts.scan_order = 1;
  ts.tex_addr = 0x00100000u;
  ts.tex_width = 64;
  ts.tex_height = 32;
  EXPECT_TRUE(pvr_gpu_rtt_matches(*rt, ts));
  EXPECT_EQ(pvr_gpu_texture_view(*rt, *r, s), view);
  EXPECT_EQ(rt->pvr_gpu_tex_hits, 1u);
  // Each case changes one field of a fresh copy. The address case moves 0x800 bytes, still inside
  // the 64 x 32 x 2 = 0x1000 bytes of the target: lying within it is not enough, the start has to
  // be equal.
  struct Miss {
    const char* what;
    void (*change)(PVRDeferredState&);
  } misses[] = {
      {"size", [](PVRDeferredState& x) { x.tex_width = 32; }},
      {"format", [](PVRDeferredState& x) { x.pixel_format = 0; }},
      {"twiddled", [](PVRDeferredState& x) { x.scan_order = 0; }},
      {"address", [](PVRDeferredState& x) { x.tex_addr += 0x800; }},
  };
  for (const Miss& m : misses) {
    PVRDeferredState t = s;
    m.change(t);
    EXPECT_NE(pvr_gpu_texture_view(*rt, *r, t), view) << m.what;
  }
}

TEST_F(D3D11Texture, ARenderTargetHitSamplesWithoutAlpha) {
  latch_target(0x04100000u, 64, 32, 64);
  ASSERT_TRUE(pvr_gpu_capture_render_to_texture(*rt, *r));
  // The frames below are to sample the target, not be rendered into it, so the mark left by
  // latch_target is taken back.
  rt->pvr_render_deferred = 0;
  PVRDeferredState s = textured(64, 32);
  s.pixel_format = 1;
  s.scan_order = 1;
  s.tex_addr = 0x00100000u;
  s.texture_alpha = 1;
  ASSERT_TRUE(frame_with(s)) << err;
  PVRGPUDrawState ds;
  // The constant buffer keeps what the last draw wrote. The frame has a single draw, so these are
  // its constants.
  std::memcpy(&ds, dev.bytes(r->draw_constants).data(), sizeof ds);
  EXPECT_EQ(ds.flags2[2], 0u) << "RGB565 has no alpha: the sampled alpha is 1";
  EXPECT_EQ(ds.flags0[0], 1u);
  s.tex_addr = 0x00200000u;  // no target there: the texels' alpha counts
  s.texels = texels(64 * 32);
  ASSERT_TRUE(frame_with(s)) << err;
  std::memcpy(&ds, dev.bytes(r->draw_constants).data(), sizeof ds);
  EXPECT_EQ(ds.flags2[2], 1u);
}

TEST_F(D3D11Texture, TheCpuDecoderWritesAnOverlappingTargetBackFirst) {
  latch_target(0x04000000u, 8, 8, 8);
  dev.pixels(r->colour_target).assign(kPVRFramePixels, 0xFFFF0000u);
  ASSERT_TRUE(pvr_gpu_capture_render_to_texture(*rt, *r));
  // Zeros make a missing write-back visible: the decoder would then read black instead of red.
  std::memset(&rt->vram[0], 0, 128);
  PVRTextureState ts;
  ts.texture = 1;
  ts.pixel_format = 1;
  ts.scan_order = 1;
  ts.tex_width = 8;
  ts.tex_height = 8;
  ts.tex_addr = 0;
  ts.sequence = 1;
  const std::shared_ptr<const std::vector<u32>> t = pvr_current_texture_snapshot(*rt, ts);
  ASSERT_TRUE(t);
  // Red survives the trip through 16 bits unchanged: 0xFF0000 is stored as 0xF800, and its five
  // full bits expand to 0xFF again.
  EXPECT_EQ((*t)[0], 0xFFFF0000u) << "decoded from the written-back RGB565, not the stale zeros";
  EXPECT_EQ((*t)[63], 0xFFFF0000u);
  EXPECT_EQ(rt->pvr_gpu_rtt_writebacks, 1u);
}

TEST_F(D3D11Texture, ADrawnFrameInVideoRamIsCapturedNotShown) {
  latch_target(0x04000000u, 640, 480, 640);
  PVRDeferredState s;
  ASSERT_TRUE(frame_with(s)) << err;
  EXPECT_EQ(rt->pvr_gpu_rtt_captures, 1u);
  // A frame rendered to video RAM is a texture for later, so it must neither count as a new
  // picture nor be copied for display.
  EXPECT_FALSE(rt->pvr_gpu_frame_fresh);
  EXPECT_EQ(rt->pvr_gpu_display_copies, 0u);
  // The number is the ordinal of the call that fails, so the count so far plus one means the next.
  // The state is untextured, which leaves the capture's own texture as that next creation.
  dev.fail("CreateTexture2D", dev.count("CreateTexture2D") + 1, 0x8007000Eu);
  EXPECT_FALSE(frame_with(s));
  EXPECT_EQ(rt->pvr_gpu_error, "CreateTexture2D(RTT) failed (HRESULT=0x8007000E)");
}

TEST_F(D3D11Texture, PresentBuildsASwapChainOnceAndRebuildsItForANewWindow) {
  OPEN_OR_SKIP(*rt);
  PVRD3D11RendererBackend& b = pvr_d3d11_backend();
  // No frame has been drawn, so the scanout is marked valid by hand to give present something to
  // show.
  rt->pvr_gpu_scanout_valid = 1;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(b.present(*rt));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[PVR GPU] DXGI scanout ready (640x480 native backbuffer -> "), std::string::npos) << out;
  EXPECT_NE(out.find(" client, Present sync=0, aspect="), std::string::npos) << out;
  EXPECT_NE(out.find(", video-scaler=v8.4/dxgi-blit-native-copy)\n"), std::string::npos) << out;
  const PVRD3DHandle chain = r->swap_chain;
  // Each present ends with these two calls: the scanout is copied to the back buffer first, then
  // shown.
  EXPECT_EQ(dev.since(dev.calls.size() - 2),
            (std::vector<std::string>{
                "CopyResource " + std::to_string(r->back_buffer) + " <- " + std::to_string(r->display_scanout),
                "Present " + std::to_string(chain) + " sync=0 flags=0"}));
  EXPECT_TRUE(b.present(*rt));
  EXPECT_EQ(dev.count("CreateSwapChain"), 1);
  EXPECT_EQ(rt->pvr_gpu_presents, 2u);

  // A failed present: counted, kept silently, the next one rebuilds.
  dev.fail("Present", 3, 0x887A0001u);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(b.present(*rt));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(rt->pvr_gpu_error, "IDXGISwapChain::Present failed (HRESULT=0x887A0001)");
  EXPECT_EQ(rt->pvr_gpu_present_failures, 1u);
  // The failed chain is let go at once, which is what makes the next present build another.
  EXPECT_EQ(dev.objects.at(chain).refs, 0);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(b.present(*rt));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(dev.count("CreateSwapChain"), 2);

  // A closed and reopened window gets its own swap chain.
  dc_pvr_close_window(*rt);
  // Without a window there is nothing to present to, and the call fails.
  EXPECT_FALSE(b.present(*rt));
  OPEN_OR_SKIP(*rt);
  testing::internal::CaptureStdout();
  const bool ok = b.present(*rt);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  // The chain remembers the window it was made for; comparing the two is how a reopened window is
  // noticed.
  EXPECT_EQ(r->swap_chain_window, rt->video_output.window_handle);
}

TEST_F(D3D11Texture, SwapChainFailuresAreReportedAndCreationIsNotRetried) {
  OPEN_OR_SKIP(*rt);
  PVRD3D11RendererBackend& b = pvr_d3d11_backend();
  rt->pvr_gpu_scanout_valid = 1;
  struct Case {
    PVRD3DSwapStep step;
    const char* text;
  } cases[] = {
      {PVRD3DSwapStep::QueryDevice, "Query IDXGIDevice failed (HRESULT=0x80004005)"},
      {PVRD3DSwapStep::GetAdapter, "IDXGIDevice::GetAdapter failed (HRESULT=0x80004005)"},
      {PVRD3DSwapStep::GetParent, "IDXGIAdapter::GetParent failed (HRESULT=0x80004005)"},
  };
  // A creation that fails part-way still counts as a CreateSwapChain call, so the ordinal to fail
  // rises by one with each case.
  int n = 0;
  for (const Case& c : cases) {
    dev.swap_fail_step = c.step;
    dev.fail("CreateSwapChain", ++n, kPVRHResultFail);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(b.present(*rt));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("[PVR GPU] ") + c.text + "\n");
    EXPECT_FALSE(r->swap_chain_failed) << "tried again next time";
  }
  // Now the chain itself is created and fetching its back buffer fails. Unlike the three failures
  // above, this one sets swap_chain_failed.
  dev.fail("GetBuffer", 1, kPVRHResultFail);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(b.present(*rt));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[PVR GPU] IDXGISwapChain::GetBuffer failed (HRESULT=0x80004005)\n");
  EXPECT_TRUE(r->swap_chain_failed);
  // With the flag set, the next present has to fail without asking the device for a chain again.
  const int creates = dev.count("CreateSwapChain");
  EXPECT_FALSE(b.present(*rt));
  EXPECT_EQ(dev.count("CreateSwapChain"), creates) << "final for the process";
  // Three failed steps, the failed GetBuffer and the refused present after it: each unsuccessful
  // present counts, including the one that never reached the device.
  EXPECT_EQ(rt->pvr_gpu_present_failures, 5u);
}

}  // namespace
