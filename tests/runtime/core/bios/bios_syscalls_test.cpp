/*
 * Calls the native BIOS routines for the font, system information, flash and miscellaneous vectors
 * as guest code would, and checks results, memory and the saved flash file. The fixture gives each
 * test a fresh runtime and folder; arguments go in through the registers, the routine runs on the
 * shared context, and the result comes back in R0. Flash calls work on an image in the runtime
 * that is loaded or created by the first of them and written to the file after a change. Call
 * counters add up over a test, so their expected values depend on the number of calls before them.
 */
#include "runtime/core/bios/bios_syscalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "bios_test_util.h"
#include "runtime/core/bios/bios_flash.h"
#include "runtime/core/memory/memory.h"
#include "runtime/dispatch/literals.h"

using namespace maltavane_generated;
using namespace bios_test;

namespace {

constexpr u32 kReturn = 0x8C0123A0u;
constexpr u32 kBuf = 0x8C200000u;

class BiosCalls : public testing::Test {
 protected:
  void SetUp() override {
    dir = fresh_dir("calls");
    path = dir + "/dreamcast_flash.bin";
    rt = make_runtime(path);
    // The context has no initialiser of its own, so it is cleared here; call() later compares its
    // float registers byte by byte.
    std::memset(&ctx, 0, sizeof ctx);
    // Distinct values make a swapped or overwritten register visible.
    for (int i = 0; i < 16; ++i) ctx.r[i] = 0x1000u + static_cast<u32>(i);
    ctx.pr = kReturn;
    ctx.pc = 0x8C001000u;
    ctx.sr = 0x600000F0u;
  }

  // Calls a routine and checks that only R0 and PC changed.
  u32 call(GuestRoutineFn fn) {
    // The copy is taken after the test has set its arguments, so those registers must survive the
    // call too. R0 is left out of the loop because it carries the result.
    SH4Context before = ctx;
    fn(ctx, *rt);
    // A routine returns by setting PC to the PR value, as RTS would.
    EXPECT_EQ(ctx.pc, kReturn);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(ctx.r[i], before.r[i]) << "R" << i;
    EXPECT_EQ(ctx.pr, before.pr);
    EXPECT_EQ(ctx.sr, before.sr);
    EXPECT_EQ(0, std::memcmp(ctx.fr_bank, before.fr_bank, sizeof ctx.fr_bank));
    return ctx.r[0];
  }
  // R7 selects the function: 0 INFO (partition, destination), 1 READ (offset, destination, bytes),
  // 2 PROGRAM (offset, source, bytes), 3 ERASE (offset). READ and PROGRAM return the byte count,
  // the other two return 0, and a refused call returns kBiosRefused.
  u32 flashrom(u32 fn, u32 r4, u32 r5, u32 r6) {
    ctx.r[7] = fn;
    ctx.r[4] = r4;
    ctx.r[5] = r5;
    ctx.r[6] = r6;
    return call(native_bios_flashrom);
  }

  // Declared before rt, so it is set up before the runtime exists and torn down after the runtime
  // is gone.
  BiosEnv env;
  std::string dir, path;
  std::unique_ptr<DCRuntime> rt;
  SH4Context ctx;
};

// The selector goes into R1 for ROMFONT and into R7 for SYSINFO.
struct SelectorCase {
  u32 selector;
  u32 r4;
  u32 expected;
};

}  // namespace

TEST_F(BiosCalls, RomfontSelectors) {
  const SelectorCase cases[] = {
      {0, 0, 0xA0100020u}, {1, 0, 0}, {2, 0, 0}, {3, 0, kBiosRefused}, {0xFFFFFFFFu, 0, kBiosRefused}};
  for (const SelectorCase& c : cases) {
    ctx.r[1] = c.selector;
    EXPECT_EQ(call(native_bios_romfont), c.expected) << "R1=" << c.selector;
  }
  EXPECT_FALSE(platform::file_exists(path)) << "ROMFONT never touches the flash";
}

