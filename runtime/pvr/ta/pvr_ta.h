// The tile-accelerator front end: the parameter parser, the vertex decoders,
// primitive assembly into the frame's deferred lists, the deferred render
// states and the replay of the staged stream.
#pragma once
#include <memory>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"

namespace maltavane_generated {

// --- Parser ----------------------------------------------------------------
// pvr_ta_process_parameter without its host floating-point scope, for callers
// that already hold one (the replay).
ORSOMAR_API void pvr_ta_parse_packet(DCRuntime& rt, const u8* packet32, u8 source, u32 pc);
// The TA vertex parameter type of a state (texture, two volumes, colour type,
// 16-bit UV), 255 for the combinations without one.
ORSOMAR_API u8 pvr_vertex_type_for_state(const PVRRenderState& s);
// Triangles go to the deferred lists rather than the rasteriser.
ORSOMAR_API bool pvr_defer_translucent(const DCRuntime& rt);
ORSOMAR_API bool pvr_vertex_is_finite(const PVRSoftVertex& v);
// A, R, G, B floats to ARGB8888; non-finite and non-positive components give 0.
ORSOMAR_API u32 pvr_pack_float_argb(const float argb[4]);
// One float to a colour byte by the packing rule.
ORSOMAR_API u8 pvr_pack_unit(float f);
ORSOMAR_API void pvr_report_bad_vertex(DCRuntime& rt, const PVRSoftVertex& v, const u8* raw, u64 raw_len,
                                       u8 vertex_type);

// --- Vertex decoders -------------------------------------------------------
ORSOMAR_API PVRSoftVertex pvr_decode_vertex_t0(const DCRuntime& rt, const u8* p);
ORSOMAR_API PVRSoftVertex pvr_decode_vertex_t1(const DCRuntime& rt, const u8* p);
ORSOMAR_API PVRSoftVertex pvr_decode_vertex_t2(const DCRuntime& rt, const u8* p);
ORSOMAR_API PVRSoftVertex pvr_decode_vertex_t3(const DCRuntime& rt, const u8* p);  // types 3 and 11
ORSOMAR_API PVRSoftVertex pvr_decode_vertex_t4(const DCRuntime& rt, const u8* p);  // types 4 and 12
ORSOMAR_API PVRSoftVertex pvr_decode_vertex_t5(const DCRuntime& rt, const u8* p);
ORSOMAR_API PVRSoftVertex pvr_decode_vertex_t6(const DCRuntime& rt, const u8* p);
ORSOMAR_API PVRSoftVertex pvr_decode_vertex_t7(const DCRuntime& rt, const u8* p);
ORSOMAR_API PVRSoftVertex pvr_decode_vertex_t8(const DCRuntime& rt, const u8* p);
ORSOMAR_API PVRSoftVertex pvr_decode_vertex_t9(const DCRuntime& rt, const u8* p);
ORSOMAR_API PVRSoftVertex pvr_decode_vertex_t10(const DCRuntime& rt, const u8* p);
ORSOMAR_API PVRSoftVertex pvr_decode_vertex_t13(const DCRuntime& rt, const u8* p);
ORSOMAR_API PVRSoftVertex pvr_decode_vertex_t14(const DCRuntime& rt, const u8* p);
ORSOMAR_API PVRVertexDecoder pvr_vertex_decoder_for(u8 type);
ORSOMAR_API void pvr_select_vertex_decoder(DCRuntime& rt, u8 type);
// Every type through one switch; a type above 14 gives position, source and defaults.
ORSOMAR_API PVRSoftVertex pvr_decode_vertex(const DCRuntime& rt, const u8* p, u8 type);
// Colour bytes R, G, B scaled by an intensity; alpha kept.
ORSOMAR_API u32 pvr_scale_colour(u32 argb, float intensity);

// --- Primitive assembly ----------------------------------------------------
// One decoded vertex with its end-of-strip bit; `raw` (raw_len bytes) is
// reported when the vertex is impossible.
ORSOMAR_API void pvr_assemble_vertex(DCRuntime& rt, const PVRSoftVertex& v, bool end_of_strip, const u8* raw,
                                     u64 raw_len, u8 vertex_type);
// The same; when the vertex begins a strip and `late_on_begin` holds, the strip
// is late: its vertices are collected and its triangles formed at its end.
ORSOMAR_API void pvr_assemble_vertex_late(DCRuntime& rt, const PVRSoftVertex& v, bool end_of_strip, const u8* raw,
                                          u64 raw_len, u8 vertex_type, bool late_on_begin);
ORSOMAR_API void pvr_ta_polygon_vertex(DCRuntime& rt, const u8* vertex64, u8 vertex_type);
ORSOMAR_API void pvr_ta_sprite_quad(DCRuntime& rt, const u8* sprite64);
ORSOMAR_API bool pvr_emit_deferred_triangle(DCRuntime& rt, u32 i0, u32 i1, u32 i2, const PVRSoftVertex& va,
                                            const PVRSoftVertex& vb, const PVRSoftVertex& vc);
// A global parameter or an end of list ends the current strip.
ORSOMAR_API void pvr_cut_strip(DCRuntime& rt);
// Ends the current strip as its end-of-strip vertex does.
ORSOMAR_API void pvr_end_strip(DCRuntime& rt);

// --- Deferred render state -------------------------------------------------
// The texture fields of a render state, as the texture cache and the
// snapshots take them.
ORSOMAR_API PVRTextureState pvr_texture_state_of(const PVRRenderState& s);
ORSOMAR_API u32 pvr_capture_deferred_state(DCRuntime& rt, bool background, bool take_snapshots);

// Empties the frame's deferred lists and forgets the last capture (the end of
// a frame; storage is kept for the next one).
ORSOMAR_API void pvr_drop_frame_lists(DCRuntime& rt);

// --- Later parts of the renderer, stubs until they land --------------------
// The triangle entry: defers the triangle by the frame-list rules or hands it
// to the scan converter (runtime/pvr/soft/pvr_soft.h).
ORSOMAR_API void pvr_soft_submit_triangle(DCRuntime& rt, const PVRSoftVertex& va, const PVRSoftVertex& vb,
                                          const PVRSoftVertex& vc);
// The scan converter over the whole frame with the current state.
ORSOMAR_API void pvr_soft_submit_triangle_now(DCRuntime& rt, const PVRSoftVertex& va, const PVRSoftVertex& vb,
                                              const PVRSoftVertex& vc);
// Triangles handed to the scan converter now are also given to this observer (tests),
// process-wide; null removes it. Returns the observer installed before.
using PVRRasterObserver = void (*)(void* user, const DCRuntime& rt, const PVRSoftVertex& va, const PVRSoftVertex& vb,
                                   const PVRSoftVertex& vc);
ORSOMAR_API PVRRasterObserver pvr_set_raster_observer(PVRRasterObserver fn, void* user);
// The background plane, tried once per frame: true when drawn or skipped,
// false when it cannot be drawn (not retried in this frame).
ORSOMAR_API bool pvr_background_plane(DCRuntime& rt);
// Presents the live window (runtime/pvr/present/pvr_window.cpp).
ORSOMAR_API void dc_pvr_present_window(DCRuntime& rt);

}  // namespace maltavane_generated
