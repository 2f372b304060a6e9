// The Direct3D 11 back end's textures: shader views for textured runs (a
// render-to-texture result, a cached texture, a GPU decode of raw video RAM
// or an upload of CPU-decoded texels), frames drawn into video RAM kept as
// textures, their write-back as RGB565 when the guest reads that memory, and
// read-back of a 640x480 target.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/ta/pvr_ta.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"
#include "runtime/pvr/texture/pvr_texture.h"

namespace maltavane_generated {
namespace {

// A texture request is answered from the cheapest source first: a captured render target of the
// same address and size, then a cached texture found by the address of its source data, then a new
// texture made by a compute shader or an upload. Captures sit in a second map keyed by video RAM
// offset; invalidating a range drops those that overlap it, and a write-back fills rt.vram from
// each of them once. Both maps own device handles, so an entry's handles must be released before
// it is erased or overwritten.
constexpr u64 kVram = 0x800000;
// Shared by the whole process rather than kept in DCRuntime. Relaxed order is enough because no
// other data is published through it.
std::atomic<u64> g_evictions{0};

u64 now_ns() {
  return static_cast<u64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Also takes a half-built entry: handles still 0 are unknown to the Win32 device, which ignores
// them. The fields keep their old numbers, so the caller must drop or overwrite `t` afterwards.
void release_texture(PVRD3D11Device& d, PVRGPUTexture& t) {
  for (PVRD3DHandle h : {t.view, t.unordered_view, t.texture, t.raw_view, t.raw_buffer}) d.release(h);
}

void release_target(PVRD3D11Device& d, PVRGPURenderTarget& t) {
  d.release(t.view);
  d.release(t.texture);
}

// Exclusive end in bytes. Stride counts 16-bit pixels, so 480 rows of stride 640 at 0x200000 end
// at 0x200000 + 0x96000 = 0x296000.
u64 target_end(const PVRGPURenderTarget& t) {
  return std::min<u64>(t.vram_offset + u64{t.height} * t.stride * 2, kVram);
}

// Half-open ranges: one that starts exactly at target_end does not overlap. An empty range
// strictly inside a target would, so both callers return on a zero length first.
bool overlaps(const PVRGPURenderTarget& t, u64 start, u64 len) {
  const u64 end = std::min<u64>(start + len, kVram);
  return t.vram_offset < end && start < target_end(t);
}

// The render-target hit of step 2 of the texture view.
const PVRGPURenderTarget* rtt_hit(const PVRD3D11State& r, u8 pixel_format, u8 scan_order, u32 tex_addr, u16 width,
                                  u16 height) {
  if (pixel_format != 1 || !scan_order) return nullptr;
  // The low 23 bits are the offset in the 8 MB of video RAM, the same key under which the capture
  // stores its target.
  auto it = r.frame.render_targets.find(tex_addr & 0x7FFFFFu);
  if (it == r.frame.render_targets.end()) return nullptr;
  const PVRGPURenderTarget& t = it->second;
  // Size must match exactly; otherwise the request goes on to the cached or newly made textures.
  if (!t.valid || t.view == 0 || t.width != width || t.height != height) return nullptr;
  return &t;
}

// Decodes the raw snapshot on the GPU into `e`; false on any failure.
bool decode_on_gpu(DCRuntime& rt, PVRD3D11State& r, const PVRDeferredState& s, PVRGPUTexture& e) {
  // Handles are written into `e` as soon as they exist, so after a false return the caller still
  // has to pass `e` to release_texture.
  PVRD3D11Device& d = *r.device_api;
  std::vector<u8> bytes;
  u32 decode[12] = {};
  if (!pvr_gpu_decode_input(rt, s, bytes, decode)) return false;
  const u64 size = bytes.size();

  PVRD3DBufferDesc bd;
  bd.byte_width = static_cast<u32>(size);
  bd.usage = PVRD3DUsage::Immutable;
  bd.bind_flags = kPVRD3DBindShaderResource;
  // Direct3D refuses a raw view on a buffer created without this flag.
  bd.misc_flags = kPVRD3DMiscBufferAllowRawViews;
  if (pvr_hresult_failed(d.create_buffer_init(bd, bytes.data(), e.raw_buffer))) return false;
  // The view counts 32-bit words. The division is exact because pvr_gpu_decode_input pads the data
  // to a multiple of 4 and makes it at least 4 bytes.
  if (pvr_hresult_failed(d.create_raw_buffer_view(e.raw_buffer, static_cast<u32>(size / 4), e.raw_view))) return false;
  PVRD3DTextureDesc td;
  td.width = s.tex_width;
  td.height = s.tex_height;
  td.format = PVRD3DFormat::R8G8B8A8Unorm;
  // The compute shader writes through the unordered view and draws sample through the shader view,
  // so the texture needs both bindings.
  td.bind_flags = kPVRD3DBindShaderResource | kPVRD3DBindUnorderedAccess;
  if (pvr_hresult_failed(d.create_texture_2d(td, e.texture)) ||
      pvr_hresult_failed(d.create_shader_resource_view(e.texture, e.view)) ||
      pvr_hresult_failed(d.create_unordered_access_view(e.texture, e.unordered_view))) {
    return false;
  }
  void* dst = nullptr;
  if (pvr_hresult_failed(d.map_write(r.decode_constants, dst)) || dst == nullptr) return false;
  std::memcpy(dst, decode, sizeof decode);
  d.unmap(r.decode_constants);
  d.set_shader(PVRD3DShaderKind::Compute, r.compute_shader);
  d.set_shader_resource(PVRD3DShaderKind::Compute, 0, e.raw_view);
  d.set_unordered_access(0, e.unordered_view);
  d.set_constant_buffer(PVRD3DShaderKind::Compute, 0, r.decode_constants);
  // One group per 8x8 block, rounded up so that edge texels are covered: 20x8 texels give 27/8 = 3
  // by 15/8 = 1 groups.
  d.dispatch((s.tex_width + 7u) / 8u, (s.tex_height + 7u) / 8u, 1);
  // Unbind before returning: Direct3D will not let the new texture be sampled while it is still
  // bound for unordered writes.
  d.set_shader_resource(PVRD3DShaderKind::Compute, 0, 0);
  d.set_unordered_access(0, 0);
  d.set_shader(PVRD3DShaderKind::Compute, 0);
  rt.pvr_gpu_tex_decodes += 1;
  rt.pvr_gpu_tex_decoded_texels += u64{s.tex_width} * s.tex_height;
  rt.pvr_gpu_tex_creates += 1;
  return true;
}

// Expects tightly packed 32-bit texels, at least width * height of them, which the caller checks.
// On failure a texture already made stays in `e` for the caller to release.
bool upload_texels(DCRuntime& rt, PVRD3D11State& r, const PVRDeferredState& s, PVRGPUTexture& e) {
  PVRD3D11Device& d = *r.device_api;
  PVRD3DTextureDesc td;
  td.width = s.tex_width;
  td.height = s.tex_height;
  td.format = PVRD3DFormat::B8G8R8A8Unorm;
  td.usage = PVRD3DUsage::Immutable;
  td.bind_flags = kPVRD3DBindShaderResource;
  if (pvr_hresult_failed(d.create_texture_2d_init(td, s.texels->data(), u32{s.tex_width} * 4, e.texture)) ||
      pvr_hresult_failed(d.create_shader_resource_view(e.texture, e.view))) {
    return false;
  }
  rt.pvr_gpu_tex_creates += 1;
  return true;
}

}  // namespace

// Packs the raw texture and then its palette into one buffer, and describes that layout and the
// texel format in twelve words for the shader. Ten raw bytes and 16 palette entries give a = 12, p
// = 64 and a 76-byte buffer with the palette at byte 12.
bool pvr_gpu_decode_input(const DCRuntime& rt, const PVRDeferredState& s, std::vector<u8>& bytes, u32 (&decode)[12]) {
  if (!s.gpu_texture) return false;
  const std::vector<u8>& raw = *s.gpu_texture;
  const u64 a = (u64{raw.size()} + 3) & ~u64{3};
  const u64 p = s.gpu_palette ? (u64{s.gpu_palette->size()} * 4) & ~u64{3} : 0;
  // Never empty, since a zero-sized buffer cannot be created.
  const u64 size = std::max<u64>(a + p, 4);
  // Sizes and offsets are handed on as 32-bit values.
  if (size >= (u64{1} << 32)) return false;
  bytes.assign(size, 0);
  std::memcpy(bytes.data(), raw.data(), raw.size());
  if (p != 0) std::memcpy(bytes.data() + a, s.gpu_palette->data(), p);
  const PVRTextureState ts = pvr_texture_state_of(s);
  std::fill(std::begin(decode), std::end(decode), 0u);
  decode[0] = s.tex_width;
  decode[1] = s.tex_height;
  decode[2] = s.pixel_format;
  // Bit 0 is the scan order and bit 1 the VQ flag, so both set gives 3.
  decode[3] = (s.vq ? 2u : 0u) | (s.scan_order ? 1u : 0u);
  // Row length in texels: the shared stride counts only when the texture selects it, scan_order is
  // set and the stride is not zero.
  decode[4] = s.stride_select && s.scan_order && rt.tex_stride != 0 ? rt.tex_stride : s.tex_width;
  decode[5] = s.palette_selector;
  decode[6] = s.palette_format & 3u;
  decode[7] = static_cast<u32>(pvr_texture_mip_base(ts));
  decode[8] = raw.size() > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(raw.size());
  decode[9] = static_cast<u32>(a);
  return true;
}

// Tells whether pvr_gpu_texture_view would answer from a render target, without counting a hit.
bool pvr_gpu_rtt_hit(const PVRD3D11State& r, const PVRDeferredState& s) {
  return s.texture && rtt_hit(r, s.pixel_format, s.scan_order, s.tex_addr, s.tex_width, s.tex_height) != nullptr;
}

u64 pvr_gpu_tex_evictions() { return g_evictions.load(std::memory_order_relaxed); }

// The returned view still belongs to the cache or the render target, so callers must not release
// it; eviction or invalidation ends its life. 0 means no texture could be given.
PVRD3DHandle pvr_gpu_texture_view(DCRuntime& rt, PVRD3D11State& r, const PVRDeferredState& s) {
  if (!s.texture) return 0;
  // Checked first because until a write-back the captured pixels exist only on the GPU, not in
  // guest memory.
  if (const PVRGPURenderTarget* t = rtt_hit(r, s.pixel_format, s.scan_order, s.tex_addr, s.tex_width, s.tex_height)) {
    rt.pvr_gpu_tex_hits += 1;
    return t->view;
  }
  if (s.tex_width == 0 || s.tex_height == 0 || (!s.gpu_texture && !s.texels)) return 0;
  PVRD3D11FrameState& f = r.frame;
  const void* key = s.gpu_texture ? static_cast<const void*>(s.gpu_texture.get()) : s.texels.get();
  if (auto it = f.textures.find(key); it != f.textures.end()) {
    PVRGPUTexture& e = it->second;
    // The key covers only the source data. The same data with another palette or size needs a new
    // texture, so these are compared too.
    if (e.raw == s.gpu_texture && e.texels == s.texels && e.palette == s.gpu_palette && e.width == s.tex_width &&
        e.height == s.tex_height) {
      e.lru = ++f.lru_clock;
      rt.pvr_gpu_tex_hits += 1;
      return e.view;
    }
  }
  PVRD3D11Device& d = *r.device_api;
  // Evicts the least recently used entry before creating, which keeps the map within its limit.
  // The scan is linear.
  if (f.textures.size() >= kPVRGPUTextureLimit) {
    auto oldest = std::min_element(f.textures.begin(), f.textures.end(),
                                   [](const auto& a, const auto& b) { return a.second.lru < b.second.lru; });
    release_texture(d, oldest->second);
    f.textures.erase(oldest);
    g_evictions.fetch_add(1, std::memory_order_relaxed);
  }
  PVRGPUTexture e;
  e.lru = ++f.lru_clock;
  // Holding these pointers keeps the source alive, so its address, the map key, cannot pass to
  // other data while the entry exists.
  e.raw = s.gpu_texture;
  e.palette = s.gpu_palette;
  e.texels = s.texels;
  e.width = s.tex_width;
  e.height = s.tex_height;
  bool made = false;
  // Raw data goes to the GPU when a compute shader exists; otherwise complete CPU texels are
  // uploaded. A failed decode does not fall back to the upload.
  if (r.compute_shader != 0 && s.gpu_texture) {
    made = decode_on_gpu(rt, r, s, e);
  } else if (s.texels && s.texels->size() >= size_t{s.tex_width} * s.tex_height) {
    made = upload_texels(rt, r, s, e);
  }
  if (!made) {
    release_texture(d, e);
    return 0;
  }
  // The key can still be present when only the palette or size differed. It is looked up again
  // because the eviction may have erased it.
  if (auto it = f.textures.find(key); it != f.textures.end()) {
    release_texture(d, it->second);
    it->second = std::move(e);
    return it->second.view;
  }
  return f.textures.emplace(key, std::move(e)).first->second.view;
}

bool pvr_gpu_capture_render_to_texture(DCRuntime& rt, PVRD3D11State& r) {
  const u32* latched = rt.ta_lists.frame_target;
  const u32 a = latched[1] & 0x1FFFFFFFu;
  u32 offset = 0;
  // Unsigned wrap makes one compare test both bounds. 0xA5200000 masks to 0x05200000, misses the
  // first window and gives offset 0x200000 in the second.
  if (a - 0x04000000u < kVram) {
    offset = a - 0x04000000u;
  } else if (a - 0x05000000u < kVram) {
    offset = a - 0x05000000u;
  } else {
    return false;
  }
  // Only one byte is left there, too little for a 16-bit pixel.
  if (offset == 0x7FFFFF) return false;
  // Values out of range are replaced by the full size, not clamped: a width of 0 or 700 becomes
  // 640.
  const u32 width = latched[2] >= 1 && latched[2] <= 640 ? latched[2] : 640;
  const u32 height = latched[3] >= 1 && latched[3] <= 480 ? latched[3] : 480;
  const u32 stride = latched[4] > width ? latched[4] : width;

  PVRD3D11Device& d = *r.device_api;
  PVRGPURenderTarget t;
  PVRD3DTextureDesc td;
  td.width = width;
  td.height = height;
  td.format = PVRD3DFormat::B8G8R8A8Unorm;
  td.bind_flags = kPVRD3DBindShaderResource;
  if (const PVRHResult hr = d.create_texture_2d(td, t.texture); pvr_hresult_failed(hr)) {
    return pvr_gpu_report_hresult(rt, "CreateTexture2D(RTT)", hr, false);
  }
  if (const PVRHResult hr = d.create_shader_resource_view(t.texture, t.view); pvr_hresult_failed(hr)) {
    d.release(t.texture);
    return pvr_gpu_report_hresult(rt, "CreateShaderResourceView(RTT)", hr, false);
  }
  d.copy_region(t.texture, r.colour_target, width, height);
  // The guest's copy of that memory is stale from now on: older targets
  // there go, and the texture pages are dirty.
  pvr_note_vram_write(rt, offset, std::min<u64>(kVram - offset, u64{height} * stride * 2));
  t.vram_offset = offset;
  t.width = width;
  t.height = height;
  t.stride = stride;
  t.valid = 1;
  t.written_back = 0;
  // Stored only after the write was noted; already in the map, the new target would be dropped
  // along with the older ones it overlaps.
  auto& targets = r.frame.render_targets;
  if (auto it = targets.find(offset); it != targets.end()) {
    release_target(d, it->second);
    it->second = t;
  } else {
    targets.emplace(offset, t);
  }
  rt.pvr_frame_output_done = 1;
  rt.pvr_gpu_rtt_captures += 1;
  rt.pvr_raster.rtt_frames += 1;
  return true;
}

// The same test for callers that hold only the runtime; false when there is no Direct3D state.
bool pvr_gpu_rtt_matches(const DCRuntime& rt, const PVRTextureState& s) {
  const PVRD3D11State* r = pvr_gpu_state_of(rt);
  if (r == nullptr || !s.texture) return false;
  return rtt_hit(*r, s.pixel_format, s.scan_order, s.tex_addr, s.tex_width, s.tex_height) != nullptr;
}

// Drops a target whole even if the range touches only part of it, and does not write its pixels
// back first.
void pvr_gpu_invalidate_rtt_range(DCRuntime& rt, u64 start, u64 len) {
  PVRD3D11State* r = pvr_gpu_state_of(rt);
  if (r == nullptr || len == 0 || r->frame.render_targets.empty()) return;
  auto& targets = r->frame.render_targets;
  for (auto it = targets.begin(); it != targets.end();) {
    if (overlaps(it->second, start, len)) {
      release_target(*r->device_api, it->second);
      it = targets.erase(it);
    } else {
      ++it;
    }
  }
}

// Writes each overlapping target out whole, not just the asked range. A failure ends the loop with
// written_back still 0, so a later call tries that target again.
void pvr_gpu_write_back_rtt(DCRuntime& rt, u64 start, u64 len) {
  PVRD3D11State* r = pvr_gpu_state_of(rt);
  if (r == nullptr || len == 0 || r->frame.render_targets.empty() || r->device == 0 || r->context == 0) return;
  PVRD3D11Device& d = *r->device_api;
  for (auto& [offset, t] : r->frame.render_targets) {
    if (!t.valid || t.written_back || t.texture == 0 || !overlaps(t, start, len)) continue;
    PVRD3DTextureDesc desc;
    if (!d.texture_desc(t.texture, desc)) return;
    // The copy needs the same size and format, so the target's own description is reused; staging
    // textures may have no bind flags.
    desc.usage = PVRD3DUsage::Staging;
    desc.bind_flags = 0;
    desc.cpu_access = kPVRD3DCpuRead;
    PVRD3DHandle staging = 0;
    if (pvr_hresult_failed(d.create_texture_2d(desc, staging))) return;
    d.copy_resource(staging, t.texture);
    const void* data = nullptr;
    u32 pitch = 0;
    if (pvr_hresult_failed(d.map_read(staging, data, pitch)) || data == nullptr) {
      d.release(staging);
      return;
    }
    const auto* rows = static_cast<const u8*>(data);
    for (u32 i = 0; i < t.height; ++i) {
      const u64 dst = t.vram_offset + u64{i} * t.stride * 2;
      if (dst >= kVram) break;
      // Cuts the row at the end of video RAM: at 0x7FFFFC only two pixels fit.
      const u64 columns = std::min<u64>(t.width, (kVram - dst) / 2);
      const auto* row = reinterpret_cast<const u32*>(rows + static_cast<size_t>(i) * pitch);
      u8* out = &rt.vram[dst];
      for (u64 j = 0; j < columns; ++j) {
        u32 p;
        std::memcpy(&p, row + j, 4);
        // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFFFF8040 gives 0xF800 | 0x0400 |
        // 0x0008 = 0xFC08.
        const u16 v = static_cast<u16>(((p >> 19) & 0x1F) << 11 | ((p >> 10) & 0x3F) << 5 | ((p >> 3) & 0x1F));
        out[2 * j] = static_cast<u8>(v);
        out[2 * j + 1] = static_cast<u8>(v >> 8);
      }
    }
    d.unmap(staging);
    d.release(staging);
    // Skipped from now on until a new capture replaces the entry. The bytes went straight into
    // rt.vram, so this write does not invalidate the target itself.
    t.written_back = 1;
    rt.pvr_gpu_rtt_writebacks += 1;
  }
}

// `texture` must match the shared staging texture in size and format, as a whole-resource copy
// requires.
bool pvr_gpu_read_target(DCRuntime& rt, PVRD3DHandle texture, std::vector<u32>& out) {
  PVRD3D11State* r = pvr_gpu_state_of(rt);
  if (r == nullptr || texture == 0 || r->context == 0 || r->staging == 0) return false;
  const u64 t0 = now_ns();
  if (out.size() != kPVRFramePixels) out.resize(kPVRFramePixels);
  PVRD3D11Device& d = *r->device_api;
  d.copy_resource(r->staging, texture);
  const void* data = nullptr;
  u32 pitch = 0;
  // Map waits until the GPU has finished the copy, so the measured time includes that wait.
  if (const PVRHResult hr = d.map_read(r->staging, data, pitch); pvr_hresult_failed(hr) || data == nullptr) {
    // A successful map without data still has to be unmapped; it is then reported as a general
    // failure.
    if (!pvr_hresult_failed(hr)) d.unmap(r->staging);
    return pvr_gpu_report_hresult(rt, "Map(staging)", pvr_hresult_failed(hr) ? hr : kPVRHResultFail, false);
  }
  const auto* bytes = static_cast<const u8*>(data);
  for (u32 y = 0; y < kPVRFrameHeight; ++y) {
    // The driver's row pitch may exceed 640 * 4 bytes, so rows are copied one by one into the
    // packed output.
    std::memcpy(&out[y * kPVRFrameWidth], bytes + static_cast<size_t>(y) * pitch, kPVRFrameWidth * 4);
  }
  d.unmap(r->staging);
  rt.pvr_gpu_readback_ns += now_ns() - t0;
  rt.pvr_gpu_readbacks += 1;
  return true;
}

}  // namespace maltavane_generated
