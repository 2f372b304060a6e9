// The Direct3D 11 back end's set-up, state machine, frame hand-over and
// error reporting, over the device interface.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"
#include "runtime/pvr/present/pvr_window.h"

namespace maltavane_generated {
namespace {

// Owned here for the life of the process; released only by
// pvr_gpu_release_state, never by a destructor at exit.
PVRD3D11State* g_state = nullptr;

// The three HLSL texts that build_state compiles. They are read only during a set-up, so changing
// them leaves a state that is already built as it is.
struct ShaderTexts {
  std::string vs, ps, cs;
};
ShaderTexts& shader_texts() {
  // never destroyed: no work at exit
  static ShaderTexts* t = new ShaderTexts{pvr_gpu_product_shader_text(PVRD3DShaderKind::Vertex),
                                          pvr_gpu_product_shader_text(PVRD3DShaderKind::Pixel),
                                          pvr_gpu_product_shader_text(PVRD3DShaderKind::Compute)};
  return *t;
}

// Works on a partly built state too, because release ignores handles of 0. A state without a
// device owns nothing and is left untouched.
void release_all(PVRD3D11State& s) {
  PVRD3D11Device* d = s.device_api;
  if (d == nullptr) return;
  // Must come before the reset at the end, which clears device_api and the handles this call
  // needs. The swap chain and its back buffer go here, which is why the list below does not name
  // them.
  pvr_gpu_release_frame_objects(s);
  for (PVRD3DHandle& h : s.rasterizer_states) d->release(h);
  // Users go before what they use: views before their textures, and the context and device last,
  // since everything else was made from that device.
  for (PVRD3DHandle h : {s.decode_constants, s.draw_constants, s.input_layout, s.compute_shader, s.pixel_shader,
                         s.vertex_shader, s.depth_view, s.depth_target, s.display_scanout, s.display_pending, s.staging,
                         s.colour_view, s.colour_target, s.context, s.device}) {
    d->release(h);
  }
  // Clears every handle together with device_api and owner, so a second call returns at the null
  // check and releases nothing twice.
  s = PVRD3D11State{};
}

// Mip levels, array size and sample count keep the descriptor's default of 1. The colour textures
// made here share one size and format, which whole-resource copies between them require.
PVRD3DTextureDesc frame_texture(PVRD3DFormat format, PVRD3DUsage usage, u32 bind, u32 cpu) {
  PVRD3DTextureDesc t;
  t.width = kPVRFrameWidth;
  t.height = kPVRFrameHeight;
  t.format = format;
  t.usage = usage;
  t.bind_flags = bind;
  t.cpu_access = cpu;
  return t;
}

// Builds every fixed object into `s`; false with the fatal text in `error`.
bool build_state(PVRD3D11Device& d, PVRD3D11State& s, std::string& error) {
  // True means failure, so the || chains below stop at the first failing call and `error` names
  // exactly that one. On success `error` is left alone.
  const auto failed = [&](const char* op, PVRHResult hr) {
    if (!pvr_hresult_failed(hr)) return false;
    error = pvr_gpu_hresult_message(op, hr);
    return true;
  };
  // Highest level first: the device takes the first one it supports, and s.feature_level then
  // decides whether the compute decoder is built.
  const std::vector<u32> levels = {kPVRD3DFeatureLevel11_0, kPVRD3DFeatureLevel10_1, kPVRD3DFeatureLevel10_0};
  if (failed("D3D11CreateDevice", d.create_device(kPVRD3DCreateBgraSupport, levels, kPVRD3DSdkVersion, s.device,
                                                  s.context, s.feature_level))) {
    return false;
  }
  const auto bgra = PVRD3DFormat::B8G8R8A8Unorm;
  // Each view follows the texture it is made from. On failure the objects made so far stay in `s`,
  // and the caller hands it to release_all. The staging texture has no bind flags because Direct3D
  // 11 allows none with that usage; the two display textures need none as they are only copied or
  // updated.
  if (failed("CreateTexture2D(color)",
             d.create_texture_2d(frame_texture(bgra, PVRD3DUsage::Default, kPVRD3DBindRenderTarget, 0),
                                 s.colour_target)) ||
      failed("CreateRenderTargetView", d.create_render_target_view(s.colour_target, s.colour_view)) ||
      failed("CreateTexture2D(staging)",
             d.create_texture_2d(frame_texture(bgra, PVRD3DUsage::Staging, 0, kPVRD3DCpuRead), s.staging)) ||
      failed("CreateTexture2D(display-pending)",
             d.create_texture_2d(frame_texture(bgra, PVRD3DUsage::Default, 0, 0), s.display_pending)) ||
      failed("CreateTexture2D(display-scanout)",
             d.create_texture_2d(frame_texture(bgra, PVRD3DUsage::Default, 0, 0), s.display_scanout)) ||
      failed("CreateTexture2D(depth)", d.create_texture_2d(frame_texture(PVRD3DFormat::D32Float, PVRD3DUsage::Default,
                                                                         kPVRD3DBindDepthStencil, 0),
                                                           s.depth_target)) ||
      failed("CreateDepthStencilView", d.create_depth_stencil_view(s.depth_target, s.depth_view))) {
    return false;
  }

  const ShaderTexts& texts = shader_texts();
  std::vector<u8> vs_code, ps_code, cs_code;
  std::string compile_error;
  // The 4_0 profiles run on all three requested feature levels. The byte code is kept in vs_code
  // because the input layout below is checked against it.
  if (!pvr_gpu_compile_shader(d, texts.vs, "main", "vs_4_0", vs_code, compile_error)) {
    error = "vertex shader compile: " + compile_error;
    return false;
  }
  if (failed("CreateVertexShader", d.create_shader(PVRD3DShaderKind::Vertex, vs_code, s.vertex_shader))) {
    return false;
  }
  if (!pvr_gpu_compile_shader(d, texts.ps, "main", "ps_4_0", ps_code, compile_error)) {
    error = "pixel shader compile: " + compile_error;
    return false;
  }
  if (failed("CreatePixelShader", d.create_shader(PVRD3DShaderKind::Pixel, ps_code, s.pixel_shader))) return false;
  // cs_5_0 needs level 11_0. A failure here does not fail the set-up, and its compile text is
  // dropped.
  if (s.feature_level >= kPVRD3DFeatureLevel11_0) {
    // The texture decoder is optional: without it textured states need a
    // CPU texel snapshot.
    if (!pvr_gpu_compile_shader(d, texts.cs, "main", "cs_5_0", cs_code, compile_error) ||
        pvr_hresult_failed(d.create_shader(PVRD3DShaderKind::Compute, cs_code, s.compute_shader))) {
      d.release(s.compute_shader);
      s.compute_shader = 0;
    }
  }

  // Offsets are packed without gaps: 8 bytes of position, 4 and 8 of texture coordinates, then two
  // 4-byte colours, so 0, 8, 12, 20, 24 and a vertex of 28 bytes. The vertex writer and the
  // shader's input semantics must change together with this table.
  const std::vector<PVRD3DInputElement> layout = {
      {"POSITION", 0, PVRD3DFormat::R32G32Float, 0},  {"TEXCOORD", 0, PVRD3DFormat::R32Float, 8},
      {"TEXCOORD", 1, PVRD3DFormat::R32G32Float, 12}, {"COLOR", 0, PVRD3DFormat::R8G8B8A8Unorm, 20},
      {"COLOR", 1, PVRD3DFormat::R8G8B8A8Unorm, 24},
  };
  if (failed("CreateInputLayout", d.create_input_layout(layout, vs_code, s.input_layout))) return false;
  // Dynamic usage with CPU write access is what map_write needs to replace the contents. One
  // descriptor serves both buffers; only the width changes.
  PVRD3DBufferDesc cb;
  cb.usage = PVRD3DUsage::Dynamic;
  cb.bind_flags = kPVRD3DBindConstantBuffer;
  cb.cpu_access = kPVRD3DCpuWrite;
  // The size of PVRGPUDrawState. Constant buffer widths must be multiples of 16 bytes: 96 is six
  // such rows.
  cb.byte_width = 96;
  if (failed("CreateBuffer(constants)", d.create_buffer(cb, s.draw_constants))) return false;
  // Twelve 32-bit decode constants, 12 * 4 = 48 bytes, or three rows of 16.
  cb.byte_width = 48;
  if (failed("CreateBuffer(texture-decode-constants)", d.create_buffer(cb, s.decode_constants))) return false;
  for (PVRD3DHandle& r : s.rasterizer_states) {
    // Every PVR culling mode maps to no culling; the modes keep their own
    // state objects.
    if (failed("CreateRasterizerState", d.create_rasterizer_state(PVRD3DRasterizerDesc{}, r))) return false;
  }
  return true;
}

// Callers dereference g_state right after this check. The ready flag alone would not do, since
// releasing the state does not clear it in the runtime.
bool usable(const DCRuntime& rt) { return rt.pvr_gpu && rt.pvr_gpu_ready && pvr_gpu_state_of(rt) != nullptr; }

}  // namespace

std::string pvr_gpu_hresult_message(const char* operation, PVRHResult hr) {
  // A 32-bit value gives at most eight digits and a NUL. For example, 0x80004005 ends the message
  // with "(HRESULT=0x80004005)".
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(hr));
  return std::string(operation) + " failed (HRESULT=0x" + hex + ")";
}

