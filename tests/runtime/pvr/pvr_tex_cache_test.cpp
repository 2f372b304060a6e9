// The decoded-texture cache: fast and set hits, stale refills in place,
// victims, palette generations, and the video RAM page tracking.
#include "runtime/pvr/texture/pvr_tex_cache.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/mmio/mmio.h"
#include "runtime/core/time_test_util.h"
#include "runtime/pvr/texture_test_util.h"

using namespace maltavane_generated;
using pvr_texture_test::tex;
using time_test::make_runtime;

namespace {

// Decodes texel by texel without the cache, row by row with u running fastest, which is the order
// of the cached vectors it is compared with.
std::vector<u32> fresh_decode(const DCRuntime& rt, const PVRTextureState& s) {
  std::vector<u32> out;
  for (u32 v = 0; v < s.tex_height; ++v)
    for (u32 u = 0; u < s.tex_width; ++u) out.push_back(pvr_texture_fetch_texel(rt, s, u, v));
  return out;
}

// One bit per slot in 64-bit words: slot 70 is bit 6 of word 1.
bool dirty(const DCRuntime& rt, u32 slot) { return (rt.vram_tex_blocks[slot / 64] >> (slot % 64)) & 1; }

// The set of a texture, computed here from the documented hash.
u32 expected_set(const DCRuntime& rt, const PVRTextureState& s) {
  // Formats 5 and 6 are the palettised ones. Only for them does PAL_RAM_CTRL enter the hash, so a
  // change to it does not move other textures.
  const bool pal = s.pixel_format == 5 || s.pixel_format == 6;
  const u64 f = u64{s.scan_order} << 8 | u64{s.vq} << 9 | u64{s.stride_select} << 10 | u64{s.texture_alpha} << 11 |
                u64{s.mipmapped} << 12;
  // Each shift makes room for the next field. In the end the width starts at bit 7, the height at
  // 19, the format at 31, the palette selector at 35, and the flags take bits 43 to 47.
  u64 h = (f ^ s.palette_selector) << 4;
  h = (h ^ s.pixel_format) << 12;
  h = (h ^ s.tex_height) << 12;
  h = (h ^ s.tex_width) << 7;
  h ^= s.tex_addr * 0x9E3779B185EBCA87ull;
  // The stride register counts only when both flags are set and it is not zero; otherwise a row is
  // as long as the texture is wide.
  const u64 pitch = (s.stride_select && s.scan_order && rt.tex_stride) ? rt.tex_stride : s.tex_width;
  h ^= pitch << 47;
  h ^= u64{pal ? rt.pal_ram_ctrl : u8{0}} << 55;
  // These are the finishing steps of splitmix64, which spread the fields over all bits before the
  // low ones are taken.
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 31;
  // Five bits choose one of 32 sets. A set has four slots in a row, so set 31 covers slots 124 to
  // 127.
  return static_cast<u32>(h & 31);
}

}  // namespace

TEST(PvrTexCache, StartsEmpty) {
  auto rt = make_runtime();
  EXPECT_EQ(rt->vram_tex_tracking, kPvrNoTexSlot);
  // The counters start at 1 because a page that was never written carries generation 0, and the
  // two must not look alike.
  EXPECT_EQ(rt->vram_write_epoch, 1u);
  EXPECT_EQ(rt->palette_writes, 1u);
  for (const PVRTextureCacheEntry& e : rt->tex_cache) EXPECT_FALSE(e.valid || e.texels);
}

