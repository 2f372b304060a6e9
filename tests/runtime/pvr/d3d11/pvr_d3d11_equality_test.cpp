// The same frame lists drawn by the Direct3D 11 back end on the host's real
// device and by the software renderer: every channel within 2 of software on
// all but at most 1 % of the pixels (edges rasterise differently). Needs a
// host device: natively, and under Wine without a display, it skips. The
// pixel program goes in without its two discards (some compilers refuse
// them); the scenes need neither the tile clip nor punch-through.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pvr_d3d11_scenes.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/soft/pvr_soft.h"
#include "runtime/pvr/texture/pvr_texture.h"
#include "runtime/pvr/window_test_util.h"

namespace {

using namespace maltavane_generated;
using d3d11_scenes::Lists;
using d3d11_scenes::put;
using d3d11_scenes::scene;

struct Diff {
  u64 off = 0;
  int worst = 0;
};

int channel_difference(u32 a, u32 b) {
  int worst = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    worst = std::max(worst, std::abs(static_cast<int>((a >> sh) & 0xFF) - static_cast<int>((b >> sh) & 0xFF)));
  }
  return worst;
}

// Pixels whose worst colour channel differs by more than `limit`.
Diff compare(const std::vector<u32>& a, const std::vector<u32>& b, int limit) {
  Diff d;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int worst = channel_difference(a[i], b[i]);
    if (worst > limit) d.off += 1;
    d.worst = std::max(d.worst, worst);
  }
  return d;
}

// The folder a failing comparison keeps its pictures in: MLV_D3D_OUT (the
// road's output folder) or the test framework's temporary folder.
std::string output_folder() {
  const char* dir = std::getenv("MLV_D3D_OUT");
  std::string out = dir != nullptr && *dir != 0 ? dir : ::testing::TempDir();
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
  return out;
}

u32 crc32(const u8* p, size_t n, u32 crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_be32(std::vector<u8>& out, u32 v) {
  for (int sh = 24; sh >= 0; sh -= 8) out.push_back(static_cast<u8>(v >> sh));
}

void put_chunk(std::vector<u8>& out, const char* type, const std::vector<u8>& data) {
  put_be32(out, static_cast<u32>(data.size()));
  const size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, crc32(out.data() + at, out.size() - at));
}

