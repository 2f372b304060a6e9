// The modem chip: its register window, reset and self-test, the normal
// state, status bits and the interrupt, and the time-driven line: dialling,
// ringing, the handshake, rate negotiation and the connected byte service.
#include <algorithm>
#include <cstring>

#include "net_state.h"
#include "shared/devices/net/policy.h"

namespace mlv::netplug {

namespace {

// clang-format off
constexpr u8 kWriteMask[32] = {
  0xFF, 0xE0, 0xEF, 0xF3, 0x95, 0x3A, 0x7F, 0xEB,
  0xFF, 0xFF, 0x08, 0x03, 0x01, 0x00, 0x20, 0x03,
  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
  0xFF, 0xFF, 0xF7, 0x00, 0xFF, 0xBF, 0x24, 0x1D,
};
// clang-format on

u16 status_mask_address(u8 reg) {
  // Gives the DSP RAM address of the byte that says which bits of a status register may request an
  // interrupt. Registers without such a byte give 0; the ones passed in this chip code (0x01,
  // 0x0B, 0x0C, 0x0D, 0x0F) are all listed.
  switch (reg) {
    case 0x01: return 0x247;
    case 0x0A: return 0x246;
    case 0x0B: return 0x245;
    case 0x0C: return 0x244;
    case 0x0D: return 0x243;
    case 0x0E: return 0x242;
    case 0x0F: return 0x241;
    case 0x12: return 0x089;
    case 0x14: return 0x38A;
    case 0x16: return 0x370;
    case 0x17: return 0x371;
    case 0x1A: return 0x27D;
    case 0x1B: return 0x27C;
    default: return 0;
  }
}

void set_bytes(u8* dst, std::initializer_list<u8> bytes) {
  for (u8 b : bytes) *dst++ = b;
}

// Drops every connection and all received data and leaves the chip held. DSP RAM keeps its
// contents here; net_modem_normal_state clears it after the self-test.
void reset_asserted(DCRuntime* rt, NetModemState& s) {
  net_close_sockets(s);
  std::memset(s.regs, 0, sizeof s.regs);
  s.rx_fifo.clear();
  s.rx_pending.clear();
  s.hw_state = kHwResetHeld;
  s.line_state = kLineDisconnected;
  s.deadline = 0;
  s.link_up = false;
  net_log("[MODEM] reset asserted");
  net_publish_mirror(rt, s);
}

bool tx_bit_of_09_starts_handshake(const NetModemState& s) {
  return (s.regs[0x09] & 0x01) && ((s.regs[0x09] & 0x04) || (s.regs[0x15] & 0x08));
}

void ringing_to_handshaking(DCRuntime* rt, NetModemState& s) {
  // Both registers of the condition, 0x09 and 0x15, call this when written, since either write can
  // complete it. Outside ringing the bits have no effect here.
  if (s.line_state != kLineRinging || !tx_bit_of_09_starts_handshake(s)) return;
  s.line_state = kLineHandshaking;
  s.deadline = rt->sh4_cycles + 200000;
  net_log("[MODEM] DTR -> HANDSHAKING");
  net_publish_mirror(rt, s);
}

void transmit_byte(DCRuntime* rt, NetModemState& s, u8 value) {
  if (s.checksum_mode) {
    // Rotates the sum left by one bit and adds the byte, keeping 8 bits: 0x81 rotates to 0x03, and
    // adding 0x10 gives 0x13. In this mode nothing reaches the line.
    s.checksum = static_cast<u8>(((s.checksum << 1) | (s.checksum >> 7)) + value);
    return;
  }
  // The first byte written while disconnected starts the call. Control falls through to the next
  // test, so that byte is already counted as sent while dialling.
  if (s.line_state == kLineDisconnected) {
    s.line_state = kLineDialing;
    s.regs[0x16] = 0;
    s.deadline = rt->sh4_cycles + 200000000;
    net_log("[MODEM] DISCONNECTED -> DIALING");
  }
  // Bytes written while dialling are counted and dropped; setting bit 3 of 0x1E again lets the
  // guest go on writing.
  if (s.line_state == kLineDialing) {
    rt->modem_counters[kCtrIdleTx] += 1;
    s.regs[0x1E] |= 0x08;
    return;
  }
  // In the remaining states, and with bit 0 of 0x08 clear, the byte is dropped silently.
  if (s.line_state == kLineConnected && (s.regs[0x08] & 0x01)) {
    rt->modem_counters[kCtrDataTx] += 1;
    if (s.regs[0x08] & 0x80)
      net_ppp_async_input(s, rt, value);
    else
      v42_guest_byte(s, rt, value);
    // The byte is handed on at once; backlog only models the time the line needs for it.
    // net_modem_service drains it and sets bit 3 of 0x1E again at zero.
    s.backlog += 1.0f;
    s.regs[0x1E] &= static_cast<u8>(~0x08);
    net_trace_tx_byte(rt, s, value);
  }
}

void dsp_ram_access(NetModemState& s, u8 old, u8 x) {
  // Turning to the write direction forgets earlier writes of 0x19, so a second byte is stored only
  // if 0x19 is written after this and before the start bit.
  if ((x & 0x20) && !(old & 0x20)) s.word_access = false;
  // Only a start bit moves data; a plain write of the register leaves DSP RAM alone.
  if (!(x & 0x80)) return;
  // The transfer completes within the register write: bit 3 of 0x1F reports it and the start bit
  // is already clear when the guest looks.
  s.regs[0x1F] |= 0x08;
  s.regs[0x1D] &= 0x7F;
  // With 0xA2 in 0x1D and 0x6B in 0x1C the address is 0x26B. Twelve bits cannot exceed the 4096
  // bytes of DSP RAM; only the second byte needs a bounds check.
  const u16 address = static_cast<u16>(((x & 0x0F) << 8) | s.regs[0x1C]);
  if (x & 0x20) {
    s.dsp_ram[address] = s.regs[0x18];
    if (s.word_access && address + 1 < 4096) s.dsp_ram[address + 1] = s.regs[0x19];
    if ((address == 0x26B || address == 0x26C) && s.regs[0x18] != 0) s.dsp_ram[0x26F] = 1;
  } else {
    s.regs[0x18] = s.dsp_ram[address];
    s.regs[0x19] = address == 0xFFF ? 0 : s.dsp_ram[address + 1];
  }
}

// Works out what a write of 0x1F really leaves there. With 0x98 in the register, a guest write of
// 0x10 merges to 0x90; because bit 3 is now clear, the interrupt request in bit 7 goes too, and
// 0x10 is stored.
void command(DCRuntime* rt, NetModemState& s, u8 old, u8 w) {
  if (!(w & 0x04)) w &= static_cast<u8>(~0x40);
  if (w & 0x01) {
    // Bit 0 resets the chip only when bit 7 of 0x1A has been set before; otherwise the bit is
    // discarded.
    if (s.regs[0x1A] & 0x80) {
      s.regs[0x1A] &= 0x7F;
      reset_asserted(rt, s);
      net_modem_reset_control(rt, s, 1);
      // The reset has rewritten the registers, so the value starts again from the new 0x1F.
      // Storing the old merged value at the end would bring back bits from before the reset.
      w = static_cast<u8>(s.regs[0x1F] | 1);
      s.regs[0x20] = 0;
    } else {
      w &= static_cast<u8>(~0x01);
      if (w & 0x04) w |= 0x40;
    }
  }
  // The guest can clear bit 3 but not set it: it survives only if it was already there.
  if (!(old & 0x08)) w &= static_cast<u8>(~0x08);
  if (!(w & 0x08)) w &= static_cast<u8>(~0x80);
  s.regs[0x1F] = w;
}

}  // namespace

// Requests an interrupt on changes, not levels: setting a bit to the state it already has does
// nothing. A change requests one only if the bit is enabled in DSP RAM and bit 4 of 0x1F is set.
// The request reaches the interrupt line at the next net_modem_update_status.
void net_modem_set_status_bit(NetModemState& s, u8 reg, u8 mask, bool on) {
  const bool now = (s.regs[reg] & mask) != 0;
  if (now == on) return;
  const u8 enable = s.dsp_ram[status_mask_address(reg)];
  const u8 before = s.regs[reg] & enable;
  if (on)
    s.regs[reg] |= mask;
  else
    s.regs[reg] &= static_cast<u8>(~mask);
  if ((s.regs[0x1F] & 0x10) && (s.regs[reg] & enable) != before) s.regs[0x1F] |= 0x80;
}

// Derives status bits and the interrupt line from the receive FIFO, the backlog and the request
// bits. It has to run after each change to these, or the guest sees old values.
void net_modem_update_status(DCRuntime* rt, NetModemState& s) {
  const std::size_t n = s.rx_fifo.size();
  const bool fifo_mode = (s.regs[0x04] & 0x10) != 0;
  if (n > 0) {
    // Register 0 shows the oldest byte without removing it; only a read by the guest takes it out.
    s.regs[0x00] = s.rx_fifo.front();
    static constexpr std::size_t kThreshold[4] = {1, 4, 8, 12};
    // The top two bits select the fill level: the normal-state value 0xCB gives 3, so bit 0 of
    // 0x1E waits for 12 bytes.
    if (n >= kThreshold[s.dsp_ram[0x32C] >> 6])
      s.regs[0x1E] |= 0x01;
    else
      s.regs[0x1E] &= static_cast<u8>(~0x01);
    if (fifo_mode) net_modem_set_status_bit(s, 0x0C, 0x02, true);
    net_modem_set_status_bit(s, 0x01, 0x02, n >= 8);
  } else {
    s.regs[0x1E] &= static_cast<u8>(~0x01);
    if (fifo_mode) net_modem_set_status_bit(s, 0x0C, 0x02, false);
    net_modem_set_status_bit(s, 0x01, 0x02, false);
  }
  // With the FIFO the guest may write on until more than 15 bytes are waiting; without it, only
  // when the backlog is zero.
  if (fifo_mode || s.checksum_mode) {
    net_modem_set_status_bit(s, 0x0D, 0x02, s.backlog <= 15.0f);
    net_modem_set_status_bit(s, 0x01, 0x04, s.backlog >= 8.0f);
  } else {
    net_modem_set_status_bit(s, 0x0D, 0x02, s.backlog == 0.0f);
    net_modem_set_status_bit(s, 0x01, 0x04, s.backlog >= 1.0f);
  }
  u8& r1e = s.regs[0x1E];
  // Each request bit needs a status bit and its enable bit: 0x01 with 0x04 gives 0x40, 0x08 with
  // 0x20 gives 0x80. So 0x2C becomes 0xAC.
  r1e = static_cast<u8>((r1e & 0x3F) | (((r1e & 0x05) == 0x05) ? 0x40 : 0) | (((r1e & 0x28) == 0x28) ? 0x80 : 0));
  // The line follows the request bits as a level and falls as soon as none is left.
  if ((s.regs[0x1E] | s.regs[0x1F]) & 0xC0)
    rt->holly_irq_pending[1] |= 4u;
  else
    rt->holly_irq_pending[1] &= ~4u;
}

// Zero holds the chip in reset. A nonzero value starts the self-test only from that held state; at
// other times it is merely stored.
void net_modem_reset_control(DCRuntime* rt, NetModemState& s, u8 value) {
  if (value == 0) {
    reset_asserted(rt, s);
    return;
  }
  if (s.hw_state == kHwResetHeld) {
    std::memset(s.regs + 1, 0, 0x10);
    set_bytes(s.regs + 0x11,
              {0x42, 0x30, 0x37, 0x01, 0x08, 0x35, 0x38, 0x4C, 0x5F, 0x36, 0x55, 0x3C, 0xEA, 0x08, 0x00, 0x00});
    s.regs[0x00] = 0x41;
    s.hw_state = kHwSelfTest;
    s.deadline = rt->sh4_cycles + 10000000;
    net_publish_mirror(rt, s);
    // Comes after the register fill, whose last byte lands on 0x20 and would overwrite it.
    s.regs[0x20] = value;
    net_log("[MODEM] reset released | controller/DSP self-test");
    net_publish_mirror(rt, s);
    return;
  }
  s.regs[0x20] = value;
  net_publish_mirror(rt, s);
}

void net_modem_normal_state(DCRuntime* rt, NetModemState& s) {
  std::memset(s.regs, 0, sizeof s.regs);
  // Cleared first, because only the nonzero defaults are written below.
  std::memset(s.dsp_ram, 0, sizeof s.dsp_ram);
  u8* d = s.dsp_ram;
  d[0x09F] = 0x97;
  d[0x0B3] = 0x01;
  d[0x133] = 0x30;
  d[0x209] = 0x20;
  set_bytes(d + 0x218,
            {0xDD, 0xAD, 0x08, 0x07, 0x99, 0x00, 0x23, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x56, 0x00, 0x00, 0x00});
  d[0x2DA] = 0x01;
  d[0x2E4] = 0x0D;
  d[0x2E5] = 0x0E;
  set_bytes(d + 0x300, {0x00, 0x00, 0x00, 0x00, 0xC0, 0x28, 0x40, 0x03, 0x84, 0xCC,
                        0x00, 0x76, 0x84, 0xB1, 0x14, 0x02, 0x08, 0x08, 0xA4, 0xA4});
  d[0x314] = 0xA0;
  d[0x32C] = 0xCB;
  set_bytes(d + 0x3B0,
            {0x20, 0x1A, 0x12, 0x0C, 0x0A, 0x09, 0x05, 0x03, 0x02, 0x00, 0x90, 0x28, 0x10, 0x04, 0x01, 0x00});
  d[0x3DB] = 0x40;
  d[0x409] = 0xCE;
  s.rx_fifo.clear();
  s.rx_pending.clear();
  net_ppp_reset(s);
  s.link_up = false;
  v42_reset(s, true);
  s.regs[0x02] = 0x40;
  s.regs[0x03] = 0x10;
  s.regs[0x05] = 0x08;
  s.regs[0x07] = 0x80;
  s.regs[0x09] = 0x24;
  s.regs[0x12] = 0x76;
  s.regs[0x13] = 0x09;
  s.regs[0x15] = 0x30;
  s.regs[0x1E] = 0x08;
  s.line_state = kLineDisconnected;
  s.deadline = 0;
  s.backlog = 0.0f;
  s.word_access = false;
  s.checksum_mode = false;
  net_close_sockets(s);
  // Runs once all start values are in place, so that status bits and interrupt line match the
  // empty queues.
  net_modem_update_status(rt, s);
  net_publish_mirror(rt, s);
  net_log("[MODEM] Rockwell 33.6K normal state | host-side chip model, V.42 LAPM or async PPP to the bridge");
}

void net_modem_write_register(DCRuntime* rt, NetModemState& s, u8 reg, u8 value) {
  const u8 old = s.regs[reg];
  const u8 mask = kWriteMask[reg];
  // Bits outside the register's mask keep their old value, so the guest cannot overwrite status
  // bits. The merged value is stored before the switch because the handlers read the registers.
  const u8 merged = static_cast<u8>((value & mask) | (old & ~mask));
  s.regs[reg] = merged;
  switch (reg) {
    case 0x02: net_modem_set_status_bit(s, 0x0F, 0x02, (merged & 0x08) && s.line_state == kLineConnected); break;
    case 0x08:
      if ((old ^ merged) & 0x80)
        net_log(std::string("[MODEM] transport mode -> ") + ((merged & 0x80) ? "ASYNC" : "V42/LAPM"));
      break;
    case 0x09:
      ringing_to_handshaking(rt, s);
      if (s.line_state == kLineConnected) {
        const u8 old0f = s.regs[0x0F];
        net_modem_set_status_bit(s, 0x0F, 0x10, merged & 0x01);
        // This bit is cleared directly, so the interrupt rule of net_modem_set_status_bit is
        // applied by hand, using the enable byte at 0x241 that belongs to 0x0F.
        if (!(merged & 0x01) && (s.regs[0x0F] & 0x80)) {
          s.regs[0x0F] &= 0x7F;
          if ((s.regs[0x1F] & 0x10) && ((old0f & s.dsp_ram[0x241]) & 0x80)) s.regs[0x1F] |= 0x80;
        }
      }
      break;
    case 0x10: transmit_byte(rt, s, value); break;
    case 0x14:
      // Either value starts checksum mode: 0x1B is saved, and bytes written to 0x10 are summed
      // instead of sent. Writing 0 ends it, leaves the sum in 0x16 and restores 0x1B.
      if (value == 0x4F || value == 0x5F) {
        s.saved_1b = s.regs[0x1B];
        s.regs[0x1B] = value;
        s.checksum_mode = true;
        s.checksum = 0;
      } else if (value == 0 && s.checksum_mode) {
        s.regs[0x17] = 0xFF;
        s.regs[0x16] = s.checksum;
        s.regs[0x1B] = s.saved_1b;
        s.checksum_mode = false;
      }
      break;
    case 0x15: ringing_to_handshaking(rt, s); break;
    case 0x19: s.word_access = true; break;
    case 0x1D: dsp_ram_access(s, old, merged); break;
    case 0x1F: command(rt, s, old, merged); break;
    default: break;
  }
  net_modem_update_status(rt, s);
  net_publish_short(rt, s);
}

u8 net_modem_read_register(DCRuntime* rt, u32 address) {
  rt->modem_counters[kCtrReads] += 1;
  NetModemState& s = *net_state_activate(rt);
  // The top three address bits only select a view of the same memory, so they are removed first.
  const u32 off = (address & 0x1FFFFFFFu) - 0x00600000u;
  if (off < 0x400) return (off & 4) ? 0x10 : 0x02;
  if (off >= 0x484) return 0;
  // Registers lie four bytes apart: offset 0x404 is register 1. The limit above keeps the index at
  // 0x20 or below.
  const u8 i = static_cast<u8>((off - 0x400) >> 2);
  if (s.hw_state < 3) return 0;
  if (s.hw_state != kHwNormal) return i == 0x10 ? 0 : s.regs[i];
  if (i == 0x0F) net_modem_set_status_bit(s, 0x0F, 0x20, (s.regs[0x08] & 0x01) && s.line_state == kLineConnected);
  if (i == 0x0B) {
    const bool idle = s.line_state == kLineDisconnected;
    net_modem_set_status_bit(s, 0x0B, 0x80, idle);
    net_modem_set_status_bit(s, 0x0B, 0x40, idle);
    net_modem_set_status_bit(s, 0x0B, 0x20, idle);
  }
  // The value is taken before the FIFO moves on, because the update puts the next byte into
  // register 0.
  const u8 v = s.regs[i];
  if (i == 0 && !s.rx_fifo.empty()) {
    s.rx_fifo.pop_front();
    net_modem_update_status(rt, s);
    net_publish_short(rt, s);
  }
  return v;
}

// Turns the code in 0x12 into a pair of rates and the time per byte. A code without a rate returns
// false, and pre_connected_end then drops the line.
bool net_modem_negotiate_rate(NetModemState& s) {
  const u8 k = s.regs[0x12];
  s.regs[0x0E] &= 0xE0;
  u32 r = 0, t = 0;
  auto any = [k](std::initializer_list<u8> codes) { return std::find(codes.begin(), codes.end(), k) != codes.end(); };
  if (any({0x01, 0x84}))
    r = t = 2400;
  else if (any({0x02, 0x11, 0x23, 0x71}))
    r = t = 4800;
  else if (any({0x12, 0x38, 0x78, 0xB8}))
    r = t = 7200;
  else if (any({0x14, 0x34, 0x74, 0x75, 0xB4}))
    r = t = 9600;
  else if (any({0x32, 0x72, 0xB2}))
    r = t = 12000;
  else if (any({0x31, 0x76, 0xB1}))
    r = t = 14400;
  else if (k == 0x51)
    r = t = 600;
  else if (any({0x52, 0x62, 0x82}))
    r = t = 1200;
  else if (any({0x60, 0xA0, 0xA8}))
    r = t = 300;
  else if (k == 0xA1)
    r = 75, t = 1200;
  else if (k == 0xA4)
    r = 1200, t = 75;
  else if (k >= 0x91 && k <= 0x9D) {
    r = 33600;
    // Code 0x91 gives 290000 - 258000 = 32000 and 0x9D gives 56000.
    t = 2000u * k - 258000u;
    s.regs[0x0E] |= 0x10;
  } else if (k >= 0xC1 && k <= 0xCE) {
    // Steps of 2400: 0xC1 gives 2400, 0xCE gives 14 * 2400 = 33600.
    r = t = 2400u * (k - 0xC0u);
    s.regs[0x0E] |= static_cast<u8>(k - 0xBE);
    s.dsp_ram[0x2E4] = s.dsp_ram[0x2E5] = static_cast<u8>(k - 0xC0);
  } else if (k >= 0xE1 && k <= 0xF6) {
    static constexpr u32 kRates[22] = {28800, 29333, 30667, 32000, 33333, 34667, 36000, 37333, 38667, 40000, 41333,
                                       42667, 44000, 45333, 46667, 48000, 49333, 50667, 52000, 53333, 54667, 56000};
    r = 33600;
    t = kRates[k - 0xE1];
    s.regs[0x0E] |= 0x10;
    // The sum wraps at 8 bits, so 0xE1 to 0xF6 become 0x01 to 0x16.
    s.dsp_ram[0x2E4] = static_cast<u8>(k + 0x20);
    s.dsp_ram[0x2E5] = 0x0D;
  } else if (k == 0xC0) {
    s.dsp_ram[0x2E4] = s.dsp_ram[0x2E5] = 0;
  }
  if (r == 0) {
    // Even without a rate the period is set, to that of 300 bps, so later timing has a nonzero
    // value.
    s.byte_period = 5333333;
    s.drain = 1.0f;
    return false;
  }
  // Only codes whose branch left the low five bits of 0x0E empty get a speed code from the rate.
  if ((s.regs[0x0E] & 0x1F) == 0) {
    u8 code = 0;
    switch (r) {
      case 600: code = 1; break;
      case 1200: code = 2; break;
      case 2400: code = 3; break;
      case 4800: code = 4; break;
      case 9600: code = 5; break;
      case 12000: code = 6; break;
      case 14400: code = 7; break;
      case 7200: code = 8; break;
      default: break;
    }
    s.regs[0x0E] |= code;
  }
  // Eight bits at 200 million cycles a second: 33600 bps gives 47619 cycles per byte.
  s.byte_period = 1600000000ull / r;
  s.drain = static_cast<float>(r) / static_cast<float>(t);
  net_log("[MODEM] negotiated " + std::to_string(t) + "/" + std::to_string(r) + " bps");
  return true;
}

namespace {

void pre_connected_end(DCRuntime* rt, NetModemState& s, u64 now) {
  u8* d = s.dsp_ram;
  if (s.regs[0x03] & 0x10) net_modem_set_status_bit(s, 0x0F, 0x80, true);
  // The value 0xAA is replaced by a concrete code, as net_modem_negotiate_rate knows no rate for
  // it. With the default 0xCC at 0x309 the result is 12 * 2400 = 28800 bps.
  if (s.regs[0x12] == 0xAA) {
    d[0x301] |= 0x10;
    d[0x303] |= 0xE1;
    d[0x302] = static_cast<u8>(((d[0x302] | 0x10) & 0x1F) | (d[0x304] & 0xE0));
    d[0x2E3] = 5;
    if ((d[0x6A3] & 0x01) && (d[0x6A2] & 0x20)) {
      s.regs[0x12] = static_cast<u8>(d[0x6A2] | 0xE0);
      d[0x6C1] = d[0x6C2] = 0xFF;
      d[0x6C3] = 0x3F;
    } else {
      s.regs[0x12] = d[0x309];
    }
    d[0x239] = 0x0C;
  }
  const bool ok = net_modem_negotiate_rate(s);
  if (s.regs[0x15] & 0x08) {
    s.regs[0x09] |= 0x04;
    s.regs[0x15] &= static_cast<u8>(~0x08);
  }
  if (ok) {
    s.regs[0x14] = 0;
    net_modem_set_status_bit(s, 0x0F, 0x10, true);
    if (s.regs[0x02] & 0x08) net_modem_set_status_bit(s, 0x0F, 0x02, true);
    net_modem_set_status_bit(s, 0x0F, 0x40, true);
    s.line_state = kLineConnected;
    // With all three times set to now, the next connected tick does its full work at once.
    s.next_byte_time = s.next_pump = s.next_publish = now;
    // Done once until a reset clears link_up; a later reconnect keeps the existing sockets.
    if (!s.link_up) {
      s.link_up = true;
      net_udp_socket_for_port(s, kCarrierUdpPort, true);
      v42_reset(s, false);
      net_log(std::string("[NET] modem carrier online | transport=") + ((s.regs[0x08] & 0x80) ? "ASYNC" : "V42/LAPM") +
              " | DC 192.168.167.2 <-> host 192.168.167.1 | DNS " + mlv::net::format_ipv4(rt->net_dns[0]) +
              " | UDP 9789 bound");
      net_publish_mirror(rt, s);
    }
    net_log("[MODEM] PRE_CONNECTED -> CONNECTED");
  } else {
    s.regs[0x14] = 1;
    s.line_state = kLineDisconnected;
  }
  s.regs[0x1F] |= 0x08;
  d[0x208] = 0xFF;
  d[0x209] = 0xBF;
}

void line_tick(DCRuntime* rt, NetModemState& s, u64 now) {
  // Ringing and disconnected have a deadline of 0 and so pass this test on each tick, but no case
  // handles them: they wait for a register write.
  if (now >= s.deadline) {
    switch (s.line_state) {
      case kLineDialing:
        s.line_state = kLineRinging;
        s.deadline = 0;
        s.regs[0x1F] |= 0x08;
        if (!(s.regs[0x09] & 0x04)) {
          net_modem_set_status_bit(s, 0x0F, 0x08, true);
          net_modem_set_status_bit(s, 0x0B, 0x10, true);
        }
        net_log("[MODEM] DIALING -> RINGING");
        break;
      case kLineHandshaking:
        if (s.regs[0x12] == 0xAA) s.dsp_ram[0x302] |= 0x08;
        s.regs[0x1F] |= 0x08;
        net_modem_set_status_bit(s, 0x0F, 0x08, false);
        net_modem_set_status_bit(s, 0x0B, 0x10, false);
        s.line_state = kLinePreConnected;
        s.deadline = now + 100000000;
        net_log("[MODEM] HANDSHAKING -> PRE_CONNECTED");
        break;
      case kLinePreConnected: pre_connected_end(rt, s, now); break;
      default: break;
    }
  }
  net_modem_update_status(rt, s);
  net_publish_short(rt, s);
}

bool due(u64 at, u64 now) { return at == 0 || now >= at; }

void connected_tick(DCRuntime* rt, NetModemState& s, u64 now) {
  const bool publish_due = due(s.next_publish, now);
  // Ticks come more often than work is due, so most of the work is skipped until one of the times
  // is reached.
  if (!(due(s.next_byte_time, now) || due(s.next_pump, now) || publish_due ||
        (s.trace_open && now >= s.trace_next_sample))) {
    net_publish_short(rt, s);
    return;
  }
  net_modem_service(rt, s);
  if (publish_due) {
    s.next_publish = now + 10000000;
    net_publish_mirror(rt, s);
  } else {
    net_publish_short(rt, s);
  }
}

}  // namespace

void net_modem_service(DCRuntime* rt, NetModemState& s) {
  const u64 now = rt->sh4_cycles;
  // Host sockets are polled every 200000 cycles, 1 ms, before the byte loop, so that data just
  // received can move on in the same call.
  if (due(s.next_pump, now)) {
    net_udp_receive(s, rt);
    net_tcp_pump(s, rt);
    s.next_pump = now + 200000;
  }
  if (now >= s.next_byte_time) {
    const u64 step = std::max<u64>(1, s.byte_period);
    // Catches up at most 16 byte times per call. If more are owed, next_byte_time stays in the
    // past and the next call continues.
    for (int i = 0; i < 16; ++i) {
      // The clamp matters: a fractional drain would otherwise step past zero, and the comparison
      // with 0.0f below would fail.
      s.backlog = std::max(0.0f, s.backlog - s.drain);
      if (s.backlog == 0.0f) s.regs[0x1E] |= 0x08;
      if (!(s.regs[0x08] & 0x80)) v42_tx_pump(s, rt, now);
      if (s.rx_fifo.size() < 16 && !s.rx_pending.empty()) {
        s.rx_fifo.push_back(s.rx_pending.front());
        s.rx_pending.pop_front();
      }
      // Counts on from the planned time, not from now, so late ticks do not lower the average
      // speed.
      s.next_byte_time = (s.next_byte_time == 0 ? now : s.next_byte_time) + step;
      if (s.next_byte_time > now) break;
    }
    net_modem_update_status(rt, s);
  }
}

void net_modem_tick(DCRuntime* rt) {
  if (!rt->modem_enabled) return;
  if (NetModemState* s = net_state_lookup(rt)) net_modem_tick_state(rt, *s);
}

void net_modem_tick_state(DCRuntime* rt, NetModemState& s) {
  const u64 now = rt->sh4_cycles;
  net_submit_trace(rt, s, now);
  // Two stages of 10000000 cycles each lie between the release of reset and the normal state,
  // together about 100 ms.
  if (s.hw_state == kHwSelfTest && now >= s.deadline) {
    s.hw_state = kHwPostSelfTest;
    s.regs[0x1E] |= 0x08;
    set_bytes(s.regs + 0x11, {0x20, 0x30, 0x37, 0x09, 0x0A, 0xFA, 0x00, 0xEE, 0x46, 0x83, 0xF0});
    s.regs[0x00] = 0x41;
    s.deadline = now + 10000000;
    net_publish_mirror(rt, s);
  } else if (s.hw_state == kHwPostSelfTest && now >= s.deadline) {
    // Set before the call, because net_modem_normal_state publishes the state.
    s.hw_state = kHwNormal;
    net_modem_normal_state(rt, s);
  }
  if (s.hw_state != kHwNormal) {
    net_publish_short(rt, s);
    return;
  }
  s.regs[0x1F] &= static_cast<u8>(~0x01);
  if (s.line_state == kLineConnected)
    connected_tick(rt, s, now);
  else
    line_tick(rt, s, now);
}

}  // namespace mlv::netplug
