// The CD-DA output of the GD-ROM model: the mixer hook of both players, the
// capture of what they play, the built-in player's sector source (the shared
// analysis over the disc model and the image stream) and the statistics line.
#include "runtime/devices/gdrom_cdda.h"

#include <fstream>
#include <iostream>
#include <limits>

#include "runtime/aica/audio_wav.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/hex.h"
#include "runtime/core/time/steady_clock.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/plugin_wrappers.h"

namespace maltavane_generated {
namespace {

using mlv::gdrom::CddaCount;
using mlv::gdrom::CddaTrack;

// Filled by position, so the order here has to follow the members of CddaTrack; a swap between
// fields of the same type would compile unnoticed.
CddaTrack to_track(const GDDiscTrack& t) {
  return CddaTrack{t.session,   t.number,      t.mode,        t.start_fad, t.end_fad,
                   t.file_base, t.sector_size, t.user_offset, t.user_size};
}

// Keeps one played frame for the capture, or nothing while no path is set. Samples go in left
// first, low byte first, whatever the host's byte order: l = 0x1234 and r = -2 become 34 12 FE FF.
// At 44,100 frames a second the buffer grows by 176,400 bytes for each second played.
void append_frame(DCRuntime& rt, i16 l, i16 r) {
  if (rt.cdda_wav_path.empty()) return;
  const auto ul = static_cast<u16>(l), ur = static_cast<u16>(r);
  const u8 b[4] = {static_cast<u8>(ul), static_cast<u8>(ul >> 8), static_cast<u8>(ur), static_cast<u8>(ur >> 8)};
  rt.cdda_wav_pcm.insert(rt.cdda_wav_pcm.end(), b, b + 4);
}

// True when the device clock is both enabled and driven by the host. Both players get this flag,
// and the statistics line shows it as host75 or guest75.
bool free_running(const DCRuntime& rt) { return rt.device_clock_enabled && rt.device_clock_host; }

// Takes one frame from the plug-in's player. On false neither the sums nor the capture have been
// touched, so the frame is simply missing from both.
bool mix_from_plugin(DCRuntime& rt, double& left, double& right) {
  i16 l = 0, r = 0;
  if (!dc_plugin_gdrom_cdda_mix_frame(rt, free_running(rt), l, r)) return false;
  append_frame(rt, l, r);
  left += l;
  right += r;
  return true;
}

// Built-in counterpart of mix_from_plugin. The source and the two views are made afresh for each
// frame and carry nothing over; position, sector buffer and counters live in rt.gd.
void mix_built_in(DCRuntime& rt, double& left, double& right) {
  GDCddaSource src(rt);
  i16 l = 0, r = 0;
  if (!mlv::gdrom::cdda_mix_frame(gd_cdda_player_view(rt.gd), gd_cdda_view(rt.gd), src, free_running(rt), std::cout, l,
                                  r))
    return;
  // The capture receives the disc's own samples, before they are added to whatever the mixer
  // already holds in its sums.
  append_frame(rt, l, r);
  left += l;
  right += r;
}

// The paused flag counts only while playing is set. A player that is not playing reads "done" if
// it reached its end and "idle" otherwise.
const char* player_state(const GDHleState& gd) {
  if (gd.cdda_playing) return gd.cdda_paused ? "pause" : "play";
  return gd.cdda_ended ? "done" : "idle";
}

}  // namespace

GDCddaSource::GDCddaSource(DCRuntime& rt) : rt_(rt) {}

// Leaves out untouched when no track covers the address, so callers have to test the result first.
bool GDCddaSource::track_at(u32 fad, CddaTrack& out) const {
  const GDDiscTrack* t = gd_find_track_by_fad(rt_, fad);
  if (!t) return false;
  out = to_track(*t);
  return true;
}

// Delivers exactly n bytes from the image or false. After a false result dst may hold part of the
// data and must not be used.
bool GDCddaSource::read(u64 offset, u8* dst, std::size_t n) {
  // The image is opened on the first read that needs it, and again after it has been closed.
  if (!rt_.gd_image || !rt_.gd_image->is_open()) {
    if (!gd_open_image(rt_)) return false;
  }
  std::ifstream& image = *rt_.gd_image;
  image.clear();  // a short read before fails only itself
  // streamoff is signed: a larger offset would turn negative in the cast below and seek to the
  // wrong place.
  if (offset > static_cast<u64>(std::numeric_limits<std::streamoff>::max())) return false;
  image.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
  if (image.fail()) return false;
  image.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(n));
  // A read that runs into the end of the image returns fewer bytes and counts as a failure. The
  // error bits it leaves are cleared by the next call.
  return static_cast<u64>(image.gcount()) == n;
}

