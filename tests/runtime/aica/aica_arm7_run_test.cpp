// The sound CPU's run loop on the machine: reset release, the SH-4 tick's
// division, timers charged per instruction, polling-loop detection and idle
// skipping to the next timer event, the FIQ it raises, and faults.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "runtime/aica/aica_control.h"
#include "runtime/aica/aica_registers.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/time/arm7_view.h"
#include "runtime/core/time/device_clock.h"

using namespace maltavane_generated;

namespace {

std::unique_ptr<DCRuntime> make() {
  auto rt = std::make_unique<DCRuntime>();
  dc_aica_enable_arm7(*rt, true, 128);
  return rt;
}

void put(DCRuntime& rt, u32 at, const std::vector<u32>& words) {
  for (u32 w : words) {
    for (int i = 0; i < 4; ++i) rt.aica_ram[at + i] = static_cast<u8>(w >> (8 * i));
    at += 4;
  }
}

// Out of reset at `pc` without the boot slice.
void start_at(DCRuntime& rt, u32 pc) {
  arm7_reset(rt.arm7, pc);
  rt.arm7_in_reset = 0;
}

void reset_register(DCRuntime& rt, u32 v) {
  aica_reg_write(rt, aica_reg::kArm7Reset, v);
  aica_after_register_write(rt, kAicaRegisterBase + aica_reg::kArm7Reset, v);
}

// LDR R0, [R1]; CMP R0, <R2 or #0>; BEQ back to the load, polling 0x1000.
std::vector<u32> polling_loop(bool register_compare) {
  return {0xE3A01A01u,                                   // MOV R1, #0x1000
          0xE3A02000u,                                   // MOV R2, #0
          0xE5910000u,                                   // LDR R0, [R1]
          register_compare ? 0xE1500002u : 0xE3500000u,  // CMP R0, R2 / CMP R0, #0
          0x0AFFFFFCu};                                  // BEQ the load
}

}  // namespace

TEST(AicaArm7Run, ReleaseRunsTheBootSliceFromZero) {
  auto rt = make();
  reset_register(*rt, 1);
  EXPECT_EQ(rt->arm7_in_reset, 1);
  reset_register(*rt, 0);
  EXPECT_EQ(rt->arm7_in_reset, 0);
  EXPECT_EQ(rt->arm7.instructions, 32768u) << "zeroed sound RAM: skipped ANDEQ words";
  EXPECT_EQ(rt->arm7.r[15], 32768u * 4);
  EXPECT_EQ(rt->arm7_zero_opcodes, 32768u);
  EXPECT_EQ(rt->arm7_zero_run_max, 32768u);
  EXPECT_EQ(rt->arm7_pc_high, 32767u * 4);
  EXPECT_EQ(rt->arm7_runs, 1u);

  aica_tick_arm7(*rt, 1000);  // divider 4
  EXPECT_EQ(rt->arm7.instructions, 32768u + 250);
  aica_tick_arm7(*rt, 3);
  EXPECT_EQ(rt->arm7.instructions, 32768u + 250);
  EXPECT_EQ(rt->aica_sh4_div_carry, 3u);
  aica_tick_arm7(*rt, 1);
  EXPECT_EQ(rt->arm7.instructions, 32768u + 251);
}

TEST(AicaArm7Run, DisabledArm7OnlyStoresTheResetRegister) {
  DCRuntime rt;
  reset_register(rt, 1);
  reset_register(rt, 0);
  EXPECT_EQ(rt.arm7.instructions, 0u);
  EXPECT_EQ(aica_reg_read(rt, aica_reg::kArm7Reset), 0u);
  EXPECT_EQ(aica_run_arm7(rt, 100), 0u);
  EXPECT_EQ(rt.arm7_runs, 0u);
}

TEST(AicaArm7Run, EveryInstructionIsOneTimerCycle) {
  auto rt = make();
  put(*rt, 0, {0xE2800001u, 0xEAFFFFFDu});  // ADD R0, R0, #1; B back
  dc_aica_set_timer_div(*rt, 1);
  aica_reg_write(*rt, 0x2890, 0);
  start_at(*rt, 0);
  EXPECT_EQ(aica_run_arm7(*rt, 300), 300u);
  EXPECT_EQ(rt->arm7.r[0], 150u);
  EXPECT_EQ(rt->aica_timers[0].count, 300u - 256);
  EXPECT_EQ(rt->aica_timers[0].overflows, 1u);
  EXPECT_FALSE(rt->arm7.fiq_line) << "timer A not enabled";
}