// Function 2 takes R4 from 0 to 9; 0xFFFFFFFF is refused as well, so a negative index does not
// slip under the limit. Function 3 returns the address that init fills.
TEST_F(BiosCalls, SysinfoSelectors) {
  const SelectorCase cases[] = {
      {1, 0, kBiosRefused},           {2, 9, 704},         {2, 0, 704},         {2, 10, kBiosRefused},
      {2, 0xFFFFFFFFu, kBiosRefused}, {3, 0, 0x8C000068u}, {4, 0, kBiosRefused}};
  for (const SelectorCase& c : cases) {
    ctx.r[7] = c.selector;
    ctx.r[4] = c.r4;
    EXPECT_EQ(call(native_bios_sysinfo), c.expected) << "R7=" << c.selector << " R4=" << c.r4;
  }
  EXPECT_EQ(rt->flash_loaded, 0) << "only init loads the flash";
}

TEST_F(BiosCalls, SysinfoInitWritesConsoleIdAndProperties) {
  // The 0xEE filling reaches past both ends of the 24 bytes that init writes at 0x8C000068, so a
  // write outside them shows up.
  for (u32 a = 0x8C000060u; a < 0x8C000090u; ++a) dc_write8(*rt, a, 0xEE);
  ctx.r[7] = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(call(native_bios_sysinfo), 0u);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[BIOS SYSINFO] init | persistent console-id + system properties loaded\n"), std::string::npos);
  EXPECT_NE(out.find("[BIOS FLASH] created persistent " + path + " with unique console ID"), std::string::npos);
  ASSERT_TRUE(platform::file_exists(path)) << "the first init creates the flash file";
  const std::vector<u8> file = file_bytes(path);
  ASSERT_EQ(file.size(), 131072u);
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(dc_read8(*rt, 0x8C000068u + i), file[0x1A056 + i]) << i;
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(dc_read8(*rt, 0x8C000070u + i), static_cast<u8>("00110"[i])) << i;
  // 8 bytes of ID and 5 characters are followed by zeros up to byte 23; 0x8C000080 is the first
  // byte beyond.
  for (u32 i = 13; i < 24; ++i) EXPECT_EQ(dc_read8(*rt, 0x8C000068u + i), 0) << i;
  EXPECT_EQ(dc_read8(*rt, 0x8C000067u), 0xEE);
  EXPECT_EQ(dc_read8(*rt, 0x8C000080u), 0xEE);
}

TEST_F(BiosCalls, MiscSelectors) {
  // The register is removed first, so its absence after functions 1 to 3 proves that they do not
  // write it.
  rt->mmio_regs.erase(0x005F8040u);
  ctx.r[4] = 3;
  EXPECT_EQ(call(native_bios_misc), kBiosRefused);
  ctx.r[4] = 1;
  EXPECT_EQ(call(native_bios_misc), 0u);
  ctx.r[4] = 2;
  EXPECT_EQ(call(native_bios_misc), 0u);
  EXPECT_EQ(rt->mmio_regs.count(0x005F8040u), 0u);
  ctx.r[4] = 0;
  EXPECT_EQ(call(native_bios_misc), 0x00C0BEBCu);
  EXPECT_EQ(rt->mmio_regs.at(0x005F8040u), 0x00C0BEBCu);
}

