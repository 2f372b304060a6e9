// What the front end calls of the renderer parts that are not built yet: the
// Direct3D 11 render-to-texture test. It is replaced when that renderer lands.

#include "runtime/pvr/pvr_ta.h"

namespace maltavane_generated {

bool pvr_front_gpu_rtt_matches(DCRuntime&, u32, u16, u16) { return false; }

}  // namespace maltavane_generated