TEST(AicaArm7Run, PollingLoopIsSkippedAfterItsSecondPass) {
  struct Row {
    bool register_compare;
    u64 want_instructions, want_skipped;
  };
  const Row rows[] = {{true, 8, 992}, {false, 1000, 0}};
  for (const Row& row : rows) {
    auto rt = make();
    put(*rt, 0, polling_loop(row.register_compare));
    start_at(*rt, 0);
    EXPECT_EQ(aica_run_arm7(*rt, 1000), 1000u);
    EXPECT_EQ(rt->arm7.instructions, row.want_instructions) << row.register_compare;
    EXPECT_EQ(rt->arm7_idle_skipped, row.want_skipped) << row.register_compare;
    EXPECT_EQ(rt->arm7_idle_flag, row.register_compare);
  }
}

TEST(AicaArm7Run, Sh4WriteEndsTheIdleSkip) {
  auto rt = make();
  put(*rt, 0, polling_loop(true));
  start_at(*rt, 0);
  device_clock_run_arm7(*rt, 1000);
  EXPECT_EQ(rt->arm7.instructions, 8u);
  EXPECT_EQ(rt->aica_cycles, 1000u);
  device_clock_run_arm7(*rt, 100);
  EXPECT_EQ(rt->arm7.instructions, 8u) << "still idle: skipped";
  rt->sh4_aica_writes += 1;
  device_clock_run_arm7(*rt, 100);
  EXPECT_EQ(rt->arm7.instructions, 14u) << "woken, then idle again after two passes";
  EXPECT_EQ(rt->arm7_idle_skipped, 992u + 100 + 94);
  EXPECT_EQ(rt->aica_cycles, 1200u);
}

TEST(AicaArm7Run, IdleSkipStopsAtTheTimerFiq) {
  auto rt = make();
  put(*rt, 0x1C,
      {0xE2855001u,                       // ADD R5, R5, #1
       0xE3A06502u,                       // MOV R6, #0x00800000
       0xE2866B0Au,                       // ADD R6, R6, #0x2800
       0xE3A07040u,                       // MOV R7, #0x40
       0xE58670A4u,                       // STR R7, [R6, #0xA4]: clear timer A's pending bit
       0xE25EF004u});                     // SUBS PC, R14, #4
  std::vector<u32> main = {0xE321F013u};  // MSR CPSR_c, #0x13: FIQ unmasked
  for (u32 w : polling_loop(true)) main.push_back(w);
  put(*rt, 0x40, main);
  aica_reg_write(*rt, 0x2890, 0x00FF);
  aica_reg_write(*rt, 0x289C, 0x40);
  start_at(*rt, 0x40);
  EXPECT_EQ(aica_run_arm7(*rt, 5000), 5000u);
  EXPECT_EQ(rt->arm7.fiq_entries, 1u);
  EXPECT_EQ(rt->arm7.r[5], 1u);
  EXPECT_EQ(rt->arm7.instructions, 21u);
  EXPECT_EQ(rt->arm7_idle_skipped, 5000u - 21 - 1);
  EXPECT_EQ(rt->aica_timers[0].overflows, 1u);
  EXPECT_EQ(rt->aica_timers[0].count, 3u);
  EXPECT_EQ(rt->aica_timers[0].phase, 4999u - 1024 - 3 * 1024);
  EXPECT_EQ(rt->aica_scipd & 0x40, 0u);
  EXPECT_EQ(rt->arm7.cpsr & 0x1F, 0x13u) << "back in SVC";
}

TEST(AicaArm7Run, FaultEndsTheRunAndIsRecorded) {
  auto rt = make();
  put(*rt, 0, {0xE3A00001u, 0xE1010092u});  // MOV R0, #1; SWP
  start_at(*rt, 0);
  EXPECT_EQ(aica_run_arm7(*rt, 100), 1u);
  EXPECT_EQ(rt->arm7_faults, 1u);
  EXPECT_EQ(rt->arm7_runs, 1u);
  EXPECT_EQ(rt->arm7_stop_reason, "unsupported ARMv4T opcode 0xe1010092");
  EXPECT_TRUE(rt->arm7.halted);
  EXPECT_EQ(aica_run_arm7(*rt, 100), 0u);
  aica_tick_arm7(*rt, 4000);
  EXPECT_EQ(rt->arm7.instructions, 2u);
  reset_register(*rt, 1);
  reset_register(*rt, 0);
  EXPECT_EQ(rt->arm7_faults, 2u) << "the reset register restarts the core, which meets the SWP again";
  EXPECT_EQ(rt->arm7.instructions, 2u);
}

TEST(AicaArm7Run, MissingSoundRamIsABusFault) {
  auto rt = make();
  start_at(*rt, 0);
  rt->aica_ram.clear();
  EXPECT_EQ(aica_run_arm7(*rt, 10), 0u);
  EXPECT_EQ(rt->arm7_faults, 1u);
  EXPECT_EQ(rt->arm7_stop_reason, "AICA ARM7 unmapped access @ 0x0");
}

