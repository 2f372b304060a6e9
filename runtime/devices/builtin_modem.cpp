// The built-in modem's register file: write masks, status rules, the modem
// interrupt, the DSP RAM window, the dial and the carrier.
#include "runtime/devices/builtin_modem.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/log.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/devices/builtin_devices.h"

namespace maltavane_generated {

namespace {

// Emulates the modem as a bank of byte registers whose writes have side effects. The first byte
// sent while idle starts a dial, the tick connects the line once the deadline passes, and later
// bytes go to the virtual ISP. Its answers wait in modem_rx and are read through register 0. Code
// that changes the line state, the queue or a flag register calls modem_update_status afterwards,
// since that derives the status bits and the interrupt from them.
constexpr u32 kRegCount = 33;
// Lies one past the end of kWriteMask, so it has to be handled before the mask lookup.
constexpr u32 kRegReset = 0x20;

// clang-format off
constexpr u8 kWriteMask[32] = {
    0xFF, 0xE0, 0xEF, 0xF3, 0x95, 0x3A, 0x7F, 0xEB,  // 0x00-0x07
    0xFF, 0xFF, 0x08, 0x03, 0x01, 0x00, 0x20, 0x03,  // 0x08-0x0F
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 0x10-0x17
    0xFF, 0xFF, 0xF7, 0x00, 0xFF, 0xBF, 0x24, 0x1D,  // 0x18-0x1F
};
// clang-format on

u32 word_index(u32 addr) { return ((addr & 0x1FFFFFFFu) - 0x00600000u) >> 2; }

// Only sets the state and the deadline; dc_builtin_modem_tick makes the connection.
void start_dial(DCRuntime& rt, u8 first) {
  rt.modem_substate = kModemLineDialling;
  rt.modem_deadline = rt.sh4_cycles + kModemDialCycles;
  char line[64];
  std::snprintf(line, sizeof line, "[MODEM] dialing virtual ISP | first=0x%02X\n", first);
  dc_log_out(line);
}

// Bit 7 of register 0x1D requests a transfer and bit 5 selects a write; without bit 7 nothing
// happens.
void dsp_ram_access(DCRuntime& rt) {
  u8* r = rt.modem_regs;
  if (!(r[0x1D] & 0x80)) return;
  // Twelve-bit index: 0x83 in register 0x1D and 0x10 in 0x1C give 0x310.
  const u32 index = (u32{r[0x1D] & 0x0Fu} << 8) | r[0x1C];
  if (r[0x1D] & 0x20) {
    rt.modem_buf[index] = r[0x18];
  } else {
    r[0x18] = rt.modem_buf[index];
    // At the last byte of the buffer there is no neighbour to read, and register 0x19 keeps its
    // value.
    if (index + 1 < sizeof rt.modem_buf) r[0x19] = rt.modem_buf[index + 1];
  }
  // Dropping the request bit and setting bit 3 of 0x1F tells the guest that the transfer is done.
  r[0x1D] &= 0x7F;
  r[0x1F] |= 0x08;
}

}  // namespace

void modem_reset(DCRuntime& rt) {
  std::memset(rt.modem_regs, 0, sizeof rt.modem_regs);
  std::memset(rt.modem_buf, 0, sizeof rt.modem_buf);
  rt.modem_rx.clear();
  rt.modem_tx.clear();
  rt.modem_tx_in_frame = 0;
  rt.modem_tx_escape = 0;
  // State 0 means a reset is due, and the next access or tick performs it.
  rt.modem_state = 1;
  rt.modem_substate = kModemLineIdle;
  rt.modem_deadline = 0;
  // A redial negotiates again: the ISP sends its own requests anew. The
  // identifier keeps counting.
  rt.modem_flags[1] = 0;
  rt.modem_flags[2] = 0;
  // clang-format off
  static constexpr u8 kReset[][2] = {{0x02, 0x40}, {0x03, 0x10}, {0x05, 0x08}, {0x07, 0x80}, {0x09, 0x24},
                                     {0x12, 0x76}, {0x13, 0x09}, {0x15, 0x30}, {0x1E, 0x08}};
  // clang-format on
  for (const auto& rv : kReset) rt.modem_regs[rv[0]] = rv[1];
  modem_update_status(rt);
  dc_log_out("[MODEM] cpp34f network plugin modem ready | Rockwell 33.6K | virtual ISP=on\n");
}

// Can be called repeatedly: it recomputes the bits from the line state, the queue and the enable
// bits.
void modem_update_status(DCRuntime& rt) {
  u8* r = rt.modem_regs;
  const bool connected = rt.modem_substate == kModemLineConnected;
  r[0x0D] |= 0x02;
  r[0x0B] = connected ? (r[0x0B] & 0x1F) : (r[0x0B] | 0xE0);
  if (connected) {
    r[0x0F] |= 0xD0;
    if (r[0x08] & 0x01) r[0x0F] |= 0x20;
  } else {
    r[0x0F] &= 0x0F;
  }
  if (!rt.modem_rx.empty()) {
    // Shows the front byte without removing it; only a read of register 0 does that.
    r[0x00] = rt.modem_rx.front();
    r[0x0C] |= 0x02;
    r[0x1E] |= 0x01;
  } else {
    r[0x0C] &= ~0x02;
    r[0x1E] &= ~0x01;
  }
  // Bits 6 and 7 are interrupt causes, each needing an enable bit and its condition. With 0x24
  // stored and a byte waiting, the value goes 0x25, 0x2D, 0x6D, 0xED.
  u8 e = r[0x1E] | 0x08;
  e = (e & ~0x40) | (((e & 0x04) && (e & 0x01)) ? 0x40 : 0);
  e = (e & ~0x80) | ((e & 0x20) ? 0x80 : 0);
  r[0x1E] = e;
  u8 f = r[0x1F];
  f = (f & ~0x80) | (((f & 0x10) && (f & 0x08)) ? 0x80 : 0);
  f = (f & ~0x40) | (((f & 0x04) && (f & 0x01)) ? 0x40 : 0);
  r[0x1F] = f;
  if ((r[0x1E] | r[0x1F]) & 0xC0)
    holly_set_pending(rt, HollyWord::External, kHollyExtModem);
  else
    holly_clear_pending(rt, HollyWord::External, kHollyExtModem);
}

void modem_write_register(DCRuntime& rt, u32 addr, u8 value) {
  ++rt.modem_counters[kModemCtrWrites];
  if (!rt.modem_enabled) return;
  const u32 i = word_index(addr);
  // Addresses below the modem base wrap to huge indexes and are rejected here too.
  if (i < 0x100 || i > 0x100 + kRegReset) return;
  const u32 reg = i - 0x100;
  if (reg == kRegReset) {
    if (value) {
      modem_reset(rt);
    } else {
      // Writing zero holds the modem in reset. The next register access resets it fully.
      rt.modem_state = 0;
      rt.modem_substate = kModemLineIdle;
    }
    return;
  }
  if (rt.modem_state == 0) modem_reset(rt);
  u8* r = rt.modem_regs;
  const u8 old = r[reg];
  const u8 mask = kWriteMask[reg];
  // Bits outside the mask are read-only: for register 1, mask 0xE0, writing 0xFF over 0x05 gives
  // 0xE5.
  r[reg] = static_cast<u8>((value & mask) | (old & ~mask));
  switch (reg) {
    case 0x09:
    case 0x15:
      // Replaces the running dial deadline with a shorter one counted from now; it has no effect
      // unless a dial is in progress.
      if (rt.modem_substate == kModemLineDialling && (r[0x09] & 0x01) && ((r[0x09] & 0x04) || (r[0x15] & 0x08)))
        rt.modem_deadline = rt.sh4_cycles + kModemFastDialCycles;
      break;
    case 0x10:
      if (rt.modem_substate == kModemLineConnected) {
        ++rt.modem_counters[kModemCtrTxOnline];
        modem_hdlc_receive(rt, value);
      } else {
        if (rt.modem_state != 1) modem_reset(rt);
        // This byte triggers the dial and is not passed to the ISP, nor are others sent before
        // carrier.
        if (rt.modem_substate == kModemLineIdle) start_dial(rt, value);
        ++rt.modem_counters[kModemCtrTxOffline];
      }
      break;
    case 0x1D: dsp_ram_access(rt); break;
    case 0x1F:
      // Bit 0 ends up clear whichever value is written. Bit 3 can be cleared by the guest but not
      // set.
      if (value & 0x01) r[0x1F] &= ~0x01;
      if (!(old & 0x08)) r[0x1F] &= ~0x08;
      break;
    default: break;
  }
  modem_update_status(rt);
}

u8 dc_builtin_modem_read8(DCRuntime& rt, u32 addr) {
  ++rt.modem_counters[kModemCtrReads];
  if (!rt.modem_enabled) return 0;
  if (rt.modem_state == 0) modem_reset(rt);
  const u32 i = word_index(addr);
  if (i < 0x100) return (i & 1) ? 0x10 : 0x02;
  if (i - 0x100 > kRegReset) return 0;
  const u32 reg = i - 0x100;
  modem_update_status(rt);
  // Taken before the pop, because the update after it loads the next byte into register 0.
  const u8 v = rt.modem_regs[reg];
  if (reg == 0 && !rt.modem_rx.empty()) {
    rt.modem_rx.pop_front();
    modem_update_status(rt);
  }
  return v;
}

void dc_builtin_modem_write8(DCRuntime& rt, u32 addr, u8 value) { modem_write_register(rt, addr, value); }

void dc_builtin_modem_tick(DCRuntime& rt) {
  if (!rt.modem_enabled) return;
  // A modem the guest has not touched stays unreset.
  if (rt.modem_state == 0 && (rt.modem_counters[kModemCtrReads] || rt.modem_counters[kModemCtrWrites])) modem_reset(rt);
  if (rt.modem_substate == kModemLineDialling && rt.sh4_cycles >= rt.modem_deadline) {
    rt.modem_substate = kModemLineConnected;
    rt.modem_regs[0x0E] = static_cast<u8>((rt.modem_regs[0x0E] & 0xE7) | 0x07);
    // Set before the status update so that the carrier change can raise the interrupt.
    rt.modem_regs[0x1F] |= 0x08;
    modem_update_status(rt);
    dc_log_out("[MODEM] carrier connected | virtual ISP | PPP ready\n");
  }
}

}  // namespace maltavane_generated
