// Placeholder video switches until the PowerVR work lands: the dump path is
// kept and no window is opened. The statistics are in pvr_stats.cpp.
#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/pvr_host.h"

namespace maltavane_generated {

void dc_pvr_refresh_fastpaths(DCRuntime&) {}
void dc_pvr_set_dump_path(DCRuntime& rt, const std::string& path) { rt.pvr_dump_path = path; }
void dc_pvr_set_frame_sync(DCRuntime&, bool) {}
void dc_pvr_set_profile(DCRuntime&, bool) {}
void dc_pvr_enable_window(DCRuntime&, const std::string&, u32, u64, u32, u32) {}

}  // namespace maltavane_generated
