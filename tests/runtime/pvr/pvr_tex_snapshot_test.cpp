// Process-wide raw-texture and palette snapshots: shared while held, copied
// again once released, purged, kept apart per machine and safe across threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/mmio/mmio.h"
#include "runtime/core/time_test_util.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"
#include "runtime/pvr/texture_test_util.h"

using namespace maltavane_generated;
using pvr_texture_test::tex;
using time_test::make_runtime;

namespace {

// Subtracts the earlier reading a from the later reading b. The counters belong to the whole
// process and earlier tests have already moved them, so a test may check only the difference
// between two readings, never the totals.
PVRSnapshotCounters delta(const PVRSnapshotCounters& a, const PVRSnapshotCounters& b) {
  return {b.texture_hits - a.texture_hits, b.texture_misses - a.texture_misses, b.palette_hits - a.palette_hits,
          b.palette_misses - a.palette_misses};
}

}  // namespace

TEST(PvrTexSnapshot, IdentityFields) {
  auto rt = make_runtime();
  rt->tex_stride = 64;
  PVRTextureState s = tex(32, 8, 2, 0x812340);
  s.scan_order = s.stride_select = 1;
  s.palette_selector = 9;
  // The texture address 0x812340 wraps to 0x12340, so this one-byte write falls on the texture's
  // first byte. The page_epoch expected below depends on it.
  pvr_note_vram_write(*rt, 0x12340, 1);
  const PVRTextureIdentity id = pvr_texture_identity(*rt, s);
  EXPECT_EQ(id.vram_offset, 0x12340u);
  EXPECT_EQ(id.width, 32);
  EXPECT_EQ(id.height, 8);
  // The pitch comes from tex_stride, 64, and not from the width of 32, because both scan_order and
  // stride_select are set.
  EXPECT_EQ(id.pitch, 64);
  EXPECT_EQ(id.pixel_format, 2);
  EXPECT_EQ(id.flags, kPvrTexScanOrder | kPvrTexStride | kPvrTexAlpha);
  EXPECT_EQ(id.palette_selector, 9);
  EXPECT_EQ(id.reserved, 0);
  EXPECT_EQ(id.page_epoch, 2u);
  // A texture without width covers no pages, so its epoch is 0 whatever was written around its
  // address.
  s.tex_width = 0;
  EXPECT_EQ(pvr_texture_identity(*rt, s).page_epoch, 0u);
}

TEST(PvrTexSnapshot, SharedWhileHeldCopiedAgainAfterRelease) {
  auto rt = make_runtime();
  for (u32 i = 0; i < 128; ++i) rt->vram[0x8000 + i] = static_cast<u8>(i * 3);
  const PVRTextureState s = tex(8, 8, 1, 0x8000);
  const PVRSnapshotCounters c0 = pvr_snapshot_counters();
  auto a = pvr_cached_texture(*rt, s);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), 128u);
  EXPECT_TRUE(std::equal(a->begin(), a->end(), rt->vram.begin() + 0x8000));
  auto b = pvr_cached_texture(*rt, s);
  // This compares the pointers, not the bytes: while a is held, a second lookup must return the
  // very same vector.
  EXPECT_EQ(a, b);
  PVRSnapshotCounters d = delta(c0, pvr_snapshot_counters());
  EXPECT_EQ(d.texture_misses, 1u);
  EXPECT_EQ(d.texture_hits, 1u);
  // Both holders have to let go. The cache does not keep a snapshot alive itself, so the next
  // lookup copies again although the identity has not changed.
  a.reset();
  b.reset();
  auto c = pvr_cached_texture(*rt, s);
  d = delta(c0, pvr_snapshot_counters());
  EXPECT_EQ(d.texture_misses, 2u);
  // A write into its pages makes a new identity: a new copy beside the held one.
  rt->vram[0x8000] = 0xEE;
  // The store above goes straight into the array and is not tracked. Without this note the
  // identity would stay the same and the lookup would return the old copy.
  pvr_note_vram_write(*rt, 0x8000, 1);
  auto e = pvr_cached_texture(*rt, s);
  EXPECT_NE(c, e);
  EXPECT_EQ((*e)[0], 0xEE);
  EXPECT_EQ((*c)[0], 0);
  // No texture, or no size: nothing.
  PVRTextureState none = s;
  none.texture = 0;
  EXPECT_FALSE(pvr_cached_texture(*rt, none));
  none = s;
  none.tex_height = 0;
  EXPECT_FALSE(pvr_cached_texture(*rt, none));
}

