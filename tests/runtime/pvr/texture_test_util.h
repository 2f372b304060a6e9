// The texture state the texture, texture-cache and snapshot tests (and the
// texture benchmarks) start from: a texture with its alpha, of one size,
// pixel format and address, twiddled, unmipmapped.
#pragma once
#include "runtime/pvr/texture/pvr_texture.h"

namespace pvr_texture_test {

using namespace maltavane_generated;

inline PVRTextureState tex(u16 w, u16 h, u8 format, u32 addr, u64 sequence = 0) {
  PVRTextureState s;
  s.texture = 1;
  s.texture_alpha = 1;
  s.tex_width = w;
  s.tex_height = h;
  s.pixel_format = format;
  s.tex_addr = addr;
  s.sequence = sequence;
  return s;
}

}  // namespace pvr_texture_test
