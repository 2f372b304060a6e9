// Records of the decoded-texture cache and the video RAM page tracking that
// the machine object holds.
#pragma once
#include <memory>
#include <vector>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u32 kPvrTexCacheSlots = 128;
constexpr u32 kPvrTexCacheSets = 32;
constexpr u32 kPvrVramPages = 2048;  // 4 KiB pages of the 8 MiB video RAM
constexpr u8 kPvrNoTexSlot = 0xFF;

// Bits of PVRTextureCacheEntry::flags and PVRTextureIdentity::flags.
constexpr u8 kPvrTexScanOrder = 1u << 0;
constexpr u8 kPvrTexVq = 1u << 1;
constexpr u8 kPvrTexStride = 1u << 2;
constexpr u8 kPvrTexAlpha = 1u << 3;
constexpr u8 kPvrTexMipmapped = 1u << 4;

// One slot of the cache: the key of a decoded texture and its texels.
struct PVRTextureCacheEntry {
  u8 valid = 0;
  u32 address = 0;  // tex_addr as the render state gives it
  u16 width = 0;
  u16 height = 0;
  u8 pixel_format = 0;
  u8 palette_selector = 0;
  u8 palette_format = 0;  // PAL_RAM_CTRL for palettised formats, else 0
  u8 flags = 0;
  u32 pitch = 0;
  u32 vram_offset = 0;
  u32 byte_size = 0;  // at most 8 MiB
  u64 write_epoch = 0;
  u64 palette_epoch = 0;                     // palette generation when decoded (palettised only)
  std::shared_ptr<std::vector<u32>> texels;  // row-major, v * width + u
};

// Per 4 KiB page of video RAM: the generation of its last write and the
// mask of cache slots whose texture covers it (slots 0-63, 64-127).
struct PVRVramPageInfo {
  u64 generation[kPvrVramPages] = {};
  u64 slots[kPvrVramPages][2] = {};
};

}  // namespace maltavane_generated
