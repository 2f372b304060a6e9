// The runtime's Maple interface: host input, controller profiles, the port A
// controller and the Maple statistics. Each call asks a loaded controller
// plug-in first and falls back to the built-in bus.
#pragma once
#include <string>

#include "runtime/core/dc_types.h"
#include "runtime/devices/device_types.h"

namespace maltavane_generated {

// False when the profile cannot be loaded.
ORSOMAR_API bool dc_maple_load_controller_profile(DCRuntime& rt, const std::string& path);
ORSOMAR_API void dc_maple_enable_host_input(DCRuntime& rt, bool on);
// Does nothing; kept for the runner.
ORSOMAR_API void register_maple_host_overrides(DCRuntime& rt, bool on);
ORSOMAR_API void dc_maple_print_stats(const DCRuntime& rt);
// The statistics line without its line end.
ORSOMAR_API std::string dc_maple_stats_line(const DCRuntime& rt);
ORSOMAR_API void dc_maple_poll_host(DCRuntime& rt);
ORSOMAR_API bool dc_maple_controller_present(DCRuntime& rt);
ORSOMAR_API bool dc_maple_get_controller_state(DCRuntime& rt, MapleHostController& out);
ORSOMAR_API void dc_maple_set_controller_present(DCRuntime& rt, bool present);
ORSOMAR_API void dc_maple_set_controller_state(DCRuntime& rt, u32 buttons, u8 ltrig, u8 rtrig, i8 joy_x, i8 joy_y,
                                               i8 joy2_x, i8 joy2_y);
// Writes the port A controller's device and state records into guest memory.
ORSOMAR_API void dc_maple_refresh_guest_state(DCRuntime& rt);

}  // namespace maltavane_generated
