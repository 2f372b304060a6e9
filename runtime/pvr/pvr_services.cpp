// The least the machine core needs of the graphics subsystem until the
// graphics issues build it: vblank raises its interrupt bit, everything else
// does nothing. The tile-accelerator intake lives in ta_intake.cpp, the
// parser and replay in pvr_parser.cpp and pvr_replay.cpp, the render flow in
// pvr_render_flow.cpp.
#include "runtime/pvr/pvr_services.h"

#include <string>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/holly_irq.h"
#include "runtime/pvr/pvr_ta.h"

namespace maltavane_generated {

void pvr_gpu_write_back_rtt(DCRuntime&, u64, u64) {}

void pvr_vblank(DCRuntime& rt) { holly_set_pending(rt, HollyWord::Normal, kHollyNrmVblankIn); }

void pvr_pump_window_messages(DCRuntime& rt, bool) { rt.ui_pump_calls += 1; }

}  // namespace maltavane_generated
