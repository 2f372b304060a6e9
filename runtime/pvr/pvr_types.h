// Record types of the PowerVR2 blocks of the machine object. Their inner
// fields belong to the graphics subsystem; the sizes and defaults here are
// the ones the machine object fixes.
#pragma once
#include <memory>
#include <vector>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// One store of a fused store-queue-to-TA packet, passed in arrays from translated code.
struct SQTAFusedCapture {
  u32 addr;
  u64 value;  // the stored bits
  u8 width;   // 4 or 8 bytes
};

// One vertex of the renderers: screen position in pixels of the 640x480
// frame, the TA depth value (1/w), texture coordinates, packed ARGB colours
// and the source code of the packet that carried it. The Direct3D 11 vertex
// buffers use the same 32-byte record.
struct PVRSoftVertex {
  float x = 0, y = 0, z = 0, u = 0, v = 0;
  u32 colour = 0;
  u32 offset_colour = 0;
  u8 source = 0;
};
static_assert(sizeof(PVRSoftVertex) == 32);

// One translucent triangle of the frame, sorted by depth before drawing.
struct PVRDeferredTriangle {
  u32 i0 = 0, i1 = 0, i2 = 0;  // pool indices, in the order the triangle was formed
  u32 state = 0;               // index into deferred_states
  float depth_sum = 0;         // (z0 + z1) + z2 in single precision
  u64 order = 0;               // submission order, breaks depth ties
};

// One run of opaque or punch-through geometry drawn with one state. Kind 0:
// `count` indices of soft_indices from `first`, three per triangle. Kind 2: a
// strip of `count` pool vertices from vertex `first`.
struct PVRDeferredOpaqueRun {
  u32 state = 0;
  u32 first = 0;
  u32 count = 0;
  u8 kind = 0;
};

// The current render state, decoded from the last global parameter. The same
// fields, in the same order, open every deferred state.
struct PVRRenderState {
  u8 texture = 0;
  u8 gouraud = 0;
  u8 use_alpha = 0;
  u8 texture_alpha = 0;
  u8 z_write = 0;
  u8 scan_order = 0;
  u8 vq = 0;
  u8 mipmapped = 0;
  u8 stride_select = 0;
  u8 uv16 = 0;
  u8 offset = 0;
  u8 two_volumes = 0;
  u8 shadow = 0;
  u8 super_sample = 0;
  u8 colour_clamp = 0;
  u8 dst_select = 0;
  u8 src_select = 0;
  u8 dcalc_exact = 0;
  u8 cache_bypass = 0;
  u8 mip_d_adjust = 0;
  u8 fog_control = 0;
  u8 user_clip_mode = 0;
  u8 user_clip_valid = 0;
  u8 clip_x_min = 0, clip_y_min = 0, clip_x_max = 0, clip_y_max = 0;
  u8 list_type = 0;
  u8 col_type = 0;
  u8 vertex_type = 0xFF;  // 0-14, 255 for none
  u8 vertex_64 = 0;
  u8 shading = 0;
  u8 src_alpha = 0;
  u8 dst_alpha = 0;
  u8 depth_mode = 0;
  u8 cull_mode = 0;
  u8 pixel_format = 0;
  u8 filter_mode = 0;
  u8 flip_uv = 0;
  u8 clamp_uv = 0;
  u8 palette_selector = 0;
  u16 tex_width = 0;
  u16 tex_height = 0;
  u32 tex_addr = 0;
  u32 sprite_base_colour = 0;
  u32 sprite_offset_colour = 0;
  u32 face_colour = 0;
  u32 face_offset_colour = 0;
  u8 source = 0;
  u32 pc = 0;
  u64 sequence = 0;
};

// A frozen copy of a render state that deferred triangles and runs refer to,
// with the texture data its renderer needs, taken at capture time.
struct PVRDeferredState : PVRRenderState {
  u8 gpu_ready = 1;
  std::shared_ptr<const std::vector<u32>> texels;      // decoded ARGB texels
  std::shared_ptr<const std::vector<u8>> gpu_texture;  // raw video-RAM bytes
  std::shared_ptr<const std::vector<u32>> gpu_palette;
  u8 palette_format = 0;
  u8 background = 0;
};

// A vertex decoder: one vertex parameter (32 or 64 bytes) to a vertex.
using PVRVertexDecoder = PVRSoftVertex (*)(const DCRuntime& rt, const u8* vertex_parameter);

