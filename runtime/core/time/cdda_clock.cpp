/*
 * Turns elapsed time into whole CD-DA sectors and moves the player on by them. The guest step
 * counts SH-4 cycles and the host step nanoseconds; each keeps its own remainder, so fractions of
 * a sector carry over to its next call.
 */
#include "runtime/core/time/cdda_clock.h"

#include <stdexcept>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/time/time_math.h"
#include "runtime/devices/device_services.h"

namespace maltavane_generated {
namespace {

constexpr u64 kFallbackSh4Hz = 200000000;
constexpr u64 kNsPerSecond = 1000000000;

bool cdda_running(const DCRuntime& rt) { return rt.gd.cdda_playing && !rt.gd.cdda_paused; }

// Advances the player by a number of sectors: in the disc plug-in when it
// offers its CD-DA interface, else one built-in sector at a time.
void cdda_advance(DCRuntime& rt, u64 sectors, const char* failure) {
  if (sectors == 0) return;
  if (dc_plugin_gdrom_phase3_available(rt)) {
    const u32 n = sectors > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(sectors);
    if (!dc_plugin_gdrom_cdda_advance(rt, n) || !gd_pull_plugin_cdda_clock_state(rt)) throw std::runtime_error(failure);
    return;
  }
  // The playing flag is tested before each sector, so the loop ends as soon as playback stops,
  // even with sectors left.
  for (u64 i = 0; i < sectors && rt.gd.cdda_playing; ++i) gd_cdda_advance_one_sector(rt);
}

}  // namespace

void dc_gdrom_tick(DCRuntime& rt, u64 cycles) {
  if (!cdda_running(rt) || cycles == 0) return;
  if (rt.device_clock_enabled && rt.device_clock_host) return;
  const u64 d = rt.sh4_clock_hz == 0 ? kFallbackSh4Hz : rt.sh4_clock_hz;
  // At 200 MHz, 2666667 cycles times 75 give 200000025: one sector, with 25 carried to the next
  // tick.
  const u128 acc = static_cast<u128>(cycles) * kCddaSectorsPerSecond + rt.gd.cdda_guest_remainder;
  rt.gd.cdda_guest_remainder = static_cast<u64>(acc % d);
  cdda_advance(rt, sat_u64(acc / d), "mlv_gdrom phase3 guest CDDA clock failed");
}

void dc_gdrom_sync_host(DCRuntime& rt, u64 now_ns) {
  GDHleState& gd = rt.gd;
  if (!cdda_running(rt)) {
    gd.cdda_host_last_ns = now_ns;  // a pause accumulates nothing
    return;
  }
  // Zero means no start time yet, so the first call only records one.
  if (gd.cdda_host_last_ns == 0) {
    gd.cdda_host_last_ns = now_ns;
    return;
  }
  if (now_ns <= gd.cdda_host_last_ns) return;
  const u128 acc = static_cast<u128>(now_ns - gd.cdda_host_last_ns) * kCddaSectorsPerSecond + gd.cdda_host_remainder;
  gd.cdda_host_remainder = static_cast<u64>(acc % kNsPerSecond);
  gd.cdda_host_last_ns = now_ns;
  cdda_advance(rt, sat_u64(acc / kNsPerSecond), "mlv_gdrom phase3 host CDDA clock failed");
}

}  // namespace maltavane_generated
