// The boot ROM's work for a commercial disc, done in one call: boot image
// staging, the IP.BIN shadow, the BIOS vectors and the start registers.
#pragma once
#include <cstddef>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Stage modes of DCRuntime::boot_image_stage.
constexpr u8 kBootStageAuto = 0;
constexpr u8 kBootStagePlain = 1;
constexpr u8 kBootStageScrambled = 2;

constexpr u32 kIpBinBase = 0x8C008000u;
constexpr u32 kIpBinSize = 32768;

// Prepares the commercial boot from image_base/image_size (and the optional
// MLV_EXTERNAL_RAW_IMAGE); leaves the PC to the caller. Failures are thrown.
ORSOMAR_API void dc_setup_commercial_boot(SH4Context& ctx, DCRuntime& rt);

// True when a guest address is the IP.BIN load address (cached or uncached).
constexpr bool dc_is_ipbin_base(u32 base) { return ((base + 0x73FF8000u) & 0xDFFFFFFFu) == 0; }

}  // namespace maltavane_generated
