// The Direct3D 11 renderer's view of the GPU: every Direct3D, DXGI and shader
// compiler call the back end makes, as one interface. The Windows build
// implements it over the real device (runtime/pvr/win32/); tests drive the
// back end with a recording fake. Objects are opaque handles (0 is none),
// owned by the device that made them until released through it. Results are
// HRESULTs as unsigned words; a set top bit is a failure.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

using PVRD3DHandle = u64;
using PVRHResult = u32;

inline constexpr PVRHResult kPVRHResultOk = 0;
inline constexpr PVRHResult kPVRHResultFail = 0x80004005u;  // E_FAIL
inline bool pvr_hresult_failed(PVRHResult hr) { return (hr & 0x80000000u) != 0; }

// Formats by their DXGI numbers.
enum class PVRD3DFormat : u32 {
  Unknown = 0,
  R32G32Float = 16,
  R8G8B8A8Unorm = 28,
  R32Typeless = 39,
  D32Float = 40,
  R32Float = 41,
  R32Uint = 42,
  B8G8R8A8Unorm = 87,
};

enum class PVRD3DUsage : u32 { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };

// Bind and CPU-access flags by their Direct3D 11 values.
inline constexpr u32 kPVRD3DBindVertexBuffer = 0x1;
inline constexpr u32 kPVRD3DBindIndexBuffer = 0x2;
inline constexpr u32 kPVRD3DBindConstantBuffer = 0x4;
inline constexpr u32 kPVRD3DBindShaderResource = 0x8;
inline constexpr u32 kPVRD3DBindRenderTarget = 0x20;
inline constexpr u32 kPVRD3DBindDepthStencil = 0x40;
inline constexpr u32 kPVRD3DBindUnorderedAccess = 0x80;
// Misc flag: a buffer that raw (byte-address) views may read.
inline constexpr u32 kPVRD3DMiscBufferAllowRawViews = 0x20;
inline constexpr u32 kPVRD3DCpuWrite = 0x10000;
inline constexpr u32 kPVRD3DCpuRead = 0x20000;

// Device creation: BGRA support, and the feature levels asked for.
inline constexpr u32 kPVRD3DCreateBgraSupport = 0x20;
inline constexpr u32 kPVRD3DFeatureLevel11_0 = 0xB000;
inline constexpr u32 kPVRD3DFeatureLevel10_1 = 0xA100;
inline constexpr u32 kPVRD3DFeatureLevel10_0 = 0xA000;
inline constexpr u32 kPVRD3DSdkVersion = 7;
// Shader compile flags: ENABLE_STRICTNESS | OPTIMIZATION_LEVEL3.
inline constexpr u32 kPVRD3DCompileFlags = 0x8800;

struct PVRD3DTextureDesc {
  u32 width = 0;
  u32 height = 0;
  u32 mip_levels = 1;
  u32 array_size = 1;
  PVRD3DFormat format = PVRD3DFormat::Unknown;
  u32 sample_count = 1;
  u32 sample_quality = 0;
  PVRD3DUsage usage = PVRD3DUsage::Default;
  u32 bind_flags = 0;
  u32 cpu_access = 0;
  u32 misc_flags = 0;
};

struct PVRD3DBufferDesc {
  u32 byte_width = 0;
  PVRD3DUsage usage = PVRD3DUsage::Default;
  u32 bind_flags = 0;
  u32 cpu_access = 0;
  u32 misc_flags = 0;
  u32 structure_stride = 0;
};

// One per-vertex element of the input layout, vertex buffer slot 0.
struct PVRD3DInputElement {
  const char* semantic = "";
  u32 semantic_index = 0;
  PVRD3DFormat format = PVRD3DFormat::Unknown;
  u32 offset = 0;
};

struct PVRD3DRasterizerDesc {
  u32 fill_mode = 3;  // solid
  u32 cull_mode = 1;  // none
  bool front_counter_clockwise = true;
  i32 depth_bias = 0;
  float depth_bias_clamp = 0.0f;
  float slope_scaled_depth_bias = 0.0f;
  bool depth_clip = false;
  bool scissor = false;
  bool multisample = false;
  bool antialiased_lines = false;
};

// Blending on for render target 0, both operations ADD, all four channels
// written; factors by their Direct3D 11 blend values.
struct PVRD3DBlendDesc {
  u32 src = 2, dst = 1, src_alpha = 2, dst_alpha = 1;
};

