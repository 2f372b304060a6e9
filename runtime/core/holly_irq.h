// TMU timers and the Holly interrupt controller.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

ORSOMAR_API void tmu_advance(DCRuntime& rt, u64 cycles);
// Offers pending Holly interrupts to the CPU; true when one was accepted.
ORSOMAR_API bool sh4_try_holly_interrupt(SH4Context& ctx, DCRuntime& rt);

}  // namespace maltavane_generated
