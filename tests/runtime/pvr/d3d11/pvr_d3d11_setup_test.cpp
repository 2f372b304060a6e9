// The Direct3D 11 back end on the recording device: set-up order and
// descriptions, the fatal texts and the one-shot rule, the printing rule,
// the frame hand-over at vblank and read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pvr_d3d11_fake.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"

namespace {

using namespace maltavane_generated;
using maltavane_generated::test::FakeD3D11Device;

// The length of this text matters: the first recorded compile line must end in "len=" and this
// string's size, so an edit here stays in step only because the test computes the size from kVs.
const char* const kVs = "float4 main(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }";
const char* const kPs = "float4 main() : SV_Target { return 1; }";
const char* const kCs = "[numthreads(8, 8, 1)] void main() {}";

// Set-up is not run by SetUp here. A test first arranges the feature level, the failures or the
// shader texts, then calls init() itself, because an earlier set-up would leave the runtime ready
// or failed, and later calls would build nothing.
class D3D11Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recording device has to be in place before set-up asks for one. The device installed
    // earlier is kept so that TearDown can put it back.
    before_ = pvr_d3d11_install_device(&dev);
    pvr_gpu_set_shader_texts(kVs, kPs, kCs);
    rt = std::make_unique<DCRuntime>();
    rt->pvr_gpu = 1;
  }
  void TearDown() override {
    // The state goes first, while the device that made its objects is still installed and alive;
    // only then is the earlier device put back.
    pvr_gpu_release_state();
    pvr_d3d11_install_device(before_);
    pvr_gpu_set_shader_texts("", "", "");
  }
  // Runs set-up with both output streams captured.
  bool init() {
    // out and err are overwritten on each call, so a check that out + err is empty speaks only of
    // the latest init().
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = pvr_gpu_initialize(*rt);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return ok;
  }

  // Declared before rt and so destroyed after it: a runtime that owns the state releases it when
  // it ends, and that release needs a living device.
  FakeD3D11Device dev;
  std::unique_ptr<DCRuntime> rt;
  std::string out, err;

 private:
  PVRD3D11Device* before_ = nullptr;
};

// Pins the number format: 0x00ABCDEF is printed as 0xABCDEF, and zero still gets one digit, 0x0.
// The wording does not depend on the code, so even 0 yields a "failed" text.
TEST(D3D11Messages, HresultTextIsUpperCaseHexWithoutLeadingZeros) {
  struct Case {
    const char* op;
    PVRHResult hr;
    const char* want;
  } cases[] = {
      {"D3D11CreateDevice", 0x887A0004u, "D3D11CreateDevice failed (HRESULT=0x887A0004)"},
      {"Map(constants)", 0x8007000Eu, "Map(constants) failed (HRESULT=0x8007000E)"},
      {"X", 0x1u, "X failed (HRESULT=0x1)"},
      {"X", 0u, "X failed (HRESULT=0x0)"},
      {"IDXGISwapChain::Present", 0x00ABCDEFu, "IDXGISwapChain::Present failed (HRESULT=0xABCDEF)"},
  };
  for (const Case& c : cases) EXPECT_EQ(pvr_gpu_hresult_message(c.op, c.hr), c.want);
}

