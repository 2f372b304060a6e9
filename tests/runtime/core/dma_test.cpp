/*
 * Drives the channel 2 and G2 DMA routines of an emulated machine and checks what one transfer
 * leaves in registers, memory, counters and interrupt bits. The channel 2 tests pattern main RAM,
 * load source, destination and length, call the routine once and compare the staged packets or
 * video RAM with the source bytes. The G2 tests fill one channel record, run it and read both
 * memory areas back. Runtimes are built fresh in each test, yet the bulk-path message is printed
 * once per process, so its test must accept output already used up by another. The last test runs
 * the staged packet stream to its bound and past it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/pvr/ta/ta_intake.h"
#include "time_test_util.h"

using namespace maltavane_generated;
using time_test::make_runtime;

namespace {

// The values index dmac_ch2, so their order is the layout of that array: SAR2 is 0 and DMAOR is 4.
enum { SAR2, DAR2, DMATCR2, CHCR2, DMAOR };
// These index holly_ch2 in the same way, with the start bit's register at 2.
enum { C2DSTAT, C2DLEN, C2DST };

// Fills main RAM at a guest address with a pattern, through the memory map.
void fill_ram(DCRuntime& rt, u32 addr, u32 len, u32 seed) {
  // i * 7 alone repeats every 256 bytes; adding i >> 8 shifts the pattern on each page. At i =
  // 0x100 the byte is seed + 1 and not seed again, so a copy displaced by a whole page is noticed.
  for (u32 i = 0; i < len; ++i) dc_write8(rt, addr + i, static_cast<u8>(seed + i * 7 + (i >> 8)));
}

// Reads through the guest-to-RAM offset mapping, so callers can pass the same guest address they
// gave to fill_ram.
u8 ram_at(DCRuntime& rt, u32 addr) { return rt.ram[dc_ram_offset(addr)]; }

// DMATCR2 and DMAOR are not written here. A test that wants other values in them sets them before
// the call, and the remaining tests rely on what make_runtime leaves in DMAOR. Source and length
// must be loaded again for a repeat, since a completed transfer advances SAR2 and clears the
// length.
void start_ch2(DCRuntime& rt, u32 src, u32 dst, u32 len) {
  rt.dmac_ch2[SAR2] = src;
  rt.holly_ch2[C2DSTAT] = dst;
  rt.holly_ch2[C2DLEN] = len;
  rt.holly_ch2[C2DST] = 1;
  ch2_dma_execute(rt);
}

// Completion shows in four places: bit 1 of CHCR2, the cleared start and length registers, and
// pending bit 19 (0x80000). raises is the total since the runtime was made, so a test that runs
// two transfers passes 2.
void expect_completed(DCRuntime& rt, u64 raises = 1) {
  EXPECT_EQ(rt.dmac_ch2[CHCR2] & 2, 2u);
  EXPECT_EQ(rt.holly_ch2[C2DST], 0u);
  EXPECT_EQ(rt.holly_ch2[C2DLEN], 0u);
  EXPECT_EQ(rt.holly_irq_pending[0] & 0x80000, 0x80000u);
  EXPECT_EQ(rt.holly_irq_raises, raises);
}

}  // namespace

TEST(Ch2Dma, ZeroLengthOnlyCompletes) {
  auto rt = make_runtime();
  // A nonzero count is planted so that its survival shows the empty transfer leaves the register
  // alone; a real transfer ends with 0 there.
  rt->dmac_ch2[DMATCR2] = 5;
  start_ch2(*rt, 0x0C010000, 0x10000000, 0);
  expect_completed(*rt);
  EXPECT_EQ(rt->ch2_transfers, 0u);
  EXPECT_EQ(rt->dmac_ch2[SAR2], 0x0C010000u);
  EXPECT_EQ(rt->dmac_ch2[DMATCR2], 5u);
  EXPECT_TRUE(rt->ta_stream.empty());
}

TEST(Ch2Dma, NeedsTheDmaorSettingAndTheStartBit) {
  // Each value is one bit away from 0x8201: bit 1 added, bit 0 missing, bit 2 added, bit 15
  // missing. None of them may start the transfer, so the setting is compared as a whole and not by
  // its enable bit alone.
  for (u32 dmaor : {0x8203u, 0x8200u, 0x8205u, 0x0201u}) {
    auto rt = make_runtime();
    rt->dmac_ch2[DMAOR] = dmaor;
    start_ch2(*rt, 0x0C010000, 0x10000000, 32);
    // The start bit stays set when the transfer is refused, and no completion interrupt is raised,
    // so the guest doesn't see a finished transfer.
    EXPECT_EQ(rt->holly_ch2[C2DST], 1u) << std::hex << dmaor;
    EXPECT_EQ(rt->holly_irq_pending[0], 0u);
    EXPECT_EQ(rt->ch2_transfers, 0u);
    EXPECT_TRUE(rt->ta_stream.empty());
  }
  auto rt = make_runtime();
  // The length is loaded but the start bit stays 0, so this half isolates the start condition.
  rt->holly_ch2[C2DLEN] = 32;
  ch2_dma_execute(*rt);  // SB_C2DST clear
  EXPECT_EQ(rt->holly_irq_pending[0], 0u);
  EXPECT_EQ(rt->ch2_transfers, 0u);
}

TEST(Ch2Dma, TaBulkTransfer) {
  auto rt = make_runtime();
  fill_ram(*rt, 0x0C010000, 96, 1);
  const u32 controls[] = {0xE0000000u, 0xF0000000u, 0x80000000u};  // vertex, vertex + end of strip, other
  // Only the first word of each 32-byte packet is replaced, the other 28 bytes keep the pattern.
  // RAM offset 0x010000 is guest address 0x0C010000.
  for (int i = 0; i < 3; ++i) std::memcpy(&rt->ram[0x010000 + 32 * i], &controls[i], 4);
  rt->ta_list_inits = 1;
  // A known starting value makes the advance measurable: three packets of 32 bytes move it from
  // 0x1000 to 0x1060.
  rt->ta_itp_current = 0x1000;
  start_ch2(*rt, 0x8C010000, 0x10000000, 96);
  ASSERT_EQ(rt->ta_stream.size(), 3u);
  ASSERT_EQ(rt->ta_stream_tags.size(), 3u);
  // All three tags share the value 2. Both vertex packets add 0x40, and the one that ends a strip
  // adds 0x80 as well: 0x80 + 0x40 + 2 = 0xC2.
  EXPECT_EQ(rt->ta_stream_tags[0], 0x42);
  EXPECT_EQ(rt->ta_stream_tags[1], 0xC2);
  EXPECT_EQ(rt->ta_stream_tags[2], 0x02);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(rt->ta_stream[i].bytes, &rt->ram[0x010000 + 32 * i], 32), 0) << i;
  EXPECT_EQ(rt->ta_itp_current, 0x1060u);
  EXPECT_EQ(rt->ta_param_blocks, 3u);
  EXPECT_EQ(rt->dmac_ch2[SAR2], 0x0C010060u);  // the guest address is taken as its physical form
  // The destination register stays put for this target, whereas a texture transfer moves it on by
  // the length.
  EXPECT_EQ(rt->holly_ch2[C2DSTAT], 0x10000000u);
  EXPECT_EQ(rt->dmac_ch2[DMATCR2], 0u);
  EXPECT_EQ(rt->ch2_transfers, 1u);
  EXPECT_EQ(rt->ch2_ta_transfers, 1u);
  EXPECT_EQ(rt->ch2_bytes, 96u);
  // 96 is a multiple of 32, so nothing may be left over in the staging buffer.
  EXPECT_EQ(rt->ta_fifo_fill, 0u);
  expect_completed(*rt);
}

TEST(Ch2Dma, TaBulkRecordsProvenance) {
  auto rt = make_runtime();
  rt->ta_provenance_enabled = 1;
  rt->cur_block_pc = 0x8C0F00D0u;
  start_ch2(*rt, 0x0C020000, 0x10400000, 64);
  // 64 bytes make two packets, and one entry is recorded per packet, each holding the block
  // address current at the transfer.
  ASSERT_EQ(rt->ta_provenance.size(), 2u);
  EXPECT_EQ(rt->ta_provenance[0], 0x8C0F00D0u);
  EXPECT_EQ(rt->ta_provenance[1], 0x8C0F00D0u);
}

TEST(Ch2Dma, TaPartialPacketWaitsInTheStagingBuffer) {
  auto rt = make_runtime();
  fill_ram(*rt, 0x0C010000, 64, 9);
  // 40 bytes are one whole packet plus 8 bytes. The 8 must wait in ta_fifo_buf while SAR2 still
  // advances by the full 40 (0x28).
  start_ch2(*rt, 0x0C010000, 0x10000000, 40);
  ASSERT_EQ(rt->ta_stream.size(), 1u);
  EXPECT_EQ(std::memcmp(rt->ta_stream[0].bytes, &rt->ram[0x010000], 32), 0);
  EXPECT_EQ(rt->ta_fifo_fill, 8u);
  EXPECT_EQ(std::memcmp(rt->ta_fifo_buf, &rt->ram[0x010020], 8), 0);
  EXPECT_EQ(rt->dmac_ch2[SAR2], 0x0C010028u);

  // the next transfer completes the packet: the staging buffer is no bulk path
  start_ch2(*rt, 0x0C010040, 0x10000000, 24);
  ASSERT_EQ(rt->ta_stream.size(), 2u);
  EXPECT_EQ(std::memcmp(rt->ta_stream[1].bytes, &rt->ram[0x010020], 8), 0);
  // The second source starts at offset 0x40 and not at 0x28 where the first one stopped, so the
  // joined packet proves that the 8 waiting bytes were kept and followed by 24 new ones.
  EXPECT_EQ(std::memcmp(rt->ta_stream[1].bytes + 8, &rt->ram[0x010040], 24), 0);
  EXPECT_EQ(rt->ta_fifo_fill, 0u);
  expect_completed(*rt, 2);
}

TEST(Ch2Dma, TaFromOutsideMainRamGoesByteByByte) {
  auto rt = make_runtime();
  // The two seeds differ, so the comparison can tell the last 32 bytes of RAM from the first 32,
  // where the second half of the transfer must come from.
  fill_ram(*rt, 0x0CFFFFE0, 32, 3);
  fill_ram(*rt, 0x0C000000, 32, 77);
  start_ch2(*rt, 0x0CFFFFE0, 0x10000000, 64);  // runs past the end of the 16 MiB
  ASSERT_EQ(rt->ta_stream.size(), 2u);
  EXPECT_EQ(std::memcmp(rt->ta_stream[0].bytes, &rt->ram[0xFFFFE0], 32), 0);
  EXPECT_EQ(std::memcmp(rt->ta_stream[1].bytes, &rt->ram[0], 32), 0);  // the mirror above wraps
}

TEST(Ch2Dma, TextureWindows) {
  // Both windows must land at the same video RAM offset, while the destination register keeps the
  // window it was given and ends 0x200 further on.
  for (u32 window : {0x11000000u, 0x13000000u}) {
    auto rt = make_runtime();
    fill_ram(*rt, 0x0C100000, 0x200, 5);
    // The epoch is sampled before the transfer because the test needs only a change, not a
    // particular value.
    const u64 epoch = rt->vram_write_epoch;
    start_ch2(*rt, 0x0C100000, window + 0x2000, 0x200);
    EXPECT_EQ(std::memcmp(&rt->vram[0x2000], &rt->ram[0x100000], 0x200), 0);
    EXPECT_EQ(rt->vram[0x1FFF], 0);
    EXPECT_EQ(rt->vram[0x2200], 0);
    EXPECT_EQ(rt->holly_ch2[C2DSTAT], window + 0x2200);
    EXPECT_EQ(rt->dmac_ch2[SAR2], 0x0C100200u);
    EXPECT_EQ(rt->ch2_tex_transfers, 1u);
    EXPECT_NE(rt->vram_write_epoch, epoch);  // video RAM was reported written
    expect_completed(*rt);
  }
}

TEST(Ch2Dma, TextureWrapsAtTheEndOfVideoRam) {
  auto rt = make_runtime();
  fill_ram(*rt, 0x0C200000, 0x100, 11);
  // Offset 0x7FFF80 leaves 0x80 bytes before the 8 MiB end, so the other 0x80 go to offset 0. The
  // register doesn't wrap with the data: it runs on to 0x11800080.
  start_ch2(*rt, 0x0C200000, 0x117FFF80, 0x100);
  EXPECT_EQ(std::memcmp(&rt->vram[0x7FFF80], &rt->ram[0x200000], 0x80), 0);
  EXPECT_EQ(std::memcmp(&rt->vram[0], &rt->ram[0x200080], 0x80), 0);
  EXPECT_EQ(rt->vram[0x80], 0);
  EXPECT_EQ(rt->holly_ch2[C2DSTAT], 0x11800080u);
}

TEST(Ch2Dma, TextureLongerThanVideoRamWrapsLikeTheBytePath) {
  // 9 MiB from main RAM into 8 MiB of video RAM: the copy must wrap, not run off the buffer.
  auto rt = make_runtime();
  // Source offset 0x100000 plus 9 MiB ends at 10 MiB, inside the 16 MiB of main RAM, so the only
  // wrap in this test is at the destination.
  const u32 len = 9u << 20;
  for (u32 i = 0; i < len; ++i) rt->ram[0x100000 + i] = static_cast<u8>(i * 13 + (i >> 16));
  const u32 off = 0x7FFF00;  // the part after the first wrap is itself longer than video RAM
  start_ch2(*rt, 0x0C100000, 0x11000000 + off, len);
  std::vector<u8> expect(kVramSize, 0);
  // Bytes are placed in source order, so where the transfer laps itself the later byte stands. The
  // mask works as a modulo because the video RAM size is a power of two.
  for (u32 i = 0; i < len; ++i) expect[(off + i) & (kVramSize - 1)] = rt->ram[0x100000 + i];
  EXPECT_TRUE(std::equal(expect.begin(), expect.end(), rt->vram.begin()));
  EXPECT_EQ(rt->vram.size(), kVramSize);
  // The address is carried on linearly and then masked: 0x11000000 + 0x7FFF00 + 0x900000 gives
  // 0x120FFF00, beyond the window where it began.
  EXPECT_EQ(rt->holly_ch2[C2DSTAT], (0x11000000u + off + len) & 0x1FFFFFE0u);
}

TEST(Ch2Dma, TextureFromOutsideMainRamGoesByteByByte) {
  auto rt = make_runtime();
  fill_ram(*rt, 0x0CFFFF80, 0x80, 21);
  fill_ram(*rt, 0x0C000000, 0x80, 42);
  // The first 0x80 bytes reach the end of main RAM and the next 0x80 are read from its start
  // through the mirror, then land together at video RAM offsets 0x100 to 0x1FF.
  start_ch2(*rt, 0x0CFFFF80, 0x11000100, 0x100);
  EXPECT_EQ(std::memcmp(&rt->vram[0x100], &rt->ram[0xFFFF80], 0x80), 0);
  EXPECT_EQ(std::memcmp(&rt->vram[0x180], &rt->ram[0], 0x80), 0);
}

TEST(Ch2Dma, YuvAndOtherDestinations) {
  auto rt = make_runtime();
  start_ch2(*rt, 0x0C010000, 0x10800040, 0x40);
  EXPECT_EQ(rt->holly_ch2[C2DSTAT], 0x10800040u);
  expect_completed(*rt);

  auto other = make_runtime();
  // A length of 0x44 shows two roundings: the source advances by all of it, while the destination
  // drops its low five bits and reads 0x12000040. The transfer completes with its interrupt
  // although neither the TA nor the texture counter moves.
  start_ch2(*other, 0x0C010000, 0x12000000, 0x44);
  EXPECT_EQ(other->dmac_ch2[SAR2], 0x0C010044u);
  EXPECT_EQ(other->holly_ch2[C2DSTAT], 0x12000040u);
  EXPECT_TRUE(other->ta_stream.empty());
  EXPECT_EQ(other->ch2_ta_transfers + other->ch2_tex_transfers, 0u);
  expect_completed(*other);
}

TEST(Ch2Dma, LogsTheFirst24Transfers) {
  auto rt = make_runtime();
  std::string line24, line25;
  for (int i = 1; i <= 25; ++i) {
    // Capture is restarted for every transfer so that each log line can be tied to its own run
    // number; run 24 must print and run 25 must print nothing.
    testing::internal::CaptureStderr();
    start_ch2(*rt, 0x8C010000, 0x12000000, 0x20);
    std::string out = testing::internal::GetCapturedStderr();
    if (i == 24) line24 = out;
    if (i == 25) line25 = out;
  }
  EXPECT_EQ(line24, "[CH2] run=24 src=0xC010000 dst=0x12000000 len=0x20 kind=OTHER\n");
  EXPECT_EQ(line25, "");
}

TEST(Ch2Dma, BulkLinesArePrintedOncePerProcess) {
  auto rt = make_runtime();
  testing::internal::CaptureStdout();
  // The first loop can print only the TA line and the second only the texture line, which fixes
  // the order in ta + tex. Repeating each transfer three times would expose a line printed per
  // transfer.
  for (int i = 0; i < 3; ++i) start_ch2(*rt, 0x0C010000, 0x10000000, 64);
  for (int i = 0; i < 3; ++i) start_ch2(*rt, 0x0C010000, 0x11000000, 64);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string ta = "[PVR38] CH2->TA bulk main-RAM fast-path active | packets=2 bytes=64\n";
  const std::string tex = "[PVR38] CH2->VRAM bulk texture fast-path active | bytes=64\n";
  // another test of this process may have printed them already
  EXPECT_TRUE(out == ta + tex || out == ta || out == tex || out.empty()) << out;
}

namespace {

void set_g2(DCRuntime& rt, u32 ch, u32 stag, u32 star, u32 len, u32 dir) {
  G2DMAChannel& c = rt.g2_dma[ch];
  // Both addresses are reduced to 29 bits and 32-byte alignment before they are stored. en and st
  // are set together because the transfer needs both.
  c.stag = stag & 0x1FFFFFE0u;
  c.star = star & 0x1FFFFFE0u;
  c.len = len;
  c.dir = dir;
  c.en = 1;
  c.st = 1;
}

}  // namespace

TEST(G2Dma, CopiesBothWaysAndRaisesItsBit) {
  struct Case {
    u32 channel, len, dir;
    bool disable;
  } cases[] = {{1, 0x80000020, 0, true}, {0, 0x40, 1, false}, {3, 0x80000000, 0, true}, {2, 0x20, 0, false}};
  for (const Case& c : cases) {
    auto rt = make_runtime();
    const u32 g2 = 0x0C300000, sys = 0x0C400000;
    fill_ram(*rt, g2, 0x100, 1);
    fill_ram(*rt, sys, 0x100, 100);
    // Both areas are copied beforehand because either can be the destination, and the check needs
    // the old bytes of both.
    std::vector<u8> g2_before(&rt->ram[0x300000], &rt->ram[0x300100]);
    std::vector<u8> sys_before(&rt->ram[0x400000], &rt->ram[0x400100]);
    set_g2(*rt, c.channel, g2, sys, c.len, c.dir);
    g2_dma_transfer(*rt, c.channel);
    const u32 n = c.len & 0x7FFFFFFF;
    for (u32 i = 0; i < 0x100; ++i) {
      // dir 0 copies from the system address to the G2 address and dir 1 the other way. Bytes from
      // n up to 0x100 must be unchanged on both sides, which catches an overrun.
      const u8 want_g2 = (c.dir == 0 && i < n) ? sys_before[i] : g2_before[i];
      const u8 want_sys = (c.dir == 1 && i < n) ? g2_before[i] : sys_before[i];
      ASSERT_EQ(ram_at(*rt, g2 + i), want_g2) << c.channel << " " << i;
      ASSERT_EQ(ram_at(*rt, sys + i), want_sys) << c.channel << " " << i;
    }
    const G2DMAChannel& ch = rt->g2_dma[c.channel];
    EXPECT_EQ(ch.st, 0u);
    EXPECT_EQ(ch.en, c.disable ? 0u : 1u);
    EXPECT_EQ(ch.stag, g2);  // addresses stay
    EXPECT_EQ(ch.star, sys);
    // The channels use consecutive bits from 15 up: channel 0 gives 0x8000 and channel 3 gives
    // 0x40000.
    EXPECT_EQ(rt->holly_irq_pending[0], 0x8000u << c.channel);
    EXPECT_EQ(rt->holly_irq_raises, 1u);
    EXPECT_EQ(rt->g2_transfers, 1u);
    EXPECT_EQ(rt->g2_bytes, n);
    EXPECT_EQ(rt->g2_channel_transfers[c.channel], 1u);
    EXPECT_EQ(rt->g2_channel_bytes[c.channel], n);
    const u32 last[5] = {c.channel, g2, sys, n, c.dir};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rt->g2_last[i], last[i]) << i;
  }
}

TEST(G2Dma, ChannelOneOfTheWorkedExampleSetsBit16) {
  auto rt = make_runtime();
  set_g2(*rt, 1, 0x0C300000, 0x0C400000, 0x80000020, 0);
  g2_dma_transfer(*rt, 1);
  // The bit is written out here, so a slip in the shift formula used by the previous test can't
  // hide in both places.
  EXPECT_EQ(rt->holly_irq_pending[0] & (1u << 16), 1u << 16);
}

TEST(G2Dma, NotStartedOrNoSuchChannel) {
  auto rt = make_runtime();
  set_g2(*rt, 0, 0x0C300000, 0x0C400000, 0x20, 0);
  // Each start condition is removed in turn, then a channel number past the last valid one (3) is
  // tried. All three calls must return without counting or interrupting.
  rt->g2_dma[0].en = 0;
  g2_dma_transfer(*rt, 0);
  rt->g2_dma[0].en = 1;
  rt->g2_dma[0].st = 0;
  g2_dma_transfer(*rt, 0);
  g2_dma_transfer(*rt, 4);
  EXPECT_EQ(rt->g2_transfers, 0u);
  EXPECT_EQ(rt->holly_irq_pending[0], 0u);
}

TEST(G2Dma, ImplausibleLengthIsAnError) {
  auto rt = make_runtime();
  // 0x04000001 is one byte more than 64 MiB. The error must come before the channel changes: st
  // and en stay 1 and nothing is counted.
  set_g2(*rt, 2, 0x00800000, 0x0C400000, 0x04000001, 0);
  try {
    g2_dma_transfer(*rt, 2);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "G2 DMA length is implausibly large: channel=2 size=0x4000001 g2=0x800000 sh4=0xC400000");
  }
  EXPECT_EQ(rt->g2_transfers, 0u);
  EXPECT_EQ(rt->g2_dma[2].st, 1u);
  EXPECT_EQ(rt->g2_dma[2].en, 1u);
  EXPECT_EQ(rt->holly_irq_pending[0], 0u);
  // bit 31 is the disable flag, not part of the length
  rt->g2_dma[2].len = 0x84000001u;
  EXPECT_THROW(g2_dma_transfer(*rt, 2), std::runtime_error);
}

TEST(Ch2Dma, TaStreamGrowsGeometricallyAndStopsAtItsBound) {
  auto rt = make_runtime();
  // 64 KiB of strip-ending vertex packets in main RAM
  for (u32 i = 0; i < 0x10000; i += 32) {
    const u32 w = 0xF0000000u;
    std::memcpy(&rt->ram[0x100000 + i], &w, 4);
  }
  // Small transfers past the reserved room grow the stream only a few times.
  rt->ta_stream.assign(rt->ta_stream.capacity(), DCRuntime::PVRTAStreamRaw{});
  // The tags run parallel to the packets, one for each, so both vectors must be given the same
  // size.
  rt->ta_stream_tags.assign(rt->ta_stream.size(), 0);
  std::size_t growths = 0, cap = rt->ta_stream.capacity();
  // 1000 transfers of 128 bytes add 4000 packets, far more than two growths would cover if each
  // made room for just one transfer.
  for (int i = 0; i < 1000; ++i) {
    start_ch2(*rt, 0x8C100000u, 0x10000000u, 128);
    if (rt->ta_stream.capacity() != cap) ++growths, cap = rt->ta_stream.capacity();
  }
  EXPECT_LE(growths, 2u) << "one growth per transfer makes many transfers cost the square of their number";
  EXPECT_EQ(rt->ta_stream.size(), rt->ta_stream_tags.size());

  // A guest that never renders: the stream stops at its bound, the rest is
  // counted and dropped with one warning, the list state still sees it all.
  testing::internal::CaptureStderr();
  const u64 irqs = rt->pvr_irq_counts[0];
  // A 64 KiB transfer holds 2048 packets. Rounding down and adding 3 sends more than two whole
  // transfers past the bound: with 5000 places left, 5000 / 2048 + 3 = 5 transfers bring 10240
  // packets, and 5240 are dropped.
  const u64 transfers = (kTaStreamMaxPackets - rt->ta_stream.size()) / (0x10000 / 32) + 3;
  for (u64 i = 0; i < transfers; ++i) start_ch2(*rt, 0x8C100000u, 0x10000000u, 0x10000);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rt->ta_stream.size(), kTaStreamMaxPackets);
  EXPECT_EQ(rt->ta_stream_tags.size(), kTaStreamMaxPackets);
  // Growth must be clamped too, since doubling could otherwise reserve room beyond the bound that
  // is never used.
  EXPECT_LE(rt->ta_stream.capacity(), kTaStreamMaxPackets);
  EXPECT_GT(TAIntakeCounters{*rt}.staged_dropped(), 2u * (0x10000 / 32));
  std::size_t warnings = 0;
  for (std::size_t at = err.find("[PVR] warning: the staged TA stream"); at != std::string::npos;
       at = err.find("[PVR] warning: the staged TA stream", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << err;
  EXPECT_EQ(rt->ta_param_blocks, 0u);
  EXPECT_EQ(rt->pvr_irq_counts[0], irqs) << "vertex packets end no list";
  // after a render takes the stream, packets are staged again
  rt->ta_stream.clear();
  rt->ta_stream_tags.clear();
  start_ch2(*rt, 0x8C100000u, 0x10000000u, 64);
  EXPECT_EQ(rt->ta_stream.size(), 2u);
}
