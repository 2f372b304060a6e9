// What the machine core calls of the AICA sound subsystem.
#pragma once
#include "runtime/aica/aica_types.h"
#include "runtime/aica/arm7_core.h"
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

ORSOMAR_API u32 aica_reg_read(DCRuntime& rt, u32 offset);
ORSOMAR_API void aica_reg_write(DCRuntime& rt, u32 offset, u32 value);
ORSOMAR_API u64 aica_run_arm7(DCRuntime& rt, u64 max_cycles);
ORSOMAR_API u64 dc_aica_run_arm7(DCRuntime& rt, u64 count);
ORSOMAR_API void aica_update_fiq(DCRuntime& rt);
ORSOMAR_API void aica_kos_process_queue(DCRuntime& rt);
ORSOMAR_API void aica_kos_seed_queues(DCRuntime& rt);
// Writes one host channel's status into sound RAM; channels 64 and up are ignored.
ORSOMAR_API void aica_kos_channel_mirror(DCRuntime& rt, u32 channel);

// The device clock off: the full tick's SH-4 cycles, one ARM7 step per
// aica_sh4_div of them.
ORSOMAR_API void aica_tick_arm7(DCRuntime& rt, u64 sh4_cycles);
ORSOMAR_API void device_clock_advance_arm7(DCRuntime& rt, u64 sh4_cycles);
ORSOMAR_API void device_clock_run_arm7(DCRuntime& rt, u64 aica_cycles);
ORSOMAR_API u64 aica_host_execute_firmware(DCRuntime& rt, u64 aica_cycles);
ORSOMAR_API void aica_host_fast_forward_timers(DCRuntime& rt, u64 aica_cycles);
ORSOMAR_API u64 aica_cycles_to_timer_event(DCRuntime& rt);
// Cycles until aica_advance_timers next does something the sound CPU can
// notice without reading a register: the overflow of a timer whose interrupt
// is enabled or, unless the host paces the mixer, the next mixed frame. At
// least 1.
ORSOMAR_API u64 aica_cycles_to_next_event(DCRuntime& rt);
ORSOMAR_API void aica_advance_timers(DCRuntime& rt, u64 aica_cycles);
ORSOMAR_API void aica_host_mixer_pace(DCRuntime& rt, u64 now_ns);
ORSOMAR_API void dc_audio_probe_periodic_flush(DCRuntime& rt, u64 now_ns);
ORSOMAR_API void dc_aica_set_sh4_div(DCRuntime& rt, u64 divider);
ORSOMAR_API void aica_clear_chip_state(DCRuntime& rt);
// The ARM7 reset register after the memory map stored `value`.
ORSOMAR_API void aica_arm7_reset_write(DCRuntime& rt, u32 value);

// The 64 channels and the native mixer (aica_channels.cpp).
ORSOMAR_API void aica_channel_reg_write(DCRuntime& rt, u32 offset, u32 value);
ORSOMAR_API void aica_channel_key_off(DCRuntime& rt, u32 channel);
// One sample of the channel as a signed 16-bit value. A channel plays at most
// 65,535 samples (its loop end is a 16-bit register): an ADPCM sample at
// index 65,536 or beyond is 0 and decodes nothing.
ORSOMAR_API u16 aica_channel_sample(DCRuntime& rt, AICANativeSlot& slot, u32 index);
// The mixer's two reads of a channel for one frame, i0 then i1: the same
// samples and slot state as two calls of aica_channel_sample in that order.
ORSOMAR_API void aica_channel_sample_pair(DCRuntime& rt, AICANativeSlot& slot, u32 i0, u32 i1, u16& v0, u16& v1);
ORSOMAR_API double aica_attenuation_gain(u32 index);
ORSOMAR_API void aica_mix_native_frame(DCRuntime& rt);
// Every slot to its defaults; the active mask, the mixer's counters and the
// captured frames cleared.
ORSOMAR_API void aica_reset_slots(DCRuntime& rt);

}  // namespace maltavane_generated
