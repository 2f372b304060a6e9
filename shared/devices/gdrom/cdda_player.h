// The CD-DA player's play range, play clock and frame production, on a view
// of its owner's player fields next to the source analysis of
// cdda_source.h. Finding tracks, failing commands, logging and any copy of the
// play position elsewhere stay with the owner.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>

#include "shared/devices/gdrom/cdda_source.h"

namespace mlv::gdrom {

inline constexpr std::uint32_t kCddaRepeatForever = 15;
inline constexpr std::uint32_t kCddaOpenEnd = 0xFFFFFF;

// The owner's player fields.
struct CddaPlayerView {
  std::uint8_t& playing;
  std::uint8_t& paused;
  std::uint8_t& ended;
  std::uint8_t& sector_mode;  // 1 after a sector range, 0 after whole tracks
  std::uint32_t& start_fad;
  std::uint32_t& end_fad;  // the first sector after the range
  std::uint32_t& repeat;   // repeats left; kCddaRepeatForever never runs out
  std::uint32_t& current_fad;
  std::uint64_t& ticks;
  std::uint64_t& completions;
  std::uint64_t& frames_mixed;
  std::uint64_t& frames_nonzero;
};

// The end of a whole-track range: one past the last track's end, except an
// open end, which stays.
std::uint32_t cdda_tracks_end(std::uint32_t last_end_fad);

// Starts play over [start, end) with that many repeats (0 to 15): the flags,
// the range, the play position at start and the audio cursor reset there.
void cdda_start_play(const CddaPlayerView& p, const CddaSourceView& s, const CddaSectorSource& src, std::uint32_t start,
                     std::uint32_t end, std::uint32_t repeat, bool sector_mode);

// Pause keeps the position; a stopped player does not become paused, and
// an ended one is ended no more.
void cdda_pause(const CddaPlayerView& p);
// Resumes a paused player; nothing when stopped.
void cdda_release(const CddaPlayerView& p);
// Stops play and unsets the audio cursor; range, repeats and position stay.
void cdda_stop(const CddaPlayerView& p, const CddaSourceView& s, const CddaSectorSource& src);
// Moves the play position and the audio cursor to fad; the flags stay.
void cdda_seek(const CddaPlayerView& p, const CddaSourceView& s, const CddaSectorSource& src, std::uint32_t fad);

// The logged text of a play, after the owner's prefix, with raw as the audio
// cursor's flag after the start.
std::string cdda_play_tracks_text(std::uint32_t first_track, std::uint32_t last_track, const CddaPlayerView& p,
                                  bool raw);
std::string cdda_play_sectors_text(const CddaPlayerView& p, bool raw);

// One sector of the play clock. False, with nothing changed, while stopped or
// paused.
bool cdda_clock_step(const CddaPlayerView& p);

// Up to n clock steps, stopping when play stops; the same result as n single
// steps, without taking them one by one inside the range.
void cdda_clock_advance(const CddaPlayerView& p, std::uint64_t n);

// One stereo frame at the audio cursor: the cursor is put back on the play
// position at a sector start when it left the range or, unless free_running,
// drifted more than 2 sectors away; the sector is loaded; the frame is read in
// the decided byte order and counted; the cursor moves on. False, with
// nothing produced, when the sector cannot be had: the cursor moves on all
// the same, so a sector that fails is silence for its 588 frames.
bool cdda_mix_frame(const CddaPlayerView& p, const CddaSourceView& s, CddaSectorSource& src, bool free_running,
                    std::ostream& log, std::int16_t& left, std::int16_t& right);

}  // namespace mlv::gdrom