TEST_F(D3D11Setup, BuildsTheFixedObjectsInOrderAndSaysSoOnce) {
  ASSERT_TRUE(init()) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "[PVR GPU] Direct3D 11 rasterizer ready | feature-level=0xB000 | target=640x480 BGRA8\n");
  EXPECT_TRUE(rt->pvr_gpu_ready);
  EXPECT_FALSE(rt->pvr_gpu_failed);
  // Order counts as well as content. The colour texture is followed at once by its view; staging,
  // the two display textures and depth come next, then the depth view. The input layout waits for
  // the shaders because it needs the vertex byte code, and the two constant buffers and four
  // rasterizer states close the list.
  const std::vector<std::string> want = {"D3D11CreateDevice",
                                         "CreateTexture2D",
                                         "CreateRenderTargetView",
                                         "CreateTexture2D",
                                         "CreateTexture2D",
                                         "CreateTexture2D",
                                         "CreateTexture2D",
                                         "CreateDepthStencilView",
                                         "vs_4_0",
                                         "CreateVertexShader",
                                         "ps_4_0",
                                         "CreatePixelShader",
                                         "cs_5_0",
                                         "CreateComputeShader",
                                         "CreateInputLayout",
                                         "CreateBuffer",
                                         "CreateBuffer",
                                         "CreateRasterizerState",
                                         "CreateRasterizerState",
                                         "CreateRasterizerState",
                                         "CreateRasterizerState"};
  // The compile lines carry their target after the operation name.
  std::vector<std::string> merged;
  // Counts the compile lines seen so far, so the n-th D3DCompile call is paired with
  // dev.compiled[n], whose first six characters are the target, such as "vs_4_0".
  size_t compile = 0;
  for (const std::string& c : dev.calls) {
    if (c.rfind("D3DCompile ", 0) == 0) {
      merged.push_back(dev.compiled[compile++].substr(0, 6));
    } else {
      // Drops the arguments: "CreateInputLayout code=v" becomes "CreateInputLayout". A call
      // without a space is kept whole, since find then returns npos.
      merged.push_back(c.substr(0, c.find(' ')));
    }
  }
  EXPECT_EQ(merged, want);
  EXPECT_EQ(dev.calls[0], "D3D11CreateDevice flags=0x20 sdk=7");
  // D3D11CreateDevice takes the first level in the array that the hardware supports, so the
  // highest has to stand first; with a lower one in front, no compute shader would be built even
  // on capable hardware.
  EXPECT_EQ(dev.asked_levels, (std::vector<u32>{0xB000, 0xA100, 0xA000}));
  // colour, staging, display pending, display scanout, depth
  EXPECT_EQ(dev.calls[1], "CreateTexture2D 640x480 fmt=87 usage=0 bind=0x20 cpu=0x0 mips=1 arr=1 ms=1/0 misc=0");
  // Same size and format as the colour target, but readable by the CPU: this is the texture that
  // read_frame maps.
  EXPECT_EQ(dev.calls[3], "CreateTexture2D 640x480 fmt=87 usage=3 bind=0x0 cpu=0x20000 mips=1 arr=1 ms=1/0 misc=0");
  EXPECT_EQ(dev.calls[4], "CreateTexture2D 640x480 fmt=87 usage=0 bind=0x0 cpu=0x0 mips=1 arr=1 ms=1/0 misc=0");
  // The two display textures must have equal descriptions because the latch exchanges their
  // handles, and each serves in turn as pending and as scanout.
  EXPECT_EQ(dev.calls[5], dev.calls[4]);
  EXPECT_EQ(dev.calls[6], "CreateTexture2D 640x480 fmt=40 usage=0 bind=0x40 cpu=0x0 mips=1 arr=1 ms=1/0 misc=0");
  const std::string vs_len = "len=" + std::to_string(std::string(kVs).size());
  EXPECT_EQ(dev.compiled[0], "vs_4_0 main MaltavanePVR flags=0x8800 " + vs_len);
  // The 32 characters compared end with the first digit after "flags=", so the rest of the flags
  // and the text length are left out of this check and the next.
  EXPECT_EQ(dev.compiled[1].substr(0, 32), "ps_4_0 main MaltavanePVR flags=0");
  EXPECT_EQ(dev.compiled[2].substr(0, 32), "cs_5_0 main MaltavanePVR flags=0");
  // The layout is made against the vertex shader's byte code.
  EXPECT_NE(std::find(dev.calls.begin(), dev.calls.end(), "CreateInputLayout code=v"), dev.calls.end());
  struct El {
    std::string sem;
    u32 index;
    PVRD3DFormat fmt;
    u32 offset;
  };
  // The offsets are packed without gaps: two floats of position end at 8, one float at 12, two
  // floats at 20 and a four-byte colour at 24, which makes a vertex of 28 bytes. The vertex data
  // written for the GPU has to match this layout byte for byte.
  const El want_layout[] = {{"POSITION", 0, PVRD3DFormat::R32G32Float, 0},
                            {"TEXCOORD", 0, PVRD3DFormat::R32Float, 8},
                            {"TEXCOORD", 1, PVRD3DFormat::R32G32Float, 12},
                            {"COLOR", 0, PVRD3DFormat::R8G8B8A8Unorm, 20},
                            {"COLOR", 1, PVRD3DFormat::R8G8B8A8Unorm, 24}};
  ASSERT_EQ(dev.layout.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(dev.layout[i].semantic, want_layout[i].sem) << i;
    EXPECT_EQ(dev.layout[i].semantic_index, want_layout[i].index) << i;
    EXPECT_EQ(dev.layout[i].format, want_layout[i].fmt) << i;
    EXPECT_EQ(dev.layout[i].offset, want_layout[i].offset) << i;
  }
  ASSERT_EQ(dev.buffers.size(), 2u);
  // Direct3D 11 accepts constant buffers only in multiples of 16 bytes; 96 and 48 are six and
  // three such rows.
  EXPECT_EQ(dev.buffers[0].byte_width, 96u);
  EXPECT_EQ(dev.buffers[1].byte_width, 48u);
  for (const PVRD3DBufferDesc& b : dev.buffers) {
    EXPECT_EQ(b.usage, PVRD3DUsage::Dynamic);
    EXPECT_EQ(b.bind_flags, kPVRD3DBindConstantBuffer);
    EXPECT_EQ(b.cpu_access, kPVRD3DCpuWrite);
  }
  ASSERT_EQ(dev.rasterizers.size(), 4u);
  for (const PVRD3DRasterizerDesc& r : dev.rasterizers) {
    EXPECT_EQ(r.fill_mode, 3u);
    EXPECT_EQ(r.cull_mode, 1u);
    EXPECT_TRUE(r.front_counter_clockwise);
    EXPECT_FALSE(r.depth_clip || r.scissor || r.multisample || r.antialiased_lines);
    EXPECT_EQ(r.depth_bias, 0);
  }
  const PVRD3D11State* s = pvr_gpu_state();
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->compute_shader, 0u);
  for (PVRD3DHandle h : s->rasterizer_states) EXPECT_NE(h, 0u);
  EXPECT_EQ(s->feature_level, 0xB000u);

  // Ready: later calls build nothing and print nothing.
  const size_t n = dev.calls.size();
  // The second init() returns on the ready flag alone; comparing the call count with n shows that
  // the device was not touched.
  EXPECT_TRUE(init());
  EXPECT_EQ(dev.calls.size(), n);
  EXPECT_EQ(out + err, "");
}

