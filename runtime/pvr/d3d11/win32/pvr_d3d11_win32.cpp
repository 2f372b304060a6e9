// The real Direct3D 11 device behind PVRD3D11Device: the only place that
// calls Direct3D, DXGI and the shader compiler. Handles number the COM
// objects this device made; release drops one reference. The device lives
// for the whole process and is never destroyed, so no Direct3D object is
// released from an exit handler or a static destructor (some drivers hang
// when that happens at exit).
#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi.h>
#include <windows.h>

#include <cstring>
#include <unordered_map>

#include "runtime/pvr/d3d11/pvr_d3d11_device.h"

namespace maltavane_generated {
namespace {

// Puts one Direct3D 11 device and its immediate context behind plain numbers. Creation calls run
// through made or keep, which store the new object's reference in objects_ under a fresh handle,
// and later calls turn the handle back into a typed interface with as. A handle that is unknown or
// of the wrong type becomes null: creation and mapping then fail, clears and copies do nothing,
// and binding calls unbind. create_device has to succeed first, because it sets the device_ and
// context_ pointers that the other calls test. Errors travel back as unchanged HRESULT values.
PVRHResult hr_of(HRESULT hr) { return static_cast<PVRHResult>(hr); }

// A plain cast, so the PVRD3DUsage values must equal those of D3D11_USAGE. The formats and the
// state fields below are cast the same way.
D3D11_USAGE usage_of(PVRD3DUsage u) { return static_cast<D3D11_USAGE>(static_cast<u32>(u)); }

// Each live handle owns exactly one COM reference. Neither the handle map nor the immediate
// context is locked, so calls must not overlap between threads.
class Win32D3D11Device final : public PVRD3D11Device {
 public:
  // Asks for a hardware driver only, with the feature levels tried in the order given. On failure
  // the output arguments stay as they were.
  PVRHResult create_device(u32 flags, const std::vector<u32>& levels, u32 sdk_version, PVRD3DHandle& device,
                           PVRD3DHandle& context, u32& feature_level) override {
    std::vector<D3D_FEATURE_LEVEL> asked;
    for (u32 l : levels) asked.push_back(static_cast<D3D_FEATURE_LEVEL>(l));
    ID3D11Device* d = nullptr;
    ID3D11DeviceContext* c = nullptr;
    D3D_FEATURE_LEVEL got = D3D_FEATURE_LEVEL_10_0;
    const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, asked.data(),
                                         static_cast<UINT>(asked.size()), sdk_version, &d, &got, &c);
    if (FAILED(hr)) return hr_of(hr);
    device = keep(d);
    context = keep(c);
    // Borrowed copies: the references belong to the handles just made, and release clears these
    // pointers when those handles go.
    device_ = d;
    context_ = c;
    feature_level = static_cast<u32>(got);
    return kPVRHResultOk;
  }

  // Shared by both ways of creating a texture, so they differ only in whether initial data is
  // passed.
  static D3D11_TEXTURE2D_DESC texture_desc_of(const PVRD3DTextureDesc& t) {
    D3D11_TEXTURE2D_DESC d = {};
    d.Width = t.width;
    d.Height = t.height;
    d.MipLevels = t.mip_levels;
    d.ArraySize = t.array_size;
    d.Format = static_cast<DXGI_FORMAT>(static_cast<u32>(t.format));
    d.SampleDesc.Count = t.sample_count;
    d.SampleDesc.Quality = t.sample_quality;
    d.Usage = usage_of(t.usage);
    d.BindFlags = t.bind_flags;
    d.CPUAccessFlags = t.cpu_access;
    d.MiscFlags = t.misc_flags;
    return d;
  }

  // Contents are undefined until something is copied or drawn in. Immutable usage fails here,
  // since it needs its data at creation.
  PVRHResult create_texture_2d(const PVRD3DTextureDesc& t, PVRD3DHandle& out) override {
    return create_texture(t, nullptr, out);
  }

  PVRHResult create_render_target_view(PVRD3DHandle texture, PVRD3DHandle& out) override {
    // The null description means a view in the texture's own format at its first mip level. The
    // texture must have been created with the render target bind flag.
    return make_view<ID3D11RenderTargetView>(texture, out, [&](ID3D11Resource* r, ID3D11RenderTargetView** v) {
      return device_->CreateRenderTargetView(r, nullptr, v);
    });
  }