// Hands the analysis fields to the shared code. The list is positional and many neighbours share a
// type, so a new or moved member of CddaSourceView needs the same change here.
mlv::gdrom::CddaSourceView gd_cdda_view(GDHleState& gd) {
  return mlv::gdrom::CddaSourceView{gd.cdda_cursor_fad,
                                    gd.cdda_frame_index,
                                    gd.cdda_buffer_fad,
                                    gd.cdda_sector,
                                    gd.cdda_buffer_valid,
                                    gd.cdda_raw,
                                    gd.cdda_sectors_loaded,
                                    gd.cdda_read_failures,
                                    gd.cdda_unmapped_reads,
                                    gd.cdda_source_track,
                                    gd.cdda_encoding,
                                    CddaCount{&gd.cdda_encoding_checks, nullptr},
                                    gd.cdda_raw_delta,
                                    gd.cdda_yb_delta,
                                    gd.cdda_encoding_ambiguous,
                                    gd.cdda_encoding_transitions,
                                    gd.cdda_sync_prefix_repairs,
                                    gd.cdda_impulse_repairs,
                                    gd.cdda_sync_prefix,
                                    gd.cdda_byte_order,
                                    CddaCount{&gd.cdda_byte_order_sectors, nullptr},
                                    gd.cdda_le_delta,
                                    gd.cdda_be_delta,
                                    gd.cdda_byte_order_guessed};
}

// Also filled by position. Since current_fad belongs to the command state too, the position the
// player works on is the one the engine's status command reports.
mlv::gdrom::CddaPlayerView gd_cdda_player_view(GDHleState& gd) {
  return mlv::gdrom::CddaPlayerView{gd.cdda_playing,     gd.cdda_paused,       gd.cdda_ended,
                                    gd.cdda_sector_mode, gd.cdda_start_fad,    gd.cdda_end_fad,
                                    gd.cdda_repeat,      gd.current_fad,       gd.cdda_ticks,
                                    gd.cdda_completions, gd.cdda_frames_mixed, gd.cdda_frames_nonzero};
}

// Runs the shared loader on the record and the image. The result ends up in the record, where the
// mixer's next frame finds it.
bool gd_cdda_load_sector(DCRuntime& rt, u32 fad) {
  GDCddaSource src(rt);
  return mlv::gdrom::cdda_load_sector(gd_cdda_view(rt.gd), src, fad, std::cout);
}

void gd_cdda_reset_audio_cursor(DCRuntime& rt, u32 fad) {
  GDCddaSource src(rt);
  mlv::gdrom::cdda_reset_audio_cursor(gd_cdda_view(rt.gd), src, fad);
}

// Passes the track on in the shared code's own form, so that code does not depend on GDDiscTrack.
void gd_cdda_begin_audio_track(DCRuntime& rt, const GDDiscTrack& track) {
  mlv::gdrom::cdda_begin_audio_track(gd_cdda_view(rt.gd), to_track(track), std::cout);
}

// The name depends on the chosen order and on whether it was only guessed, so the statistics can
// tell the two apart.
const char* gd_cdda_order_name(const GDHleState& gd) {
  return mlv::gdrom::cdda_order_name(gd.cdda_byte_order, gd.cdda_byte_order_guessed);
}

