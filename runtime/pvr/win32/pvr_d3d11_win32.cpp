// The real Direct3D 11 device behind PVRD3D11Device: the only place that
// calls Direct3D, DXGI and the shader compiler. Handles number the COM
// objects this device made; release drops one reference. The device lives
// for the whole process and is never destroyed, so no Direct3D object is
// released from an exit handler or a static destructor (some drivers hang
// when that happens at exit).
#include <d3d11.h>
#include <d3dcompiler.h>
#include <windows.h>

#include <cstring>
#include <unordered_map>

#include "runtime/pvr/pvr_d3d11_device.h"

namespace maltavane_generated {
namespace {

// The Direct3D code is cast as it stands, with no translation, so a failing call reaches the
// caller with the number Direct3D gave it.
PVRHResult hr_of(HRESULT hr) { return static_cast<PVRHResult>(hr); }

// The cast goes by number, so the values of PVRD3DUsage must stay equal to those of D3D11_USAGE.
// The format, fill mode and cull mode casts below rest on the same rule.
D3D11_USAGE usage_of(PVRD3DUsage u) { return static_cast<D3D11_USAGE>(static_cast<u32>(u)); }

// Each create call hands its new COM reference to keep(), which files it in objects_ under a fresh
// number; release() gives that reference back. device_ and context_ are plain copies of two
// pointers in that table, with no reference of their own, and calls that need one of them fail or
// do nothing while it is null. Nothing here locks, so calls must not overlap.
class Win32D3D11Device final : public PVRD3D11Device {
 public:
  PVRHResult create_device(u32 flags, const std::vector<u32>& levels, u32 sdk_version, PVRD3DHandle& device,
                           PVRD3DHandle& context, u32& feature_level) override {
    std::vector<D3D_FEATURE_LEVEL> asked;
    for (u32 l : levels) asked.push_back(static_cast<D3D_FEATURE_LEVEL>(l));
    ID3D11Device* d = nullptr;
    ID3D11DeviceContext* c = nullptr;
    D3D_FEATURE_LEVEL got = D3D_FEATURE_LEVEL_10_0;
    // A null adapter means the default one. Direct3D tries the feature levels in the order given,
    // so the caller lists the preferred one first, and got tells which was taken.
    const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, asked.data(),
                                         static_cast<UINT>(asked.size()), sdk_version, &d, &got, &c);
    if (FAILED(hr)) return hr_of(hr);
    // Device and context get separate handles and are released separately. The outputs are written
    // only after success, so a failed call leaves the caller's handles and an earlier device as
    // they were.
    device = keep(d);
    context = keep(c);
    device_ = d;
    context_ = c;
    feature_level = static_cast<u32>(got);
    return kPVRHResultOk;
  }

  PVRHResult create_texture_2d(const PVRD3DTextureDesc& t, PVRD3DHandle& out) override {
    if (!device_) return kPVRHResultFail;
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
    ID3D11Texture2D* tex = nullptr;
    // No initial data is passed, so an immutable texture cannot be made this way. The contents
    // come later, through update_texture or copy_resource.
    const HRESULT hr = device_->CreateTexture2D(&d, nullptr, &tex);
    if (FAILED(hr)) return hr_of(hr);
    out = keep(tex);
    return kPVRHResultOk;
  }

  PVRHResult create_render_target_view(PVRD3DHandle texture, PVRD3DHandle& out) override {
    // Null both for an unknown handle and for an object that is not a resource, such as a shader.
    auto* res = as<ID3D11Resource>(texture);
    if (!device_ || !res) return kPVRHResultFail;
    ID3D11RenderTargetView* v = nullptr;
    // With a null description the view takes the texture's own format and mip level 0, so a
    // typeless texture fails here.
    const HRESULT hr = device_->CreateRenderTargetView(res, nullptr, &v);
    if (FAILED(hr)) return hr_of(hr);
    out = keep(v);
    return kPVRHResultOk;
  }