TEST_F(D3D11Setup, BelowLevel11NoComputeShaderIsBuilt) {
  // Each pass needs a new runtime, since a ready one would return from set-up without looking at
  // the new level. Replacing rt also ends the old runtime, which releases the state it built.
  for (u32 level : {0xA100u, 0xA000u}) {
    dev.level = level;
    rt = std::make_unique<DCRuntime>();
    rt->pvr_gpu = 1;
    dev.compiled.clear();
    ASSERT_TRUE(init());
    char line[96];
    // The closing " |" makes the match exact up to the end of the number, as in
    // "feature-level=0xA100 |".
    std::snprintf(line, sizeof line, "feature-level=0x%X |", level);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(pvr_gpu_state()->compute_shader, 0u);
    // Two compiles are the vertex and pixel shaders. The list was cleared above, so an attempt at
    // the compute shader in this pass would make it three.
    EXPECT_EQ(dev.compiled.size(), 2u);
  }
}

// The compute shader is optional: when its text does not compile, set-up carries on, leaves the
// handle at 0 and never reaches the creation call. No error is kept either, so pvr_gpu_error stays
// free for real failures.
TEST_F(D3D11Setup, AComputeShaderFailureIsSilent) {
  dev.fail_compile("cs_5_0", "error X3000: no compute here\n");
  ASSERT_TRUE(init());
  EXPECT_EQ(err, "");
  EXPECT_EQ(pvr_gpu_state()->compute_shader, 0u);
  EXPECT_EQ(dev.count("CreateComputeShader"), 0);
  EXPECT_EQ(rt->pvr_gpu_error, "");
}