  PVRHResult create_depth_stencil_view(PVRD3DHandle texture, PVRD3DHandle& out) override {
    // As with colour views, format and extent come from the texture, which needs a depth format
    // and the depth-stencil bind flag.
    return make_view<ID3D11DepthStencilView>(texture, out, [&](ID3D11Resource* r, ID3D11DepthStencilView** v) {
      return device_->CreateDepthStencilView(r, nullptr, v);
    });
  }

  // Messages are filled on success too, when the compiler only warns. The source needs no
  // terminating zero because its size is passed, and with no include handler given an #include in
  // it is an error.
  PVRHResult compile(const std::string& text, const char* source_name, const char* entry, const char* target, u32 flags,
                     std::vector<u8>& code, std::string& messages) override {
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr =
        D3DCompile(text.data(), text.size(), source_name, nullptr, nullptr, entry, target, flags, 0, &blob, &errors);
    messages.clear();
    if (errors) {
      if (errors->GetBufferSize() > 0) {
        const char* p = static_cast<const char*>(errors->GetBufferPointer());
        // The blob normally ends in a zero byte; strnlen keeps that out of the string and stays
        // within the blob if there is none.
        messages.assign(p, strnlen(p, errors->GetBufferSize()));
      }
      errors->Release();
    }
    // Cleared even on failure, so no bytecode from an earlier call can be mistaken for this one's.
    // The bytes are copied because the blob is released at once.
    code.clear();
    if (blob) {
      const u8* p = static_cast<const u8*>(blob->GetBufferPointer());
      code.assign(p, p + blob->GetBufferSize());
      blob->Release();
    }
    return hr_of(hr);
  }

  // The bytecode must have been compiled for the same stage as `kind`, or Direct3D rejects it.
  PVRHResult create_shader(PVRD3DShaderKind kind, const std::vector<u8>& code, PVRD3DHandle& out) override {
    if (!device_ || code.empty()) return kPVRHResultFail;
    switch (kind) {
      case PVRD3DShaderKind::Vertex:
        return made<ID3D11VertexShader>(out, [&](ID3D11VertexShader** p) {
          return device_->CreateVertexShader(code.data(), code.size(), nullptr, p);
        });
      case PVRD3DShaderKind::Pixel:
        return made<ID3D11PixelShader>(out, [&](ID3D11PixelShader** p) {
          return device_->CreatePixelShader(code.data(), code.size(), nullptr, p);
        });
      case PVRD3DShaderKind::Compute:
        return made<ID3D11ComputeShader>(out, [&](ID3D11ComputeShader** p) {
          return device_->CreateComputeShader(code.data(), code.size(), nullptr, p);
        });
    }
    // Reached only for a value outside the three kinds.
    return hr_of(E_FAIL);
  }

  // Direct3D checks the elements against the input signature in the vertex shader's bytecode, so
  // that code is needed here as well as in create_shader.
  PVRHResult create_input_layout(const std::vector<PVRD3DInputElement>& elements, const std::vector<u8>& vs_code,
                                 PVRD3DHandle& out) override {
    if (!device_ || vs_code.empty()) return kPVRHResultFail;
    std::vector<D3D11_INPUT_ELEMENT_DESC> d;
    for (const PVRD3DInputElement& e : elements) {
      // Every element reads from input slot 0 and advances per vertex, which fits
      // set_vertex_buffer binding only slot 0. The semantic pointer is not copied, so it must stay
      // valid until the layout is made.
      d.push_back({e.semantic, e.semantic_index, static_cast<DXGI_FORMAT>(static_cast<u32>(e.format)), 0, e.offset,
                   D3D11_INPUT_PER_VERTEX_DATA, 0});
    }
    return made<ID3D11InputLayout>(out, [&](ID3D11InputLayout** p) {
      return device_->CreateInputLayout(d.data(), static_cast<UINT>(d.size()), vs_code.data(), vs_code.size(), p);
    });
  }

  // Without initial data the buffer cannot be immutable; a dynamic one is filled later through
  // map_write.
  PVRHResult create_buffer(const PVRD3DBufferDesc& b, PVRD3DHandle& out) override {
    return create_buffer_with(b, nullptr, out);
  }

