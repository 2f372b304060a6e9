// The same frame lists drawn by the Direct3D 11 back end on the host's real
// device and by the software renderer: every channel within 2 of software on
// all but at most 1 % of the pixels (edges rasterise differently). Needs a
// host device: natively, and under Wine without a display, it skips. The
// pixel program goes in without its two discards (some compilers refuse
// them); the scenes need neither the tile clip nor punch-through.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/pvr_d3d11.h"
#include "runtime/pvr/pvr_host.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/pvr_soft.h"
#include "window_test_util.h"

namespace {

using namespace maltavane_generated;

// Renders one hand-built scene twice on the same runtime, first with the software bands and then
// with the GPU path, and compares the two frames read from soft_fb[0]. The scene is kept apart
// from the runtime so that put can load it again after pvr_clear_targets has emptied the lists. A
// second test follows the swap chain through presenting, closing the window and opening a new one.
// Both tests install the edited pixel program before pvr_gpu_initialize and release the GPU state
// at the end.
struct Lists {
  std::vector<PVRSoftVertex> vertices;
  std::vector<u32> indices;
  std::vector<PVRDeferredOpaqueRun> runs;
  std::vector<PVRDeferredTriangle> translucent;
  std::vector<PVRDeferredState> states;
};

// Copies rather than moves, so the same lists can feed both renderers. Call it after
// pvr_clear_targets, which empties the vertex, index and run lists.
void put(DCRuntime& rt, const Lists& l) {
  rt.soft_vertices = l.vertices;
  rt.soft_indices = l.indices;
  rt.opaque_runs = l.runs;
  rt.translucent_tris = l.translucent;
  rt.deferred_states = l.states;
}

PVRSoftVertex vtx(float x, float y, float z, u32 colour, float u = 0, float v = 0) {
  PVRSoftVertex p;
  p.x = x;
  p.y = y;
  p.z = z;
  p.u = u;
  p.v = v;
  p.colour = colour;
  return p;
}

// Opaque Gouraud triangles crossing in depth, a textured quad (decal, point
// filter) and blended translucent triangles over them.
Lists scene() {
  // Runs and translucent triangles name their state by its position in l.states, so the push order
  // below fixes the numbers: 0 opaque, 1 textured, 2 translucent.
  Lists l;
  PVRDeferredState opaque;
  opaque.list_type = 0;
  opaque.gouraud = 1;
  opaque.use_alpha = 1;
  opaque.depth_mode = 6;
  opaque.z_write = 1;
  opaque.src_alpha = 1;
  opaque.dst_alpha = 0;
  l.states.push_back(opaque);
  PVRDeferredState tex = opaque;
  tex.texture = 1;
  tex.shading = 0;
  tex.tex_width = 8;
  tex.tex_height = 8;
  tex.texture_alpha = 1;
  tex.clamp_uv = 3;
  auto texels = std::make_shared<std::vector<u32>>(64);
  // Row plus column parity gives a checkerboard: texel 0 is 0xFF2040A0, while texel 1 (row 0,
  // column 1) and texel 8 (row 1, column 0) are 0xFFE0C020.
  for (u32 i = 0; i < 64; ++i) (*texels)[i] = ((i / 8 + i % 8) & 1) ? 0xFFE0C020u : 0xFF2040A0u;
  tex.texels = texels;
  l.states.push_back(tex);
  PVRDeferredState trans = opaque;
  trans.list_type = 2;
  trans.src_alpha = 4;
  trans.dst_alpha = 5;
  trans.z_write = 0;
  l.states.push_back(trans);

  // Appends three vertices and returns the index of the first, taken before the insert. The caller
  // still has to add the indices or the translucent triangle that use them.
  const auto tri = [&](const PVRSoftVertex& a, const PVRSoftVertex& b, const PVRSoftVertex& c) {
    const u32 base = static_cast<u32>(l.vertices.size());
    l.vertices.insert(l.vertices.end(), {a, b, c});
    return base;
  };
  u32 b = tri(vtx(40, 40, 0.5f, 0xFFFF0000u), vtx(600, 80, 0.1f, 0xFF00FF00u), vtx(100, 440, 0.9f, 0xFF0000FFu));
  l.indices.insert(l.indices.end(), {b, b + 1, b + 2});
  b = tri(vtx(620, 30, 0.8f, 0xFFFFFF00u), vtx(560, 460, 0.2f, 0xFF00FFFFu), vtx(30, 300, 0.3f, 0xFFFF00FFu));
  l.indices.insert(l.indices.end(), {b, b + 1, b + 2});
  // One run draws both triangles: state 0, starting at index 0, 6 indices long.
  l.runs.push_back({0, 0, 6, 0});
  // The quad lies at z 1.0, above the largest opaque z of 0.9 and below the 2.0 of the translucent
  // triangles. With larger z being nearer, it covers the first and is covered by the second.
  const u32 q = static_cast<u32>(l.vertices.size());
  l.vertices.insert(l.vertices.end(), {vtx(400, 200, 1.0f, 0xFFFFFFFFu, 0, 0), vtx(560, 200, 1.0f, 0xFFFFFFFFu, 1, 0),
                                       vtx(400, 360, 1.0f, 0xFFFFFFFFu, 0, 1), vtx(560, 360, 1.0f, 0xFFFFFFFFu, 1, 1)});
  const u32 first = static_cast<u32>(l.indices.size());
  // Both halves share the edge q + 1 to q + 2 and wind the same way, so a culling rule would treat
  // them alike.
  l.indices.insert(l.indices.end(), {q, q + 1, q + 2, q + 2, q + 1, q + 3});
  l.runs.push_back({1, first, 6, 0});
  for (u32 k = 0; k < 3; ++k) {
    const float x = 120.0f + k * 140.0f;
    const u32 t =
        tri(vtx(x, 120, 2.0f, 0x80FFFFFFu), vtx(x + 200, 160, 2.0f, 0x60FF8000u), vtx(x + 60, 400, 2.0f, 0xA00080FFu));
    // The depth sums are set by hand to 6, 5 and 4 although all three triangles lie at z 2.0.
    // Sorting puts the smallest sum first, so k = 2 is drawn first and k = 0 last, which gives
    // their overlaps one definite blend order.
    l.translucent.push_back({t, t + 1, t + 2, 2, 6.0f - k, k});
  }
  return l;
}

// off counts pixels beyond the tolerance; worst is the largest channel difference of the whole
// frame, kept even when it is within the tolerance.
struct Diff {
  u64 off = 0;
  int worst = 0;
};

Diff compare(const std::vector<u32>& a, const std::vector<u32>& b) {
  Diff d;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int worst = 0;
    // Shifts 0, 8 and 16 cover blue, green and red; alpha at bit 24 is not compared. A pixel
    // counts once however many channels differ: 0xFF102030 against 0xFF102333 is 3 off in two
    // channels and adds 1 to d.off.
    for (int sh = 0; sh < 24; sh += 8) {
      worst = std::max(worst, std::abs(static_cast<int>((a[i] >> sh) & 0xFF) - static_cast<int>((b[i] >> sh) & 0xFF)));
    }
    if (worst > 2) d.off += 1;
    d.worst = std::max(d.worst, worst);
  }
  return d;
}

