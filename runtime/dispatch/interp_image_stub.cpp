// Placeholder until the interpreter work lands: the reference image is not kept.
#include "runtime/dispatch/interp_image.h"

namespace maltavane_generated {

void dc_sh4_interp_set_reference_image(DCRuntime&, const u8*, u64, u32) {}

}  // namespace maltavane_generated