// The false result lets callers return this call directly. A non-fatal report never clears an
// earlier fatal flag, and once a frame was drawn or fell back the message is only stored.
bool pvr_gpu_report_error(DCRuntime& rt, const std::string& message, bool fatal) {
  rt.pvr_gpu_error = message;
  if (fatal) rt.pvr_gpu_failed = 1;
  if (rt.pvr_gpu_frames == 0 && rt.pvr_gpu_fallbacks == 0) {
    std::cerr << "[PVR GPU] " << message << "\n";
    std::cerr.flush();
  }
  return false;
}

// Clearing pvr_gpu_ready stops latching, presenting and reading back at once, while pvr_gpu_failed
// keeps pvr_gpu_initialize from building again. The objects themselves stay until the state is
// released.
bool pvr_gpu_report_hresult(DCRuntime& rt, const char* operation, PVRHResult hr, bool fatal) {
  const std::string message = pvr_gpu_hresult_message(operation, hr);
  if (hr != kPVRDeviceRemoved && hr != kPVRDeviceReset) return pvr_gpu_report_error(rt, message, fatal);
  // Same condition as in pvr_gpu_report_error, which does not change these counters, so the line
  // is printed exactly once either way.
  const bool printed = rt.pvr_gpu_frames == 0 && rt.pvr_gpu_fallbacks == 0;
  pvr_gpu_report_error(rt, message, true);
  rt.pvr_gpu_ready = 0;
  if (!printed) {
    std::cerr << "[PVR GPU] " << message << "\n";
    std::cerr.flush();
  }
  return false;
}