  PVRHResult create_depth_stencil_view(PVRD3DHandle texture, PVRD3DHandle& out) override {
    auto* res = as<ID3D11Resource>(texture);
    if (!device_ || !res) return kPVRHResultFail;
    ID3D11DepthStencilView* v = nullptr;
    const HRESULT hr = device_->CreateDepthStencilView(res, nullptr, &v);
    if (FAILED(hr)) return hr_of(hr);
    out = keep(v);
    return kPVRHResultOk;
  }

  // Needs no device. Both outputs are replaced on every call: after a failure code is empty unless
  // the compiler still made a blob, and messages can hold warnings after a success.
  PVRHResult compile(const std::string& text, const char* source_name, const char* entry, const char* target, u32 flags,
                     std::vector<u8>& code, std::string& messages) override {
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    // The length is passed, so the text needs no terminating null. No macros and no include
    // handler are given, so a source with an #include directive does not compile.
    const HRESULT hr =
        D3DCompile(text.data(), text.size(), source_name, nullptr, nullptr, entry, target, flags, 0, &blob, &errors);
    messages.clear();
    if (errors) {
      if (errors->GetBufferSize() > 0) {
        const char* p = static_cast<const char*>(errors->GetBufferPointer());
        // The text stops at its first null, or at the end of the blob when there is none, so the
        // terminator does not end up in the string.
        messages.assign(p, strnlen(p, errors->GetBufferSize()));
      }
      errors->Release();
    }
    code.clear();
    if (blob) {
      const u8* p = static_cast<const u8*>(blob->GetBufferPointer());
      code.assign(p, p + blob->GetBufferSize());
      blob->Release();
    }
    return hr_of(hr);
  }

  PVRHResult create_shader(PVRD3DShaderKind kind, const std::vector<u8>& code, PVRD3DHandle& out) override {
    if (!device_ || code.empty()) return kPVRHResultFail;
    // Stays a failure when kind matches no case, so that null is not filed as a shader.
    HRESULT hr = E_FAIL;
    IUnknown* made = nullptr;
    switch (kind) {
      case PVRD3DShaderKind::Vertex: {
        ID3D11VertexShader* s = nullptr;
        hr = device_->CreateVertexShader(code.data(), code.size(), nullptr, &s);
        made = s;
        break;
      }
      case PVRD3DShaderKind::Pixel: {
        ID3D11PixelShader* s = nullptr;
        hr = device_->CreatePixelShader(code.data(), code.size(), nullptr, &s);
        made = s;
        break;
      }
      case PVRD3DShaderKind::Compute: {
        ID3D11ComputeShader* s = nullptr;
        hr = device_->CreateComputeShader(code.data(), code.size(), nullptr, &s);
        made = s;
        break;
      }
    }
    if (FAILED(hr)) return hr_of(hr);
    // The three shader types meet here as IUnknown, so one keep() serves them all and as() can ask
    // for the exact interface again.
    out = keep(made);
    return kPVRHResultOk;
  }

  // The vertex shader's bytecode is needed because Direct3D checks the elements against the
  // shader's input signature.
  PVRHResult create_input_layout(const std::vector<PVRD3DInputElement>& elements, const std::vector<u8>& vs_code,
                                 PVRD3DHandle& out) override {
    if (!device_ || vs_code.empty()) return kPVRHResultFail;
    std::vector<D3D11_INPUT_ELEMENT_DESC> d;
    for (const PVRD3DInputElement& e : elements) {
      // Every element reads from input slot 0 and advances per vertex, so the vertices must be
      // interleaved in one buffer. The semantic string is only borrowed and has to live until
      // CreateInputLayout returns.
      d.push_back({e.semantic, e.semantic_index, static_cast<DXGI_FORMAT>(static_cast<u32>(e.format)), 0, e.offset,
                   D3D11_INPUT_PER_VERTEX_DATA, 0});
    }
    ID3D11InputLayout* l = nullptr;
    const HRESULT hr =
        device_->CreateInputLayout(d.data(), static_cast<UINT>(d.size()), vs_code.data(), vs_code.size(), &l);
    if (FAILED(hr)) return hr_of(hr);
    out = keep(l);
    return kPVRHResultOk;
  }