// The same outcome one step later: the text compiles, the creation call fails, and set-up still
// succeeds with a zero handle.
TEST_F(D3D11Setup, AComputeShaderCreationFailureIsSilent) {
  dev.fail("CreateComputeShader", 1, kPVRHResultFail);
  ASSERT_TRUE(init());
  EXPECT_EQ(err, "");
  EXPECT_EQ(pvr_gpu_state()->compute_shader, 0u);
}

TEST_F(D3D11Setup, ClearGpuFlagBuildsNothing) {
  rt->pvr_gpu = 0;
  EXPECT_FALSE(init());
  EXPECT_TRUE(dev.calls.empty());
  EXPECT_EQ(pvr_renderer_backend(*rt), nullptr);
  EXPECT_EQ(out + err, "");
}

// One failure to inject: the call numbered `occurrence`, counted from 1, of device operation `op`
// fails, and `text` is the name the message must give that step.
struct FatalCase {
  const char* op;
  int occurrence;
  const char* text;
};

// WithParamInterface is used rather than TestWithParam because D3D11Setup already derives from
// testing::Test, and a second such base would be ambiguous.
class D3D11Fatal : public D3D11Setup, public ::testing::WithParamInterface<FatalCase> {};

// A failed step has to undo the earlier ones, keep its text and set the failed flag. That flag
// then stops both a repeated set-up and render_frame before they reach the device, so a broken
// driver is reported once and not on each frame.
TEST_P(D3D11Fatal, ReportsOnceReleasesEverythingAndNeverTriesAgain) {
  const FatalCase& c = GetParam();
  dev.fail(c.op, c.occurrence, 0x887A0005u);
  EXPECT_FALSE(init());
  const std::string text = std::string(c.text) + " failed (HRESULT=0x887A0005)";
  EXPECT_EQ(err, "[PVR GPU] " + text + "\n");
  EXPECT_EQ(out, "");
  EXPECT_EQ(rt->pvr_gpu_error, text);
  EXPECT_TRUE(rt->pvr_gpu_failed);
  EXPECT_FALSE(rt->pvr_gpu_ready);
  EXPECT_EQ(pvr_gpu_state(), nullptr);
  EXPECT_EQ(dev.live(), 0) << "the partly built objects are released";
  const size_t n = dev.calls.size();
  EXPECT_FALSE(init());
  EXPECT_FALSE(pvr_d3d11_backend().render_frame(*rt));
  EXPECT_EQ(dev.calls.size(), n);
  EXPECT_EQ(out + err, "");
}

