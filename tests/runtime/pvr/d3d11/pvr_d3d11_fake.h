// A recording stand-in for the Direct3D 11 device: every call is kept as one
// line of text, objects are numbered handles with reference counts, textures
// hold real pixels, and any call can be made to fail on its n-th use.
#pragma once
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/pvr/d3d11/pvr_d3d11_device.h"

namespace maltavane_generated::test {

// Calls that return a result pass through one private step that logs them, counts them and looks
// up a planned failure, so a refused call leaves its line and its count but makes no object. Calls
// that return nothing append their line themselves. A successful creation takes the next handle
// and an entry in the object map, and calls that move contents find that entry again through `at`,
// which throws on an unknown handle. A colour view leads back to its texture, so a clear reaches
// real pixels. Draws and dispatches are logged without being executed, so they change no pixel.
// Plan a failure before the call it is meant for.
class FakeD3D11Device final : public PVRD3D11Device {
 public:
  // One entry serves every kind of object, and only the fields that suit its kind are filled. The
  // entry stays in the map after its last release, so its contents and description can still be
  // read then.
  struct Object {
    std::string kind;
    // Starts at one for the creator's own reference. Only `release` changes it, and an object with
    // a count of zero or less no longer counts as live.
    int refs = 1;
    PVRD3DTextureDesc texture;
    std::vector<u32> pixels;  // textures only, width x height words
    PVRD3DBufferDesc buffer;
    std::vector<u8> bytes;  // buffers only: contents
    PVRD3DHandle of = 0;    // views: the viewed resource
    u64 window = 0;         // swap chains: the window
  };

  // The `occurrence`-th call (1-based) of operation `op` returns `hr`.
  void fail(const std::string& op, int occurrence, PVRHResult hr) { fails_[{op, occurrence}] = hr; }
  // Compiles for `target` fail with this message blob (may be empty).
  void fail_compile(const std::string& target, const std::string& messages) { compile_fail_[target] = messages; }

  // Reported by `create_device` whatever levels were asked for, so a test sets it before set-up to
  // act as weaker or stronger hardware.
  u32 level = kPVRD3DFeatureLevel11_0;
  // Clears and copies move pixels; benches turn it off to time the caller only.
  bool move_pixels = true;
  // Grows for the life of the device. A test keeps `calls.size()` as a mark and later passes it to
  // `since` to see only the calls made after it.
  std::vector<std::string> calls;
  std::map<PVRD3DHandle, Object> objects;
  // Holds the list from the latest `create_device` call, stored before the failure check, so it
  // can be read after a refused creation too.
  std::vector<u32> asked_levels;
  std::vector<PVRD3DInputElement> layout;
  // Gathers each requested description, also of requests that then fail, because the push comes
  // before the failure check. The rasterizer, blend, depth and sampler lists work the same way, so
  // their sizes count attempts and not objects.
  std::vector<PVRD3DBufferDesc> buffers;
  std::vector<PVRD3DRasterizerDesc> rasterizers;
  std::vector<std::string> compiled;  // "<target> <entry> <source name> flags=<hex> len=<n>"

  // Walks the whole map because released entries are kept. A result of zero after a shutdown means
  // each object made was released at least as often as it was created.
  int live() const {
    int n = 0;
    for (const auto& [h, o] : objects) n += o.refs > 0 ? 1 : 0;
    return n;
  }
  // Matches by prefix: `rfind(op, 0)` can only succeed at position 0. So "CreateBuffer" counts
  // plain and initialised buffers together, and "Map" also counts the "MapWrite" lines.
  int count(const std::string& op) const {
    int n = 0;
    for (const std::string& c : calls) n += c.rfind(op, 0) == 0 ? 1 : 0;
    return n;
  }
  std::vector<u32>& pixels(PVRD3DHandle h) { return objects.at(h).pixels; }
  std::vector<u8>& bytes(PVRD3DHandle h) { return objects.at(h).bytes; }
  // Calls recorded since `from`, those starting with one of `prefixes` only
  // (all of them when empty).
  std::vector<std::string> since(size_t from, const std::vector<std::string>& prefixes = {}) const {
    // The result holds copies in call order, so it stays valid when more calls are logged. A
    // `from` at or past the end gives an empty list.
    std::vector<std::string> out;
    for (size_t i = from; i < calls.size(); ++i) {
      bool keep = prefixes.empty();
      for (const std::string& p : prefixes) keep = keep || calls[i].rfind(p, 0) == 0;
      if (keep) out.push_back(calls[i]);
    }
    return out;
  }
  std::vector<PVRD3DBlendDesc> blends;
  std::vector<PVRD3DDepthDesc> depths;
  std::vector<PVRD3DSamplerDesc> samplers;