// Tile-accelerator parameter parser state.
struct PVRTAParserState {
  u64 sprite_fill = 0;  // 0, or 32 when the first half of a sprite vertex is stored
  u8 sprite_mode = 0;
  alignas(4) u8 half_a[32] = {};
  alignas(4) u8 half_b[32] = {};
  // What the next packet completes: 0 nothing, 1 a 64-byte polygon global
  // parameter, 2 a 64-byte vertex, 3 a modifier-volume triangle.
  u8 continuation = 0;
  u8 pending_vertex_type = 0;
  PVRVertexDecoder decoder = nullptr;
  u8 decoder_type = 0xFF;
  u8 modifier_mode = 0;
  u8 clip_x_min = 0, clip_y_min = 0, clip_x_max = 0, clip_y_max = 0;
  u8 clip_seen = 0;
  alignas(4) u8 sprite[64] = {};  // the sprite vertex parameter, both halves
};

// List bookkeeping of the parser.
struct PVRTAListBook {
  u8 open_list_type = 0xFF;
  u8 last_ended_list = 0xFF;
  u32 ended_lists = 0;
  u8 list_open = 0;
  u8 background_drawn = 0;
  u8 background_tried = 0;
  u8 drawing_background = 0;
  u32 last_pcw = 0, last_isp = 0, last_tsp = 0, last_tcw = 0;
  u8 last_global_64 = 0;
  u64 global_params = 0;  // its new value becomes a state's sequence
  u8 source = 0;          // the packet being handled
  u32 pc = 0;
  u8 frame_target_latched = 0;
  u32 frame_target[5] = {};  // active flag, then address, width, height, stride
  u8 timed = 0;              // the packet being handled is timed
  u64 next_sample = 0;
};

// Strip assembler state.
struct PVRStripAssembler {
  PVRSoftVertex ring[3];
  u32 ring_index[3] = {};
  u32 strip_count = 0;  // saturates at 3
  u8 ring_pos = 0;
  u8 strip_deferred = 0;
  u32 strip_start = 0;
  u64 strip_bad_start = 0;
  u64 strip_packet_start = 0;
  u8 strip_started = 0;
  i32 strip_state = -1;
  u8 emit_mode = 0;  // 0 immediate, 1 Direct3D 11, 2 multi-threaded, 3 single-threaded translucent
  u8 strip_late = 0;
};

// Counters of the parser, the assembler and the deferred-state capture. The
// statistics line and the heartbeat print them.
struct PVRFrontStats {
  u64 packets_by_source[4] = {};
  u64 by_param_type[8] = {};
  u64 by_source_type[4][8] = {};
  u64 user_clips = 0;
  u64 object_list_sets = 0;
  u64 object_sets_by_source[4] = {};
  u64 object_sets_sq_by_top[8] = {};
  u64 object_set_best_count[4] = {};
  u32 object_set_best_pc[4] = {};
  u64 reserved_params = 0;
  u64 globals_by_source[4] = {};
  u64 legacy_tex_conflicts = 0;
  u64 global64_by_source[4] = {};
  u64 sprite_params = 0;
  u64 polygon_params = 0;
  u64 modvol_params = 0;
  u64 modvol_halves = 0;
  u64 modvol_tris = 0;
  u64 strips_cut = 0;
  u64 vertices_by_source[4] = {};
  u64 vertices_outside = 0;
  u64 sprite_halves_by_source[4] = {};
  u64 sprite_tail_types[8] = {};
  u64 vertex64_halves_by_source[4] = {};
  u64 generic_decodes = 0;
  u64 bad_vertices = 0;
  u64 nonfinite_vertices = 0;
  u64 out_of_range_vertices = 0;
  u64 suspicious_vertices = 0;
  u64 vertices_by_type[15] = {};
  u64 ta_ns = 0, ta_timed = 0, geometry_ns = 0, geometry_timed = 0, capture_ns = 0;
  // primitive assembly
  u64 accepted_vertices = 0;
  u64 strips = 0;
  u64 strips_ended = 0;
  u64 short_strips = 0;
  u64 short_bad_sum = 0;
  u64 short_bad_hist[4] = {};
  u64 cut_strips = 0;
  u64 late_strips = 0, late_strip_vertices = 0, late_strip_tris = 0;
  u64 late_strip_runs = 0, late_strip_run_vertices = 0, late_culled = 0;
  u64 pool_vertices = 0;
  u64 deferred_indices = 0;
  u64 triangles = 0;
  u64 gpu_triangles = 0;
  u64 deferred_triangles = 0;
  u64 translucent_deferred = 0;
  u64 translucent_max = 0;
  u64 runs_added = 0, runs_merged = 0;
  u64 sprites = 0, sprites_repeated = 0, sprites_drawn = 0, sprite_vertices = 0;
  u64 triangles_handed = 0;
  // late strips closed in one step: strips, vertices, triangles, of them on
  // the translucent list
  u64 strip_bulk[4] = {};
  u64 late_cut = 0;          // late strips cut before their end (no triangles formed)
  u64 late_short = 0;        // late strips that ended with fewer than three vertices
  u64 late_run_entries = 0;  // entries of the strip runs: vertices and one strip cut each
  // opaque and punch-through triangles: triangles, index entries, runs begun,
  // triangles merged into the last run
  u64 opaque_index[4] = {};
  // late strips closed into opaque runs: strips, triangles, index entries
  u64 opaque_bulk[3] = {};
  // index entries strip runs save against index triples; a strip of three
  // vertices costs one more, so the sum can go below zero
  i64 strip_run_saved = 0;
  u64 strip_run_unready = 0;  // strip runs whose state the Direct3D 11 renderer cannot draw
  u64 modvol_halves_by_source[4] = {};
  // deferred-state capture
  u64 captures = 0, reuses = 0, ready_textured = 0;
};

