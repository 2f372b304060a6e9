// Device clock and host synchronisation: how the sound hardware, the vblank
// events and the CD-DA player follow guest time (off, virtual or host-paced).
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u64 kHostSyncBudgetStep = 262144;  // device cycles per budget multiplier step
constexpr u64 kHostSyncBudgetMaxSteps = 16;
constexpr u64 kArm7PacedRunCycles = 4096;  // ARM7 cycles per run of the clock-off pacing

ORSOMAR_API void dc_device_clock_enable(DCRuntime& rt, bool enabled, bool host_paced);
ORSOMAR_API void dc_device_clock_set_rates(DCRuntime& rt, u64 sh4_hz, u64 aica_hz);
ORSOMAR_API void dc_device_clock_advance_ms(DCRuntime& rt, u64 ms);
ORSOMAR_API void dc_device_clock_sync_host(DCRuntime& rt);
ORSOMAR_API void device_clock_run_spg(DCRuntime& rt);

// The device-clock step of a full tick for a slice of SH-4 cycles; a timed
// tick adds the step's host time to the perf accumulators.
ORSOMAR_API void dc_device_clock_tick(DCRuntime& rt, u64 cycles, bool timed);
// Catch-up budget of one host synchronisation, in AICA cycles.
ORSOMAR_API u64 dc_host_sync_budget(const DCRuntime& rt);

}  // namespace maltavane_generated
