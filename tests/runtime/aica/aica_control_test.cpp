// The sound switches: what enabling the ARM7 resets and what it keeps, the
// setters' lower bounds, the capture length in frames, and the statistics
// line in both modes.
#include "runtime/aica/aica_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

using namespace maltavane_generated;

namespace {

std::unique_ptr<DCRuntime> make() { return std::make_unique<DCRuntime>(); }

}  // namespace

// Every setting and every piece of sound state gets a value of its own first, so the checks after
// the enable can tell a reset from a field that was never touched.
TEST(AicaControl, EnablingTheArm7ResetsTheSoundStateAndKeepsTheSettings) {
  auto rt = make();
  dc_aica_set_timer_div(*rt, 77);
  dc_aica_set_timer_rate(*rt, 3, 2);
  dc_aica_set_sh4_div(*rt, 9);
  dc_aica_set_arm7_boot_slice(*rt, 500);
  dc_aica_set_pvr_sync(*rt, true);
  // 10 ms at 44,100 frames per second is 441 frames, the limit checked further down.
  dc_aica_set_capture_ms(*rt, 10);
  dc_aica_set_wav_path(*rt, "out.wav");
  rt->aica_kos_hle = 1;
  // The register writes up to the key-on fill the master, monitor, timer and interrupt fields
  // through the normal write path, so the zeros expected later come from the reset.
  aica_reg_write(*rt, 0x2800, 0x800F);
  aica_reg_write(*rt, 0x280C, 0x0500);
  aica_reg_write(*rt, 0x2890, 0x03F0);
  aica_reg_write(*rt, 0x289C, 0x40);
  aica_reg_write(*rt, 0x28A0, 0x40);
  // The slot's end position goes in before the key-on, so the channel starts with a nonzero length
  // and both the slot and the active mask have something to lose.
  aica_reg_write(*rt, 0x0000 + 0x0C, 100);
  aica_reg_write(*rt, 0x0000, 0xC000);  // key channel 0 on
  rt->aica_frames = 5;
  rt->aica_wav_pcm.assign(8, 1);
  rt->aica_sample_accum = 300;
  rt->aica_pvr_sync_topups = 4;
  rt->aica_cycles = 1234;
  rt->aica_sh4_div_carry = 3;
  rt->arm7_stop_reason = "earlier fault";
  rt->arm7.r[0] = 5;
  rt->arm7_in_reset = 0;
  rt->arm7_idle_flag = 1;

  // A slice of 0 is passed on purpose, to test the lower bound in the same call as the reset.
  dc_aica_enable_arm7(*rt, true, 0);
  EXPECT_EQ(rt->arm7_enabled, 1);
  EXPECT_EQ(rt->arm7_slice, 1u) << "a slice of 0 is stored as 1";
  // Enabling leaves the CPU held in reset; it runs only once a separate release is written to the
  // reset register.
  EXPECT_EQ(rt->arm7_in_reset, 1);
  // The modelled sound driver and the ARM7 exclude each other, so enabling the CPU switches the
  // model off.
  EXPECT_EQ(rt->aica_kos_hle, 0);
  EXPECT_TRUE(rt->arm7_stop_reason.empty());
  EXPECT_EQ(rt->arm7.r[0], 0u);
  // 0xD3 is the ARM state after reset: supervisor mode (0x13) with both the IRQ (0x80) and FIQ
  // (0x40) mask bits set.
  EXPECT_EQ(rt->arm7.cpsr, 0xD3u);
  EXPECT_EQ(rt->aica_master_volume, 0u);
  EXPECT_EQ(rt->aica_master_gain, 0.0);
  EXPECT_FALSE(rt->aica_mono);
  EXPECT_EQ(rt->aica_monitor_channel, 0u);
  EXPECT_EQ(rt->aica_timers[0].count, 0u);
  EXPECT_EQ(rt->aica_timers[0].prescale, 0u);
  EXPECT_EQ(rt->aica_scieb, 0u);
  EXPECT_EQ(rt->aica_scipd, 0u);
  // The same bit, 0x40, was written to the enable and the pending register above, so the interrupt
  // line has to drop together with them.
  EXPECT_FALSE(rt->arm7.fiq_line);
  EXPECT_FALSE(rt->aica_slots[0].active);
  EXPECT_EQ(rt->aica_slots[0].loop_end, 0u);
  EXPECT_EQ(rt->aica_active_mask, 0u);
  EXPECT_EQ(rt->aica_frames, 0u);
  // The captured samples are dropped, while the capture limit and the output path survive as
  // settings.
  EXPECT_TRUE(rt->aica_wav_pcm.empty());
  EXPECT_EQ(rt->aica_sample_accum, 0u);
  EXPECT_EQ(rt->aica_pvr_sync_topups, 0u);
  EXPECT_EQ(rt->aica_cycles, 0u);
  EXPECT_EQ(rt->aica_sh4_div_carry, 0u);
  EXPECT_EQ(rt->arm7_idle_flag, 0);
  // left alone
  EXPECT_EQ(rt->aica_timer_div, 77u);
  EXPECT_EQ(rt->aica_timer_rate_num, 3u);
  EXPECT_EQ(rt->aica_timer_rate_den, 2u);
  EXPECT_EQ(rt->aica_sh4_div, 9u);
  EXPECT_EQ(rt->arm7_boot_slice, 500u);
  // The sync switch is a setting and stays on, although its top-up counter was cleared with the
  // rest of the state.
  EXPECT_EQ(rt->aica_pvr_sync, 1);
  EXPECT_EQ(rt->aica_capture_limit, 441u);
  EXPECT_EQ(rt->aica_wav_path, "out.wav");

  // Disabling stores the slice as well, so the value is in place whichever way the switch goes.
  dc_aica_enable_arm7(*rt, false, 64);
  EXPECT_EQ(rt->arm7_enabled, 0);
  EXPECT_EQ(rt->arm7_slice, 64u);
}