// An RGB PNG of a 640x480 frame, its image data in stored (uncompressed)
// deflate blocks.
bool write_png(const std::string& path, const std::vector<u32>& px) {
  std::vector<u8> raw;
  raw.reserve(kPVRFrameHeight * (1 + kPVRFrameWidth * 3));
  for (u32 y = 0; y < kPVRFrameHeight; ++y) {
    raw.push_back(0);
    for (u32 x = 0; x < kPVRFrameWidth; ++x) {
      const u32 p = y * kPVRFrameWidth + x < px.size() ? px[y * kPVRFrameWidth + x] : 0;
      raw.insert(raw.end(), {static_cast<u8>(p >> 16), static_cast<u8>(p >> 8), static_cast<u8>(p)});
    }
  }
  std::vector<u8> z = {0x78, 0x01};
  for (size_t at = 0; at < raw.size();) {
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.insert(z.end(), {static_cast<u8>(n), static_cast<u8>(n >> 8), static_cast<u8>(~n), static_cast<u8>(~n >> 8)});
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  u32 a = 1, b = 0;
  for (u8 c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(z, b << 16 | a);
  std::vector<u8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<u8> header;
  put_be32(header, kPVRFrameWidth);
  put_be32(header, kPVRFrameHeight);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", z);
  put_chunk(png, "IEND", {});
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

// Keeps <name>-soft.png, <name>-gpu.png and <name>-diff.png (pixels off by
// more than `limit` red, the others their difference brightened) and says
// where.
std::string keep_pictures(const std::string& name, const std::vector<u32>& soft, const std::vector<u32>& gpu,
                          int limit) {
  const std::string dir = output_folder();
  std::vector<u32> diff(soft.size());
  for (size_t i = 0; i < soft.size() && i < gpu.size(); ++i) {
    const int worst = channel_difference(soft[i], gpu[i]);
    const u32 grey = static_cast<u32>(std::min(255, worst * 32));
    diff[i] = worst > limit ? 0xFFFF0000u : 0xFF000000u | grey << 16 | grey << 8 | grey;
  }
  const bool ok = write_png(dir + name + "-soft.png", soft) && write_png(dir + name + "-gpu.png", gpu) &&
                  write_png(dir + name + "-diff.png", diff);
  return ok ? "pictures kept as " + dir + name + "-{soft,gpu,diff}.png" : "pictures could not be written to " + dir;
}

// Every colour channel of the GPU's frame within `limit` of software's on
// all but at most 1 % of the pixels. Says how many were off ("[<tag>] ...");
// when too many were, keeps the pictures as <name>-*.png and says where.
::testing::AssertionResult near_software(const char* tag, const std::string& name, const std::vector<u32>& soft,
                                         const std::vector<u32>& gpu, int limit) {
  const Diff d = compare(soft, gpu, limit);
  std::printf("[%s] %llu of %zu pixels off by more than %d, worst channel difference %d\n", tag,
              static_cast<unsigned long long>(d.off), soft.size(), limit, d.worst);
  if (d.off * 100 <= soft.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << d.off << " pixels off by more than " << limit << " (worst " << d.worst
                                       << "); " << keep_pictures(name, soft, gpu, limit);
}

// A runtime on the GPU road with the back end set up with the test texts
// (the product's pixel program without its discards), `readback` when the
// frames come back into the software frame buffer; null, with the reason in
// `why`, when the host has no device or the device gives no renderer.
std::unique_ptr<DCRuntime> gpu_runtime(bool readback, std::string& why) {
  if (pvr_d3d11_host_device() == nullptr) {
    why = "no Direct3D 11 device on this host";
    return nullptr;
  }
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_gpu = 1;
  if (readback) rt->pvr_gpu_readback = 1;
  testing::internal::CaptureStderr();
  const bool ready = d3d11_scenes::set_up_with_test_texts(*rt);
  const std::string err = testing::internal::GetCapturedStderr();
  if (!ready) {
    why = "the device gives no renderer here: " + err;
    return nullptr;
  }
  return rt;
}

TEST(D3D11Equality, TheGpuDrawsTheSceneAsSoftwareDoes) {
  std::string why;
  const auto rt = gpu_runtime(true, why);
  if (rt == nullptr) GTEST_SKIP() << why;

  const Lists l = scene();
  pvr_clear_targets(*rt);
  put(*rt, l);
  pvr_soft_render_bands(*rt, 2);
  const std::vector<u32> soft = rt->soft_fb[0];

  pvr_clear_targets(*rt);
  put(*rt, l);
  rt->pvr_gpu_frame_pending = 1;
  ASSERT_TRUE(pvr_gpu_render_frame(*rt)) << rt->pvr_gpu_error;
  const std::vector<u32> gpu = rt->soft_fb[0];

  EXPECT_TRUE(near_software("equality", "equality", soft, gpu, 2));
  EXPECT_NE(gpu[200 * 640 + 120], 0xFF101018u) << "the scene was drawn at all";
  EXPECT_NE(gpu[280 * 640 + 480], soft[0]) << "the textured quad too";
  pvr_gpu_release_state();
}

// A frame that samples a 256x256 texture at `offset` (RGB565, scan order):
// a Gouraud background, the texture 1:1 as a decal and modulated by vertex
// colours beside it. `texels` are software's decoded texels, null for the
// GPU, which must find its own render target there.
Lists sampling_scene(u32 offset, std::shared_ptr<const std::vector<u32>> texels) {
  Lists l;
  const PVRDeferredState back = d3d11_scenes::opaque_gouraud();
  l.states.push_back(back);
  PVRDeferredState decal = back;
  decal.texture = 1;
  decal.texture_alpha = 1;
  decal.shading = 0;
  decal.pixel_format = 1;
  decal.scan_order = 1;
  decal.tex_addr = offset;
  decal.tex_width = 256;
  decal.tex_height = 256;
  decal.clamp_uv = 3;
  decal.texels = std::move(texels);
  l.states.push_back(decal);
  PVRDeferredState modulated = decal;
  modulated.shading = 1;
  l.states.push_back(modulated);

  d3d11_scenes::gouraud_background(l);
  d3d11_scenes::opaque_square(l, 1, 40, 40, 256, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  d3d11_scenes::opaque_square(l, 2, 340, 120, 256, {0xFFFFFFFFu, 0xFFFF8040u, 0xFF40C0FFu, 0xFF808080u});
  return l;
}

// The equality scene drawn into video RAM (a 256x256 target, stride 256),
// then sampled by the next frame: the GPU keeps its target as a texture and
// samples that, software writes RGB565 into video RAM and decodes it again.
// Every channel within 8 of software (RGB565 keeps 5 or 6 bits of each) on
// all but at most 1 % of the pixels.
TEST(D3D11Equality, ARenderToTextureFrameIsSampledAsSoftwareSamplesIt) {
  std::string why;
  const auto rt = gpu_runtime(true, why);
  if (rt == nullptr) GTEST_SKIP() << why;
  constexpr u32 kOffset = 0x200000;
  const auto aim_at_video_ram = [&] {
    rt->ta_lists.frame_target[0] = 1;
    rt->ta_lists.frame_target[1] = 0x05000000u | kOffset;
    rt->ta_lists.frame_target[2] = 256;
    rt->ta_lists.frame_target[3] = 256;
    rt->ta_lists.frame_target[4] = 256;
  };

  pvr_clear_targets(*rt);
  put(*rt, scene());
  pvr_soft_render_bands(*rt, 2);
  aim_at_video_ram();
  pvr_soft_write_back_frame(*rt);
  PVRTextureState ts;
  ts.texture = 1;
  ts.scan_order = 1;
  ts.pixel_format = 1;
  ts.tex_width = 256;
  ts.tex_height = 256;
  ts.tex_addr = kOffset;
  auto texels = std::make_shared<std::vector<u32>>(256 * 256);
  pvr_texture_decode(*rt, ts, texels->data());
  pvr_clear_targets(*rt);
  put(*rt, sampling_scene(kOffset, texels));
  pvr_soft_render_bands(*rt, 2);
  const std::vector<u32> soft = rt->soft_fb[0];

  // The GPU's frames: the target first, then the frame that samples it,
  // with no texels of software's and nothing of software's in video RAM.
  std::fill(rt->vram.begin(), rt->vram.end(), u8{0});
  pvr_clear_targets(*rt);
  put(*rt, scene());
  aim_at_video_ram();
  rt->pvr_render_deferred = 1;
  rt->pvr_gpu_frame_pending = 1;
  ASSERT_TRUE(pvr_gpu_render_frame(*rt)) << rt->pvr_gpu_error;
  EXPECT_EQ(rt->pvr_gpu_rtt_captures, 1u);
  rt->pvr_render_deferred = 0;
  pvr_clear_targets(*rt);
  put(*rt, sampling_scene(kOffset, nullptr));
  const u64 hits = rt->pvr_gpu_tex_hits;
  rt->pvr_gpu_frame_pending = 1;
  ASSERT_TRUE(pvr_gpu_render_frame(*rt)) << rt->pvr_gpu_error;
  EXPECT_GE(rt->pvr_gpu_tex_hits - hits, 2u) << "both quads sample the render target";
  const std::vector<u32> gpu = rt->soft_fb[0];

  EXPECT_TRUE(near_software("rtt equality", "rtt", soft, gpu, 8));
  // The sampled frame shows the scene: the decal's centre is the first
  // triangle's, not the clear colour.
  EXPECT_NE(soft[168 * 640 + 168], soft[0]);
  EXPECT_NE(gpu[168 * 640 + 168], gpu[0]);
  pvr_gpu_release_state();
}

// Under the road's script (MLV_D3D_SCREENSHOT set): says the window shows
// the presented frame ("[present] shown N"), then waits for the script's
// verdict on its screenshot of the window, "ok" or what differed.
std::string screenshot_verdict(int n) {
  const std::string path = output_folder() + "present-" + std::to_string(n) + ".result";
  std::remove(path.c_str());
  std::printf("[present] shown %d\n", n);
  std::fflush(stdout);
  for (int i = 0; i < 600; ++i) {
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char text[512] = {};
      const size_t got = std::fread(text, 1, sizeof text - 1, f);
      std::fclose(f);
      std::string verdict(text, got);
      while (!verdict.empty() && (verdict.back() == '\n' || verdict.back() == '\r')) verdict.pop_back();
      if (!verdict.empty()) return verdict;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "no verdict on screenshot " + std::to_string(n) + " within 30 s";
}

TEST(D3D11Equality, TheSwapChainPresentsAndIsRebuiltForANewWindow) {
  std::string why;
  const auto rt = gpu_runtime(false, why);
  if (rt == nullptr) GTEST_SKIP() << why;
  OPEN_OR_SKIP(*rt);
  PVRRendererBackend* b = pvr_renderer_backend(*rt);
  ASSERT_NE(b, nullptr);
  // A software frame latched into the scanout texture, then shown: red
  // across, green down, a blue checkerboard of 32-pixel squares.
  for (u32 y = 0; y < kPVRFrameHeight; ++y) {
    for (u32 x = 0; x < kPVRFrameWidth; ++x) {
      rt->soft_fb[2][y * kPVRFrameWidth + x] =
          0xFF000000u | (x * 255 / 639) << 16 | (y * 255 / 479) << 8 | (((x / 32 + y / 32) & 1) ? 0xE0u : 0x20u);
    }
  }
  const bool screenshots = std::getenv("MLV_D3D_SCREENSHOT") != nullptr;
  if (screenshots) ASSERT_TRUE(write_png(output_folder() + "present-expected.png", rt->soft_fb[2]));
  b->latch_frame(*rt);
  EXPECT_TRUE(b->present(*rt)) << rt->pvr_gpu_error;
  EXPECT_TRUE(b->present(*rt)) << rt->pvr_gpu_error;
  EXPECT_EQ(rt->pvr_gpu_presents, 2u);
  if (screenshots) EXPECT_EQ(screenshot_verdict(1), "ok");
  const PVRD3DHandle first = pvr_gpu_state()->swap_chain;
  EXPECT_NE(first, 0u);
  dc_pvr_close_window(*rt);
  EXPECT_FALSE(b->present(*rt));
  OPEN_OR_SKIP(*rt);
  EXPECT_TRUE(b->present(*rt)) << rt->pvr_gpu_error;
  EXPECT_EQ(pvr_gpu_state()->swap_chain_window, rt->video_output.window_handle);
  EXPECT_NE(pvr_gpu_state()->swap_chain, first);
  EXPECT_EQ(rt->pvr_gpu_presents, 4u) << "opening the window presents once itself";
  if (screenshots) EXPECT_EQ(screenshot_verdict(2), "ok");
  dc_pvr_close_window(*rt);
  pvr_gpu_release_state();
}

}  // namespace
