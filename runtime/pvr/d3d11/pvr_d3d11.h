// The Direct3D 11 renderer back end: lazy set-up on the first frame that
// reaches it, the fixed 640x480 targets, shaders, input layout, constant
// buffers and rasterizer states, the frame hand-over at vblank, read-back and
// error reporting. It talks to the GPU only through PVRD3D11Device, so it
// builds and is tested on every host; without a device every set-up fails
// once, fatally, and the software renderer draws every frame.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/core/dc_types.h"
#include "runtime/pvr/d3d11/pvr_d3d11_device.h"
#include "runtime/pvr/pvr_renderer.h"
#include "runtime/pvr/pvr_types.h"

namespace maltavane_generated {

// The set-up error when the host has no Direct3D 11 device.
inline constexpr const char* kPVRD3D11Unavailable = "Direct3D 11 is not available in this build";
// The renderer's objects (targets, textures, render-to-texture results) are
// one machine's; a second machine of the process draws in software.
inline constexpr const char* kPVRD3D11Taken = "Direct3D 11 already serves another machine of this process";

// One draw call: `count` entries of the frame's index list from `first`;
// kind 0 a triangle list, 1 a strip cut by the restart index.
struct PVRGPUDrawRun {
  u32 state = 0;
  u32 first = 0;
  u32 count = 0;
  u8 kind = 0;
};

inline constexpr u32 kPVRStripRestart = 0xFFFFFFFFu;

// The state objects of one pipeline key (sampler 0 for untextured states);
// the state's fixed arrays own them.
struct PVRGPUPipeline {
  PVRD3DHandle rasterizer = 0, blend = 0, depth = 0, sampler = 0;
};

// A cached GPU texture and the snapshots that keep its key unique.
struct PVRGPUTexture {
  u64 lru = 0;
  std::shared_ptr<const std::vector<u8>> raw;
  std::shared_ptr<const std::vector<u32>> palette;
  std::shared_ptr<const std::vector<u32>> texels;
  u16 width = 0, height = 0;
  PVRD3DHandle raw_buffer = 0, raw_view = 0, texture = 0, unordered_view = 0, view = 0;
};

// A frame drawn into video RAM, kept as a texture at its offset.
struct PVRGPURenderTarget {
  u32 vram_offset = 0;
  u32 width = 0, height = 0;
  u32 stride = 0;  // pixels per row, at least width
  u8 valid = 0;
  u8 written_back = 0;
  PVRD3DHandle texture = 0, view = 0;
};

inline constexpr size_t kPVRGPUTextureLimit = 512;

// What the frame builder keeps besides the fixed objects: buffer rings,
// created-on-demand state objects, the caches and the lists of the frame
// being built.
struct PVRD3D11FrameState {
  PVRD3DHandle vertex_buffers[3] = {};
  u32 vertex_capacity[3] = {};
  PVRD3DHandle index_buffers[3] = {};
  u32 index_capacity[3] = {};
  u32 ring_counter = 0;
  PVRD3DHandle blend_states[64] = {};
  PVRD3DHandle depth_states[16] = {};
  PVRD3DHandle sampler_states[64] = {};
  std::unordered_map<const void*, PVRGPUTexture> textures;
  u64 lru_clock = 0;
  std::unordered_map<u64, PVRGPUPipeline> pipelines;
  std::unordered_map<u32, PVRGPURenderTarget> render_targets;
  std::vector<u32> indices;
  std::vector<PVRGPUDrawRun> runs;
};

// The renderer's objects, process-wide; handles of `device_api`, 0 when absent.
struct PVRD3D11State {
  PVRD3D11Device* device_api = nullptr;
  PVRD3DHandle device = 0;
  PVRD3DHandle context = 0;
  u32 feature_level = kPVRD3DFeatureLevel10_0;
  PVRD3DHandle colour_target = 0;
  PVRD3DHandle colour_view = 0;
  PVRD3DHandle staging = 0;
  PVRD3DHandle display_pending = 0;
  PVRD3DHandle display_scanout = 0;
  PVRD3DHandle depth_target = 0;
  PVRD3DHandle depth_view = 0;
  PVRD3DHandle vertex_shader = 0;
  PVRD3DHandle pixel_shader = 0;
  PVRD3DHandle compute_shader = 0;  // 0 below 11_0 or when building it failed
  PVRD3DHandle input_layout = 0;
  PVRD3DHandle draw_constants = 0;
  PVRD3DHandle decode_constants = 0;
  PVRD3DHandle rasterizer_states[4] = {};  // by PVR culling mode
  PVRD3DHandle swap_chain = 0;
  PVRD3DHandle back_buffer = 0;
  u64 swap_chain_window = 0;
  u8 swap_chain_failed = 0;  // creation failed once: never tried again
  PVRD3D11FrameState frame;
  const DCRuntime* owner = nullptr;  // the runtime whose set-up built it
};

// Texture cache evictions of the process.
ORSOMAR_API u64 pvr_gpu_tex_evictions();
// Releases the frame builder's objects of `r` (buffers, state objects,
// textures, render targets, swap chain) and empties its caches.
void pvr_gpu_release_frame_objects(PVRD3D11State& r);

// Frame drawing.
ORSOMAR_API bool pvr_gpu_render_frame(DCRuntime& rt);
// The builders return false at a run or triangle whose state index is not
// valid (the frame is then left to software).
ORSOMAR_API bool pvr_gpu_build_run_indices(DCRuntime& rt, std::vector<u32>& indices, std::vector<PVRGPUDrawRun>& runs);
ORSOMAR_API bool pvr_gpu_build_translucent_indices(DCRuntime& rt, std::vector<u32>& indices,
                                                   std::vector<PVRGPUDrawRun>& runs,
                                                   const std::vector<PVRDeferredTriangle>& tris);
ORSOMAR_API void pvr_gpu_append_draw_run(DCRuntime& rt, std::vector<PVRGPUDrawRun>& runs, u32 state, u32 first,
                                         u32 count, u8 kind);
ORSOMAR_API bool pvr_deferred_states_equal(const DCRuntime& rt, u32 a, u32 b);
// Bits 0-19 of a state's pipeline key.
ORSOMAR_API u64 pvr_gpu_pipeline_key(const PVRDeferredState& s);
ORSOMAR_API const PVRGPUPipeline* pvr_gpu_pipeline_state(DCRuntime& rt, PVRD3D11State& r, const PVRDeferredState& s);
ORSOMAR_API PVRD3DHandle pvr_gpu_blend_state(PVRD3D11State& r, u32 src, u32 dst);
ORSOMAR_API PVRD3DHandle pvr_gpu_sampler_state(PVRD3D11State& r, const PVRDeferredState& s);

// The 96 bytes of DrawState a run's state gives.
struct PVRGPUDrawState {
  u32 flags0[4] = {};
  u32 flags1[4] = {};
  u32 flags2[4] = {};
  float clip_rect[4] = {};
  float clamp_min[4] = {};
  float clamp_max[4] = {};
};
static_assert(sizeof(PVRGPUDrawState) == 96);
ORSOMAR_API PVRGPUDrawState pvr_gpu_draw_state(const DCRuntime& rt, const PVRDeferredState& s);

// Textures, render-to-texture and read-back.
// True when S samples a frame the GPU drew into video RAM.
ORSOMAR_API bool pvr_gpu_rtt_hit(const PVRD3D11State& r, const PVRDeferredState& s);
// What the compute decoder of S reads: the raw snapshot, padded to words,
// then the palette words (`bytes`), and its twelve DecodeState constants;
// false without a snapshot or when the input would not fit a buffer.
ORSOMAR_API bool pvr_gpu_decode_input(const DCRuntime& rt, const PVRDeferredState& s, std::vector<u8>& bytes,
                                      u32 (&decode)[12]);
ORSOMAR_API PVRD3DHandle pvr_gpu_texture_view(DCRuntime& rt, PVRD3D11State& r, const PVRDeferredState& s);
ORSOMAR_API bool pvr_gpu_capture_render_to_texture(DCRuntime& rt, PVRD3D11State& r);
ORSOMAR_API bool pvr_gpu_read_target(DCRuntime& rt, PVRD3DHandle texture, std::vector<u32>& out);

// Swap chain of the live window.
ORSOMAR_API bool pvr_gpu_ensure_swap_chain(DCRuntime& rt);

class ORSOMAR_API PVRD3D11RendererBackend final : public PVRRendererBackend {
 public:
  const char* name() const override { return "d3d11"; }
  bool render_frame(DCRuntime& rt) override;
  void latch_frame(DCRuntime& rt) override;
  bool present(DCRuntime& rt) override;
  bool read_frame(DCRuntime& rt, std::vector<u32>& out) override;
};

// The one back-end instance of the process.
ORSOMAR_API PVRD3D11RendererBackend& pvr_d3d11_backend();

// True when the renderer is ready; sets it up on first use. Every failure is
// fatal: reported once, and later calls return false without trying again.
// While another machine's state lives, `rt` is refused (kPVRD3D11Taken).
ORSOMAR_API bool pvr_gpu_initialize(DCRuntime& rt);
// The process-wide state; null before a successful set-up.
ORSOMAR_API PVRD3D11State* pvr_gpu_state();
// The state when `rt` built it, else null: every call made for a machine
// works on that machine's state only.
ORSOMAR_API PVRD3D11State* pvr_gpu_state_of(const DCRuntime& rt);
// Releases the process-wide state through its device. The owner of the
// device calls it while the device is still alive (never from an exit
// handler: some drivers hang when objects are released that late).
ORSOMAR_API void pvr_gpu_release_state();
// Releases the state when `rt` built it: the runtime's end releases the
// renderer with it.
ORSOMAR_API void pvr_gpu_release_state_of(const DCRuntime* rt);

// Compiles `text` with the device's compiler; false with `error` set to the
// compiler's text (its final line end dropped), or to the HRESULT text of
// "D3DCompile" when the compiler said nothing.
ORSOMAR_API bool pvr_gpu_compile_shader(PVRD3D11Device& device, const std::string& text, const char* entry,
                                        const char* target, std::vector<u8>& code, std::string& error);
// "<operation> failed (HRESULT=0x<upper-case hex, no leading zeros>)".
ORSOMAR_API std::string pvr_gpu_hresult_message(const char* operation, PVRHResult hr);
// Keeps `message` in pvr_gpu_error, sets pvr_gpu_failed when fatal, prints
// "[PVR GPU] <message>" to standard error while no GPU frame was drawn and
// no frame fell back yet; returns false.
ORSOMAR_API bool pvr_gpu_report_error(DCRuntime& rt, const std::string& message, bool fatal);

// Reports the HRESULT text of `operation`. A removed or reset device
// (DXGI_ERROR_DEVICE_REMOVED / _RESET) is fatal whatever `fatal` says: the
// renderer is off for good and the line is printed even after GPU frames.
ORSOMAR_API bool pvr_gpu_report_hresult(DCRuntime& rt, const char* operation, PVRHResult hr, bool fatal);
inline constexpr PVRHResult kPVRDeviceRemoved = 0x887A0005u;
inline constexpr PVRHResult kPVRDeviceReset = 0x887A0007u;

// The product's HLSL text of each program.
ORSOMAR_API const char* pvr_gpu_product_shader_text(PVRD3DShaderKind kind);
// The vertex, pixel and compute shader texts the next set-up compiles; tests
// put their own texts in place before set-up. Empty texts restore the
// product's.
ORSOMAR_API void pvr_gpu_set_shader_texts(const std::string& vs, const std::string& ps, const std::string& cs);

}  // namespace maltavane_generated
