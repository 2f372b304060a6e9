// A frame from the filled lists to render-done: the background plane drawn at
// the first packet of a frame, the end of a render pass (GPU back end or
// software, buffer swap, list reset) and the render-done interrupt, raised at
// once or on a cycle deadline.
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/fpu.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/pvr/pvr_renderer.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/pvr_switches.h"
#include "runtime/pvr/soft/pvr_soft.h"
#include "runtime/pvr/ta/pvr_ta.h"

namespace maltavane_generated {
namespace {

// Takes a frame through background, render pass and completion, with the progress kept in
// rt.ta_lists and rt.pvr_flow. pvr_finish_render_pass draws the pending lists, and a frame meant
// for the screen is swapped in and marked by render_ready. pvr_begin_render_completion consumes
// that mark and either calls pvr_complete_render at once or sets a cycle deadline for it.
// render_in_flight is held from the one to the other, so a second completion can't begin in
// between.
constexpr u32 kVramSize = 8u << 20;
constexpr u32 kVramMask = kVramSize - 1;

bool vram_word(const DCRuntime& rt, u32 address, u32& out) {
  // Widened to 64 bits because address + 4 would wrap to a small number near the top of the u32
  // range.
  if (u64{address} + 4 > rt.vram.size()) return false;
  std::memcpy(&out, rt.vram.data() + address, 4);
  return true;
}

float as_float(u32 bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// n must stay below 32, the width of the shifted 1. bitfield(0xA0000000, 29, 3) is 5.
u32 bitfield(u32 v, int lo, int n) { return (v >> lo) & ((1u << n) - 1); }

// The background state from its ISP, TSP and TCW words.
PVRRenderState background_state(u32 isp, u32 tsp, u32 tcw) {
  PVRRenderState s;
  s.texture = bitfield(isp, 25, 1);
  s.gouraud = bitfield(isp, 23, 1);
  s.uv16 = bitfield(isp, 22, 1);
  s.offset = bitfield(isp, 24, 1);
  // Bit 26 disables depth writes, hence the negation; bit 19 of the TSP word does the same for
  // texture alpha below.
  s.z_write = !bitfield(isp, 26, 1);
  s.depth_mode = bitfield(isp, 29, 3);
  s.cull_mode = bitfield(isp, 27, 2);
  s.use_alpha = bitfield(tsp, 20, 1);
  s.texture_alpha = !bitfield(tsp, 19, 1);
  s.shading = bitfield(tsp, 6, 2);
  s.filter_mode = bitfield(tsp, 13, 2);
  s.clamp_uv = bitfield(tsp, 15, 2);
  s.flip_uv = bitfield(tsp, 17, 2);
  const PVRTextureState t = pvr_texture_state_from_words(s.texture != 0, tsp, tcw);
  s.tex_width = t.tex_width;
  s.tex_height = t.tex_height;
  s.tex_addr = t.tex_addr;
  s.palette_selector = t.palette_selector;
  s.pixel_format = t.pixel_format;
  s.scan_order = t.scan_order;
  s.stride_select = t.stride_select;
  s.vq = t.vq;
  s.mipmapped = t.mipmapped;
  s.src_alpha = 1;
  s.dst_alpha = 0;
  s.sprite_base_colour = 0xFFFFFFFFu;
  s.face_colour = 0xFFFFFFFFu;
  s.face_offset_colour = 0xFFFFFFFFu;
  s.list_type = 0;
  s.col_type = 0;
  s.vertex_type = 0;
  s.sequence = 0;
  return s;
}

// Puts the list and parser state back to "no list open", with 0xFF as the type that stands for
// none. The background flags and the latched frame target are not touched here, so callers deal
// with those separately.
void reset_list_book(DCRuntime& rt) {
  PVRTAListBook& lb = rt.ta_lists;
  PVRTAParserState& ps = rt.ta_parser;
  lb.open_list_type = 0xFF;
  lb.last_ended_list = 0xFF;
  lb.ended_lists = 0;
  lb.list_open = 0;
  rt.ta_list_pending = 0;
  ps.sprite_mode = 0;
  ps.sprite_fill = 0;
  rt.ta_list_counter = 0;
  ps.continuation = 0;
  ps.pending_vertex_type = 0;
  ps.modifier_mode = 0;
}

}  // namespace

u32 pvr_read_register(const DCRuntime& rt, u32 offset, u32 fallback) {
  const auto it = rt.mmio_regs.find(0x005F8000u + offset);
  return it == rt.mmio_regs.end() ? fallback : it->second;
}

// Reads one vertex word by word; which words are present depends on the texture, uv16 and offset
// bits of bg. Addresses wrap at 8 MB. Raw words may hold infinities or NaNs, which fail the
// vertex, and out is written only on success.
bool pvr_fetch_background_vertex(const DCRuntime& rt, const PVRRenderState& bg, u32 address, PVRSoftVertex& out) {
  u32 w[9] = {};
  u32 n = 0;
  auto next = [&](u32& v) {
    const bool ok = vram_word(rt, (address + 4 * n) & kVramMask, v);
    n += 1;
    return ok;
  };
  u32 x, y, z;
  if (!next(x) || !next(y) || !next(z)) return false;
  PVRSoftVertex v;
  v.x = as_float(x);
  v.y = as_float(y);
  v.z = as_float(z);
  if (bg.texture) {
    if (bg.uv16) {
      if (!next(w[0])) return false;
      v.u = as_float(w[0] << 16);
      v.v = as_float(w[0] & 0xFFFF0000u);
    } else {
      if (!next(w[0]) || !next(w[1])) return false;
      v.u = as_float(w[0]);
      v.v = as_float(w[1]);
    }
  }
  if (!next(v.colour)) return false;
  if (bg.offset && !next(v.offset_colour)) return false;
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  if (bg.texture && (!std::isfinite(v.u) || !std::isfinite(v.v))) return false;
  out = v;
  return true;
}

// Tries the background once: after a failure background_tried makes later calls return false
// without reading memory or counting again. A background left out by a debug switch counts as
// drawn, so callers see true.
bool pvr_background_plane(DCRuntime& rt) {
  PVRTAListBook& lb = rt.ta_lists;
  PVRRenderFlow& f = rt.pvr_flow;
  if (lb.background_drawn) return true;
  if (lb.background_tried) return false;
  lb.background_tried = 1;
  if (pvr_no_background_enabled() || pvr_3d_only_enabled() || pvr_wireframe_enabled() || pvr_source_only_mode() != 0) {
    f.backgrounds_skipped += 1;
    lb.background_drawn = 1;
    return true;
  }
  auto fail = [&] {
    f.backgrounds_failed += 1;
    return false;
  };
  // A register that was never written is told apart from one holding 0, which would otherwise be
  // read as a valid tag.
  if (rt.mmio_regs.find(0x005F808Cu) == rt.mmio_regs.end()) return fail();
  const u32 T = pvr_read_register(rt, 0x8C, 0);
  const u32 P = pvr_read_register(rt, 0x20, 0);
  const u32 S = pvr_read_register(rt, 0x74, 0);
  // The mask also drops the tag's skip bits, which the shift leaves at bit 23 and up. With P =
  // 0x00200000 and T = 0x01000808, 4 * (T >> 3) is 0x800404, the sum 0xA00404 and A 0x200404.
  const u32 A = ((P & 0x00F00000u) + 4u * (T >> 3)) & 0x7FFFFFu;
  const u32 skip = (T >> 24) & 7;
  const u32 W = ((T & (1u << 27)) && (S & (1u << 8))) ? 2 * skip + 3 : skip + 3;
  // Skips the three state words, then T & 7 whole vertices of W words. For A = 0x1000, W = 4 and T
  // & 7 = 2 that is 0x1000 + 12 + 32 = 0x102C.
  const u64 F = u64{A} + 12 + u64{4} * W * (T & 7);
  if (F >= rt.vram.size()) return fail();
  u32 isp, tsp, tcw;
  if (!vram_word(rt, A, isp) || !vram_word(rt, (A + 4) & kVramMask, tsp) || !vram_word(rt, (A + 8) & kVramMask, tcw))
    return fail();
  const PVRRenderState bs = background_state(isp, tsp, tcw);
  PVRSoftVertex v[4];
  for (u32 i = 0; i < 3; ++i)
    if (!pvr_fetch_background_vertex(rt, bs, static_cast<u32>((F + u64{4} * W * i) & kVramMask), v[i])) return fail();
  const float Hs = (pvr_read_register(rt, 0xF4, 0) & (1u << 16)) ? 2.0f : 1.0f;
  if (!bs.texture) {
    // Without a texture only the colours fetched from memory matter; the positions are replaced by
    // a rectangle 256 pixels wider than the 640-pixel frame on each side.
    v[0].x = -256.0f * Hs, v[0].y = 0.0f;
    v[1].x = 896.0f * Hs, v[1].y = 0.0f;
    v[2].x = -256.0f * Hs, v[2].y = 480.0f;
    v[3] = v[2];
    v[3].x = 896.0f * Hs;
    v[3].y = 480.0f;
  } else {
    // 0.4 is 256 / 640, so a 640-pixel background keeps its texture scale when widened. With u
    // from 0 to 1 over x from 0 to 640, the result is u from -0.4 to 1.4 over x from -256 to 896.
    const float K = 0.4f * (v[1].u - v[0].u);
    const bool same = v[2].x == v[1].x;
    // If the third vertex lies below the second, the left edge is taken from the first. This has
    // to be read before v[0] is moved.
    const float X2 = same ? v[0].x : v[2].x, U2 = same ? v[0].u : v[2].u;
    v[0].x = (v[0].x - 256.0f) * Hs;
    v[0].u = v[0].u - K;
    v[1].x = (v[1].x + 256.0f) * Hs;
    v[1].u = v[1].u + K;
    v[2].x = (X2 - 256.0f) * Hs;
    v[2].u = U2 - K;
    v[3] = v[2];
    v[3].x = v[1].x;
    v[3].u = v[1].u;
  }
  float D = as_float(pvr_read_register(rt, 0x88, 0));
  if (!std::isfinite(D)) D = -3.4028235e38f;
  for (PVRSoftVertex& p : v) p.z = D;
  // The triangles are submitted under the current state, so the state of the polygon being parsed
  // is put back afterwards.
  const PVRRenderState saved = rt.pvr_cur_state;
  rt.pvr_cur_state = bs;
  lb.drawing_background = 1;
  pvr_soft_submit_triangle(rt, v[0], v[1], v[2]);
  pvr_soft_submit_triangle(rt, v[2], v[1], v[3]);
  f.backgrounds_drawn += 1;
  rt.pvr_cur_state = saved;
  lb.drawing_background = 0;
  lb.background_drawn = 1;
  return true;
}

void pvr_finish_render_pass(DCRuntime& rt, bool begin_completion) {
  if (!rt.ta_list_pending) {
    reset_list_book(rt);
    return;
  }
  platform::HostFpuDefaultScope fpu;
  bool software = true;
  if (rt.pvr_gpu_frame_pending) {
    PVRRendererBackend* b = pvr_renderer_backend(rt);
    if (b != nullptr && b->render_frame(rt)) {
      software = false;
    } else {
      // The declined frame becomes a software frame: textures are snapshotted before the same
      // lists are drawn below.
      rt.pvr_gpu_fallbacks += 1;
      rt.pvr_gpu_frame_pending = 0;
      pvr_soft_snapshot_textures(rt, rt.pvr_flow.fallback_snapshots);
    }
  }
  if (software) {
    if (rt.pvr_mt_frame_pending) {
      pvr_soft_render_threaded(rt);
    } else {
      pvr_soft_render_deferred(rt);
    }
  }
  PVRTAListBook& lb = rt.ta_lists;
  // This frame is not swapped to the screen: it is written back unless that was already done.
  // render_ready stays unset, so a completion begun by the render start takes the short delay.
  if (rt.pvr_render_deferred || (lb.frame_target_latched && lb.frame_target[0])) {
    rt.pvr_logical_frames += 1;
    rt.pvr_flow.completions_at_once += 1;
    if (!rt.pvr_frame_output_done) pvr_soft_write_back_frame(rt);
    rt.pvr_frame_output_done = 0;
    pvr_clear_targets(rt);
    reset_list_book(rt);
    rt.pvr_render_deferred = 0;
    lb.frame_target[0] = 0;
    lb.frame_target_latched = 0;
    return;
  }
  if (rt.pvr_vblank_sync && !rt.device_clock_enabled) pvr_vblank(rt);
  rt.soft_fb[0].swap(rt.soft_fb[1]);
  rt.pvr_flow.swapped = 1;
  rt.pvr_logical_frames += 1;
  rt.pvr_flow.render_ready = 1;
  pvr_clear_targets(rt);
  reset_list_book(rt);
  if (begin_completion) {
    pvr_begin_render_completion(rt, false);
    if (!rt.device_clock_enabled) pvr_vblank(rt);
  }
}

void pvr_begin_render_completion(DCRuntime& rt, bool from_start_render) {
  PVRRenderFlow& f = rt.pvr_flow;
  if (f.render_in_flight) return;
  if (!f.render_ready && !from_start_render) return;
  const bool ready = f.render_ready != 0;
  f.render_in_flight = 1;
  f.render_ready = 0;
  f.completions += 1;
  if (from_start_render) {
    f.completions_start_render += 1;
  } else {
    f.completions_other += 1;
  }
  // -1 marks a completion with no finished frame behind it. The cap at 2^40 keeps the
  // multiplication by 100 below well inside 64 bits.
  f.render_done_cost = ready ? static_cast<i64>(std::min<u64>(rt.ta_replay_bytes, u64{1} << 40)) : -1;
  if (rt.pvr_render_done_scheduled) {
    // 2000 replayed bytes give 200000 + 450000 = 650000 cycles, and from 10500 bytes on the delay
    // stays at 1500000.
    const u64 delay = ready ? std::min<u64>(static_cast<u64>(f.render_done_cost) * 100 + 450000, 1500000) : 4096;
    rt.pvr_render_done_due = rt.sh4_cycles + rt.tick_cycles + delay;
    rt.pvr_render_done_pending = 1;
    rt.tick_quiet_until = 0;  // the tick has a completion to wait for
    rt.pvr_render_done_scheduled_count += 1;
    f.render_done_delay = delay;
    return;
  }
  pvr_complete_render(rt);
}

void pvr_complete_render(DCRuntime& rt) {
  PVRRenderFlow& f = rt.pvr_flow;
  rt.pvr_render_done_pending = 0;
  f.render_in_flight = 0;
  // Only a completion with a real frame turns on the vblank step that pvr_finish_render_pass makes
  // before its swap.
  if (f.render_done_cost != -1) rt.pvr_vblank_sync = 1;
  holly_set_pending(rt, HollyWord::Normal, kHollyNrmRenderDone);
  rt.holly_irq_raises += 3;
  f.render_irqs += 3;
}

}  // namespace maltavane_generated
