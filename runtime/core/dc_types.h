// Basic types shared by the runtime, the game module, the runner and the
// network plug-in.
#pragma once
#include <cstdint>

#include "platform/export.h"

namespace maltavane_generated {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using f32 = float;
using f64 = double;

// The guest processor's register file. A plain record: the host program
// value-initialises it and sets its start registers.
struct SH4Context {
  u32 r[16];  // R0-R15 of the visible bank
  u32 pc;
  u32 pr;
  u32 gbr;
  u32 vbr;
  u32 ssr;
  u32 spc;
  u32 sgr;
  u32 dbr;
  u32 r_bank[8];  // the other bank of R0-R7
  u32 mach;
  u32 macl;
  u32 sr;
  u32 fpul;
  u32 fpscr;
  u32 fr_bank[2][16];  // FRn is fr_bank[FPSCR.FR][n], XFn the other bank
};

struct DCRuntime;

// Every translated routine, native override, BIOS callback and the interpreter entry.
using GuestRoutineFn = void (*)(SH4Context&, DCRuntime&);

// One slot of the direct-mapped dispatch cache; slot = (address >> 1) & 0xFFF.
struct DispatchCacheEntry {
  u32 guest_pc;      // 0xFFFFFFFF = empty
  u32 canonical_pc;  // stored into SH4Context::pc before the call
  u32 reloc_from;    // relocation window while the routine runs; 0 = none
  u32 reloc_to;
  GuestRoutineFn fn;
};
static_assert(sizeof(DispatchCacheEntry) == 24, "dispatch cache slots are 24 bytes");

// One record of the call-trace ring; translated code writes the fields directly.
struct TraceCallEvent {
  u32 from_pc;
  u32 to_pc;
  u32 r8;
  u32 r15;
};

// One TMU channel.
struct SH4TMUChannel {
  u32 tcor = 0xFFFFFFFFu;
  u32 tcnt = 0xFFFFFFFFu;
  u16 tcr = 0;
  u64 prescale_remainder = 0;
  u64 counts = 0;
  u64 underflows = 0;
};

// One G2 DMA channel (channel 0 at 0x005F7800, each 32 bytes further).
struct G2DMAChannel {
  u32 stag = 0;
  u32 star = 0;
  u32 len = 0;
  u32 dir = 0;
  u32 tsel = 0;
  u32 en = 0;
  u32 st = 0;
  u32 susp = 0;
};

// Physical address, main-RAM and store-queue rules.
constexpr u32 kAreaMask = 0x1FFFFFFFu;
constexpr u32 kRamSize = 16u * 1024 * 1024;
constexpr u32 kVramSize = 8u * 1024 * 1024;
constexpr u32 kAicaRamSize = 2u * 1024 * 1024;
constexpr u32 kBootRomSize = 1u * 1024 * 1024;
constexpr u32 kFontRomSize = 1u * 1024 * 1024;
constexpr u32 kOcRamSize = 16u * 1024;
constexpr u32 kFlashSize = 128u * 1024;
constexpr u32 kHostSentinel = 0xFFFFFFFFu;

constexpr bool dc_is_main_ram(u32 addr) {
  const u32 phys = addr & kAreaMask;
  return phys >= 0x0C000000u && phys <= 0x0FFFFFFFu;
}
constexpr u32 dc_ram_offset(u32 addr) { return addr & 0xFFFFFFu; }
constexpr bool dc_is_store_queue(u32 addr) { return (addr & 0xFC000000u) == 0xE0000000u; }

}  // namespace maltavane_generated
