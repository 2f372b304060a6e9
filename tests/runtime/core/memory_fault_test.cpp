// The two reports of the memory map: the fault on an unmapped address and
// the rate-limited log of ignored ROM stores.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "machine_fixture.h"

using namespace maltavane_generated;

namespace {

// Provokes faulting guest accesses and ignored ROM stores, then compares the exact text of the
// exception and of stderr. An access goes through fault_text, which turns the exception into a
// string, while GoogleTest's stderr capture is opened before the access and read after it. The
// guest pc expected in a report comes from the recorded tick context if there is one, and
// otherwise from cur_block_pc, so the tests set these before they touch memory.
class MemoryFault : public mlv_test::MachineTest {};

// Width 1 selects the byte access and any other width the 32-bit one. An access that succeeds
// yields "no fault", so a missing exception shows up as a text mismatch.
std::string fault_text(DCRuntime& m, u32 addr, bool write, unsigned width) {
  try {
    if (write) {
      width == 1 ? dc_write8(m, addr, 0x5A) : dc_write32(m, addr, 0x5A);
    } else {
      width == 1 ? static_cast<void>(dc_read8(m, addr)) : static_cast<void>(dc_read32(m, addr));
    }
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no fault";
}

TEST_F(MemoryFault, ReportNamesAddressWidthAndTheTickContextsPc) {
  DCRuntime& m = rt();
  SH4Context ctx{};
  ctx.pc = 0x8C0123A0;
  ctx.pr = 0x8C000ABC;
  ctx.sr = 0x400000F0;
  ctx.gbr = 0x8C200000;
  ctx.fpul = 0x3F800000;
  // The dump prints fpscr without zero padding, so this value appears as 0x40001.
  ctx.fpscr = 0x00040001;
  // The register number is repeated in all four bytes, for example R10 = 0x0A0A0A0A, so swapped
  // registers show in the dump.
  for (u32 n = 0; n < 16; ++n) ctx.r[n] = n * 0x01010101u;
  m.cur_block_pc = 0x8C777770;  // not used while a tick context exists
  // The context is a local passed by address, so it must stay alive until the fault has been
  // reported.
  dc_set_current_tick_context(&ctx);

  ::testing::internal::CaptureStderr();
  // The physical address drops the top three bits: 0xA2000000 & 0x1FFFFFFF = 0x02000000.
  const std::string text = fault_text(m, 0xA2000000, false, 4);
  const std::string dump = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text,
            "Dreamcast memory access is outside mapped RAM/VRAM/MMIO: address=0xA2000000 physical=0x02000000 "
            "width=4 guest_pc=0x8C0123A0");
  EXPECT_EQ(dump,
            "[MLV SH4-FAULT] pc=0x8C0123A0 pr=0x8C000ABC sr=0x400000F0 gbr=0x8C200000 fpul=0x3F800000 fpscr=0x40001\n"
            "[MLV SH4-FAULT] R0=0x00000000 R1=0x01010101 R2=0x02020202 R3=0x03030303\n"
            "[MLV SH4-FAULT] R4=0x04040404 R5=0x05050505 R6=0x06060606 R7=0x07070707\n"
            "[MLV SH4-FAULT] R8=0x08080808 R9=0x09090909 R10=0x0A0A0A0A R11=0x0B0B0B0B\n"
            "[MLV SH4-FAULT] R12=0x0C0C0C0C R13=0x0D0D0D0D R14=0x0E0E0E0E R15=0x0F0F0F0F\n");
}

TEST_F(MemoryFault, WithoutATickContextThePcIsTheCurrentBlockAndNoDumpIsWritten) {
  DCRuntime& m = rt();
  m.cur_block_pc = 0x8C0000A0;
  ::testing::internal::CaptureStderr();
  // The TA FIFO window takes only 32-bit stores, so a byte store faults here although the address
  // is mapped for long ones.
  const std::string text = fault_text(m, 0x10000000, true, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(text,
            "Dreamcast memory write is outside mapped RAM/VRAM/MMIO: address=0x10000000 physical=0x10000000 "
            "width=1 guest_pc=0x8C0000A0");
  // The read starts two bytes before the end of a 16 MiB mirror and would end two bytes past it,
  // so it faults instead of wrapping.
  EXPECT_EQ(fault_text(m, 0x8CFFFFFE, false, 4),
            "Dreamcast memory access is outside mapped RAM/VRAM/MMIO: address=0x8CFFFFFE physical=0x0CFFFFFE "
            "width=4 guest_pc=0x8C0000A0");
}

TEST_F(MemoryFault, TheTickRecordsTheContextThatTheReportReads) {
  DCRuntime& m = rt();
  SH4Context ctx{};
  ctx.pc = 0x8C00F000;
  dc_runtime_tick_full(ctx, m, 1);
  ::testing::internal::CaptureStderr();
  const std::string text = fault_text(m, 0x00200000, false, 4);
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("guest_pc=0x8C00F000"), std::string::npos) << text;
}

// The value is printed unpadded, so 0x00BE appears as 0xBE, and the width follows "(read-only)"
// without a space.
std::string expected_rom_line(u32 width_bits, u32 addr, u32 value, u32 pc, u64 count) {
  char line[200];
  std::snprintf(line, sizeof line,
                "[MLV BIOS ROM] write ignored (read-only)%u | address=0x%08X physical=0x%08X value=0x%X pc=0x%08X "
                "count=%llu\n",
                width_bits, addr, addr & 0x1FFFFFFFu, value, pc, static_cast<unsigned long long>(count));
  return line;
}

TEST_F(MemoryFault, IgnoredRomStoresLogTheFirstSixteenThenPowersOfTwo) {
  DCRuntime& m = rt();
  m.cur_block_pc = 0x8C001234;
  const u8 rom_byte = m.boot_rom[0x10];
  // the counter is process-wide: run it past 32 and past the next power of two
  const u64 target = std::max<u64>(33, std::bit_ceil(bios_rom_write_count() + 2) + 1);
  while (bios_rom_write_count() < target) {
    ::testing::internal::CaptureStderr();
    dc_write16(m, 0xA0000010, 0x00BE);
    const std::string out = ::testing::internal::GetCapturedStderr();
    const u64 count = bios_rom_write_count();
    // Count 17 is silent and 32 is logged again.
    const bool loud = count <= 16 || std::has_single_bit(count);
    EXPECT_EQ(out, loud ? expected_rom_line(16, 0xA0000010, 0xBE, 0x8C001234, count) : "") << "count " << count;
  }
  EXPECT_EQ(m.boot_rom[0x10], rom_byte);

  ::testing::internal::CaptureStderr();
  const u64 before = bios_rom_write_count();
  // The font area and the last ROM byte share the same counter, whatever the store width.
  dc_write32(m, 0x80100020, 0xDEADBEEF);
  dc_write8(m, 0x001FFFFF, 0x01);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(bios_rom_write_count() - before, 2u);
}

}  // namespace
