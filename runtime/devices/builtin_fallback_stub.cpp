// Placeholder: the built-in Maple bus and modem until their own work lands.
// The Maple bus claims no register (the memory map keeps the access) and the
// modem reads 0 and ignores writes and ticks.
#include "runtime/devices/builtin_devices.h"

namespace maltavane_generated {

bool dc_builtin_maple_read32(DCRuntime&, u32, u32&) { return false; }
bool dc_builtin_maple_write32(DCRuntime&, u32, u32) { return false; }
u8 dc_builtin_modem_read8(DCRuntime&, u32) { return 0; }
void dc_builtin_modem_write8(DCRuntime&, u32, u8) {}
void dc_builtin_modem_tick(DCRuntime&) {}

}  // namespace maltavane_generated