TEST(AicaArm7Run, HostFastForwardAdvancesTimersWithoutSteps) {
  auto rt = make();
  put(*rt, 0, {0xE2800001u, 0xEAFFFFFDu});
  start_at(*rt, 0);
  aica_reg_write(*rt, 0x2890, 0x00FF);
  aica_reg_write(*rt, 0x289C, 0x40);
  aica_host_fast_forward_timers(*rt, 1024);
  EXPECT_EQ(rt->arm7.instructions, 0u);
  EXPECT_EQ(rt->aica_cycles, 1024u);
  EXPECT_EQ(rt->arm7_idle_skipped, 1024u);
  EXPECT_EQ(rt->host_aica_ff_cycles, 1024u);
  EXPECT_EQ(rt->aica_timers[0].overflows, 1u);
  EXPECT_TRUE(rt->arm7.fiq_line);
  EXPECT_EQ(aica_host_execute_firmware(*rt, 10), 10u);
  EXPECT_EQ(rt->arm7.fiq_entries, 0u) << "FIQ masked after reset";
  EXPECT_EQ(rt->arm7.instructions, 10u);
  EXPECT_EQ(rt->host_aica_exec_cycles, 10u);
}

// Runs of many steps charge the timers in batches; what the program, the
// timers, the interrupt lines and the mixer see must equal a run of single
// steps. The program acknowledges timer A in its FIQ handler, reads the
// timer's count in its loop (a register access in mid-batch) and writes the
// sample data that a keyed channel plays.
// The highest instruction address counts the word a step attempts, before
// it runs: a word that stops the core (SWP, a word the interpreter refuses,
// here after two that ran in the same straight run) is the highest one, as in
// single steps.
TEST(AicaArm7Run, HighestPcCountsTheWordThatStops) {
  for (const bool single : {false, true}) {
    auto rt = make();
    put(*rt, 0x100, {0xE2800001u, 0xE2800001u, 0xE1010092u});  // ADD; ADD; SWP
    start_at(*rt, 0x100);
    if (single) {
      EXPECT_EQ(aica_run_arm7(*rt, 1), 1u);
      EXPECT_EQ(aica_run_arm7(*rt, 1), 1u);
      EXPECT_EQ(aica_run_arm7(*rt, 1), 0u);
    } else {
      EXPECT_EQ(aica_run_arm7(*rt, 100), 2u);
    }
    EXPECT_TRUE(rt->arm7.halted);
    EXPECT_EQ(rt->arm7.r[0], 2u);
    EXPECT_EQ(rt->arm7_pc_high, 0x108u) << (single ? "single steps" : "one run");
    EXPECT_EQ(rt->arm7_faults, 1u);
  }
}

// A write into sound RAM between two runs (as the SH-4 or a DMA makes it)
// reaches the words the run loop has already decoded: the loop's ADD runs
// for the first 100 steps, then the ORR written over it.
TEST(AicaArm7Run, SoundRamWriteReachesDecodedWords) {
  auto rt = make();
  put(*rt, 0, {0xE2800001u, 0xEAFFFFFDu});  // ADD R0, R0, #1; B back
  start_at(*rt, 0);
  EXPECT_EQ(aica_run_arm7(*rt, 100), 100u);
  EXPECT_EQ(rt->arm7.r[0], 50u);
  put(*rt, 0, {0xE3800C01u});  // ORR R0, R0, #0x100
  EXPECT_EQ(aica_run_arm7(*rt, 100), 100u);
  EXPECT_EQ(rt->arm7.r[0], 50u | 0x100u);
}