  // Direct3D may return an existing state object for an identical description. Two handles can
  // then share one pointer, yet each holds its own reference, so each is released on its own.
  PVRHResult create_rasterizer_state(const PVRD3DRasterizerDesc& r, PVRD3DHandle& out) override {
    if (!device_) return kPVRHResultFail;
    D3D11_RASTERIZER_DESC d = {};
    d.FillMode = static_cast<D3D11_FILL_MODE>(r.fill_mode);
    d.CullMode = static_cast<D3D11_CULL_MODE>(r.cull_mode);
    d.FrontCounterClockwise = r.front_counter_clockwise;
    d.DepthBias = r.depth_bias;
    d.DepthBiasClamp = r.depth_bias_clamp;
    d.SlopeScaledDepthBias = r.slope_scaled_depth_bias;
    d.DepthClipEnable = r.depth_clip;
    d.ScissorEnable = r.scissor;
    d.MultisampleEnable = r.multisample;
    d.AntialiasedLineEnable = r.antialiased_lines;
    return made<ID3D11RasterizerState>(
        out, [&](ID3D11RasterizerState** p) { return device_->CreateRasterizerState(&d, p); });
  }

  // `row_pitch` is the distance in bytes between source rows, for example 256 for 64 packed 32-bit
  // texels. Only one block of initial data is described, so the texture must have a single mip
  // level and array slice. The data is copied during the call.
  PVRHResult create_texture_2d_init(const PVRD3DTextureDesc& t, const void* data, u32 row_pitch,
                                    PVRD3DHandle& out) override {
    D3D11_SUBRESOURCE_DATA init = {};
    init.pSysMem = data;
    init.SysMemPitch = row_pitch;
    return create_texture(t, &init, out);
  }

  // `data` must hold at least byte_width bytes; the pitch fields do not apply to buffers and stay
  // zero.
  PVRHResult create_buffer_init(const PVRD3DBufferDesc& b, const void* data, PVRD3DHandle& out) override {
    D3D11_SUBRESOURCE_DATA init = {};
    init.pSysMem = data;
    return create_buffer_with(b, &init, out);
  }

  // Blending stays enabled in every state made here, so opaque drawing is expressed by factors:
  // source ONE and destination ZERO write the source unchanged.
  PVRHResult create_blend_state(const PVRD3DBlendDesc& b, PVRD3DHandle& out) override {
    if (!device_) return kPVRHResultFail;
    D3D11_BLEND_DESC d = {};
    d.AlphaToCoverageEnable = FALSE;
    // With independent blending off, the settings of target 0 apply to all bound targets.
    d.IndependentBlendEnable = FALSE;
    D3D11_RENDER_TARGET_BLEND_DESC& rt = d.RenderTarget[0];
    rt.BlendEnable = TRUE;
    rt.SrcBlend = static_cast<D3D11_BLEND>(b.src);
    rt.DestBlend = static_cast<D3D11_BLEND>(b.dst);
    rt.BlendOp = D3D11_BLEND_OP_ADD;
    rt.SrcBlendAlpha = static_cast<D3D11_BLEND>(b.src_alpha);
    rt.DestBlendAlpha = static_cast<D3D11_BLEND>(b.dst_alpha);
    rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    return made<ID3D11BlendState>(out, [&](ID3D11BlendState** p) { return device_->CreateBlendState(&d, p); });
  }

  // The depth test is on in every state made here. Disabling it would also stop depth writes, so
  // drawing without a test needs the ALWAYS comparison instead.
  PVRHResult create_depth_stencil_state(const PVRD3DDepthDesc& z, PVRD3DHandle& out) override {
    if (!device_) return kPVRHResultFail;
    D3D11_DEPTH_STENCIL_DESC d = {};
    d.DepthEnable = TRUE;
    d.DepthWriteMask = z.write ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    d.DepthFunc = static_cast<D3D11_COMPARISON_FUNC>(z.func);
    d.StencilEnable = FALSE;
    return made<ID3D11DepthStencilState>(
        out, [&](ID3D11DepthStencilState** p) { return device_->CreateDepthStencilState(&d, p); });
  }

