// The decoded-texture cache: 32 sets of 4 slots keyed by the texture
// description, made stale by video RAM writes through the page masks and by
// palette writes through the palette generation.
#include "runtime/pvr/texture/pvr_tex_cache.h"

#include <algorithm>
#include <bit>

#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/pvr_services.h"

namespace maltavane_generated {

namespace {

// Keeps decoded textures so that they are decoded again only when their description, memory or
// palette changes. pvr_texture_cache_lookup tries the current slot, then the four slots of the
// set, then a refill, and leaves the chosen slot in rt.vram_tex_tracking. refill enters its slot
// in the masks of the pages the texture covers; pvr_note_vram_write merges those masks into
// rt.vram_tex_blocks, which marks the slots dirty without a search. A video RAM write that is not
// reported there leaves old texels looking current.
constexpr u64 kVramBytes = 0x800000;  // the tracked range
constexpr u32 kPageShift = 12;

// Mixes the high bits of the key into the low ones, because set_of keeps only the lowest bits of
// the result.
u64 splitmix_final(u64 h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 31;
  return h;
}

bool palettised(const PVRTextureState& s) { return s.pixel_format == 5 || s.pixel_format == 6; }

u8 key_flags(const PVRTextureState& s) {
  return static_cast<u8>((s.scan_order ? kPvrTexScanOrder : 0) | (s.vq ? kPvrTexVq : 0) |
                         (s.stride_select ? kPvrTexStride : 0) | (s.texture_alpha ? kPvrTexAlpha : 0) |
                         (s.mipmapped ? kPvrTexMipmapped : 0));
}

// One bit per slot across two words: slot 70 is bit 6 of word 1.
bool slot_dirty(const DCRuntime& rt, u32 slot) { return (rt.vram_tex_blocks[slot >> 6] >> (slot & 63)) & 1; }

// Calls fn(page) for every 4 KiB page of [offset, offset + len) in video RAM,
// wrapping at 8 MiB; a range of 8 MiB or more touches every page once.
template <class Fn>
void for_each_page(u64 offset, u64 len, Fn&& fn) {
  if (len == 0) return;
  offset &= kPvrVramMask;
  u64 count = kPvrVramPages;
  // Counts the pages touched, not len / 4096: offset 0xFF0 with length 0x20 gives 0x200F >> 12 =
  // 2. The clamp matters just below 8 MiB, where an unaligned range would otherwise visit its
  // first page twice.
  if (len < kVramBytes) count = std::min<u64>(((offset & 0xFFF) + len + 0xFFF) >> kPageShift, kPvrVramPages);
  const u64 first = offset >> kPageShift;
  for (u64 i = 0; i < count; ++i) fn(static_cast<u32>((first + i) & (kPvrVramPages - 1)));
}

// Hashes only what pvr_texture_cache_key_matches compares, as two states with equal keys must land
// in the same set. A field used here but not there would cause duplicate entries. Collisions do no
// harm, since the full key is checked afterwards.
u32 set_of(const DCRuntime& rt, const PVRTextureState& s) {
  const u64 f = (u64{s.scan_order} << 8) | (u64{s.vq} << 9) | (u64{s.stride_select} << 10) |
                (u64{s.texture_alpha} << 11) | (u64{s.mipmapped} << 12);
  u64 h = ((((((f ^ s.palette_selector) << 4 ^ s.pixel_format) << 12 ^ s.tex_height) << 12 ^ s.tex_width) << 7));
  h ^= u64{s.tex_addr} * 0x9E3779B185EBCA87ull;
  h ^= u64{pvr_texture_key_pitch(rt, s)} << 47;
  h ^= u64{palettised(s) ? rt.pal_ram_ctrl : u8{0}} << 55;
  return static_cast<u32>(splitmix_final(h) & (kPvrTexCacheSets - 1));
}

void refill(DCRuntime& rt, u32 slot, const PVRTextureState& s, u64 palette_epoch) {
  PVRTextureCacheEntry& e = rt.tex_cache[slot];
  const u64 bit = 1ull << (slot & 63);
  const u32 half = slot >> 6;
  // Works from the entry's old range, so it must run before the fields are overwritten. A mask bit
  // left behind would dirty the slot on writes to memory it no longer uses.
  if (e.valid && e.byte_size != 0)
    for_each_page(e.vram_offset, e.byte_size, [&](u32 p) { rt.vram_page_info.slots[p][half] &= ~bit; });
  rt.vram_tex_blocks[half] &= ~bit;

  // The entry stays invalid until its texels are in place, so an exception from the allocation
  // cannot leave a new key over old texels.
  e.valid = 0;
  e.address = s.tex_addr;
  e.width = s.tex_width;
  e.height = s.tex_height;
  e.pixel_format = s.pixel_format;
  e.palette_selector = s.palette_selector;
  e.palette_format = palettised(s) ? rt.pal_ram_ctrl : 0;
  e.flags = key_flags(s);
  e.pitch = pvr_texture_key_pitch(rt, s);
  e.vram_offset = s.tex_addr & kPvrVramMask;
  e.byte_size = static_cast<u32>(std::min<u64>(pvr_texture_byte_size(rt, s), kVramBytes));
  e.write_epoch = rt.vram_write_epoch;
  e.palette_epoch = palette_epoch;

  const u32 w = s.tex_width, h = s.tex_height;
  // A new buffer is allocated for each decode instead of reusing the old one, because snapshots
  // may still share that one.
  auto texels = std::make_shared<std::vector<u32>>(static_cast<size_t>(w) * h);
  // A frame the GPU drew there reaches video RAM first, so this decode
  // (and a software frame that uses it) sees no stale memory.
  if (e.byte_size != 0) pvr_gpu_write_back_rtt(rt, e.vram_offset, e.byte_size);
  pvr_texture_decode(rt, s, texels->data());
  e.texels = std::move(texels);

  e.valid = 1;
  if (e.byte_size != 0)
    for_each_page(e.vram_offset, e.byte_size, [&](u32 p) { rt.vram_page_info.slots[p][half] |= bit; });
  rt.vram_tex_blocks[half] &= ~bit;

  // The slot and the state's sequence number are stored as a pair; the fast path of the lookup
  // needs both.
  rt.vram_tex_tracking = static_cast<u8>(slot);
  rt.tex_cache_sequence = s.sequence;
  rt.tex_cache_decodes += 1;
  rt.tex_cache_texels += static_cast<u64>(w) * h;
  if (s.mipmapped) rt.pvr_mip_decodes += 1;
}

}  // namespace

namespace {

// Stores across a page, bulk ranges, and every store while profiling.
[[gnu::noinline]] void note_vram_range(DCRuntime& rt, u64 vram_offset, u64 len, u64 g) {
  PVRVramPageInfo& pages = rt.vram_page_info;
  if (rt.perf_enabled) {
    for_each_page(vram_offset, len, [&](u32 p) {
      pages.generation[p] = g;
      // Slots this page newly dirties, for the count below. They must be taken before the masks
      // are merged, or the result would be zero.
      const u64 fresh0 = pages.slots[p][0] & ~rt.vram_tex_blocks[0];
      const u64 fresh1 = pages.slots[p][1] & ~rt.vram_tex_blocks[1];
      rt.vram_tex_blocks[0] |= pages.slots[p][0];
      rt.vram_tex_blocks[1] |= pages.slots[p][1];
      rt.vram_tex_dirty_counts[0] += 1;
      rt.vram_tex_dirty_counts[1] += static_cast<u64>(std::popcount(fresh0) + std::popcount(fresh1));
    });
  } else {
    for_each_page(vram_offset, len, [&](u32 p) {
      pages.generation[p] = g;
      rt.vram_tex_blocks[0] |= pages.slots[p][0];
      rt.vram_tex_blocks[1] |= pages.slots[p][1];
    });
  }
  if (rt.vram_tex_tracking < kPvrTexCacheSlots && slot_dirty(rt, rt.vram_tex_tracking)) rt.tex_cache_epoch = -1;
}

}  // namespace

void pvr_note_vram_write(DCRuntime& rt, u64 vram_offset, u64 len) {
  if (len == 0) return;
  pvr_gpu_invalidate_rtt_range(rt, vram_offset, len);
  const u64 g = ++rt.vram_write_epoch;
  // A store that ends exactly at the page boundary still takes the short path: 0xFFC + 4 = 0x1000,
  // while 0xFFE + 4 = 0x1002 crosses.
  if (rt.perf_enabled || (vram_offset & 0xFFF) + len > 0x1000) [[unlikely]]
    return note_vram_range(rt, vram_offset, len, g);
  // The common guest store: one page.
  PVRVramPageInfo& pages = rt.vram_page_info;
  const u32 p = static_cast<u32>((vram_offset & kPvrVramMask) >> kPageShift);
  pages.generation[p] = g;
  rt.vram_tex_blocks[0] |= pages.slots[p][0];
  rt.vram_tex_blocks[1] |= pages.slots[p][1];
  // Follows the merge above because it reads the dirty bits that the merge may just have set.
  if (rt.vram_tex_tracking < kPvrTexCacheSlots && slot_dirty(rt, rt.vram_tex_tracking)) rt.tex_cache_epoch = -1;
}

// Compares the description only. Whether memory or palette contents have changed since the decode
// is for the caller to check.
bool pvr_texture_cache_key_matches(const DCRuntime& rt, const PVRTextureCacheEntry& e, const PVRTextureState& s) {
  return e.valid && e.address == s.tex_addr && e.width == s.tex_width && e.height == s.tex_height &&
         e.pixel_format == s.pixel_format && e.palette_selector == s.palette_selector &&
         e.palette_format == (palettised(s) ? rt.pal_ram_ctrl : 0) && e.flags == key_flags(s) &&
         e.pitch == pvr_texture_key_pitch(rt, s);
}

void pvr_texture_cache_lookup(DCRuntime& rt, const PVRTextureState& s) {
  if (!s.texture || s.tex_width == 0 || s.tex_height == 0) {
    rt.vram_tex_tracking = kPvrNoTexSlot;
    rt.tex_cache_sequence = 0;
    return;
  }
  const bool pal = palettised(s);
  // Stays 0 for other formats, so palette writes do not make their entries stale.
  const u64 p = pal ? rt.palette_writes : 0;
  const u8 t = rt.vram_tex_tracking;
  // The full key is compared even when the sequence matches, because it also depends on
  // rt.pal_ram_ctrl, which can change while the state stays the same.
  if (t < kPvrTexCacheSlots && s.sequence == rt.tex_cache_sequence && !slot_dirty(rt, t) &&
      (!pal || rt.tex_cache[t].palette_epoch == p) && pvr_texture_cache_key_matches(rt, rt.tex_cache[t], s)) {
    rt.tex_cache_fast_hits += 1;
    if (rt.perf_enabled) rt.tex_cache_profile_hits += 1;
    return;
  }
  const u32 set = set_of(rt, s);
  const u32 first = set * 4;
  for (u32 slot = first; slot < first + 4; ++slot) {
    if (!pvr_texture_cache_key_matches(rt, rt.tex_cache[slot], s)) continue;
    if (!slot_dirty(rt, slot) && (!pal || rt.tex_cache[slot].palette_epoch == p)) {
      rt.vram_tex_tracking = static_cast<u8>(slot);
      rt.tex_cache_sequence = s.sequence;
      rt.tex_cache_hits += 1;
      if (rt.perf_enabled) rt.tex_cache_profile_hits += 1;
      return;
    }
    if (rt.perf_enabled) rt.tex_cache_stale_hits += 1;
    // A stale match is decoded again in its own slot, so a set does not gain a second entry with
    // the same key. It is not counted as a miss.
    refill(rt, slot, s, p);
    return;
  }
  rt.tex_cache_misses += 1;
  // The value 4 means no free slot has been found.
  u32 victim = 4;
  for (u32 way = 0; way < 4; ++way)
    if (!rt.tex_cache[first + way].valid) {
      victim = way;
      break;
    }
  if (victim == 4) {
    // With the set full, slots are replaced in turn by a cursor kept per set, which moves only on
    // a replacement. For set 3 with the cursor at 3, slot 15 is refilled and the cursor returns to
    // 0.
    victim = rt.tex_cache_victim[set] & 3;
    rt.tex_cache_victim[set] = static_cast<u8>((rt.tex_cache_victim[set] + 1) & 3);
  }
  refill(rt, first + victim, s, p);
}

// The caller shares ownership of the texels, so they outlive a later refill of the slot. Empty
// when the state has no texture or a zero dimension.
std::shared_ptr<const std::vector<u32>> pvr_current_texture_snapshot(DCRuntime& rt, const PVRTextureState& s) {
  if (!s.texture || s.tex_width == 0 || s.tex_height == 0) return {};
  // Has to come first, as it selects the slot read below.
  pvr_texture_cache_lookup(rt, s);
  const u8 t = rt.vram_tex_tracking;
  if (t >= kPvrTexCacheSlots || !rt.tex_cache[t].valid) return {};
  return rt.tex_cache[t].texels;
}

}  // namespace maltavane_generated
