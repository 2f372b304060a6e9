/*
 * Runs the channel-2 and G2 transfers to completion on the calling thread, then raises the end
 * bit. Channel 2 chooses its route from the destination address: packets for the TA, YUV
 * conversion, a copy into video RAM, or register updates alone. A source span wholly in main RAM
 * can be taken in bulk, while other TA and texture sources are read byte by byte through the
 * memory map. The TA and texture helpers advance src by reference, and ch2_dma_execute writes it
 * back to SAR2 afterwards. G2 channels copy bytes in either direction and keep their own counters.
 */
#include "runtime/core/mmio/dma.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/log.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/ta/ta_intake.h"

namespace maltavane_generated {
namespace {

// Drops the top three address bits and the low five, so mirrors collapse and addresses round down
// to 32 bytes: 0x8C010010 becomes 0x0C010000.
constexpr u32 kAddrMask = 0x1FFFFFE0u;
constexpr u32 kVramMask = kVramSize - 1;
constexpr u64 kCh2LoggedTransfers = 24;
constexpr u8 kTaSourceCh2 = 2;

enum class Ch2Kind { Ta, Yuv, Tex, Other };

// Expects an address already cut by kAddrMask; with the top bits still set, no range would match
// and the result would be Other.
Ch2Kind ch2_kind(u32 dst) {
  if (dst >= 0x10000000u && dst <= 0x107FFFFFu) return Ch2Kind::Ta;
  if (dst >= 0x10800000u && dst <= 0x10FFFFFFu) return Ch2Kind::Yuv;
  if ((dst >= 0x11000000u && dst <= 0x117FFFFFu) || (dst >= 0x13000000u && dst <= 0x137FFFFFu)) return Ch2Kind::Tex;
  return Ch2Kind::Other;
}

const char* ch2_kind_name(Ch2Kind k) {
  switch (k) {
    case Ch2Kind::Ta: return "TA";
    case Ch2Kind::Yuv: return "YUV";
    case Ch2Kind::Tex: return "TEX";
    default: return "OTHER";
  }
}

// The whole span [src, src + len) lies in one mapping of main RAM.
bool span_in_main_ram(u32 src, u32 len) {
  // The sum is 64 bits wide because a guest length near 4 GiB would wrap in 32 bits and pass the
  // test.
  return dc_is_main_ram(src) && static_cast<u64>(dc_ram_offset(src)) + len <= kRamSize;
}

std::atomic<bool> g_logged_ta_bulk{false};
std::atomic<bool> g_logged_vram_bulk{false};

// The exchange returns the old value, so one caller in the whole process gets true, even with
// several machines on several threads. Relaxed order is enough since the flag guards no other
// data.
bool first_time(std::atomic<bool>& flag) { return !flag.exchange(true, std::memory_order_relaxed); }

// Room for `more` entries, at least doubling a full vector, within the TA stream bound.
template <typename Vec>
void grow_for(Vec& v, u64 more) {
  // With size and capacity both 100 and 10 more wanted, need is 110 and the reserve asks for 200,
  // provided the stream bound is at least that high.
  const u64 need = std::min<u64>(v.size() + more, kTaStreamMaxPackets);
  if (need <= v.capacity()) return;
  v.reserve(static_cast<std::size_t>(
      std::min<u64>(std::max<u64>(need, 2 * static_cast<u64>(v.capacity())), kTaStreamMaxPackets)));
}

void ch2_to_ta(DCRuntime& rt, u32& src, u32 len) {
  rt.ch2_ta_transfers += 1;
  const u32 pc = rt.cur_block_pc;
  // The bulk path needs an empty partial packet, whole 32-byte packets and a contiguous source,
  // since it hands out pointers straight into RAM.
  if (rt.ta_fifo_fill == 0 && len % 32 == 0 && span_in_main_ram(src, len) && rt.pvr_stop_after_packets == 0) {
    // Packets go to the intake straight from RAM, with at most one growth of
    // the stream: geometric, so many small transfers cost linear time in all,
    // and never past what the intake stages.
    const u64 packets = len / 32;
    grow_for(rt.ta_stream, packets);
    grow_for(rt.ta_stream_tags, packets);
    if (rt.ta_provenance_enabled) grow_for(rt.ta_provenance, packets);
    const u8* p = rt.ram.data() + dc_ram_offset(src);
    for (u64 i = 0; i < packets; ++i) pvr_ta_fifo_write(rt, p + 32 * i, kTaSourceCh2, pc);
    if (first_time(g_logged_ta_bulk))
      dc_log_printf("[PVR38] CH2->TA bulk main-RAM fast-path active | packets=%llu bytes=%u\n",
                    static_cast<unsigned long long>(packets), len);
    src += len;
    return;
  }
  u32 remaining = len;
  while (remaining > 0) {
    const u32 k = std::min<u32>(remaining, 32);
    u8 chunk[32];
    for (u32 i = 0; i < k; ++i) chunk[i] = dc_read8(rt, src + i);
    if (k == 32) {
      pvr_ta_fifo_write(rt, chunk, kTaSourceCh2, pc);
    } else {
      // A tail shorter than 32 bytes collects in the machine's own buffer, which outlives this
      // call. A length of 40 sends one packet and leaves 8 bytes for a later transfer to complete.
      for (u32 i = 0; i < k; ++i) {
        rt.ta_fifo_buf[rt.ta_fifo_fill++] = chunk[i];
        if (rt.ta_fifo_fill == 32) {
          pvr_ta_fifo_write(rt, rt.ta_fifo_buf, kTaSourceCh2, pc);
          rt.ta_fifo_fill = 0;
        }
      }
    }
    src += k;
    remaining -= k;
  }
}

// Copies RAM into video RAM from off onwards, wrapping at 8 MiB exactly as
// the byte path does, however long the span.
void copy_ram_to_vram_wrapping(DCRuntime& rt, u32 off, const u8* from, u64 len) {
  // off must be below kVramSize, or the room left would underflow. From 0x7FFFE0 with 0x40 bytes,
  // the first pass copies 0x20 up to the end and pos wraps to 0 for the other 0x20.
  u64 pos = off;
  while (len > 0) {
    const u64 n = std::min<u64>(len, kVramSize - pos);
    std::memcpy(rt.vram.data() + pos, from, n);
    from += n;
    len -= n;
    pos = (pos + n) & kVramMask;
  }
}

void ch2_to_texture(DCRuntime& rt, u32& src, u32 dst, u32 len) {
  rt.ch2_tex_transfers += 1;
  // Both texture windows reduce to the same offset here: 0x11000020 and 0x13000020 each give 0x20.
  const u32 off = dst & kVramMask;
  if (span_in_main_ram(src, len)) {
    copy_ram_to_vram_wrapping(rt, off, rt.ram.data() + dc_ram_offset(src), len);
    if (first_time(g_logged_vram_bulk))
      dc_log_printf("[PVR38] CH2->VRAM bulk texture fast-path active | bytes=%u\n", len);
  } else {
    for (u32 i = 0; i < len; ++i) rt.vram[(off + i) & kVramMask] = dc_read8(rt, src + i);
  }
  pvr_note_vram_write(rt, off, len);
  src += len;
  rt.holly_ch2[0] = (dst + len) & kAddrMask;
}

}  // namespace

void ch2_dma_execute(DCRuntime& rt) {
  u32* dmac = rt.dmac_ch2;    // SAR2, DAR2, DMATCR2, CHCR2, DMAOR
  u32* holly = rt.holly_ch2;  // SB_C2DSTAT, SB_C2DLEN, SB_C2DST
  // A start that fails this test changes nothing, and the start bit stays set.
  if (!(holly[2] & 1) || (dmac[4] & kDmaorMask) != kDmaorChannel2Ready) return;
  u32 src = dmac[0] & kAddrMask;
  const u32 len = holly[1];
  const u32 dst = holly[0] & kAddrMask;

  // An empty transfer still reports completion, so a guest waiting for the end bit goes on, but
  // SAR2 and the transfer counters stay as they were.
  if (len == 0) {
    dmac[3] |= kChcrTe;
    holly[2] = 0;
    holly_raise(rt, kHollyNrmCh2DmaEnd);
    return;
  }

  rt.ch2_transfers += 1;
  rt.ch2_bytes += len;
  const Ch2Kind kind = ch2_kind(dst);
  if (rt.ch2_transfers <= kCh2LoggedTransfers)
    dc_log_eprintf("[CH2] run=%llu src=0x%X dst=0x%X len=0x%X kind=%s\n",
                   static_cast<unsigned long long>(rt.ch2_transfers), src, dst, len, ch2_kind_name(kind));

  switch (kind) {
    case Ch2Kind::Ta: ch2_to_ta(rt, src, len); break;
    case Ch2Kind::Yuv:
      pvr_ta_yuv_convert(rt, src, len);
      holly[0] = dst;
      break;
    case Ch2Kind::Tex: ch2_to_texture(rt, src, dst, len); break;
    case Ch2Kind::Other:
      src += len;
      holly[0] = (dst + len) & kAddrMask;
      break;
  }

  // Registers take their finished values before the end bit is raised. SAR2 receives the masked
  // source address, not the raw one the guest wrote.
  dmac[3] |= kChcrTe;
  dmac[0] = src;
  dmac[2] = 0;
  holly[1] = 0;
  holly[2] = 0;
  holly_raise(rt, kHollyNrmCh2DmaEnd);
}

void g2_dma_transfer(DCRuntime& rt, u64 channel) {
  if (channel > 3) return;
  G2DMAChannel& ch = rt.g2_dma[channel];
  if (!(ch.en & 1) || !(ch.st & 1)) return;
  const u32 g2 = ch.stag & kAddrMask;
  const u32 sys = ch.star & kAddrMask;
  const u32 n = ch.len & 0x7FFFFFFFu;
  const u32 d = ch.dir & 1;
  // Thrown before the counters or the channel's enable and start bits change. Bit 31 is already
  // masked off, so it can't trip the limit.
  if (n > kG2DmaMaxLength) {
    std::ostringstream msg;
    msg << "G2 DMA length is implausibly large: channel=" << channel << std::uppercase << std::hex << " size=0x"
        << ch.len << " g2=0x" << ch.stag << " sh4=0x" << ch.star;
    throw std::runtime_error(msg.str());
  }
  rt.g2_transfers += 1;
  rt.g2_channel_transfers[channel] += 1;
  rt.g2_bytes += n;
  rt.g2_channel_bytes[channel] += n;
  rt.g2_last[0] = static_cast<u32>(channel);
  rt.g2_last[1] = g2;
  rt.g2_last[2] = sys;
  rt.g2_last[3] = n;
  rt.g2_last[4] = d;
  // Direction 1 copies from the G2 side to system memory, 0 the other way. Going through the
  // memory map byte by byte lets either side be any mapped address.
  for (u32 i = 0; i < n; ++i) {
    if (d == 1) {
      dc_write8(rt, sys + i, dc_read8(rt, g2 + i));
    } else {
      dc_write8(rt, g2 + i, dc_read8(rt, sys + i));
    }
  }
  ch.st = 0;
  // Bit 31 of the length asks for the channel to be disabled at the end: 0x80000020 moves 0x20
  // bytes and then clears the enable.
  if (ch.len & 0x80000000u) ch.en = 0;
  holly_raise(rt, kHollyNrmG2DmaEnd0 << channel);
}

}  // namespace maltavane_generated
