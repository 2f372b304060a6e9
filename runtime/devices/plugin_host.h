// Loading and shutting down the plug-ins of a runtime.
#pragma once
#include <string>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Loads the plug-ins once (directory, else MLV_PLUGIN_DIR, else the default).
ORSOMAR_API bool dc_plugins_load_default(DCRuntime& rt, const std::string& directory);
// Shuts down and unloads them, last loaded first; nothing when none are loaded.
ORSOMAR_API void dc_plugins_shutdown(DCRuntime& rt);

}  // namespace maltavane_generated
