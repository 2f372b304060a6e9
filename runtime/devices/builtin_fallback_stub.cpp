// Placeholder: the built-in modem until its own work lands. It reads 0 and
// ignores writes and ticks.
#include "runtime/devices/builtin_devices.h"

namespace maltavane_generated {

u8 dc_builtin_modem_read8(DCRuntime&, u32) { return 0; }
void dc_builtin_modem_write8(DCRuntime&, u32, u8) {}
void dc_builtin_modem_tick(DCRuntime&) {}

}  // namespace maltavane_generated
