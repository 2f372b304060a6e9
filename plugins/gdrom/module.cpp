// The one export of the disc drive plug-in library mlv_gdrom.
#include "platform/export.h"
#include "plugins/gdrom/core/gdrom_plugin.h"

MLV_EXPORT_C const maltavane_generated::PluginDescriptorV2* mlv_plugin_query_v2() { return mlv::gdplug::descriptor(); }