// Live window settings and state (80 bytes).
struct PVRVideoOutput {
  u8 window_open = 0;            // the live window exists and is in use
  u8 window_closed_by_user = 0;  // set together with clearing window_open
  u8 frame_sync = 0;             // present at vblank
  u8 flags[5] = {};
  u32 window_scale = 1;  // 1..4
  u32 frame_rate = 60;   // at most 240; frames per second the audio top-up assumes
  u32 throttle_ms = 0;   // slept after a GDI present when frame sync is off
  u32 reserved32 = 0;
  u64 present_interval = 256;  // TA packets between progressive presents (at least 1)
  u64 present_packets = 0;     // ta_packets at the last present
  u64 window_handle = 0;       // the host window's handle, 0 when none
  u64 vblanks = 0;             // vblank-in events
  u64 presents = 0;            // presents that reached the window
  u64 reserved[2] = {};
};
static_assert(sizeof(PVRVideoOutput) == 80);

}  // namespace maltavane_generated

namespace maltavane_generated {

// Render flow of the software renderer: the background plane, the end of a
// render pass and render-done, with their counters.
struct PVRRenderFlow {
  u8 render_ready = 0;      // a pass has ended and its render-done processing has not begun
  u8 render_in_flight = 0;  // render-done processing has begun, the interrupt is not raised yet
  u8 swapped = 0;           // the buffers have swapped at least once (soft_fb[1] holds a finished frame)
  i64 render_done_cost = -1;
  u64 render_done_delay = 0;
  u64 backgrounds_drawn = 0, backgrounds_skipped = 0, backgrounds_failed = 0;
  u64 fallback_snapshots = 0;
  u64 completions = 0, completions_start_render = 0, completions_other = 0, completions_at_once = 0;
  u64 render_irqs = 0;
};

// Counters of the scan converter and the frame renderers. Those the table of
// the rasteriser marks as always kept are counted whatever the profiling
// flags say; the rest only while pvr_profile_counters is set.
struct PVRRasterStats {
  u64 triangles = 0;
  u64 depth_modes[8] = {};
  u64 cull_modes[4] = {};
  u64 list_types[5] = {};
  u64 vertex_types[15] = {};
  u64 clip_modes[4] = {};
  u64 clipped_pixels = 0;
  u64 clip_not_applied = 0;
  u64 type78_col[4] = {}, type78_shading[4] = {}, type78_lists[2] = {};
  u64 blend_src23 = 0, blend_dst23 = 0;
  u64 offset = 0;
  u64 mipmapped = 0, mip_samples = 0;
  u64 trans_zwrite_dropped = 0;
  u64 perspective = 0;
  u64 td[7] = {};  // depth-varying, on screen, off screen, covered, depth pass, depth fail, written
  float td_zmin = 0, td_zmax = 0;
  u8 td_zvalid = 0;
  u64 td_modes[8] = {};
  u64 by_source[4] = {};
  u64 on_by_source[4] = {};
  u64 wire_triangles = 0, wire_pixels = 0;
  u64 source_filtered = 0;
  u64 tex_samples = 0, bilinear = 0, paletted = 0;
  // frame renderers
  u32 band_workers = 0;
  u64 mt_frames = 0, mt_ns = 0;
  u64 translucent_sorted = 0;
  u64 rtt_frames = 0;
};

// Profiling of the software renderer (dc_pvr_set_profile).
struct PVRProfile {
  u8 on = 0;        // pvr_profile: timing and the profile line
  u8 counters = 0;  // pvr_profile_counters: the scan converter's detailed counters
  u64 start_ns = 0;
  u64 raster_ns = 0, present_ns = 0, clear_ns = 0;
};

}  // namespace maltavane_generated