bool pvr_gpu_compile_shader(PVRD3D11Device& device, const std::string& text, const char* entry, const char* target,
                            std::vector<u8>& code, std::string& error) {
  code.clear();
  std::string messages;
  // The text's length is its string length: nothing after a NUL is compiled.
  const std::string source(text.c_str());
  const PVRHResult hr = device.compile(source, "MaltavanePVR", entry, target, kPVRD3DCompileFlags, code, messages);
  if (!pvr_hresult_failed(hr)) return true;
  code.clear();
  // The compiler ends its text with a line end; the report adds its own.
  while (!messages.empty() && (messages.back() == '\n' || messages.back() == '\r')) messages.pop_back();
  // "error\r\n" becomes "error", while a message of line ends only is empty by now and gives the
  // HRESULT text instead.
  error = messages.empty() ? pvr_gpu_hresult_message("D3DCompile", hr) : messages;
  return false;
}

// Each text is chosen on its own, so one program can be replaced while the other two return to the
// product's.
void pvr_gpu_set_shader_texts(const std::string& vs, const std::string& ps, const std::string& cs) {
  ShaderTexts& t = shader_texts();
  t.vs = vs.empty() ? pvr_gpu_product_shader_text(PVRD3DShaderKind::Vertex) : vs;
  t.ps = ps.empty() ? pvr_gpu_product_shader_text(PVRD3DShaderKind::Pixel) : ps;
  t.cs = cs.empty() ? pvr_gpu_product_shader_text(PVRD3DShaderKind::Compute) : cs;
}

