// The memory map's own rules beyond the window table: the hot paths, the
// store queues, the TA FIFO packets, the counters and device calls of each
// window, and the host bulk operations.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "machine_fixture.h"
#include "runtime/core/memory/ram_access.h"

using namespace maltavane_generated;

namespace {

class MemoryPaths : public mlv_test::MachineTest {};

TEST_F(MemoryPaths, HotWordsServeMainRamInEveryMirrorAndFallBackElsewhere) {
  DCRuntime& m = rt();
  dc_write32_hot(m, 0x8C000100, 0x11223344);
  EXPECT_EQ(dc_read32_hot(m, 0x0C000100), 0x11223344u);
  EXPECT_EQ(dc_read32_hot(m, 0xAD000100), 0x11223344u);
  EXPECT_EQ(m.ram[0x100], 0x44);
  EXPECT_EQ(m.ram[0x103], 0x11);
  EXPECT_EQ(m.ram_page_written[0], 1);

  // the last word of RAM is inline; two bytes further it does not fit and faults
  dc_write32_hot(m, 0x8CFFFFFC, 0xCAFEF00D);
  EXPECT_EQ(dc_read32_hot(m, 0x8CFFFFFC), 0xCAFEF00Du);
  EXPECT_EQ(m.ram_page_written[4095], 1);
  EXPECT_THROW(dc_read32_hot(m, 0x8CFFFFFE), std::runtime_error);

  // everything else goes through the generic path: video RAM, registers
  dc_write32_hot(m, 0xA5000040, 0x01020304);
  EXPECT_EQ(m.vram[0x40], 0x04);
  EXPECT_EQ(dc_read32_hot(m, 0x05000040), 0x01020304u);
  m.mmio_regs[0x005F7018] = 0x55AA;
  EXPECT_EQ(dc_read32_hot(m, 0xA05F7018), 0x55AAu);
}

TEST_F(MemoryPaths, FmovPairsAreLowWordFirst) {
  DCRuntime& m = rt();
  dc_write64_fmov_hot(m, 0x8C000200, 0x8877665544332211ull);
  EXPECT_EQ(dc_read32(m, 0x8C000200), 0x44332211u);
  EXPECT_EQ(dc_read32(m, 0x8C000204), 0x88776655u);
  EXPECT_EQ(dc_read64_fmov_hot(m, 0xAC000200), 0x8877665544332211ull);

  // at the end of one mirror the high word comes from the start of the next
  dc_write32(m, 0x8CFFFFFC, 0xAAAAAAAA);
  dc_write32(m, 0x8D000000, 0xBBBBBBBB);
  EXPECT_EQ(dc_read64_fmov_hot(m, 0x8CFFFFFC), 0xBBBBBBBBAAAAAAAAull);
  EXPECT_EQ(m.ram[0], 0xBB);

  // outside main RAM the pair is two word accesses
  dc_write64_fmov_hot(m, 0xA4000008, 0x0000000200000001ull);
  EXPECT_EQ(dc_read64_fmov_hot(m, 0xA4000008), 0x0000000200000001ull);
}

TEST_F(MemoryPaths, StoreQueueStoresAndTheirCounts) {
  DCRuntime& m = rt();
  dc_write32(m, 0xE0000038, 0x44332211);
  EXPECT_EQ(std::memcmp(m.sq + 56, "\x11\x22\x33\x44", 4), 0);
  EXPECT_EQ(m.sq_writes, 1u);
  dc_write32(m, 0xE000003E, 0xFFFFFFFF);  // would run past the second queue: counted, dropped
  EXPECT_EQ(m.sq_writes, 2u);
  EXPECT_EQ(m.sq[62], 0);
  EXPECT_EQ(m.sq[63], 0);

  dc_write16(m, 0xE0000000, 0x1234);
  EXPECT_EQ(m.sq[0], 0x34);
  EXPECT_EQ(m.sq[1], 0x12);
  EXPECT_EQ(m.sq_writes, 4u);

  dc_write32_hot(m, 0xE0000024, 0xA0B0C0D0);
  EXPECT_EQ(std::memcmp(m.sq + 36, "\xD0\xC0\xB0\xA0", 4), 0);
  EXPECT_EQ(m.sq_writes, 5u);

  // an 8-byte store into one queue counts two; at offset 0x1C it splits across the queues
  dc_write64_fmov_hot(m, 0xE0000008, 0x0807060504030201ull);
  EXPECT_EQ(std::memcmp(m.sq + 8, "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0);
  EXPECT_EQ(m.sq_writes, 7u);
  dc_write64_fmov_hot(m, 0xE000001C, 0x1817161514131211ull);
  EXPECT_EQ(std::memcmp(m.sq + 28, "\x11\x12\x13\x14\x15\x16\x17\x18", 8), 0);
  EXPECT_EQ(m.sq_writes, 9u);
}

TEST_F(MemoryPaths, EightLongStoresToTheTaFifoSubmitOnePacket) {
  DCRuntime& m = rt();
  m.ta_provenance_enabled = 1;
  m.cur_block_pc = 0x8C0ABCD0;
  u8 expected[32];
  for (u32 i = 0; i < 8; ++i) {
    const u32 word = 0xE0000000u | (i * 0x01010101u);
    std::memcpy(expected + 4 * i, &word, 4);
    EXPECT_TRUE(m.ta_stream.empty()) << "submitted early, before word " << i;
    dc_write32(m, 0x10000000 + 4 * i, word);
  }
  ASSERT_EQ(m.ta_stream.size(), 1u);
  EXPECT_EQ(std::memcmp(m.ta_stream[0].bytes, expected, 32), 0);
  EXPECT_EQ(m.ta_stream_tags[0] & 0x3F, 3);
  ASSERT_EQ(m.ta_provenance.size(), 1u);
  EXPECT_EQ(m.ta_provenance[0], 0x8C0ABCD0u);
  EXPECT_EQ(m.ta_fifo_fill, 0u);

  // the next packet starts from an empty fill, through any mirror of the window
  for (u32 i = 0; i < 7; ++i) dc_write32_hot(m, 0xB0400000 + 4 * i, i);
  EXPECT_EQ(m.ta_stream.size(), 1u);
  EXPECT_EQ(m.ta_fifo_fill, 28u);
  dc_write32_hot(m, 0xB040001C, 7);
  EXPECT_EQ(m.ta_stream.size(), 2u);
}

TEST_F(MemoryPaths, NarrowStoresToTheTaFifoFault) {
  DCRuntime& m = rt();
  EXPECT_THROW(dc_write8(m, 0x10000000, 1), std::runtime_error);
  EXPECT_THROW(dc_write16(m, 0x10000000, 1), std::runtime_error);
  EXPECT_EQ(m.ta_fifo_fill, 0u);
}

TEST_F(MemoryPaths, StoresIntoTheCacheArraysNeverReachTheTaFifo) {
  DCRuntime& m = rt();
  for (u32 i = 0; i < 8; ++i) dc_write32(m, 0xF0000000 + 4 * i, 0xE0000000u);
  EXPECT_TRUE(m.ta_stream.empty());
  EXPECT_EQ(m.ta_fifo_fill, 0u);
  EXPECT_EQ(m.mmio_writes, 8u);
}

TEST_F(MemoryPaths, RomAndFontReadsAreCounted) {
  DCRuntime& m = rt();
  m.boot_rom[0x10] = 0x5A;
  m.font_rom[0x10] = 0xA5;  // below the first glyph: never synthesised over
  EXPECT_EQ(dc_read8(m, 0xA0000010), 0x5A);
  EXPECT_EQ(dc_read32(m, 0x80000010), 0x5Au);
  EXPECT_EQ(m.boot_rom_reads, 2u);
  EXPECT_EQ(dc_read8(m, 0xA0100010), 0xA5);
  EXPECT_EQ(m.font_rom_reads, 1u);
  EXPECT_EQ(m.boot_rom_reads, 2u);
}

TEST_F(MemoryPaths, VideoRamStoresAreReported) {
  DCRuntime& m = rt();
  const u64 epoch = m.vram_write_epoch;
  dc_write8(m, 0xA4000001, 1);
  dc_write16(m, 0xA5000002, 2);
  dc_write32(m, 0xA4000004, 3);
  EXPECT_EQ(m.vram_write_epoch - epoch, 3u);
  EXPECT_EQ(dc_read16(m, 0x05000002), 2);
  EXPECT_EQ(m.vram_write_epoch - epoch, 3u) << "a read reported a store";
}

TEST_F(MemoryPaths, SoundRamStoresCountStoresAndBytes) {
  DCRuntime& m = rt();
  dc_write8(m, 0x00800000, 1);
  dc_write16(m, 0xA0A00002, 0x0202);
  dc_write32(m, 0x00810000, 0x03030303);
  EXPECT_EQ(m.sh4_aica_writes, 3u);
  EXPECT_EQ(m.sh4_aica_bytes, 7u);
  EXPECT_EQ(m.aica_ram[2], 0x02);
  EXPECT_EQ(m.aica_ram[0x10000], 0x03);
}

TEST_F(MemoryPaths, ModemTakesOnlyTheLowByteAndFaultsNothing) {
  DCRuntime& m = rt();
  EXPECT_NO_THROW(dc_write32(m, 0x00600001, 0xFFFFFF41));
  EXPECT_EQ(dc_read16(m, 0x00600001) & 0xFF00, 0) << "the modem byte is zero-extended";
  EXPECT_EQ(m.mmio_reads + m.mmio_writes, 0u);
}

TEST_F(MemoryPaths, UnassignedAreaReadsZeroAndIgnoresStores) {
  DCRuntime& m = rt();
  dc_write32(m, 0x01000000, 0xFFFFFFFF);
  EXPECT_EQ(dc_read32(m, 0x01000000), 0u);
  EXPECT_EQ(dc_read8(m, 0x01000000), 0u);
}

TEST_F(MemoryPaths, BulkLoadsFillWindowsWithoutMarkingPages) {
  DCRuntime& m = rt();
  const u8 data[6] = {1, 2, 3, 4, 5, 6};
  dc_load_bytes(m, 0x8C010000, data, sizeof data);
  EXPECT_EQ(std::memcmp(&m.ram[0x10000], data, 6), 0);
  EXPECT_EQ(m.ram_page_written[0x10], 0);

  const u64 epoch = m.vram_write_epoch;
  dc_load_bytes(m, 0xA4001000, data, sizeof data);
  EXPECT_EQ(m.vram[0x1005], 6);
  EXPECT_EQ(m.vram_write_epoch - epoch, 1u) << "one report for the whole span";

  dc_load_bytes(m, 0x00A00100, data, sizeof data);
  EXPECT_EQ(m.aica_ram[0x100], 1);
  EXPECT_EQ(m.sh4_aica_writes, 1u);
  EXPECT_EQ(m.sh4_aica_bytes, 6u);

  dc_load_bytes(m, 0x7C000010, data, sizeof data);
  EXPECT_EQ(m.oc_ram[0x15], 6);

  // elsewhere byte by byte through the store path: the store queues count each byte
  dc_load_bytes(m, 0xE0000000, data, sizeof data);
  EXPECT_EQ(std::memcmp(m.sq, data, 6), 0);
  EXPECT_EQ(m.sq_writes, 6u);

  // a span over the end of main RAM goes byte by byte into the next mirror, marking pages
  dc_load_bytes(m, 0x8CFFFFFE, data, 4);
  EXPECT_EQ(m.ram[0xFFFFFF], 2);
  EXPECT_EQ(m.ram[0x000001], 4);
  EXPECT_EQ(m.ram_page_written[0], 1);
}

TEST_F(MemoryPaths, BulkLoadRejectsNullDataBeforeCopying) {
  DCRuntime& m = rt();
  EXPECT_NO_THROW(dc_load_bytes(m, 0x8C000000, nullptr, 0));
  try {
    dc_load_bytes(m, 0x8C000000, nullptr, 4);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "dc_load_bytes received null data");
  }
  EXPECT_THROW(dc_load_bytes(m, 0x02000000, reinterpret_cast<const u8*>("x"), 1), std::runtime_error);
}

TEST_F(MemoryPaths, ZeroFill) {
  DCRuntime& m = rt();
  std::memset(&m.ram[0x2000], 0xFF, 16);
  std::memset(m.sq, 0xFF, sizeof m.sq);
  dc_zero_bytes(m, 0xAC002004, 8);
  EXPECT_EQ(m.ram[0x2003], 0xFF);
  EXPECT_EQ(m.ram[0x2004], 0);
  EXPECT_EQ(m.ram[0x200B], 0);
  EXPECT_EQ(m.ram[0x200C], 0xFF);
  EXPECT_EQ(m.ram_page_written[2], 0);
  dc_zero_bytes(m, 0xE0000020, 4);
  EXPECT_EQ(m.sq[32], 0);
  EXPECT_EQ(m.sq[36], 0xFF);
  dc_zero_bytes(m, 0x00800000, 16);
  EXPECT_EQ(m.sh4_aica_bytes, 16u);
  EXPECT_THROW(dc_zero_bytes(m, 0x02000000, 1), std::runtime_error);
}

TEST_F(MemoryPaths, CStrings) {
  DCRuntime& m = rt();
  dc_load_bytes(m, 0x8C000000, reinterpret_cast<const u8*>("abcd"), 4);
  EXPECT_THROW(dc_read_c_string(m, 0x8C000000, 4), std::runtime_error);
  dc_write8(m, 0x8C000003, 0);
  EXPECT_EQ(dc_read_c_string(m, 0x8C000000, 4), "abc");
  EXPECT_EQ(dc_read_c_string(m, 0x8C000003, 1), "");
  try {
    dc_read_c_string(m, 0x8C000003, 0);
    FAIL() << "max 0 must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Dreamcast C string exceeded maximum length");
  }
  // bytes are read one at a time, so a string may run on into the next mirror
  dc_load_bytes(m, 0x8CFFFFFE, reinterpret_cast<const u8*>("xyz"), 4);
  EXPECT_EQ(dc_read_c_string(m, 0x8CFFFFFE, 8), "xyz");
  // and a string running off the map faults at the first unmapped byte
  dc_load_bytes(m, 0x047FFFFE, reinterpret_cast<const u8*>("ab"), 2);
  EXPECT_THROW(dc_read_c_string(m, 0x047FFFFE, 8), std::runtime_error);
}

struct RamSpanCase {
  u32 addr;
  u64 len;
  bool inside;
  u64 offset;
};

TEST_F(MemoryPaths, MainRamSpans) {
  const RamSpanCase cases[] = {
      {0x8C000000, 16, true, 0},     {0xAC001234, 1, true, 0x1234},    {0x0FFFFFFF, 1, true, 0xFFFFFF},
      {0x0FFFFFFF, 2, false, 0},     {0x8C000000, 0x1000000, true, 0}, {0x8C000001, 0x1000000, false, 0},
      {0x8C000000, ~0ull, false, 0}, {0x04000000, 1, false, 0},        {0x8CFFFFFE, 2, true, 0xFFFFFE},
      {0x10000000, 0, false, 0},
  };
  for (const RamSpanCase& c : cases) {
    u64 offset = 0x5555;
    EXPECT_EQ(main_ram_offset(c.addr, c.len, offset), c.inside) << std::hex << c.addr << " len " << c.len;
    EXPECT_EQ(offset, c.inside ? c.offset : 0x5555u) << std::hex << c.addr;
  }
  EXPECT_EQ(physical_address(0xAC012345), 0x0C012345u);
}

// The main-RAM window test by its definition: area 3 of the physical address
// (bits 26-28), 16 MiB mirrored four times, the whole access inside one mirror.
TEST(RamWindow, OneCompareAgreesWithTheAreaAndMirrorRule) {
  const auto by_rule = [](u32 a, u32 n) {
    const u32 p = a & 0x1FFFFFFFu;
    return (p >> 26) == 3 && (p & 0xFFFFFFu) + n <= kRamSize;
  };
  const u32 bases[] = {0x0C000000u, 0x0D000000u, 0x0E000000u, 0x0F000000u, 0x0B000000u, 0x10000000u,
                       0x00000000u, 0x04000000u, 0x14000000u, 0x1C000000u, 0x1F000000u};
  const u32 regions[] = {0x00000000u, 0x20000000u, 0x80000000u, 0xA0000000u, 0xC0000000u, 0xE0000000u};
  const u32 offsets[] = {0u,        1u,        2u,        3u,        0xFFFu,    0x1000u,  0x123456u,
                         0xFFFFF8u, 0xFFFFFBu, 0xFFFFFCu, 0xFFFFFDu, 0xFFFFFEu, 0xFFFFFFu};
  for (u32 region : regions)
    for (u32 base : bases)
      for (u32 off : offsets)
        for (u32 n : {1u, 2u, 4u, 8u}) {
          const u32 a = region | base | off;
          EXPECT_EQ(ram_direct(a, n), by_rule(a, n)) << std::hex << a << " n=" << n;
          // the mask as a value: the same offset open, outside the window shut
          EXPECT_EQ(ram_offset_masked(a, kRamWindowMask), ram_offset(a)) << std::hex << a;
          EXPECT_GT(ram_offset_masked(a, 0), kRamSize - n) << std::hex << a;
          // the base taken off before the mask: the same test and offset
          EXPECT_EQ(ram_offset_base_first(a) <= kRamSize - n, by_rule(a, n)) << std::hex << a << " n=" << n;
          if (by_rule(a, n)) {
            EXPECT_EQ(ram_offset_base_first(a), ram_offset(a)) << std::hex << a;
          }
          if (by_rule(a, n)) {
            EXPECT_EQ(ram_offset(a), a & 0xFFFFFFu) << std::hex << a;
          }
        }
  // a spread of every other address
  u32 x = 0x12345678u;
  for (int i = 0; i < 100000; ++i) {
    x = x * 1664525u + 1013904223u;
    for (u32 n : {1u, 2u, 4u, 8u}) {
      ASSERT_EQ(ram_direct(x, n), by_rule(x, n)) << std::hex << x << " n=" << n;
      ASSERT_GT(ram_offset_masked(x, 0), kRamSize - n) << std::hex << x;
      ASSERT_EQ(ram_offset_base_first(x) <= kRamSize - n, by_rule(x, n)) << std::hex << x << " n=" << n;
    }
  }
}

}  // namespace