TEST(PvrTexCache, OneDecodeThenFastAndSetHits) {
  auto rt = make_runtime();
  rt->perf_enabled = 1;
  rt->vram[0x10000] = 0x1F;  // texel 0 blue
  const PVRTextureState s = tex(16, 16, 1, 0x10000, 7);
  pvr_texture_cache_lookup(*rt, s);
  const u8 slot = rt->vram_tex_tracking;
  ASSERT_LT(slot, kPvrTexCacheSlots);
  // Four neighbouring slots form a set, so dividing the slot by 4 gives the set number.
  EXPECT_EQ(slot / 4, expected_set(*rt, s));
  EXPECT_EQ(rt->tex_cache_misses, 1u);
  EXPECT_EQ(rt->tex_cache_decodes, 1u);
  EXPECT_EQ(rt->tex_cache_texels, 256u);
  EXPECT_EQ(*rt->tex_cache[slot].texels, fresh_decode(*rt, s));
  // The sequence of the last lookup is remembered. Asking again with the same 7 takes the fast
  // path, which does not search the set and does not count as an ordinary hit.
  EXPECT_EQ(rt->tex_cache_sequence, 7u);
  pvr_texture_cache_lookup(*rt, s);
  EXPECT_EQ(rt->tex_cache_fast_hits, 1u);
  EXPECT_EQ(rt->tex_cache_hits, 0u);
  // Another render state with the same texture finds it in its set.
  PVRTextureState next = s;
  // A new sequence defeats the fast path and forces the search by key, which must find the same
  // slot without decoding.
  next.sequence = 8;
  pvr_texture_cache_lookup(*rt, next);
  EXPECT_EQ(rt->tex_cache_hits, 1u);
  EXPECT_EQ(rt->tex_cache_decodes, 1u);
  // The profile figure adds both kinds: one fast hit and one set hit.
  EXPECT_EQ(rt->tex_cache_profile_hits, 2u);
  EXPECT_EQ(rt->vram_tex_tracking, slot);
  // No texture, or a zero size: nothing is tracked.
  PVRTextureState none = s;
  none.texture = 0;
  pvr_texture_cache_lookup(*rt, none);
  EXPECT_EQ(rt->vram_tex_tracking, kPvrNoTexSlot);
  // The remembered sequence is cleared too, so a later lookup cannot take the fast path to a slot
  // that is no longer tracked.
  EXPECT_EQ(rt->tex_cache_sequence, 0u);
  EXPECT_FALSE(pvr_current_texture_snapshot(*rt, none));
}

TEST(PvrTexCache, MipmappedDecodesAreCountedForTheMipFigure) {
  auto rt = make_runtime();
  pvr_texture_cache_lookup(*rt, tex(16, 16, 1, 0x20000, 1));
  EXPECT_EQ(rt->pvr_mip_decodes, 0u);
  PVRTextureState mip = tex(16, 16, 1, 0x40000, 2);
  mip.mipmapped = 1;
  pvr_texture_cache_lookup(*rt, mip);
  EXPECT_EQ(rt->pvr_mip_decodes, 1u);
  mip.sequence = 3;
  pvr_texture_cache_lookup(*rt, mip);  // a hit decodes nothing
  EXPECT_EQ(rt->pvr_mip_decodes, 1u);
  // The flip is certain to change the byte. It goes straight into the array, so the notification
  // has to follow by hand to mark the slot dirty.
  rt->vram[0x40000] ^= 1;
  pvr_note_vram_write(*rt, 0x40000, 1);
  pvr_texture_cache_lookup(*rt, mip);  // a stale refill decodes again
  EXPECT_EQ(rt->pvr_mip_decodes, 2u);
  // One decode for the plain texture and two for the mipmapped one.
  EXPECT_EQ(rt->tex_cache_decodes, 3u);
}

TEST(PvrTexCache, SetHashMatchesTheDocumentedFormula) {
  auto rt = make_runtime();
  std::mt19937 gen(3);
  for (int i = 0; i < 40; ++i) {
    // In an empty cache the first slot of the set is taken, so the tracked slot is exactly the set
    // number times 4.
    auto fresh = make_runtime();
    fresh->tex_stride = (gen() & 31) * 32;
    fresh->pal_ram_ctrl = gen() & 3;
    PVRTextureState s = tex(8u << (gen() % 4), 8u << (gen() % 4), gen() % 7, (gen() & 0xFFFF) * 8, i + 1);
    // Scan order is drawn only for formats below 5, and the stride flag only together with scan
    // order, so the random states keep to combinations the pitch rule covers.
    s.scan_order = s.pixel_format < 5 && (gen() & 1);
    s.stride_select = s.scan_order && (gen() & 1);
    s.palette_selector = gen() & 63;
    pvr_texture_cache_lookup(*fresh, s);
    EXPECT_EQ(fresh->vram_tex_tracking, expected_set(*fresh, s) * 4) << i;
  }
}

