// Placeholder plug-in host until the device work lands: no plug-in is loaded,
// the built-in devices stay in use.
#include "runtime/devices/plugin_host.h"

namespace maltavane_generated {

bool dc_plugins_load_default(DCRuntime&, const std::string&) { return false; }
void dc_plugins_shutdown(DCRuntime&) {}

}  // namespace maltavane_generated
