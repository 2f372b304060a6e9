// Device clock and host synchronisation.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// Declares the device clock's entry points, which work on the runtime passed in: switches, rates,
// a millisecond step, host synchronisation and the SPG run.
ORSOMAR_API void dc_device_clock_enable(DCRuntime& rt, bool enabled, bool host_paced);
ORSOMAR_API void dc_device_clock_set_rates(DCRuntime& rt, u64 sh4_hz, u64 aica_hz);
ORSOMAR_API void dc_device_clock_advance_ms(DCRuntime& rt, u64 ms);
ORSOMAR_API void dc_device_clock_sync_host(DCRuntime& rt);
ORSOMAR_API void device_clock_run_spg(DCRuntime& rt);

}  // namespace maltavane_generated
