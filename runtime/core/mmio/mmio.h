// Register dispatch: the guest's register space behind the memory map.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

ORSOMAR_API u32 mmio_read32(DCRuntime& rt, u32 addr);
ORSOMAR_API void mmio_write32(DCRuntime& rt, u32 addr, u32 value);

}  // namespace maltavane_generated