TEST(PvrTexCache, OneByteWriteRefillsTheSameSlotAndKeepsHandedOutVectors) {
  auto rt = make_runtime();
  rt->perf_enabled = 1;
  const PVRTextureState s = tex(64, 64, 1, 0x20000, 1);
  auto before = pvr_current_texture_snapshot(*rt, s);
  ASSERT_TRUE(before);
  // Copied by value, since comparing the shared vector with itself later would hide a refill that
  // overwrote it.
  const std::vector<u32> copy = *before;
  const u8 slot = rt->vram_tex_tracking;
  // A guest store into the texture's last page.
  dc_write8(*rt, 0xA5000000u + 0x20000 + 64 * 64 * 2 - 1, 0xFF);
  // The texture is 64 x 64 x 2 = 8192 bytes long, so the store hit its last byte, 0x21FFF. The
  // write only marks the slot; decoding waits for the next lookup.
  EXPECT_TRUE(dirty(*rt, slot));
  auto after = pvr_current_texture_snapshot(*rt, s);
  EXPECT_EQ(rt->vram_tex_tracking, slot);
  // A dirty match is counted as a stale hit, neither as a miss nor as an ordinary hit, though it
  // does cost a decode.
  EXPECT_EQ(rt->tex_cache_stale_hits, 1u);
  EXPECT_EQ(rt->tex_cache_misses, 1u);
  EXPECT_EQ(rt->tex_cache_hits, 0u);
  EXPECT_EQ(rt->tex_cache_decodes, 2u);
  EXPECT_FALSE(dirty(*rt, slot));
  // The refill puts a new vector into the slot. Whoever still holds the old one keeps the old
  // texels unchanged.
  EXPECT_NE(before, after);
  EXPECT_EQ(*before, copy);
  EXPECT_EQ(*after, fresh_decode(*rt, s));
  EXPECT_NE(*after, copy);
  // A write beside the texture leaves it clean.
  dc_write8(*rt, 0xA5000000u + 0x20000 + 64 * 64 * 2 + 0x1000, 0xFF);
  // This store went to 0x23000, while the texture covers pages 0x20 and 0x21.
  EXPECT_FALSE(dirty(*rt, slot));
}

TEST(PvrTexCache, VictimsInOrderWithinOneSet) {
  // Six textures of one set, found by their hash.
  auto probe = make_runtime();
  std::vector<PVRTextureState> same;
  // Sets run from 0 to 31, so 99 means that none has been chosen yet; the first address tried then
  // decides the set.
  u32 set = 99;
  for (u32 addr = 0; same.size() < 6; addr += 0x800) {
    const PVRTextureState s = tex(8, 8, 1, addr, 1);
    const u32 h = expected_set(*probe, s);
    if (set == 99) set = h;
    if (h == set) same.push_back(s);
  }
  auto rt = make_runtime();
  for (u32 i = 0; i < 4; ++i) {
    pvr_texture_cache_lookup(*rt, same[i]);
    // An empty set fills from its first slot to its fourth.
    EXPECT_EQ(rt->vram_tex_tracking, set * 4 + i);
  }
  pvr_texture_cache_lookup(*rt, same[4]);
  // The fifth texture finds the set full and replaces the one in the first slot, and the sixth
  // replaces the one after it.
  EXPECT_EQ(rt->vram_tex_tracking, set * 4 + 0);
  pvr_texture_cache_lookup(*rt, same[5]);
  EXPECT_EQ(rt->vram_tex_tracking, set * 4 + 1);
  EXPECT_EQ(rt->tex_cache_misses, 6u);
  // The replaced textures left the page masks of their old ranges.
  const u32 old_page = same[0].tex_addr >> 12, new_page = same[4].tex_addr >> 12;
  // The addresses advance in steps of 0x800, half a page, so two textures may share a page. The
  // bit would then rightly stay set for the new one.
  if (old_page != new_page) {
    EXPECT_FALSE((rt->vram_page_info.slots[old_page][0] >> ((set * 4) % 64)) & 1);
  }
  EXPECT_TRUE((rt->vram_page_info.slots[new_page][(set * 4) / 64] >> ((set * 4) % 64)) & 1);
  // The survivors still hit.
  pvr_texture_cache_lookup(*rt, same[2]);
  // The third texture sits in a slot that neither replacement touched.
  EXPECT_EQ(rt->tex_cache_hits, 1u);
}

