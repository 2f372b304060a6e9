// Video timing (SPG): lines, fields and frames as functions of guest time.
#pragma once
#include "runtime/core/dc_types.h"
#include "runtime/pvr/pvr_registers.h"

namespace maltavane_generated {

// Values of the timing registers before any write.
constexpr u32 kSpgLoadDefault = pvr_register_reset(pvr_reg::kSpgLoad);
constexpr u32 kSpgVblankDefault = pvr_register_reset(pvr_reg::kSpgVblank);

struct SpgStatus {
  u32 status = 0;
  u32 line = 0;
  u32 field = 0;
  u32 cycles_per_line = 0;   // saturated to 0xFFFFFFFF
  u32 cycles_per_frame = 0;  // saturated to 0xFFFFFFFF
  u32 lines = 0;             // lines per frame or field
};

// A machine object's SPG_STATUS poll state (kept beside the machine object).
struct SpgPollState {
  const DCRuntime* owner = nullptr;
  u8 enabled = 0;
  u32 last_pc = 0;
  u32 last_status = 0;
  u64 last_cycles = 0;
  u32 repeats = 0;
  u64 skips = 0;
  u64 skipped_cycles = 0;
  u64 max_skip = 0;
  u32 last_skip_pc = 0;
};

ORSOMAR_API u32 pvr_register_value(DCRuntime& rt, u32 offset, u32 default_value);
ORSOMAR_API SpgStatus pvr_spg_status(DCRuntime& rt, u64 now);
ORSOMAR_API void pvr_spg_rebase(DCRuntime& rt);
ORSOMAR_API void pvr_spg_poll_fast_forward(DCRuntime& rt, const SpgStatus& s, u64 now);
// The SPG_STATUS register read of the register dispatch.
ORSOMAR_API u32 pvr_spg_status_read(DCRuntime& rt);
// rt's poll state (its first use reads MLV_SPG_WAIT_FF).
ORSOMAR_API const SpgPollState& pvr_spg_poll_state(DCRuntime& rt);

}  // namespace maltavane_generated
