// The sound CPU's view of sound RAM and the AICA registers.
#include "runtime/aica/arm7_bus.h"

#include <cstdio>
#include <stdexcept>

#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {
namespace {

// Routes a sound-CPU access by bit 23 of its starting address: RAM goes through the byte loops
// below, registers through aica_reg_read and aica_reg_write. Narrow register writes pass through
// reg_merge, and those that straddle a word come back as single-byte calls. Nothing is cached
// between accesses.
constexpr std::size_t kSoundRamBytes = std::size_t{kARM7SoundRamMask} + 1;

u8* sound_ram(DCRuntime& rt, u32 address) {
  // The index mask keeps offsets below 0x200000 and nothing else bounds them, so the size must
  // match exactly before the pointer is handed out.
  if (rt.aica_ram.size() != kSoundRamBytes) {
    char text[64];
    std::snprintf(text, sizeof(text), "AICA ARM7 unmapped access @ 0x%X", static_cast<unsigned>(address));
    throw std::runtime_error(text);
  }
  return rt.aica_ram.data();
}

// Little-endian, byte by byte, each byte wrapping inside sound RAM.
u32 ram_read(DCRuntime& rt, u32 address, unsigned bytes) {
  const u8* ram = sound_ram(rt, address);
  u32 v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= u32{ram[arm7_bus_ram_index(address + i)]} << (8 * i);
  return v;
}

void ram_write(DCRuntime& rt, u32 address, u32 value, unsigned bytes) {
  u8* ram = sound_ram(rt, address);
  for (unsigned i = 0; i < bytes; ++i) ram[arm7_bus_ram_index(address + i)] = static_cast<u8>(value >> (8 * i));
}

// Replaces the lane of `bytes` bytes at `shift` in the register word and
// writes the whole word back.
void reg_merge(DCRuntime& rt, u32 address, u32 value, unsigned shift, unsigned bytes) {
  const u32 word = arm7_bus_register_word(address);
  const u32 lane = (bytes == 1 ? 0xFFu : 0xFFFFu) << shift;
  // A byte 0xAB written at 0x00802801 gives word 0x2800, shift 8 and lane 0xFF00, so a register
  // that reads 0x1234 is written back as 0xAB34.
  const u32 merged = (aica_reg_read(rt, word) & ~lane) | ((value << shift) & lane);
  aica_reg_write(rt, word, merged);
}

}  // namespace

u32 AICAARM7Bus::read8(u32 address) {
  if (!arm7_bus_is_register(address)) return ram_read(runtime, address, 1);
  return (aica_reg_read(runtime, arm7_bus_register_word(address)) >> (8 * (address & 3))) & 0xFFu;
}

u32 AICAARM7Bus::read16(u32 address) {
  if (!arm7_bus_is_register(address)) return ram_read(runtime, address, 2);
  // Byte 3 is the word's last, so the high byte belongs to the next address and is routed afresh:
  // after 0x00FFFFFF comes 0x01000000, where bit 23 is clear and RAM index 0 answers.
  if ((address & 3) == 3) return read8(address) | (read8(address + 1) << 8);
  return (aica_reg_read(runtime, arm7_bus_register_word(address)) >> (8 * (address & 2))) & 0xFFFFu;
}

u32 AICAARM7Bus::read32(u32 address) {
  if (!arm7_bus_is_register(address)) return ram_read(runtime, address, 4);
  // The interpreter's LDR aligns its address first, but LDM passes its base unaligned.
  if ((address & 3) != 0) {
    u32 v = 0;
    for (unsigned i = 0; i < 4; ++i) v |= read8(address + i) << (8 * i);
    return v;
  }
  return aica_reg_read(runtime, arm7_bus_register_word(address));
}

void AICAARM7Bus::write8(u32 address, u8 value) {
  if (!arm7_bus_is_register(address)) return ram_write(runtime, address, value, 1);
  reg_merge(runtime, address, value, 8 * (address & 3), 1);
}

void AICAARM7Bus::write16(u32 address, u16 value) {
  if (!arm7_bus_is_register(address)) return ram_write(runtime, address, value, 2);
  if ((address & 3) == 3) {
    write8(address, static_cast<u8>(value));
    write8(address + 1, static_cast<u8>(value >> 8));
    return;
  }
  reg_merge(runtime, address, value, 8 * (address & 2), 2);
}

void AICAARM7Bus::write32(u32 address, u32 value) {
  if (!arm7_bus_is_register(address)) return ram_write(runtime, address, value, 4);
  if ((address & 3) != 0) {
    // Low byte first; each byte does its own read, merge and write, so one store can write the
    // same register several times.
    for (unsigned i = 0; i < 4; ++i) write8(address + i, static_cast<u8>(value >> (8 * i)));
    return;
  }
  aica_reg_write(runtime, arm7_bus_register_word(address), value);
}

}  // namespace maltavane_generated