PVRD3D11State* pvr_gpu_state() { return g_state; }

// Ownership is the runtime's address, so a copy of the runtime at another address does not count
// as the owner.
PVRD3D11State* pvr_gpu_state_of(const DCRuntime& rt) {
  return g_state != nullptr && g_state->owner == &rt ? g_state : nullptr;
}

// The runtime's flags are not touched: its ready flag may stay set, and pvr_gpu_initialize then
// builds a new state because it also checks that one exists.
void pvr_gpu_release_state() {
  if (g_state == nullptr) return;
  release_all(*g_state);
  delete g_state;
  g_state = nullptr;
}

// `rt` is only compared, never read, so this can be called while the runtime is being torn down.
void pvr_gpu_release_state_of(const DCRuntime* rt) {
  if (g_state != nullptr && g_state->owner == rt) pvr_gpu_release_state();
}

bool pvr_gpu_initialize(DCRuntime& rt) {
  if (!rt.pvr_gpu) return false;
  // All three are needed: the flag can outlast a released state, and the state may belong to
  // another runtime.
  if (rt.pvr_gpu_ready && pvr_gpu_state_of(rt) != nullptr && g_state->device != 0) return true;
  if (rt.pvr_gpu_failed) return false;
  // The refusal sets pvr_gpu_failed, so this runtime stays in software even after the other
  // machine's state has been released.
  if (g_state != nullptr && g_state->owner != &rt) {
    rt.pvr_gpu_ready = 0;
    return pvr_gpu_report_error(rt, kPVRD3D11Taken, true);
  }
  PVRD3D11Device* device = pvr_d3d11_host_device();
  if (device == nullptr) return pvr_gpu_report_error(rt, kPVRD3D11Unavailable, true);
  // Built aside and published only when complete, so g_state never points to a half-built state.
  // On failure release_all frees the GPU objects and the unique_ptr frees the struct.
  auto fresh = std::make_unique<PVRD3D11State>();
  fresh->device_api = device;
  fresh->owner = &rt;
  std::string error;
  if (!build_state(*device, *fresh, error)) {
    release_all(*fresh);
    rt.pvr_gpu_ready = 0;
    return pvr_gpu_report_error(rt, error, true);
  }
  // Anything left here belongs to this same runtime, as other owners were refused above. It must
  // go before the pointer is overwritten, or its handles would be lost.
  pvr_gpu_release_state();
  // This release only hands over the pointer; no GPU object is freed.
  g_state = fresh.release();
  rt.pvr_gpu_ready = 1;
  rt.pvr_gpu_failed = 0;
  rt.pvr_gpu_error.clear();
  // The stream is put back to decimal before the size is printed; in hex the width 640 would read
  // 280.
  std::cout << "[PVR GPU] Direct3D 11 rasterizer ready | feature-level=0x" << std::uppercase << std::hex
            << g_state->feature_level << std::dec << std::nouppercase << " | target=" << kPVRFrameWidth << "x"
            << kPVRFrameHeight << " BGRA8\n";
  std::cout.flush();
  return true;
}