// The occurrence numbers follow the build order, so moving a texture in set-up shifts which name
// belongs to which number: the third CreateTexture2D is display-pending, the fifth is depth. The
// fourth rasterizer state fails with three already made, which checks their release too. The
// compute shader has no row because its failure is not fatal.
INSTANTIATE_TEST_SUITE_P(EveryStep, D3D11Fatal,
                         ::testing::Values(FatalCase{"D3D11CreateDevice", 1, "D3D11CreateDevice"},
                                           FatalCase{"CreateTexture2D", 1, "CreateTexture2D(color)"},
                                           FatalCase{"CreateRenderTargetView", 1, "CreateRenderTargetView"},
                                           FatalCase{"CreateTexture2D", 2, "CreateTexture2D(staging)"},
                                           FatalCase{"CreateTexture2D", 3, "CreateTexture2D(display-pending)"},
                                           FatalCase{"CreateTexture2D", 4, "CreateTexture2D(display-scanout)"},
                                           FatalCase{"CreateTexture2D", 5, "CreateTexture2D(depth)"},
                                           FatalCase{"CreateDepthStencilView", 1, "CreateDepthStencilView"},
                                           FatalCase{"CreateVertexShader", 1, "CreateVertexShader"},
                                           FatalCase{"CreatePixelShader", 1, "CreatePixelShader"},
                                           FatalCase{"CreateInputLayout", 1, "CreateInputLayout"},
                                           FatalCase{"CreateBuffer", 1, "CreateBuffer(constants)"},
                                           FatalCase{"CreateBuffer", 2, "CreateBuffer(texture-decode-constants)"},
                                           FatalCase{"CreateRasterizerState", 1, "CreateRasterizerState"},
                                           FatalCase{"CreateRasterizerState", 4, "CreateRasterizerState"}));

// Only the line end at the close of the compiler's text is cut: "line one\nline two\r\n" loses its
// last "\r\n" and keeps the inner break. When the compiler gives no text, the HRESULT message
// stands in for it.
TEST_F(D3D11Setup, CompileErrorsCarryTheCompilerTextWithoutItsLineEnd) {
  struct Case {
    const char* target;
    const char* messages;
    const char* want;
  } cases[] = {
      {"vs_4_0", "MaltavanePVR(3,5): error X3004: undeclared identifier 'q'\n",
       "vertex shader compile: MaltavanePVR(3,5): error X3004: undeclared identifier 'q'"},
      {"ps_4_0", "line one\nline two\r\n", "pixel shader compile: line one\nline two"},
      {"vs_4_0", "", "vertex shader compile: D3DCompile failed (HRESULT=0x80004005)"},
      {"ps_4_0", "", "pixel shader compile: D3DCompile failed (HRESULT=0x80004005)"},
  };
  for (const Case& c : cases) {
    // Any state is released before the device changes, so its objects go back to the device that
    // made them.
    pvr_gpu_release_state();
    FakeD3D11Device fresh;
    pvr_d3d11_install_device(&fresh);
    fresh.fail_compile(c.target, c.messages);
    rt = std::make_unique<DCRuntime>();
    rt->pvr_gpu = 1;
    EXPECT_FALSE(init());
    EXPECT_EQ(rt->pvr_gpu_error, c.want);
    EXPECT_EQ(err, std::string("[PVR GPU] ") + c.want + "\n");
    EXPECT_TRUE(rt->pvr_gpu_failed);
    EXPECT_EQ(fresh.live(), 0);
    // The fresh device dies at the end of this pass, so the installed pointer must leave it before
    // then.
    pvr_d3d11_install_device(&dev);
  }
}

TEST_F(D3D11Setup, TheCompilerSeesTheTextUpToItsFirstNul) {
  std::string vs = "float4 main() : SV_Position { return 0; }";
  const size_t len = vs.size();
  // The NUL is added as a one-character string because appending a literal that starts with NUL
  // would add nothing. `len` was taken before this, so it is the length up to the NUL.
  vs += std::string(1, '\0') + "garbage";
  pvr_gpu_set_shader_texts(vs, kPs, kCs);
  ASSERT_TRUE(init());
  EXPECT_EQ(dev.compiled[0], "vs_4_0 main MaltavanePVR flags=0x8800 len=" + std::to_string(len));
}