  // The caller chooses only the filter and the address modes; the full mip range stays reachable
  // without a bias. The comparison function matters only to comparison filters.
  PVRHResult create_sampler_state(const PVRD3DSamplerDesc& p, PVRD3DHandle& out) override {
    if (!device_) return kPVRHResultFail;
    D3D11_SAMPLER_DESC d = {};
    d.Filter = static_cast<D3D11_FILTER>(p.filter);
    d.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(p.address_u);
    d.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(p.address_v);
    d.AddressW = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(p.address_w);
    d.MipLODBias = 0.0f;
    d.MaxAnisotropy = 1;
    d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    d.MinLOD = 0.0f;
    d.MaxLOD = D3D11_FLOAT32_MAX;
    return made<ID3D11SamplerState>(out, [&](ID3D11SamplerState** p) { return device_->CreateSamplerState(&d, p); });
  }

  // Covers the whole resource in its own format. The view keeps its own reference to the texture,
  // so the two handles may be released in either order.
  PVRHResult create_shader_resource_view(PVRD3DHandle texture, PVRD3DHandle& out) override {
    return make_view<ID3D11ShaderResourceView>(texture, out, [&](ID3D11Resource* r, ID3D11ShaderResourceView** v) {
      return device_->CreateShaderResourceView(r, nullptr, v);
    });
  }

  // Byte-addressed access requires this typeless 32-bit format together with the RAW flag, and the
  // size counted in 4-byte elements: a 76-byte buffer has 19.
  PVRHResult create_raw_buffer_view(PVRD3DHandle buffer, u32 elements, PVRD3DHandle& out) override {
    D3D11_SHADER_RESOURCE_VIEW_DESC d = {};
    d.Format = DXGI_FORMAT_R32_TYPELESS;
    d.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
    d.BufferEx.FirstElement = 0;
    d.BufferEx.NumElements = elements;
    d.BufferEx.Flags = D3D11_BUFFEREX_SRV_FLAG_RAW;
    return make_view<ID3D11ShaderResourceView>(buffer, out, [&](ID3D11Resource* r, ID3D11ShaderResourceView** v) {
      return device_->CreateShaderResourceView(r, &d, v);
    });
  }

  // Requires a texture created with the unordered access bind flag, as the GPU decode does.
  PVRHResult create_unordered_access_view(PVRD3DHandle texture, PVRD3DHandle& out) override {
    return make_view<ID3D11UnorderedAccessView>(texture, out, [&](ID3D11Resource* r, ID3D11UnorderedAccessView** v) {
      return device_->CreateUnorderedAccessView(r, nullptr, v);
    });
  }

  // Reads the description from the live object, so it also covers textures not created from a
  // PVRD3DTextureDesc, such as a swap chain buffer. False, with `out` untouched, if the handle is
  // not a 2D texture.
  bool texture_desc(PVRD3DHandle texture, PVRD3DTextureDesc& out) override {
    auto* tex = as<ID3D11Texture2D>(texture);
    if (!tex) return false;
    D3D11_TEXTURE2D_DESC d = {};
    tex->GetDesc(&d);
    out.width = d.Width;
    out.height = d.Height;
    out.mip_levels = d.MipLevels;
    out.array_size = d.ArraySize;
    out.format = static_cast<PVRD3DFormat>(static_cast<u32>(d.Format));
    out.sample_count = d.SampleDesc.Count;
    out.sample_quality = d.SampleDesc.Quality;
    out.usage = static_cast<PVRD3DUsage>(static_cast<u32>(d.Usage));
    out.bind_flags = d.BindFlags;
    out.cpu_access = d.CPUAccessFlags;
    out.misc_flags = d.MiscFlags;
    return true;
  }

