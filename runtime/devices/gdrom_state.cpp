// The GD-ROM record's life: init, the copies to and from a disc plug-in's
// exchange records, and the built-in CD-DA player's play operations.
#include <cstddef>
#include <cstring>
#include <iostream>

#include "runtime/core/dc_runtime.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/gdrom_cdda.h"
#include "runtime/devices/plugin_wrappers.h"

namespace maltavane_generated {
namespace {

// The command words of GDHleState and of the exchange record copy into each
// other word for word.
constexpr std::size_t kCommandWords = 19;
// The first and last words must lie 72 bytes apart (4 * 18) in both records, which leaves room for
// exactly 19 words. Two fields swapped between those ends would still pass, so any reordering has
// to be made in both records alike.
static_assert(offsetof(GDHleState, callback_arg) - offsetof(GDHleState, request_id) == 4 * (kCommandWords - 1));
static_assert(offsetof(MLVGDROMCommandStateV2, callback_arg) - offsetof(MLVGDROMCommandStateV2, request_id) ==
              4 * (kCommandWords - 1));

// This is the part of the player state that says what is playing, over which range and how far it
// has come. The full copy and the clock-only pull share it, so a field added here reaches both.
void copy_clock_fields(GDHleState& gd, const MLVGDROMCDDAStateV3& s) {
  gd.cdda_playing = s.playing;
  gd.cdda_paused = s.paused;
  gd.cdda_ended = s.ended;
  gd.cdda_sector_mode = s.sector_mode;
  gd.cdda_start_fad = s.start_fad;
  gd.cdda_end_fad = s.end_fad;
  gd.cdda_repeat = s.repeat;
  gd.current_fad = s.current_fad;
  gd.cdda_ticks = s.ticks;
  gd.cdda_completions = s.completions;
}

}  // namespace

// The whole record returns to its defaults, command words and CD-DA state included. The track
// list, the open image and the request counts are members of the machine object itself and stay.
void gd_reset_state(DCRuntime& rt) { rt.gd = GDHleState{}; }

// The wrapper clears the record and sets its size before asking the plug-in, so it needs no set-up
// here. On false the runtime's command words keep their values.
bool gd_pull_plugin_command_state(DCRuntime& rt) {
  MLVGDROMCommandStateV2 s;
  if (!dc_plugin_gdrom_get_command_state(rt, s)) return false;
  std::memcpy(&rt.gd.request_id, &s.request_id, 4 * kCommandWords);
  return true;
}

bool gd_publish_command_state(DCRuntime& rt, bool delegated) {
  if (!dc_plugin_gdrom_phase2_available(rt)) return false;
  MLVGDROMCommandStateV2 s;
  std::memset(&s, 0, sizeof s);
  // The publish wrapper takes a const record and passes it on as it is, so the size has to be
  // filled in here, unlike in the get calls.
  s.struct_size = sizeof s;
  std::memcpy(&s.request_id, &rt.gd.request_id, 4 * kCommandWords);
  return dc_plugin_gdrom_publish_command_state(rt, s, delegated);
}

// The built-in record is overwritten field by field, clock fields first. Note that loaded_fad
// becomes cdda_cursor_fad, and that encoding_checks and byte_order_sectors are cut to their low 32
// bits.
void gd_copy_plugin_cdda_state(GDHleState& gd, const MLVGDROMCDDAStateV3& s) {
  copy_clock_fields(gd, s);
  gd.cdda_raw = s.raw;
  gd.cdda_cursor_fad = s.loaded_fad;
  gd.cdda_frame_index = s.frame_index;
  gd.cdda_source_track = s.source_track;
  gd.cdda_encoding = s.encoding;
  gd.cdda_byte_order = s.byte_order;
  gd.cdda_sectors_loaded = s.sectors_loaded;
  gd.cdda_frames_mixed = s.frames_mixed;
  gd.cdda_frames_nonzero = s.frames_nonzero;
  gd.cdda_read_failures = s.read_failures;
  gd.cdda_unmapped_reads = s.unmapped_reads;
  gd.cdda_encoding_checks = static_cast<u32>(s.encoding_checks);
  gd.cdda_raw_delta = s.raw_delta;
  gd.cdda_yb_delta = s.yb_delta;
  gd.cdda_encoding_transitions = s.encoding_transitions;
  gd.cdda_sync_prefix_repairs = s.sync_prefix_repairs;
  gd.cdda_impulse_repairs = s.impulse_repairs;
  gd.cdda_byte_order_sectors = static_cast<u32>(s.byte_order_sectors);
  gd.cdda_le_delta = s.le_delta;
  gd.cdda_be_delta = s.be_delta;
}

bool gd_pull_plugin_cdda_state(DCRuntime& rt) {
  MLVGDROMCDDAStateV3 s;
  if (!dc_plugin_gdrom_get_cdda_state_v3(rt, s)) return false;
  gd_copy_plugin_cdda_state(rt.gd, s);
  rt.tick_quiet_until = 0;  // the plug-in's player may have started
  return true;
}

// Only the clock fields are refreshed. The audio cursor, the encoding and the repair counters keep
// what the last full pull or the built-in player left in them.
bool gd_pull_plugin_cdda_clock_state(DCRuntime& rt) {
  MLVGDROMCDDAStateV3 s;
  if (!dc_plugin_gdrom_get_cdda_state_v3(rt, s)) return false;
  copy_clock_fields(rt.gd, s);
  rt.tick_quiet_until = 0;
  return true;
}

void gd_cdda_advance_one_sector(DCRuntime& rt) { mlv::gdrom::cdda_clock_step(gd_cdda_player_view(rt.gd)); }

// Both track numbers are looked up and turned into one FAD range: tracks 4 to 6 play from the
// start of track 4 to an end worked out from the end_fad of track 6. An equal first and last plays
// a single track.
bool gd_cdda_play_tracks(DCRuntime& rt, u32 first, u32 last, u32 repeat) {
  GDHleState& gd = rt.gd;
  const GDDiscTrack* a = gd_find_track_by_number(rt, first);
  const GDDiscTrack* b = gd_find_track_by_number(rt, last);
  if (!a || !b || first == 0 || last < first) {
    // A refused request also ends the playing, paused and ended states of whatever came before,
    // while the position and the range stay as they were.
    gd.cdda_playing = gd.cdda_paused = gd.cdda_ended = 0;
    return false;
  }
  rt.tick_quiet_until = 0;  // the guest-time clock steps from the next tick on
  GDCddaSource src(rt);
  const mlv::gdrom::CddaPlayerView p = gd_cdda_player_view(gd);
  mlv::gdrom::cdda_start_play(p, gd_cdda_view(gd), src, a->start_fad, mlv::gdrom::cdda_tracks_end(b->end_fad), repeat,
                              false);
  // The text is built after the start call, so it shows cdda_raw as that call left it.
  std::cout << "[GDROM] " << mlv::gdrom::cdda_play_tracks_text(first, last, p, gd.cdda_raw != 0) << '\n';
  return true;
}

// The caller's FAD bounds go on unchanged, with no track lookup and no result to report. The last
// argument of cdda_start_play is true here and false for a play by tracks.
void gd_cdda_play_sectors(DCRuntime& rt, u32 start, u32 end, u32 repeat) {
  GDHleState& gd = rt.gd;
  rt.tick_quiet_until = 0;
  GDCddaSource src(rt);
  const mlv::gdrom::CddaPlayerView p = gd_cdda_player_view(gd);
  mlv::gdrom::cdda_start_play(p, gd_cdda_view(gd), src, start, end, repeat, true);
  std::cout << "[GDROM] " << mlv::gdrom::cdda_play_sectors_text(p, gd.cdda_raw != 0) << '\n';
}

// Stopping needs both views and a disc source, as starting does, but leaves tick_quiet_until
// alone.
void gd_cdda_stop(DCRuntime& rt) {
  GDCddaSource src(rt);
  mlv::gdrom::cdda_stop(gd_cdda_player_view(rt.gd), gd_cdda_view(rt.gd), src);
}

}  // namespace maltavane_generated