// Printing and keeping are separate decisions. With one fallback counted and a fatal error,
// nothing is printed, yet the text is stored and the failed flag is set. The report returns false
// in each case, fatal or not.
TEST_F(D3D11Setup, ErrorsPrintOnlyUntilTheFirstGpuFrameOrFallback) {
  struct Case {
    u64 frames, fallbacks;
    bool fatal;
    bool printed;
  } cases[] = {
      {0, 0, false, true}, {0, 0, true, true}, {1, 0, false, false}, {0, 1, true, false}, {5, 2, false, false}};
  for (const Case& c : cases) {
    DCRuntime r;
    r.pvr_gpu_frames = c.frames;
    r.pvr_gpu_fallbacks = c.fallbacks;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pvr_gpu_report_error(r, "unable to create/cache a PVR GPU pipeline state", c.fatal));
    const std::string e = testing::internal::GetCapturedStderr();
    EXPECT_EQ(e, c.printed ? "[PVR GPU] unable to create/cache a PVR GPU pipeline state\n" : "");
    EXPECT_EQ(r.pvr_gpu_error, "unable to create/cache a PVR GPU pipeline state") << "always kept";
    EXPECT_EQ(r.pvr_gpu_failed, c.fatal ? 1 : 0);
  }
}

TEST_F(D3D11Setup, ANonFatalErrorLeavesTheNextFrameToTheGpu) {
  ASSERT_TRUE(init());
  testing::internal::CaptureStderr();
  pvr_gpu_report_error(*rt, "unable to allocate persistent PVR GPU vertex buffer", false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[PVR GPU] unable to allocate persistent PVR GPU vertex buffer\n");
  EXPECT_FALSE(rt->pvr_gpu_failed);
  // A fatal report would have made this call return false; after a non-fatal one the built state
  // stays in use.
  EXPECT_TRUE(init()) << "still ready";
}

TEST_F(D3D11Setup, ASecondRuntimeBuildsAFreshStateAndReleasesTheOld) {
  ASSERT_TRUE(init());
  // A copy, not a reference: the first state is gone by the time its device handle is compared
  // below.
  const PVRD3D11State first = *pvr_gpu_state();
  const int live = dev.live();
  rt = std::make_unique<DCRuntime>();
  rt->pvr_gpu = 1;
  ASSERT_TRUE(init());
  EXPECT_NE(pvr_gpu_state()->device, first.device);
  // An equal count means that the old set of objects was released and one new set built; a leak
  // would raise it.
  EXPECT_EQ(dev.live(), live) << "the first state's objects are gone";
  EXPECT_EQ(dev.objects.at(first.device).refs, 0);
  pvr_gpu_release_state();
  EXPECT_EQ(dev.live(), 0);
  EXPECT_EQ(pvr_gpu_state(), nullptr);
}

TEST_F(D3D11Setup, TheBackEndIsD3d11WhileTheGpuFlagIsSet) {
  PVRRendererBackend* b = pvr_renderer_backend(*rt);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->name(), "d3d11");
  EXPECT_EQ(b, pvr_host_gpu_backend());
  EXPECT_TRUE(dev.calls.empty()) << "set-up waits for the first frame";
  // Captured only to keep the ready line out of the test output.
  testing::internal::CaptureStdout();
  b->render_frame(*rt);
  EXPECT_TRUE(dev.calls.empty()) << "nor without a frame to draw";
  rt->pvr_gpu_frame_pending = 1;
  b->render_frame(*rt);
  rt->pvr_gpu_frame_pending = 1;
  b->render_frame(*rt);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(rt->pvr_gpu_ready);
  // Two frames were rendered, so one device creation shows that the second reused the state of the
  // first.
  EXPECT_EQ(dev.count("D3D11CreateDevice"), 1);
}

