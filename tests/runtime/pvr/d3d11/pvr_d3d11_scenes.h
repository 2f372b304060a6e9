// Frame lists drawn by both renderers: the equality scene of the Direct3D 11
// road and the many-small-triangles scene its frame-rate program also times,
// and the back end's set-up with the test texts.
#pragma once
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"
#include "runtime/pvr/pvr_types.h"

namespace d3d11_scenes {

using namespace maltavane_generated;

struct Lists {
  std::vector<PVRSoftVertex> vertices;
  std::vector<u32> indices;
  std::vector<PVRDeferredOpaqueRun> runs;
  std::vector<PVRDeferredTriangle> translucent;
  std::vector<PVRDeferredState> states;
};

inline void put(DCRuntime& rt, const Lists& l) {
  rt.soft_vertices = l.vertices;
  rt.soft_indices = l.indices;
  rt.opaque_runs = l.runs;
  rt.translucent_tris = l.translucent;
  rt.deferred_states = l.states;
}

inline PVRSoftVertex vtx(float x, float y, float z, u32 colour, float u = 0, float v = 0) {
  PVRSoftVertex p;
  p.x = x;
  p.y = y;
  p.z = z;
  p.u = u;
  p.v = v;
  p.colour = colour;
  return p;
}

// The opaque Gouraud state the scenes start from: alpha on, depth "greater
// or equal" with writes, one-zero blending.
inline PVRDeferredState opaque_gouraud() {
  PVRDeferredState s;
  s.list_type = 0;
  s.gouraud = 1;
  s.use_alpha = 1;
  s.depth_mode = 6;
  s.z_write = 1;
  s.src_alpha = 1;
  s.dst_alpha = 0;
  return s;
}

// The whole frame as one opaque Gouraud quad at depth 0.5, drawn in state 0.
inline void gouraud_background(Lists& l) {
  l.vertices = {vtx(0, 0, 0.5f, 0xFF203040u), vtx(640, 0, 0.5f, 0xFF602010u), vtx(0, 480, 0.5f, 0xFF104060u),
                vtx(640, 480, 0.5f, 0xFF406020u)};
  l.indices = {0, 1, 2, 2, 1, 3};
  l.runs.push_back({0, 0, 6, 0});
}

// A square `side` pixels wide at (x, y), depth 1, the whole texture across
// it, one colour a corner (top left, top right, bottom left, bottom right):
// an opaque run of two triangles in `state`.
inline void opaque_square(Lists& l, u32 state, float x, float y, float side, const u32 (&colour)[4]) {
  const u32 q = static_cast<u32>(l.vertices.size());
  l.vertices.insert(l.vertices.end(),
                    {vtx(x, y, 1.0f, colour[0], 0, 0), vtx(x + side, y, 1.0f, colour[1], 1, 0),
                     vtx(x, y + side, 1.0f, colour[2], 0, 1), vtx(x + side, y + side, 1.0f, colour[3], 1, 1)});
  const u32 first = static_cast<u32>(l.indices.size());
  l.indices.insert(l.indices.end(), {q, q + 1, q + 2, q + 2, q + 1, q + 3});
  l.runs.push_back({state, first, 6, 0});
}

// Opaque Gouraud triangles crossing in depth, a textured quad (decal, point
// filter) and blended translucent triangles over them.
inline Lists scene() {
  Lists l;
  const PVRDeferredState opaque = opaque_gouraud();
  l.states.push_back(opaque);
  PVRDeferredState tex = opaque;
  tex.texture = 1;
  tex.shading = 0;
  tex.tex_width = 8;
  tex.tex_height = 8;
  tex.texture_alpha = 1;
  tex.clamp_uv = 3;
  auto texels = std::make_shared<std::vector<u32>>(64);
  for (u32 i = 0; i < 64; ++i) (*texels)[i] = ((i / 8 + i % 8) & 1) ? 0xFFE0C020u : 0xFF2040A0u;
  tex.texels = texels;
  l.states.push_back(tex);
  PVRDeferredState trans = opaque;
  trans.list_type = 2;
  trans.src_alpha = 4;
  trans.dst_alpha = 5;
  trans.z_write = 0;
  l.states.push_back(trans);

  const auto tri = [&](const PVRSoftVertex& a, const PVRSoftVertex& b, const PVRSoftVertex& c) {
    const u32 base = static_cast<u32>(l.vertices.size());
    l.vertices.insert(l.vertices.end(), {a, b, c});
    return base;
  };
  u32 b = tri(vtx(40, 40, 0.5f, 0xFFFF0000u), vtx(600, 80, 0.1f, 0xFF00FF00u), vtx(100, 440, 0.9f, 0xFF0000FFu));
  l.indices.insert(l.indices.end(), {b, b + 1, b + 2});
  b = tri(vtx(620, 30, 0.8f, 0xFFFFFF00u), vtx(560, 460, 0.2f, 0xFF00FFFFu), vtx(30, 300, 0.3f, 0xFFFF00FFu));
  l.indices.insert(l.indices.end(), {b, b + 1, b + 2});
  l.runs.push_back({0, 0, 6, 0});
  opaque_square(l, 1, 400, 200, 160, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  for (u32 k = 0; k < 3; ++k) {
    const float x = 120.0f + k * 140.0f;
    const u32 t =
        tri(vtx(x, 120, 2.0f, 0x80FFFFFFu), vtx(x + 200, 160, 2.0f, 0x60FF8000u), vtx(x + 60, 400, 2.0f, 0xA00080FFu));
    l.translucent.push_back({t, t + 1, t + 2, 2, 6.0f - k, k});
  }
  return l;
}

// 10,000 small blended triangles (sides up to 12 pixels) over one opaque
// Gouraud background, in 16 translucent states: in 16 groups of one state
// each (at 16 depths), or, `interleaved`, the state changing from each
// triangle to the next at one depth.
inline Lists small_blended_scene(bool interleaved) {
  Lists l;
  const PVRDeferredState back = opaque_gouraud();
  l.states.push_back(back);
  for (u32 k = 0; k < 16; ++k) {
    PVRDeferredState t = back;
    t.list_type = 2;
    t.z_write = 0;
    t.src_alpha = k % 2 ? 4 : 1;
    t.dst_alpha = k % 2 ? 5 : 1;
    t.sequence = k + 1;
    l.states.push_back(t);
  }
  gouraud_background(l);
  std::mt19937 g(30);
  std::uniform_real_distribution<float> xs(0.0f, 628.0f), ys(0.0f, 468.0f), side(2.0f, 12.0f);
  for (u32 t = 0; t < 10000; ++t) {
    const float x = xs(g), y = ys(g);
    const u32 base = static_cast<u32>(l.vertices.size());
    const u32 c = 0x80000000u | (g() & 0xFFFFFF);
    const u32 group = interleaved ? t % 16 : t / 625;
    const float z = interleaved ? 2.0f : 1.5f + 0.1f * static_cast<float>(group);
    l.vertices.insert(l.vertices.end(), {vtx(x, y, z, c), vtx(x + side(g), y, z, c), vtx(x, y + side(g), z, c)});
    l.translucent.push_back({base, base + 1, base + 2, 1 + group, 3.0f * z, t});
  }
  return l;
}

// Sets up the back end with the test texts (the product's pixel program
// without its discards, which some compilers refuse); false when the host
// gives no renderer.
inline bool set_up_with_test_texts(DCRuntime& rt) {
  std::string ps = pvr_gpu_product_shader_text(PVRD3DShaderKind::Pixel);
  for (size_t at; (at = ps.find("discard")) != std::string::npos;) ps.erase(at, 7);
  pvr_gpu_set_shader_texts("", ps, "");
  const bool ready = pvr_gpu_initialize(rt);
  pvr_gpu_set_shader_texts("", "", "");
  return ready;
}

}  // namespace d3d11_scenes
