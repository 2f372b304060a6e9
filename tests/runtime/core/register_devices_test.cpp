// Register rows of the PowerVR2 block (read-only and timing registers,
// renderer mirrors, list and render starts) and of the AICA (sound driver
// channel status, ARM7 reset and release).
#include <gtest/gtest.h>

#include <cstring>

#include "machine_fixture.h"

using namespace maltavane_generated;

namespace {

class PvrRegisters : public mlv_test::MachineTest {
 protected:
  // Sends one 32-byte packet as eight word stores. The first word is the control word and the
  // others hold their own index as filler; the eight together add one entry to ta_stream.
  void submit_packet(u32 control) {
    for (u32 i = 0; i < 8; ++i) dc_write32(rt(), 0x10000000 + 4 * i, i == 0 ? control : i);
  }
};

TEST_F(PvrRegisters, ReadOnlyRegistersIgnoreWrites) {
  DCRuntime& m = rt();
  // Known values are placed straight in the store, because a register write could not put them
  // there.
  m.mmio_regs[0x005F810C] = 0x111;
  m.mmio_regs[0x005F8134] = 0x222;
  m.mmio_regs[0x005F8150] = 0x333;
  // The writes use the 0xA0000000 mirror while the checks use physical keys, so the test also
  // covers the address folding.
  for (u32 offset : {0x000u, 0x004u, 0x10Cu, 0x134u, 0x138u, 0x150u})
    mmio_write32(m, 0xA05F8000 + offset, 0xDEAD0000 | offset);
  EXPECT_EQ(m.mmio_regs[0x005F8000], 0x17FD11DBu);
  EXPECT_EQ(m.mmio_regs[0x005F8004], 0x00000011u);
  EXPECT_EQ(m.mmio_regs[0x005F810C], 0x111u);
  EXPECT_EQ(m.mmio_regs[0x005F8134], 0x222u);
  EXPECT_EQ(m.mmio_regs[0x005F8150], 0x333u);
  // Offset 0x138 has no stored word at all: its reads are answered from ta_itp_current.
  EXPECT_EQ(m.mmio_regs.count(0x005F8138), 0u);
  // Ignored writes still count and still update the last-write record, here 0xDEAD0000 | 0x150.
  EXPECT_EQ(m.pvr_reg_writes, 6u);
  EXPECT_EQ(m.pvr_last_write_offset, 0x150u);
  EXPECT_EQ(m.pvr_last_write_value, 0xDEAD0150u);
}

TEST_F(PvrRegisters, TimingIsRebasedOnlyWhenItChanges) {
  DCRuntime& m = rt();
  const u32 load = m.mmio_regs[0x005F80D8];
  mmio_write32(m, 0x005F80D8, load);
  EXPECT_EQ(m.spg_rebases, 0u) << "the same SPG_LOAD";
  mmio_write32(m, 0x005F80D8, load + 1);
  EXPECT_EQ(m.spg_rebases, 1u);
  EXPECT_EQ(m.mmio_regs[0x005F80D8], load + 1);
  mmio_write32(m, 0x005F80D0, 0x100);
  EXPECT_EQ(m.spg_rebases, 2u);
  mmio_write32(m, 0x005F80D0, 0x100);
  EXPECT_EQ(m.spg_rebases, 2u);

  mmio_write32(m, 0x005F8044, 0x0000000D);  // FB_R_CTRL without the clock bit
  EXPECT_EQ(m.spg_rebases, 2u);
  EXPECT_EQ(m.mmio_regs[0x005F8044], 0x0000000Du);
  mmio_write32(m, 0x005F8044, 0x0080000D);  // only bit 23 changes
  EXPECT_EQ(m.spg_rebases, 3u);
  // Bit 0 changes but bit 23 stays set, so the clock selection is the same and the timing is not
  // rebased.
  mmio_write32(m, 0x005F8044, 0x0080000C);
  EXPECT_EQ(m.spg_rebases, 3u);
}

TEST_F(PvrRegisters, RendererMirrorsAndPaletteRam) {
  DCRuntime& m = rt();
  const u64 palette_writes = m.palette_writes;
  // The epoch is set to 5 before a write so that the -1 found afterwards can only come from that
  // write.
  m.tex_cache_epoch = 5;
  // The mirror keeps the low two bits, 0xFFFFFFFE & 3 = 2, while the store keeps the full word.
  mmio_write32(m, 0x005F8108, 0xFFFFFFFE);
  EXPECT_EQ(m.pal_ram_ctrl, 2);
  EXPECT_EQ(m.tex_cache_epoch, -1);
  EXPECT_EQ(m.mmio_regs[0x005F8108], 0xFFFFFFFEu);
  m.tex_cache_epoch = 5;
  mmio_write32(m, 0x005F80E4, 0x00000123);
  // The low five bits count in units of 32: 0x123 & 0x1F is 3, which gives a stride of 96.
  EXPECT_EQ(m.tex_stride, (0x123u & 0x1F) << 5);
  EXPECT_EQ(m.tex_cache_epoch, -1);
  mmio_write32(m, 0x005F811C, 0x1234);
  EXPECT_EQ(m.pt_alpha_ref, 0x34);
  EXPECT_EQ(m.mmio_regs[0x005F811C], 0x1234u);

  m.tex_cache_epoch = 5;
  // Entry 1023 is the last palette word, at byte offset 0xFFC, so this checks the upper end of the
  // range.
  mmio_write32(m, 0xA05F9000 + 4 * 1023, 0xFF00FF00);
  EXPECT_EQ(m.palette_ram[1023], 0xFF00FF00u);
  EXPECT_EQ(m.tex_cache_epoch, -1);
  EXPECT_EQ(m.mmio_regs[0x005F9FFC], 0xFF00FF00u);
  EXPECT_EQ(m.palette_writes - palette_writes, 2u);
  // Address 0x005F9006 lies inside word 1. The store drops the low two address bits and writes
  // 0x005F9004, but palette entry 1 keeps its 0.
  mmio_write32(m, 0x005F9006, 0x77);  // unaligned: the store only
  EXPECT_EQ(m.palette_ram[1], 0u);
  EXPECT_EQ(m.mmio_regs[0x005F9004], 0x77u);
}

// Writing either setup register zeroes the block count at 0x005F8150, which direct register writes
// leave alone. The 9 is put back before the second write so that each reset is seen by itself.
TEST_F(PvrRegisters, YuvSetupResetsTheBlockCount) {
  DCRuntime& m = rt();
  m.mmio_regs[0x005F8150] = 9;
  mmio_write32(m, 0x005F8148, 0x00100000);
  EXPECT_EQ(m.mmio_regs[0x005F8150], 0u);
  EXPECT_EQ(m.mmio_regs[0x005F8148], 0x00100000u);
  m.mmio_regs[0x005F8150] = 9;
  mmio_write32(m, 0x005F814C, 0x0101);
  EXPECT_EQ(m.mmio_regs[0x005F8150], 0u);
  EXPECT_EQ(m.mmio_regs[0x005F814C], 0x0101u);
}

TEST_F(PvrRegisters, ReadsAreCountedAndTaItpCurrentIsLive) {
  DCRuntime& m = rt();
  m.ta_itp_current = 0x123460;
  EXPECT_EQ(mmio_read32(m, 0xA05F8138), 0x123460u);
  mmio_read32(m, 0x005F9000);
  mmio_read32(m, 0x005F7000);
  // Three reads were made, but 0x005F7000 lies outside the PowerVR2 block and is not counted.
  EXPECT_EQ(m.pvr_reg_reads, 2u);
}

TEST_F(PvrRegisters, TaListInitWithoutBit31IsAPlainStore) {
  DCRuntime& m = rt();
  // The staged packet is a probe: a list init would replay it and empty ta_stream, so a size of 1
  // proves that only the store happened.
  submit_packet(0x20000000);
  mmio_write32(m, 0x005F8144, 0);
  EXPECT_EQ(m.mmio_regs[0x005F8144], 0u);
  mmio_write32(m, 0x005F8144, 0x12345678);
  EXPECT_EQ(mmio_read32(m, 0x005F8144), 0x12345678u);
  EXPECT_EQ(m.ta_list_inits, 0u);
  EXPECT_EQ(m.ta_stream.size(), 1u) << "nothing was replayed";
}

TEST_F(PvrRegisters, TaListInitStartsAListAndReadsBackZero) {
  DCRuntime& m = rt();
  submit_packet(0x20000000);
  m.ta_list_pending = 1;
  m.ta_list_state[0] = 3;
  m.ta_list_state[1] = 1;
  m.ta_list_counter = 5;
  m.ta_list_cont_count = 2;
  m.mmio_regs[0x005F8128] = 0x123440;  // TA_ISP_BASE
  m.mmio_regs[0x005F8164] = 0x200000;  // TA_NEXT_OPB_INIT
  // Bit 31 triggers the init. The packet staged earlier is replayed first-hand by this write, the
  // list state and counters restart, and the two pointers are loaded from the registers set just
  // above.
  mmio_write32(m, 0x005F8144, 0x80000000);
  EXPECT_EQ(mmio_read32(m, 0x005F8144), 0u);
  EXPECT_TRUE(m.ta_stream.empty()) << "the staged packets were replayed";
  EXPECT_EQ(m.ta_list_pending, 0);
  EXPECT_EQ(m.ta_list_state[0], 0);
  EXPECT_EQ(m.ta_list_state[1], 7);
  EXPECT_EQ(m.ta_list_counter, 0u);
  EXPECT_EQ(m.ta_list_cont_count, 0u);
  EXPECT_EQ(m.ta_list_inits, 1u);
  EXPECT_EQ(m.mmio_regs[0x005F8134], 0x200000u);
  EXPECT_EQ(mmio_read32(m, 0x005F8138), 0x123440u);

  // from now on each packet advances the parameter pointer
  submit_packet(0x00000000);
  // One packet is 32 bytes, so the pointer moves from 0x123440 to 0x123460.
  EXPECT_EQ(mmio_read32(m, 0x005F8138), 0x123460u);
  EXPECT_EQ(m.ta_param_blocks, 1u);
}

TEST_F(PvrRegisters, TaListContinuation) {
  DCRuntime& m = rt();
  submit_packet(0x20000000);
  m.ta_list_state[0] = 2;
  m.ta_list_counter = 4;
  // A continuation replays the staged packets and resets the list state as an init does, but it
  // adds to the continuation count and its register reads back as written.
  mmio_write32(m, 0x005F8160, 0x80000000);
  EXPECT_TRUE(m.ta_stream.empty());
  EXPECT_EQ(m.ta_list_cont_count, 1u);
  EXPECT_EQ(m.ta_list_conts, 1u);
  EXPECT_EQ(m.ta_list_state[0], 0);
  EXPECT_EQ(m.ta_list_state[1], 7);
  EXPECT_EQ(m.ta_list_counter, 4u) << "a continuation keeps the list counter";
  EXPECT_EQ(m.mmio_regs[0x005F8160], 0x80000000u);
}

TEST_F(PvrRegisters, StartRenderCompletesAndReadsBackZero) {
  DCRuntime& m = rt();
  submit_packet(0x20000000);
  mmio_write32(m, 0x005F8014, 0xFFFFFFFF);
  EXPECT_EQ(mmio_read32(m, 0x005F8014), 0u);
  EXPECT_EQ(m.startrender_writes, 1u);
  EXPECT_TRUE(m.ta_stream.empty());
  // With the device clock off, the render also raises bit 3, the vblank bit. With the clock on,
  // only bits 0 to 2 are raised, as the second render below shows.
  EXPECT_EQ(m.holly_irq_pending[0] & 0xF, 0xFu) << "render done at once, and vblank with the clock off";

  // Pending bits are cleared by hand so that the second check sees only what the second render
  // raises.
  m.holly_irq_pending[0] = 0;
  m.device_clock_enabled = 1;
  mmio_write32(m, 0x005F8014, 1);
  EXPECT_EQ(m.holly_irq_pending[0] & 0xF, 0x7u);
  EXPECT_EQ(m.startrender_writes, 2u);
}

TEST_F(PvrRegisters, FrameBufferStartWritesAreCounted) {
  DCRuntime& m = rt();
  mmio_write32(m, 0x005F8050, 0x00200000);
  mmio_write32(m, 0x005F8054, 0x00200280);
  mmio_write32(m, 0x005F8058, 0);
  // The writes to 0x005F8050 and 0x005F8054 count; the one to 0x005F8058 does not.
  EXPECT_EQ(m.fb_sof_writes, 2u);
  EXPECT_EQ(m.mmio_regs[0x005F8054], 0x00200280u);
}

class AicaRegisters : public mlv_test::MachineTest {};

TEST_F(AicaRegisters, SoundDriverModelReportsChannelStatus) {
  DCRuntime& m = rt();
  m.aica_kos_hle = 1;
  m.aica_host_channels[5].active = 1;
  // Channels lie 0x80 bytes apart. With the driver model on, an active channel reads 0x4000 and an
  // idle one 0x8000; with it off, the active flag no longer decides the value.
  EXPECT_EQ(mmio_read32(m, 0x00700000 + 0x80 * 5), 0x4000u);
  EXPECT_EQ(mmio_read32(m, 0x00700000 + 0x80 * 6), 0x8000u);
  EXPECT_EQ(dc_read16(m, 0xA0700000 + 0x80 * 63), 0x8000u);
  m.aica_kos_hle = 0;
  EXPECT_NE(mmio_read32(m, 0x00700000 + 0x80 * 5), 0x4000u);
}

TEST_F(AicaRegisters, Arm7HoldAndReleaseWithDiagnostics) {
  DCRuntime& m = rt();
  m.arm7_enabled = 1;
  m.arm7.r[3] = 7;
  // the released ARM7 runs from sound-RAM address 0: give it no-ops (MOV R0,R0)
  dc_write32(m, 0x00800010, 0xE1A00000);
  dc_write32(m, 0x00800018, 0xE1A00000);
  // A zero byte counts as a store and as one byte, 4 + 4 + 1 = 9, but adds nothing to the non-zero
  // bytes.
  dc_write8(m, 0x00800020, 0);
  // Stale diagnostics that the release must clear before the ARM7 runs; otherwise they would add
  // to the figures checked below.
  m.arm7_pc_high = 0x40;
  m.arm7_zero_opcodes = 9;
  m.arm7_zero_run_max = 9;

  mmio_write32(m, 0x00702C00, 0);  // release: the ARM7 starts in reset
  EXPECT_EQ(m.arm7_in_reset, 0);
  EXPECT_EQ(m.arm7_releases, 1u);
  EXPECT_EQ(m.sh4_aica_writes, 3u) << "stores before the release";
  EXPECT_EQ(m.sh4_aica_bytes, 9u);
  // The no-op 0xE1A00000 is stored little-endian as 00 00 A0 E1, so each of the two adds two
  // non-zero bytes, and the first lies at 0x10 + 2 = 0x12.
  EXPECT_EQ(m.release_nonzero, 4u) << "non-zero bytes";
  EXPECT_EQ(m.release_first_nonzero, 0x12u) << "first non-zero byte";
  // the counters restart at the release, then the boot slice runs 32,768 words
  EXPECT_EQ(m.arm7_zero_opcodes, 32766u);
  // The no-ops are words 4 and 6, so the longest run of zero words starts at word 7: 32,768 - 7 =
  // 32,761. The total above is 32,768 less those two words.
  EXPECT_EQ(m.arm7_zero_run_max, 32761u);
  // The last of 32,768 words lies at 32,767 * 4 = 0x1FFFC.
  EXPECT_EQ(m.arm7_pc_high, 0x1FFFCu);

  m.arm7.r[3] = 7;
  // A hold puts the ARM7 back in its reset state: registers cleared and CPSR 0xD3, which is
  // supervisor mode with IRQ and FIQ masked.
  mmio_write32(m, 0x00702C00, 1);  // hold
  EXPECT_EQ(m.arm7_in_reset, 1);
  EXPECT_EQ(m.arm7.r[3], 0u);
  EXPECT_EQ(m.arm7.cpsr, 0xD3u);
  mmio_write32(m, 0x00702C00, 0);
  EXPECT_EQ(m.arm7_releases, 2u);
  mmio_write32(m, 0x00702C00, 0);  // already running: nothing to release
  EXPECT_EQ(m.arm7_releases, 2u);
}

TEST_F(AicaRegisters, ReleaseOfEmptySoundRamAndADisabledArm7) {
  DCRuntime& m = rt();
  // With the ARM7 disabled a release has no effect and it stays in reset, which is why the same
  // write works once the flag is set.
  mmio_write32(m, 0x00702C00, 0);
  EXPECT_EQ(m.arm7_in_reset, 1) << "the ARM7 is not enabled";
  EXPECT_EQ(m.arm7_releases, 0u);
  m.arm7_enabled = 1;
  mmio_write32(m, 0x00702C00, 0);
  EXPECT_EQ(m.release_nonzero, 0u);
  // All ones stands for "no non-zero byte found", since 0 would be a valid offset.
  EXPECT_EQ(m.release_first_nonzero, 0xFFFFFFFFu);
}

}  // namespace