TEST(PvrTexSnapshot, PaletteSnapshotsFollowThePaletteGeneration) {
  auto rt = make_runtime();
  const PVRSnapshotCounters c0 = pvr_snapshot_counters();
  // Format 1 uses no palette, so the lookup returns null, adds no entry and counts as neither a
  // hit nor a miss.
  EXPECT_FALSE(pvr_cached_palette(*rt, tex(8, 8, 1, 0)));
  EXPECT_EQ(pvr_snapshot_entries(rt.get(), true), 0u);
  PVRSnapshotCounters d = delta(c0, pvr_snapshot_counters());
  EXPECT_EQ(d.palette_hits + d.palette_misses, 0u);

  // This write lands in palette entry 1. It goes through the register path so that the palette
  // generation moves as well, which the second write below relies on to get a new snapshot.
  mmio_write32(*rt, 0x005F9004u, 0xCAFEF00Du);
  const PVRTextureState pal = tex(8, 8, 6, 0);
  auto a = pvr_cached_palette(*rt, pal);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), 1024u);
  EXPECT_EQ((*a)[1], 0xCAFEF00Du);
  // Size, format and address all differ from pal, yet the snapshot is shared, because it holds all
  // 1024 palette entries and not one texture's bank.
  EXPECT_EQ(pvr_cached_palette(*rt, tex(16, 16, 5, 0x100)), a);
  mmio_write32(*rt, 0x005F9004u, 1);
  auto b = pvr_cached_palette(*rt, pal);
  EXPECT_NE(a, b);
  EXPECT_EQ((*b)[1], 1u);
  EXPECT_EQ((*a)[1], 0xCAFEF00Du);
  d = delta(c0, pvr_snapshot_counters());
  EXPECT_EQ(d.palette_misses, 2u);
  EXPECT_EQ(d.palette_hits, 1u);
}

TEST(PvrTexSnapshot, ExpiredEntriesArePurgedPastTheirLimits) {
  auto rt = make_runtime();
  for (u32 i = 0; i < 128; ++i) {
    // A new generation in each round makes each lookup a new entry. The returned pointer dies at
    // the end of the statement below, so 128 expired entries pile up.
    rt->palette_writes += 1;
    EXPECT_TRUE(pvr_cached_palette(*rt, tex(8, 8, 5, 0)));  // released at once
  }
  EXPECT_EQ(pvr_snapshot_entries(rt.get(), true), 128u);
  rt->palette_writes += 1;
  auto held = pvr_cached_palette(*rt, tex(8, 8, 5, 0));
  // The 129th entry goes past the limit, which sweeps out the 128 expired ones and leaves only the
  // one still held.
  EXPECT_EQ(pvr_snapshot_entries(rt.get(), true), 1u);

  // Each texture takes 128 bytes, so the last starts at 4095 * 128 = 0x7FF80. The later lookup at
  // 0x700000 is therefore a new entry and triggers the sweep.
  for (u32 i = 0; i < 4096; ++i) EXPECT_TRUE(pvr_cached_texture(*rt, tex(8, 8, 1, i * 128)));
  EXPECT_EQ(pvr_snapshot_entries(rt.get(), false), 4096u);
  auto kept = pvr_cached_texture(*rt, tex(8, 8, 1, 0x700000));
  EXPECT_EQ(pvr_snapshot_entries(rt.get(), false), 1u);
}

TEST(PvrTexSnapshot, MachinesAreKeptApartAndDetachDropsTheirEntries) {
  auto one = make_runtime();
  auto two = make_runtime();
  const PVRTextureState s = tex(8, 8, 1, 0x1000);
  // Both machines have the same generations, so the same identity.
  one->vram[0x1000] = 1;
  two->vram[0x1000] = 2;
  // Equal identities are the precondition of this test. If they differed, the snapshots would stay
  // apart even without the machine being part of the key.
  ASSERT_EQ(pvr_texture_identity(*one, s), pvr_texture_identity(*two, s));
  auto a = pvr_cached_texture(*one, s);
  auto b = pvr_cached_texture(*two, s);
  EXPECT_NE(a, b);
  EXPECT_EQ((*a)[0], 1);
  EXPECT_EQ((*b)[0], 2);
  one->palette_ram[0] = 11;
  two->palette_ram[0] = 22;
  auto pa = pvr_cached_palette(*one, tex(8, 8, 5, 0));
  auto pb = pvr_cached_palette(*two, tex(8, 8, 5, 0));
  EXPECT_EQ((*pa)[0], 11u);
  EXPECT_EQ((*pb)[0], 22u);
  // After the reset this pointer serves only as a key for counting entries and must not be
  // dereferenced.
  const DCRuntime* gone = one.get();
  EXPECT_EQ(pvr_snapshot_entries(gone, false), 1u);
  // a and pa are still held here, so their entries disappear because the machine is destroyed, not
  // because they expired.
  one.reset();
  EXPECT_EQ(pvr_snapshot_entries(gone, false), 0u);
  EXPECT_EQ(pvr_snapshot_entries(gone, true), 0u);
  EXPECT_EQ(pvr_snapshot_entries(two.get(), false), 1u);
  EXPECT_EQ((*a)[0], 1);  // a holder keeps its snapshot
}