TEST_F(BiosCalls, FlashInfoPartitions) {
  // Offset and size by partition number. The numbers do not follow the addresses, but the five
  // ranges cover the 128 KiB without gap or overlap.
  const u32 expected[5][2] = {{0x1A000, 0x2000}, {0x18000, 0x2000}, {0x1C000, 0x4000}, {0x10000, 0x8000}, {0, 0x10000}};
  for (u32 part = 0; part < 5; ++part) {
    EXPECT_EQ(flashrom(0, part, kBuf, 0), 0u);
    EXPECT_EQ(dc_read32(*rt, kBuf), expected[part][0]) << part;
    EXPECT_EQ(dc_read32(*rt, kBuf + 4), expected[part][1]) << part;
  }
  dc_write32(*rt, kBuf, 0x12345678u);
  EXPECT_EQ(flashrom(0, 5, kBuf, 0), kBiosRefused);
  EXPECT_EQ(dc_read32(*rt, kBuf), 0x12345678u) << "a refused INFO writes nothing";
  // Partition 0 is valid, so the refusal comes from the null destination.
  EXPECT_EQ(flashrom(0, 0, 0, 0), kBiosRefused);
  EXPECT_EQ(rt->flash_info_calls, 7u) << "refused calls are counted too";
}

TEST_F(BiosCalls, FlashReadBounds) {
  // While the page is unwritten, the literal load returns the baked value passed to it, not the
  // content of RAM.
  EXPECT_EQ(dc_load_pc_literal32(*rt, kReturn, kBuf, 0xCAFEF00Du), 0xCAFEF00Du);
  testing::internal::CaptureStdout();
  EXPECT_EQ(flashrom(1, 0x1A000, kBuf, 5), 5u);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[BIOS FLASH] READ off=0x1A000 bytes=0x5 dst=0x8C200000\n"), std::string::npos);
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(dc_read8(*rt, kBuf + i), static_cast<u8>("00110"[i]));
  // the copy into RAM is a device write: a literal baked there gives way
  EXPECT_EQ(rt->ram_page_written[(kBuf & 0xFFFFFFu) >> 12], 1);
  EXPECT_EQ(dc_load_pc_literal32(*rt, kReturn, kBuf, 0xCAFEF00Du), dc_read32(*rt, kBuf));

  // An offset equal to the size is allowed with zero bytes, since offset plus length stays within
  // 0x20000.
  EXPECT_EQ(flashrom(1, 0x20000, kBuf, 0), 0u);
  EXPECT_EQ(flashrom(1, 0x20000, kBuf, 1), kBiosRefused);
  EXPECT_EQ(flashrom(1, 0x1FFFF, kBuf, 2), kBiosRefused);
  // In 32 bits 0xFFFFFFFF + 2 wraps to 1 and would look like a valid end.
  EXPECT_EQ(flashrom(1, 0xFFFFFFFFu, kBuf, 2), kBiosRefused) << "the bound is not fooled by 32-bit wrap-around";
  EXPECT_EQ(flashrom(1, 2, kBuf, 0xFFFFFFFFu), kBiosRefused);
  EXPECT_EQ(flashrom(1, 0, 0, 4), kBiosRefused);
  EXPECT_EQ(rt->flash_read_calls, 7u);
}

TEST_F(BiosCalls, FlashProgramOnlyClearsBits) {
  // Erasing first sets the bytes to 0xFF, so the first PROGRAM stores its data unchanged.
  EXPECT_EQ(flashrom(3, 0x18000, 0, 0), 0u);  // partition 1 to 0xFF
  const u8 first[4] = {0xF0, 0x0F, 0xAA, 0x00};
  dc_load_bytes(*rt, kBuf, first, 4);
  EXPECT_EQ(flashrom(2, 0x18000, kBuf, 4), 4u);
  const u8 second[4] = {0x0F, 0xFF, 0x55, 0xFF};
  dc_load_bytes(*rt, kBuf, second, 4);
  EXPECT_EQ(flashrom(2, 0x18000, kBuf, 4), 4u);
  // PROGRAM ANDs the data into the image: 0xF0 & 0x0F = 0x00, 0x0F & 0xFF = 0x0F, 0xAA & 0x55 =
  // 0x00, and 0x00 stays 0x00 although 0xFF is written.
  const u8 expected[4] = {0x00, 0x0F, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(rt->flash + 0x18000, expected, 4));
  const std::vector<u8> file = file_bytes(path);
  ASSERT_EQ(file.size(), 131072u);
  EXPECT_EQ(0, std::memcmp(file.data() + 0x18000, expected, 4)) << "each PROGRAM is saved";
  EXPECT_EQ(rt->flash_dirty, 0);

  const std::vector<u8> image(rt->flash, rt->flash + kFlashSize);
  EXPECT_EQ(flashrom(2, 0xFFFFFFFFu, kBuf, 2), kBiosRefused);
  EXPECT_EQ(flashrom(2, 0x1FFFF, kBuf, 2), kBiosRefused);
  EXPECT_EQ(flashrom(2, 0x18000, 0, 2), kBiosRefused);
  EXPECT_EQ(0, std::memcmp(image.data(), rt->flash, kFlashSize)) << "refused PROGRAMs change nothing";
  EXPECT_EQ(rt->flash_program_calls, 5u);
}

