// The CD-DA interface: the player's commands, its play clock, the frames it
// hands the host's mixer, and its state and statistics records. The player
// itself and the source analysis are the shared device code; this file binds
// them to the instance, takes the lock and counts.
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

#include "plugins/gdrom/core/gdrom_plugin.h"

namespace mlv::gdplug {
namespace {

using maltavane_generated::MLVGDROMStatsV3;
using mlv::gdrom::CddaCount;

// Serves the third control interface: each slot takes the instance lock and runs the shared CD-DA
// routines on views that refer straight into the player's own fields. Calls that move the play
// position then copy it into the command state, so the two records agree. Audio sectors come from
// the track table and the image stream through one adapter. The host moves time with the advance
// slot and pulls sound with the mix slot, which pauses at sector edges so that its cursor can be
// checked against the clock. Starting a play and mixing need a loaded disc map.
Instance* self(void* p) { return static_cast<Instance*>(p); }

// A slot under the instance lock; false when re-entered or when anything
// inside throws.
template <class F>
bool locked(void* p, bool needs_map, F&& f) {
  if (!p) return false;
  Instance& in = *self(p);
  try {
    // The guard lives inside the try block, so a throw from f unlocks the instance before the
    // catch turns it into false.
    SlotLock lk(in);
    if (!lk.held() || (needs_map && !in.ready)) return false;
    return f(in);
  } catch (...) {
    return false;
  }
}

// The play position moved: the command state follows it.
void follow(Instance& in) { in.command.current_fad = in.cdda.state.current_fad; }

bool v3_reset(void* p, std::uint32_t fad) {
  return locked(p, false, [&](Instance& in) {
    reset_cdda(in, fad);
    trace(in, "CDDA reset current-fad=" + std::to_string(fad));
    return true;
  });
}

// Turns track numbers into a FAD range, from the first track's start to the end derived from the
// last track's end. Both numbers must be in the track table and in order: 3 to 2 is refused, and a
// refusal changes and counts nothing.
bool v3_play_tracks(void* p, std::uint32_t first_track, std::uint32_t last_track, std::uint32_t repeat) {
  return locked(p, true, [&](Instance& in) {
    const GDDiscTrack* first = nullptr;
    const GDDiscTrack* last = nullptr;
    for (const GDDiscTrack& t : in.tracks) {
      // The first table entry with a matching number wins; a single-track play points both at the
      // same entry.
      if (!first && t.number == first_track) first = &t;
      if (!last && t.number == last_track) last = &t;
    }
    if (!first || !last || first_track == 0 || last_track < first_track) return false;
    CddaImage src(in);
    // The view refers to the live player, so the logged text below describes the play just
    // started.
    const mlv::gdrom::CddaPlayerView pv = in.cdda.player();
    mlv::gdrom::cdda_start_play(pv, in.cdda.source(), src, first->start_fad, mlv::gdrom::cdda_tracks_end(last->end_fad),
                                repeat & 0xF, false);
    follow(in);
    ++in.cdda_plays;
    log(in, mlv::gdrom::cdda_play_tracks_text(first_track, last_track, pv, in.cdda.state.raw != 0));
    return true;
  });
}

// Takes the range as given instead of looking up tracks. Both FADs are cut to 24 bits and repeat
// to 4, so a start of 0x010000B0 plays from 0xB0.
bool v3_play_sectors(void* p, std::uint32_t start_fad, std::uint32_t end_fad, std::uint32_t repeat) {
  return locked(p, true, [&](Instance& in) {
    CddaImage src(in);
    const mlv::gdrom::CddaPlayerView pv = in.cdda.player();
    mlv::gdrom::cdda_start_play(pv, in.cdda.source(), src, start_fad & 0xFFFFFF, end_fad & 0xFFFFFF, repeat & 0xF,
                                true);
    follow(in);
    ++in.cdda_plays;
    log(in, mlv::gdrom::cdda_play_sectors_text(pv, in.cdda.state.raw != 0));
    return true;
  });
}

// Needs no disc map and counts each accepted call, whether or not anything was playing.
bool v3_pause(void* p) {
  return locked(p, false, [&](Instance& in) {
    mlv::gdrom::cdda_pause(in.cdda.player());
    ++in.cdda_pauses;
    trace(in, "CDDA PAUSE");
    return true;
  });
}

bool v3_release(void* p) {
  return locked(p, false, [&](Instance& in) {
    mlv::gdrom::cdda_release(in.cdda.player());
    ++in.cdda_releases;
    trace(in, "CDDA RELEASE");
    return true;
  });
}

// Leaves the command state's current_fad alone, since follow is not called here.
bool v3_stop(void* p) {
  return locked(p, false, [&](Instance& in) {
    CddaImage src(in);
    mlv::gdrom::cdda_stop(in.cdda.player(), in.cdda.source(), src);
    ++in.cdda_stops;
    trace(in, "CDDA STOP");
    return true;
  });
}

bool v3_seek(void* p, std::uint32_t fad) {
  return locked(p, false, [&](Instance& in) {
    CddaImage src(in);
    mlv::gdrom::cdda_seek(in.cdda.player(), in.cdda.source(), src, fad & 0xFFFFFF);
    follow(in);
    trace(in, "CDDA SEEK fad=" + std::to_string(fad & 0xFFFFFF));
    return true;
  });
}

bool v3_advance(void* p, std::uint32_t sectors) {
  return locked(p, false, [&](Instance& in) {
    const MLVGDROMCDDAStateV3& s = in.cdda.state;
    // Nothing to advance is not an error: the clock stays put and the host still gets true.
    if (!s.playing || s.paused || sectors == 0) return true;
    // Only the player view is passed, so time moves without the audio source being touched; the
    // mixer catches up on its own.
    mlv::gdrom::cdda_clock_advance(in.cdda.player(), sectors);
    follow(in);
    return true;
  });
}

// Returns how many stereo frames were written; frames must have room for 2 * count samples. Fewer
// than count is normal: with 30 frames left in the sector, a request for 100 returns 30 and the
// next call starts the new sector.
std::uint32_t v3_mix_frames(void* p, std::int16_t* frames, std::uint32_t count, bool free_running) {
  // Kept outside the locked body so that frames already made are still reported when a later one
  // throws; a refused lock leaves it at 0.
  std::uint32_t done = 0;
  if (!frames || count == 0) return 0;
  locked(p, true, [&](Instance& in) {
    CddaImage src(in);
    const mlv::gdrom::CddaPlayerView pv = in.cdda.player();
    const mlv::gdrom::CddaSourceView sv = in.cdda.source();
    for (; done < count; ++done) {
      // Tested again for each frame through the live view, so a play that ends inside
      // cdda_mix_frame ends the batch too.
      if (!pv.playing || pv.paused) break;
      // A sector's first frame is where the cursor is checked against the
      // play clock (the range, the drift): it comes first in a batch, made
      // when the host needs it, and so follows the clock as the host has it
      // then, not as it was when an earlier frame of the batch was made.
      if (done > 0 && sv.frame_index == 0) break;
      // Frame n fills samples 2n and 2n + 1. A frame that fails is not counted.
      if (!mlv::gdrom::cdda_mix_frame(pv, sv, src, free_running, std::cout, frames[2 * done], frames[2 * done + 1]))
        break;
    }
    return true;
  });
  return done;
}

bool v3_get_cdda_state(void* p, MLVGDROMCDDAStateV3* out) {
  if (!out) return false;
  return locked(p, false, [&](Instance& in) {
    *out = in.cdda.state;
    out->struct_size = sizeof(MLVGDROMCDDAStateV3);
    return true;
  });
}

bool v3_get_stats(void* p, MLVGDROMStatsV3* out) {
  if (!out) return false;
  return locked(p, false, [&](Instance& in) {
    // Two lifetimes meet in this record: the four command counts belong to the instance and
    // survive a reset, while the rest come from the player and restart at zero.
    const MLVGDROMCDDAStateV3& s = in.cdda.state;
    *out = MLVGDROMStatsV3{sizeof(MLVGDROMStatsV3),
                           3,
                           in.cdda_plays,
                           in.cdda_pauses,
                           in.cdda_releases,
                           in.cdda_stops,
                           s.ticks,
                           s.completions,
                           s.sectors_loaded,
                           s.frames_mixed,
                           s.frames_nonzero,
                           s.read_failures,
                           s.unmapped_reads};
    return true;
  });
}

// Entries are matched by position, so their order must stay that of the GDROMControlV3
// declaration.
const GDROMControlV3 kControlV3 = {
    0x30000,         sizeof(GDROMControlV3),
    v3_reset,        v3_play_tracks,
    v3_play_sectors, v3_pause,
    v3_release,      v3_stop,
    v3_seek,         v3_advance,
    v3_mix_frames,   v3_get_cdda_state,
    v3_get_stats,
};

}  // namespace

const GDROMControlV3* control_v3() { return &kControlV3; }

// Fields are bound by position and must follow the view's declaration. The view refers into this
// player and must not outlive it.
mlv::gdrom::CddaPlayerView CddaPlayer::player() {
  return mlv::gdrom::CddaPlayerView{state.playing,   state.paused,      state.ended,        state.sector_mode,
                                    state.start_fad, state.end_fad,     state.repeat,       state.current_fad,
                                    state.ticks,     state.completions, state.frames_mixed, state.frames_nonzero};
}

// Joins reported state fields with the unreported buffer and analysis flags, so the shared source
// code updates both in place.
mlv::gdrom::CddaSourceView CddaPlayer::source() {
  return mlv::gdrom::CddaSourceView{state.loaded_fad,
                                    state.frame_index,
                                    buffer_fad,
                                    sector,
                                    buffer_valid,
                                    state.raw,
                                    state.sectors_loaded,
                                    state.read_failures,
                                    state.unmapped_reads,
                                    state.source_track,
                                    state.encoding,
                                    CddaCount{nullptr, &state.encoding_checks},
                                    state.raw_delta,
                                    state.yb_delta,
                                    encoding_ambiguous,
                                    state.encoding_transitions,
                                    state.sync_prefix_repairs,
                                    state.impulse_repairs,
                                    sync_prefix,
                                    state.byte_order,
                                    CddaCount{nullptr, &state.byte_order_sectors},
                                    state.le_delta,
                                    state.be_delta,
                                    byte_order_guessed};
}

// Both ends are inclusive: a track from 150 to 449 covers 300 sectors. A FAD outside the tracks
// leaves out untouched.
bool CddaImage::track_at(std::uint32_t fad, mlv::gdrom::CddaTrack& out) const {
  for (const GDDiscTrack& t : in_.tracks) {
    if (t.start_fad <= fad && fad <= t.end_fad) {
      out = mlv::gdrom::CddaTrack{t.session,   t.number,      t.mode,        t.start_fad, t.end_fad,
                                  t.file_base, t.sector_size, t.user_offset, t.user_size};
      return true;
    }
  }
  return false;
}

bool CddaImage::read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
  std::ifstream& image = in_.image;
  // The stream is shared with the user-data reads; whichever comes first opens it, and it stays
  // open. The instance lock keeps their seeks apart.
  if (!image.is_open()) {
    image.clear();
    image.open(utf8_path(in_.image_path), std::ios::in | std::ios::binary);
    if (!image.is_open()) return false;
  }
  image.clear();  // a short read before fails only itself
  // A larger offset would not fit the signed stream offset that the cast below produces.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) return false;
  image.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
  if (image.fail()) return false;
  image.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(n));
  // Only a full read succeeds; after a short one dst may be partly overwritten.
  return static_cast<std::uint64_t>(image.gcount()) == n;
}

void reset_cdda(Instance& in, std::uint32_t fad) {
  // Replacing the whole player also drops the buffered sector and the analysis flags, so this must
  // come before the fields below are set and the cursor is reset.
  in.cdda = CddaPlayer{};
  in.cdda.state.struct_size = sizeof(MLVGDROMCDDAStateV3);
  in.cdda.state.current_fad = fad;
  CddaImage src(in);
  mlv::gdrom::cdda_reset_audio_cursor(in.cdda.source(), src, 0);
  in.command.current_fad = fad;
}

}  // namespace mlv::gdplug