TEST(PvrTexCache, PaletteWritesRedecodeOnlyPalettisedTextures) {
  auto rt = make_runtime();
  rt->perf_enabled = 1;
  const PVRTextureState plain = tex(8, 8, 1, 0x1000, 1);
  const PVRTextureState pal = tex(8, 8, 5, 0x2000, 2);
  pvr_texture_cache_lookup(*rt, plain);
  pvr_texture_cache_lookup(*rt, pal);
  const u8 pal_slot = rt->vram_tex_tracking;
  // The entry records the palette counter at its decode; a later difference is what makes it
  // stale.
  EXPECT_EQ(rt->tex_cache[pal_slot].palette_epoch, rt->palette_writes);
  mmio_write32(*rt, 0x005F9000u, 0xFFFF);  // entry 0, every texel of the palettised texture
  pvr_texture_cache_lookup(*rt, plain);
  // The palettised texture was looked up last, so the plain one is found through its set, and the
  // palette write costs it no decode.
  EXPECT_EQ(rt->tex_cache_hits, 1u);
  EXPECT_EQ(rt->tex_cache_decodes, 2u);
  pvr_texture_cache_lookup(*rt, pal);
  EXPECT_EQ(rt->tex_cache_decodes, 3u);
  EXPECT_EQ(rt->tex_cache_stale_hits, 1u);
  // The stale palettised entry is decoded again in its own slot and does not take a second one.
  EXPECT_EQ(rt->vram_tex_tracking, pal_slot);
  EXPECT_EQ(rt->tex_cache[pal_slot].texels->at(0), 0xFFFFFFFFu);  // ARGB1555 0xFFFF
  // PAL_RAM_CTRL changes the key of palettised textures only.
  mmio_write32(*rt, 0x005F8108u, 1);
  pvr_texture_cache_lookup(*rt, plain);
  EXPECT_EQ(rt->tex_cache_hits, 2u);
  pvr_texture_cache_lookup(*rt, pal);
  EXPECT_EQ(rt->tex_cache_decodes, 4u);
}

TEST(PvrTexCache, WriteNotificationsStampPages) {
  auto rt = make_runtime();
  // The range starts in the last page, 2047, and wraps around to page 0. Both get the same stamp
  // because one call advances the epoch once.
  pvr_note_vram_write(*rt, 0x7FF000, 0x2000);
  const u64 g = rt->vram_write_epoch;
  EXPECT_EQ(g, 2u);
  EXPECT_EQ(rt->vram_page_info.generation[2047], g);
  EXPECT_EQ(rt->vram_page_info.generation[0], g);
  EXPECT_EQ(rt->vram_page_info.generation[1], 0u);
  EXPECT_EQ(rt->vram_page_info.generation[2046], 0u);
  // The offset is taken modulo 8 MiB; a zero length does nothing.
  pvr_note_vram_write(*rt, 0x800000 + 0x3FFF, 2);
  // Offset 0x803FFF becomes 0x3FFF, and two bytes from there touch the end of page 3 and the start
  // of page 4.
  EXPECT_EQ(rt->vram_page_info.generation[3], 3u);
  EXPECT_EQ(rt->vram_page_info.generation[4], 3u);
  pvr_note_vram_write(*rt, 0x5000, 0);
  // The empty notification must not advance the epoch, or it would pass for a write.
  EXPECT_EQ(rt->vram_write_epoch, 3u);
  // A notification longer than video RAM stamps every page once.
  rt->perf_enabled = 1;
  pvr_note_vram_write(*rt, 0x1234, u64{1} << 40);
  for (u32 p = 0; p < kPvrVramPages; ++p) ASSERT_EQ(rt->vram_page_info.generation[p], 4u) << p;
  // The count equals the number of pages, so a length of 2 to the power of 40 does not go round
  // video RAM again and again.
  EXPECT_EQ(rt->vram_tex_dirty_counts[0], kPvrVramPages);
}

TEST(PvrTexCache, EpochResetOnlyWhenTheTrackedSlotTurnsDirty) {
  auto rt = make_runtime();
  const PVRTextureState s = tex(32, 32, 1, 0x40000, 1);  // 2 KiB at 0x40000
  pvr_texture_cache_lookup(*rt, s);
  // An arbitrary marker: it must survive writes that leave the tracked slot clean and turn to -1
  // when that slot becomes dirty.
  rt->tex_cache_epoch = 5;
  pvr_note_vram_write(*rt, 0x41000, 4);
  EXPECT_EQ(rt->tex_cache_epoch, 5);
  // The last four bytes of the texture, which ends at 0x407FF.
  pvr_note_vram_write(*rt, 0x407FC, 4);
  EXPECT_EQ(rt->tex_cache_epoch, -1);
  // Another slot turning dirty does not reset it.
  const PVRTextureState other = tex(32, 32, 1, 0x60000, 1);
  pvr_texture_cache_lookup(*rt, other);
  // Looking up the first texture again makes its slot the tracked one, while the other stays valid
  // in the cache.
  pvr_texture_cache_lookup(*rt, s);
  rt->tex_cache_epoch = 6;
  pvr_note_vram_write(*rt, 0x60000, 4);
  EXPECT_EQ(rt->tex_cache_epoch, 6);
}