TEST_F(BiosCalls, FlashEraseRules) {
  // The image has to be loaded before the test overwrites it; otherwise the first ERASE would load
  // it over the prepared bytes.
  EXPECT_EQ(flashrom(1, 0, kBuf, 0), 0u);  // loads / creates
  std::memset(rt->flash, 0x00, kFlashSize);
  // '0' differs from both 0x00 and 0xFF, so it shows that the partition kept its content.
  std::memcpy(rt->flash + 0x1A000, "00110", 5);
  EXPECT_EQ(flashrom(3, 0x1A000, 0, 0), kBiosRefused) << "the factory partition is never erased";
  EXPECT_EQ(rt->flash[0x1A000], '0');
  // An offset inside a partition is refused; only the start of one names it.
  EXPECT_EQ(flashrom(3, 0x1A001, 0, 0), kBiosRefused);
  EXPECT_EQ(flashrom(3, 0x10, 0, 0), kBiosRefused);

  testing::internal::CaptureStdout();
  EXPECT_EQ(flashrom(3, 0, 0, 0), 0u);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[BIOS FLASH] ERASE partition @0x0\n"), std::string::npos);
  for (u32 i = 0; i < 0x10000; ++i) ASSERT_EQ(rt->flash[i], 0xFF) << i;
  EXPECT_EQ(rt->flash[0x10000], 0x00) << "partition 3 is untouched";
  for (u32 off : {0x18000u, 0x1C000u, 0x10000u}) EXPECT_EQ(flashrom(3, off, 0, 0), 0u) << off;
  EXPECT_EQ(rt->flash[0x10000], 0xFF);
  EXPECT_EQ(rt->flash[0x1A000], '0');
  EXPECT_EQ(file_bytes(path)[0x1C000], 0xFF);
  // The three refused erases count along with the four that succeeded.
  EXPECT_EQ(rt->flash_erase_calls, 7u);
}

TEST_F(BiosCalls, FlashUnknownFunction) {
  EXPECT_EQ(flashrom(4, 0, kBuf, 0), kBiosRefused);
  EXPECT_EQ(flashrom(0xFFFFFFFFu, 0, kBuf, 0), kBiosRefused);
  EXPECT_TRUE(platform::file_exists(path)) << "every FLASHROM call loads or creates the image first";
}

