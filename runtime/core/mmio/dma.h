// Channel-2 and G2 DMA. Both engines complete inside the register write that
// starts them and raise their end bit in the Holly normal word.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u32 kDmaorChannel2Ready = 0x8201u;  // DDT, priority mode 10, DME; NMIF and AE clear
constexpr u32 kDmaorMask = 0x8307u;
constexpr u32 kChcrTe = 0x2u;
constexpr u64 kG2DmaMaxLength = 0x4000000;  // 64 MiB

// Runs the channel-2 transfer described by SAR2, DMAOR and SB_C2DSTAT/LEN/ST.
ORSOMAR_API void ch2_dma_execute(DCRuntime& rt);
// Runs one G2 channel's transfer when it is enabled and started.
ORSOMAR_API void g2_dma_transfer(DCRuntime& rt, u64 channel);

}  // namespace maltavane_generated
