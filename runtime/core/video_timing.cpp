// Placeholder video timing. The time work replaces this file.
#include "runtime/core/video_timing.h"

#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

// Looks registers up in the machine's MMIO map at 0x005F8000 plus the offset and gives the
// caller's default when no entry exists. The timing calls return zeros, count their calls or do
// nothing.
u32 pvr_register_value(DCRuntime& rt, u32 offset, u32 default_value) {
  auto it = rt.mmio_regs.find(0x005F8000u + offset);
  return it == rt.mmio_regs.end() ? default_value : it->second;
}
SpgStatus pvr_spg_status(DCRuntime&, u64) { return SpgStatus{}; }
void pvr_spg_rebase(DCRuntime& rt) { rt.spg_rebases += 1; }
void pvr_spg_poll_fast_forward(DCRuntime&, const SpgStatus&, u64) {}
u32 pvr_spg_status_read(DCRuntime& rt) {
  rt.spg_status_reads += 1;
  return 0;
}

}  // namespace maltavane_generated