TEST_F(BiosCalls, FlashSaveFailureIsReportedOnceAndRetried) {
  EXPECT_EQ(flashrom(1, 0, kBuf, 0), 0u);
  const std::vector<u8> saved = file_bytes(path);
  ASSERT_EQ(saved.size(), kFlashSize);
  // The folder goes away and a regular file takes its name: no save can
  // reach the flash file's path, for any user.
  const std::string away = dir + ".away";
  ASSERT_TRUE(platform::rename_replace(dir, away));
  ASSERT_TRUE(platform::write_file_atomic(dir, "x", 1));

  const u8 zero[2] = {0, 0};
  dc_load_bytes(*rt, kBuf, zero, 2);
  const u64 saves = rt->flash_saves;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(flashrom(2, 0x18000, kBuf, 2), 2u) << "the call succeeds as it does with a file";
  EXPECT_EQ(flashrom(2, 0x18010, kBuf, 2), 2u);
  EXPECT_EQ(flashrom(3, 0x10000, 0, 0), 0u);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string warning = "[BIOS FLASH] warning: cannot save " + path + "\n";
  EXPECT_EQ(err, warning) << "one line, once";
  EXPECT_NE(out.find("[BIOS FLASH] ERASE partition @0x10000\n"), std::string::npos);
  // the guest's changes stand in memory
  EXPECT_EQ(rt->flash[0x18000], 0x00);
  EXPECT_EQ(rt->flash[0x18011], 0x00);
  EXPECT_EQ(rt->flash[0x10000], 0xFF);
  EXPECT_EQ(rt->flash_dirty, 1);
  // The counter covers completed saves, so the three failed attempts leave it alone.
  EXPECT_EQ(rt->flash_saves, saves);
  // the old file is whole, and no partial file lies beside it
  EXPECT_EQ(file_bytes(away + "/dreamcast_flash.bin"), saved);
  // The order of a folder listing is not fixed, so it is sorted before the comparison.
  std::vector<std::string> left = platform::list_directory(away);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"dreamcast_flash.bin", "dreamcast_flash.bin.lock"}));

  // a later writable folder receives everything, at the end of the run
  const std::string later = fresh_dir("calls_later") + "/dreamcast_flash.bin";
  // The dirty flag left by the failed saves makes the flush write the whole image to the new path,
  // including changes made while saving was impossible.
  rt->flash_path = later;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(bios_flash_flush(*rt));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(rt->flash_dirty, 0);
  EXPECT_EQ(rt->flash_saves, saves + 1);
  const std::vector<u8> on_disk = file_bytes(later);
  ASSERT_EQ(on_disk.size(), kFlashSize);
  EXPECT_EQ(0, std::memcmp(on_disk.data(), rt->flash, kFlashSize));
  EXPECT_TRUE(bios_flash_flush(*rt)) << "nothing left to save";
  EXPECT_EQ(rt->flash_saves, saves + 1);

  // and a later change is saved at once
  EXPECT_EQ(flashrom(2, 0x18020, kBuf, 2), 2u);
  EXPECT_EQ(file_bytes(later)[0x18020], 0x00);
  // The regular file must go first to free the folder's name for the rename back.
  platform::remove_file(dir);
  platform::rename_replace(away, dir);
}

TEST_F(BiosCalls, FlashLogLinesAreCapped) {
  testing::internal::CaptureStdout();
  for (int i = 0; i < 10; ++i) flashrom(0, 2, kBuf, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  std::size_t lines = 0;
  // The first search matches the complete line; later ones start one character further on, so the
  // same line is not counted twice.
  for (std::size_t p = out.find("[BIOS FLASH] INFO part=2 -> off=0x1C000 size=0x4000\n"); p != std::string::npos;
       p = out.find("[BIOS FLASH] INFO part=", p + 1))
    ++lines;
  EXPECT_EQ(lines, 8u);
}

TEST_F(BiosCalls, FlashHotLinesAtThresholds) {
  testing::internal::CaptureStdout();
  // Partition 7 does not exist, but refused calls count as well. Ending the capture after 9999
  // calls separates the line of the 10000th, whose caller is the PR value.
  for (int i = 0; i < 9999; ++i) flashrom(0, 7, kBuf, 0);
  const std::string before = testing::internal::GetCapturedStdout();
  EXPECT_EQ(before.find("[BIOS FLASH HOT]"), std::string::npos);
  testing::internal::CaptureStdout();
  flashrom(0, 7, kBuf, 0);
  const std::string at = testing::internal::GetCapturedStdout();
  EXPECT_NE(at.find("[BIOS FLASH HOT] INFO calls=10000 part=7 caller=0x8C0123A0\n"), std::string::npos) << at;
}