// The header is fixed at 640 by 480, so px must hold 307200 pixels. If the file can't be opened
// nothing is written, and the test result doesn't depend on it.
void write_ppm(const std::string& path, const std::vector<u32>& px) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fprintf(f, "P6\n640 480\n255\n");
    for (u32 p : px) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                    static_cast<unsigned char>(p)};
      std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
  }
}

TEST(D3D11Equality, TheGpuDrawsTheSceneAsSoftwareDoes) {
  if (pvr_d3d11_host_device() == nullptr) GTEST_SKIP() << "no Direct3D 11 device on this host";
  std::string ps = pvr_gpu_product_shader_text(PVRD3DShaderKind::Pixel);
  // Erases the 7 letters of the keyword and leaves the semicolon behind as an empty statement, so
  // the program still parses.
  for (size_t at; (at = ps.find("discard")) != std::string::npos;) ps.erase(at, 7);
  pvr_gpu_set_shader_texts("", ps, "");
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_gpu = 1;
  rt->pvr_gpu_readback = 1;
  // Captures what initialization prints so that it can serve as the skip reason. The capture is
  // ended before any return.
  testing::internal::CaptureStderr();
  const bool ready = pvr_gpu_initialize(*rt);
  const std::string err = testing::internal::GetCapturedStderr();
  // Placed ahead of the skip so that it runs whether or not the renderer came up.
  pvr_gpu_set_shader_texts("", "", "");
  if (!ready) GTEST_SKIP() << "the device gives no renderer here: " << err;

  const Lists l = scene();
  pvr_clear_targets(*rt);
  put(*rt, l);
  pvr_soft_render_bands(*rt, 2);
  // A copy is needed because the GPU frame is read from the same soft_fb[0] further down.
  const std::vector<u32> soft = rt->soft_fb[0];

  // Wipes the software pixels as well, so a GPU path that wrote nothing can't pass by leaving the
  // old frame in place.
  pvr_clear_targets(*rt);
  put(*rt, l);
  // Set by hand because the lists were put in directly instead of coming from a replay.
  rt->pvr_gpu_frame_pending = 1;
  ASSERT_TRUE(pvr_gpu_render_frame(*rt)) << rt->pvr_gpu_error;
  const std::vector<u32> gpu = rt->soft_fb[0];

  const Diff d = compare(soft, gpu);
  // The 1 % limit in whole numbers: of 307200 pixels, 3072 may be off and 3073 fail.
  const bool ok = d.off * 100 <= soft.size();
  std::printf("[equality] %llu of %zu pixels off by more than 2, worst channel difference %d\n",
              static_cast<unsigned long long>(d.off), soft.size(), d.worst);
  if (!ok) {
    const std::string dir = ::testing::TempDir();
    write_ppm(dir + "mlv_equality_soft.ppm", soft);
    write_ppm(dir + "mlv_equality_gpu.ppm", gpu);
  }
  EXPECT_TRUE(ok) << d.off << " pixels off by more than 2 (worst " << d.worst << "); frames kept in "
                  << ::testing::TempDir();
  // Two renderers that both drew nothing would agree, so this looks at x 120, y 200, where the
  // first opaque triangle spans about x 64 to 433.
  EXPECT_NE(gpu[200 * 640 + 120], 0xFF101018u) << "the scene was drawn at all";
  // x 480, y 280 is the centre of the quad; soft[0] is the top left corner, which no triangle
  // reaches.
  EXPECT_NE(gpu[280 * 640 + 480], soft[0]) << "the textured quad too";
  pvr_gpu_release_state();
}

