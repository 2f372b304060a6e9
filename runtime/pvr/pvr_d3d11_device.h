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
  D32Float = 40,
  R32Float = 41,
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

enum class PVRD3DShaderKind : u32 { Vertex, Pixel, Compute };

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

  // Immediate-context work.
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