TEST(AicaControl, SettersStoreAtLeastOne) {
  auto rt = make();
  // Only the rate setter is expected to clear this phase, so it is loaded before the setters run.
  rt->aica_timers[1].phase = 99;
  dc_aica_set_timer_div(*rt, 0);
  // Each half of the ratio is raised on its own, so 0/0 becomes 1/1 and the denominator can never
  // be zero.
  dc_aica_set_timer_rate(*rt, 0, 0);
  dc_aica_set_sh4_div(*rt, 0);
  dc_aica_set_arm7_boot_slice(*rt, 0);
  EXPECT_EQ(rt->aica_timer_div, 1u);
  EXPECT_EQ(rt->aica_timer_rate_num, 1u);
  EXPECT_EQ(rt->aica_timer_rate_den, 1u);
  EXPECT_EQ(rt->aica_timers[1].phase, 0u) << "a new rate clears the phases";
  EXPECT_EQ(rt->aica_sh4_div, 1u);
  EXPECT_EQ(rt->arm7_boot_slice, 1u);

  // Switching the sync off must also forget the primed flag, target and frame count; otherwise a
  // later enable would skip priming and chase an old target.
  rt->aica_pvr_sync_primed = 1;
  rt->aica_pvr_sync_target = 9;
  rt->aica_pvr_sync_frames = 9;
  dc_aica_set_pvr_sync(*rt, false);
  EXPECT_EQ(rt->aica_pvr_sync, 0);
  EXPECT_EQ(rt->aica_pvr_sync_primed, 0);
  EXPECT_EQ(rt->aica_pvr_sync_target, 0u);
  EXPECT_EQ(rt->aica_pvr_sync_frames, 0u);
}

