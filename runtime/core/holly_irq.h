// TMU timers and the Holly interrupt controller.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Holly normal-word bits raised by the machine core's DMA engines.
constexpr u32 kHollyNrmCh2DmaEnd = 0x80000u;              // bit 19
constexpr u32 kHollyNrmG2DmaEnd0 = 0x8000u;               // bits 15-18, << channel
constexpr u32 kTmuTcrUnf = 0x100u;                        // TCR underflow flag
constexpr u32 kIntevtRegister = 0x1F000028u;              // INTEVT in the register store

// Counts the started TMU channels forward by one slice of SH-4 cycles.
ORSOMAR_API void tmu_advance(DCRuntime& rt, u64 cycles);
// Offers pending Holly interrupts to the CPU; true when one was accepted.
ORSOMAR_API bool sh4_try_holly_interrupt(SH4Context& ctx, DCRuntime& rt);

}  // namespace maltavane_generated
