// The guest memory map: every guest load and store the runtime serves.
#pragma once
#include <string>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

ORSOMAR_API u8 dc_read8(DCRuntime& rt, u32 addr);
ORSOMAR_API u16 dc_read16(DCRuntime& rt, u32 addr);
ORSOMAR_API u32 dc_read32(DCRuntime& rt, u32 addr);
ORSOMAR_API void dc_write8(DCRuntime& rt, u32 addr, u8 value);
ORSOMAR_API void dc_write16(DCRuntime& rt, u32 addr, u16 value);
ORSOMAR_API void dc_write32(DCRuntime& rt, u32 addr, u32 value);

// Translated code's 32- and 64-bit paths.
ORSOMAR_API u32 dc_read32_hot(DCRuntime& rt, u32 addr);
ORSOMAR_API void dc_write32_hot(DCRuntime& rt, u32 addr, u32 value);
ORSOMAR_API u64 dc_read64_fmov_hot(DCRuntime& rt, u32 addr);
ORSOMAR_API void dc_write64_fmov_hot(DCRuntime& rt, u32 addr, u64 value);

// Host bulk access.
ORSOMAR_API void dc_load_bytes(DCRuntime& rt, u32 addr, const u8* data, u64 len);
ORSOMAR_API void dc_zero_bytes(DCRuntime& rt, u32 addr, u64 len);
// A device's bulk write (disc reads, DMA, the BIOS copying flash): as
// dc_load_bytes, and every main-RAM page it writes is marked written, so
// literals baked into translated code give way to the new bytes.
ORSOMAR_API void dc_device_load_bytes(DCRuntime& rt, u32 addr, const u8* data, u64 len);
ORSOMAR_API std::string dc_read_c_string(DCRuntime& rt, u32 addr, u64 max);

// True, with the offset into main RAM, when [addr, addr + len) lies in main RAM.
ORSOMAR_API bool main_ram_offset(u32 addr, u64 len, u64& offset);
constexpr u32 physical_address(u32 addr) { return addr & kAreaMask; }

// Rate-limited log of a store into the read-only ROM area; nothing is stored.
ORSOMAR_API void bios_rom_write_ignored(DCRuntime& rt, u32 addr, u32 width, u32 value);
// Ignored ROM stores of this process so far.
ORSOMAR_API u64 bios_rom_write_count();
// Reports a guest access outside the map (register dump when a tick context
// exists) and throws the report as a runtime error.
[[noreturn]] ORSOMAR_API void memory_fault(DCRuntime& rt, const char* message, u32 addr, u32 width);

}  // namespace maltavane_generated
