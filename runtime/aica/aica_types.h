// Record types of the AICA blocks of the machine object; their inner fields
// belong to the sound subsystem.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

struct AICAHostChannel {
  u8 active = 0;
  u32 base = 0;    // sound-RAM byte address of the sample
  u32 type = 0;    // 0 = 16-bit signed, 1 = 8-bit signed
  u32 length = 0;  // samples
  u32 aux[3] = {};
  u32 rate = 44100;  // Hz
  u32 volume = 255;  // 0-255
  u32 pan = 128;     // 0 left, 128 centre, 255 right
  u32 position = 0;
};

// One of timers A, B and C: the visible 8-bit counter, its prescale (0-7), the
// accumulator of input cycles times the rate numerator, and the wraps.
struct AICATimerState {
  u8 count = 0;
  u8 prescale = 0;
  u64 phase = 0;
  u64 overflows = 0;
};

// One of the 64 channels as the native mixer plays it.
struct AICANativeSlot {
  bool active = false;
  bool released = false;
  u32 word0 = 0;
  u32 start_address = 0;
  u32 loop_start = 0;
  u32 loop_end = 0;
  u32 envelope_word = 0;
  u32 release_word = 0;
  u32 pitch_word = 0;
  u8 dipan = 0;
  u8 disdl = 0;
  u8 total_level = 255;
  u8 format = 0;
  bool loop_enabled = false;
  double position = 0;
  double step = 1.0;
  double envelope = 0;
  double release_rate = 0;
  double gain_left = 0;
  double gain_right = 0;
  bool gains_valid = false;
  u32 adpcm_cursor = 0;
  i32 adpcm_sample = 0;
  i32 adpcm_step = 127;
  bool adpcm_loop_saved = false;
  i32 adpcm_loop_sample = 0;
  i32 adpcm_loop_step = 127;
  i32 adpcm_recent_index[4] = {-1, -1, -1, -1};
  u16 adpcm_recent_value[4] = {};
  u8 adpcm_recent_next = 0;
  u64 key_ons = 0;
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

}  // namespace maltavane_generated