bool PVRD3D11RendererBackend::render_frame(DCRuntime& rt) { return pvr_gpu_render_frame(rt); }

// Makes one picture current for present and read_frame: the newest GPU frame if there is one, else
// the software picture. When neither fits, the earlier scanout stays in place.
void PVRD3D11RendererBackend::latch_frame(DCRuntime& rt) {
  if (!usable(rt)) return;
  PVRD3D11State& s = *g_state;
  if (rt.pvr_gpu_frame_fresh) {
    // Only the handles change places, no pixels are copied. Clearing the fresh flag keeps the next
    // vblank from swapping the older picture back in.
    std::swap(s.display_pending, s.display_scanout);
    rt.pvr_gpu_frame_fresh = 0;
    rt.pvr_gpu_scanout_valid = 1;
    return;
  }
  // update_texture reads the whole 640x480 image, so the buffer must hold exactly that many
  // pixels. Rows are 640 * 4 = 2560 bytes apart.
  if (s.context != 0 && s.display_scanout != 0 && rt.soft_fb[2].size() == kPVRFramePixels) {
    s.device_api->update_texture(s.display_scanout, rt.soft_fb[2].data(), kPVRFrameWidth * 4);
    rt.pvr_gpu_scanout_valid = 1;
    rt.pvr_gpu_latch_uploads += 1;
  }
}

// Reuses the chain while the window and back buffer still match, otherwise drops it and builds
// another. Failures here are not fatal: drawing goes on and only presentation is affected.
bool pvr_gpu_ensure_swap_chain(DCRuntime& rt) {
  PVRD3D11State* s = pvr_gpu_state_of(rt);
  if (!rt.video_output.window_open || s == nullptr || s->device == 0 || s->swap_chain_failed) return false;
  int cw = 0, ch = 0;
  const u64 window = pvr_live_window_handle(rt, cw, ch);
  if (window == 0) return false;
  PVRD3D11Device& d = *s->device_api;
  // The client size is not compared, so resizing the window keeps the chain; its buffers stay at
  // the frame size.
  if (s->swap_chain != 0 && s->back_buffer != 0 && s->swap_chain_window == window) {
    PVRD3DTextureDesc bb;
    if (d.texture_desc(s->back_buffer, bb) && bb.width == kPVRFrameWidth && bb.height == kPVRFrameHeight) return true;
  }
  // The context must hold no reference to the old back buffer, or the chain could outlive its
  // release and block a new one for the same window.
  if (s->swap_chain != 0) d.set_render_targets(0, 0);
  d.release(s->back_buffer);
  d.release(s->swap_chain);
  s->back_buffer = 0;
  s->swap_chain = 0;
  s->swap_chain_window = 0;

  PVRD3DSwapStep step = PVRD3DSwapStep::None;
  if (const PVRHResult hr = d.create_swap_chain(window, kPVRFrameWidth, kPVRFrameHeight, s->swap_chain, step);
      pvr_hresult_failed(hr)) {
    s->swap_chain = 0;
    const char* op = "IDXGIFactory::CreateSwapChain";
    // Failures in the three lookup steps leave swap_chain_failed at 0, so the next present tries
    // again. Any other step sets it and ends the attempts for this state.
    switch (step) {
      case PVRD3DSwapStep::QueryDevice: op = "Query IDXGIDevice"; break;
      case PVRD3DSwapStep::GetAdapter: op = "IDXGIDevice::GetAdapter"; break;
      case PVRD3DSwapStep::GetParent: op = "IDXGIAdapter::GetParent"; break;
      default: s->swap_chain_failed = 1; break;
    }
    return pvr_gpu_report_error(rt, pvr_gpu_hresult_message(op, hr), false);
  }
  if (const PVRHResult hr = d.swap_chain_buffer(s->swap_chain, s->back_buffer); pvr_hresult_failed(hr)) {
    s->swap_chain_failed = 1;
    d.release(s->swap_chain);
    s->swap_chain = 0;
    s->back_buffer = 0;
    return pvr_gpu_report_error(rt, pvr_gpu_hresult_message("IDXGISwapChain::GetBuffer", hr), false);
  }
  // Set only once both the chain and its buffer exist, so a partial result never passes the reuse
  // check above.
  s->swap_chain_window = window;
  std::cout << "[PVR GPU] DXGI scanout ready (" << kPVRFrameWidth << "x" << kPVRFrameHeight << " native backbuffer -> "
            << cw << "x" << ch << " client, Present sync=0, aspect="
            << (video_output_config().widescreen ? "16:9 stretched" : "4:3 preserved")
            << ", video-scaler=v8.4/dxgi-blit-native-copy)\n";
  std::cout.flush();
  return true;
}

