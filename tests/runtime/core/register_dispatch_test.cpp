// The register dispatch: the rows with their own state or side effects, and
// the generic store behind them.
#include <gtest/gtest.h>

#include "machine_fixture.h"

using namespace maltavane_generated;

namespace {

class Registers : public mlv_test::MachineTest {};

TEST_F(Registers, GenericStoreKeysThePhysicalWordAddress) {
  DCRuntime& m = rt();
  EXPECT_EQ(mmio_read32(m, 0xA05F7018), 0u) << "a missing key reads 0";
  EXPECT_EQ(m.mmio_regs.count(0x005F7018), 0u) << "a read creates no key";
  mmio_write32(m, 0xA05F7018, 0x12345678);
  EXPECT_EQ(m.mmio_regs[0x005F7018], 0x12345678u);
  EXPECT_EQ(mmio_read32(m, 0x005F7018), 0x12345678u);
  // The key drops the top three address bits and the low two, so 0x805F701B finds the word at
  // 0x005F7018.
  EXPECT_EQ(mmio_read32(m, 0x805F701B), 0x12345678u);
  mmio_write32(m, 0xFF000020, 0xA5);  // TRA, an on-chip register without a row
  EXPECT_EQ(m.mmio_regs[0x1F000020], 0xA5u);
  EXPECT_EQ(dc_read32_hot(m, 0xFF000020), 0xA5u);
  // The four reads are the three mmio_read32 calls and the dc_read32_hot call, so the hot path
  // counts too. Inspecting mmio_regs directly counts nothing.
  EXPECT_EQ(m.mmio_reads, 4u);
  EXPECT_EQ(m.mmio_writes, 2u);
  // This address was not written here, yet it holds a value, unlike the missing key at the top of
  // the test.
  EXPECT_EQ(mmio_read32(m, 0x005F8000), 0x17FD11DBu) << "reset values come from construction";
}

TEST_F(Registers, NarrowAccessesAreReadModifyWriteOfTheWord) {
  DCRuntime& m = rt();
  m.mmio_regs[0x005F7080] = 0x44332211;
  // Lanes are little-endian: offset 2 of 0x44332211 is the byte 0x33, and the halfword there is
  // 0x4433.
  EXPECT_EQ(dc_read8(m, 0xA05F7082), 0x33);
  EXPECT_EQ(dc_read16(m, 0xA05F7082), 0x4433);
  dc_write8(m, 0xA05F7081, 0xEE);
  EXPECT_EQ(m.mmio_regs[0x005F7080], 0x4433EE11u);
  dc_write16(m, 0xA05F7082, 0xBEEF);
  EXPECT_EQ(m.mmio_regs[0x005F7080], 0xBEEFEE11u);
  // Two narrow reads plus the read half of two narrow writes make four reads. Code that watches
  // register reads therefore also sees narrow writes.
  EXPECT_EQ(m.mmio_reads, 4u);
  EXPECT_EQ(m.mmio_writes, 2u);
}

// Pairs a register address with the index of the pending word it must reach, so that one loop can
// cover the three words and both address forms.
struct AckCase {
  u32 addr;
  unsigned word;
};

TEST_F(Registers, InterruptPendingWordsAreWriteOneToClear) {
  const AckCase cases[] = {{0x005F6900, 0}, {0xA05F6904, 1}, {0xA05F6908, 2}};
  for (const AckCase& c : cases) {
    SCOPED_TRACE(c.word);
    // A fresh machine per case, because the acknowledge records of word 0 would otherwise still be
    // there when words 1 and 2 expect zeros.
    auto fresh = mlv_test::make_machine();
    DCRuntime& m = *fresh;
    m.cur_block_pc = 0x8C00BEE0;
    m.holly_irq_pending[c.word] = 0x800F00FF;
    EXPECT_EQ(mmio_read32(m, c.addr), 0x800F00FFu);
    // The written ones clear bits and the zeros leave them: 0x800F00FF & ~0x80000F0F = 0x000F00F0.
    mmio_write32(m, c.addr, 0x80000F0F);
    EXPECT_EQ(m.holly_irq_pending[c.word], 0x000F00F0u);
    EXPECT_EQ(m.holly_ack_writes[c.word], 1u);
    EXPECT_EQ(m.mmio_regs.count(c.addr & 0x1FFFFFFF), 0u);
    // Only word 0 records the last acknowledged value and the block PC. Its vblank count also goes
    // up, because 0x80000F0F has bit 3 set.
    EXPECT_EQ(m.holly_last_ack_value, c.word == 0 ? 0x80000F0Fu : 0u);
    EXPECT_EQ(m.holly_last_ack_pc, c.word == 0 ? 0x8C00BEE0u : 0u);
    EXPECT_EQ(m.holly_vblank_acks, c.word == 0 ? 1u : 0u);
  }
}

TEST_F(Registers, AcknowledgingVblankClearsOnlyBitThree) {
  DCRuntime& m = rt();
  // Bit 19 is set along with the low nibble to show that the acknowledge works on exact bits and
  // leaves the upper half alone.
  m.holly_irq_pending[0] = 0x0008000F;
  mmio_write32(m, 0x005F6900, 0x00000008);
  EXPECT_EQ(m.holly_irq_pending[0], 0x00080007u);
  EXPECT_EQ(m.holly_vblank_acks, 1u);
  // An acknowledge without bit 3 clears its own bit but leaves the vblank count at 1.
  mmio_write32(m, 0x005F6900, 0x00000004);
  EXPECT_EQ(m.holly_vblank_acks, 1u);
}

TEST_F(Registers, ByteAcknowledgeWritesBackTheWholeWord) {
  DCRuntime& m = rt();
  // every bit pending in the upper lanes is written back as a one, and so cleared
  m.holly_irq_pending[0] = 0x00010004;
  // The cycle reads 0x00010004, replaces the low byte and writes 0x00010008. Bit 16 is cleared as
  // a side effect, while bit 2 survives because the new byte no longer contains it.
  dc_write8(m, 0x005F6900, 0x08);
  EXPECT_EQ(m.holly_irq_pending[0], 0x00000004u);
  EXPECT_EQ(m.istnrm_polls, 1u) << "the read half of the cycle is a poll";
  EXPECT_EQ(m.holly_last_ack_value, 0x00010008u);

  m.holly_irq_pending[1] = 0x00000301;
  // The read gives 0x301 and the merged word is again 0x301, so bits 8 and 9 are cleared although
  // the byte written covers only bits 0 to 7.
  dc_write8(m, 0xA05F6904, 0x01);
  EXPECT_EQ(m.holly_irq_pending[1], 0u);
  EXPECT_EQ(m.holly_ack_writes[1], 1u);
}

TEST_F(Registers, EveryTwoHundredSixtyThirdVblankPollDeliversOne) {
  DCRuntime& m = rt();
  // With vblank already pending the poll has nothing to wait for and leaves the counter alone, so
  // the count of 263 starts at the first poll that finds the bit clear.
  m.holly_irq_pending[0] = 0x8;
  mmio_read32(m, 0x005F6900);
  EXPECT_EQ(m.istnrm_polls, 0u) << "a poll that finds vblank-in is not counted";
  m.holly_irq_pending[0] = 0;
  for (int i = 0; i < 262; ++i) EXPECT_EQ(mmio_read32(m, 0x005F6900) & 0x8, 0u);
  EXPECT_EQ(mmio_read32(m, 0x005F6900) & 0x8, 0x8u) << "the 263rd poll returns the new vblank";
  EXPECT_EQ(m.istnrm_polls, 263u);
}

TEST_F(Registers, PollsRaiseNothingWhileTheDeviceClockRuns) {
  DCRuntime& m = rt();
  m.device_clock_enabled = 1;
  // Enough polls for two deliveries if the clock were off. They are still counted, but vblank is
  // left to the running device clock.
  for (int i = 0; i < 263 * 2; ++i) mmio_read32(m, 0x005F6900);
  EXPECT_EQ(m.holly_irq_pending[0], 0u);
  EXPECT_EQ(m.istnrm_polls, 526u);
}

TEST_F(Registers, InterruptMaskWords) {
  DCRuntime& m = rt();
  // Three groups of three words, with a gap after each group; 0x005F691C falls in the first gap
  // and so has no mask behind it.
  const u32 addrs[9] = {0x005F6910, 0x005F6914, 0x005F6918, 0x005F6920, 0x005F6924,
                        0x005F6928, 0x005F6930, 0x005F6934, 0x005F6938};
  // Writes go through the 0xA0000000 mirror and reads use the physical address, so both must reach
  // the same mask word.
  for (u32 i = 0; i < 9; ++i) mmio_write32(m, addrs[i] | 0xA0000000u, 0x100u + i);
  for (u32 i = 0; i < 9; ++i) {
    EXPECT_EQ(m.holly_irq_masks[i], 0x100u + i);
    EXPECT_EQ(mmio_read32(m, addrs[i]), 0x100u + i);
    EXPECT_EQ(m.mmio_regs.count(addrs[i]), 0u);
  }
  mmio_write32(m, 0x005F691C, 7);  // between the rows: a plain register
  EXPECT_EQ(m.mmio_regs[0x005F691C], 7u);
}

TEST_F(Registers, RevisionAndRtcReads) {
  DCRuntime& m = rt();
  EXPECT_EQ(mmio_read32(m, 0x005F689C), 11u);
  // The clock is one 32-bit count of seconds split over two registers: 1577836800 is 0x5E0BE100,
  // so the high half reads 0x5E0B and the low half 0xE100.
  EXPECT_EQ(mmio_read32(m, 0x00710000), 1577836800u >> 16);
  EXPECT_EQ(mmio_read32(m, 0x00710004), 1577836800u & 0xFFFF);
  EXPECT_EQ(mmio_read32(m, 0x00710008), 0u);
  EXPECT_EQ(dc_read32(m, 0xA0710004), 1577836800u & 0xFFFF);
}

TEST_F(Registers, RtcIsSetOnlyThroughTheWriteEnableSequence) {
  DCRuntime& m = rt();
  mmio_write32(m, 0x00710004, 0x1234);
  mmio_write32(m, 0x00710000, 0x5678);
  EXPECT_EQ(m.rtc_seconds, 1577836800u) << "no enable, no change";

  // The order matters: enable, then the low half, then the high half. The high write joins both
  // halves, sets the clock and uses up the enable, so another change needs the whole sequence
  // again.
  mmio_write32(m, 0x00710008, 1);
  mmio_write32(m, 0x00710004, 0xFFFF1234);
  EXPECT_EQ(m.rtc_seconds, 1577836800u) << "the low half only latches";
  // Only the low 16 bits of each write count, so 0xFFFF5678 and 0xFFFF1234 combine to 0x56781234.
  mmio_write32(m, 0x00710000, 0xFFFF5678);
  EXPECT_EQ(m.rtc_seconds, 0x56781234u);
  EXPECT_EQ(m.rtc_write_enable, 0);
  EXPECT_EQ(mmio_read32(m, 0x00710000), 0x5678u);

  mmio_write32(m, 0x00710000, 0x1111);  // the enable was used up
  EXPECT_EQ(m.rtc_seconds, 0x56781234u);
  EXPECT_TRUE(m.mmio_regs.count(0x00710000) == 0 && m.mmio_regs.count(0x00710008) == 0);
}

TEST_F(Registers, QueueAddressControl) {
  DCRuntime& m = rt();
  mmio_write32(m, 0xFF000038, 0x10);
  mmio_write32(m, 0xFF00003C, 0x0C);
  EXPECT_EQ(m.qacr[0], 0x10u);
  EXPECT_EQ(m.qacr[1], 0x0Cu);
  EXPECT_EQ(m.qacr_writes, 2u);
  EXPECT_EQ(mmio_read32(m, 0xFF00003C), 0x0Cu);
  // The queue registers live in qacr alone, so code that looks in the generic store finds no key
  // for them.
  EXPECT_EQ(m.mmio_regs.count(0x1F000038), 0u);
}

TEST_F(Registers, TimerUnit) {
  DCRuntime& m = rt();
  // TOCR keeps one bit and TSTR three, one per timer channel, so 0xFF reads back as 1 and 7.
  mmio_write32(m, 0xFFD80000, 0xFF);
  mmio_write32(m, 0xFFD80004, 0xFF);
  EXPECT_EQ(m.tmu_tocr, 1);
  EXPECT_EQ(m.tmu_tstr, 7);
  for (u32 ch = 0; ch < 3; ++ch) {
    // Each channel takes 12 bytes, in the order TCOR, TCNT, TCR.
    const u32 base = 0xFFD80008 + 12 * ch;
    // A leftover remainder would make the first count after a TCNT write come early, so it is set
    // to 99 here to show that the write clears it.
    m.tmu[ch].prescale_remainder = 99;
    mmio_write32(m, base, 0x1000 + ch);
    mmio_write32(m, base + 4, 0x2000 + ch);
    // TCR is 16 bits wide, so the upper half of 0xABCD0102 is dropped.
    mmio_write32(m, base + 8, 0xABCD0102);
    EXPECT_EQ(m.tmu[ch].tcor, 0x1000u + ch);
    EXPECT_EQ(m.tmu[ch].tcnt, 0x2000u + ch);
    EXPECT_EQ(m.tmu[ch].prescale_remainder, 0u) << "writing TCNT drops the remainder";
    EXPECT_EQ(m.tmu[ch].tcr, 0x0102);
    EXPECT_EQ(mmio_read32(m, base), 0x1000u + ch);
    EXPECT_EQ(mmio_read32(m, base + 4), 0x2000u + ch);
    EXPECT_EQ(mmio_read32(m, base + 8), 0x0102u);
  }
  EXPECT_EQ(mmio_read32(m, 0xFFD80004), 7u);
  EXPECT_EQ(dc_read8(m, 0xFFD80004), 7u);

  // the rest of the block reads 0; a write there falls through to the store
  mmio_write32(m, 0xFFD8002C, 0x77);
  EXPECT_EQ(m.mmio_regs[0x1FD8002C], 0x77u);
  EXPECT_EQ(mmio_read32(m, 0xFFD8002C), 0u);
  // Two bytes into channel 0's TCR: the address matches no register exactly, so it reads 0 even
  // though that TCR holds 0x0102.
  EXPECT_EQ(mmio_read32(m, 0xFFD80010 + 2), 0u);
}

TEST_F(Registers, IntevtReadsTheLastAcceptedInterrupt) {
  DCRuntime& m = rt();
  m.holly_irq_last = 0x360;
  // A write lands in the generic store, but reads come from holly_irq_last, so the 0x123 is not
  // visible to the guest through either read path.
  mmio_write32(m, 0xFF000028, 0x123);
  EXPECT_EQ(m.mmio_regs[0x1F000028], 0x123u);
  EXPECT_EQ(mmio_read32(m, 0xFF000028), 0x360u);
  EXPECT_EQ(dc_read32_hot(m, 0xFF000028), 0x360u);
}

TEST_F(Registers, DmacChannelTwoAndHollyChannelTwo) {
  DCRuntime& m = rt();
  EXPECT_EQ(mmio_read32(m, 0xFFA00040), 0x8201u);
  mmio_write32(m, 0xFFA00020, 0x8C010000);
  mmio_write32(m, 0xFFA00024, 0x11111111);
  // The transfer count keeps 24 bits: 0xFF123456 becomes 0x00123456. The two control registers
  // after it are written with all ones, which makes their writable bits visible.
  mmio_write32(m, 0xFFA00028, 0xFF123456);
  mmio_write32(m, 0xFFA0002C, 0xFFFFFFFF);
  mmio_write32(m, 0xFFA00040, 0xFFFFFFFF);
  const u32 expected[5] = {0x8C010000, 0x11111111, 0x00123456, 0xFF0AFFF7, 0x00008307};
  const u32 addrs[5] = {0x1FA00020, 0x1FA00024, 0x1FA00028, 0x1FA0002C, 0x1FA00040};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m.dmac_ch2[i], expected[i]);
    // Setting the top three bits turns the store key 0x1FA00020 back into the on-chip address
    // 0xFFA00020.
    EXPECT_EQ(mmio_read32(m, addrs[i] | 0xE0000000u), expected[i]);
    // Unlike the timer and interrupt words, these registers are kept twice, in dmac_ch2 and in the
    // store, and both must hold the masked value.
    EXPECT_EQ(m.mmio_regs[addrs[i]], expected[i]);
  }
  mmio_write32(m, 0xFFA00040, 0x8201);
  mmio_write32(m, 0x005F6800, 0x10000000);
  mmio_write32(m, 0x005F6804, 0x40);
  EXPECT_EQ(m.holly_ch2[0], 0x10000000u);
  EXPECT_EQ(m.holly_ch2[1], 0x40u);
  EXPECT_EQ(mmio_read32(m, 0x005F6804), 0x40u);
  EXPECT_EQ(m.mmio_regs[0x005F6800], 0x10000000u);
  mmio_write32(m, 0x005F6808, 0xFFFFFFFE);
  EXPECT_EQ(m.holly_ch2[2], 0u) << "bit 0 only; 0 starts nothing";
}

