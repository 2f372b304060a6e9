// A recording stand-in for the Direct3D 11 device: every call is kept as one
// line of text, objects are numbered handles with reference counts, textures
// hold real pixels, and any call can be made to fail on its n-th use.
#pragma once
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/pvr/pvr_d3d11_device.h"

namespace maltavane_generated::test {

// Lets renderer code run without a GPU by logging its calls, handing out numbered handles and
// keeping texture contents in memory. The calls that return a result go through hit, which logs
// the line, counts the use and looks for a planned failure; a handle is made after that has
// passed. Updates, copies, unmaps and releases are logged but can't be made to fail. Released
// objects stay in the map with a lower count, so a test can look for leaks with live() and still
// read their pixels.
class FakeD3D11Device final : public PVRD3D11Device {
 public:
  // refs starts at 1 for the creator's reference; texture and pixels keep their defaults for
  // objects that aren't textures.
  struct Object {
    std::string kind;
    int refs = 1;
    PVRD3DTextureDesc texture;
    std::vector<u32> pixels;  // textures only, width x height words
  };

  // The `occurrence`-th call (1-based) of operation `op` returns `hr`.
  void fail(const std::string& op, int occurrence, PVRHResult hr) { fails_[{op, occurrence}] = hr; }
  // Compiles for `target` fail with this message blob (may be empty).
  void fail_compile(const std::string& target, const std::string& messages) { compile_fail_[target] = messages; }

  // Handed back by create_device whatever levels were asked for, so set it before the device is
  // created.
  u32 level = kPVRD3DFeatureLevel11_0;
  // The lines begin with the operation name, which count() relies on. A call that was made to fail
  // is listed too.
  std::vector<std::string> calls;
  std::map<PVRD3DHandle, Object> objects;
  // The list from the latest create_device call, stored even if that call fails.
  std::vector<u32> asked_levels;
  std::vector<PVRD3DInputElement> layout;
  std::vector<PVRD3DBufferDesc> buffers;
  std::vector<PVRD3DRasterizerDesc> rasterizers;
  std::vector<std::string> compiled;  // "<target> <entry> <source name> flags=<hex> len=<n>"

  // The device and its context count too: right after create_device the result is 2, and a full
  // teardown must bring it to 0.
  int live() const {
    int n = 0;
    for (const auto& [h, o] : objects) n += o.refs > 0 ? 1 : 0;
    return n;
  }
  // Matches at the start of the line only, so "Map" finds "Map 5" but not "Unmap 5". A shared
  // prefix counts together: "Create" takes in textures, views, shaders and the other lines that
  // start with it.
  int count(const std::string& op) const {
    int n = 0;
    for (const std::string& c : calls) n += c.rfind(op, 0) == 0 ? 1 : 0;
    return n;
  }
  // Gives direct access to the stored words, so a test can also write them. Throws
  // std::out_of_range for an unknown handle.
  std::vector<u32>& pixels(PVRD3DHandle h) { return objects.at(h).pixels; }

