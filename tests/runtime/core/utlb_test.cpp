// UTLB translation: page sizes, the untranslated areas, first match, one
// look-up per access, and the binding of the thread's copy of the record.
#include "runtime/core/memory/utlb.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "machine_fixture.h"

using namespace maltavane_generated;

namespace {

// These two bits together choose the page size: neither is 1 KiB, kSz0 alone 4 KiB, kSz1 alone 64
// KiB, both 1 MiB.
constexpr u32 kSz0 = 1u << 4;
constexpr u32 kSz1 = 1u << 7;
constexpr u32 kValid = 1u << 8;

class Utlb : public mlv_test::MachineTest {
 protected:
  // Fills one entry through the memory-mapped arrays: the page address and valid bit at
  // 0xF6000000, the physical page and size at 0xF7000000. The entry number goes in from bit 8 up,
  // so entry 63 is at 0xF6003F00.
  void map(unsigned entry, u32 vpn, u32 ppn, u32 size_bits) {
    mmio_write32(rt(), 0xF6000000u | (entry << 8), vpn | kValid);
    mmio_write32(rt(), 0xF7000000u | (entry << 8), ppn | size_bits);
  }
  // Bit 0 of MMUCR is AT. Entries can be written before it is set, but they translate nothing
  // until then.
  void translation_on() { mmio_write32(rt(), 0xFF000010, 1); }
};

TEST_F(Utlb, FourKiBPageMapsIntoMainRam) {
  DCRuntime& m = rt();
  m.ram[0x1010] = 0x78;
  m.ram[0x1011] = 0x56;
  map(0, 0x00400000, 0x0C001000, kSz0);
  translation_on();
  EXPECT_EQ(dc_read16(m, 0x00400010), 0x5678);
  EXPECT_EQ(dc_utlb_thread_hits(), 1u);
  // Offset 0xFFC in the page lands at RAM offset 0x1FFC, with the low byte 0xDD first. That is RAM
  // page 1, whose written mark must be set from the translated address.
  dc_write32(m, 0x00400FFC, 0xAABBCCDD);
  EXPECT_EQ(m.ram[0x1FFC], 0xDD);
  EXPECT_EQ(m.ram_page_written[1], 1);
  EXPECT_EQ(dc_utlb_thread_hits(), 2u);
  // one byte past the page is a miss and stays untranslated: nothing is mapped there
  EXPECT_THROW(dc_read8(m, 0x00401000), std::runtime_error);
  EXPECT_EQ(dc_utlb_thread_misses(), 1u);
}

struct PageCase {
  u32 size_bits;
  u32 page_bytes;
};

TEST_F(Utlb, EveryPageSizeCoversExactlyItsPage) {
  // The physical page starts at RAM offset 0x200000, which is aligned even for 1 MiB, so one base
  // serves all four sizes.
  const PageCase sizes[] = {{0, 0x400}, {kSz0, 0x1000}, {kSz1, 0x10000}, {kSz1 | kSz0, 0x100000}};
  for (const PageCase& s : sizes) {
    SCOPED_TRACE(s.page_bytes);
    DCRuntime& m = rt();
    mmio_write32(m, 0xFF000010, 4);  // invalidate, translation off
    m.ram[0x200000] = 0x11;
    m.ram[0x200000 + s.page_bytes - 1] = 0x22;
    map(0, 0x00400000, 0x0C200000, s.size_bits);
    translation_on();
    EXPECT_EQ(dc_read8(m, 0x00400000), 0x11);
    EXPECT_EQ(dc_read8(m, 0x00400000 + s.page_bytes - 1), 0x22);
    EXPECT_THROW(dc_read8(m, 0x00400000 + s.page_bytes), std::runtime_error);
  }
}

// All four entries point at RAM offset 0x2000. P1 and P2 must still read 0x33 from offset 0x10,
// and the 0xE0000000 write must reach the store queue; only the P3 address 0xCC000010 may give
// 0x44.
TEST_F(Utlb, P1P2AndP4AreNeverTranslatedP3Is) {
  DCRuntime& m = rt();
  m.ram[0x10] = 0x33;
  m.ram[0x2010] = 0x44;
  map(0, 0x8C000000, 0x0C002000, kSz0);
  map(1, 0xAC000000, 0x0C002000, kSz0);
  map(2, 0xCC000000, 0x0C002000, kSz0);
  map(3, 0xE0000000, 0x0C002000, kSz0);
  translation_on();
  EXPECT_EQ(dc_read8(m, 0x8C000010), 0x33);
  EXPECT_EQ(dc_read8(m, 0xAC000010), 0x33);
  dc_write8(m, 0xE0000001, 0x99);
  EXPECT_EQ(m.sq[1], 0x99);
  // Neither hits nor misses: these areas skip the look-up altogether.
  EXPECT_EQ(dc_utlb_thread_hits() + dc_utlb_thread_misses(), 0u);
  EXPECT_EQ(dc_read8(m, 0xCC000010), 0x44);
  EXPECT_EQ(dc_utlb_thread_hits(), 1u);
}

TEST_F(Utlb, FirstLiveMatchWinsAndAsidIsNotCompared) {
  DCRuntime& m = rt();
  m.ram[0x3000] = 0xA3;
  m.ram[0x4000] = 0xA4;
  mmio_write32(m, 0xF6000000, 0x00400000 | 0x55);  // entry 0 not valid
  mmio_write32(m, 0xF7000000, 0x0C005000 | kSz0);
  mmio_write32(m, 0xF6000500, 0x00400000 | kValid | 0x2A);  // entry 5, another ASID
  mmio_write32(m, 0xF7000500, 0x0C003000 | kSz0);
  map(9, 0x00400000, 0x0C004000, kSz0);
  translation_on();
  // Entry 0 is passed over as not valid and entry 5 wins before entry 9 is reached; 0xA4 would
  // mean the later entry was used.
  EXPECT_EQ(dc_read8(m, 0x00400000), 0xA3);
}

TEST_F(Utlb, HotPathsLookUpOnce) {
  DCRuntime& m = rt();
  // a second look-up would take the translated address through entry 0 again
  map(0, 0x04000000, 0x05001000, kSz0);
  map(1, 0x00400000, 0x04000000, kSz0);
  m.vram[0] = 0x0A;
  m.vram[0x1000] = 0x0B;
  translation_on();
  // One look-up ends at VRAM offset 0 and reads 0x0A; a second would go on to 0x05001000.
  EXPECT_EQ(dc_read32_hot(m, 0x00400000), 0x0Au);
  EXPECT_EQ(dc_utlb_thread_hits(), 1u);
  dc_write32_hot(m, 0x00400004, 0x0C);
  EXPECT_EQ(m.vram[4], 0x0C);
  EXPECT_EQ(dc_utlb_thread_hits(), 2u);
  // The low word goes to the lower address. A 64-bit access counts as one hit, so this write and
  // the read back take the total from 2 to 4.
  dc_write64_fmov_hot(m, 0x00400008, 0x0000000E0000000Dull);
  EXPECT_EQ(m.vram[8], 0x0D);
  EXPECT_EQ(m.vram[12], 0x0E);
  EXPECT_EQ(dc_read64_fmov_hot(m, 0x00400008), 0x0000000E0000000Dull);
  EXPECT_EQ(dc_utlb_thread_hits(), 4u);
}

TEST_F(Utlb, MmucrTiInvalidatesEveryEntryAndIsConsumed) {
  DCRuntime& m = rt();
  // All 64 entries map the same page, so a single one surviving the invalidation would still
  // translate the read at the end.
  for (unsigned e = 0; e < 64; ++e) map(e, 0x00400000, 0x0C000000, kSz0);
  mmio_write32(m, 0xF7800000 | (63u << 8), 0x1234);
  EXPECT_EQ(mmio_read32(m, 0xF6003F00), 0x00400000u | kValid);
  EXPECT_EQ(mmio_read32(m, 0xF7803F00), 0x1234u);
  // The register store is indexed by the address with its top three bits cleared: 0xF6003F00
  // becomes 0x16003F00.
  EXPECT_EQ(m.mmio_regs[0x16003F00], 0x00400000u | kValid);

  // 5 is TI (4) with AT (1). TI acts once and reads back as zero, while AT stays on, so the later
  // read is a counted miss.
  mmio_write32(m, 0xFF000010, 0x00000005);
  EXPECT_EQ(mmio_read32(m, 0xFF000010), 0x00000001u);
  EXPECT_EQ(m.mmio_regs[0x1F000010], 0x00000001u);
  for (unsigned e = 0; e < 64; ++e) {
    EXPECT_EQ(dc_mmu_thread_state().utlb_addr[e], 0u);
    EXPECT_EQ(dc_mmu_thread_state().utlb_data[e], 0u);
    EXPECT_EQ(dc_mmu_thread_state().utlb_data2[e], 0u);
  }
  EXPECT_THROW(dc_read8(m, 0x00400000), std::runtime_error);
  EXPECT_EQ(dc_utlb_thread_misses(), 1u);
}

TEST_F(Utlb, AnotherMachineTakesTheRecordOverClean) {
  DCRuntime& a = rt();
  map(0, 0x00400000, 0x0C000000, kSz0);
  translation_on();
  dc_read8(a, 0x00400000);
  EXPECT_EQ(dc_mmu_thread_state().owner, &a);

  auto b = mlv_test::make_machine();
  auto c = mlv_test::make_machine();
  // a register access binds; memory accesses bind only when their own
  // machine has AT set
  mmio_read32(*b, 0x005F7000);
  EXPECT_EQ(dc_mmu_thread_state().owner, b.get());
  EXPECT_EQ(dc_mmu_thread_state().mmucr, 0u);
  EXPECT_EQ(dc_mmu_thread_state().utlb_addr[0], 0u);
  EXPECT_EQ(dc_utlb_thread_hits(), 0u);
  // Machine c has translation off, so its read leaves the record with b.
  dc_read8(*c, 0x8C000000);
  EXPECT_EQ(dc_mmu_thread_state().owner, b.get());
  // Machine a has AT set, so even an untranslated P1 address binds the record again, and MMUCR
  // comes back as 1 from a's own registers.
  dc_read8(a, 0x8C000000);
  EXPECT_EQ(dc_mmu_thread_state().owner, &a);
  EXPECT_EQ(dc_mmu_thread_state().mmucr, 1u);
}

TEST_F(Utlb, ADestroyedMachineLeavesNoTranslationBehind) {
  {
    auto gone = mlv_test::make_machine();
    mmio_write32(*gone, 0xF6000000, 0x00400000 | kValid);
    mmio_write32(*gone, 0xF7000000, 0x0C000000 | kSz0);
    mmio_write32(*gone, 0xFF000010, 1);
    // This translated read proves the mapping was live before the machine is destroyed at the end
    // of the block. A record that kept the owner pointer could match a new machine built at the
    // same address.
    EXPECT_EQ(dc_read8(*gone, 0x00400000), 0);
  }
  EXPECT_EQ(dc_mmu_thread_state().owner, nullptr);
  EXPECT_EQ(dc_mmu_thread_state().mmucr, 0u);
  EXPECT_EQ(dc_mmu_thread_state().utlb_addr[0], 0u);
  // a machine that never touches the registers sees no translation
  EXPECT_THROW(dc_read8(rt(), 0x00400000), std::runtime_error);
}

}  // namespace
