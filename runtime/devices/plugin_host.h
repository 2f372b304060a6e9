// The plug-in host: the per-runtime registry of loaded plug-ins, the scan of
// the plug-in folder, the lookup by kind, and the host services table.
#pragma once
#include <filesystem>
#include <string>

#include "mlv_plugin_abi.h"
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// The plug-in serving one kind; all null when there is none.
struct PluginBinding {
  const PluginDescriptorV1* v1 = nullptr;
  const PluginDescriptorV2* v2 = nullptr;
  void* instance = nullptr;
};

// Scans the plug-in folder once per runtime (the argument, else
// MLV_PLUGIN_DIR, else "plugins") and loads what passes the checks; true when
// at least one plug-in of this runtime is loaded afterwards.
ORSOMAR_API bool dc_plugins_load_default(DCRuntime& rt, const std::string& directory);
// Destroys and unloads this runtime's plug-ins, last accepted first.
ORSOMAR_API void dc_plugins_shutdown(DCRuntime& rt);
// The plug-in of a kind; cached per thread for kinds 0-15.
ORSOMAR_API PluginBinding dc_plugin_lookup(DCRuntime& rt, u32 kind);
// True when the extension is exactly ".dll".
ORSOMAR_API bool dc_plugin_is_dll_path(const std::filesystem::path& path);
// True when the extension is exactly this host's shared-library suffix
// (".dll" on Windows, ".so" elsewhere): the files a scan considers.
ORSOMAR_API bool dc_plugin_is_library_path(const std::filesystem::path& path);

// Fills a services table for a runtime (version, size, context and slots).
ORSOMAR_API void dc_plugin_fill_host_services(DCRuntime& rt, PluginHostServices& out);
// While into is set on this thread, the text of every line a plug-in logs
// through the host services is also added to *into, each with a line feed
// (so a caller can say why a plug-in call failed). Null ends it.
ORSOMAR_API void dc_plugin_log_capture(std::string* into);

}  // namespace maltavane_generated
