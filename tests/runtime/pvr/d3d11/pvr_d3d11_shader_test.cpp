// The renderer's three HLSL programs: they compile as HLSL (with glslang's
// HLSL front end where it is installed), the vertex and pixel texts keep to
// the subset every shipped compiler accepts, and the fixed set-up compiles
// them when no test text is in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "platform/export.h"
#include "pvr_d3d11_fake.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"

namespace {

using namespace maltavane_generated;
using maltavane_generated::test::FakeD3D11Device;

// Each call builds a new string, so a test may edit its copy, as the glslang test does when it
// cuts out the discards.
std::string text_of(PVRD3DShaderKind k) { return pvr_gpu_product_shader_text(k); }

// The search resumes one character after each hit, not after its end, so overlapping hits count
// too: "aa" occurs twice in "aaa".
size_t occurrences(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(D3D11Shaders, EveryProgramHasAMainAndItsResources) {
  const std::string vs = text_of(PVRD3DShaderKind::Vertex);
  const std::string ps = text_of(PVRD3DShaderKind::Pixel);
  const std::string cs = text_of(PVRD3DShaderKind::Compute);
  // The leading space asks for a return type before the name and keeps a longer name that merely
  // ends in main from matching.
  for (const std::string* t : {&vs, &ps, &cs}) EXPECT_NE(t->find(" main("), std::string::npos);
  for (const char* sem : {"POSITION", "TEXCOORD0", "TEXCOORD1", "COLOR0", "COLOR1", "SV_POSITION", "COLOR3"}) {
    EXPECT_NE(vs.find(sem), std::string::npos) << sem;
  }
  for (const char* r : {"register(b0)", "register(t0)", "register(s0)", "SV_TARGET", "SV_Depth", "colorClampMax"}) {
    EXPECT_NE(ps.find(r), std::string::npos) << r;
  }
  for (const char* r : {"ByteAddressBuffer RawTexture", "RWTexture2D<float4> DecodedTexture", "numthreads(8, 8, 1)",
                        "paletteByteOffset", "decodeReserved1"}) {
    EXPECT_NE(cs.find(r), std::string::npos) << r;
  }
  // Two discards: the tile clip and the punch-through test; tests may
  // compile the pixel text without them.
  EXPECT_EQ(occurrences(ps, "discard"), 2u);
}

TEST(D3D11Shaders, VertexAndPixelTextsKeepToTheCommonSubset) {
  // Matches a digit followed by u or U at the end of a word: "1u" is caught, "1.0" is not.
  const std::regex unsigned_literal(R"([0-9][uU]\b)");
  for (PVRD3DShaderKind k : {PVRD3DShaderKind::Vertex, PVRD3DShaderKind::Pixel}) {
    const std::string t = text_of(k);
    // These are plain substring searches: "step(" also catches "smoothstep(", while the space in
    // "linear " spares identifiers that only begin with that word.
    for (const char* banned : {"?", "switch", "step(", "noperspective", "nointerpolation", "linear "}) {
      EXPECT_EQ(t.find(banned), std::string::npos) << banned;
    }
    EXPECT_FALSE(std::regex_search(t, unsigned_literal));
    // main is the only function defined.
    const std::regex definition(R"(^[A-Za-z_]\w* [A-Za-z_]\w*\(.*\) \{$)");
    // A line counts only if it starts in the first column and reads as type, name, parameter list
    // and opening brace. An "if (x) {" fails because no name touches its parenthesis, and a
    // semantic written after the parameter list would also keep a header from counting.
    size_t functions = 0;
    std::istringstream lines(t);
    for (std::string line; std::getline(lines, line);) functions += std::regex_match(line, definition) ? 1 : 0;
    EXPECT_EQ(functions, 1u);
  }
}

// Compiles `text` with glslang's HLSL front end for `stage`; "" on success.
std::string glslang_compile(const std::string& text, const char* stage, const std::string& name) {
  const std::string dir = ::testing::TempDir();
  const std::string src = dir + "mlv_" + name + ".hlsl";
  const std::string log = dir + "mlv_" + name + ".log";
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // the compiler starts.
  std::ofstream(src) << text;
  const std::string cmd = std::string("glslangValidator -D -V -e main -S ") + stage + " -o " + dir + "mlv_" + name +
                          ".spv " + src + " >" + log + " 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(log);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(src.c_str());
  std::remove(log.c_str());
  // The exit code is appended so that a failure never looks like success: even with an empty log
  // the result differs from "".
  return rc == 0 ? "" : all + " (rc " + std::to_string(rc) + ")";
}

TEST(D3D11Shaders, GlslangCompilesTheThreeTextsAndThePixelTextWithoutDiscards) {
  // The host check comes first because the probe is written for a POSIX shell; on Windows it is
  // not run at all.
  if (platform::kHostIsWindows || std::system("command -v glslangValidator >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "glslangValidator is not installed";
  }
  EXPECT_EQ(glslang_compile(text_of(PVRD3DShaderKind::Vertex), "vert", "vs"), "");
  EXPECT_EQ(glslang_compile(text_of(PVRD3DShaderKind::Pixel), "frag", "ps"), "");
  EXPECT_EQ(glslang_compile(text_of(PVRD3DShaderKind::Compute), "comp", "cs"), "");
  std::string ps = text_of(PVRD3DShaderKind::Pixel);
  // Seven is the length of "discard". Each pass removes one and searches again from the start,
  // leaving an empty statement behind, which is still valid HLSL.
  for (size_t at; (at = ps.find("discard")) != std::string::npos;) ps.erase(at, 7);
  EXPECT_EQ(glslang_compile(ps, "frag", "ps_plain"), "");
  // The check itself can fail: a broken text is refused.
  EXPECT_NE(glslang_compile("float4 main() : SV_Target { return undefined_name; }", "frag", "bad"), "");
}

TEST(D3D11Shaders, SetUpCompilesTheProductTextsWhenNoTestTextIsInPlace) {
  FakeD3D11Device dev;
  // The install call hands back the device that was in place, which the last line of the test
  // restores.
  PVRD3D11Device* before = pvr_d3d11_install_device(&dev);
  pvr_gpu_set_shader_texts("", "", "");
  auto rt = std::make_unique<DCRuntime>();
  rt->pvr_gpu = 1;
  testing::internal::CaptureStdout();
  const bool ok = pvr_gpu_initialize(*rt);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok) << rt->pvr_gpu_error;
  // Stops the test here on a wrong count, because the checks below index entries 0 to 2.
  ASSERT_EQ(dev.compiled.size(), 3u);
  // The recorded length ties each compile call to its product text without comparing the whole
  // source.
  const auto len = [](PVRD3DShaderKind k) { return "len=" + std::to_string(text_of(k).size()); };
  EXPECT_NE(dev.compiled[0].find("vs_4_0 main MaltavanePVR flags=0x8800 " + len(PVRD3DShaderKind::Vertex)),
            std::string::npos);
  EXPECT_NE(dev.compiled[1].find("ps_4_0 main MaltavanePVR flags=0x8800 " + len(PVRD3DShaderKind::Pixel)),
            std::string::npos);
  EXPECT_NE(dev.compiled[2].find("cs_5_0 main MaltavanePVR flags=0x8800 " + len(PVRD3DShaderKind::Compute)),
            std::string::npos);
  // The renderer's state was built on the local device, so it is released while that device is
  // still installed and alive.
  pvr_gpu_release_state();
  pvr_d3d11_install_device(before);
}

}  // namespace
