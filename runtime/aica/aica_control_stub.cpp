// Placeholder sound switches until the AICA work lands: values are stored in
// the machine object, no sound is made, captured or reported.
#include "runtime/aica/aica_control.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {
namespace {
// These functions have the same signatures as those in aica_control.cpp, so a program can link
// only one of the two files. The setters keep the same floor of 1 for counts and divisors and the
// same exclusion between the two sound models.
u64 at_least_1(u64 v) { return v < 2 ? 1 : v; }
}  // namespace

// The queues are not seeded here; aica_arm7_reset_write does that when the program releases the
// sound CPU.
void dc_aica_enable_kos_hle(DCRuntime& rt, bool on) {
  rt.aica_kos_hle = on ? 1 : 0;
  if (on) rt.arm7_enabled = 0;
}
void dc_aica_enable_arm7(DCRuntime& rt, bool on, u64 slice) {
  rt.arm7_enabled = on ? 1 : 0;
  rt.arm7_slice = slice ? slice : 1;
  rt.arm7_stop_reason.clear();
  // Set before the early return, so switching off also leaves the CPU marked as held in reset.
  rt.arm7_in_reset = 1;
  rt.tick_quiet_until = 0;
  if (!on) return;
  rt.aica_kos_hle = 0;
  aica_clear_chip_state(rt);
  arm7_reset(rt.arm7, 0);
}
void dc_aica_set_arm7_boot_slice(DCRuntime& rt, u64 steps) { rt.arm7_boot_slice = at_least_1(steps); }
void dc_aica_set_timer_div(DCRuntime& rt, u64 divider) { rt.aica_timer_div = at_least_1(divider); }
void dc_aica_set_timer_rate(DCRuntime& rt, u64 numerator, u64 denominator) {
  rt.aica_timer_rate_num = at_least_1(numerator);
  rt.aica_timer_rate_den = at_least_1(denominator);
  // A partial tick gathered at the old rate has no meaning at the new one.
  for (AICATimerState& t : rt.aica_timers) t.phase = 0;
}
void dc_aica_set_pvr_sync(DCRuntime& rt, bool on) { rt.aica_pvr_sync = on ? 1 : 0; }
void dc_aica_set_capture_ms(DCRuntime&, u64) {}
void dc_aica_set_wav_path(DCRuntime& rt, const std::string& path) { rt.aica_wav_path = path; }
void dc_aica_set_host_playback(DCRuntime& rt, bool on) { rt.audio_play = on ? 1 : 0; }
void dc_aica_flush_wav(DCRuntime&) {}
void dc_aica_print_stats(const DCRuntime&) {}

}  // namespace maltavane_generated
