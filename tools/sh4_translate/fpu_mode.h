// The FPU mode each block expects: FPSCR's PR, SZ, FR and bit 1 of RM as the
// translator follows them through a routine. A constant loaded into FPSCR,
// FPSCR read, changed by constants and written back (the mode switches of
// gcc's SH-4 code), FSCHG and FRCHG give the mode after them; a routine's
// start expects what its direct callers (calls and jumps with a known
// target) agree on, and the instruction after a call what held before it.
// These are expectations only: a block with a form for its expected mode
// tests the run-time mode first and takes the general form when it differs.
#pragma once
#include "tools/sh4_translate/analysis.h"

namespace sh4_translate {

// The FPSCR bits the FPU forms depend on: PR, SZ, FR, and bit 1 of RM (set in
// the two reserved rounding modes, where every FPU arithmetic instruction stops).
constexpr u32 kFpuModeBits = 0x00380002u;
constexpr u32 kModePr = 0x00080000u, kModeSz = 0x00100000u, kModeFr = 0x00200000u;

// Sets Block::mode_form and Block::mode of every routine of the program.
void assign_fpu_modes(Program& p);

}  // namespace sh4_translate