TEST_F(Registers, G2DmaWordsKeepTheirMasksAndStayOutOfTheStore) {
  DCRuntime& m = rt();
  const u32 base = 0x005F7800 + 0x20 * 2;  // channel 2
  // Each word is written with bits outside its mask where it has one. Both addresses lose the top
  // three bits and the low five, 0xFFFFFFFF becoming 0x1FFFFFE0, so they are physical and aligned
  // to 32 bytes.
  const u32 written[8] = {0xFFFFFFFF, 0xFFFFFFFF, 0x80000020, 0xFFFFFFFF, 0x12, 0xFFFFFFFE, 0xFFFFFFFE, 0x34};
  const u32 kept[8] = {0x1FFFFFE0, 0x1FFFFFE0, 0x80000020, 1, 0x12, 0, 0, 0x34};
  for (u32 w = 0; w < 8; ++w) mmio_write32(m, base + 4 * w, written[w]);
  const G2DMAChannel& c = m.g2_dma[2];
  // The fields are listed in register order, so index w matches the word at base + 4 * w. The
  // values 0xFFFFFFFE for en and st keep only bit 0, which is 0, so no transfer is started here.
  const u32 fields[8] = {c.stag, c.star, c.len, c.dir, c.tsel, c.en, c.st, c.susp};
  for (u32 w = 0; w < 8; ++w) {
    EXPECT_EQ(fields[w], kept[w]) << "word " << w;
    EXPECT_EQ(mmio_read32(m, base + 4 * w), kept[w]);
    EXPECT_EQ(m.mmio_regs.count(base + 4 * w), 0u);
  }
  mmio_write32(m, base + 1, 0x55);  // bits 0-1 set: ignored, reads 0
  EXPECT_EQ(m.g2_dma[2].stag, 0x1FFFFFE0u);
  EXPECT_EQ(mmio_read32(m, base + 1), 0u);
}

}  // namespace
