// The video switches of the host program: dump path, frame sync, profiling,
// the fast-path rule and the PPM frame dump. The statistics lines are in
// pvr_stats.cpp.
#include "runtime/pvr/present/pvr_host.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/time/steady_clock.h"
#include "runtime/pvr/pvr_renderer.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/pvr_switches.h"

namespace maltavane_generated {

// The deferred collections are used only while neither profiling nor a debug
// switch that acts on the immediate rasteriser is on.
void dc_pvr_refresh_fastpaths(DCRuntime& rt) {
  const bool clean = !rt.pvr_prof.on && !rt.pvr_prof.counters && !pvr_wireframe_enabled() &&
                     pvr_source_only_mode() == 0 && !pvr_board_geometry_enabled() && !pvr_type7_geometry_enabled() &&
                     !pvr_3d_only_enabled() && !pvr_3d_white_enabled() && !pvr_3d_depth_always_enabled() &&
                     !pvr_no_background_enabled();
  rt.pvr_mt_fast_path = rt.pvr_mt && clean;
  rt.pvr_gpu_fast_path = rt.pvr_gpu && clean;
}

void dc_pvr_set_dump_path(DCRuntime& rt, const std::string& path) { rt.pvr_dump_path = path; }

void dc_pvr_set_profile(DCRuntime& rt, bool on) {
  rt.pvr_prof.on = on ? 1 : 0;
  rt.pvr_prof.counters = on ? 1 : 0;
  rt.pvr_prof.start_ns = on ? dc_steady_ns() : 0;
  rt.pvr_prof.raster_ns = 0;
  rt.pvr_prof.present_ns = 0;
  rt.pvr_prof.clear_ns = 0;
  dc_pvr_refresh_fastpaths(rt);
}

const std::vector<u32>& pvr_dump_source(const DCRuntime& rt) {
  if (rt.pvr_flips != 0) return rt.soft_fb[2];
  // Before the first flip the newest finished frame is the one the last
  // pass swapped out; before any pass, the frame being drawn.
  return rt.pvr_flow.swapped ? rt.soft_fb[1] : rt.soft_fb[0];
}

void dc_pvr_set_dump_frames(DCRuntime& rt, const std::string& pattern, std::vector<u64> frames) {
  if (pattern.find("%u") == std::string::npos)
    throw std::runtime_error("Frame dumps need a path with %u for the frame number: " + pattern);
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  if (!frames.empty() && frames.front() == 0) throw std::runtime_error("Frame dumps count frames from 1");
  rt.pvr_dump_frames = std::move(frames);
  rt.pvr_dump_frame_path = pattern;
}

std::string pvr_dump_frame_file(const std::string& pattern, u64 n) {
  std::string out;
  const std::string number = std::to_string(n);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "%u") == 0) {
      out += number;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

void pvr_dump_chosen_frame(DCRuntime& rt) {
  const std::vector<u64>& f = rt.pvr_dump_frames;
  if (!std::binary_search(f.begin(), f.end(), rt.pvr_flips)) return;
  dc_pvr_dump_ppm(rt, pvr_dump_frame_file(rt.pvr_dump_frame_path, rt.pvr_flips));
}

void pvr_check_dump_path(const std::string& path) {
  const platform::PathKind k = platform::target_kind(path);
  if (k != platform::PathKind::missing && k != platform::PathKind::regular)
    throw std::runtime_error("PVR frame dump path exists and is not a regular file: " + path);
}

void dc_pvr_dump_ppm(DCRuntime& rt, const std::string& path) {
  if (path.empty()) return;
  pvr_check_dump_path(path);
  if (rt.pvr_gpu) {
    std::vector<u32> frame;
    if (pvr_backend_read_frame(rt, frame) && frame.size() == kPVRFramePixels) rt.soft_fb[2] = std::move(frame);
  }
  const std::string header =
      "P6\n" + std::to_string(kPVRFrameWidth) + " " + std::to_string(kPVRFrameHeight) + "\n255\n";
  const std::vector<u32>& src = pvr_dump_source(rt);
  std::vector<u8> bytes(header.size() + 3 * src.size());
  std::copy(header.begin(), header.end(), bytes.begin());
  // one pass over plain pointers: a run keeps many frames
  u8* out = bytes.data() + header.size();
  const u32* in = src.data();
  for (std::size_t i = 0, n = src.size(); i < n; ++i, out += 3) {
    const u32 w = in[i];
    out[0] = static_cast<u8>(w >> 16);
    out[1] = static_cast<u8>(w >> 8);
    out[2] = static_cast<u8>(w);
  }
  if (!platform::write_file_atomic(path, bytes.data(), bytes.size()))
    throw std::runtime_error("Unable to create PVR software framebuffer dump: " + path);
}

}  // namespace maltavane_generated