// Depth test on with `func` (Direct3D 11 comparison 1..8), stencil off.
struct PVRD3DDepthDesc {
  u32 func = 8;
  bool write = true;
};

// Filter and address modes by their Direct3D 11 values; comparison ALWAYS,
// border 0, no bias or anisotropy, LOD 0 to the largest float.
inline constexpr u32 kPVRD3DFilterPoint = 0x0;       // MIN_MAG_MIP_POINT
inline constexpr u32 kPVRD3DFilterBilinear = 0x14;   // MIN_MAG_LINEAR_MIP_POINT
inline constexpr u32 kPVRD3DFilterTrilinear = 0x15;  // MIN_MAG_MIP_LINEAR
inline constexpr u32 kPVRD3DAddressWrap = 1;
inline constexpr u32 kPVRD3DAddressMirror = 2;
inline constexpr u32 kPVRD3DAddressClamp = 3;
struct PVRD3DSamplerDesc {
  u32 filter = kPVRD3DFilterPoint;
  u32 address_u = kPVRD3DAddressWrap, address_v = kPVRD3DAddressWrap, address_w = kPVRD3DAddressClamp;
};

inline constexpr u32 kPVRD3DTopologyTriangleList = 4;
inline constexpr u32 kPVRD3DTopologyTriangleStrip = 5;

enum class PVRD3DShaderKind : u32 { Vertex, Pixel, Compute };

// The step of swap-chain creation that failed.
enum class PVRD3DSwapStep : u32 { None, QueryDevice, GetAdapter, GetParent, CreateSwapChain };

class ORSOMAR_API PVRD3D11Device {
 public:
  virtual ~PVRD3D11Device() = default;

  // D3D11CreateDevice on the default adapter with the hardware driver:
  // `levels` in the order asked; gives the device, its immediate context and
  // the level obtained.
  virtual PVRHResult create_device(u32 flags, const std::vector<u32>& levels, u32 sdk_version, PVRD3DHandle& device,
                                   PVRD3DHandle& context, u32& feature_level) = 0;
  virtual PVRHResult create_texture_2d(const PVRD3DTextureDesc& desc, PVRD3DHandle& out) = 0;
  virtual PVRHResult create_render_target_view(PVRD3DHandle texture, PVRD3DHandle& out) = 0;
  virtual PVRHResult create_depth_stencil_view(PVRD3DHandle texture, PVRD3DHandle& out) = 0;
  // D3DCompile over the whole text. `messages` receives the compiler's
  // message blob (empty when it gave none); `code` the byte code.
  virtual PVRHResult compile(const std::string& text, const char* source_name, const char* entry, const char* target,
                             u32 flags, std::vector<u8>& code, std::string& messages) = 0;
  virtual PVRHResult create_shader(PVRD3DShaderKind kind, const std::vector<u8>& code, PVRD3DHandle& out) = 0;
  virtual PVRHResult create_input_layout(const std::vector<PVRD3DInputElement>& elements,
                                         const std::vector<u8>& vs_code, PVRD3DHandle& out) = 0;
  virtual PVRHResult create_buffer(const PVRD3DBufferDesc& desc, PVRD3DHandle& out) = 0;
  virtual PVRHResult create_rasterizer_state(const PVRD3DRasterizerDesc& desc, PVRD3DHandle& out) = 0;

  // Creation with initial contents: textures from rows `row_pitch` bytes
  // apart, buffers from `byte_width` bytes.
  virtual PVRHResult create_texture_2d_init(const PVRD3DTextureDesc& desc, const void* data, u32 row_pitch,
                                            PVRD3DHandle& out) = 0;
  virtual PVRHResult create_buffer_init(const PVRD3DBufferDesc& desc, const void* data, PVRD3DHandle& out) = 0;
  virtual PVRHResult create_blend_state(const PVRD3DBlendDesc& desc, PVRD3DHandle& out) = 0;
  virtual PVRHResult create_depth_stencil_state(const PVRD3DDepthDesc& desc, PVRD3DHandle& out) = 0;
  virtual PVRHResult create_sampler_state(const PVRD3DSamplerDesc& desc, PVRD3DHandle& out) = 0;
  // A shader view of a whole texture.
  virtual PVRHResult create_shader_resource_view(PVRD3DHandle texture, PVRD3DHandle& out) = 0;
  // A raw (byte-address) view of `elements` 32-bit words of a buffer.
  virtual PVRHResult create_raw_buffer_view(PVRD3DHandle buffer, u32 elements, PVRD3DHandle& out) = 0;
  virtual PVRHResult create_unordered_access_view(PVRD3DHandle texture, PVRD3DHandle& out) = 0;
  // The description a texture was made with; false for an unknown handle.
  virtual bool texture_desc(PVRD3DHandle texture, PVRD3DTextureDesc& out) = 0;

