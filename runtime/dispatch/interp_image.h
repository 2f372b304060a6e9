// The interpreter's reference copy of the boot image.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// The bytes of the boot image as read from its file, and their guest address.
ORSOMAR_API void dc_sh4_interp_set_reference_image(DCRuntime& rt, const u8* data, u64 size, u32 base);

}  // namespace maltavane_generated