TEST(AicaControl, CaptureLengthRoundsUpToWholeFrames) {
  struct Row {
    u64 ms, frames;
  };
  // The limit is ms * 44100 / 1000 rounded up: 1 ms is 44.1 frames and gives 45, 3 ms is 132.3 and
  // gives 133, while 1000 ms divides exactly. The largest input saturates at the largest u64
  // instead of wrapping in the multiplication.
  const Row rows[] = {{1, 45}, {1000, 44100}, {0, 0}, {3, 133}, {~0ull, ~0ull}};
  for (const Row& row : rows) {
    auto rt = make();
    dc_aica_set_capture_ms(*rt, row.ms);
    EXPECT_EQ(rt->aica_capture_limit, row.frames) << row.ms;
  }
}

TEST(AicaControl, StatisticsWithoutTheArm7) {
  auto rt = make();
  // With the ARM7 disabled the HLE form is printed even though the driver model was never switched
  // on.
  EXPECT_EQ(aica_stats_line(*rt), "[AICA HLE] commands=0 | channel-starts=0 | queue-ready=no\n");
  rt->aica_channel_starts = 3;
  EXPECT_EQ(aica_stats_line(*rt), "[AICA HLE] commands=0 | channel-starts=3 | queue-ready=no\n");
}

TEST(AicaControl, StatisticsOfTheArm7) {
  auto rt = make();
  // Enabling comes first because it resets the counters; values set before it would be lost from
  // the line.
  dc_aica_enable_arm7(*rt, true, 128);
  rt->arm7.instructions = 1000;
  rt->arm7.r[15] = 0xAB0;
  rt->arm7.fiq_entries = 7;
  rt->aica_timers[0].overflows = 6;
  rt->aica_scipd = 0x40;
  rt->aica_irq_level = 1;
  rt->arm7_releases = 1;
  rt->sh4_aica_writes = 12;
  rt->sh4_aica_bytes = 48;
  rt->release_nonzero = 40;
  rt->release_first_nonzero = 0;
  rt->arm7_pc_high = 0x1C;
  rt->arm7_idle_skipped = 5000;
  rt->aica_channel_starts = 1;
  rt->aica_frames = 97;
  rt->aica_nonzero_frames = 90;
  rt->aica_release_updates = 1;
  const std::string line = aica_stats_line(*rt);
  // The program counter, pending bits, first nonzero offset and highest program counter print in
  // hex, the other numbers in decimal. The CPU was enabled but not released, hence reset=yes. No
  // stop reason is set, so the line ends without a last= field.
  EXPECT_EQ(line,
            "[AICA ARM7] instructions=1000 | slices=0 | pc=0xAB0 | reset=yes | halted=no | fiq=7 | irq=0 | "
            "timer-rate=1/1 | timerA=6 | timerB=0 | timerC=0 | scipd=0x40 | fiq-code=1 | faults=0 | release=1 | "
            "sh4-aica-writes=12 | sh4-aica-bytes=48 | release-nonzero=40 | release-first-nz=0x0 | pc-high=0x1C | "
            "zero-opcodes=0 | zero-run-max=0 | idle-skipped=5000 | native-starts=1 | mix-frames=97 | nonzero=90 | "
            "host-mix=off/0/0/0 | releases=1 | pvr-sync-topups=0 | pvr-sync-frames=0\n");

  // The device clock adds the dc- fields after the sync counters; dc-aica-steps takes its 22 from
  // aica_cycles.
  rt->device_clock_enabled = 1;
  rt->device_sh4_cycles = 200;
  rt->aica_cycles = 22;
  // A stop reason that is not empty is appended as the final field, behind the clock fields.
  rt->arm7_stop_reason = "unsupported ARMv4T opcode 0xe1000090";
  const std::string clocked = aica_stats_line(*rt);
  EXPECT_NE(clocked.find(" | pvr-sync-frames=0 | dc-clock=virtual | dc-sh4-cycles=200 | dc-aica-steps=22 | "
                         "dc-pvr-anchors=0 | dc-idle-cycles=0 | dc-host-syncs=0 | dc-host-catchup=0 | "
                         "dc-host-catchup-ms=0 | last=unsupported ARMv4T opcode 0xe1000090\n"),
            std::string::npos)
      << clocked;
}
