// Developer self-tests of the PowerVR2 model: texture cache identity under
// palette-format and width changes, video-RAM write tracking, and the vertex
// decoders against the generic one. Each builds machines of its own and
// returns false at the first check that fails.
#include "runtime/pvr/pvr_selftest.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/mmio/mmio.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/soft/pvr_soft.h"
#include "runtime/pvr/ta/pvr_ta.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"
#include "runtime/pvr/texture/pvr_texture.h"

namespace maltavane_generated {
namespace {

// Checks the texture cache and the vertex decoders by comparing results and counters with what a
// simpler route gives. The cache tests set pvr_cur_state by hand, call look_up and then read the
// slot that vram_tex_tracking names, so each inspection must follow its own look-up. Palette
// changes mostly go through mmio_write32, so the register code's cache invalidation is tested
// along with the cache. The decoder test runs fixed number sequences, which makes a failure
// repeatable.
constexpr u32 kPalRamCtrl = 0xA05F8108u;
constexpr u32 kPaletteWord0 = 0xA05F9000u;

float from_bits(u32 b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

u32 to_bits(float f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The slot's texel 0, read with its bounds test (an empty vector throws).
u32 texel0(const DCRuntime& rt) { return rt.tex_cache[rt.vram_tex_tracking].texels->at(0); }

// Returns a shared owner, so a test can still examine the old texels after the slot has been
// decoded again.
std::shared_ptr<std::vector<u32>> slot_texels(const DCRuntime& rt) { return rt.tex_cache[rt.vram_tex_tracking].texels; }

void look_up(DCRuntime& rt) { pvr_texture_cache_lookup(rt, pvr_texture_state_of(rt.pvr_cur_state)); }

bool channel_matches(float f) {
  if (!std::isfinite(f)) return true;
  const float c = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  // The plain reference for pvr_pack_unit: clamp to 0..1, scale, and round halves away from zero,
  // so 0.5 gives 127.5 and then 128. Non-finite inputs are not compared.
  float r = std::round(c * 255.0f);
  r = r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r);
  return pvr_pack_unit(f) == static_cast<u8>(r);
}

u32 lcg(u32 x) { return x * 1664525u + 1013904223u; }

struct Classified {
  bool valid, suspicious;
};

Classified by_value(const u32 v[5]) {
  bool valid = true;
  for (int i = 0; i < 5; ++i) valid = valid && std::isfinite(from_bits(v[i]));
  const bool suspicious = valid && (std::fabs(from_bits(v[0])) >= 100000.0f ||
                                    std::fabs(from_bits(v[1])) >= 100000.0f || std::fabs(from_bits(v[2])) >= 1e30f);
  return {valid, suspicious};
}

Classified by_bits(const u32 v[5]) {
  bool valid = true;
  // An exponent of all ones means infinity or NaN. With the sign bit removed, finite floats order
  // like their bit patterns, so the magnitude tests below can be integer comparisons: 0x47C35000
  // is 100000.0f, the limit by_value uses.
  for (int i = 0; i < 5; ++i) valid = valid && (v[i] & 0x7F800000u) != 0x7F800000u;
  const bool suspicious = valid && ((v[0] & 0x7FFFFFFFu) >= 0x47C35000u || (v[1] & 0x7FFFFFFFu) >= 0x47C35000u ||
                                    (v[2] & 0x7FFFFFFFu) >= 0x7149F2CAu);
  return {valid, suspicious};
}

bool classify_agrees(const u32 v[5]) {
  const Classified a = by_value(v), b = by_bits(v);
  return a.valid == b.valid && a.suspicious == b.suspicious;
}

// Floats are compared by their bits: equal NaNs match, while 0.0 and -0.0 do not.
bool same_vertex(const PVRSoftVertex& a, const PVRSoftVertex& b) {
  return to_bits(a.x) == to_bits(b.x) && to_bits(a.y) == to_bits(b.y) && to_bits(a.z) == to_bits(b.z) &&
         to_bits(a.u) == to_bits(b.u) && to_bits(a.v) == to_bits(b.v) && a.colour == b.colour &&
         a.offset_colour == b.offset_colour && a.source == b.source;
}

}  // namespace

bool dc_pvr_texture_identity_selftest() {
  auto rt = std::make_unique<DCRuntime>();
  PVRRenderState& s = rt->pvr_cur_state;
  s.texture = 1;
  s.tex_width = 8;
  s.tex_height = 8;
  s.tex_addr = 0x10000;
  s.pixel_format = 1;
  s.sequence = 1;
  look_up(*rt);
  if (rt->vram_tex_tracking >= kPvrTexCacheSlots) return false;
  const std::shared_ptr<std::vector<u32>> t0 = slot_texels(*rt);
  for (u32 v = 0; v < 4; ++v) {
    mmio_write32(*rt, kPalRamCtrl, v);
    s.sequence += 1;
    look_up(*rt);
    // Pixel format 1 does not use the palette, so changing the palette format must neither decode
    // again nor replace the texel vector.
    if (rt->tex_cache_decodes != 1 || slot_texels(*rt) != t0) return false;
  }
  for (int round = 0; round < 10; ++round) {
    for (int j = 0; j <= 5; ++j) {
      s.tex_width = static_cast<u16>(8 << j);
      s.sequence += 1;
      look_up(*rt);
    }
  }
  // The widths run from 8 to 256. Width 8 was decoded before the loop, so five new widths make 6
  // decodes, and the other rounds must all hit.
  if (rt->tex_cache_decodes != 6) return false;
  std::printf("PVR cache width trace: 60 binds, 6 total decodes (first width preloaded)\n");
  std::fflush(stdout);
  for (u8 f : {u8{5}, u8{6}}) {
    s.tex_width = 8;
    s.pixel_format = f;
    rt->palette_ram[0] = 0xFF123456u;
    mmio_write32(*rt, kPalRamCtrl, 3);
    s.sequence += 1;
    look_up(*rt);
    std::shared_ptr<std::vector<u32>> t = slot_texels(*rt);
    if (t == nullptr || t->at(0) != 0xFF123456u) return false;
    mmio_write32(*rt, kPalRamCtrl, 1);
    // The sequence is not raised here, so the look-up has to notice the change through the
    // register write alone. In format 1 the expected texel comes from the low half of the palette
    // word, 0x3456.
    look_up(*rt);
    const u32 fmt = rt->pal_ram_ctrl & 3;
    const u32 word = rt->palette_ram[0];
    const u32 want = fmt == 3 ? word : pvr_texel16_to_argb(static_cast<u16>(word & 0xFFFF), static_cast<u8>(fmt));
    if (texel0(*rt) != want) return false;
    mmio_write32(*rt, kPalRamCtrl, 3);
    mmio_write32(*rt, kPaletteWord0, 0xFFABCDEFu);
    look_up(*rt);
    // The first vector must still hold the old colour: decoding again may not overwrite texels
    // that someone else still holds.
    if (texel0(*rt) != 0xFFABCDEFu || t->at(0) != 0xFF123456u) return false;
  }
  return true;
}

bool dc_pvr_texture_dirty_region_selftest() {
  if (!dc_pvr_texture_identity_selftest()) return false;
  auto rt = std::make_unique<DCRuntime>();
  rt->perf_enabled = 1;
  PVRRenderState& s = rt->pvr_cur_state;
  s.texture = 1;
  s.tex_width = 8;
  s.tex_height = 8;
  s.tex_addr = 0x10000;
  s.pixel_format = 1;
  s.sequence = 77;
  for (u32 i = 0; i < 128; ++i) rt->vram[0x10000 + i] = static_cast<u8>((3 * i + 1) % 256);
  // One bit per slot in 64-bit words: slot 70 is bit 6 of word 1.
  auto dirty = [&](u8 slot) { return ((rt->vram_tex_blocks[slot / 64] >> (slot % 64)) & 1) != 0; };
  look_up(*rt);
  const u8 slot = rt->vram_tex_tracking;
  if (slot >= kPvrTexCacheSlots || rt->tex_cache_decodes != 1 || dirty(slot)) return false;
  // 0x10000 lies in 4 KB page 16, and that page must list the slot as one of its users.
  if (((rt->vram_page_info.slots[16][slot / 64] >> (slot % 64)) & 1) == 0) return false;
  const u64 fast = rt->tex_cache_fast_hits;
  // A write far outside the texture must leave the slot usable, which the fast hit below confirms.
  pvr_note_vram_write(*rt, 0x30000, 4);
  if (dirty(slot)) return false;
  look_up(*rt);
  if (rt->tex_cache_decodes != 1 || rt->tex_cache_fast_hits != fast + 1) return false;
  // The XOR is sure to change the byte, and 0x10004 is inside the 128 bytes filled above.
  rt->vram[0x10004] ^= 0x5A;
  pvr_note_vram_write(*rt, 0x10004, 1);
  if (!dirty(slot)) return false;
  look_up(*rt);
  return rt->vram_tex_tracking == slot && rt->tex_cache_decodes == 2 && rt->tex_cache_stale_hits == 1 && !dirty(slot);
}

bool dc_pvr_vertex_decoder_selftest() {
  // Goes through every upper half of a float: both signs, all exponents and the top seven mantissa
  // bits. The random values after it vary the low bits too.
  for (u32 i = 0; i < 65536; ++i)
    if (!channel_matches(from_bits(i << 16))) return false;
  u32 x = 0x12345678u;
  for (int i = 0; i < 131072; ++i) {
    x = lcg(x);
    if (!channel_matches(from_bits(x))) return false;
  }
  x = 0xC001D00Du;
  for (int i = 0; i < 131072; ++i) {
    u32 v[5];
    for (u32& w : v) w = x = lcg(x);
    if (!classify_agrees(v)) return false;
  }
  // Values at and just below the limits, both zeros, both infinities, a NaN and the smallest
  // denormal. Each is put in all five positions among harmless 0.5s.
  const u32 edges[12] = {0x00000000u,         0x80000000u,    to_bits(99999.0f), to_bits(100000.0f),
                         to_bits(-100000.0f), to_bits(1e29f), 0x7149F2CAu,       0xF149F2CAu,
                         0x7F800000u,         0xFF800000u,    0x7FC00000u,       0x00000001u};
  for (u32 e : edges) {
    for (int pos = 0; pos < 5; ++pos) {
      u32 v[5];
      for (u32& w : v) w = to_bits(0.5f);
      v[pos] = e;
      if (!classify_agrees(v)) return false;
    }
  }
  auto rt = std::make_unique<DCRuntime>();
  rt->ta_lists.source = 2;
  rt->pvr_cur_state.face_colour = 0xD0806040u;
  rt->pvr_cur_state.face_offset_colour = 0xA04080C0u;
  u32 words[16] = {0xE0000000u,    to_bits(123.25f), to_bits(77.5f), to_bits(0.625f),
                   to_bits(0.25f), to_bits(0.75f),   to_bits(0.5f),  to_bits(0.875f)};
  u8 param[64];
  std::memcpy(param, words, sizeof param);
  for (u8 t = 0; t <= 14; ++t) {
    const PVRVertexDecoder d = pvr_vertex_decoder_for(t);
    if (d == nullptr) return false;
    // The same 64 bytes serve all 15 vertex types; fields that a type reads beyond the eight words
    // given are zero. Each specialised decoder must match the generic one bit for bit.
    if (!same_vertex(pvr_decode_vertex(*rt, param, t), d(*rt, param))) return false;
  }
  return true;
}

}  // namespace maltavane_generated
