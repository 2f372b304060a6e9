// Record types of the AICA blocks of the machine object; their inner fields
// belong to the sound subsystem.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

struct AICAHostChannel {
  u32 sample_rate = 44100;
  u32 start = 0;
  u32 loop_start = 0;
  u32 loop_end = 0;
  u32 position = 0;
  u32 format = 0;
  u8 volume = 255;
  u8 pan = 128;
  u8 active = 0;
  u8 looping = 0;
};

struct AICATimerState {
  u32 value = 0;
  u32 prescale = 0;
  u64 remainder = 0;
};

struct AICANativeSlot {
  u32 regs[32] = {};
  u64 position_fixed = 0;
  u32 envelope_level = 0x3FF;
  u8 active = 0;
  u8 envelope_state = 0;
};

}  // namespace maltavane_generated

namespace maltavane {

// The ARM7 sound processor's registers. R15 holds the address of the next
// instruction; the banks hold the registers of the modes that are not current.
struct ARM7Context {
  std::uint32_t r[16] = {};
  std::uint32_t cpsr = 0xD3;  // supervisor mode, IRQ and FIQ masked
  std::uint32_t user_r8_r12[5] = {};
  std::uint32_t fiq_r8_r14[7] = {};
  std::uint32_t user_r13_r14[2] = {};
  std::uint32_t irq_r13_r14[2] = {};
  std::uint32_t svc_r13_r14[2] = {};
  std::uint32_t abt_r13_r14[2] = {};
  std::uint32_t und_r13_r14[2] = {};
  std::uint32_t spsr[5] = {};  // FIQ, IRQ, SVC, ABT, UND
  std::uint64_t instructions = 0;
  std::uint64_t irq_entries = 0;
  std::uint64_t fiq_entries = 0;
  bool irq_line = false;
  bool fiq_line = false;
  bool halted = false;
};

}  // namespace maltavane

namespace maltavane_generated {

using maltavane::ARM7Context;

// Polling-loop detector of the ARM7 (24 bytes).
struct ARM7IdleDetector {
  u8 skip_enabled = 1;
  u8 pad[3] = {};
  u32 loop_pc = 0xFFFFFFFFu;
  u64 loop_hits = 0;
  u64 last_cycles = 0;
};
static_assert(sizeof(ARM7IdleDetector) == 24);

// ARM7 diagnostics (112 bytes); sh4_writes counts SH-4 writes into the AICA.
struct ARM7Diag {
  u64 sh4_writes = 0;
  u64 counters[12] = {};
  u32 last_pc = 0xFFFFFFFFu;
  u32 pad = 0;
};
static_assert(sizeof(ARM7Diag) == 112);

}  // namespace maltavane_generated
