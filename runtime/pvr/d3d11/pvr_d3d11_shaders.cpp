// The renderer's three HLSL programs, compiled at set-up with entry point
// "main". The vertex shader only maps pixels to clip space (w stays 1, so
// every attribute interpolates linearly in screen space); the pixel shader
// does all PowerVR shading under the per-draw flags of DrawState; the
// compute shader decodes raw texture memory into RGBA8 texels.
//
// The vertex and pixel texts keep to what every HLSL compiler we ship on
// accepts: no conditional operator, switch, helper functions, step(),
// interpolation modifiers or unsigned literal suffixes.
#include "runtime/pvr/d3d11/pvr_d3d11.h"

namespace maltavane_generated {
namespace {

// Maps a 640 by 480 pixel position to clip space with y pointing up: (320, 0) becomes (0, 1). The
// constant z of 0.5 only keeps vertices inside the clip volume, because the pixel shader writes
// the depth itself. UVs and both colours go out twice, plain and multiplied by invw, so the pixel
// shader can choose between linear and perspective-correct values. The zyxw swizzle swaps the red
// and blue channels of the vertex colours.
const char* const kVertexShader = R"hlsl(
struct VSIn {
  float2 pos : POSITION;
  float invw : TEXCOORD0;
  float2 uv : TEXCOORD1;
  float4 color : COLOR0;
  float4 offsetColor : COLOR1;
};
struct VSOut {
  float4 pos : SV_POSITION;
  float invw : TEXCOORD0;
  float2 uvAffine : TEXCOORD1;
  float2 uvWeighted : TEXCOORD2;
  float4 colorAffine : COLOR0;
  float4 colorWeighted : COLOR1;
  float4 offsetAffine : COLOR2;
  float4 offsetWeighted : COLOR3;
};
VSOut main(VSIn i) {
  VSOut o;
  o.pos = float4(i.pos.x * (2.0 / 640.0) - 1.0, 1.0 - i.pos.y * (2.0 / 480.0), 0.5, 1.0);
  o.invw = i.invw;
  o.uvAffine = i.uv;
  o.uvWeighted = i.uv * i.invw;
  o.colorAffine = i.color.zyxw;
  o.colorWeighted = i.color.zyxw * i.invw;
  o.offsetAffine = i.offsetColor.zyxw;
  o.offsetWeighted = i.offsetColor.zyxw * i.invw;
  return o;
}
)hlsl";

// DrawState must keep the member order of PVRGPUDrawState. Clip mode 2 drops pixels outside the
// rectangle, mode 3 those inside. Dividing a weighted attribute by the interpolated invw makes it
// perspective-correct; validZ guards against dividing by almost zero. The order matters: texture
// blend, offset colour, colour clamp, then the punch-through test on the final alpha. With a
// reference of 128, alpha 127 gives 127.5 and is discarded, while 128 passes. Depth d / (1 + d)
// squeezes any positive invw into 0..1 and keeps its order: 1 gives 0.5, 3 gives 0.75.
const char* const kPixelShader = R"hlsl(
cbuffer DrawState : register(b0) {
  uint4 flags0;
  uint4 flags1;
  uint4 flags2;
  float4 clipRect;
  float4 colorClampMin;
  float4 colorClampMax;
};
Texture2D pvrTexture : register(t0);
SamplerState pvrSampler : register(s0);
struct PSIn {
  float4 pos : SV_POSITION;
  float invw : TEXCOORD0;
  float2 uvAffine : TEXCOORD1;
  float2 uvWeighted : TEXCOORD2;
  float4 colorAffine : COLOR0;
  float4 colorWeighted : COLOR1;
  float4 offsetAffine : COLOR2;
  float4 offsetWeighted : COLOR3;
};
struct PSOut {
  float4 color : SV_TARGET;
  float depth : SV_Depth;
};
PSOut main(PSIn i) {
  int4 f0 = (int4)flags0;
  int4 f1 = (int4)flags1;
  int4 f2 = (int4)flags2;
  if (f2.y != 0 && f2.x >= 2) {
    bool inside = i.pos.x >= clipRect.x && i.pos.x < clipRect.z && i.pos.y >= clipRect.y && i.pos.y < clipRect.w;
    bool drop = (f2.x == 2) != inside;
    if (drop) discard;
  }
  bool validZ = abs(i.invw) > 1e-20;
  float4 base = i.colorAffine;
  float4 offs = i.offsetAffine;
  float2 uv = i.uvAffine;
  if (f1.x != 0 && validZ) {
    base = i.colorWeighted / i.invw;
    offs = i.offsetWeighted / i.invw;
  }
  if (f1.y != 0 && validZ) uv = i.uvWeighted / i.invw;
  base = saturate(base);
  if (f0.z == 0) base.a = 1.0;
  float4 src = base;
  float4 texel = pvrTexture.Sample(pvrSampler, uv);
  if (f2.z == 0) texel.a = 1.0;
  int op = f0.y & 3;
  if (f0.x != 0) {
    if (op == 0) src = texel;
    if (op == 1) src = float4(base.rgb * texel.rgb, texel.a);
    if (op == 2) src = float4(lerp(base.rgb, texel.rgb, texel.a), base.a);
    if (op == 3) src = base * texel;
  }
  if (f0.w != 0) src.rgb = saturate(src.rgb + offs.rgb);
  if (f2.w != 0) src = clamp(src, colorClampMin, colorClampMax);
  if (f1.z != 0 && src.a * 255.0 + 0.5 < (float)f1.w) discard;
  PSOut o;
  o.color = saturate(src);
  float d = max(i.invw, 0.0);
  o.depth = d / (1.0 + d);
  return o;
}
)hlsl";

