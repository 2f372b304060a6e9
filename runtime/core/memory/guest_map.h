// Address decode of the guest memory map: one ordered list of named windows.
// The first window that takes the access wins; an access that would run past
// the end of a memory does not match it.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

enum class GuestWindow : u8 {
  StoreQueue,  // 0xE0000000-0xE3FFFFFF, stores only; offset = byte index into sq
  Registers,   // the register space of the register dispatch
  Rom,         // stores into 0x00000000-0x001FFFFF: ignored and logged
  Modem,       // 0x00600000-0x006007FF
  Unassigned,  // 0x01000000-0x01FFFFFF: reads 0, stores ignored
  OcRam,       // 0x7C000000-0x7FFFFFFF (full address)
  BootRom,     // 0x00000000-0x000FFFFF
  FontRom,     // 0x00100000-0x001FFFFF
  MainRam,     // 0x0C000000-0x0FFFFFFF, four mirrors of 16 MiB
  Vram,        // 0x04000000-0x047FFFFF and 0x05000000-0x057FFFFF
  SoundRam,    // 0x00800000-0x00FFFFFF, four mirrors of 2 MiB
  TaFifo,      // 0x10000000-0x107FFFFF, 32-bit stores only; offset = byte in the packet
  Unmapped,
};

enum class GuestAccess : u8 { Read, Write };

struct GuestDecoded {
  GuestWindow window;
  u32 offset;
};

constexpr bool fits_in(u32 offset, u64 n, u32 size) { return offset < size && n <= size - offset; }
constexpr bool in_range(u32 p, u32 first, u32 last) { return p >= first && p <= last; }

constexpr bool is_register_space(u32 a) {
  const u32 p = a & kAreaMask;
  return in_range(p, 0x005F0000u, 0x005FFFFFu) || in_range(p, 0x00700000u, 0x0070FFFFu) ||
         in_range(p, 0x00710000u, 0x0071000Bu) || a >= 0xF0000000u;
}

// a is the address after translation; n the access width (or a bulk length).
// Main RAM overlaps no other window and comes first because most accesses
// land there. The on-chip area from 0xF0000000 up stays with the registers, so
// stores into the cache arrays never reach the TA FIFO behind their low 29 bits.
constexpr GuestDecoded guest_decode(u32 a, u64 n, GuestAccess access) {
  const u32 p = a & kAreaMask;
  const bool write = access == GuestAccess::Write;
  using W = GuestWindow;
  if ((p >> 26) == 3 && fits_in(p & 0xFFFFFFu, n, kRamSize)) return {W::MainRam, p & 0xFFFFFFu};
  if (write && (a & 0xFC000000u) == 0xE0000000u) return {W::StoreQueue, ((a >> 5) & 1u) * 32 + (a & 0x1Fu)};
  if (a >= 0xF0000000u) return {W::Registers, p};
  if (write && fits_in(p, n, 0x00200000u)) return {W::Rom, p};
  if (in_range(p, 0x00600000u, 0x006007FFu)) return {W::Modem, p - 0x00600000u};
  if ((p & 0xFF000000u) == 0x01000000u) return {W::Unassigned, 0};
  if ((a & 0xFC000000u) == 0x7C000000u && fits_in(a & 0x3FFFu, n, kOcRamSize)) return {W::OcRam, a & 0x3FFFu};
  if (fits_in(p, n, kBootRomSize)) return {W::BootRom, p};
  if (p >= 0x00100000u && fits_in(p - 0x00100000u, n, kFontRomSize)) return {W::FontRom, p - 0x00100000u};
  if (p >= 0x04000000u && fits_in(p - 0x04000000u, n, kVramSize)) return {W::Vram, p - 0x04000000u};
  if (p >= 0x05000000u && fits_in(p - 0x05000000u, n, kVramSize)) return {W::Vram, p - 0x05000000u};
  if ((p >> 23) == 1 && fits_in(p & 0x1FFFFFu, n, kAicaRamSize)) return {W::SoundRam, p & 0x1FFFFFu};
  if (write && n == 4 && (p >> 23) == 0x20) return {W::TaFifo, p & 0x1Fu};
  if (is_register_space(a)) return {W::Registers, p};
  return {W::Unmapped, p};
}

}  // namespace maltavane_generated
