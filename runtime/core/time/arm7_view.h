// What the machine core's clocks read of the sound processor: whether it can
// run, its interrupt input lines, its mode and its polling-loop detector.
//
// The line and halt inputs are read from the ARM7 record when it carries them
// (`halted`, `irq_line`, `fiq_line`); a record without them is a core that
// never halts and whose lines are low.
#pragma once
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

template <class A>
inline bool arm7_halted(const A& a) {
  if constexpr (requires { a.halted; }) {
    return a.halted != 0;
  } else {
    return false;
  }
}

template <class A>
inline bool arm7_line_raised(const A& a) {
  bool raised = false;
  if constexpr (requires { a.irq_line; }) raised = raised || a.irq_line != 0;
  if constexpr (requires { a.fiq_line; }) raised = raised || a.fiq_line != 0;
  return raised;
}

// FIQ (0x11) or IRQ (0x12) mode.
inline bool arm7_in_interrupt_mode(const ARM7Context& a) {
  const u32 mode = a.cpsr & 0x1F;
  return mode == 0x11 || mode == 0x12;
}

inline bool arm7_can_run(const DCRuntime& rt) { return rt.arm7_enabled && !rt.arm7_in_reset && !arm7_halted(rt.arm7); }

// SH-4 writes into sound RAM.
inline u64 arm7_sh4_write_count(const DCRuntime& rt) { return rt.sh4_aica_writes; }

// The polling-loop detector: idle from the write count `write_mark` on, or
// cleared with no candidate loop.
inline void arm7_set_idle(DCRuntime& rt, u64 write_mark) {
  rt.arm7_idle_flag = 1;
  rt.arm7_idle_write_mark = write_mark;
}

inline void arm7_clear_idle(DCRuntime& rt) {
  rt.arm7_idle_flag = 0;
  rt.arm7_idle_hits = 0;
  rt.arm7_idle_loop_pc = -1;
}

}  // namespace maltavane_generated
