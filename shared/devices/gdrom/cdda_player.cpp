/*
 * Keeps two positions over one play range: the play clock moves current_fad a sector at a time,
 * while the mixer moves the audio cursor a frame at a time. Commands set the flags and put the
 * cursor on the play position. The mixer compares the two at sector starts only, and pulls the
 * cursor back when it has strayed.
 */
#include "shared/devices/gdrom/cdda_player.h"

#include <algorithm>
#include <string>

namespace mlv::gdrom {

std::uint32_t cdda_tracks_end(std::uint32_t last_end_fad) {
  return last_end_fad == kCddaOpenEnd ? last_end_fad : last_end_fad + 1;
}

void cdda_start_play(const CddaPlayerView& p, const CddaSourceView& s, const CddaSectorSource& src, std::uint32_t start,
                     std::uint32_t end, std::uint32_t repeat, bool sector_mode) {
  // Ticks, completions and frame counts are not reset; they run on across plays.
  p.playing = 1;
  p.paused = 0;
  p.ended = 0;
  p.sector_mode = sector_mode ? 1 : 0;
  p.start_fad = start;
  p.end_fad = end;
  p.repeat = repeat;
  p.current_fad = start;
  cdda_reset_audio_cursor(s, src, start);
}

void cdda_pause(const CddaPlayerView& p) {
  p.paused = p.playing;
  p.ended = 0;
}

void cdda_release(const CddaPlayerView& p) {
  if (p.playing) p.paused = 0;
}

void cdda_stop(const CddaPlayerView& p, const CddaSourceView& s, const CddaSectorSource& src) {
  p.playing = 0;
  p.paused = 0;
  p.ended = 0;
  // FAD 0 marks the cursor as unset; the next cdda_mix_frame puts it on current_fad.
  cdda_reset_audio_cursor(s, src, 0);
}

void cdda_seek(const CddaPlayerView& p, const CddaSourceView& s, const CddaSectorSource& src, std::uint32_t fad) {
  p.current_fad = fad;
  cdda_reset_audio_cursor(s, src, fad);
}

std::string cdda_play_tracks_text(std::uint32_t first_track, std::uint32_t last_track, const CddaPlayerView& p,
                                  bool raw) {
  return "CDDA PLAY_TRACKS " + std::to_string(first_track) + "->" + std::to_string(last_track) +
         " fad=" + std::to_string(p.start_fad) + "->" + std::to_string(p.end_fad) +
         " repeat=" + std::to_string(p.repeat) + " raw=" + (raw ? "yes" : "no");
}

std::string cdda_play_sectors_text(const CddaPlayerView& p, bool raw) {
  return "CDDA PLAY_SECTORS fad=" + std::to_string(p.start_fad) + "->" + std::to_string(p.end_fad) +
         " repeat=" + std::to_string(p.repeat) + " raw=" + (raw ? "yes" : "no");
}

bool cdda_clock_step(const CddaPlayerView& p) {
  if (!p.playing || p.paused) return false;
  ++p.ticks;
  // Range 100 to 103 takes three steps: to 101, to 102, then the end. With a repeat left, that
  // third step lands on 100 again; without one, current_fad rests at 103. An empty range goes
  // straight to the end handling.
  if (p.current_fad < p.end_fad) {
    ++p.current_fad;
    if (p.current_fad < p.end_fad) return true;
  }
  if (p.repeat != 0) {
    if (p.repeat != kCddaRepeatForever) --p.repeat;
    p.current_fad = p.start_fad;
    return true;
  }
  ++p.completions;
  p.ended = 1;
  p.playing = 0;
  p.paused = 0;
  return true;
}

void cdda_clock_advance(const CddaPlayerView& p, std::uint64_t n) {
  while (n > 0 && p.playing && !p.paused) {
    // Steps that stay inside the range only count and move on.
    if (p.current_fad < p.end_fad && p.end_fad - p.current_fad > 1) {
      // Stops on the last sector of the range, so that cdda_clock_step alone handles repeats and
      // completion.
      const std::uint64_t k = std::min<std::uint64_t>(n, p.end_fad - 1 - p.current_fad);
      p.ticks += k;
      p.current_fad += static_cast<std::uint32_t>(k);
      n -= k;
      continue;
    }
    cdda_clock_step(p);
    --n;
    // Forever from the start: whole rounds of the range change nothing but
    // the tick count. A range that is empty is one step long.
    if (p.playing && p.repeat == kCddaRepeatForever && p.current_fad == p.start_fad) {
      // Range 100 to 103 with 997 steps left: 332 rounds skip 996, and one step remains. This
      // holds only at start_fad, since a seek can make the first leg a different length.
      const std::uint64_t round = p.start_fad < p.end_fad ? p.end_fad - p.start_fad : 1;
      const std::uint64_t whole = n / round * round;
      p.ticks += whole;
      n -= whole;
    }
  }
}

bool cdda_mix_frame(const CddaPlayerView& p, const CddaSourceView& s, CddaSectorSource& src, bool free_running,
                    std::ostream& log, std::int16_t& left, std::int16_t& right) {
  if (s.cursor_fad == 0) cdda_reset_audio_cursor(s, src, p.current_fad);
  // Checked only between sectors, so a correction does not cut one short.
  if (s.frame_index == 0) {
    const std::uint32_t cursor = s.cursor_fad, pos = p.current_fad;
    const std::uint32_t drift = cursor > pos ? cursor - pos : pos - cursor;
    // Cursor 1002 against position 1000 is left alone, 1003 is pulled back. An empty range has no
    // upper bound to test.
    if (cursor < p.start_fad || (p.start_fad < p.end_fad && cursor >= p.end_fad) || (!free_running && drift > 2))
      cdda_reset_audio_cursor(s, src, pos);
  }
  const auto next_frame = [&] {
    if (++s.frame_index >= kCddaFramesPerSector) {
      s.frame_index = 0;
      ++s.cursor_fad;
    }
  };
  if (!cdda_load_sector(s, src, s.cursor_fad, log)) {
    // A sector that cannot be had is silence for its length: the cursor
    // moves on past it, so the sectors after it sound where they belong and
    // a free-running cursor, which no clock brings back, does not stay on it.
    next_frame();
    return false;
  }
  const bool be = s.byte_order == kOrderBig;
  // Four bytes a frame, left sample first.
  const std::size_t at = 4 * static_cast<std::size_t>(s.frame_index);
  left = cdda_load_s16(s.sector, at, be);
  right = cdda_load_s16(s.sector, at + 2, be);
  ++p.frames_mixed;
  if (left != 0 || right != 0) ++p.frames_nonzero;
  next_frame();
  return true;
}

}  // namespace mlv::gdrom
