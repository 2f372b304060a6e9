// Building TA packets for the front-end tests.
#pragma once
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/ta/pvr_ta.h"

namespace ta_test {

using namespace maltavane_generated;

using Packet = std::array<u32, 8>;

// Copying the bytes keeps the exact bit pattern, NaN included, without breaking aliasing rules:
// 1.0f gives 0x3F800000.
inline u32 fbits(float f) {
  u32 u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A polygon global parameter: list type, colour type and the object-control bits.
inline u32 poly_pcw(u32 list, u32 col, bool tex = false, bool offset = false, bool uv16 = false, bool volumes = false) {
  // Shifts bind tighter than the ORs, so each field lands separately: list 2, colour type 1 and
  // texture give 0x82000018.
  return 0x80000000u | list << 24 | col << 4 | u32{tex} << 3 | u32{offset} << 2 | u32{uv16} | u32{volumes} << 6;
}

inline Packet poly(u32 pcw, u32 isp = 0, u32 tsp = 0, u32 tcw = 0, u32 w4 = 0, u32 w5 = 0, u32 w6 = 0, u32 w7 = 0) {
  return {pcw, isp, tsp, tcw, w4, w5, w6, w7};
}

// The end flag sets bit 28, turning 0xE0000000 into 0xF0000000, which closes the strip.
inline Packet vtx(bool end, float x, float y, float z, u32 w4 = 0, u32 w5 = 0, u32 w6 = 0, u32 w7 = 0) {
  return {0xE0000000u | u32{end} << 28, fbits(x), fbits(y), fbits(z), w4, w5, w6, w7};
}

inline Packet end_of_list(u32 list = 0) { return {list << 24, 0, 0, 0, 0, 0, 0, 0}; }

// Hands the packet straight to the parser, so its effects can be checked at once.
inline void feed(DCRuntime& rt, const Packet& p, u8 source = 1, u32 pc = 0x8C001000u) {
  pvr_ta_process_parameter(rt, p.data(), source, pc);
}

// Goes through the FIFO instead, where packets can wait until a replay parses them.
inline void stage(DCRuntime& rt, const Packet& p, u8 source = 1, u32 pc = 0x8C001000u) {
  pvr_ta_fifo_write(rt, p.data(), source, pc);
}

using Tri = std::array<PVRSoftVertex, 3>;

// Records the triangles handed to the rasteriser, per machine.
struct RasterLog {
  // Null records the triangles of every machine.
  const DCRuntime* only = nullptr;
  std::vector<Tri> tris;
  PVRRasterObserver before = nullptr;
  static void on(void* user, const DCRuntime& rt, const PVRSoftVertex& a, const PVRSoftVertex& b,
                 const PVRSoftVertex& c) {
    auto* self = static_cast<RasterLog*>(user);
    if (self->only == nullptr || self->only == &rt) self->tris.push_back({a, b, c});
  }
  // The observer holds this object's address, so the log must stay in place until its destructor
  // clears the registration.
  RasterLog() { before = pvr_set_raster_observer(&RasterLog::on, this); }
  ~RasterLog() { pvr_set_raster_observer(nullptr, nullptr); }
};

// Compares just the first 25 bytes, and by bit pattern: any float among them must match exactly,
// so 0.0 and -0.0 differ.
inline bool same_vertex(const PVRSoftVertex& a, const PVRSoftVertex& b) { return std::memcmp(&a, &b, 25) == 0; }

}  // namespace ta_test
