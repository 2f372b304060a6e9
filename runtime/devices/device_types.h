// Record types of the GD-ROM and Maple blocks of the machine object; their
// inner fields belong to the device subsystem.
#pragma once
#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// One mapped track of the disc map.
struct GDDiscTrack {
  u32 session = 0;
  u32 number = 0;
  u32 mode = 0;
  u32 fad_start = 0;
  u32 fad_end = 0;
  u64 file_offset = 0;
  u32 sector_size = 0;
  u32 data_offset = 0;
  u32 data_size = 0;
};

// GD-ROM drive and CD-DA player state.
struct GDHleState {
  u32 current_fad = 150;
  u32 status = 0;
  u32 sector_mode = 0;
  u32 sector_mask = 0;
  i32 last_command = -1;
  i32 last_request = -1;
  u8 cdda_playing = 0;
  u8 cdda_paused = 0;
  u8 pad[2] = {};
  u32 cdda_start_fad = 0;
  u32 cdda_end_fad = 0;
  u32 cdda_repeat = 0;
  u64 cdda_guest_cycle_remainder = 0;  // guest-time CD-DA clock remainder
  u64 cdda_host_last_ns = 0;           // host-time CD-DA clock stamp, 0 = not started
  u64 cdda_host_ns_remainder = 0;      // host-time CD-DA clock remainder
  u8 sector_buf[2352] = {};
};

// A host controller as the runtime's Maple interface reads and sets it.
struct MapleHostController {
  u8 connected = 0;
  u16 buttons = 0;
  u8 trigger_l = 0;
  u8 trigger_r = 0;
  u8 stick_x = 128;
  u8 stick_y = 128;
  u8 stick2_x = 128;
  u8 stick2_y = 128;
};

}  // namespace maltavane_generated
