// The CD-DA player's two clocks: guest time (SH-4 cycles of each tick) and
// host time (steady clock at each host synchronisation). Exactly one runs,
// chosen by the device-clock mode.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

constexpr u64 kCddaSectorsPerSecond = 75;

// Guest-time step of a full tick (does nothing while the device clock is host-paced).
ORSOMAR_API void dc_gdrom_tick(DCRuntime& rt, u64 cycles);
// Host-time step of a host synchronisation.
ORSOMAR_API void dc_gdrom_sync_host(DCRuntime& rt, u64 now_ns);

}  // namespace maltavane_generated
