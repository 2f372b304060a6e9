// The console's 128 KiB system flash: the image in the machine object, its
// file, the block-structured settings partition and the seeded ISP profile.
#pragma once
#include <cstddef>
#include <string>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

struct BIOSFlashPartition {
  u32 offset;
  u32 size;
};

// Partition n at index n.
inline constexpr BIOSFlashPartition kBiosFlashPartitions[5] = {
    {0x1A000, 0x2000}, {0x18000, 0x2000}, {0x1C000, 0x4000}, {0x10000, 0x8000}, {0x00000, 0x10000}};

constexpr u32 kFlashSysPropOffset = 0x1A000;
constexpr u32 kFlashConsoleIdOffset = 0x1A056;
constexpr u32 kFlashSettingsBase = 0x1C000;
constexpr u32 kFlashFirstBlock = 0x1C040;
constexpr u32 kFlashBitmapOffset = 0x1FFC0;
constexpr u32 kFlashBlockSize = 64;
constexpr u32 kFlashBlockPayload = 60;

// The environment setting that replaces the built-in ISP password of a new
// image, and its default.
inline constexpr const char* kFlashIspPasswordEnv = "MLV_FLASH_ISP_PASSWORD";
inline constexpr const char* kFlashIspPasswordDefault = "quiltfern";

struct BIOSFlashBlockRef {
  bool found = false;
  u32 offset = 0;
};

// CRC-16/GENIBUS (polynomial 0x1021, initial 0xFFFF, complemented).
ORSOMAR_API u16 bios_flash_crc16(const u8* data, std::size_t size);

// Loads the image from flash_path once, creating a new one when there is no
// file; never throws.
ORSOMAR_API void bios_flash_load_or_create(DCRuntime& rt);
// Writes the image to flash_path atomically. False when the file could not
// be written: the image stays dirty, and a warning names the path the first
// time (again only after a save has succeeded). With an empty path the image
// lives in memory only and this returns true.
ORSOMAR_API bool bios_flash_save(DCRuntime& rt);
// At the end of a run: saves the image when a change has not reached the file
// yet (an earlier save failed). True when nothing is left unsaved.
ORSOMAR_API bool bios_flash_flush(DCRuntime& rt);
ORSOMAR_API BIOSFlashBlockRef bios_flash_find_block(const DCRuntime& rt, u16 id);
ORSOMAR_API bool bios_flash_block0_valid(const DCRuntime& rt);
ORSOMAR_API void bios_flash_write_block(DCRuntime& rt, u32 offset, u16 id, const u8* payload, std::size_t size);
ORSOMAR_API void bios_flash_write_base_block(DCRuntime& rt);
ORSOMAR_API void bios_flash_seed_isp_profile(DCRuntime& rt);
ORSOMAR_API void bios_flash_print_map(const DCRuntime& rt);
// The text of the ISP map line, without the line end.
ORSOMAR_API std::string bios_flash_map_line(const DCRuntime& rt);

}  // namespace maltavane_generated