  // A swap chain of `width` x `height` B8G8R8A8 buffers for the window
  // (a HWND), through the DXGI device, adapter and factory; Alt+Enter is
  // left to the window. On failure `failed` names the step.
  virtual PVRHResult create_swap_chain(u64 window, u32 width, u32 height, PVRD3DHandle& out,
                                       PVRD3DSwapStep& failed) = 0;
  virtual PVRHResult swap_chain_buffer(PVRD3DHandle swap_chain, PVRD3DHandle& texture) = 0;
  virtual PVRHResult present(PVRD3DHandle swap_chain, u32 sync_interval, u32 flags) = 0;

  // Immediate-context work.
  // Maps a dynamic resource with write-discard; `data` valid until unmap.
  virtual PVRHResult map_write(PVRD3DHandle resource, void*& data) = 0;
  virtual void clear_render_target(PVRD3DHandle view, const float rgba[4]) = 0;
  virtual void clear_depth(PVRD3DHandle view, float depth) = 0;
  // 0 for both unbinds every render target.
  virtual void set_render_targets(PVRD3DHandle colour_view, PVRD3DHandle depth_view) = 0;
  // Viewport at 0, 0, depth range 0 to 1.
  virtual void set_viewport(float width, float height) = 0;
  virtual void set_vertex_buffer(PVRD3DHandle buffer, u32 stride, u32 offset) = 0;
  virtual void set_index_buffer(PVRD3DHandle buffer, PVRD3DFormat format, u32 offset) = 0;
  virtual void set_input_layout(PVRD3DHandle layout) = 0;
  virtual void set_topology(u32 topology) = 0;
  virtual void set_shader(PVRD3DShaderKind stage, PVRD3DHandle shader) = 0;
  virtual void set_constant_buffer(PVRD3DShaderKind stage, u32 slot, PVRD3DHandle buffer) = 0;
  virtual void set_shader_resource(PVRD3DShaderKind stage, u32 slot, PVRD3DHandle view) = 0;
  virtual void set_sampler(PVRD3DShaderKind stage, u32 slot, PVRD3DHandle sampler) = 0;
  virtual void set_unordered_access(u32 slot, PVRD3DHandle view) = 0;
  virtual void set_rasterizer_state(PVRD3DHandle state) = 0;
  // No blend factor.
  virtual void set_blend_state(PVRD3DHandle state, u32 sample_mask) = 0;
  virtual void set_depth_stencil_state(PVRD3DHandle state, u32 stencil_ref) = 0;
  virtual void draw_indexed(u32 count, u32 first, i32 base_vertex) = 0;
  virtual void dispatch(u32 x, u32 y, u32 z) = 0;
  // Copies the region (0, 0)-(width, height) of `src` to (0, 0) of `dst`.
  virtual void copy_region(PVRD3DHandle dst, PVRD3DHandle src, u32 width, u32 height) = 0;
  // Fills a whole texture from rows `row_pitch` bytes apart.
  virtual void update_texture(PVRD3DHandle texture, const void* data, u32 row_pitch) = 0;
  virtual void copy_resource(PVRD3DHandle dst, PVRD3DHandle src) = 0;
  // Maps a staging texture for reading; `data` and `row_pitch` valid until unmap.
  virtual PVRHResult map_read(PVRD3DHandle texture, const void*& data, u32& row_pitch) = 0;
  virtual void unmap(PVRD3DHandle texture) = 0;

  // Drops one reference of an object this device made; 0 is ignored.
  virtual void release(PVRD3DHandle object) = 0;
};

// The host's device: null on builds without Direct3D 11, or the one put in
// place by pvr_d3d11_install_device.
ORSOMAR_API PVRD3D11Device* pvr_d3d11_host_device();
// Puts `device` (not owned; it must outlive its use) in place of the host's
// device; null puts the host's back. Returns the one installed before.
ORSOMAR_API PVRD3D11Device* pvr_d3d11_install_device(PVRD3D11Device* device);
// The platform's own device, made on first use and kept until the process
// ends (no Direct3D object is released at exit); null on hosts without one.
PVRD3D11Device* pvr_d3d11_platform_device();

}  // namespace maltavane_generated