TEST(D3D11Equality, TheSwapChainPresentsAndIsRebuiltForANewWindow) {
  if (pvr_d3d11_host_device() == nullptr) GTEST_SKIP() << "no Direct3D 11 device on this host";
  std::string ps = pvr_gpu_product_shader_text(PVRD3DShaderKind::Pixel);
  for (size_t at; (at = ps.find("discard")) != std::string::npos;) ps.erase(at, 7);
  pvr_gpu_set_shader_texts("", ps, "");
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_gpu = 1;
  testing::internal::CaptureStderr();
  const bool ready = pvr_gpu_initialize(*rt);
  const std::string err = testing::internal::GetCapturedStderr();
  pvr_gpu_set_shader_texts("", "", "");
  if (!ready) GTEST_SKIP() << "the device gives no renderer here: " << err;
  OPEN_OR_SKIP(*rt);
  PVRRendererBackend* b = pvr_renderer_backend(*rt);
  ASSERT_NE(b, nullptr);
  // A software frame latched into the scanout texture, then shown.
  for (u32 i = 0; i < kPVRFramePixels; ++i) rt->soft_fb[2][i] = 0xFF000000u | (i % 640) << 8;
  b->latch_frame(*rt);
  EXPECT_TRUE(b->present(*rt)) << rt->pvr_gpu_error;
  EXPECT_TRUE(b->present(*rt)) << rt->pvr_gpu_error;
  // The two calls above make up this count; the first opening of the window, before any frame was
  // latched, adds nothing to it.
  EXPECT_EQ(rt->pvr_gpu_presents, 2u);
  // Kept to show below that the new window gets a different chain and not the old handle.
  const PVRD3DHandle first = pvr_gpu_state()->swap_chain;
  EXPECT_NE(first, 0u);
  dc_pvr_close_window(*rt);
  // With no window, present reports failure and leaves the count alone, as the total of 4 below
  // relies on.
  EXPECT_FALSE(b->present(*rt));
  OPEN_OR_SKIP(*rt);
  EXPECT_TRUE(b->present(*rt)) << rt->pvr_gpu_error;
  EXPECT_EQ(pvr_gpu_state()->swap_chain_window, rt->video_output.window_handle);
  EXPECT_NE(pvr_gpu_state()->swap_chain, first);
  EXPECT_EQ(rt->pvr_gpu_presents, 4u) << "opening the window presents once itself";
  dc_pvr_close_window(*rt);
  pvr_gpu_release_state();
}

}  // namespace
