// libFuzzer target: texture decoding, the texture cache, the snapshots and
// the YUV converter on arbitrary guest input. The input is read as 16-byte
// records (an operation byte, then its arguments): video RAM and palette
// writes with their notifications, the palette format and stride registers,
// texture lookups from raw TSP/TCW words, raw and palette snapshots, and YUV
// conversions from main RAM. Nothing may crash or hang, and a texture handed
// out by the cache must equal a fresh decode of what video RAM holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory.h"
#include "runtime/pvr/pvr_registers.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"
#include "runtime/pvr/texture/pvr_texture.h"

using namespace maltavane_generated;

namespace {

u32 word_at(const std::uint8_t* p) {
  u32 w;
  std::memcpy(&w, p, 4);
  return w;
}

// The cache's texels of s against the decoder reading video RAM now.
void check_snapshot(DCRuntime& rt, const PVRTextureState& s) {
  const auto texels = pvr_current_texture_snapshot(rt, s);
  if (!texels) return;
  if (texels->size() != std::size_t{s.tex_width} * s.tex_height) __builtin_trap();
  // A sparse sample keeps large textures cheap.
  const u32 step = s.tex_width * s.tex_height > 4096 ? 61 : 1;
  for (u32 i = 0; i < texels->size(); i += step)
    if ((*texels)[i] != pvr_texture_fetch_texel(rt, s, i % s.tex_width, i / s.tex_width)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static DCRuntime* rt = new DCRuntime();  // one machine: its construction dominates a run otherwise
  u64 sequence = 1;
  for (std::size_t at = 0; at + 16 <= size; at += 16) {
    const std::uint8_t* r = data + at;
    const u32 a = word_at(r + 4), b = word_at(r + 8), c = word_at(r + 12);
    try {
      switch (r[0] % 7) {
        case 0: {  // bytes into video RAM, wrapping, and the notification (long ones too)
          const u32 off = a & kPvrVramMask;
          const u32 n = b % 64;
          for (u32 i = 0; i < n; ++i) rt->vram[(off + i) & kPvrVramMask] = static_cast<u8>(c >> (8 * (i & 3)));
          const u64 len = (r[1] & 1) ? u64{b} << (r[2] % 8) : n;
          pvr_note_vram_write(*rt, a, len);
          break;
        }
        case 1:  // a palette entry through the register path
          dc_write32(*rt, 0xA05F9000u + 4 * (a % 1024), b);
          break;
        case 2:  // palette format and stride
          dc_write32(*rt, 0xA05F8108u, a);
          dc_write32(*rt, 0xA05F80E4u, b);
          break;
        case 3: {  // a lookup, then the cache against a fresh decode
          const PVRTextureState s = pvr_texture_state_from_words(r[1] & 1, a, b, (r[1] & 2) ? sequence++ : sequence);
          check_snapshot(*rt, s);
          break;
        }
        case 4: {  // raw and palette snapshots and the identity
          const PVRTextureState s = pvr_texture_state_from_words(true, a, b, sequence);
          const auto raw = pvr_cached_texture(*rt, s);
          const auto pal = pvr_cached_palette(*rt, s);
          const PVRTextureIdentity id = pvr_texture_identity(*rt, s);
          if (id.page_epoch > rt->vram_write_epoch) __builtin_trap();
          if (raw && raw->size() > kVramSize) __builtin_trap();
          if (pal && pal->size() != 1024) __builtin_trap();
          break;
        }
        case 5: {  // a YUV conversion from main RAM (or anywhere the address points)
          rt->mmio_regs[kPvrRegisterBase + pvr_reg::kTaYuvTexBase] = a;
          rt->mmio_regs[kPvrRegisterBase + pvr_reg::kTaYuvTexCtrl] = b;
          u32 src = 0x8C000000u | (c & 0x00FFFFE0u);
          if (r[1] & 1) src = c;
          pvr_ta_yuv_convert(*rt, src, word_at(r + 1) % 8192);
          break;
        }
        default: {  // main RAM for the converter to read
          const u32 off = a & 0x00FFFFFCu;
          std::memcpy(&rt->ram[off], &b, 4);
          break;
        }
      }
    } catch (const std::exception&) {
      // A conversion from an unmapped address faults as the guest's read would.
    }
  }
  return 0;
}