TEST(PvrTexSnapshot, AddressesPastVideoRamCopyAndTrackTheWrappedRange) {
  auto rt = make_runtime();
  // A texture at 8 MiB + 0x7FFF80 reads 0x7FFF80..end and wraps to 0.
  const PVRTextureState s = tex(16, 8, 1, 0x800000 + 0x7FFF80);
  rt->vram[0x7FFF80] = 0xA1;
  rt->vram[0] = 0xB2;
  auto a = pvr_cached_texture(*rt, s);
  ASSERT_EQ(a->size(), 256u);
  EXPECT_EQ((*a)[0], 0xA1);
  // Only 0x80 bytes remain before the end of video RAM, so byte 128 of the copy is video RAM byte
  // 0. By the same sum, address 0x10 is byte 144 below.
  EXPECT_EQ((*a)[128], 0xB2);
  // A write into the wrapped part makes the held copy stale.
  const u64 before = pvr_texture_identity(*rt, s).page_epoch;
  rt->vram[0x10] = 0xC3;
  pvr_note_vram_write(*rt, 0x10, 1);
  EXPECT_GT(pvr_texture_identity(*rt, s).page_epoch, before);
  auto b = pvr_cached_texture(*rt, s);
  EXPECT_NE(a, b);
  EXPECT_EQ((*b)[128 + 0x10], 0xC3);
  // Its decoded texels are all the error texel, and its pages are tracked wrapped.
  pvr_texture_cache_lookup(*rt, s);
  // vram_tex_tracking is the index of the entry just looked up, and the same number is its bit in
  // the page slots checked below.
  const PVRTextureCacheEntry& e = rt->tex_cache[rt->vram_tex_tracking];
  EXPECT_EQ(e.vram_offset, 0x7FFF80u);
  for (u32 t : *e.texels) ASSERT_EQ(t, kPvrErrorTexel);
  const u32 bit = rt->vram_tex_tracking;
  EXPECT_TRUE((rt->vram_page_info.slots[0][bit / 64] >> (bit % 64)) & 1);
  // The 8 MiB are split into 2048 pages of 4 KiB, and 0x7FFF80 / 4096 gives page 2047, the last
  // one.
  EXPECT_TRUE((rt->vram_page_info.slots[2047][bit / 64] >> (bit % 64)) & 1);
}

TEST(PvrTexSnapshot, TwoThreadsAtOnce) {
  // Each thread reports through its own bool, which the main thread reads only after the join, so
  // the flags need no lock.
  auto worker = [](u8 seed, bool* ok) {
    auto rt = make_runtime();
    for (u32 i = 0; i < 0x10000; ++i) rt->vram[i] = static_cast<u8>(i * seed);
    for (u32 i = 0; i < 1024; ++i) rt->palette_ram[i] = i * seed;
    std::vector<std::shared_ptr<const std::vector<u8>>> held;
    for (u32 round = 0; round < 2000 && *ok; ++round) {
      const PVRTextureState s = tex(8, 8, 1, (round % 64) * 1024);
      auto t = pvr_cached_texture(*rt, s);
      if (!t || !std::equal(t->begin(), t->end(), rt->vram.begin() + s.tex_addr)) *ok = false;
      // Holding every third snapshot leaves a mix of live and expired entries for the other
      // thread's lookups to meet.
      if (round % 3 == 0) held.push_back(t);
      if (round % 7 == 0) {
        rt->palette_writes += 1;
        auto p = pvr_cached_palette(*rt, tex(8, 8, 5, 0));
        // Entry 5 is 15 for seed 3 and 25 for seed 5, so a palette taken from the other machine
        // would show up here.
        if (!p || (*p)[5] != 5u * seed) *ok = false;
      }
      // The bytes stay the same but the pages get a new epoch, so a later round at this address
      // has to copy again.
      if (round % 11 == 0) pvr_note_vram_write(*rt, (round % 64) * 1024, 8);
    }
  };
  bool ok1 = true, ok2 = true;
  std::thread t1(worker, u8{3}, &ok1);
  std::thread t2(worker, u8{5}, &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}
