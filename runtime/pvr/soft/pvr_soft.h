// The software renderer: the scan converter with its texture sampling and
// blending, the frame renderers (single-threaded and banded), the render
// target clear, write-back and wireframe lines, the background plane and the
// render flow from the end of a pass to render-done.
#pragma once
#include <memory>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/ta/pvr_ta.h"
#include "runtime/pvr/texture/pvr_texture.h"

namespace maltavane_generated {

// Decoded texels of a deferred state. A null reference means "the texture of
// the current render state, through the texture cache"; a reference to a
// vector shorter than width x height gives white texels.
using PVRTexelSnapshot = std::shared_ptr<const std::vector<u32>>;

// --- Scan converter ----------------------------------------------------------
// Draws one triangle into soft_fb[0] and depth_buf, rows first_row..last_row.
// `state` null means the current render state. `single_threaded` is false
// only in the band workers.
ORSOMAR_API void pvr_soft_raster_triangle(DCRuntime& rt, const PVRSoftVertex& va, const PVRSoftVertex& vb,
                                          const PVRSoftVertex& vc, const PVRDeferredState* state,
                                          const PVRTexelSnapshot& snapshot, i32 first_row, i32 last_row,
                                          bool single_threaded);
// A texture coordinate into [0, 1) (into [0, 1] with clamp).
ORSOMAR_API float pvr_wrap_texcoord(float t, bool clamp, bool mirror);
// One blend factor for the 8-bit channel at bit `shift`.
ORSOMAR_API float pvr_blend_factor(u8 instruction, u32 src, u32 dst, u32 shift, bool other_is_dst);
// One blended channel.
ORSOMAR_API u8 pvr_blend_channel(u8 src_instruction, u32 src, u32 dst, u8 dst_instruction, u32 shift);
// The texture fields of a render state: pvr_texture_state_of (pvr_ta.h).

// --- Frame renderers -----------------------------------------------------------
ORSOMAR_API void pvr_soft_render_deferred(DCRuntime& rt);
ORSOMAR_API void pvr_soft_render_threaded(DCRuntime& rt);
ORSOMAR_API void dc_pvr_band_worker(u32 band, u32 band_count, DCRuntime& rt);
// Stable: depth_sum ascending, then order; NaN sums after every number.
ORSOMAR_API void pvr_sort_translucent(std::vector<PVRDeferredTriangle>& tris);
// Band threads for a host reporting `hardware_threads` (0 when unknown).
ORSOMAR_API u32 pvr_band_worker_count(u32 hardware_threads);
// The rows of band `band` of `band_count`.
ORSOMAR_API void pvr_band_rows(u32 band, u32 band_count, i32& first_row, i32& last_row);
// Renders the frame's lists into `band_count` bands (2..8) on threads of their own.
ORSOMAR_API void pvr_soft_render_bands(DCRuntime& rt, u32 band_count);
// Tests: the start of band thread `band` fails (-1: none fail).
ORSOMAR_API void pvr_set_band_start_fault(i32 band);
// Gives every textured deferred state without texels a snapshot of its
// texture as video RAM holds it now; counts each one in `counter`.
ORSOMAR_API void pvr_soft_snapshot_textures(DCRuntime& rt, u64& counter);
ORSOMAR_API void pvr_soft_write_back_frame(DCRuntime& rt);
ORSOMAR_API void pvr_soft_draw_line(DCRuntime& rt, float x0, float y0, float x1, float y1, u32 colour);
ORSOMAR_API bool pvr_clip_line(float& x0, float& y0, float& x1, float& y1);

// --- Background plane and render flow ------------------------------------------
// PowerVR register 0x005F8000 + offset, or `fallback` when never written.
ORSOMAR_API u32 pvr_read_register(const DCRuntime& rt, u32 offset, u32 fallback);
ORSOMAR_API bool pvr_fetch_background_vertex(const DCRuntime& rt, const PVRRenderState& bg, u32 vram_address,
                                             PVRSoftVertex& out);

}  // namespace maltavane_generated
