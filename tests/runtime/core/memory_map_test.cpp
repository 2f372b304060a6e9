// Every window and mirror of the guest memory map at every width: where an
// access lands, what it reads, what it stores, and where it faults.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "runtime/core/memory/guest_map.h"

using namespace maltavane_generated;

namespace {

using W = GuestWindow;
// Runs a table of guest accesses against both the address decoder and the real read and write
// functions. A row gives address, width and direction together with the window and offset where
// the access must land. For a read, the test plants a known pattern straight in the backing memory
// and expects it back through the guest address. For a store, it snapshots the memories and
// counters first, writes through the guest address, and then inspects the backing memory or the
// side effects of that window. Rows marked unmapped must throw, and their stores must leave the
// snapshot unchanged.
constexpr GuestAccess R = GuestAccess::Read;
constexpr GuestAccess Wr = GuestAccess::Write;

// The expected window depends on direction and width as well as address: 0xE0000000 is a store
// queue for stores but boot ROM for reads. For registers the offset is the physical address
// rounded down to its word, so 0xA05F7002 gives 0x005F7000. Unmapped rows carry offset 0, which
// the test does not use.
struct MapCase {
  u32 addr;
  unsigned width;
  GuestAccess access;
  GuestWindow window;
  u32 offset;  // byte offset in the memory, store-queue index, TA packet byte, or register key
};

// GoogleTest uses this to print the parameter of a failing row, for example "read32@0xc000000".
// The width is written before std::hex, so on a decimal stream it stays decimal.
std::ostream& operator<<(std::ostream& os, const MapCase& c) {
  return os << (c.access == R ? "read" : "write") << c.width * 8 << "@0x" << std::hex << c.addr;
}

// clang-format off
const MapCase kCases[] = {
    // main RAM: all four mirrors, the P1/P2/P3 aliases, the last word, straddles
    {0x0C000000, 1, R, W::MainRam, 0x000000},   {0x0C000000, 2, R, W::MainRam, 0x000000},
    {0x0C000000, 4, R, W::MainRam, 0x000000},   {0x8C000010, 4, R, W::MainRam, 0x000010},
    {0xAC123456, 2, R, W::MainRam, 0x123456},   {0xCC000100, 4, R, W::MainRam, 0x000100},
    {0x0DABCDE0, 4, R, W::MainRam, 0xABCDE0},   {0x0E000004, 1, R, W::MainRam, 0x000004},
    {0x8FFFFFFC, 4, R, W::MainRam, 0xFFFFFC},   {0x6C000020, 4, R, W::MainRam, 0x000020},
    {0x8CFFFFFC, 4, R, W::MainRam, 0xFFFFFC},   {0x8CFFFFFE, 4, R, W::Unmapped, 0},
    {0x8CFFFFFE, 2, R, W::MainRam, 0xFFFFFE},   {0x8CFFFFFF, 1, R, W::MainRam, 0xFFFFFF},
    {0x8CFFFFFF, 2, R, W::Unmapped, 0},         {0x8C000000, 1, Wr, W::MainRam, 0x000000},
    {0x8C000002, 2, Wr, W::MainRam, 0x000002},  {0xAD000FFE, 4, Wr, W::MainRam, 0x000FFE},
    {0x8CFFFFFC, 4, Wr, W::MainRam, 0xFFFFFC},  {0x0F7FFFFF, 1, Wr, W::MainRam, 0x7FFFFF},
    {0x8CFFFFFE, 4, Wr, W::Unmapped, 0},        {0x8CFFFFFF, 2, Wr, W::Unmapped, 0},
    // video RAM: two linear windows of 8 MiB, nothing between or after them
    {0x04000000, 4, R, W::Vram, 0x000000},      {0xA4000010, 2, R, W::Vram, 0x000010},
    {0x047FFFFC, 4, R, W::Vram, 0x7FFFFC},      {0x047FFFFE, 4, R, W::Unmapped, 0},
    {0x05000000, 1, R, W::Vram, 0x000000},      {0xA57FFFFF, 1, R, W::Vram, 0x7FFFFF},
    {0x04800000, 4, R, W::Unmapped, 0},         {0x05800000, 1, R, W::Unmapped, 0},
    {0xA4000020, 4, Wr, W::Vram, 0x000020},     {0x05000011, 1, Wr, W::Vram, 0x000011},
    {0x047FFFFE, 2, Wr, W::Vram, 0x7FFFFE},     {0x047FFFFE, 4, Wr, W::Unmapped, 0},
    {0xE4000100, 4, Wr, W::Vram, 0x000100},     {0xE57FFFFC, 4, Wr, W::Vram, 0x7FFFFC},
    {0xA5000FFE, 4, Wr, W::Vram, 0x000FFE},     {0xA57FFFFE, 4, Wr, W::Unmapped, 0},
    {0xA4800000, 4, Wr, W::Unmapped, 0},        {0x05800000, 1, Wr, W::Unmapped, 0},
    // sound RAM: four mirrors of 2 MiB; an access across a mirror boundary fits none
    {0x00800000, 4, R, W::SoundRam, 0x000000},  {0xA0800010, 2, R, W::SoundRam, 0x000010},
    {0x00A00010, 4, R, W::SoundRam, 0x000010},  {0x00FFFFFC, 4, R, W::SoundRam, 0x1FFFFC},
    {0x009FFFFF, 1, R, W::SoundRam, 0x1FFFFF},  {0x009FFFFE, 4, R, W::Unmapped, 0},
    {0x00800040, 4, Wr, W::SoundRam, 0x000040}, {0xA0E00001, 1, Wr, W::SoundRam, 0x000001},
    {0x00C00002, 2, Wr, W::SoundRam, 0x000002},
    // boot ROM and font area: read-only; stores are ignored while they fit the 2 MiB
    {0x00000000, 4, R, W::BootRom, 0x00000},    {0xA0000010, 2, R, W::BootRom, 0x00010},
    {0x800FFFFC, 4, R, W::BootRom, 0xFFFFC},    {0x000FFFFE, 4, R, W::Unmapped, 0},
    {0x00100000, 1, R, W::FontRom, 0x00000},    {0xA01FFFFC, 4, R, W::FontRom, 0xFFFFC},
    {0x001FFFFE, 4, R, W::Unmapped, 0},         {0x00000000, 4, Wr, W::Rom, 0x00000},
    {0xA0100020, 1, Wr, W::Rom, 0x100020},      {0x000FFFFE, 4, Wr, W::Rom, 0xFFFFE},
    {0x001FFFFE, 4, Wr, W::Unmapped, 0},
    // operand-cache RAM: by the full address, 16 KiB mirrored through 0x7C000000-0x7FFFFFFF
    {0x7C000000, 4, R, W::OcRam, 0x0000},       {0x7C003FFC, 4, R, W::OcRam, 0x3FFC},
    {0x7FFFC010, 2, R, W::OcRam, 0x0010},       {0x7C003FFE, 4, R, W::Unmapped, 0},
    {0x7C000100, 4, Wr, W::OcRam, 0x0100},      {0x7E001233, 1, Wr, W::OcRam, 0x1233},
    // modem: one byte at every width
    {0x00600000, 1, R, W::Modem, 0x000},        {0x00600001, 2, R, W::Modem, 0x001},
    {0xA06007FC, 4, R, W::Modem, 0x7FC},        {0x00600800, 4, R, W::Unmapped, 0},
    {0x00600001, 4, Wr, W::Modem, 0x001},       {0x00600002, 1, Wr, W::Modem, 0x002},
    // 0x01000000-0x01FFFFFF reads 0, stores vanish
    {0x01000000, 1, R, W::Unassigned, 0},       {0x01000000, 4, R, W::Unassigned, 0},
    {0xA1FFFFFC, 4, R, W::Unassigned, 0},       {0x01000000, 4, Wr, W::Unassigned, 0},
    {0x01800001, 2, Wr, W::Unassigned, 0},
    // store queues: stores only, index = bit 5 * 32 + low 5 bits, mirrored over 64 MiB
    {0xE0000000, 1, Wr, W::StoreQueue, 0},      {0xE0000000, 2, Wr, W::StoreQueue, 0},
    {0xE0000038, 4, Wr, W::StoreQueue, 56},     {0xE000003E, 4, Wr, W::StoreQueue, 62},
    {0xE0000020, 4, Wr, W::StoreQueue, 32},     {0xE3FFFFE4, 4, Wr, W::StoreQueue, 36},
    {0xE3FFFFC4, 1, Wr, W::StoreQueue, 4},      {0xE0000000, 4, R, W::BootRom, 0},
    // TA FIFO window: long stores only
    {0x10000000, 4, Wr, W::TaFifo, 0x00},       {0x1000001C, 4, Wr, W::TaFifo, 0x1C},
    {0xB07FFFE4, 4, Wr, W::TaFifo, 0x04},       {0x10000000, 1, Wr, W::Unmapped, 0},
    {0x10000000, 2, Wr, W::Unmapped, 0},        {0x10000000, 4, R, W::Unmapped, 0},
    {0x10800000, 4, Wr, W::Unmapped, 0},
    // register space: the generic store behind it, narrow accesses as lanes of the word
    {0x005F7000, 4, R, W::Registers, 0x005F7000}, {0xA05F7002, 2, R, W::Registers, 0x005F7000},
    {0x005F7003, 1, R, W::Registers, 0x005F7000}, {0x005F0000, 4, R, W::Registers, 0x005F0000},
    {0xFF000020, 4, R, W::Registers, 0x1F000020}, {0xFF000021, 1, R, W::Registers, 0x1F000020},
    {0x005F7000, 4, Wr, W::Registers, 0x005F7000}, {0x005F7001, 1, Wr, W::Registers, 0x005F7000},
    {0xA05F7002, 2, Wr, W::Registers, 0x005F7000}, {0xFF000020, 4, Wr, W::Registers, 0x1F000020},
    // the on-chip area from 0xF0000000 stays with the registers (no TA FIFO behind it)
    {0xF0000000, 4, Wr, W::Registers, 0x10000000}, {0xF4000000, 4, Wr, W::Registers, 0x14000000},
    {0x1F000020, 4, R, W::Unmapped, 0},         {0x0071000C, 4, R, W::Unmapped, 0},
    // nothing there
    {0x00200000, 4, R, W::Unmapped, 0},         {0x02000000, 1, R, W::Unmapped, 0},
    {0x1C000000, 4, R, W::Unmapped, 0},         {0x00200000, 1, Wr, W::Unmapped, 0},
    {0x0A000000, 4, Wr, W::Unmapped, 0},        {0x08000000, 2, Wr, W::Unmapped, 0},
};
// clang-format on

u8* memory_of(DCRuntime& rt, GuestWindow w) {
  // A null result means the window has no plain byte array to compare, and the test uses it to
  // choose its other checks. W::Rom also gives null, although the ROM arrays exist, because a
  // store there must not be expected to read back.
  switch (w) {
    case W::MainRam: return rt.ram.data();
    case W::Vram: return rt.vram.data();
    case W::SoundRam: return rt.aica_ram.data();
    case W::BootRom: return rt.boot_rom.data();
    case W::FontRom: return rt.font_rom.data();
    case W::OcRam: return rt.oc_ram.data();
    default: return nullptr;
  }
}

// Narrow results widen to u32, so one comparison serves all widths. Any width other than 1 or 2 is
// taken as 32 bits.
u32 read_width(DCRuntime& rt, u32 addr, unsigned width) {
  switch (width) {
    case 1: return dc_read8(rt, addr);
    case 2: return dc_read16(rt, addr);
    default: return dc_read32(rt, addr);
  }
}

// Narrow stores keep only the low bits of the value, so a caller that compares the result must
// mask its expected value in the same way.
void write_width(DCRuntime& rt, u32 addr, unsigned width, u32 value) {
  switch (width) {
    case 1: dc_write8(rt, addr, static_cast<u8>(value)); break;
    case 2: dc_write16(rt, addr, static_cast<u16>(value)); break;
    default: dc_write32(rt, addr, value); break;
  }
}

// Width 4 is handled apart because shifting a 32-bit one by 32 is undefined in C++. Width 2 gives
// 0x10000 - 1 = 0xFFFF.
u32 width_mask(unsigned width) { return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

// Builds the value byte by byte, so the result does not depend on the byte order of the host:
// bytes A1 B4 give 0xB4A1.
u32 little_endian(const u8* p, unsigned width) {
  u32 v = 0;
  for (unsigned i = 0; i < width; ++i) v |= static_cast<u32>(p[i]) << (8 * i);
  return v;
}

// Snapshot of every memory, to show that a case touched nothing it should not.
struct Memories {
  // Copies the whole contents, the 16 MiB of main RAM included, so the snapshot stays independent
  // of later stores. It has to be built before the store under test.
  explicit Memories(const DCRuntime& rt)
      : ram(rt.ram.begin(), rt.ram.end()),
        vram(rt.vram.begin(), rt.vram.end()),
        aica(rt.aica_ram.begin(), rt.aica_ram.end()),
        boot(rt.boot_rom.begin(), rt.boot_rom.end()),
        font(rt.font_rom.begin(), rt.font_rom.end()),
        oc(rt.oc_ram.begin(), rt.oc_ram.end()),
        regs(rt.mmio_regs) {
    // The sizes are those of the snapshot's own arrays, so the runtime must provide at least 64
    // store-queue bytes and 32 FIFO bytes.
    std::memcpy(sq, rt.sq, sizeof sq);
    std::memcpy(ta, rt.ta_fifo_buf, sizeof ta);
  }
  // Compares contents only. Counters, page marks and the FIFO fill are left out, so a ROM store
  // that raises its count still passes as unchanged. The three-iterator std::equal needs the
  // runtime buffers to be no shorter than they were at the snapshot.
  bool same(const DCRuntime& rt) const {
    return std::equal(ram.begin(), ram.end(), rt.ram.begin()) &&
           std::equal(vram.begin(), vram.end(), rt.vram.begin()) &&
           std::equal(aica.begin(), aica.end(), rt.aica_ram.begin()) &&
           std::equal(boot.begin(), boot.end(), rt.boot_rom.begin()) &&
           std::equal(font.begin(), font.end(), rt.font_rom.begin()) &&
           std::equal(oc.begin(), oc.end(), rt.oc_ram.begin()) && regs == rt.mmio_regs &&
           std::memcmp(sq, rt.sq, sizeof sq) == 0 && std::memcmp(ta, rt.ta_fifo_buf, sizeof ta) == 0;
  }
  std::vector<u8> ram, vram, aica, boot, font, oc;
  std::unordered_map<u32, u32> regs;
  u8 sq[64];
  u8 ta[32];
};

// GoogleTest builds a new fixture object for each table row and hands the row over through
// GetParam.
class MemoryMapTable : public mlv_test::MachineTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MemoryMapTable, LandsWhereTheMapSays) {
  const MapCase c = GetParam();
  DCRuntime& m = rt();
  // Only the window of the decoder's answer is compared here; the offset is proved by the real
  // access below. A mismatch does not stop the test, so that access still runs.
  EXPECT_EQ(guest_decode(c.addr, c.width, c.access).window, c.window);

