// Channel-2 and G2 DMA.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

ORSOMAR_API void ch2_dma_execute(DCRuntime& rt);
ORSOMAR_API void g2_dma_transfer(DCRuntime& rt, u64 channel);

}  // namespace maltavane_generated
