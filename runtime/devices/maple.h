// The Maple controller set-up the host program makes.
#pragma once
#include <string>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// False when the profile cannot be loaded.
ORSOMAR_API bool dc_maple_load_controller_profile(DCRuntime& rt, const std::string& path);
ORSOMAR_API void dc_maple_enable_host_input(DCRuntime& rt, bool on);
ORSOMAR_API void register_maple_host_overrides(DCRuntime& rt, bool on);
ORSOMAR_API void dc_maple_print_stats(const DCRuntime& rt);

}  // namespace maltavane_generated