// The runtime is given what the operations look for, a full-sized software frame and a valid
// scanout flag, so the missing state alone must stop them. read_frame gives up before it resizes
// the vector, which is why `frame` stays empty here but not after a failed map.
TEST_F(D3D11Setup, HandOverOperationsDoNothingBeforeSetUp) {
  PVRD3D11RendererBackend& b = pvr_d3d11_backend();
  rt->soft_fb[2].assign(kPVRFramePixels, 1u);
  rt->pvr_gpu_scanout_valid = 1;
  b.latch_frame(*rt);
  std::vector<u32> frame;
  EXPECT_FALSE(b.read_frame(*rt, frame));
  EXPECT_FALSE(b.present(*rt));
  EXPECT_TRUE(frame.empty());
  EXPECT_TRUE(dev.calls.empty());
  EXPECT_EQ(rt->pvr_gpu_latch_uploads + rt->pvr_gpu_present_failures + rt->pvr_gpu_presents, 0u);
}

// Follows one latch after another: a fresh GPU frame is shown by exchanging two handles, with no
// device call and no copy. The latch clears the fresh flag, so the later ones take the software
// path.
TEST_F(D3D11Setup, LatchSwapsAFreshFrameElseUploadsTheSoftwareFrame) {
  ASSERT_TRUE(init());
  PVRD3D11RendererBackend& b = pvr_d3d11_backend();
  const PVRD3DHandle pending = pvr_gpu_state()->display_pending;
  const PVRD3DHandle scanout = pvr_gpu_state()->display_scanout;
  dev.calls.clear();

  rt->pvr_gpu_frame_fresh = 1;
  b.latch_frame(*rt);
  EXPECT_EQ(pvr_gpu_state()->display_scanout, pending);
  EXPECT_EQ(pvr_gpu_state()->display_pending, scanout);
  EXPECT_FALSE(rt->pvr_gpu_frame_fresh);
  EXPECT_TRUE(rt->pvr_gpu_scanout_valid);
  EXPECT_TRUE(dev.calls.empty());

  rt->soft_fb[2].resize(kPVRFramePixels - 1, 5u);
  b.latch_frame(*rt);
  EXPECT_TRUE(dev.calls.empty()) << "a software frame of the wrong size is not shown";
  EXPECT_EQ(rt->pvr_gpu_latch_uploads, 0u);

  // Cleared so that the check at the end shows that the upload itself sets the flag again.
  rt->pvr_gpu_scanout_valid = 0;
  rt->soft_fb[2].resize(kPVRFramePixels);
  // Each pixel gets its own value, so a shifted row would show. The 307,200 indices fit in the
  // lower 24 bits and leave the top byte at 0xFF.
  for (u32 i = 0; i < kPVRFramePixels; ++i) rt->soft_fb[2][i] = 0xFF000000u | i;
  b.latch_frame(*rt);
  // The upload goes straight into the scanout texture, which since the swap is the one first
  // called pending. The pitch is 640 pixels of 4 bytes, 2560.
  EXPECT_EQ(dev.calls, (std::vector<std::string>{"UpdateSubresource " + std::to_string(pending) + " pitch=2560"}));
  EXPECT_EQ(dev.pixels(pending), rt->soft_fb[2]);
  EXPECT_EQ(rt->pvr_gpu_latch_uploads, 1u);
  EXPECT_TRUE(rt->pvr_gpu_scanout_valid);
}

