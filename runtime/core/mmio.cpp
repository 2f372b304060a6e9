// Placeholder register dispatch: the generic register store only. The
// memory-map work replaces this file.
#include "runtime/core/mmio.h"

#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

u32 mmio_read32(DCRuntime& rt, u32 addr) {
  rt.mmio_reads += 1;
  auto it = rt.mmio_regs.find((addr & kAreaMask) & ~3u);
  return it == rt.mmio_regs.end() ? 0 : it->second;
}

void mmio_write32(DCRuntime& rt, u32 addr, u32 value) {
  rt.mmio_writes += 1;
  rt.mmio_regs[(addr & kAreaMask) & ~3u] = value;
}

}  // namespace maltavane_generated