  if (c.access == R) {
    u32 expected = 0;
    if (u8* mem = memory_of(m, c.window)) {
      // Every byte position gets its own value: A1, B4, C7, DA, which a 32-bit read must return as
      // 0xDAC7B4A1. A wrong offset or byte order therefore cannot match.
      for (unsigned i = 0; i < c.width; ++i) mem[c.offset + i] = static_cast<u8>(0xA1 + 0x13 * i);
      expected = little_endian(mem + c.offset, c.width);
    } else if (c.window == W::Registers) {
      m.mmio_regs[c.offset] = 0xA1B2C3D4u;
      // The low address bits choose the lane. A 16-bit read at 0xA05F7002 shifts by 2 * 8 = 16 and
      // expects 0xA1B2; a byte read at 0x005F7003 shifts by 24 and expects 0xA1.
      const unsigned shift = c.width == 4 ? 0 : (c.addr & (4 - c.width)) * 8;
      expected = (0xA1B2C3D4u >> shift) & width_mask(c.width);
    } else if (c.window == W::Modem && c.offset < 0x400) {
      // Bit 2 of the offset chooses the byte, so offsets 0x000 and 0x001 both expect 0x02. Offset
      // 0x7FC lies beyond the 0x400 limit and keeps the expected 0, as the unassigned area does.
      expected = ((c.offset >> 2) & 1) ? 0x10u : 0x02u;  // the built-in modem's identification bytes
    }
    const u64 reads_before = m.mmio_reads;
    if (c.window == W::Unmapped) {
      EXPECT_THROW(read_width(m, c.addr, c.width), std::runtime_error);
      return;
    }
    EXPECT_EQ(read_width(m, c.addr, c.width), expected);
    // Only register reads may move this counter; a read served by a memory, the modem or the
    // unassigned area must leave it alone.
    EXPECT_EQ(m.mmio_reads - reads_before, c.window == W::Registers ? 1u : 0u);
    return;
  }

