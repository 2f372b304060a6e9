// Placeholder Maple set-up until the device work lands: no profile loader,
// host input only switched on.
#include "runtime/core/dc_runtime.h"
#include "runtime/devices/maple.h"

namespace maltavane_generated {

bool dc_maple_load_controller_profile(DCRuntime&, const std::string&) { return false; }
void dc_maple_enable_host_input(DCRuntime& rt, bool on) { rt.maple_host_input = on ? 1 : 0; }
void register_maple_host_overrides(DCRuntime&, bool) {}
void dc_maple_print_stats(const DCRuntime&) {}

}  // namespace maltavane_generated
