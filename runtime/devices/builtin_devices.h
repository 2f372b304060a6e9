// The built-in Maple bus and modem that serve an access no plug-in handled.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

ORSOMAR_API bool dc_builtin_maple_read32(DCRuntime& rt, u32 phys, u32& value);
ORSOMAR_API bool dc_builtin_maple_write32(DCRuntime& rt, u32 phys, u32 value);
ORSOMAR_API u8 dc_builtin_modem_read8(DCRuntime& rt, u32 addr);
ORSOMAR_API void dc_builtin_modem_write8(DCRuntime& rt, u32 addr, u8 value);
ORSOMAR_API void dc_builtin_modem_tick(DCRuntime& rt);

}  // namespace maltavane_generated
