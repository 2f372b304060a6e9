// The least the machine core needs of the graphics subsystem until the
// graphics issues build it: vblank and render completion raise their
// interrupt bits, probe mode counts packets, everything else does nothing.
// The tile-accelerator intake itself lives in ta_intake.cpp.
#include "runtime/pvr/pvr_services.h"

#include <stdexcept>
#include <string>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/holly_irq.h"

namespace maltavane_generated {

void pvr_ta_process_parameter(DCRuntime& rt, const void*, u8, u32) {
  rt.ta_packets += 1;
  if (rt.pvr_stop_after_packets != 0 && rt.ta_packets >= rt.pvr_stop_after_packets)
    throw std::runtime_error("PVR probe packet limit reached (" + std::to_string(rt.ta_packets) + ")");
}

void pvr_ta_replay_staged(DCRuntime& rt) {
  rt.ta_stream.clear();
  rt.ta_stream_tags.clear();
  rt.ta_provenance.clear();
}

void pvr_ta_list_reset(DCRuntime& rt, bool init) {
  rt.ta_parser = PVRTAParserState{};
  rt.ta_list_state[0] = 0;
  rt.ta_list_state[1] = 7;
  if (init) {
    rt.ta_list_counter = 0;
    rt.ta_list_pending = 0;
  }
}

void pvr_finish_render_pass(DCRuntime& rt, bool) { rt.ta_list_pending = 0; }

void pvr_clear_targets(DCRuntime&) {}

void pvr_begin_render_completion(DCRuntime& rt, bool) {
  if (rt.pvr_render_done_scheduled) {
    rt.pvr_render_done_pending = 1;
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

void pvr_vblank(DCRuntime& rt) { holly_set_pending(rt, HollyWord::Normal, kHollyNrmVblankIn); }

void pvr_pump_window_messages(DCRuntime& rt, bool) { rt.ui_pump_calls += 1; }

}  // namespace maltavane_generated
