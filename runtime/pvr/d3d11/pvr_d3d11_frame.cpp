// The Direct3D 11 back end's frames: the frame's deferred lists become one
// index list and a list of draw runs, uploaded once into a ring of three
// vertex and index buffers and drawn run by run, each state object created
// on first use, cached for the process and bound only when it changes.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"
#include "runtime/pvr/soft/pvr_soft.h"

namespace maltavane_generated {
namespace {

// Reads the monotonic clock, so the differences taken between two readings in pvr_gpu_render_frame
// cannot go negative when the wall clock is set. The value has no meaning as a date.
u64 now_ns() {
  return static_cast<u64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool valid_state(const DCRuntime& rt, u32 s) { return s < rt.deferred_states.size(); }

// The list type of the punch-through and translucent lists.
constexpr u8 kListTranslucent = 2;
constexpr u8 kListPunchThrough = 4;

// Gives the depth test and write flag that are really used. Translucent and punch-through lists
// ignore the state's own fields and test with mode 6, greater or equal; only punch-through writes
// depth. Both the pipeline key and the depth object are derived from this, so the two must keep
// calling it or the cache would hand out the wrong object.
void effective_depth(const PVRDeferredState& s, u32& mode, bool& write) {
  if (s.list_type == kListTranslucent) {
    mode = 6;
    write = false;
  } else if (s.list_type == kListPunchThrough) {
    mode = 6;
    write = true;
  } else {
    mode = s.depth_mode & 7u;
    write = s.z_write != 0;
  }
}

// The slot is the mode plus 8 when depth is written, so mode 6 with writes sits in slot 14. A
// failed creation leaves 0 in the slot, and the next call tries again.
PVRD3DHandle depth_state(PVRD3D11State& r, u32 mode, bool write) {
  PVRD3DHandle& slot = r.frame.depth_states[mode + (write ? 8u : 0u)];
  if (slot == 0) {
    PVRD3DDepthDesc d;
    // Direct3D numbers its comparison functions from 1 (never) to 8 (always) in the same order as
    // modes 0 to 7, so mode 6 becomes 7, greater or equal.
    d.func = mode + 1;
    d.write = write;
    if (pvr_hresult_failed(r.device_api->create_depth_stencil_state(d, slot))) slot = 0;
  }
  return slot;
}

// Source and destination factors of a PVR blend instruction.
constexpr u32 kSrcColour[8] = {1, 2, 9, 10, 5, 6, 7, 8};
// Codes 2 and 3 mean the other side's colour: the source table names the destination colour (9,
// 10), this one the source colour (3, 4).
constexpr u32 kDstColour[8] = {1, 2, 3, 4, 5, 6, 7, 8};
// Direct3D 11 refuses colour factors in the alpha half of a blend, so codes 2 and 3 turn into the
// matching alpha factors in the two alpha tables.
constexpr u32 kSrcAlpha[8] = {1, 2, 7, 8, 5, 6, 7, 8};
constexpr u32 kDstAlpha[8] = {1, 2, 5, 6, 5, 6, 7, 8};

// Returns an index into kAddress of the sampler code: 0 wrap, 1 mirror, 2 clamp. Clamp is tested
// first, so it wins when both bits are set.
u32 address_code(u8 clamp, u8 flip, u8 bit) {
  if (clamp & bit) return 2;
  if (flip & bit) return 1;
  return 0;
}

float channel(u32 argb, int shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; }

// Unpacks 0xAARRGGBB into red, green, blue, alpha order, each scaled to 0..1, which is the order
// the shader's float4 values expect.
void set_rgba(float out[4], u32 argb) {
  out[0] = channel(argb, 16);
  out[1] = channel(argb, 8);
  out[2] = channel(argb, 0);
  out[3] = channel(argb, 24);
}

// Grows a ring buffer of the slot to hold `count` elements; false when the
// creation failed.
bool ensure_ring_buffer(PVRD3D11Device& d, PVRD3DHandle& buffer, u32& capacity, size_t count, u32 start, u32 limit,
                        u32 element, u32 bind) {
  // A buffer never shrinks, so steady frames return here without creating anything.
  if (buffer != 0 && capacity >= count) return true;
  u64 cap = start;
  // Capacity doubles from `start` to keep re-creation rare: 3000 vertices from a start of 1024
  // give 2048, then 4096. Once the limit is reached and is still too small, the exact count is
  // used instead. The 64-bit arithmetic keeps the doubling from wrapping.
  while (cap < count) {
    if (cap >= limit) {
      cap = std::max<u64>(cap, count);
      break;
    }
    cap *= 2;
  }
  PVRD3DBufferDesc desc;
  desc.byte_width = static_cast<u32>(cap * element);
  desc.usage = PVRD3DUsage::Dynamic;
  desc.bind_flags = bind;
  desc.cpu_access = kPVRD3DCpuWrite;
  PVRD3DHandle fresh = 0;
  // The size must fit the descriptor's 32-bit byte width, so this test has to stand before the
  // creation. The old buffer is released only after the new one exists; on failure the slot keeps
  // its previous buffer and capacity.
  if (cap * element > 0xFFFFFFFFull || pvr_hresult_failed(d.create_buffer(desc, fresh))) return false;
  d.release(buffer);
  buffer = fresh;
  capacity = static_cast<u32>(cap);
  return true;
}

// Writes `bytes` into a dynamic buffer; the map's result.
PVRHResult upload(PVRD3D11Device& d, PVRD3DHandle buffer, const void* data, size_t bytes) {
  void* dst = nullptr;
  const PVRHResult hr = d.map_write(buffer, dst);
  if (pvr_hresult_failed(hr)) return hr;
  if (dst == nullptr) return kPVRHResultFail;
  if (bytes != 0) std::memcpy(dst, data, bytes);
  d.unmap(buffer);
  return hr;
}

// What the frame bound last; a value is bound again only when it differs.
struct Bound {
  // The flags tell "nothing bound yet" apart from a bound value of 0, which is a real value for
  // the view of an untextured run. The record lives for one draw_runs call, so each frame starts
  // by binding everything it needs again.
  bool topology = false, constants = false, rasterizer = false, blend = false, depth = false, sampler = false,
       view = false;
  u32 topology_value = 0;
  PVRGPUDrawState constants_value;
  PVRD3DHandle rasterizer_value = 0, blend_value = 0, depth_value = 0, sampler_value = 0, view_value = 0;
};

// Draws every run; false with the error reported when a run cannot be drawn.
bool draw_runs(DCRuntime& rt, PVRD3D11State& r) {
  PVRD3D11Device& d = *r.device_api;
  Bound b;
  for (const PVRGPUDrawRun& run : r.frame.runs) {
    if (!valid_state(rt, run.state)) continue;
    const PVRDeferredState& s = rt.deferred_states[run.state];
    // Kind 1 is the strip kind that pvr_gpu_build_run_indices emits; other kinds are drawn as
    // triangle lists.
    const u32 topology = run.kind == 1 ? kPVRD3DTopologyTriangleStrip : kPVRD3DTopologyTriangleList;
    if (!b.topology || b.topology_value != topology) {
      d.set_topology(topology);
      b.topology = true;
      b.topology_value = topology;
      rt.pvr_gpu_topology_changes += 1;
    }
    const PVRGPUPipeline* p = pvr_gpu_pipeline_state(rt, r, s);
    if (p == nullptr) return pvr_gpu_report_error(rt, "unable to create/cache a PVR GPU pipeline state", false);
    // The view is looked up before the constants are built and anything is bound for it, so a
    // texture that cannot be made ends the frame before this run is drawn. Runs drawn earlier stay
    // in the target, and the caller returns false with its lists still intact.
    PVRD3DHandle view = 0;
    if (s.texture) {
      view = pvr_gpu_texture_view(rt, r, s);
      if (view == 0) return pvr_gpu_report_error(rt, "unable to create/bind a PVR GPU texture", false);
    }
    PVRGPUDrawState ds = pvr_gpu_draw_state(rt, s);
    // A frame the GPU drew into video RAM is RGB565 there: it has no alpha.
    if (s.texture && pvr_gpu_rtt_hit(r, s)) ds.flags2[2] = 0;
    // The whole block is compared byte by byte with the last upload. Neighbouring runs that differ
    // only in, say, their blend factors therefore share one upload.
    if (!b.constants || std::memcmp(&ds, &b.constants_value, sizeof ds) != 0) {
      if (const PVRHResult hr = upload(d, r.draw_constants, &ds, sizeof ds); pvr_hresult_failed(hr)) {
        return pvr_gpu_report_hresult(rt, "Map(constants)", hr, false);
      }
      b.constants = true;
      b.constants_value = ds;
      rt.pvr_gpu_cb_uploads += 1;
    }
    if (!b.rasterizer || b.rasterizer_value != p->rasterizer) {
      d.set_rasterizer_state(p->rasterizer);
      b.rasterizer = true;
      b.rasterizer_value = p->rasterizer;
    }
    if (!b.blend || b.blend_value != p->blend) {
      d.set_blend_state(p->blend, 0xFFFFFFFFu);
      b.blend = true;
      b.blend_value = p->blend;
      rt.pvr_gpu_blend_binds += 1;
    }
    if (!b.depth || b.depth_value != p->depth) {
      d.set_depth_stencil_state(p->depth, 0);
      b.depth = true;
      b.depth_value = p->depth;
      rt.pvr_gpu_depth_binds += 1;
    }
    // An untextured run leaves the sampler alone, since its pipeline has none, but clears the
    // view. The shader still samples in that case, yet flags0.x is 0 and the texel is not used.
    if (s.texture) {
      if (!b.sampler || b.sampler_value != p->sampler) {
        d.set_sampler(PVRD3DShaderKind::Pixel, 0, p->sampler);
        b.sampler = true;
        b.sampler_value = p->sampler;
        rt.pvr_gpu_sampler_binds += 1;
      }
      if (!b.view || b.view_value != view) {
        d.set_shader_resource(PVRD3DShaderKind::Pixel, 0, view);
        b.view = true;
        b.view_value = view;
        rt.pvr_gpu_srv_binds += 1;
      }
    } else if (!b.view || b.view_value != 0) {
      d.set_shader_resource(PVRD3DShaderKind::Pixel, 0, 0);
      b.view = true;
      b.view_value = 0;
      rt.pvr_gpu_srv_binds += 1;
    }
    d.draw_indexed(run.count, run.first, 0);
    rt.pvr_gpu_draws += 1;
  }
  return true;
}

}  // namespace

// Tells whether two states may share a draw. Equal indices pass at once, even without a range
// check, while different indices must both be in range. The copies are compared field by field
// after their origin fields are zeroed; the resolved texture, palette and background members are
// compared on the stored records. A new field that affects drawing has to be added here, or runs
// that differ in it will be merged.
bool pvr_deferred_states_equal(const DCRuntime& rt, u32 a, u32 b) {
  if (a == b) return true;
  if (!valid_state(rt, a) || !valid_state(rt, b)) return false;
  PVRRenderState x = rt.deferred_states[a];
  PVRRenderState y = rt.deferred_states[b];
  // Where the state came from does not change how it draws.
  for (PVRRenderState* s : {&x, &y}) {
    s->vertex_64 = 0;
    s->source = 0;
    s->pc = 0;
    s->sequence = 0;
  }
  const auto fields_equal = [](const PVRRenderState& p, const PVRRenderState& q) {
    // Every field, one by one (the record has padding).
    return p.texture == q.texture && p.gouraud == q.gouraud && p.use_alpha == q.use_alpha &&
           p.texture_alpha == q.texture_alpha && p.z_write == q.z_write && p.scan_order == q.scan_order &&
           p.vq == q.vq && p.mipmapped == q.mipmapped && p.stride_select == q.stride_select && p.uv16 == q.uv16 &&
           p.offset == q.offset && p.two_volumes == q.two_volumes && p.shadow == q.shadow &&
           p.super_sample == q.super_sample && p.colour_clamp == q.colour_clamp && p.dst_select == q.dst_select &&
           p.src_select == q.src_select && p.dcalc_exact == q.dcalc_exact && p.cache_bypass == q.cache_bypass &&
           p.mip_d_adjust == q.mip_d_adjust && p.fog_control == q.fog_control && p.user_clip_mode == q.user_clip_mode &&
           p.user_clip_valid == q.user_clip_valid && p.clip_x_min == q.clip_x_min && p.clip_y_min == q.clip_y_min &&
           p.clip_x_max == q.clip_x_max && p.clip_y_max == q.clip_y_max && p.list_type == q.list_type &&
           p.col_type == q.col_type && p.vertex_type == q.vertex_type && p.vertex_64 == q.vertex_64 &&
           p.shading == q.shading && p.src_alpha == q.src_alpha && p.dst_alpha == q.dst_alpha &&
           p.depth_mode == q.depth_mode && p.cull_mode == q.cull_mode && p.pixel_format == q.pixel_format &&
           p.filter_mode == q.filter_mode && p.flip_uv == q.flip_uv && p.clamp_uv == q.clamp_uv &&
           p.palette_selector == q.palette_selector && p.tex_width == q.tex_width && p.tex_height == q.tex_height &&
           p.tex_addr == q.tex_addr && p.sprite_base_colour == q.sprite_base_colour &&
           p.sprite_offset_colour == q.sprite_offset_colour && p.face_colour == q.face_colour &&
           p.face_offset_colour == q.face_offset_colour && p.source == q.source && p.pc == q.pc &&
           p.sequence == q.sequence;
  };
  const PVRDeferredState& sa = rt.deferred_states[a];
  const PVRDeferredState& sb = rt.deferred_states[b];
  return fields_equal(x, y) && sa.texels == sb.texels && sa.gpu_texture == sb.gpu_texture &&
         sa.gpu_palette == sb.gpu_palette && sa.palette_format == sb.palette_format && sa.background == sb.background;
}

// Extends the last run when kind and state match and the new indices start exactly where it ends:
// a run at 0 of 6 indices followed by one at 6 of 3 becomes one run of 9. Anything else starts a
// new run. An empty range or an unknown state adds nothing.
void pvr_gpu_append_draw_run(DCRuntime& rt, std::vector<PVRGPUDrawRun>& runs, u32 state, u32 first, u32 count,
                             u8 kind) {
  if (count == 0 || !valid_state(rt, state)) return;
  if (!runs.empty()) {
    PVRGPUDrawRun& last = runs.back();
    if (last.kind == kind && first == last.first + last.count && pvr_deferred_states_equal(rt, last.state, state)) {
      last.count += count;
      rt.pvr_gpu_runs_merged += 1;
      return;
    }
  }
  runs.push_back({state, first, count, kind});
}

// Turns the opaque runs into indices, in list order. Returns false only for a non-empty run with
// an unknown state. A run that reaches past its vertex or index list is skipped, as is a strip of
// fewer than three vertices.
bool pvr_gpu_build_run_indices(DCRuntime& rt, std::vector<u32>& indices, std::vector<PVRGPUDrawRun>& runs) {
  for (const PVRDeferredOpaqueRun& r : rt.opaque_runs) {
    if (r.count == 0) continue;
    if (!valid_state(rt, r.state)) return false;
    const u32 first = static_cast<u32>(indices.size());
    if (r.kind == 2) {
      // The sum is taken in 64 bits so that a large `first` cannot wrap around and pass the range
      // check.
      if (r.count < 3 || rt.soft_vertices.size() < u64{r.first} + r.count) continue;
      for (u32 i = 0; i < r.count; ++i) indices.push_back(r.first + i);
      // The restart index ends the strip and is counted in its run. Strips merged into one draw
      // therefore stay separate: strips of 4 and 5 vertices give one run of 5 + 6 = 11 indices.
      indices.push_back(kPVRStripRestart);
      rt.pvr_gpu_strip_indices += u64{r.count} + 1;
      pvr_gpu_append_draw_run(rt, runs, r.state, first, r.count + 1, 1);
    } else {
      if (rt.soft_indices.size() < u64{r.first} + r.count) continue;
      indices.insert(indices.end(), rt.soft_indices.begin() + r.first, rt.soft_indices.begin() + r.first + r.count);
      pvr_gpu_append_draw_run(rt, runs, r.state, first, r.count, r.kind);
    }
  }
  return true;
}

// Groups neighbouring triangles of equal state without reordering them, because the sorted order
// decides how they blend. States A, A, B, A give three runs, not two. The first triangle of a
// group always matches its own state, so each pass moves forward.
bool pvr_gpu_build_translucent_indices(DCRuntime& rt, std::vector<u32>& indices, std::vector<PVRGPUDrawRun>& runs,
                                       const std::vector<PVRDeferredTriangle>& tris) {
  size_t i = 0;
  while (i < tris.size()) {
    const u32 state = tris[i].state;
    if (!valid_state(rt, state)) return false;
    const u32 first = static_cast<u32>(indices.size());
    size_t j = i;
    while (j < tris.size() && pvr_deferred_states_equal(rt, state, tris[j].state)) {
      indices.push_back(tris[j].i0);
      indices.push_back(tris[j].i1);
      indices.push_back(tris[j].i2);
      ++j;
    }
    // Translucent groups are never merged with the run before them.
    runs.push_back({state, first, static_cast<u32>(indices.size()) - first, 0});
    i = j;
  }
  return true;
}

// Packs what selects the pipeline objects into separate bit fields, from the cull mode in bits 0-1
// up to the texture flag in bit 19. The depth bits hold the effective mode, so two translucent
// states that differ only in their own depth_mode share an entry. Greater-or-equal with writes
// gives 6 << 8 plus 1 << 11, or 0xE00. Any new input to the pipeline needs its own bits here.
u64 pvr_gpu_pipeline_key(const PVRDeferredState& s) {
  u32 mode = 0;
  bool write = false;
  effective_depth(s, mode, write);
  return u64{s.cull_mode & 3u} | u64{s.src_alpha & 7u} << 2 | u64{s.dst_alpha & 7u} << 5 | u64{mode} << 8 |
         u64{write ? 1u : 0u} << 11 | u64{s.filter_mode & 3u} << 12 | u64{s.clamp_uv & 3u} << 14 |
         u64{s.flip_uv & 3u} << 16 | u64{s.mipmapped ? 1u : 0u} << 18 | u64{s.texture ? 1u : 0u} << 19;
}

PVRD3DHandle pvr_gpu_blend_state(PVRD3D11State& r, u32 src, u32 dst) {
  src &= 7;
  dst &= 7;
  // Zero for both factors would leave black, so that pair is replaced by source alpha and inverse
  // source alpha. It then shares slot 4 + 8 * 5 = 44 with states that ask for those factors
  // directly.
  if (src == 0 && dst == 0) {
    src = 4;
    dst = 5;
  }
  PVRD3DHandle& slot = r.frame.blend_states[src + 8 * dst];
  if (slot == 0) {
    PVRD3DBlendDesc b;
    b.src = kSrcColour[src];
    b.dst = kDstColour[dst];
    b.src_alpha = kSrcAlpha[src];
    b.dst_alpha = kDstAlpha[dst];
    if (pvr_hresult_failed(r.device_api->create_blend_state(b, slot))) slot = 0;
  }
  return slot;
}

PVRD3DHandle pvr_gpu_sampler_state(PVRD3D11State& r, const PVRDeferredState& s) {
  const u32 u = address_code(s.clamp_uv, s.flip_uv, 2);
  const u32 v = address_code(s.clamp_uv, s.flip_uv, 1);
  const bool trilinear = s.mipmapped && (s.filter_mode & 3u) >= 2;
  const bool filtered = (s.filter_mode & 3u) != 0;
  // Each combination has its own slot: u clamped, v wrapped and bilinear give (0 * 4 + 2) * 2 + 1
  // = 5. Trilinear adds 32 and implies filtered, so the highest index is (2 * 4 + 2) * 2 + 1 + 32
  // = 53.
  const u32 index = (v * 4 + u) * 2 + (filtered ? 1u : 0u) + (trilinear ? 32u : 0u);
  PVRD3DHandle& slot = r.frame.sampler_states[index];
  if (slot == 0) {
    static constexpr u32 kAddress[3] = {kPVRD3DAddressWrap, kPVRD3DAddressMirror, kPVRD3DAddressClamp};
    PVRD3DSamplerDesc d;
    d.filter = trilinear ? kPVRD3DFilterTrilinear : filtered ? kPVRD3DFilterBilinear : kPVRD3DFilterPoint;
    d.address_u = kAddress[u];
    d.address_v = kAddress[v];
    d.address_w = kPVRD3DAddressClamp;
    if (pvr_hresult_failed(r.device_api->create_sampler_state(d, slot))) slot = 0;
  }
  return slot;
}

// Returns the cached objects for the state, or gathers them from the smaller caches on first use.
// The entry only borrows its handles. It is stored once all of them exist, so a failure gives null
// and is tried again at the next call.
const PVRGPUPipeline* pvr_gpu_pipeline_state(DCRuntime& rt, PVRD3D11State& r, const PVRDeferredState& s) {
  const u64 key = pvr_gpu_pipeline_key(s);
  auto it = r.frame.pipelines.find(key);
  if (it != r.frame.pipelines.end()) {
    rt.pvr_gpu_pipeline_hits += 1;
    return &it->second;
  }
  PVRGPUPipeline p;
  p.rasterizer = r.rasterizer_states[s.cull_mode & 3u];
  p.blend = pvr_gpu_blend_state(r, s.src_alpha, s.dst_alpha);
  u32 mode = 0;
  bool write = false;
  effective_depth(s, mode, write);
  p.depth = depth_state(r, mode, write);
  if (s.texture) p.sampler = pvr_gpu_sampler_state(r, s);
  if (p.rasterizer == 0 || p.blend == 0 || p.depth == 0 || (s.texture && p.sampler == 0)) return nullptr;
  rt.pvr_gpu_pipeline_creates += 1;
  return &r.frame.pipelines.emplace(key, p).first->second;
}

// Builds the pixel shader's constants. The slots must match the DrawState block of the pixel
// shader, because the record is uploaded as raw bytes.
PVRGPUDrawState pvr_gpu_draw_state(const DCRuntime& rt, const PVRDeferredState& s) {
  const auto one = [](u32 v) { return v != 0 ? 1u : 0u; };
  PVRGPUDrawState d;
  d.flags0[0] = one(s.texture);
  d.flags0[1] = s.shading & 3u;
  d.flags0[2] = one(s.use_alpha);
  // The offset colour counts only on textured polygons, so an untextured state with the offset bit
  // set still sends 0.
  d.flags0[3] = one(s.texture) & one(s.offset);
  d.flags1[0] = one(s.gouraud);
  d.flags1[1] = one(s.texture);
  d.flags1[2] = s.list_type == kListPunchThrough ? 1u : 0u;
  d.flags1[3] = rt.pt_alpha_ref;
  d.flags2[0] = s.user_clip_mode & 3u;
  d.flags2[1] = one(s.user_clip_valid);
  d.flags2[2] = one(s.texture_alpha);
  d.flags2[3] = one(s.colour_clamp);
  d.clip_rect[0] = static_cast<float>(s.clip_x_min) * 32.0f;
  d.clip_rect[1] = static_cast<float>(s.clip_y_min) * 32.0f;
  // Clip bounds are whole tiles of 32 pixels and the maximum tile is included, so one is added:
  // tiles 2 to 4 give 64 to 160. The shader treats the right and bottom edges as exclusive.
  d.clip_rect[2] = static_cast<float>(s.clip_x_max + 1) * 32.0f;
  d.clip_rect[3] = static_cast<float>(s.clip_y_max + 1) * 32.0f;
  const auto reg = [&](u32 address, u32 absent) {
    auto it = rt.mmio_regs.find(address);
    return it == rt.mmio_regs.end() ? absent : it->second;
  };
  // A register that was never written falls back to 0 for the minimum and all ones for the
  // maximum, so the clamp then changes nothing.
  set_rgba(d.clamp_min, reg(0x005F80C0u, 0));
  set_rgba(d.clamp_max, reg(0x005F80BCu, 0xFFFFFFFFu));
  return d;
}

// Draws the pending frame and returns true only when it is complete. The deferred lists are
// cleared at the very end, so after a false return they are still there for another renderer,
// though the translucent list may already be sorted.
bool pvr_gpu_render_frame(DCRuntime& rt) {
  if (!rt.pvr_gpu_frame_pending || !pvr_gpu_initialize(rt)) return false;
  if (!rt.pvr_gpu_frame_renderable) {
    rt.pvr_gpu_refused += 1;
    return false;
  }
  PVRD3D11State& r = *pvr_gpu_state_of(rt);
  PVRD3D11Device& d = *r.device_api;
  PVRD3D11FrameState& f = r.frame;
  const bool profile = rt.perf_enabled != 0;
  const u64 t0 = now_ns();
  const bool had_translucent = !rt.translucent_tris.empty();
  // Sorting has to come before the index lists are built, since those take the triangles in their
  // present order.
  if (had_translucent) pvr_sort_translucent(rt.translucent_tris);
  const u64 t1 = profile ? now_ns() : 0;

  f.indices.clear();
  f.runs.clear();
  if (f.runs.capacity() < 512) f.runs.reserve(512);
  size_t reserve = rt.translucent_tris.size() * 3 + rt.soft_indices.size();
  for (const PVRDeferredOpaqueRun& run : rt.opaque_runs) reserve += run.kind == 2 ? u64{run.count} + 1 : 0;
  f.indices.reserve(reserve);
  // A run or group whose state is missing fails the whole frame: software
  // draws it complete rather than the GPU drawing part of it.
  if (!pvr_gpu_build_run_indices(rt, f.indices, f.runs) ||
      !pvr_gpu_build_translucent_indices(rt, f.indices, f.runs, rt.translucent_tris)) {
    rt.pvr_gpu_refused += 1;
    return false;
  }
  if (rt.soft_vertices.empty() || f.indices.empty()) return false;
  const u64 t2 = profile ? now_ns() : 0;

  // Each slot keeps its own buffers and capacities, so a larger frame makes each of the three grow
  // when its turn comes. The counter moves on even if a later step fails.
  const u32 slot = f.ring_counter % 3;
  f.ring_counter += 1;
  if (!ensure_ring_buffer(d, f.vertex_buffers[slot], f.vertex_capacity[slot], rt.soft_vertices.size(), 1024, 16777216,
                          sizeof(PVRSoftVertex), kPVRD3DBindVertexBuffer)) {
    return pvr_gpu_report_error(rt, "unable to allocate persistent PVR GPU vertex buffer", false);
  }
  if (!ensure_ring_buffer(d, f.index_buffers[slot], f.index_capacity[slot], f.indices.size(), 2048, 33554432, 4,
                          kPVRD3DBindIndexBuffer)) {
    return pvr_gpu_report_error(rt, "unable to allocate persistent PVR GPU index buffer", false);
  }
  if (const PVRHResult hr =
          upload(d, f.vertex_buffers[slot], rt.soft_vertices.data(), rt.soft_vertices.size() * sizeof(PVRSoftVertex));
      pvr_hresult_failed(hr)) {
    return pvr_gpu_report_hresult(rt, "Map(vertex-buffer)", hr, false);
  }
  if (const PVRHResult hr = upload(d, f.index_buffers[slot], f.indices.data(), f.indices.size() * 4);
      pvr_hresult_failed(hr)) {
    return pvr_gpu_report_hresult(rt, "Map(index-buffer)", hr, false);
  }
  const u64 t3 = profile ? now_ns() : 0;

  static constexpr float kClear[4] = {16.0f / 255.0f, 16.0f / 255.0f, 24.0f / 255.0f, 1.0f};
  d.clear_render_target(r.colour_view, kClear);
  // Depth grows towards the viewer, since the shader derives it from 1/w. Clearing to 0, the
  // farthest value, lets the first fragment pass a greater-or-equal test.
  d.clear_depth(r.depth_view, 0.0f);
  d.set_render_targets(r.colour_view, r.depth_view);
  d.set_viewport(static_cast<float>(kPVRFrameWidth), static_cast<float>(kPVRFrameHeight));
  d.set_vertex_buffer(f.vertex_buffers[slot], sizeof(PVRSoftVertex), 0);
  d.set_index_buffer(f.index_buffers[slot], PVRD3DFormat::R32Uint, 0);
  d.set_input_layout(r.input_layout);
  d.set_shader(PVRD3DShaderKind::Vertex, r.vertex_shader);
  d.set_shader(PVRD3DShaderKind::Pixel, r.pixel_shader);
  d.set_constant_buffer(PVRD3DShaderKind::Pixel, 0, r.draw_constants);
  const bool drawn = draw_runs(rt, r);
  // Direct3D does not allow a resource to be read as a texture and written as a target at once.
  // The last run's texture is therefore unbound before the copies below, even when drawing failed.
  d.set_shader_resource(PVRD3DShaderKind::Pixel, 0, 0);
  if (!drawn) return false;
  const u64 t4 = profile ? now_ns() : 0;

  // A render-to-texture frame is captured for video RAM and does not touch the display copy.
  // Otherwise the optional readback runs first, so a failed read leaves the display unmarked.
  if (rt.pvr_render_deferred) {
    if (!pvr_gpu_capture_render_to_texture(rt, r)) return false;
  } else {
    if (rt.pvr_gpu_readback && !pvr_gpu_read_target(rt, r.colour_target, rt.soft_fb[0])) return false;
    d.copy_resource(r.display_pending, r.colour_target);
    rt.pvr_gpu_frame_fresh = 1;
    rt.pvr_gpu_display_copies += 1;
  }

  // Runs and triangles hold indices into the state and vertex lists, so all of them must be
  // emptied together. Clearing only some would leave entries that point at nothing.
  rt.soft_vertices.clear();
  rt.soft_indices.clear();
  rt.opaque_runs.clear();
  rt.translucent_tris.clear();
  rt.deferred_states.clear();
  rt.translucent_order = 0;
  rt.capture_last_sequence = ~u64{0};
  rt.capture_last_background = 0;
  rt.tex_cache_epoch = -1;
  rt.pvr_gpu_frame_renderable = 1;
  rt.pvr_gpu_frame_pending = 0;
  rt.pvr_mt_frame_pending = 0;
  rt.pvr_gpu_frames += 1;
  if (had_translucent) rt.pvr_raster.translucent_sorted += 1;
  // The four times are sorting, index building, upload and drawing. The total below is kept even
  // without profiling, which is why t0 is always read.
  if (profile) {
    rt.pvr_gpu_perf_times[0] += t1 - t0;
    rt.pvr_gpu_perf_times[1] += t2 - t1;
    rt.pvr_gpu_perf_times[2] += t3 - t2;
    rt.pvr_gpu_perf_times[3] += t4 - t3;
  }
  rt.pvr_gpu_total_ns += now_ns() - t0;
  return true;
}

// Releases the cached objects and resets the record, so everything is created anew on next use.
// The pipelines are not released one by one because their blend, depth and sampler handles belong
// to the arrays above; resetting the map along with them keeps dead handles from being found
// again. The swap chain and back buffer lie outside the frame record and are zeroed by hand.
void pvr_gpu_release_frame_objects(PVRD3D11State& r) {
  PVRD3D11Device* d = r.device_api;
  PVRD3D11FrameState& f = r.frame;
  if (d != nullptr) {
    for (PVRD3DHandle h : f.vertex_buffers) d->release(h);
    for (PVRD3DHandle h : f.index_buffers) d->release(h);
    for (PVRD3DHandle h : f.blend_states) d->release(h);
    for (PVRD3DHandle h : f.depth_states) d->release(h);
    for (PVRD3DHandle h : f.sampler_states) d->release(h);
    for (auto& [k, t] : f.textures) {
      for (PVRD3DHandle h : {t.view, t.unordered_view, t.texture, t.raw_view, t.raw_buffer}) d->release(h);
    }
    for (auto& [k, t] : f.render_targets) {
      d->release(t.view);
      d->release(t.texture);
    }
    d->release(r.back_buffer);
    d->release(r.swap_chain);
  }
  r.frame = PVRD3D11FrameState{};
  r.back_buffer = 0;
  r.swap_chain = 0;
  r.swap_chain_window = 0;
}

}  // namespace maltavane_generated
