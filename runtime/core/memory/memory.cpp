// Guest loads and stores: translation, decode into a window, and the
// window's own rules. Register space goes to the register dispatch; 8- and
// 16-bit register accesses become read-modify-write cycles of the word.
#include "runtime/core/memory/memory.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "runtime/aica/aica_services.h"
#include "runtime/core/bios/bios_font.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/arm7_diag_fields.h"
#include "runtime/core/memory/guest_map.h"
#include "runtime/core/memory/memory_inline.h"
#include "runtime/core/memory/utlb.h"
#include "runtime/core/mmio/mmio.h"
#include "runtime/devices/device_services.h"
#include "runtime/pvr/pvr_services.h"

namespace maltavane_generated {

// load and store copy bytes without swapping, so a big-endian host would take a guest 0x12345678
// for 0x78563412.
static_assert(std::endian::native == std::endian::little, "guest memory is stored in host byte order");

namespace {

constexpr const char* kReadFault = "Dreamcast memory access is outside mapped RAM/VRAM/MMIO";
constexpr const char* kWriteFault = "Dreamcast memory write is outside mapped RAM/VRAM/MMIO";
constexpr u8 kTaSourceCpu = 3;

template <class T>
T load(const u8* src) {
  // memcpy allows any alignment, and guest offsets need not be aligned.
  T v;
  std::memcpy(&v, src, sizeof(T));
  return v;
}

template <class T>
void store(u8* dst, T v) {
  std::memcpy(dst, &v, sizeof(T));
}

// Width splitting of register space, the one place it happens.
template <class T>
constexpr u32 lane_shift(u32 a) {
  // The mask is 3 for a byte and 2 for a halfword: a byte at an address ending in 3 shifts by 24,
  // a halfword ending in 2 by 16.
  return (a & (4u - sizeof(T))) * 8;
}

template <class T>
T register_read(DCRuntime& rt, u32 a) {
  if constexpr (sizeof(T) == 4) {
    return mmio_read32(rt, a);
  } else {
    return static_cast<T>(mmio_read32(rt, a & ~3u) >> lane_shift<T>(a));
  }
}

template <class T>
void register_write(DCRuntime& rt, u32 a, T value) {
  if constexpr (sizeof(T) == 4) {
    mmio_write32(rt, a, value);
  } else {
    const u32 shift = lane_shift<T>(a);
    const u32 lane = static_cast<u32>(static_cast<T>(~T{0})) << shift;
    // The neighbouring bytes come from a real register read, so a narrow store has the effects of
    // both a read and a word write. Storing byte 0x5A at offset 1 of 0x11223344 uses lane 0xFF00
    // and writes back 0x11225A44.
    const u32 word = mmio_read32(rt, a & ~3u);
    mmio_write32(rt, a & ~3u, (word & ~lane) | (static_cast<u32>(value) << shift));
  }
}

void ta_fifo_store(DCRuntime& rt, u32 o, u32 value) {
  // The offset is only the low five address bits, so a misaligned store such as one at 0x1D would
  // run past the 32-byte packet; it is dropped.
  if (o + 4 > 32) return;
  store(&rt.ta_fifo_buf[o], value);
  // The fill is the highest end reached, not a count of bytes stored. A store at offset 0x1C makes
  // it 32 and sends the packet at once, with whatever the buffer holds in the other words.
  rt.ta_fifo_fill = std::max<u64>(rt.ta_fifo_fill, o + 4);
  if (rt.ta_fifo_fill >= 32) {
    pvr_ta_fifo_write(rt, rt.ta_fifo_buf, kTaSourceCpu, rt.cur_block_pc);
    rt.ta_fifo_fill = 0;
  }
}

inline void sq_long_store(DCRuntime& rt, u32 index, u32 value) {
  rt.sq_writes += 1;
  // 60 is the last index from which four bytes fit in the two queues. The write count has risen by
  // then, whether or not the bytes are stored.
  if (index + 4 <= 64) store(&rt.sq[index], value);
}

// A video-RAM access by its untranslated address, as guest_decode would find
// it: the 64-bit and the 32-bit area share one offset. Nothing decodes ahead
// of video RAM for these addresses below the on-chip area.
constexpr bool vram_direct(u32 a, u32 n) {
  const u32 p = a & kAreaMask;
  // The mask leaves out bit 24, which lets both areas match, and demands that bit 23 be clear.
  // 0xA5000010 becomes 0x05000010, passes, and has offset 0x10. The last test keeps the whole
  // access inside video RAM. It must agree with guest_decode, or the short path and the general
  // one would treat the same address differently.
  return a < 0xF0000000u && (p & 0x1E800000u) == 0x04000000u && (p & 0x7FFFFFu) <= kVramSize - n;
}

template <class T>
void vram_store(DCRuntime& rt, u32 a, T value) {
  const u32 offset = a & 0x7FFFFFu;
  // These are the steps of the Vram case in write_at, bytes first and note second; a change to one
  // belongs in the other.
  store(&rt.vram[offset], value);
  pvr_note_vram_write(rt, offset, sizeof(T));
}

// The generic operations on an address that has been translated already.
template <class T>
T read_at(DCRuntime& rt, u32 a) {
  constexpr u32 n = sizeof(T);
  const GuestDecoded d = guest_decode(a, n, GuestAccess::Read);
  if (d.window == GuestWindow::MainRam) [[likely]]
    return load<T>(&rt.ram[d.offset]);
  switch (d.window) {
    case GuestWindow::Modem: return static_cast<T>(dc_modem_read8(rt, a));
    case GuestWindow::Unassigned: return 0;
    case GuestWindow::OcRam: return load<T>(&rt.oc_ram[d.offset]);
    case GuestWindow::BootRom: rt.boot_rom_reads += 1; return load<T>(&rt.boot_rom[d.offset]);
    case GuestWindow::FontRom:
      // An access may straddle two glyphs, so those of its first and last byte are both ensured
      // before the load.
      bios_font_ensure_glyph(rt, d.offset);
      bios_font_ensure_glyph(rt, d.offset + n - 1);
      rt.font_rom_reads += 1;
      return load<T>(&rt.font_rom[d.offset]);
    // The write-back call comes before the load, so that the load sees any bytes it puts into this
    // range.
    case GuestWindow::Vram: pvr_gpu_write_back_rtt(rt, d.offset, n); return load<T>(&rt.vram[d.offset]);
    case GuestWindow::SoundRam: return load<T>(&rt.aica_ram[d.offset]);
    // The register dispatch takes the full address, not the window's offset.
    case GuestWindow::Registers: return register_read<T>(rt, a);
    // No value is returned here because memory_fault does not return.
    default: memory_fault(rt, kReadFault, a, n);
  }
}

template <class T>
void write_at(DCRuntime& rt, u32 a, T value) {
  constexpr u32 n = sizeof(T);
  const GuestDecoded d = guest_decode(a, n, GuestAccess::Write);
  if (d.window == GuestWindow::MainRam) [[likely]] {
    store(&rt.ram[d.offset], value);
    ram_mark_pages(rt, d.offset, n);
    return;
  }
  switch (d.window) {
    case GuestWindow::StoreQueue:
      // Each half is decoded anew, so a store at 0xE000003F puts its low byte at index 63 and its
      // high byte at index 0. It counts as two queue writes.
      if constexpr (n == 2) {
        write_at<u8>(rt, a, static_cast<u8>(value));
        write_at<u8>(rt, a + 1, static_cast<u8>(value >> 8));
      } else if constexpr (n == 4) {
        sq_long_store(rt, d.offset, value);
      } else {
        rt.sq_writes += 1;
        rt.sq[d.offset] = value;
      }
      return;
    case GuestWindow::Rom: bios_rom_write_ignored(rt, a, n, value); return;
    case GuestWindow::Modem: dc_modem_write8(rt, a, static_cast<u8>(value)); return;
    case GuestWindow::Unassigned: return;
    case GuestWindow::OcRam: store(&rt.oc_ram[d.offset], value); return;
    case GuestWindow::Vram:
      store(&rt.vram[d.offset], value);
      pvr_note_vram_write(rt, d.offset, n);
      return;
    case GuestWindow::SoundRam:
      store(&rt.aica_ram[d.offset], value);
      note_sound_ram_store(rt, n);
      if constexpr (n == 4) {
        // Only a 32-bit store at exactly this offset starts the queue processing, and it does so
        // after the value is in sound RAM.
        if (rt.aica_kos_hle && d.offset == 0x10000u) aica_kos_process_queue(rt);
      }
      return;
    case GuestWindow::TaFifo:
      if constexpr (n == 4) ta_fifo_store(rt, d.offset, value);
      return;
    case GuestWindow::Registers: register_write<T>(rt, a, value); return;
    default: memory_fault(rt, kWriteFault, a, n);
  }
}

inline u32 read32_hot_at(DCRuntime& rt, u32 a) {
  // The address must be translated already: ram_direct judges where it lies, not what the guest
  // asked for.
  if (ram_direct(a, 4)) [[likely]]
    return ram_load<u32>(rt, a);
  return read_at<u32>(rt, a);
}

// Main RAM is tested first (the two windows are disjoint): translated code
// makes most of its store-queue stores inline and seldom comes here with them.
inline void write32_hot_at(DCRuntime& rt, u32 a, u32 value) {
  if (ram_direct(a, 4)) [[likely]]
    return ram_store<u32>(rt, a, value);
  if ((a & 0xFC000000u) == 0xE0000000u) {
    sq_long_store(rt, ((a >> 5) & 1u) * 32 + (a & 0x1Fu), value);
    return;
  }
  write_at<u32>(rt, a, value);
}

// With translation on, the hot paths leave their frameless main path here.
[[gnu::noinline]] u32 read32_hot_translated(DCRuntime& rt, u32 addr) {
  // The translated address goes to the shared tail, not back to the entry point, which would
  // translate it a second time.
  return read32_hot_at(rt, dc_utlb_translate_slow(rt, addr));
}

[[gnu::noinline]] void write32_hot_translated(DCRuntime& rt, u32 addr, u32 value) {
  write32_hot_at(rt, dc_utlb_translate_slow(rt, addr), value);
}

// Everything but an untranslated main-RAM access: kept out of line so the
// main-RAM path of the entry points below needs no stack frame.
template <class T>
[[gnu::noinline]] T read_general(DCRuntime& rt, u32 addr) {
  return read_at<T>(rt, dc_utlb_translate(rt, addr));
}

template <class T>
[[gnu::noinline]] void write_general(DCRuntime& rt, u32 addr, T value) {
  write_at<T>(rt, dc_utlb_translate(rt, addr), value);
}

template <class T>
inline T read_entry(DCRuntime& rt, u32 addr) {
  // Translation is tested first because, with it on, an address that looks like main RAM may map
  // elsewhere.
  if (!guest_translation_on(rt) && ram_direct(addr, sizeof(T))) [[likely]]
    return ram_load<T>(rt, addr);
  return read_general<T>(rt, addr);
}

template <class T>
inline void write_entry(DCRuntime& rt, u32 addr, T value) {
  if (!guest_translation_on(rt) && ram_direct(addr, sizeof(T))) [[likely]]
    return ram_store<T>(rt, addr, value);
  // Only stores have this short path. A video-RAM load must make the write-back call first and so
  // goes through read_at.
  if (!guest_translation_on(rt) && vram_direct(addr, sizeof(T))) return vram_store<T>(rt, addr, value);
  write_general<T>(rt, addr, value);
}

}  // namespace

// An access is translated once, by its first byte, whatever its width.
u8 dc_read8(DCRuntime& rt, u32 addr) { return read_entry<u8>(rt, addr); }
u16 dc_read16(DCRuntime& rt, u32 addr) { return read_entry<u16>(rt, addr); }
u32 dc_read32(DCRuntime& rt, u32 addr) { return read_entry<u32>(rt, addr); }
void dc_write8(DCRuntime& rt, u32 addr, u8 value) { write_entry<u8>(rt, addr, value); }
void dc_write16(DCRuntime& rt, u32 addr, u16 value) { write_entry<u16>(rt, addr, value); }
void dc_write32(DCRuntime& rt, u32 addr, u32 value) { write_entry<u32>(rt, addr, value); }

// The hot paths translate once and hand the translated address on.
u32 dc_read32_hot(DCRuntime& rt, u32 addr) {
  if (guest_translation_on(rt)) [[unlikely]]
    return read32_hot_translated(rt, addr);
  return read32_hot_at(rt, addr);
}

void dc_write32_hot(DCRuntime& rt, u32 addr, u32 value) {
  if (guest_translation_on(rt)) [[unlikely]]
    return write32_hot_translated(rt, addr, value);
  write32_hot_at(rt, addr, value);
}

u64 dc_read64_fmov_hot(DCRuntime& rt, u32 addr) {
  // One translation serves both halves: the second is found at a + 4, without a lookup of its own.
  const u32 a = dc_utlb_translate(rt, addr);
  if (ram_direct(a, 8)) return ram_load<u64>(rt, a);
  // Separate statements fix the order, low word first, which matters when the reads have effects.
  // Low 0x55667788 and high 0x11223344 give 0x1122334455667788.
  const u64 low = read32_hot_at(rt, a);
  const u64 high = read32_hot_at(rt, a + 4);
  return (high << 32) | low;
}

void dc_write64_fmov_hot(DCRuntime& rt, u32 addr, u64 value) {
  const u32 a = dc_utlb_translate(rt, addr);
  // Up to 0x18 all eight bytes stay in one 32-byte queue. From 0xE000001C the two word stores
  // below take over, and the high word goes to index 32, the start of the other queue.
  if ((a & 0xFC000000u) == 0xE0000000u && (a & 0x1Fu) <= 0x18u) {
    store(&rt.sq[((a >> 5) & 1u) * 32 + (a & 0x1Fu)], value);
    // Counted as two, as the pair of 32-bit stores would be.
    rt.sq_writes += 2;
    return;
  }
  write32_hot_at(rt, a, static_cast<u32>(value));
  write32_hot_at(rt, a + 4, static_cast<u32>(value >> 32));
}

}  // namespace maltavane_generated
