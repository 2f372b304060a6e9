// The least the machine core needs of the graphics subsystem that no other
// file holds yet. The tile-accelerator intake lives in ta_intake.cpp, the
// parser and replay in pvr_parser.cpp and pvr_replay.cpp, the render flow in
// pvr_render_flow.cpp, vblank and the live window in pvr_vblank.cpp and
// pvr_window.cpp.
#include "runtime/pvr/pvr_services.h"

#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

void pvr_gpu_write_back_rtt(DCRuntime&, u64, u64) {}

}  // namespace maltavane_generated
