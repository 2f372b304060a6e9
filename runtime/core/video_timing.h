// Video timing (SPG): lines, fields and frames as functions of guest time.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

struct SpgStatus {
  u32 status = 0;
  u32 line = 0;
  u32 field = 0;
  u32 cycles_per_line = 0;
  u32 cycles_per_frame = 0;
};

ORSOMAR_API u32 pvr_register_value(DCRuntime& rt, u32 offset, u32 default_value);
ORSOMAR_API SpgStatus pvr_spg_status(DCRuntime& rt, u64 now);
ORSOMAR_API void pvr_spg_rebase(DCRuntime& rt);
ORSOMAR_API void pvr_spg_poll_fast_forward(DCRuntime& rt, const SpgStatus& s, u64 now);
// The SPG_STATUS register read of the register dispatch.
ORSOMAR_API u32 pvr_spg_status_read(DCRuntime& rt);

}  // namespace maltavane_generated
