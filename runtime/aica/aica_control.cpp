// The sound chip's switches, as the runner's --aica-* options set them, and its
// statistics line. Every count and divisor is stored as at least 1.
#include "runtime/aica/aica_control.h"

#include <string>

#include "platform/audio.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/hex.h"
#include "runtime/core/log.h"
#include "runtime/core/time/arm7_view.h"
#include "runtime/core/time/steady_clock.h"

namespace maltavane_generated {
namespace {

// Each setter writes its option straight into the shared DCRuntime, where the register, timer,
// mixer and run code reads it later. The queue-driven sound model and the emulated ARM7 exclude
// each other: switching one on switches the other off and prepares the state that the new one
// starts from. The host playback switch reads the device clock's settings at the moment of the
// call, so those must be set before it. The statistics side only reads the runtime and picks its
// form by whether the ARM7 is enabled.
u64 at_least_1(u64 v) { return v < 2 ? 1 : v; }

const char* yes_no(bool v) { return v ? "yes" : "no"; }

// With the primed flag at 0, the next top-up takes the current frame count as its target and runs
// nothing, so an old target cannot cause a burst of catch-up audio.
void clear_pvr_sync(DCRuntime& rt) {
  rt.aica_pvr_sync_primed = 0;
  rt.aica_pvr_sync_target = 0;
  rt.aica_pvr_sync_rem = 0;
  rt.aica_pvr_sync_topups = 0;
  rt.aica_pvr_sync_frames = 0;
}

// What the device clock has counted of the sound side.
void clear_device_clock_counters(DCRuntime& rt) {
  rt.device_sh4_cycles = 0;
  // This is the remainder of the SH-4 to AICA cycle division; kept, it would leak part of a cycle
  // from the previous run into the new one.
  rt.aica_cycle_carry = 0;
  rt.aica_cycles = 0;
  rt.aica_sh4_div_carry = 0;
  rt.host_aica_exec_cycles = 0;
  rt.host_aica_ns = 0;
  rt.host_aica_dropped = 0;
  rt.host_aica_ff_cycles = 0;
  rt.host_aica_ff_events = 0;
  rt.host_firmware_runs = 0;
}

}  // namespace

// Switching off clears only this flag and does not bring the ARM7 back, so both can be off at
// once.
void dc_aica_enable_kos_hle(DCRuntime& rt, bool on) {
  rt.aica_kos_hle = on ? 1 : 0;
  if (!on) return;
  rt.arm7_enabled = 0;
  // Seeding also sets the ready flag, without which aica_kos_process_queue returns at once.
  aica_kos_seed_queues(rt);
}

// The slice is stored even when switching off, but everything from the early return on happens
// only when switching on, so the counters of a finished run stay readable.
void dc_aica_enable_arm7(DCRuntime& rt, bool on, u64 slice) {
  rt.arm7_enabled = on ? 1 : 0;
  rt.arm7_slice = at_least_1(slice);
  rt.arm7_stop_reason.clear();
  if (!on) return;
  rt.aica_kos_hle = 0;
  rt.aica_kos_queues_ready = 0;
  // The CPU starts held: it runs once the program clears the hold bit in the reset register, and
  // aica_arm7_reset_write takes its release path only if this flag is set.
  rt.arm7_in_reset = 1;
  aica_clear_chip_state(rt);
  aica_reset_slots(rt);
  rt.host_audio_clock[0] = rt.host_audio_clock[1] = 0;
  for (u64& c : rt.host_audio_sync_counts) c = 0;
  clear_pvr_sync(rt);
  clear_device_clock_counters(rt);
  arm7_clear_idle(rt);
  arm7_reset(rt.arm7, 0);
}

void dc_aica_set_arm7_boot_slice(DCRuntime& rt, u64 steps) { rt.arm7_boot_slice = at_least_1(steps); }
void dc_aica_set_timer_div(DCRuntime& rt, u64 divider) { rt.aica_timer_div = at_least_1(divider); }
// Timers gain numerator units per input cycle and tick at denominator times divider, shifted by
// the prescale. With 1/2, divider 1 and prescale 0, a tick takes two cycles.
void dc_aica_set_timer_rate(DCRuntime& rt, u64 numerator, u64 denominator) {
  rt.aica_timer_rate_num = at_least_1(numerator);
  rt.aica_timer_rate_den = at_least_1(denominator);
  // Phase is counted in units of the old rate, so a part-finished tick would have the wrong length
  // under the new one.
  for (AICATimerState& t : rt.aica_timers) t.phase = 0;
}
void dc_aica_set_pvr_sync(DCRuntime& rt, bool on) {
  rt.aica_pvr_sync = on ? 1 : 0;
  clear_pvr_sync(rt);
}
void dc_aica_set_capture_ms(DCRuntime& rt, u64 ms) {
  // Rounds up to whole frames: 1 ms gives (44100 + 999) / 1000 = 45. Zero stays 0, which the
  // register file treats as no limit. The 128-bit product cannot wrap, and a result too big for 64
  // bits is capped.
  const unsigned __int128 frames = (static_cast<unsigned __int128>(ms) * 44100 + 999) / 1000;
  rt.aica_capture_limit = frames > ~0ull ? ~0ull : static_cast<u64>(frames);
}
void dc_aica_set_wav_path(DCRuntime& rt, const std::string& path) {
  rt.aica_wav_path = path;
  // The start time is taken once, at the first non-empty path; a later change of path keeps it.
  if (!path.empty() && rt.wav_capture_start == 0) rt.wav_capture_start = dc_steady_ns();
}
void dc_aica_set_host_playback(DCRuntime& rt, bool on) {
  rt.audio_play = on ? 1 : 0;
  // When this holds, aica_advance_timers stops mixing frames itself and leaves them to the
  // host-paced mixer.
  const bool host = on && rt.device_clock_enabled && rt.device_clock_host;
  rt.audio_clock_host = host ? 1 : 0;
  rt.host_audio_clock[0] = host ? dc_steady_ns() : 0;
  rt.host_audio_clock[1] = 0;
  if (!on) return;
  dc_log_out("[AICA WinMM] live playback enabled (44.1 kHz stereo; host-paced native mixer)\n");
  const char* note = platform::audio_block_device_note();
  if (note != nullptr && *note != 0) dc_log_out((std::string(note) + "\n").c_str());
}

std::string aica_stats_line(const DCRuntime& rt) {
  std::string s;
  auto add = [&s](const char* label, const std::string& v) {
    s += label;
    s += v;
  };
  auto num = [](u64 v) { return std::to_string(v); };
  // This form is chosen whenever the ARM7 is off, even if the queue-driven model is off too.
  if (!rt.arm7_enabled) {
    add("[AICA HLE] commands=", num(rt.aica_kos_commands));
    add(" | channel-starts=", num(rt.aica_channel_starts));
    add(" | queue-ready=", yes_no(rt.aica_kos_queues_ready));
    return s + "\n";
  }
  const ARM7Context& a = rt.arm7;
  add("[AICA ARM7] instructions=", num(a.instructions));
  add(" | slices=", num(rt.arm7_runs));
  add(" | pc=", dc_hex(a.r[15]));
  add(" | reset=", yes_no(rt.arm7_in_reset));
  add(" | halted=", yes_no(a.halted));
  add(" | fiq=", num(a.fiq_entries));
  add(" | irq=", num(a.irq_entries));
  add(" | timer-rate=", num(rt.aica_timer_rate_num) + "/" + num(rt.aica_timer_rate_den));
  add(" | timerA=", num(rt.aica_timers[0].overflows));
  add(" | timerB=", num(rt.aica_timers[1].overflows));
  add(" | timerC=", num(rt.aica_timers[2].overflows));
  add(" | scipd=", dc_hex(rt.aica_scipd));
  add(" | fiq-code=", num(rt.aica_irq_level));
  add(" | faults=", num(rt.arm7_faults));
  add(" | release=", num(rt.arm7_releases));
  add(" | sh4-aica-writes=", num(rt.sh4_aica_writes));
  add(" | sh4-aica-bytes=", num(rt.sh4_aica_bytes));
  add(" | release-nonzero=", num(rt.release_nonzero));
  // Shows 0xFFFFFFFF's value if sound RAM was all zero at the last release.
  add(" | release-first-nz=", dc_hex(rt.release_first_nonzero));
  add(" | pc-high=", dc_hex(rt.arm7_pc_high));
  add(" | zero-opcodes=", num(rt.arm7_zero_opcodes));
  add(" | zero-run-max=", num(rt.arm7_zero_run_max));
  add(" | idle-skipped=", num(rt.arm7_idle_skipped));
  add(" | native-starts=", num(rt.aica_channel_starts));
  add(" | mix-frames=", num(rt.aica_frames));
  add(" | nonzero=", num(rt.aica_nonzero_frames));
  // host audio clock counters: frames, dropped frames, largest batch
  add(" | host-mix=", std::string(rt.audio_clock_host ? "on" : "off") + "/" + num(rt.host_audio_sync_counts[0]) + "/" +
                          num(rt.host_audio_sync_counts[1]) + "/" + num(rt.host_audio_sync_counts[2]));
  // Not the same as "release" above, which counts the ARM7 leaving reset.
  add(" | releases=", num(rt.aica_release_updates));
  add(" | pvr-sync-topups=", num(rt.aica_pvr_sync_topups));
  add(" | pvr-sync-frames=", num(rt.aica_pvr_sync_frames));
  if (rt.device_clock_enabled) {
    add(" | dc-clock=", rt.device_clock_host ? "host" : "virtual");
    add(" | dc-sh4-cycles=", num(rt.device_sh4_cycles));
    add(" | dc-aica-steps=", num(rt.aica_cycles));
    add(" | dc-pvr-anchors=", num(rt.device_vblanks));
    add(" | dc-idle-cycles=", num(rt.host_aica_ff_cycles));
    add(" | dc-host-syncs=", num(rt.host_syncs));
    add(" | dc-host-catchup=", num(rt.host_aica_exec_cycles));
    // Whole milliseconds, rounded down: 1,999,999 ns prints as 1.
    add(" | dc-host-catchup-ms=", num(rt.host_aica_ns / 1000000));
  }
  if (!rt.arm7_stop_reason.empty()) add(" | last=", rt.arm7_stop_reason);
  return s + "\n";
}

void dc_aica_print_stats(const DCRuntime& rt) { dc_log_out(aica_stats_line(rt).c_str()); }

}  // namespace maltavane_generated
