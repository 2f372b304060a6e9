// Small helpers for the software renderer tests: a cleared machine, vertices
// and render states.
#pragma once
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/soft/pvr_soft.h"
#include "runtime/pvr/ta/pvr_ta.h"

namespace soft_test {

using namespace maltavane_generated;

inline std::unique_ptr<DCRuntime> cleared() {
  auto rt = std::make_unique<DCRuntime>();
  pvr_clear_targets(*rt);
  return rt;
}

inline PVRSoftVertex vert(float x, float y, float z = 1.0f, u32 colour = 0xFFFFFFFFu, float u = 0, float v = 0,
                          u32 offset = 0, u8 source = 1) {
  PVRSoftVertex p;
  p.x = x, p.y = y, p.z = z, p.u = u, p.v = v;
  p.colour = colour;
  p.offset_colour = offset;
  p.source = source;
  return p;
}

// An opaque, untextured state that always passes the depth test and writes depth.
inline PVRRenderState plain() {
  PVRRenderState s;
  s.depth_mode = 7;
  s.z_write = 1;
  s.vertex_type = 0;
  return s;
}

inline u32 px(const DCRuntime& rt, int x, int y) { return rt.soft_fb[0][static_cast<size_t>(y) * 640 + x]; }
inline float dz(const DCRuntime& rt, int x, int y) { return rt.depth_buf[static_cast<size_t>(y) * 640 + x]; }

// Draws a triangle with the current state over the whole frame.
inline void draw(DCRuntime& rt, const PVRSoftVertex& a, const PVRSoftVertex& b, const PVRSoftVertex& c,
                 const PVRTexelSnapshot& snap = {}, const PVRDeferredState* st = nullptr, i32 first = 0,
                 i32 last = 479) {
  pvr_soft_raster_triangle(rt, a, b, c, st, snap, first, last, true);
}

// A rectangle (x0, y0)-(x1, y1) as two triangles.
inline void quad(DCRuntime& rt, float x0, float y0, float x1, float y1, float z, u32 colour,
                 const PVRTexelSnapshot& snap = {}, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
  draw(rt, vert(x0, y0, z, colour, u0, v0), vert(x1, y0, z, colour, u1, v0), vert(x0, y1, z, colour, u0, v1), snap);
  draw(rt, vert(x1, y0, z, colour, u1, v0), vert(x1, y1, z, colour, u1, v1), vert(x0, y1, z, colour, u0, v1), snap);
}

inline u64 count_not(const DCRuntime& rt, u32 colour) {
  u64 n = 0;
  for (u32 p : rt.soft_fb[0]) n += p != colour;
  return n;
}

}  // namespace soft_test
