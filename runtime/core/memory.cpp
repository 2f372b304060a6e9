// Placeholder memory map: main RAM (every mirror) and the store queues;
// everything else goes to the register dispatch. The memory-map work
// replaces this file.
#include "runtime/core/memory.h"

#include <cstring>
#include <stdexcept>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/mmio.h"

namespace maltavane_generated {

u8 dc_read8(DCRuntime& rt, u32 addr) {
  if (dc_is_main_ram(addr)) return rt.ram[dc_ram_offset(addr)];
  // Registers are read as whole aligned words, so a byte read has the effects of a word read. At
  // addr & 3 == 2 the word is shifted down by 16.
  return static_cast<u8>(mmio_read32(rt, addr & ~3u) >> ((addr & 3) * 8));
}
u16 dc_read16(DCRuntime& rt, u32 addr) {
  return static_cast<u16>(dc_read8(rt, addr) | (dc_read8(rt, addr + 1) << 8));
}
u32 dc_read32(DCRuntime& rt, u32 addr) {
  // Offset 0xFFFFFC is the last from which the four-byte copy stays at or below 0xFFFFFF.
  if (dc_is_main_ram(addr) && dc_ram_offset(addr) <= 0xFFFFFCu) {
    u32 v;
    std::memcpy(&v, &rt.ram[dc_ram_offset(addr)], 4);
    return v;
  }
  return mmio_read32(rt, addr);
}
void dc_write8(DCRuntime& rt, u32 addr, u8 value) {
  if (dc_is_main_ram(addr)) {
    rt.ram[dc_ram_offset(addr)] = value;
    // Pages are 4 KiB: offset 0x1234 marks page 1.
    rt.ram_page_written[dc_ram_offset(addr) >> 12] = 1;
    return;
  }
  if (dc_is_store_queue(addr)) {
    // Bit 5 picks the queue and the low five bits the byte in it: 0xE0000024 lands at index 36.
    rt.sq[((addr >> 5) & 1) * 32 + (addr & 0x1F)] = value;
    return;
  }
}
void dc_write16(DCRuntime& rt, u32 addr, u16 value) {
  dc_write8(rt, addr, static_cast<u8>(value));
  dc_write8(rt, addr + 1, static_cast<u8>(value >> 8));
}
void dc_write32(DCRuntime& rt, u32 addr, u32 value) {
  if (dc_is_main_ram(addr) || dc_is_store_queue(addr)) {
    // Going byte by byte allows any alignment and marks both pages when the word crosses a page
    // boundary.
    for (int i = 0; i < 4; ++i) dc_write8(rt, addr + i, static_cast<u8>(value >> (8 * i)));
    return;
  }
  mmio_write32(rt, addr, value);
}
u32 dc_read32_hot(DCRuntime& rt, u32 addr) { return dc_read32(rt, addr); }
void dc_write32_hot(DCRuntime& rt, u32 addr, u32 value) { dc_write32(rt, addr, value); }
u64 dc_read64_fmov_hot(DCRuntime& rt, u32 addr) {
  // The word at the lower address is the low half.
  return dc_read32(rt, addr) | (static_cast<u64>(dc_read32(rt, addr + 4)) << 32);
}
void dc_write64_fmov_hot(DCRuntime& rt, u32 addr, u64 value) {
  dc_write32(rt, addr, static_cast<u32>(value));
  dc_write32(rt, addr + 4, static_cast<u32>(value >> 32));
}
void dc_load_bytes(DCRuntime& rt, u32 addr, const u8* data, u64 len) {
  // The length is tested first, so null data with length 0 is accepted.
  if (len == 0) return;
  if (!data) throw std::runtime_error("dc_load_bytes received null data");
  for (u64 i = 0; i < len; ++i) dc_write8(rt, addr + static_cast<u32>(i), data[i]);
}
void dc_zero_bytes(DCRuntime& rt, u32 addr, u64 len) {
  for (u64 i = 0; i < len; ++i) dc_write8(rt, addr + static_cast<u32>(i), 0);
}
std::string dc_read_c_string(DCRuntime& rt, u32 addr, u64 max) {
  std::string s;
  for (u64 i = 0; i < max; ++i) {
    const char c = static_cast<char>(dc_read8(rt, addr + static_cast<u32>(i)));
    if (c == 0) return s;
    s.push_back(c);
  }
  // The terminator must lie within the first max bytes: a string of exactly max characters throws,
  // and so does a max of 0.
  throw std::runtime_error("Dreamcast C string exceeded maximum length");
}

}  // namespace maltavane_generated