// False means the window did not get this frame from here. Conditions that merely rule out GPU
// presentation are not counted as failures; a missing swap chain or a failed Present is.
bool PVRD3D11RendererBackend::present(DCRuntime& rt) {
  if (!rt.pvr_gpu || rt.pvr_gpu_readback || !rt.pvr_gpu_scanout_valid || !rt.pvr_gpu_ready ||
      pvr_gpu_state_of(rt) == nullptr) {
    return false;
  }
  if (!pvr_gpu_ensure_swap_chain(rt)) {
    rt.pvr_gpu_present_failures += 1;
    return false;
  }
  PVRD3D11State& s = *g_state;
  PVRD3D11Device& d = *s.device_api;
  const auto t0 = std::chrono::steady_clock::now();
  // A whole-resource copy needs equal size and format, which holds because both are B8G8R8A8 at
  // the frame size.
  d.copy_resource(s.back_buffer, s.display_scanout);
  // Sync interval 0 does not wait for the display's vertical blank. The time added below covers
  // the copy and this call on the CPU, failed presents included.
  const PVRHResult hr = d.present(s.swap_chain, 0, 0);
  rt.pvr_gpu_present_ns += static_cast<u64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
  if (!pvr_hresult_failed(hr)) {
    rt.pvr_gpu_presents += 1;
    return true;
  }
  rt.pvr_gpu_present_failures += 1;
  // Dropping the chain without setting swap_chain_failed lets the next present build a new one.
  d.release(s.back_buffer);
  d.release(s.swap_chain);
  s.back_buffer = 0;
  s.swap_chain = 0;
  s.swap_chain_window = 0;
  // Kept, not printed: the frame still reaches the window another way;
  // a lost device ends the renderer.
  if (hr == kPVRDeviceRemoved || hr == kPVRDeviceReset)
    return pvr_gpu_report_hresult(rt, "IDXGISwapChain::Present", hr, true);
  rt.pvr_gpu_error = pvr_gpu_hresult_message("IDXGISwapChain::Present", hr);
  return false;
}

bool PVRD3D11RendererBackend::read_frame(DCRuntime& rt, std::vector<u32>& out) {
  if (!usable(rt)) return false;
  PVRD3D11State& s = *g_state;
  // Prefers the latched picture, then a finished frame not latched yet, then the render target.
  // With no latch so far but a fresh frame, display_pending is read.
  const PVRD3DHandle source = rt.pvr_gpu_scanout_valid ? s.display_scanout
                              : rt.pvr_gpu_frame_fresh ? s.display_pending
                                                       : s.colour_target;
  return pvr_gpu_read_target(rt, source, out);
}

PVRD3D11RendererBackend& pvr_d3d11_backend() {
  static PVRD3D11RendererBackend* b = new PVRD3D11RendererBackend();  // never destroyed
  return *b;
}

// Never null, even on a host without Direct3D 11; there the lack of a device shows only when
// pvr_gpu_initialize fails.
PVRRendererBackend* pvr_host_gpu_backend() { return &pvr_d3d11_backend(); }

}  // namespace maltavane_generated