  PVRHResult create_buffer(const PVRD3DBufferDesc& b, PVRD3DHandle& out) override {
    if (!device_) return kPVRHResultFail;
    D3D11_BUFFER_DESC d = {};
    d.ByteWidth = b.byte_width;
    d.Usage = usage_of(b.usage);
    d.BindFlags = b.bind_flags;
    d.CPUAccessFlags = b.cpu_access;
    d.MiscFlags = b.misc_flags;
    // The stride matters only for structured buffers, which are asked for through misc_flags.
    d.StructureByteStride = b.structure_stride;
    ID3D11Buffer* buf = nullptr;
    const HRESULT hr = device_->CreateBuffer(&d, nullptr, &buf);
    if (FAILED(hr)) return hr_of(hr);
    out = keep(buf);
    return kPVRHResultOk;
  }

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
    ID3D11RasterizerState* s = nullptr;
    // Direct3D may return an existing state object for an equal description, with one more
    // reference. Two handles can then share a pointer, and each still owns one reference to drop.
    const HRESULT hr = device_->CreateRasterizerState(&d, &s);
    if (FAILED(hr)) return hr_of(hr);
    out = keep(s);
    return kPVRHResultOk;
  }

  void update_texture(PVRD3DHandle texture, const void* data, u32 row_pitch) override {
    auto* res = as<ID3D11Resource>(texture);
    // A null box replaces the whole of subresource 0, so data must hold row_pitch bytes for each
    // row of the texture. An unknown handle is ignored without a report.
    if (context_ && res) context_->UpdateSubresource(res, 0, nullptr, data, row_pitch, 0);
  }

  void copy_resource(PVRD3DHandle dst, PVRD3DHandle src) override {
    auto* d = as<ID3D11Resource>(dst);
    auto* s = as<ID3D11Resource>(src);
    // Direct3D wants two different resources of the same type and size with compatible formats.
    // CopyResource returns nothing, so a mismatch is not seen here.
    if (context_ && d && s) context_->CopyResource(d, s);
  }

  PVRHResult map_read(PVRD3DHandle texture, const void*& data, u32& row_pitch) override {
    auto* res = as<ID3D11Resource>(texture);
    if (!context_ || !res) return kPVRHResultFail;
    D3D11_MAPPED_SUBRESOURCE m = {};
    // Without flags the call waits until the GPU has finished with the texture. It must have been
    // created with CPU read access.
    const HRESULT hr = context_->Map(res, 0, D3D11_MAP_READ, 0, &m);
    if (FAILED(hr)) return hr_of(hr);
    // The pointer holds until unmap, so each successful map_read needs one. Rows may be padded:
    // step by row_pitch, not by the width in bytes.
    data = m.pData;
    row_pitch = m.RowPitch;
    return kPVRHResultOk;
  }

  void unmap(PVRD3DHandle texture) override {
    auto* res = as<ID3D11Resource>(texture);
    if (context_ && res) context_->Unmap(res, 0);
  }

  // An unknown or already released handle does nothing.
  void release(PVRD3DHandle object) override {
    auto it = objects_.find(object);
    if (it == objects_.end()) return;
    // Cleared before the reference goes, so later calls meet the null checks and not a dead
    // pointer.
    if (it->second == device_) device_ = nullptr;
    if (it->second == context_) context_ = nullptr;
    it->second->Release();
    objects_.erase(it);
  }

 private:
  // Takes over the caller's reference without adding one. Numbers start at 1 and are not handed
  // out again after a release, so a stale handle does not reach a newer object.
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
    if (FAILED(it->second->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&t))) || !t) return nullptr;
    // QueryInterface added a reference, which is dropped at once. The table's own reference keeps
    // the object alive, so the result is good until release(h).
    t->Release();
    return t;
  }

  std::unordered_map<PVRD3DHandle, IUnknown*> objects_;
  PVRD3DHandle next_ = 1;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
};

}  // namespace

PVRD3D11Device* pvr_d3d11_platform_device() {
  // Made on the first call; no Direct3D call happens before create_device.
  static Win32D3D11Device* d = new Win32D3D11Device();  // never destroyed: see above
  return d;
}

}  // namespace maltavane_generated