  // `failed` holds the step to blame whenever an error is returned, and None only on success. The
  // chain has to come from the factory the device itself came from, so the code walks from device
  // to adapter to factory instead of creating a new factory.
  PVRHResult create_swap_chain(u64 window, u32 width, u32 height, PVRD3DHandle& out, PVRD3DSwapStep& failed) override {
    failed = PVRD3DSwapStep::QueryDevice;
    if (!device_) return kPVRHResultFail;
    IDXGIDevice* dxgi = nullptr;
    HRESULT hr = device_->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi));
    if (FAILED(hr)) return hr_of(hr);
    IDXGIAdapter* adapter = nullptr;
    hr = dxgi->GetAdapter(&adapter);
    // The adapter carries its own reference, so this one can go before the result is checked. On
    // failure there is no adapter to release.
    dxgi->Release();
    failed = PVRD3DSwapStep::GetAdapter;
    if (FAILED(hr)) return hr_of(hr);
    IDXGIFactory* factory = nullptr;
    hr = adapter->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory));
    adapter->Release();
    failed = PVRD3DSwapStep::GetParent;
    if (FAILED(hr)) return hr_of(hr);
    DXGI_SWAP_CHAIN_DESC d = {};
    d.BufferDesc.Width = width;
    d.BufferDesc.Height = height;
    d.BufferDesc.RefreshRate.Numerator = 60;
    d.BufferDesc.RefreshRate.Denominator = 1;
    d.BufferDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    d.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    d.BufferDesc.Scaling = DXGI_MODE_SCALING_STRETCHED;
    d.SampleDesc.Count = 1;
    d.SampleDesc.Quality = 0;
    // The buffers can only be render targets; other uses would need more flags here.
    d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    d.BufferCount = 2;
    d.OutputWindow = reinterpret_cast<HWND>(window);
    d.Windowed = TRUE;
    d.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    d.Flags = 0;
    IDXGISwapChain* sc = nullptr;
    hr = factory->CreateSwapChain(device_, &d, &sc);
    failed = PVRD3DSwapStep::CreateSwapChain;
    if (FAILED(hr)) {
      factory->Release();
      return hr_of(hr);
    }
    // Stops DXGI from switching to full screen on Alt+Enter. It must be called on the factory that
    // made the chain, and its result is ignored because the chain works without it.
    factory->MakeWindowAssociation(reinterpret_cast<HWND>(window), DXGI_MWA_NO_ALT_ENTER);
    factory->Release();
    failed = PVRD3DSwapStep::None;
    out = keep(sc);
    return kPVRHResultOk;
  }

  // GetBuffer adds a reference, which the new handle owns; it needs a release like any other and
  // keeps the buffer alive until then.
  PVRHResult swap_chain_buffer(PVRD3DHandle swap_chain, PVRD3DHandle& texture) override {
    auto* sc = as<IDXGISwapChain>(swap_chain);
    if (!sc) return kPVRHResultFail;
    return made<ID3D11Texture2D>(texture, [&](ID3D11Texture2D** p) {
      return sc->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(p));
    });
  }

  // Success codes other than S_OK, such as the one for a covered window, also reach the caller
  // unchanged.
  PVRHResult present(PVRD3DHandle swap_chain, u32 sync_interval, u32 flags) override {
    auto* sc = as<IDXGISwapChain>(swap_chain);
    if (!sc) return kPVRHResultFail;
    return hr_of(sc->Present(sync_interval, flags));
  }

  // The discard mode needs a dynamic resource and throws away its old contents, so the caller must
  // rewrite everything it will use. Work already queued still sees the old data. Call unmap before
  // the GPU uses the resource; on failure `data` is left alone.
  PVRHResult map_write(PVRD3DHandle resource, void*& data) override {
    auto* res = as<ID3D11Resource>(resource);
    if (!context_ || !res) return kPVRHResultFail;
    D3D11_MAPPED_SUBRESOURCE m = {};
    const HRESULT hr = context_->Map(res, 0, D3D11_MAP_WRITE_DISCARD, 0, &m);
    if (FAILED(hr)) return hr_of(hr);
    data = m.pData;
    return kPVRHResultOk;
  }

  void clear_render_target(PVRD3DHandle view, const float rgba[4]) override {
    if (auto* v = as<ID3D11RenderTargetView>(view); context_ && v) context_->ClearRenderTargetView(v, rgba);
  }

  void clear_depth(PVRD3DHandle view, float depth) override {
    if (auto* v = as<ID3D11DepthStencilView>(view); context_ && v) {
      // Only the depth flag is given, so the stencil value 0 is not written.
      context_->ClearDepthStencilView(v, D3D11_CLEAR_DEPTH, depth, 0);
    }
  }

  // A colour handle of 0 binds no colour target, which allows depth-only drawing; 0 for both
  // unbinds everything. A texture has to leave this binding before it can be sampled.
  void set_render_targets(PVRD3DHandle colour_view, PVRD3DHandle depth_view) override {
    if (!context_) return;
    ID3D11RenderTargetView* c = as<ID3D11RenderTargetView>(colour_view);
    context_->OMSetRenderTargets(c ? 1 : 0, c ? &c : nullptr, as<ID3D11DepthStencilView>(depth_view));
  }

  // Starts at the top left corner and maps depth to the full 0 to 1 range.
  void set_viewport(float width, float height) override {
    if (!context_) return;
    D3D11_VIEWPORT vp = {0.0f, 0.0f, width, height, 0.0f, 1.0f};
    context_->RSSetViewports(1, &vp);
  }

  // Stride and offset are in bytes. Direct3D reads the three one-element arrays during the call,
  // so pointers to locals are enough.
  void set_vertex_buffer(PVRD3DHandle buffer, u32 stride, u32 offset) override {
    if (!context_) return;
    ID3D11Buffer* b = as<ID3D11Buffer>(buffer);
    UINT s = stride, o = offset;
    context_->IASetVertexBuffers(0, 1, &b, &s, &o);
  }

  // Direct3D accepts only 16-bit or 32-bit unsigned integer formats for indices.
  void set_index_buffer(PVRD3DHandle buffer, PVRD3DFormat format, u32 offset) override {
    if (context_) {
      context_->IASetIndexBuffer(as<ID3D11Buffer>(buffer), static_cast<DXGI_FORMAT>(static_cast<u32>(format)), offset);
    }
  }

  void set_input_layout(PVRD3DHandle layout) override {
    if (context_) context_->IASetInputLayout(as<ID3D11InputLayout>(layout));
  }

  void set_topology(u32 topology) override {
    if (context_) context_->IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology));
  }

  // Handle 0 clears the stage; the GPU decode relies on this to detach its compute shader. The
  // null argument means no class instances.
  void set_shader(PVRD3DShaderKind stage, PVRD3DHandle shader) override {
    if (!context_) return;
    switch (stage) {
      case PVRD3DShaderKind::Vertex: context_->VSSetShader(as<ID3D11VertexShader>(shader), nullptr, 0); break;
      case PVRD3DShaderKind::Pixel: context_->PSSetShader(as<ID3D11PixelShader>(shader), nullptr, 0); break;
      case PVRD3DShaderKind::Compute: context_->CSSetShader(as<ID3D11ComputeShader>(shader), nullptr, 0); break;
    }
  }

  // Each stage has its own slots, so a buffer used by two stages must be set once for each.
  void set_constant_buffer(PVRD3DShaderKind stage, u32 slot, PVRD3DHandle buffer) override {
    if (!context_) return;
    ID3D11Buffer* b = as<ID3D11Buffer>(buffer);
    switch (stage) {
      case PVRD3DShaderKind::Vertex: context_->VSSetConstantBuffers(slot, 1, &b); break;
      case PVRD3DShaderKind::Pixel: context_->PSSetConstantBuffers(slot, 1, &b); break;
      case PVRD3DShaderKind::Compute: context_->CSSetConstantBuffers(slot, 1, &b); break;
    }
  }

  // A null view empties the slot. Direct3D also binds null when the resource is still bound for
  // writing, so output bindings have to be removed first.
  void set_shader_resource(PVRD3DShaderKind stage, u32 slot, PVRD3DHandle view) override {
    if (!context_) return;
    ID3D11ShaderResourceView* v = as<ID3D11ShaderResourceView>(view);
    switch (stage) {
      case PVRD3DShaderKind::Vertex: context_->VSSetShaderResources(slot, 1, &v); break;
      case PVRD3DShaderKind::Pixel: context_->PSSetShaderResources(slot, 1, &v); break;
      case PVRD3DShaderKind::Compute: context_->CSSetShaderResources(slot, 1, &v); break;
    }
  }

  // With a null sampler the slot falls back to Direct3D's default sampling state.
  void set_sampler(PVRD3DShaderKind stage, u32 slot, PVRD3DHandle sampler) override {
    if (!context_) return;
    ID3D11SamplerState* s = as<ID3D11SamplerState>(sampler);
    switch (stage) {
      case PVRD3DShaderKind::Vertex: context_->VSSetSamplers(slot, 1, &s); break;
      case PVRD3DShaderKind::Pixel: context_->PSSetSamplers(slot, 1, &s); break;
      case PVRD3DShaderKind::Compute: context_->CSSetSamplers(slot, 1, &s); break;
    }
  }

  // Applies to the compute stage only. The null counts matter just for append and consume buffers.
  void set_unordered_access(u32 slot, PVRD3DHandle view) override {
    if (!context_) return;
    ID3D11UnorderedAccessView* v = as<ID3D11UnorderedAccessView>(view);
    context_->CSSetUnorderedAccessViews(slot, 1, &v, nullptr);
  }

  void set_rasterizer_state(PVRD3DHandle state) override {
    if (context_) context_->RSSetState(as<ID3D11RasterizerState>(state));
  }

  // The null blend factor stands for 1 in all four channels. A sample mask of 0xFFFFFFFF lets
  // every sample be written.
  void set_blend_state(PVRD3DHandle state, u32 sample_mask) override {
    if (context_) context_->OMSetBlendState(as<ID3D11BlendState>(state), nullptr, sample_mask);
  }

  // The states made by create_depth_stencil_state have stencil off, so with them the reference
  // value has no effect.
  void set_depth_stencil_state(PVRD3DHandle state, u32 stencil_ref) override {
    if (context_) context_->OMSetDepthStencilState(as<ID3D11DepthStencilState>(state), stencil_ref);
  }

  // `base_vertex` is added to every index read: index 5 with base 100 fetches vertex 105.
  void draw_indexed(u32 count, u32 first, i32 base_vertex) override {
    if (context_) context_->DrawIndexed(count, first, base_vertex);
  }

  // Counts are thread groups, not threads or texels; a zero in any of them does no work.
  void dispatch(u32 x, u32 y, u32 z) override {
    if (context_) context_->Dispatch(x, y, z);
  }

  void copy_region(PVRD3DHandle dst, PVRD3DHandle src, u32 width, u32 height) override {
    auto* d = as<ID3D11Resource>(dst);
    auto* s = as<ID3D11Resource>(src);
    if (!context_ || !d || !s) return;
    // Right and bottom are exclusive, so this is the top left width x height area, and it lands at
    // the origin of the destination. Nothing is scaled or converted.
    D3D11_BOX box = {0, 0, 0, width, height, 1};
    context_->CopySubresourceRegion(d, 0, 0, 0, 0, s, 0, &box);
  }

  void update_texture(PVRD3DHandle texture, const void* data, u32 row_pitch) override {
    auto* res = as<ID3D11Resource>(texture);
    // The null box means the whole first mip level. The data is copied during the call; immutable
    // and dynamic textures cannot be updated this way.
    if (context_ && res) context_->UpdateSubresource(res, 0, nullptr, data, row_pitch, 0);
  }

  // Both resources must have the same type, size and a compatible format. The copy is only queued
  // here; map_read is what waits for it.
  void copy_resource(PVRD3DHandle dst, PVRD3DHandle src) override {
    auto* d = as<ID3D11Resource>(dst);
    auto* s = as<ID3D11Resource>(src);
    if (context_ && d && s) context_->CopyResource(d, s);
  }

  // Needs a staging resource with CPU read access. With no flags given, Map blocks until queued
  // GPU work on the resource is done. Rows are `row_pitch` bytes apart, which may be more than the
  // width needs.
  PVRHResult map_read(PVRD3DHandle texture, const void*& data, u32& row_pitch) override {
    auto* res = as<ID3D11Resource>(texture);
    if (!context_ || !res) return kPVRHResultFail;
    D3D11_MAPPED_SUBRESOURCE m = {};
    const HRESULT hr = context_->Map(res, 0, D3D11_MAP_READ, 0, &m);
    if (FAILED(hr)) return hr_of(hr);
    data = m.pData;
    row_pitch = m.RowPitch;
    return kPVRHResultOk;
  }

  // The pointer from map_read or map_write is invalid after this call.
  void unmap(PVRD3DHandle texture) override {
    auto* res = as<ID3D11Resource>(texture);
    if (context_ && res) context_->Unmap(res, 0);
  }

  // Unknown handles, 0 and ones already released are ignored, and since numbers are not reused a
  // second release cannot hit another object.
  void release(PVRD3DHandle object) override {
    auto it = objects_.find(object);
    if (it == objects_.end()) return;
    // The borrowed pointers are cleared before the reference goes, so that later calls see null
    // and fail or do nothing instead of using a destroyed object.
    if (it->second == device_) device_ = nullptr;
    if (it->second == context_) context_ = nullptr;
    it->second->Release();
    objects_.erase(it);
  }

 private:
  // Every object this device makes goes through here: CREATE is a Create
  // call writing its object through the pointer it is given; a success
  // keeps the object under a new handle in `out`.
  template <typename T, typename F>
  PVRHResult made(PVRD3DHandle& out, F&& create) {
    T* p = nullptr;
    const HRESULT hr = create(&p);
    if (FAILED(hr)) return hr_of(hr);
    // Storing null would make a later as call through it crash, so success without an object
    // counts as failure.
    if (!p) return kPVRHResultFail;
    out = keep(p);
    return kPVRHResultOk;
  }
  // A view of interface V on the resource behind `resource`.
  template <typename V, typename F>
  PVRHResult make_view(PVRD3DHandle resource, PVRD3DHandle& out, F&& create) {
    // Borrowed for the length of the call; the map's reference keeps the resource alive meanwhile.
    auto* res = as<ID3D11Resource>(resource);
    if (!device_ || !res) return kPVRHResultFail;
    return made<V>(out, [&](V** v) { return create(res, v); });
  }
  // `init` may be null for a texture without starting contents; it is then handed to Direct3D as
  // it is.
  PVRHResult create_texture(const PVRD3DTextureDesc& t, const D3D11_SUBRESOURCE_DATA* init, PVRD3DHandle& out) {
    if (!device_) return kPVRHResultFail;
    const D3D11_TEXTURE2D_DESC d = texture_desc_of(t);
    return made<ID3D11Texture2D>(out, [&](ID3D11Texture2D** p) { return device_->CreateTexture2D(&d, init, p); });
  }
  PVRHResult create_buffer_with(const PVRD3DBufferDesc& b, const D3D11_SUBRESOURCE_DATA* init, PVRD3DHandle& out) {
    if (!device_) return kPVRHResultFail;
    D3D11_BUFFER_DESC d = {};
    d.ByteWidth = b.byte_width;
    d.Usage = usage_of(b.usage);
    d.BindFlags = b.bind_flags;
    d.CPUAccessFlags = b.cpu_access;
    d.MiscFlags = b.misc_flags;
    // Only meaningful for structured buffers, which also need their flag in misc_flags.
    d.StructureByteStride = b.structure_stride;
    return made<ID3D11Buffer>(out, [&](ID3D11Buffer** p) { return device_->CreateBuffer(&d, init, p); });
  }
  // Takes over the caller's reference without adding one, so the caller must not release `p`
  // itself.
  PVRD3DHandle keep(IUnknown* p) {
    const PVRD3DHandle h = next_++;
    objects_[h] = p;
    return h;
  }
  // The object behind `h` as interface T, borrowed (no reference added).
  template <typename T>
  T* as(PVRD3DHandle h) {
    auto it = objects_.find(h);
    if (it == objects_.end()) return nullptr;
    T* t = nullptr;
    // QueryInterface checks the real type, so a handle of another kind gives null rather than a
    // wrongly cast pointer. The reference it adds is dropped at once; the map's own keeps the
    // pointer valid until release is called on the handle.
    if (FAILED(it->second->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&t))) || !t) return nullptr;
    t->Release();
    return t;
  }

  // Holds the one reference per handle that release gives back.
  std::unordered_map<PVRD3DHandle, IUnknown*> objects_;
  // Starts at 1 and only counts up, which leaves 0 free to mean no object.
  PVRD3DHandle next_ = 1;
  // These two are null until create_device succeeds and own no reference of their own.
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
};

}  // namespace

// Every caller gets the same object, made on the first call; C++ guarantees that this happens once
// even if threads race. The Direct3D device itself does not exist until create_device is called on
// it.
PVRD3D11Device* pvr_d3d11_platform_device() {
  static Win32D3D11Device* d = new Win32D3D11Device();  // never destroyed: see above
  return d;
}

}  // namespace maltavane_generated
