// Vertex decoders: one per TA vertex parameter layout, the table that picks
// one for a vertex type, and a generic decoder over all of them.
#include <cmath>
#include <cstring>

#include "runtime/pvr/pvr_switches.h"
#include "runtime/pvr/ta/pvr_ta.h"

namespace maltavane_generated {
namespace {

// Turns the raw bytes of one vertex parameter into a PVRSoftVertex. Each layout has a decoder that
// starts from position() and then adds the texture coordinates and colours found at that layout's
// offsets. pvr_select_vertex_decoder stores the chosen function in rt.ta_parser, while
// pvr_decode_vertex does the same work through a switch, so a layout change must be made in both.
// Intensity layouts scale the face colours held in rt.pvr_cur_state, so that state has to be set
// before their vertices are decoded.
u32 word(const u8* p, int off) {
  u32 w;
  std::memcpy(&w, p + off, 4);
  return w;
}

float fword(const u8* p, int off) {
  float f;
  std::memcpy(&f, p + off, 4);
  return f;
}

float from_bits(u32 b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// Opaque white and a zero offset colour stay in the result wherever a layout sets no colour of its
// own.
PVRSoftVertex position(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v;
  v.x = fword(p, 4);
  v.y = fword(p, 8);
  v.z = fword(p, 12);
  v.colour = 0xFFFFFFFFu;
  v.offset_colour = 0;
  v.source = rt.ta_lists.source;
  return v;
}

void uv32(PVRSoftVertex& v, const u8* p) {
  v.u = fword(p, 16);
  v.v = fword(p, 20);
}

// Each coordinate is the upper half of a 32-bit float, with u in the high 16 bits of the word and
// v in the low 16. The word 0x3F803F00 gives u = 1.0 (0x3F800000) and v = 0.5 (0x3F000000).
void uv16(PVRSoftVertex& v, const u8* p) {
  const u32 uv = word(p, 16);
  v.u = from_bits(uv & 0xFFFF0000u);
  v.v = from_bits(uv << 16);
}

void packed_pair(PVRSoftVertex& v, const u8* p) {
  v.colour = word(p, 24);
  v.offset_colour = word(p, 28);
}

// Alpha comes from the face colours; the two floats scale only red, green and blue.
void lit_pair(const DCRuntime& rt, PVRSoftVertex& v, const u8* p) {
  v.colour = pvr_scale_colour(rt.pvr_cur_state.face_colour, fword(p, 24));
  v.offset_colour = pvr_scale_colour(rt.pvr_cur_state.face_offset_colour, fword(p, 28));
}

// Either switch keeps types 7 and 8 at the white set by position(). Types 13 and 14 do not consult
// it.
bool type7_white() { return pvr_type7_unlit_enabled() || pvr_type7_geometry_enabled(); }

}  // namespace

u8 pvr_pack_unit(float f) {
  // Tested before the upper clamp, so positive infinity gives 0 and not 255.
  if (!std::isfinite(f) || f <= 0.0f) return 0;
  if (f >= 1.0f) return 255;
  const float scaled = f * 255.0f;
  // Rounds to nearest by adding a half and truncating: 0.5 scales to 127.5 and becomes 128. Values
  // of 1 and above have already returned, so the result fits a byte.
  return static_cast<u8>(static_cast<double>(scaled) + 0.5);
}

u32 pvr_pack_float_argb(const float argb[4]) {
  return u32{pvr_pack_unit(argb[0])} << 24 | u32{pvr_pack_unit(argb[1])} << 16 | u32{pvr_pack_unit(argb[2])} << 8 |
         u32{pvr_pack_unit(argb[3])};
}

// The intensity is first reduced to a byte and the product is shifted by 8, which divides by 256
// and not 255. Intensity 0.5 gives k = 128 and takes a channel of 200 to 100; full intensity takes
// 255 to 254.
u32 pvr_scale_colour(u32 c, float intensity) {
  const u32 k = pvr_pack_unit(intensity);
  const u32 r = (((c >> 16) & 0xFF) * k) >> 8;
  const u32 g = (((c >> 8) & 0xFF) * k) >> 8;
  const u32 b = ((c & 0xFF) * k) >> 8;
  return (c & 0xFF000000u) | r << 16 | g << 8 | b;
}

PVRSoftVertex pvr_decode_vertex_t0(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v = position(rt, p);
  v.colour = word(p, 24);
  return v;
}

PVRSoftVertex pvr_decode_vertex_t1(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v = position(rt, p);
  float argb[4];
  std::memcpy(argb, p + 16, 16);
  v.colour = pvr_pack_float_argb(argb);
  return v;
}

PVRSoftVertex pvr_decode_vertex_t2(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v = position(rt, p);
  v.colour = pvr_scale_colour(rt.pvr_cur_state.face_colour, fword(p, 24));
  return v;
}

PVRSoftVertex pvr_decode_vertex_t3(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v = position(rt, p);
  uv32(v, p);
  packed_pair(v, p);
  return v;
}

PVRSoftVertex pvr_decode_vertex_t4(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v = position(rt, p);
  uv16(v, p);
  packed_pair(v, p);
  return v;
}

// Types 5 and 6 carry float colours in their second half; primitive assembly packs them.
PVRSoftVertex pvr_decode_vertex_t5(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v = position(rt, p);
  uv32(v, p);
  return v;
}

PVRSoftVertex pvr_decode_vertex_t6(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v = position(rt, p);
  uv16(v, p);
  return v;
}

PVRSoftVertex pvr_decode_vertex_t7(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v = position(rt, p);
  uv32(v, p);
  if (!type7_white()) lit_pair(rt, v, p);
  return v;
}

PVRSoftVertex pvr_decode_vertex_t8(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v = position(rt, p);
  uv16(v, p);
  if (!type7_white()) lit_pair(rt, v, p);
  return v;
}

// The packed colour sits at byte 16 here, not at byte 24 as in type 0; type 10 has its intensity
// at byte 16 in the same way.
PVRSoftVertex pvr_decode_vertex_t9(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v = position(rt, p);
  v.colour = word(p, 16);
  return v;
}

PVRSoftVertex pvr_decode_vertex_t10(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v = position(rt, p);
  v.colour = pvr_scale_colour(rt.pvr_cur_state.face_colour, fword(p, 16));
  return v;
}

PVRSoftVertex pvr_decode_vertex_t13(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v = position(rt, p);
  uv32(v, p);
  lit_pair(rt, v, p);
  return v;
}

PVRSoftVertex pvr_decode_vertex_t14(const DCRuntime& rt, const u8* p) {
  PVRSoftVertex v = position(rt, p);
  uv16(v, p);
  lit_pair(rt, v, p);
  return v;
}

// Types 11 and 12 reuse the decoders of 3 and 4, and no decoder reads beyond byte 31, so the
// second half of a 64-byte vertex does not reach the result. A type above 14 gives null.
PVRVertexDecoder pvr_vertex_decoder_for(u8 type) {
  // clang-format off
  static constexpr PVRVertexDecoder kTable[15] = {
      pvr_decode_vertex_t0, pvr_decode_vertex_t1, pvr_decode_vertex_t2,  pvr_decode_vertex_t3,
      pvr_decode_vertex_t4, pvr_decode_vertex_t5, pvr_decode_vertex_t6,  pvr_decode_vertex_t7,
      pvr_decode_vertex_t8, pvr_decode_vertex_t9, pvr_decode_vertex_t10, pvr_decode_vertex_t3,
      pvr_decode_vertex_t4, pvr_decode_vertex_t13, pvr_decode_vertex_t14};
  // clang-format on
  return type < 15 ? kTable[type] : nullptr;
}

void pvr_select_vertex_decoder(DCRuntime& rt, u8 type) {
  rt.ta_parser.decoder = pvr_vertex_decoder_for(type);
  // The type is recorded as 0xFF whenever the decoder is null, so the two fields agree.
  rt.ta_parser.decoder_type = rt.ta_parser.decoder != nullptr ? type : 0xFF;
}

PVRSoftVertex pvr_decode_vertex(const DCRuntime& rt, const u8* p, u8 type) {
  PVRSoftVertex v = position(rt, p);
  switch (type) {
    case 0: v.colour = word(p, 24); break;
    case 1: {
      float argb[4];
      std::memcpy(argb, p + 16, 16);
      v.colour = pvr_pack_float_argb(argb);
      break;
    }
    case 2: v.colour = pvr_scale_colour(rt.pvr_cur_state.face_colour, fword(p, 24)); break;
    case 3:
    case 11:
      uv32(v, p);
      packed_pair(v, p);
      break;
    case 4:
    case 12:
      uv16(v, p);
      packed_pair(v, p);
      break;
    case 5: uv32(v, p); break;
    case 6: uv16(v, p); break;
    case 7:
      uv32(v, p);
      if (!type7_white()) lit_pair(rt, v, p);
      break;
    case 8:
      uv16(v, p);
      if (!type7_white()) lit_pair(rt, v, p);
      break;
    case 9: v.colour = word(p, 16); break;
    case 10: v.colour = pvr_scale_colour(rt.pvr_cur_state.face_colour, fword(p, 16)); break;
    case 13:
      uv32(v, p);
      lit_pair(rt, v, p);
      break;
    case 14:
      uv16(v, p);
      lit_pair(rt, v, p);
      break;
    default: break;
  }
  return v;
}

}  // namespace maltavane_generated
