// Tile-accelerator intake: the statistics counters of the store-queue flush
// paths, by name, over the counter arrays of the machine object.
#pragma once
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {

// Store-queue and TA flush counters (see docs/machine-object.md).
struct TAIntakeCounters {
  DCRuntime& rt;
  u64& sq_flushes() { return rt.pref_ta_counts[0]; }
  u64& sq_flushes_ta() { return rt.pref_ta_counts[1]; }
  u64& sq_native_ta() { return rt.pref_ta_counts[2]; }
  u64& sq_native_other() { return rt.pref_ta_counts[3]; }
  u64& sq_native_flow(unsigned i) { return rt.pref_ta_counts[4 + (i & 3)]; }
  u64& sq_fused_packets() { return rt.fused_packet_counts[0]; }
  u64& sq_fused_fallbacks() { return rt.fused_packet_counts[1]; }
  u64& sq_fused_stores() { return rt.fused_packet_counts[2]; }
  u64& sq_fused_zero() { return rt.fused_packet_counts[3]; }
  u64& sq_flushes_tex() { return rt.fused_packet_counts[4]; }
  u64& sq_commits() { return rt.pvr_misc_stats[0]; }
  u64& sq_flushes_other() { return rt.pvr_misc_stats[1]; }
  u64& list_end_irqs() { return rt.pvr_irq_counts[0]; }
  u64& last_pref_addr() { return rt.ta_intake_stats[0]; }
  u64& last_pref_target() { return rt.ta_intake_stats[1]; }
  u64& last_pref_pc() { return rt.ta_intake_stats[2]; }
  // packets dropped because the staged stream was full
  u64& staged_dropped() { return rt.ta_intake_stats[3]; }
  // staged packets dropped because the frame's lists were full
  u64& frame_dropped() { return rt.ta_intake_stats[4]; }
  // the last store-queue flush (address, target) when the store-queue
  // object-list-set maximum was reached
  u64& objset_best_pref_addr() { return rt.ta_intake_stats[5]; }
  u64& objset_best_pref_target() { return rt.ta_intake_stats[6]; }
  // the list-state machine: lists opened by a header, lists ended by an
  // end-of-list parameter, second halves of 64-byte parameters passed over
  u64& list_state_opens() { return rt.ta_intake_stats[7]; }
  u64& list_state_ends() { return rt.ta_intake_stats[8]; }
  u64& list_state_halves() { return rt.ta_intake_stats[9]; }
};

// The most packets the staged TA stream holds between two renders: 32 MiB of
// packets, four times the video RAM a frame's parameters are written to. A
// guest that never starts a render stops growing the stream here; later
// packets are counted and dropped, with one warning.
constexpr u64 kTaStreamMaxPackets = u64{1} << 20;
// The most vertices a frame's lists hold before a render draws them: as many
// as one full stage, which is more than a frame of the real chip can hold.
// A guest that loops "vertices, TA_LIST_CONT" without starting a render
// stops growing them here; the stages replayed after that are counted and
// dropped, with one warning.
constexpr u64 kPVRFrameMaxVertices = kTaStreamMaxPackets;

// Intake of one 32-byte packet (both argument forms behave the same).
ORSOMAR_API void pvr_ta_fifo_write_fused(DCRuntime& rt, const DCRuntime::PVRTAStreamRaw& packet, u8 source, u32 pc);
// ORs the list-end interrupt bit of a list type into SB_ISTNRM and counts it.
ORSOMAR_API void pvr_raise_list_end_irq(DCRuntime& rt, u8 list_type);
// True for the vertex types whose parameters are 64 bytes long.
ORSOMAR_API bool pvr_vertex_type_is_64_byte(u8 vertex_type);

}  // namespace maltavane_generated