TEST_F(D3D11Setup, ReadFrameTakesScanoutThenPendingThenTheColourTarget) {
  ASSERT_TRUE(init());
  const PVRD3D11State& s = *pvr_gpu_state();
  dev.pixels(s.display_scanout).assign(kPVRFramePixels, 0xFF0000FFu);
  dev.pixels(s.display_pending).assign(kPVRFramePixels, 0xFF00FF00u);
  auto& colour = dev.pixels(s.colour_target);
  // The multiplier is odd, so the products differ for all pixels modulo 2^32, and a misplaced
  // pixel cannot match by chance.
  for (u32 i = 0; i < kPVRFramePixels; ++i) colour[i] = i * 2654435761u;
  // The rows walk down the order of choice: a valid scanout wins even when a fresh frame waits,
  // then the fresh pending frame, and with neither flag the colour target.
  struct Case {
    u8 scanout_valid, fresh;
    const std::vector<u32>* want;
  } cases[] = {{1, 1, &dev.pixels(s.display_scanout)}, {0, 1, &dev.pixels(s.display_pending)}, {0, 0, &colour}};
  for (const Case& c : cases) {
    rt->pvr_gpu_scanout_valid = c.scanout_valid;
    rt->pvr_gpu_frame_fresh = c.fresh;
    // Starts at the wrong size on purpose: the read has to resize the vector itself.
    std::vector<u32> frame(3, 0u);
    ASSERT_TRUE(pvr_backend_read_frame(*rt, frame));
    // Compared with == inside EXPECT_TRUE so that a mismatch prints the two flags, such as 01,
    // rather than two whole frames.
    EXPECT_TRUE(frame == *c.want) << int(c.scanout_valid) << int(c.fresh);
    // Staging must be unmapped before the read returns, because Direct3D 11 does not let the GPU
    // write to a resource that is still mapped.
    EXPECT_EQ(dev.calls.back(), "Unmap " + std::to_string(s.staging));
  }
}

TEST_F(D3D11Setup, AFailedMapReadsNothing) {
  ASSERT_TRUE(init());
  dev.fail("Map", 1, 0x80070057u);
  std::vector<u32> frame(2, 4u);
  testing::internal::CaptureStderr();
  // The vector is resized before the map is tried, so on failure the caller gets false and a
  // frame-sized vector: its two old values, then zeros. Callers have to go by the return value,
  // not the size.
  EXPECT_FALSE(pvr_d3d11_backend().read_frame(*rt, frame));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[PVR GPU] Map(staging) failed (HRESULT=0x80070057)\n");
  // Resized to a frame, otherwise as it was.
  ASSERT_EQ(frame.size(), kPVRFramePixels);
  EXPECT_EQ(frame[0], 4u);
  EXPECT_EQ(frame[1], 4u);
  EXPECT_EQ(frame[2], 0u);
  EXPECT_EQ(rt->pvr_gpu_readbacks, 0u);
  // A map that failed must not be paired with an Unmap.
  EXPECT_EQ(dev.count("Unmap"), 0);
}

// Three refusals that differ only in the counter. Without a latched frame or in read-back mode,
// present returns false and counts nothing; with a frame ready and read-back off, the missing swap
// chain counts as one failure.
TEST_F(D3D11Setup, PresentWithoutASwapChainLeavesTheFrameToTheWindow) {
  ASSERT_TRUE(init());
  PVRD3D11RendererBackend& b = pvr_d3d11_backend();
  EXPECT_FALSE(b.present(*rt));
  EXPECT_EQ(rt->pvr_gpu_present_failures, 0u) << "nothing latched yet: nothing counted";
  rt->pvr_gpu_scanout_valid = 1;
  rt->pvr_gpu_readback = 1;
  EXPECT_FALSE(b.present(*rt));
  EXPECT_EQ(rt->pvr_gpu_present_failures, 0u) << "read-back mode never presents";
  rt->pvr_gpu_readback = 0;
  EXPECT_FALSE(b.present(*rt));
  EXPECT_EQ(rt->pvr_gpu_present_failures, 1u);
  EXPECT_EQ(rt->pvr_gpu_presents, 0u);
}

}  // namespace

namespace {

// The state belongs to the runtime that built it, and only that runtime's end releases it.
// TearDown then calls the release once more with no state left, so a repeated release has to do
// nothing.
TEST_F(D3D11Setup, TheRuntimeThatBuiltTheStateReleasesItWhenItEnds) {
  ASSERT_TRUE(init());
  auto other = std::make_unique<DCRuntime>();
  other.reset();
  EXPECT_NE(pvr_gpu_state(), nullptr) << "another runtime's end leaves it alone";
  EXPECT_GT(dev.live(), 0);
  rt.reset();
  EXPECT_EQ(pvr_gpu_state(), nullptr);
  EXPECT_EQ(dev.live(), 0);
}

}  // namespace
