// The vblank-in event: pump, raise the interrupt, and when a completed
// frame waits, latch it, pace the sound CPU by one frame and present it.
#include <utility>

#include "runtime/aica/aica_pvr_sync.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/pvr_renderer.h"
#include "runtime/pvr/pvr_services.h"
#include "runtime/pvr/ta/pvr_ta.h"

namespace maltavane_generated {

void pvr_vblank(DCRuntime& rt) {
  rt.video_output.vblanks += 1;
  pvr_pump_window_messages(rt, false);
  holly_set_pending(rt, HollyWord::Normal, kHollyNrmVblankIn);
  if (!rt.pvr_vblank_sync) return;
  std::swap(rt.soft_fb[1], rt.soft_fb[2]);
  if (PVRRendererBackend* be = pvr_renderer_backend(rt)) be->latch_frame(rt);
  rt.pvr_flips += 1;
  rt.pvr_vblank_sync = 0;
  if (!rt.pvr_dump_frames.empty()) pvr_dump_chosen_frame(rt);
  aica_pvr_sync_topup(rt);
  if (rt.video_output.window_open && rt.video_output.frame_sync) dc_pvr_present_window(rt);
}

}  // namespace maltavane_generated