  PVRHResult create_device(u32 flags, const std::vector<u32>& levels, u32 sdk, PVRD3DHandle& device,
                           PVRD3DHandle& context, u32& feature_level) override {
    char line[64];
    std::snprintf(line, sizeof line, "D3D11CreateDevice flags=0x%X sdk=%u", flags, sdk);
    // Kept ahead of the failure check so that a test can see which levels were tried in a call
    // that was refused.
    asked_levels = levels;
    if (PVRHResult hr = hit("D3D11CreateDevice", line)) return hr;
    // The device takes its handle before the context, so on a new fake they are 1 and 2. On
    // failure neither output is written.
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
    // Storage is one 32-bit word per pixel whatever the format or mip count. The cast to `size_t`
    // comes first so that the product is not formed in 32 bits.
    objects[out].pixels.assign(static_cast<size_t>(d.width) * d.height, 0u);
    return kPVRHResultOk;
  }
  PVRHResult create_render_target_view(PVRD3DHandle t, PVRD3DHandle& out) override {
    return view("CreateRenderTargetView", "CreateRenderTargetView of " + std::to_string(t), "rtv", t, out);
  }
  PVRHResult create_depth_stencil_view(PVRD3DHandle t, PVRD3DHandle& out) override {
    // Does not go through `view`, so the entry keeps `of` at 0. That is enough here because
    // `clear_depth` only logs and never looks for a texture.
    if (PVRHResult hr = hit("CreateDepthStencilView", "CreateDepthStencilView of " + std::to_string(t))) return hr;
    out = make("dsv");
    return kPVRHResultOk;
  }
  PVRHResult compile(const std::string& text, const char* source_name, const char* entry, const char* target, u32 flags,
                     std::vector<u8>& code, std::string& messages) override {
    char line[160];
    std::snprintf(line, sizeof line, "%s %s %s flags=0x%X len=%zu", target, entry, source_name, flags, text.size());
    compiled.emplace_back(line);
    // A failure planned with `fail` returns here with `messages` untouched, while one planned with
    // `fail_compile` sets the message text and returns the general failure code. The first hits
    // one use of the compiler, the second each compile for that target.
    if (PVRHResult hr = hit("D3DCompile", std::string("D3DCompile ") + line)) return hr;
    if (auto it = compile_fail_.find(target); it != compile_fail_.end()) {
      messages = it->second;
      return kPVRHResultFail;
    }
    // The fake bytecode is the first letter of the target followed by the source text. A target
    // that starts with "vs" and a source of 100 characters give 101 bytes starting with 'v', which
    // lets `create_input_layout` show whose code it was given.
    code.assign(text.begin(), text.end());
    code.insert(code.begin(), static_cast<u8>(target[0]));
    return kPVRHResultOk;
  }
  PVRHResult create_shader(PVRD3DShaderKind kind, const std::vector<u8>& code, PVRD3DHandle& out) override {
    // Indexed by the numeric value of the shader kind, so the order must follow the enum: vertex,
    // pixel, compute. The chosen name is also the key for planned failures and the kind stored in
    // the object.
    static const char* const names[] = {"CreateVertexShader", "CreatePixelShader", "CreateComputeShader"};
    const char* op = names[static_cast<u32>(kind)];
    if (PVRHResult hr = hit(op, std::string(op) + " bytes=" + std::to_string(code.size()))) return hr;
    out = make(op);
    return kPVRHResultOk;
  }
  PVRHResult create_input_layout(const std::vector<PVRD3DInputElement>& e, const std::vector<u8>& vs,
                                 PVRD3DHandle& out) override {
    layout = e;
    // The leading byte is the target letter written by `compile`, so a layout made against vertex
    // shader code logs "code=v". Empty code logs a dash instead of reading past the end.
    const char first = vs.empty() ? '-' : static_cast<char>(vs[0]);
    if (PVRHResult hr = hit("CreateInputLayout", std::string("CreateInputLayout code=") + first)) return hr;
    out = make("layout");
    return kPVRHResultOk;
  }
  PVRHResult create_buffer(const PVRD3DBufferDesc& d, PVRD3DHandle& out) override {
    buffers.push_back(d);
    if (PVRHResult hr = hit("CreateBuffer", "CreateBuffer " + std::to_string(d.byte_width))) return hr;
    out = make("buffer");
    objects[out].buffer = d;
    // The contents start as zeros and have the full byte width, so `map_write` can hand out a
    // pointer into them straight away.
    objects[out].bytes.assign(d.byte_width, 0);
    return kPVRHResultOk;
  }
  PVRHResult create_buffer_init(const PVRD3DBufferDesc& d, const void* data, PVRD3DHandle& out) override {
    buffers.push_back(d);
    char line[96];
    std::snprintf(line, sizeof line, "CreateBuffer %u usage=%u bind=0x%X misc=0x%X init", d.byte_width,
                  static_cast<unsigned>(d.usage), d.bind_flags, d.misc_flags);
    // Shares the key "CreateBuffer" with `create_buffer`, so an occurrence number given to `fail`
    // counts both kinds of buffer in one sequence.
    if (PVRHResult hr = hit("CreateBuffer", line)) return hr;
    out = make("buffer");
    objects[out].buffer = d;
    const auto* p = static_cast<const u8*>(data);
    // Copies `byte_width` bytes, so `data` must point to at least that many. The caller may free
    // its memory afterwards.
    objects[out].bytes.assign(p, p + d.byte_width);
    return kPVRHResultOk;
  }
  PVRHResult create_texture_2d_init(const PVRD3DTextureDesc& d, const void* data, u32 pitch,
                                    PVRD3DHandle& out) override {
    char line[128];
    std::snprintf(line, sizeof line, "CreateTexture2D %ux%u fmt=%u usage=%u bind=0x%X pitch=%u init", d.width, d.height,
                  static_cast<unsigned>(d.format), static_cast<unsigned>(d.usage), d.bind_flags, pitch);
    if (PVRHResult hr = hit("CreateTexture2D", line)) return hr;
    out = make("texture");
    Object& o = objects[out];
    o.texture = d;
    o.pixels.assign(static_cast<size_t>(d.width) * d.height, 0u);
    for (u32 y = 0; y < d.height; ++y) {
      // The source advances by `pitch` bytes per row and the destination by `width` words, so
      // padding after a source row is dropped. With a width of 2 and a pitch of 16, row 1 is read
      // from byte 16 and stored from word 2.
      std::memcpy(&o.pixels[static_cast<size_t>(y) * d.width], static_cast<const u8*>(data) + y * pitch, d.width * 4);
    }
    return kPVRHResultOk;
  }
  PVRHResult create_blend_state(const PVRD3DBlendDesc& d, PVRD3DHandle& out) override {
    blends.push_back(d);
    char line[80];
    std::snprintf(line, sizeof line, "CreateBlendState %u/%u %u/%u", d.src, d.dst, d.src_alpha, d.dst_alpha);
    if (PVRHResult hr = hit("CreateBlendState", line)) return hr;
    out = make("blend");
    return kPVRHResultOk;
  }
  PVRHResult create_depth_stencil_state(const PVRD3DDepthDesc& d, PVRD3DHandle& out) override {
    depths.push_back(d);
    char line[80];
    std::snprintf(line, sizeof line, "CreateDepthStencilState func=%u write=%d", d.func, d.write ? 1 : 0);
    if (PVRHResult hr = hit("CreateDepthStencilState", line)) return hr;
    out = make("depth");
    return kPVRHResultOk;
  }
  PVRHResult create_sampler_state(const PVRD3DSamplerDesc& d, PVRD3DHandle& out) override {
    samplers.push_back(d);
    char line[80];
    std::snprintf(line, sizeof line, "CreateSamplerState filter=0x%X u=%u v=%u w=%u", d.filter, d.address_u,
                  d.address_v, d.address_w);
    if (PVRHResult hr = hit("CreateSamplerState", line)) return hr;
    out = make("sampler");
    return kPVRHResultOk;
  }
  PVRHResult create_shader_resource_view(PVRD3DHandle t, PVRD3DHandle& out) override {
    return view("CreateShaderResourceView", "CreateShaderResourceView of " + std::to_string(t), "srv", t, out);
  }
  PVRHResult create_raw_buffer_view(PVRD3DHandle b, u32 elements, PVRD3DHandle& out) override {
    const std::string line =
        "CreateShaderResourceView raw of " + std::to_string(b) + " words=" + std::to_string(elements);
    return view("CreateShaderResourceView", line, "srv", b, out);
  }
  PVRHResult create_unordered_access_view(PVRD3DHandle t, PVRD3DHandle& out) override {
    return view("CreateUnorderedAccessView", "CreateUnorderedAccessView of " + std::to_string(t), "uav", t, out);
  }
  bool texture_desc(PVRD3DHandle t, PVRD3DTextureDesc& out) override {
    auto it = objects.find(t);
    // The kind is checked as well as the handle, so a buffer or a view gives false and leaves
    // `out` alone. Back buffers have the kind "texture" and are accepted.
    if (it == objects.end() || it->second.kind != "texture") return false;
    out = it->second.texture;
    return true;
  }
  // Back buffers are made this size (tests change it to see the rebuild).
  u32 back_buffer_width = 640, back_buffer_height = 480;
  PVRHResult create_swap_chain(u64 window, u32 w, u32 h, PVRD3DHandle& out, PVRD3DSwapStep& failed) override {
    failed = PVRD3DSwapStep::None;
    // The requested size appears in the log only. The back buffer gets its size from
    // `back_buffer_width` and `back_buffer_height`, so the two can differ on purpose.
    if (PVRHResult hr = hit("CreateSwapChain", "CreateSwapChain window=" + std::to_string(window) + " " +
                                                   std::to_string(w) + "x" + std::to_string(h))) {
      failed = swap_fail_step;
      return hr;
    }
    out = make("swapchain");
    objects[out].window = window;
    return kPVRHResultOk;
  }
  // Reported as the failed step when a planned "CreateSwapChain" failure strikes. A successful
  // creation reports None whatever is set here.
  PVRD3DSwapStep swap_fail_step = PVRD3DSwapStep::CreateSwapChain;
  PVRHResult swap_chain_buffer(PVRD3DHandle sc, PVRD3DHandle& out) override {
    if (PVRHResult hr = hit("GetBuffer", "GetBuffer of " + std::to_string(sc))) return hr;
    // Each call makes a new texture with its own handle and reference, even for the same swap
    // chain, so the caller must release each one it gets.
    out = make("texture");
    objects[out].texture.width = back_buffer_width;
    objects[out].texture.height = back_buffer_height;
    objects[out].pixels.assign(static_cast<size_t>(back_buffer_width) * back_buffer_height, 0u);
    return kPVRHResultOk;
  }
  PVRHResult present(PVRD3DHandle sc, u32 sync, u32 flags) override {
    return hit("Present",
               "Present " + std::to_string(sc) + " sync=" + std::to_string(sync) + " flags=" + std::to_string(flags));
  }
  PVRHResult map_write(PVRD3DHandle r, void*& data) override {
    if (PVRHResult hr = hit("MapWrite", "MapWrite " + std::to_string(r))) return hr;
    // The pointer leads straight into the buffer's stored bytes, so writes are visible through
    // `bytes` at once and remain after `unmap`. Earlier contents are not wiped by a new mapping.
    data = objects.at(r).bytes.data();
    return kPVRHResultOk;
  }
  void clear_render_target(PVRD3DHandle v, const float c[4]) override {
    char line[96];
    std::snprintf(line, sizeof line, "ClearRenderTargetView %llu %.4f %.4f %.4f %.4f",
                  static_cast<unsigned long long>(v), c[0], c[1], c[2], c[3]);
    // Logged before the pixels are touched, so the line is there even when `move_pixels` is off.
    calls.emplace_back(line);
    // The view's texture takes the colour as an ARGB word.
    const auto ch = [&](int i) { return static_cast<u32>(c[i] * 255.0f + 0.5f); };
    if (move_pixels)
      for (u32& p : objects.at(objects.at(v).of).pixels) p = ch(3) << 24 | ch(0) << 16 | ch(1) << 8 | ch(2);
  }
  void clear_depth(PVRD3DHandle v, float d) override {
    char line[64];
    std::snprintf(line, sizeof line, "ClearDepthStencilView %llu %.1f", static_cast<unsigned long long>(v), d);
    calls.emplace_back(line);
  }
  void set_render_targets(PVRD3DHandle c, PVRD3DHandle d) override {
    calls.push_back("OMSetRenderTargets " + std::to_string(c) + " " + std::to_string(d));
  }
  void set_viewport(float w, float h) override {
    char line[64];
    std::snprintf(line, sizeof line, "RSSetViewports %.0fx%.0f", w, h);
    calls.emplace_back(line);
  }
  void set_vertex_buffer(PVRD3DHandle b, u32 stride, u32 offset) override {
    calls.push_back("IASetVertexBuffers " + std::to_string(b) + " stride=" + std::to_string(stride) +
                    " offset=" + std::to_string(offset));
  }
  void set_index_buffer(PVRD3DHandle b, PVRD3DFormat f, u32 offset) override {
    calls.push_back("IASetIndexBuffer " + std::to_string(b) + " fmt=" + std::to_string(static_cast<u32>(f)) +
                    " offset=" + std::to_string(offset));
  }
  void set_input_layout(PVRD3DHandle l) override { calls.push_back("IASetInputLayout " + std::to_string(l)); }
  void set_topology(u32 t) override { calls.push_back("IASetPrimitiveTopology " + std::to_string(t)); }
  void set_shader(PVRD3DShaderKind k, PVRD3DHandle h) override {
    calls.push_back(std::string(stage(k)) + "SetShader " + std::to_string(h));
  }
  void set_constant_buffer(PVRD3DShaderKind k, u32 slot, PVRD3DHandle b) override {
    calls.push_back(std::string(stage(k)) + "SetConstantBuffers " + std::to_string(slot) + " " + std::to_string(b));
  }
  void set_shader_resource(PVRD3DShaderKind k, u32 slot, PVRD3DHandle v) override {
    calls.push_back(std::string(stage(k)) + "SetShaderResources " + std::to_string(slot) + " " + std::to_string(v));
  }
  void set_sampler(PVRD3DShaderKind k, u32 slot, PVRD3DHandle s) override {
    calls.push_back(std::string(stage(k)) + "SetSamplers " + std::to_string(slot) + " " + std::to_string(s));
  }
  void set_unordered_access(u32 slot, PVRD3DHandle v) override {
    calls.push_back("CSSetUnorderedAccessViews " + std::to_string(slot) + " " + std::to_string(v));
  }
  void set_rasterizer_state(PVRD3DHandle s) override { calls.push_back("RSSetState " + std::to_string(s)); }
  void set_blend_state(PVRD3DHandle s, u32 mask) override {
    char line[64];
    std::snprintf(line, sizeof line, "OMSetBlendState %llu mask=0x%X", static_cast<unsigned long long>(s), mask);
    calls.emplace_back(line);
  }
  void set_depth_stencil_state(PVRD3DHandle s, u32 ref) override {
    calls.push_back("OMSetDepthStencilState " + std::to_string(s) + " ref=" + std::to_string(ref));
  }
  void draw_indexed(u32 count, u32 first, i32 base) override {
    calls.push_back("DrawIndexed " + std::to_string(count) + " " + std::to_string(first) + " " + std::to_string(base));
  }
  void dispatch(u32 x, u32 y, u32 z) override {
    calls.push_back("Dispatch " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
  }
  void copy_region(PVRD3DHandle dst, PVRD3DHandle src, u32 w, u32 h) override {
    calls.push_back("CopySubresourceRegion " + std::to_string(dst) + " <- " + std::to_string(src) + " " +
                    std::to_string(w) + "x" + std::to_string(h));
    Object& d = objects.at(dst);
    const Object& s = objects.at(src);
    // The copied area is clipped to the request and to both textures, so an oversized request
    // stays in bounds. Each side uses its own width as row length, since the two textures may
    // differ in size.
    for (u32 y = 0; y < h && y < d.texture.height && y < s.texture.height; ++y) {
      for (u32 x = 0; x < w && x < d.texture.width && x < s.texture.width; ++x) {
        d.pixels[static_cast<size_t>(y) * d.texture.width + x] = s.pixels[static_cast<size_t>(y) * s.texture.width + x];
      }
    }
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
    for (u32 y = 0; y < o.texture.height; ++y) {
      std::memcpy(&o.pixels[static_cast<size_t>(y) * o.texture.width], static_cast<const u8*>(data) + y * pitch,
                  o.texture.width * 4);
    }
  }
  void copy_resource(PVRD3DHandle dst, PVRD3DHandle src) override {
    calls.push_back("CopyResource " + std::to_string(dst) + " <- " + std::to_string(src));
    // Replaces the whole pixel vector, so the target takes over the source's size as well as its
    // contents, while its description stays as it was. The textures are expected to match.
    if (move_pixels) objects.at(dst).pixels = objects.at(src).pixels;
  }
  PVRHResult map_read(PVRD3DHandle t, const void*& data, u32& pitch) override {
    if (PVRHResult hr = hit("Map", "Map " + std::to_string(t))) return hr;
    // Rows padded as drivers do, so readers must honour the pitch.
    Object& o = objects.at(t);
    // A width of 640 gives 2560 bytes of pixels and 64 of padding, so a pitch of 2624. The padding
    // is filled with 0xEE, which makes a reader that assumes tight rows return visibly wrong
    // pixels.
    pitch = o.texture.width * 4 + 64;
    mapped_.assign(static_cast<size_t>(pitch) * o.texture.height, 0xEE);
    for (u32 y = 0; y < o.texture.height; ++y) {
      std::memcpy(&mapped_[static_cast<size_t>(y) * pitch], &o.pixels[static_cast<size_t>(y) * o.texture.width],
                  o.texture.width * 4);
    }
    // Points to a single staging copy shared by all read mappings. The next `map_read` overwrites
    // or moves it, and later changes to the texture do not show in it.
    data = mapped_.data();
    return kPVRHResultOk;
  }
  void unmap(PVRD3DHandle t) override { calls.push_back("Unmap " + std::to_string(t)); }
  void release(PVRD3DHandle h) override {
    // Releasing handle 0 is allowed and leaves no line, so clean-up code can release members that
    // were never created.
    if (h == 0) return;
    calls.push_back("Release " + std::to_string(h));
    objects.at(h).refs -= 1;
  }

 private:
  PVRHResult hit(const std::string& op, const std::string& line) {
    // Logged and counted before the lookup, so a refused call takes up an occurrence number too. A
    // planned failure matches one exact number: with occurrence 2, the first and third calls
    // succeed.
    calls.push_back(line);
    const int n = ++uses_[op];
    auto it = fails_.find({op, n});
    // Callers treat a non-zero result as failure, so planning `kPVRHResultOk` for a call has no
    // effect.
    return it == fails_.end() ? kPVRHResultOk : it->second;
  }
  static const char* stage(PVRD3DShaderKind k) {
    return k == PVRD3DShaderKind::Vertex ? "VS" : k == PVRD3DShaderKind::Pixel ? "PS" : "CS";
  }
  PVRD3DHandle make(const std::string& kind) {
    // Handles start at 1 and are not reused after a release, so 0 can stand for no object and
    // equal handles mean the same object.
    const PVRD3DHandle h = next_++;
    objects[h].kind = kind;
    return h;
  }
  // A view of `kind` onto `of`, unless `op` is made to fail here.
  PVRHResult view(const std::string& op, const std::string& line, const char* kind, PVRD3DHandle of,
                  PVRD3DHandle& out) {
    if (PVRHResult hr = hit(op, line)) return hr;
    out = make(kind);
    objects[out].of = of;
    return kPVRHResultOk;
  }

  std::map<std::pair<std::string, int>, PVRHResult> fails_;
  std::map<std::string, std::string> compile_fail_;
  std::map<std::string, int> uses_;
  std::vector<u8> mapped_;
  PVRD3DHandle next_ = 1;
};

}  // namespace maltavane_generated::test