  // Masked up front so the same number can be stored and compared: 0xF6 for a byte, 0xE5F6 for 16
  // bits.
  const u32 value = 0xC3D4E5F6u & width_mask(c.width);
  // A known old word makes the lanes that a narrow store must preserve visible. It shares no byte
  // with the stored value.
  if (c.window == W::Registers) m.mmio_regs[c.offset] = 0x11223344u;
  const Memories before(m);
  const u64 sq_before = m.sq_writes;
  // This counter is process-wide and carries over from earlier rows, so only its difference has a
  // meaning.
  const u64 rom_before = bios_rom_write_count();
  const u64 vram_epoch_before = m.vram_write_epoch;
  if (c.window == W::Unmapped) {
    EXPECT_THROW(write_width(m, c.addr, c.width, value), std::runtime_error);
    // The fault has to come before the first byte is stored. At 0x8CFFFFFE a 32-bit store has two
    // bytes that would still fit, and they must not be written.
    EXPECT_TRUE(before.same(m)) << "a faulting store changed memory";
    return;
  }
  ::testing::internal::CaptureStderr();
  write_width(m, c.addr, c.width, value);
  ::testing::internal::GetCapturedStderr();

  if (u8* mem = memory_of(m, c.window)) {
    EXPECT_EQ(little_endian(mem + c.offset, c.width), value);
    if (c.window == W::MainRam) {
      // The first and last byte can lie on different 4 KiB pages. The store of 4 bytes at offset
      // 0x000FFE ends at 0x001001, so pages 0 and 1 must both be marked.
      EXPECT_EQ(m.ram_page_written[c.offset >> 12], 1);
      EXPECT_EQ(m.ram_page_written[(c.offset + c.width - 1) >> 12], 1);
    }
    if (c.window == W::Vram) {
      // one note per store: every page it covers takes the new generation
      EXPECT_EQ(m.vram_write_epoch, vram_epoch_before + 1);
      // A store across a page boundary still raises the epoch once, so both pages it touches must
      // hold the same generation.
      EXPECT_EQ(m.vram_page_info.generation[c.offset >> 12], m.vram_write_epoch);
      EXPECT_EQ(m.vram_page_info.generation[(c.offset + c.width - 1) >> 12], m.vram_write_epoch);
    }
    return;
  }
  switch (c.window) {
    case W::StoreQueue:
      // A 16-bit store counts as two and the other widths as one. A store that overruns the queues
      // is counted too.
      EXPECT_EQ(m.sq_writes - sq_before, c.width == 2 ? 2u : 1u);
      // Offset 56 with 4 bytes ends at 60 and is kept; offset 62 would end at 66, past the 64
      // bytes, and is dropped whole.
      if (c.offset + c.width <= 64) {
        EXPECT_EQ(little_endian(m.sq + c.offset, c.width), value);
      } else {
        EXPECT_TRUE(before.same(m)) << "an overrunning store-queue store was kept";
      }
      break;
    case W::TaFifo:
      // the fill is the end of the highest word stored; at 32 the packet goes out
      EXPECT_EQ(little_endian(m.ta_fifo_buf + c.offset, 4), value);
      // One store at offset 0x1C is enough to send a packet, since 28 + 4 = 32, and the fill
      // returns to 0. A store at 0x04 leaves the fill at 8 and sends nothing.
      EXPECT_EQ(m.ta_fifo_fill, c.offset + 4u == 32 ? 0u : c.offset + 4u);
      EXPECT_EQ(m.ta_stream.size(), c.offset + 4u == 32 ? 1u : 0u);
      break;
    case W::Registers: {
      const unsigned shift = c.width == 4 ? 0 : (c.addr & (4 - c.width)) * 8;
      // The lane marks the bits that the store may replace. A byte store of 0xF6 at 0x005F7001 has
      // lane 0x0000FF00 and turns 0x11223344 into 0x1122F644.
      const u32 lane = width_mask(c.width) << shift;
      EXPECT_EQ(m.mmio_regs[c.offset], (0x11223344u & ~lane) | (value << shift));
      break;
    }
    case W::Rom:
      // One store counts once whatever its width, even the one at 0x000FFFFE that runs from the
      // boot ROM into the font area.
      EXPECT_EQ(bios_rom_write_count() - rom_before, 1u);
      EXPECT_TRUE(before.same(m));
      break;
    default:  // modem and the unassigned area keep nothing in the machine's memories
      EXPECT_TRUE(before.same(m));
      break;
  }
}

// A new row in the table becomes a test without further registration. The generated names end in
// the row index, so inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(EveryWindow, MemoryMapTable, ::testing::ValuesIn(kCases));

}  // namespace