  PVRHResult create_device(u32 flags, const std::vector<u32>& levels, u32 sdk, PVRD3DHandle& device,
                           PVRD3DHandle& context, u32& feature_level) override {
    char line[64];
    std::snprintf(line, sizeof line, "D3D11CreateDevice flags=0x%X sdk=%u", flags, sdk);
    asked_levels = levels;
    // A nonzero result from hit leaves at once, with the output handles untouched and no object
    // made. The other creating calls follow the same pattern.
    if (PVRHResult hr = hit("D3D11CreateDevice", line)) return hr;
    device = make("device");
    context = make("context");
    feature_level = level;
    return kPVRHResultOk;
  }
  PVRHResult create_texture_2d(const PVRD3DTextureDesc& d, PVRD3DHandle& out) override {
    char line[160];
    std::snprintf(line, sizeof line,
                  "CreateTexture2D %ux%u fmt=%u usage=%u bind=0x%X cpu=0x%X mips=%u arr=%u ms=%u/%u misc=%u", d.width,
                  d.height, static_cast<unsigned>(d.format), static_cast<unsigned>(d.usage), d.bind_flags, d.cpu_access,
                  d.mip_levels, d.array_size, d.sample_count, d.sample_quality, d.misc_flags);
    if (PVRHResult hr = hit("CreateTexture2D", line)) return hr;
    out = make("texture");
    objects[out].texture = d;
    // One zeroed 32-bit word per texel whatever the format; the row copies below count on 4 bytes
    // per texel.
    objects[out].pixels.assign(static_cast<size_t>(d.width) * d.height, 0u);
    return kPVRHResultOk;
  }
  // The view is an object of its own: the texture is neither checked nor given another reference,
  // so the two are released separately.
  PVRHResult create_render_target_view(PVRD3DHandle t, PVRD3DHandle& out) override {
    if (PVRHResult hr = hit("CreateRenderTargetView", "CreateRenderTargetView of " + std::to_string(t))) return hr;
    out = make("rtv");
    return kPVRHResultOk;
  }
  PVRHResult create_depth_stencil_view(PVRD3DHandle t, PVRD3DHandle& out) override {
    if (PVRHResult hr = hit("CreateDepthStencilView", "CreateDepthStencilView of " + std::to_string(t))) return hr;
    out = make("dsv");
    return kPVRHResultOk;
  }
  PVRHResult compile(const std::string& text, const char* source_name, const char* entry, const char* target, u32 flags,
                     std::vector<u8>& code, std::string& messages) override {
    char line[160];
    std::snprintf(line, sizeof line, "%s %s %s flags=0x%X len=%zu", target, entry, source_name, flags, text.size());
    // Noted before either failure check, so failed compiles are listed as well.
    compiled.emplace_back(line);
    if (PVRHResult hr = hit("D3DCompile", std::string("D3DCompile ") + line)) return hr;
    // Unlike a failure set with fail(), which hits one occurrence and leaves messages alone, this
    // one applies to each compile for the target and supplies the message text.
    if (auto it = compile_fail_.find(target); it != compile_fail_.end()) {
      messages = it->second;
      return kPVRHResultFail;
    }
    code.assign(text.begin(), text.end());
    // The "bytecode" is the source with the first letter of the target in front, 'v' for a target
    // such as vs_5_0. create_input_layout can then log which kind of shader it was given, and the
    // code is one byte longer than the text.
    code.insert(code.begin(), static_cast<u8>(target[0]));
    return kPVRHResultOk;
  }
  PVRHResult create_shader(PVRD3DShaderKind kind, const std::vector<u8>& code, PVRD3DHandle& out) override {
    // Indexed by the value of kind, so the order must match the enumerators. The chosen name is
    // also the key for fail() and the kind of the object.
    static const char* const names[] = {"CreateVertexShader", "CreatePixelShader", "CreateComputeShader"};
    const char* op = names[static_cast<u32>(kind)];
    if (PVRHResult hr = hit(op, std::string(op) + " bytes=" + std::to_string(code.size()))) return hr;
    out = make(op);
    return kPVRHResultOk;
  }
  PVRHResult create_input_layout(const std::vector<PVRD3DInputElement>& e, const std::vector<u8>& vs,
                                 PVRD3DHandle& out) override {
    layout = e;
    const char first = vs.empty() ? '-' : static_cast<char>(vs[0]);
    if (PVRHResult hr = hit("CreateInputLayout", std::string("CreateInputLayout code=") + first)) return hr;
    out = make("layout");
    return kPVRHResultOk;
  }
  PVRHResult create_buffer(const PVRD3DBufferDesc& d, PVRD3DHandle& out) override {
    // Stored ahead of hit, so a buffer whose creation fails still shows up here, as do rasterizer
    // descriptions below.
    buffers.push_back(d);
    if (PVRHResult hr = hit("CreateBuffer", "CreateBuffer " + std::to_string(d.byte_width))) return hr;
    out = make("buffer");
    return kPVRHResultOk;
  }
  PVRHResult create_rasterizer_state(const PVRD3DRasterizerDesc& d, PVRD3DHandle& out) override {
    rasterizers.push_back(d);
    if (PVRHResult hr = hit("CreateRasterizerState", "CreateRasterizerState")) return hr;
    out = make("rasterizer");
    return kPVRHResultOk;
  }
  void update_texture(PVRD3DHandle t, const void* data, u32 pitch) override {
    calls.push_back("UpdateSubresource " + std::to_string(t) + " pitch=" + std::to_string(pitch));
    Object& o = objects.at(t);
    // Goes row by row because the source may be padded: it steps by pitch but copies width x 4
    // bytes.
    for (u32 y = 0; y < o.texture.height; ++y) {
      std::memcpy(&o.pixels[static_cast<size_t>(y) * o.texture.width], static_cast<const u8*>(data) + y * pitch,
                  o.texture.width * 4);
    }
  }
  void copy_resource(PVRD3DHandle dst, PVRD3DHandle src) override {
    calls.push_back("CopyResource " + std::to_string(dst) + " <- " + std::to_string(src));
    // Takes over the whole pixel vector while the description of dst stays as it was, so both
    // textures need the same size for a later map_read to fit.
    objects.at(dst).pixels = objects.at(src).pixels;
  }
  PVRHResult map_read(PVRD3DHandle t, const void*& data, u32& pitch) override {
    if (PVRHResult hr = hit("Map", "Map " + std::to_string(t))) return hr;
    // Rows padded as drivers do, so readers must honour the pitch.
    Object& o = objects.at(t);
    // A 640 wide texture gets a pitch of 2624 instead of 2560. The 64 extra bytes stay 0xEE, so a
    // reader that ignores the pitch picks up wrong pixels from row 1 on.
    pitch = o.texture.width * 4 + 64;
    mapped_.assign(static_cast<size_t>(pitch) * o.texture.height, 0xEE);
    for (u32 y = 0; y < o.texture.height; ++y) {
      std::memcpy(&mapped_[static_cast<size_t>(y) * pitch], &o.pixels[static_cast<size_t>(y) * o.texture.width],
                  o.texture.width * 4);
    }
    // The pointer refers to the single mapped_ buffer, so it holds only until the next map_read,
    // whichever texture that is for.
    data = mapped_.data();
    return kPVRHResultOk;
  }
  void unmap(PVRD3DHandle t) override { calls.push_back("Unmap " + std::to_string(t)); }
  void release(PVRD3DHandle h) override {
    // Releasing the null handle does nothing and isn't logged, so it doesn't disturb counts of
    // "Release".
    if (h == 0) return;
    calls.push_back("Release " + std::to_string(h));
    objects.at(h).refs -= 1;
  }

 private:
  // Uses are counted per operation from 1: after fail("CreateTexture2D", 2, hr) the first call
  // succeeds, the second returns hr and the third succeeds again. op must be spelt exactly as the
  // caller passes it.
  PVRHResult hit(const std::string& op, const std::string& line) {
    calls.push_back(line);
    const int n = ++uses_[op];
    auto it = fails_.find({op, n});
    return it == fails_.end() ? kPVRHResultOk : it->second;
  }
  PVRD3DHandle make(const std::string& kind) {
    const PVRD3DHandle h = next_++;
    objects[h].kind = kind;
    return h;
  }

  std::map<std::pair<std::string, int>, PVRHResult> fails_;
  std::map<std::string, std::string> compile_fail_;
  std::map<std::string, int> uses_;
  std::vector<u8> mapped_;
  // Starts at 1 so that 0 stays free as the null handle; numbers aren't reused, so a stale handle
  // can't name a newer object.
  PVRD3DHandle next_ = 1;
};

}  // namespace maltavane_generated::test
