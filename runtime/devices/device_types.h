// Record types of the GD-ROM and Maple blocks of the machine object.
#pragma once
#include "runtime/core/dc_types.h"
#include "shared/devices/disc/disc_track.h"
#include "shared/devices/maple/maple_types.h"

namespace maltavane_generated {

// Request states of the BIOS command protocol.
constexpr u32 kGdStatusIdle = 0;
constexpr u32 kGdStatusRequested = 1;
constexpr u32 kGdStatusComplete = 2;
constexpr u32 kGdStatusTransferring = 3;
constexpr u32 kGdStatusError = 0xFFFFFFFFu;

// The GD-ROM record of the machine object: the BIOS command state (word for
// word the order of MLVGDROMCommandStateV2 after its size word), the CD-DA
// player and its clocks, the CD-DA sector buffer and source analysis, and
// three request counters.
struct GDHleState {
  // BIOS command state.
  u32 request_id = 0xFFFFFFFFu;
  u32 next_request_id = 2;
  u32 status = kGdStatusIdle;
  u32 command = 0;
  u32 params[4] = {};
  u32 result[4] = {};
  u32 current_fad = 150;
  u32 multi_fad = 0;
  u32 multi_remaining = 0;
  u32 multi_total = 0;
  u32 multi_offset = 0;
  u32 callback = 0;
  u32 callback_arg = 0;

  // CD-DA player, clocks and audio cursor.
  u8 cdda_playing = 0;
  u8 cdda_paused = 0;
  u8 cdda_ended = 0;
  u8 cdda_sector_mode = 0;
  u32 cdda_start_fad = 0;
  u32 cdda_end_fad = 0;  // exclusive
  u32 cdda_repeat = 0;
  u64 cdda_guest_remainder = 0;
  u64 cdda_host_last_ns = 0;
  u64 cdda_host_remainder = 0;
  u64 cdda_ticks = 0;
  u64 cdda_completions = 0;
  u32 cdda_cursor_fad = 0;
  u32 cdda_frame_index = 0;

  // CD-DA sector buffer and source analysis.
  u32 cdda_buffer_fad = 0xFFFFFFFFu;
  u8 cdda_sector[2352] = {};
  u8 cdda_buffer_valid = 0;
  u8 cdda_raw = 0;
  u64 cdda_sectors_loaded = 0;
  u64 cdda_frames_mixed = 0;
  u64 cdda_frames_nonzero = 0;
  u64 cdda_read_failures = 0;
  u64 cdda_unmapped_reads = 0;
  u32 cdda_source_track = 0;
  u32 cdda_encoding = 0;
  u32 cdda_encoding_checks = 0;
  u64 cdda_raw_delta = 0;
  u64 cdda_yb_delta = 0;
  u8 cdda_encoding_ambiguous = 0;
  u64 cdda_encoding_transitions = 0;
  u64 cdda_sync_prefix_repairs = 0;
  u64 cdda_impulse_repairs = 0;
  u8 cdda_sync_prefix = 0;
  u32 cdda_byte_order = 0;
  u32 cdda_byte_order_sectors = 0;
  u64 cdda_le_delta = 0;
  u64 cdda_be_delta = 0;
  u8 cdda_byte_order_guessed = 0;

  // Request counters.
  u64 drive_polls = 0;
  u64 status_requests = 0;
  u64 subcode_requests = 0;
};

// A host controller's state: 1 = pressed in the button word (16 bits used),
// triggers 0-255, signed sticks with 0 at rest. The Maple code shared with the
// controller plug-in owns the record.
using MapleHostController = mlv::maple::HostController;

}  // namespace maltavane_generated
