// Texture addressing and texel decoding: pure functions of a texture
// description, video RAM, palette RAM and the two texture registers
// (PAL_RAM_CTRL, TEXT_CONTROL stride). Nothing here is cached or written.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u32 kPvrErrorTexel = 0xFFFF00FFu;  // opaque magenta
constexpr u32 kPvrVramMask = 0x7FFFFFu;

// The texture fields of a render state, named as the render-state record
// names them, so the front end can hand its record's fields over as they are.
struct PVRTextureState {
  u8 texture = 0;
  u8 texture_alpha = 0;
  u8 scan_order = 0;
  u8 vq = 0;
  u8 mipmapped = 0;
  u8 stride_select = 0;
  u8 pixel_format = 0;
  u8 palette_selector = 0;
  u16 tex_width = 0;
  u16 tex_height = 0;
  u32 tex_addr = 0;
  u64 sequence = 0;  // the render state's sequence number (0 for none)
};

// Derives the texture fields from the raw words of a global parameter: the
// PCW texture bit, the TSP instruction word and the texture control word, with
// the palette and mipmap rules (palettised and mipmapped textures are twiddled
// and not strided; mipmapped ones are square).
ORSOMAR_API PVRTextureState pvr_texture_state_from_words(bool textured, u32 tsp, u32 tcw, u64 sequence = 0);

// Bit 2i of the result is bit i of b, bit 2i + 1 bit i of a, for i = 0..9.
ORSOMAR_API u32 morton_interleave(u32 a, u32 b);
// Maps a texel coordinate into [0, size): clamped, mirrored or repeated.
ORSOMAR_API u32 pvr_texture_address(i64 coord, u32 size, bool clamp, bool mirror);
// One 16-bit texel or palette entry as ARGB8888 (formats 0, 1, 2, 4; others
// give the error texel).
ORSOMAR_API u32 pvr_texel16_to_argb(u16 texel, u8 format);
// Byte offset from tex_addr of the largest mipmap level (and of VQ indices).
ORSOMAR_API u64 pvr_texture_mip_base(const PVRTextureState& s);
// Bytes from tex_addr that the texture occupies; 0 for a zero width or height.
ORSOMAR_API u64 pvr_texture_byte_size(const DCRuntime& rt, const PVRTextureState& s);
// Row length in texels: the stride register for stride textures in scan order
// (when set), else the width. This is the pitch the cache keys and the byte
// size use.
ORSOMAR_API u32 pvr_texture_key_pitch(const DCRuntime& rt, const PVRTextureState& s);
// Texel (u, v) of the texture s as ARGB8888; u, v inside the texture.
ORSOMAR_API u32 pvr_texture_fetch_texel(const DCRuntime& rt, const PVRTextureState& s, u32 u, u32 v);

// All texels of s, row by row (v outer, u inner), as pvr_texture_fetch_texel
// gives them, into out (tex_width x tex_height entries).
ORSOMAR_API void pvr_texture_decode(const DCRuntime& rt, const PVRTextureState& s, u32* out);

}  // namespace maltavane_generated
