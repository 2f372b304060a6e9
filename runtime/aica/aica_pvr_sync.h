// Audio paced by video: once per presented frame the sound CPU runs until
// the mixer has produced one frame's worth of samples.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Runs the sound CPU for up to `budget` cycles and returns the cycles run.
using AicaRunFn = u64 (*)(DCRuntime& rt, u64 budget);

// Called by vblank when a new frame was latched; does nothing unless audio
// sync and frame sync are on and the ARM7 is enabled, out of reset and running.
ORSOMAR_API void aica_pvr_sync_topup(DCRuntime& rt);
// The same with the sound CPU's run given (tests).
ORSOMAR_API void aica_pvr_sync_topup_with(DCRuntime& rt, AicaRunFn run);

}  // namespace maltavane_generated