const char* gd_cdda_scramble_name(const GDHleState& gd) {
  return mlv::gdrom::cdda_scramble_name(gd.cdda_encoding, gd.cdda_encoding_ambiguous);
}

// Called for each output frame. It returns at once without a disc map and while the player is idle
// or paused, so silence costs no sector reads.
void dc_gdrom_mix_cdda_frame(DCRuntime& rt, double& left, double& right) {
  const GDHleState& gd = rt.gd;
  if (!rt.gd_disc_map_loaded || !gd.cdda_playing || gd.cdda_paused) return;
  // An available plug-in player is the only source. If it yields no frame, nothing is added, and
  // the built-in player does not step in, since its position is not the one being played.
  if (dc_plugin_gdrom_phase3_available(rt)) {
    mix_from_plugin(rt, left, right);
    return;
  }
  mix_built_in(rt, left, right);
}

// Frames are collected from now on, or no longer if the path is empty. The start time is set only
// while it is still 0, so changing the path later does not restart the capture clock.
void dc_gdrom_set_cdda_wav_path(DCRuntime& rt, const std::string& path) {
  rt.cdda_wav_path = path;
  if (!path.empty() && rt.wav_capture_start == 0) rt.wav_capture_start = dc_steady_ns();
}

bool dc_gdrom_flush_cdda_wav(DCRuntime& rt) {
  return dc_audio_publish_wav(rt.cdda_wav_path, rt.cdda_wav_pcm, "CDDA", true);
}

// Prints one line from the counters and changes nothing. It stays silent when no disc is mapped
// and no request was accepted.
void dc_gdrom_print_stats(const DCRuntime& rt) {
  const u64 requests = rt.gd_request_counts[kGdRequests];
  if (!rt.gd_disc_map_loaded && requests == 0) return;
  const GDHleState& gd = rt.gd;
  // Slashes separate values that belong together. cdda-pcm, for example, lists the buffer kind,
  // sectors loaded, frames mixed, nonzero frames, read failures and unmapped reads. The status is
  // printed signed, so 0xFFFFFFFF would show as -1.
  std::cout << "[GDROM HLE] requests=" << requests << " | execs=" << rt.gd_request_counts[kGdExecs]
            << " | sector-reads=" << rt.gd_request_counts[kGdSectorReads]
            << " | bytes=" << rt.gd_request_counts[kGdReadBytes] << " | current-fad=" << gd.current_fad
            << " | status=" << static_cast<i32>(gd.status) << " | command=0x" << dc_hex_digits(gd.command)
            << " | cdda=" << player_state(gd) << " start=" << gd.cdda_start_fad << " end=" << gd.cdda_end_fad
            << " ticks=" << gd.cdda_ticks << " completions=" << gd.cdda_completions
            << " | cdda-clock=" << (free_running(rt) ? "host75" : "guest75")
            << " | cdda-pcm=" << (gd.cdda_raw ? "raw" : "none") << "/" << gd.cdda_sectors_loaded << "/"
            << gd.cdda_frames_mixed << "/" << gd.cdda_frames_nonzero << "/" << gd.cdda_read_failures << "/"
            << gd.cdda_unmapped_reads << " | cdda-src=T" << gd.cdda_source_track << "/" << gd.cdda_cursor_fad << "/"
            << gd.cdda_frame_index << "/" << gd_cdda_scramble_name(gd) << "/" << gd.cdda_encoding_checks << "/"
            << gd.cdda_raw_delta << "/" << gd.cdda_yb_delta << "/x" << gd.cdda_encoding_transitions << "/r"
            << gd.cdda_sync_prefix_repairs << "/d" << gd.cdda_impulse_repairs << "/" << gd_cdda_order_name(gd) << "/"
            << gd.cdda_byte_order_sectors << "/" << gd.cdda_le_delta << "/" << gd.cdda_be_delta
            << " | polls=" << gd.drive_polls << "/" << gd.status_requests << "/" << gd.subcode_requests << '\n';
}

}  // namespace maltavane_generated
