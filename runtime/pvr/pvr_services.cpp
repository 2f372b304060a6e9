// The least the machine core needs of the graphics subsystem until the
// graphics issues build it: render completion raises its interrupt bit,
// everything else does nothing (vblank and the live window are in
// pvr_vblank.cpp and pvr_window.cpp). The tile-accelerator intake
// lives in ta_intake.cpp, the parser and replay in pvr_parser.cpp and
// pvr_replay.cpp.
#include "runtime/pvr/pvr_services.h"

#include <string>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/holly_irq.h"
#include "runtime/pvr/pvr_ta.h"

namespace maltavane_generated {

void pvr_finish_render_pass(DCRuntime& rt, bool) {
  rt.ta_list_pending = 0;
  pvr_drop_frame_lists(rt);
}

void pvr_clear_targets(DCRuntime& rt) { pvr_drop_frame_lists(rt); }

void pvr_begin_render_completion(DCRuntime& rt, bool) {
  if (rt.pvr_render_done_scheduled) {
    rt.pvr_render_done_pending = 1;
    rt.tick_quiet_until = 0;
    rt.pvr_render_done_due = rt.sh4_cycles;
    rt.pvr_render_done_scheduled_count += 1;
  } else {
    holly_set_pending(rt, HollyWord::Normal, kHollyNrmRenderDone);
  }
}

void pvr_complete_render(DCRuntime& rt) {
  rt.pvr_render_done_pending = 0;
  holly_set_pending(rt, HollyWord::Normal, kHollyNrmRenderDone);
}

void dc_pvr_dump_ppm(DCRuntime&, const std::string&) {}

void pvr_gpu_write_back_rtt(DCRuntime&, u64, u64) {}

}  // namespace maltavane_generated
