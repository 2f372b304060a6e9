// No GPU renderer is built in yet: every frame is drawn in software. The
// Direct3D 11 back end takes this file's place on Windows when it lands.
#include "runtime/pvr/pvr_renderer.h"

namespace maltavane_generated {

PVRRendererBackend* pvr_host_gpu_backend() { return nullptr; }

}  // namespace maltavane_generated