TEST(PvrTexCache, CleanSlotsAlwaysEqualAFreshDecode) {
  auto rt = make_runtime();
  // The fixed seed makes a failure repeat at the same step.
  std::mt19937 gen(2024);
  // Filled directly and without notifications, which is fine because nothing has been decoded yet.
  for (u32 i = 0; i < 0x40000; ++i) rt->vram[i] = static_cast<u8>(gen());
  for (u32& e : rt->palette_ram) e = static_cast<u32>(gen());
  std::vector<PVRTextureState> pool;
  for (u32 i = 0; i < 200; ++i) {
    // Addresses stay below 0x38000, so the textures draw on the random bytes, and the writes
    // below, which start under 0x40000, hit them often.
    PVRTextureState s = tex(8u << (gen() % 3), 8u << (gen() % 3), gen() % 8, (gen() % 0x7000) * 8, i + 1);
    if (s.pixel_format == 3) s.scan_order = 1;
    s.vq = s.pixel_format < 3 && (gen() % 4 == 0);
    s.palette_selector = gen() & 63;
    pool.push_back(s);
  }
  for (int step = 0; step < 3000; ++step) {
    const u32 r = gen() % 10;
    if (r < 6) {
      PVRTextureState s = pool[gen() % pool.size()];
      // Half of the lookups get a sequence of their own and go through the set search; the rest
      // may take the fast path.
      if (gen() & 1) s.sequence = 1000 + step;
      pvr_texture_cache_lookup(*rt, s);
    } else if (r < 9) {
      const u32 at = gen() % 0x40000;
      const u32 n = 1 + gen() % 64;
      for (u32 k = 0; k < n; ++k) rt->vram[(at + k) & 0x7FFFFF] = static_cast<u8>(gen());
      // The notification follows the bytes before any lookup can come between. Without it a
      // changed texture would keep its clean bit, and the check below would fail.
      pvr_note_vram_write(*rt, at, n);
    } else {
      mmio_write32(*rt, 0x005F9000u + 4 * (gen() % 1024), static_cast<u32>(gen()));
    }
    if (step % 50 != 0) continue;
    for (u32 slot = 0; slot < kPvrTexCacheSlots; ++slot) {
      const PVRTextureCacheEntry& e = rt->tex_cache[slot];
      // A dirty slot may hold old texels until it is looked up again, so the promise covers clean
      // slots only.
      if (!e.valid || dirty(*rt, slot)) continue;
      const bool pal = e.pixel_format == 5 || e.pixel_format == 6;
      // Palette writes do not set the dirty bit. A palettised entry is out of date when its
      // recorded counter or format differs from the current one, and it is passed over like a
      // dirty one.
      if (pal && (e.palette_epoch != rt->palette_writes || e.palette_format != rt->pal_ram_ctrl)) continue;
      // The texture state is rebuilt from the entry's own key, so the comparison needs no link
      // back to the pool.
      PVRTextureState s = tex(e.width, e.height, e.pixel_format, e.address, 1);
      s.scan_order = e.flags & kPvrTexScanOrder ? 1 : 0;
      s.vq = e.flags & kPvrTexVq ? 1 : 0;
      s.stride_select = e.flags & kPvrTexStride ? 1 : 0;
      s.texture_alpha = e.flags & kPvrTexAlpha ? 1 : 0;
      s.mipmapped = e.flags & kPvrTexMipmapped ? 1 : 0;
      s.palette_selector = e.palette_selector;
      ASSERT_EQ(*e.texels, fresh_decode(*rt, s)) << "slot " << slot << " step " << step;
    }
  }
  // Guards against an empty success: with hardly any decodes, the checks above would have had
  // nothing to compare.
  EXPECT_GT(rt->tex_cache_decodes, 100u);
}