TEST(AicaArm7Run, BatchedStepsEqualSingleSteps) {
  // clang-format off
  const std::vector<u32> program = {
      0xEA00000Fu, 0, 0, 0, 0, 0, 0,  // B main; vectors
      // FIQ: count, acknowledge timer A, store the count and the timer's value.
      0xE2888001u, 0xE3A09502u, 0xE2899B0Au, 0xE3A0A040u, 0xE589A0A4u, 0xE599B090u, 0xE3A0CA03u,
      0xE58C8000u, 0xE58CB004u, 0xE25EF004u,
      // main: timer A prescale 1, its interrupt enabled, FIQ unmasked.
      0xE3A00502u, 0xE2800B0Au, 0xE3A01C01u, 0xE5801090u, 0xE3A01040u, 0xE580109Cu, 0xE321F013u,
      0xE3A02901u, 0xE3A03000u, 0xE3A05000u,
      // loop: new samples into the ring at 0x4000, the timer's count read,
      // stored now and then, a byte read back.
      0xE2833F4Du, 0xE0234383u, 0xE18240B5u, 0xE2855002u, 0xE20550FEu, 0xE5906090u, 0xE3130B02u,
      0x15826200u, 0xE5D27001u, 0xEAFFFFF5u,
  };
  // clang-format on
  auto setup = [&] {
    auto rt = make();
    dc_aica_set_timer_div(*rt, 4);        // timer A overflows every 2,048 cycles
    aica_reg_write(*rt, 0x2800, 0x000F);  // full master gain
    put(*rt, 0, program);
    // Channel 0 loops PCM16 over the ring the program writes.
    aica_reg_write(*rt, 0x04, 0x4000);
    aica_reg_write(*rt, 0x00, 0x0200);
    aica_reg_write(*rt, 0x08, 0);
    aica_reg_write(*rt, 0x0C, 128);
    aica_reg_write(*rt, 0x24, 0x0F00);
    aica_reg_write(*rt, 0x00, 0x0200 | 0x4000 | 0x8000);
    rt->aica_wav_path = "batched-steps.wav";  // frames kept in memory only
    start_at(*rt, 0);
    return rt;
  };
  auto batched = setup();
  auto single = setup();
  constexpr u64 kSteps = 300000;
  u64 done = 0;
  while (done < kSteps) {
    const u64 r = aica_run_arm7(*batched, std::min<u64>(4096, kSteps - done));
    ASSERT_GT(r, 0u);
    done += r;
  }
  for (u64 i = 0; i < kSteps; ++i) ASSERT_EQ(aica_run_arm7(*single, 1), 1u) << i;

  const ARM7Context& a = batched->arm7;
  const ARM7Context& b = single->arm7;
  EXPECT_GT(a.fiq_entries, 100u);
  EXPECT_GT(batched->aica_frames, 100u);
  EXPECT_EQ(std::vector<u32>(a.r, a.r + 16), std::vector<u32>(b.r, b.r + 16));
  EXPECT_EQ(std::vector<u32>(a.fiq_r8_r14, a.fiq_r8_r14 + 7), std::vector<u32>(b.fiq_r8_r14, b.fiq_r8_r14 + 7));
  EXPECT_EQ(a.cpsr, b.cpsr);
  EXPECT_EQ(a.instructions, b.instructions);
  EXPECT_EQ(a.fiq_entries, b.fiq_entries);
  EXPECT_EQ(a.fiq_line, b.fiq_line);
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(batched->aica_timers[t].count, single->aica_timers[t].count) << t;
    EXPECT_EQ(batched->aica_timers[t].phase, single->aica_timers[t].phase) << t;
    EXPECT_EQ(batched->aica_timers[t].overflows, single->aica_timers[t].overflows) << t;
  }
  EXPECT_EQ(batched->aica_scipd, single->aica_scipd);
  EXPECT_EQ(batched->aica_irq_level, single->aica_irq_level);
  EXPECT_EQ(batched->aica_sample_accum, single->aica_sample_accum);
  EXPECT_EQ(batched->aica_frames, single->aica_frames);
  EXPECT_EQ(batched->aica_nonzero_frames, single->aica_nonzero_frames);
  EXPECT_TRUE(batched->aica_wav_pcm == single->aica_wav_pcm);
  EXPECT_TRUE(batched->aica_ram == single->aica_ram);
  EXPECT_EQ(batched->arm7_pc_high, single->arm7_pc_high);
  EXPECT_EQ(batched->arm7_zero_opcodes, single->arm7_zero_opcodes);
}

// The mixer runs while the timers are charged, in the middle of the sound
// CPU's instructions; its errors end the run with their own text and leave
// the core as it was.
TEST(AicaArm7Run, MixerErrorsPassThroughTheCore) {
  struct Case {
    const char* name;
    std::vector<u32> program;
  };
  const Case cases[] = {
      {"arithmetic loop", {0xE2800001u, 0xEAFFFFFDu}},  // ADD R0, R0, #1; B back
      // MOV R1, #0x800000; STR R0, [R1, #0x10]; ADD R0, R0, #1; B back to the
      // store: a register write in every pass.
      {"register loop", {0xE3A01880u, 0xE5810010u, 0xE2800001u, 0xEAFFFFFCu}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rt = make();
    put(*rt, 0, c.program);
    rt->aica_capture_limit = 3;
    start_at(*rt, 0);
    try {
      aica_tick_arm7(*rt, 4 * 512 * 10);  // ten frames' worth of steps
      ADD_FAILURE() << "the capture limit did not end the run";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "AICA native capture complete");
    }
    EXPECT_EQ(rt->aica_frames, 3u);
    EXPECT_FALSE(rt->arm7.halted);
    EXPECT_EQ(rt->arm7_faults, 0u);
    EXPECT_EQ(rt->arm7_stop_reason, "");
  }
}
