// The decoded-texture cache of one machine, its video RAM write tracking,
// and the process-wide raw-texture and palette snapshots.
#pragma once
#include <memory>
#include <vector>

#include "runtime/core/dc_types.h"
#include "runtime/pvr/texture/pvr_tex_cache_types.h"
#include "runtime/pvr/texture/pvr_texture.h"

namespace maltavane_generated {

// Key of a raw-texture snapshot: the texture description plus the newest
// write generation of the pages its bytes lie in.
struct PVRTextureIdentity {
  u32 vram_offset = 0;
  u16 width = 0;
  u16 height = 0;
  u16 pitch = 0;
  u8 pixel_format = 0;
  u8 flags = 0;
  u8 palette_selector = 0;
  u8 reserved = 0;
  u64 page_epoch = 0;
  bool operator==(const PVRTextureIdentity&) const = default;
};

// Process-wide snapshot counters (atomic increments).
struct PVRSnapshotCounters {
  u64 texture_hits = 0;
  u64 texture_misses = 0;
  u64 palette_hits = 0;
  u64 palette_misses = 0;
};

// Called after every write into video RAM (offset taken modulo 8 MiB).
// Declared for the machine core in pvr_services.h.
// void pvr_note_vram_write(DCRuntime& rt, u64 vram_offset, u64 len);

// Resolves the texture of s into a cache slot, decoding it when needed; the
// slot lands in rt.vram_tex_tracking (255 when s has no texture).
ORSOMAR_API void pvr_texture_cache_lookup(DCRuntime& rt, const PVRTextureState& s);
ORSOMAR_API bool pvr_texture_cache_key_matches(const DCRuntime& rt, const PVRTextureCacheEntry& e,
                                               const PVRTextureState& s);
// The decoded texels of s (looked up first); empty when s has no texture.
// A vector once handed out is never changed: a refill makes a new one.
ORSOMAR_API std::shared_ptr<const std::vector<u32>> pvr_current_texture_snapshot(DCRuntime& rt,
                                                                                 const PVRTextureState& s);

ORSOMAR_API PVRTextureIdentity pvr_texture_identity(const DCRuntime& rt, const PVRTextureState& s);
// The raw video RAM bytes of the texture of s, shared while anyone holds them.
ORSOMAR_API std::shared_ptr<const std::vector<u8>> pvr_cached_texture(DCRuntime& rt, const PVRTextureState& s);
// A copy of the palette RAM for palettised textures, else empty.
ORSOMAR_API std::shared_ptr<const std::vector<u32>> pvr_cached_palette(DCRuntime& rt, const PVRTextureState& s);
ORSOMAR_API PVRSnapshotCounters pvr_snapshot_counters();
// Live entries of the two maps that belong to rt (for tests and statistics).
ORSOMAR_API u64 pvr_snapshot_entries(const DCRuntime* rt, bool palette);

// Render-to-texture seams of the GPU renderer; without one they do nothing.
ORSOMAR_API void pvr_gpu_invalidate_rtt_range(DCRuntime& rt, u64 vram_offset, u64 len);
ORSOMAR_API bool pvr_gpu_rtt_matches(const DCRuntime& rt, const PVRTextureState& s);

}  // namespace maltavane_generated
