// What the machine core's clocks read of the sound processor: whether it can
// run, its interrupt input lines, its mode and its polling-loop detector.
//
// The line and halt inputs are read from the ARM7 record when it carries them
// (`halted`, `irq_line`, `fiq_line`); a record without them is a core that
// never halts and whose lines are low. The detector's idle flag and the write
// count recorded at detection sit after its skip-enabled flag and at its end.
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

// SH-4 writes into the AICA.
inline u64 arm7_sh4_write_count(const DCRuntime& rt) { return rt.arm7_diag.sh4_writes; }

template <class D>
inline bool arm7_idle_flag(const D& d) {
  if constexpr (requires { d.idle; }) {
    return d.idle != 0;
  } else {
    return d.pad[0] != 0;
  }
}

template <class D>
inline u64 arm7_idle_write_mark(const D& d) {
  if constexpr (requires { d.write_mark; }) {
    return d.write_mark;
  } else {
    return d.last_cycles;
  }
}

template <class D>
inline void arm7_set_idle(D& d, u64 write_mark) {
  if constexpr (requires { d.idle; }) {
    d.idle = 1;
  } else {
    d.pad[0] = 1;
  }
  if constexpr (requires { d.write_mark; }) {
    d.write_mark = write_mark;
  } else {
    d.last_cycles = write_mark;
  }
}

template <class D>
inline void arm7_clear_idle(D& d) {
  if constexpr (requires { d.idle; }) {
    d.idle = 0;
  } else {
    d.pad[0] = 0;
  }
  d.loop_pc = 0xFFFFFFFFu;
  d.loop_hits = 0;
}

}  // namespace maltavane_generated
