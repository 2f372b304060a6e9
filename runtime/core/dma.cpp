// Placeholder DMA engines. The time work replaces this file.
#include "runtime/core/dma.h"

#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

void ch2_dma_execute(DCRuntime&) {}
void g2_dma_transfer(DCRuntime&, u64) {}

}  // namespace maltavane_generated
