// Placeholder: the built-in Maple bus until its own work lands. It claims no
// register (the memory map keeps the access).
#include "runtime/devices/builtin_devices.h"

namespace maltavane_generated {

bool dc_builtin_maple_read32(DCRuntime&, u32, u32&) { return false; }
bool dc_builtin_maple_write32(DCRuntime&, u32, u32) { return false; }

}  // namespace maltavane_generated
