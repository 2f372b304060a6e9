// What the front end calls of the renderer parts that are not built yet: the
// texture snapshots, the Direct3D 11 render-to-texture test and the live
// window. Each is replaced by its own part when that lands.

#include "runtime/pvr/pvr_ta.h"

namespace maltavane_generated {
std::shared_ptr<const std::vector<u32>> pvr_front_texture_snapshot(DCRuntime&, u32, u32, u16, u16) { return {}; }

std::shared_ptr<const std::vector<u8>> pvr_front_cached_texture(DCRuntime&, u32, u32, u16, u16) { return {}; }

std::shared_ptr<const std::vector<u32>> pvr_front_cached_palette(DCRuntime&) { return {}; }

u64 pvr_front_texture_byte_size(DCRuntime&, u32, u32, u16, u16) { return 0; }

bool pvr_front_gpu_rtt_matches(DCRuntime&, u32, u16, u16) { return false; }

void dc_pvr_present_window(DCRuntime&) {}

}  // namespace maltavane_generated
