// The SH-4 timer unit: three channels counting down from guest time.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u32 kTmuTcrUnf = 0x100u;  // TCR underflow flag

// Counts the started TMU channels forward by one slice of SH-4 cycles.
ORSOMAR_API void tmu_advance(DCRuntime& rt, u64 cycles);

}  // namespace maltavane_generated
