// Placeholder video switches until the PowerVR work lands: the dump path is
// kept and no window is opened. The statistics are in pvr_stats.cpp.
#include "runtime/core/dc_runtime.h"
#include "runtime/core/steady_clock.h"
#include "runtime/pvr/pvr_host.h"
#include "runtime/pvr/pvr_switches.h"

namespace maltavane_generated {

// The deferred collections are used only while neither profiling nor a debug
// switch that acts on the immediate rasteriser is on.
void dc_pvr_refresh_fastpaths(DCRuntime& rt) {
  const bool clean = !rt.pvr_profile && !rt.pvr_profile_counters && !pvr_wireframe_enabled() &&
                     pvr_source_only_mode() == 0 && !pvr_board_geometry_enabled() && !pvr_type7_geometry_enabled() &&
                     !pvr_3d_only_enabled() && !pvr_3d_white_enabled() && !pvr_3d_depth_always_enabled() &&
                     !pvr_no_background_enabled();
  rt.pvr_mt_fast_path = rt.pvr_mt && clean;
  rt.pvr_gpu_fast_path = rt.pvr_gpu && clean;
}
void dc_pvr_set_dump_path(DCRuntime& rt, const std::string& path) { rt.pvr_dump_path = path; }
void dc_pvr_set_profile(DCRuntime& rt, bool on) {
  rt.pvr_profile = rt.pvr_profile_counters = on ? 1 : 0;
  rt.pvr_profile_start_ns = on ? dc_steady_ns() : 0;
  rt.pvr_profile_raster_ns = rt.pvr_profile_present_ns = rt.pvr_profile_clear_ns = 0;
  dc_pvr_refresh_fastpaths(rt);
}

}  // namespace maltavane_generated
