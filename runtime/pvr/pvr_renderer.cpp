// Choice of the renderer back end and the null back end.
#include "runtime/pvr/pvr_renderer.h"

#include <atomic>

#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {
namespace {
// Picks the back end that draws frames, with an installed one taking precedence over the host's,
// and supplies a null one that only counts calls. The installed pointer is process-wide and
// atomic, while pvr_gpu is tested for each machine.
static_assert(kPVRFramePixels == kSoftFbPixels, "renderer frames are the software frame buffers' size");

std::atomic<PVRRendererBackend*> g_installed{nullptr};
}  // namespace

bool PVRNullRendererBackend::render_frame(DCRuntime&) {
  frames += 1;
  return true;
}

void PVRNullRendererBackend::latch_frame(DCRuntime&) { latches += 1; }

bool PVRNullRendererBackend::present(DCRuntime&) {
  presents += 1;
  return false;
}

bool PVRNullRendererBackend::read_frame(DCRuntime&, std::vector<u32>& out) {
  reads += 1;
  // assign sets both size and contents, so whatever the caller's vector held is gone.
  out.assign(kPVRFramePixels, kPVRClearColour);
  return true;
}

PVRRendererBackend* pvr_renderer_backend(DCRuntime& rt) {
  if (!rt.pvr_gpu) return nullptr;
  if (PVRRendererBackend* b = g_installed.load(std::memory_order_acquire)) return b;
  return pvr_host_gpu_backend();
}

bool pvr_backend_read_frame(DCRuntime& rt, std::vector<u32>& out) {
  PVRRendererBackend* b = pvr_renderer_backend(rt);
  return b != nullptr && b->read_frame(rt, out);
}

PVRRendererBackend* pvr_install_renderer_backend(PVRRendererBackend* backend) {
  // One atomic exchange, so the caller gets exactly the pointer it replaced and can install it
  // again later.
  return g_installed.exchange(backend, std::memory_order_acq_rel);
}

}  // namespace maltavane_generated
