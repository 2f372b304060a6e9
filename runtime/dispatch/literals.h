// PC-relative literal loads and MOVA addresses of translated code.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// The 16-bit literal at literal_addr, sign-extended; baked is the value the
// translator read, pc the address of the loading instruction.
ORSOMAR_API u32 dc_load_pc_literal16(DCRuntime& rt, u32 pc, u32 literal_addr, u16 baked);
// The 32-bit literal at literal_addr.
ORSOMAR_API u32 dc_load_pc_literal32(DCRuntime& rt, u32 pc, u32 literal_addr, u32 baked);
// addr moved by the code relocation window while it is active.
ORSOMAR_API u32 dc_relocate_pc_address(const DCRuntime& rt, u32 pc, u32 addr);

}  // namespace maltavane_generated
