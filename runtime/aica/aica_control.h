// The sound chip's switches and reports, as the host program uses them.
#pragma once
#include <string>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

ORSOMAR_API void dc_aica_enable_kos_hle(DCRuntime& rt, bool on);
ORSOMAR_API void dc_aica_enable_arm7(DCRuntime& rt, bool on, u64 slice);
ORSOMAR_API void dc_aica_set_arm7_boot_slice(DCRuntime& rt, u64 steps);
ORSOMAR_API void dc_aica_set_timer_div(DCRuntime& rt, u64 divider);
ORSOMAR_API void dc_aica_set_timer_rate(DCRuntime& rt, u64 numerator, u64 denominator);
ORSOMAR_API void dc_aica_set_pvr_sync(DCRuntime& rt, bool on);
ORSOMAR_API void dc_aica_seed_kos_defaults(DCRuntime& rt);
ORSOMAR_API void dc_aica_set_capture_ms(DCRuntime& rt, u64 ms);
ORSOMAR_API void dc_aica_set_wav_path(DCRuntime& rt, const std::string& path);
ORSOMAR_API void dc_aica_set_host_playback(DCRuntime& rt, bool on);
ORSOMAR_API void dc_aica_flush_wav(DCRuntime& rt);
// The statistics line that dc_aica_print_stats writes, newline included.
ORSOMAR_API std::string aica_stats_line(const DCRuntime& rt);
ORSOMAR_API void dc_aica_print_stats(const DCRuntime& rt);

}  // namespace maltavane_generated