// Writes one texel per thread; threads beyond the texture's size return early because groups are 8
// by 8. interleave puts y in the even bits and x in the odd ones, so x = 3, y = 1 gives 10 + 1 =
// 11. Textures that are not square are a row of twiddled squares of side m: at 64 by 32, x = 40
// lies in the second square, 1024 texels on. Mode 5 packs four texels in a 16-bit word, mode 6
// two. With flag 2, a byte at mipBase picks an 8-byte block of four texels from the start of the
// buffer. load8 returns 0 past rawSize.
const char* const kComputeShader = R"hlsl(
ByteAddressBuffer RawTexture : register(t0);
RWTexture2D<float4> DecodedTexture : register(u0);
cbuffer DecodeState : register(b0) {
  uint texWidth;
  uint texHeight;
  uint pixelMode;
  uint decodeFlags;
  uint stridePixels;
  uint paletteSelect;
  uint paletteFormat;
  uint mipBase;
  uint rawSize;
  uint paletteByteOffset;
  uint decodeReserved0;
  uint decodeReserved1;
};
uint load8(uint a) {
  if (a >= rawSize) return 0;
  return (RawTexture.Load(a & ~3) >> ((a & 3) * 8)) & 255;
}
uint load16(uint a) { return load8(a) | (load8(a + 1) << 8); }
uint interleave(uint x, uint y) {
  uint r = 0;
  [unroll] for (uint i = 0; i < 10; ++i) {
    r |= ((x >> i) & 1) << (2 * i + 1);
    r |= ((y >> i) & 1) << (2 * i);
  }
  return r;
}
float c4(uint v) { return (float)(v * 17) / 255.0; }
float c5(uint v) { return (float)((v * 255 + 15) / 31) / 255.0; }
float c6(uint v) { return (float)((v * 255 + 31) / 63) / 255.0; }
float4 texel16(uint t, uint mode) {
  if (mode == 0) return float4(c5((t >> 10) & 31), c5((t >> 5) & 31), c5(t & 31), (t & 0x8000) != 0 ? 1.0 : 0.0);
  if (mode == 1) return float4(c5((t >> 11) & 31), c6((t >> 5) & 63), c5(t & 31), 1.0);
  if (mode == 2) return float4(c4((t >> 8) & 15), c4((t >> 4) & 15), c4(t & 15), c4((t >> 12) & 15));
  if (mode == 4) return float4(1.0, 1.0, 1.0, 1.0);
  return float4(1.0, 0.0, 1.0, 1.0);
}
float4 paletteColour(uint i) {
  i &= 1023;
  uint w = RawTexture.Load(paletteByteOffset + 4 * i);
  if ((paletteFormat & 3) == 3) {
    return float4((float)((w >> 16) & 255), (float)((w >> 8) & 255), (float)(w & 255), (float)((w >> 24) & 255)) /
           255.0;
  }
  return texel16(w & 0xFFFF, paletteFormat & 3);
}
float4 yuvColour(int y, int u, int v) {
  int c = max(0, y - 16);
  int d = u - 128;
  int e = v - 128;
  int r = clamp((298 * c + 409 * e + 128) >> 8, 0, 255);
  int g = clamp((298 * c - 100 * d - 208 * e + 128) >> 8, 0, 255);
  int b = clamp((298 * c + 516 * d + 128) >> 8, 0, 255);
  return float4((float)r, (float)g, (float)b, 255.0) / 255.0;
}
[numthreads(8, 8, 1)] void main(uint3 id : SV_DispatchThreadID) {
  uint x = id.x;
  uint y = id.y;
  if (x >= texWidth || y >= texHeight) return;
  uint m = min(texWidth, texHeight);
  uint mask = m - 1;
  bool twiddled = (decodeFlags & 1) == 0;
  float4 colour = float4(0.0, 0.0, 0.0, 0.0);
  if (pixelMode == 5) {
    uint wi = interleave((x & mask) >> 1, (y & mask) >> 1) + (x / m + y / m) * m * m / 4;
    uint word = load16(mipBase + 2 * wi);
    uint shift = ((x & 1) != 0 ? 8 : 0) + ((y & 1) != 0 ? 4 : 0);
    colour = paletteColour(paletteSelect * 16 + ((word >> shift) & 15));
  } else if (pixelMode == 6) {
    uint wi = interleave((y & mask) >> 1, x & mask) + (x / m + y / m) * m * m / 2;
    uint word = load16(mipBase + 2 * wi);
    colour = paletteColour(((paletteSelect >> 4) & 3) * 256 + ((word >> ((y & 1) != 0 ? 8 : 0)) & 255));
  } else if (pixelMode == 3) {
    uint p = mipBase + (y * stridePixels + (x & ~1)) * 2;
    int u = (int)load8(p);
    int y0 = (int)load8(p + 1);
    int v = (int)load8(p + 2);
    int y1 = (int)load8(p + 3);
    colour = yuvColour((x & 1) != 0 ? y1 : y0, u, v);
  } else {
    uint addr;
    if ((decodeFlags & 2) != 0) {
      uint bx = x >> 1;
      uint by = y >> 1;
      uint bw = max(1, texWidth >> 1);
      uint block = (!twiddled || (texWidth >> 1) != (texHeight >> 1)) ? by * bw + bx : interleave(bx, by);
      uint code = load8(mipBase + block);
      addr = code * 8 + 2 * (interleave(x & 1, y & 1) & 3);
    } else {
      uint index;
      if (!twiddled) {
        index = y * stridePixels + x;
      } else if (texWidth == texHeight) {
        index = interleave(x, y);
      } else {
        index = interleave(x & mask, y & mask) + (x / m + y / m) * m * m;
      }
      addr = mipBase + 2 * index;
    }
    colour = texel16(load16(addr), pixelMode);
  }
  DecodedTexture[uint2(x, y)] = colour;
}
)hlsl";

}  // namespace

// Returns the HLSL source for one stage. The texts are constants with static lifetime, so the
// caller must not free them and may keep the pointer.
const char* pvr_gpu_product_shader_text(PVRD3DShaderKind kind) {
  switch (kind) {
    case PVRD3DShaderKind::Vertex: return kVertexShader;
    case PVRD3DShaderKind::Pixel: return kPixelShader;
    case PVRD3DShaderKind::Compute: return kComputeShader;
  }
  // Reached only by a value outside the three stages. With no default label, compilers that check
  // enum switches can point out a newly added stage.
  return "";
}

}  // namespace maltavane_generated
