/*
 * Tests the CD audio player, whose play position is moved by a clock while a separate source
 * cursor feeds the mixer. Starting or seeking sets both, the mixer then reads 588 stereo frames
 * from a sector before the cursor moves on, and the clock alone decides on repeats and the end of
 * the play. The tests check the clock by itself, then the controls, then mixing across sector
 * borders, byte orders and gaps between tracks. The player state lives in a rig and is handed over
 * as a view, so changes made by the calls show in the rig.
 */
#include "shared/devices/gdrom/cdda_player.h"

#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "cdda_rig.h"

using namespace mlv::gdrom;
using namespace mlv::gdrom::test;

namespace {

struct PlayerRig {
  std::uint8_t playing = 0, paused = 0, ended = 0, sector_mode = 0;
  std::uint32_t start_fad = 0, end_fad = 0, repeat = 0, current_fad = 150;
  std::uint64_t ticks = 0, completions = 0, frames_mixed = 0, frames_nonzero = 0;

  // The view refers to the fields of this rig, so it must not outlive it. Building it at each call
  // means a copied rig gets a view of its own fields and not of the rig it was copied from.
  CddaPlayerView view() {
    return CddaPlayerView{playing, paused,      ended, sector_mode, start_fad,    end_fad,
                          repeat,  current_fad, ticks, completions, frames_mixed, frames_nonzero};
  }
  // Holds the state the clock can change and leaves out the two frame counters, which belong to
  // mixing.
  auto tie() const {
    return std::tie(playing, paused, ended, sector_mode, start_fad, end_fad, repeat, current_fad, ticks, completions);
  }
};

}  // namespace

// The end is exclusive, so one is added: 2999 gives 3000. The value 0xFFFFFF marks an open end and
// stays as it is, since adding one would leave the 24-bit range.
TEST(CddaPlayerShared, TracksEndIsOnePastTheLastSectorUnlessOpen) {
  EXPECT_EQ(cdda_tracks_end(2999), 3000u);
  EXPECT_EQ(cdda_tracks_end(0xFFFFFE), 0xFFFFFFu);
  EXPECT_EQ(cdda_tracks_end(0xFFFFFF), 0xFFFFFFu);
}

// The batched clock is a shortcut of single steps: over ranges, positions,
// repeats and flags, advancing by n leaves exactly what n steps leave.
TEST(CddaPlayerShared, AdvanceEqualsSingleSteps) {
  // An ordinary range of ten sectors, then one sector, an empty range, a reversed one and one
  // starting at FAD 0.
  struct Range {
    std::uint32_t start, end;
  } ranges[] = {{1000, 1010}, {1000, 1001}, {1000, 1000}, {1200, 1100}, {0, 3}};
  // In the ten-sector range, 9 is the last sector, 10 is the end itself and 40 lies well past it.
  const std::uint32_t offsets[] = {0, 1, 5, 9, 10, 40};
  const std::uint32_t repeats[] = {0, 1, 2, 14, 15};
  // 9, 10 and 11 fall on both sides of one pass of ten sectors, and 21 goes through two passes and
  // one sector more.
  const std::uint64_t counts[] = {0, 1, 2, 9, 10, 11, 21, 57, 200};
  for (const Range& r : ranges)
    for (std::uint32_t off : offsets)
      for (std::uint32_t rep : repeats)
        for (std::uint64_t n : counts)
          for (int flags = 0; flags < 3; ++flags) {
            PlayerRig a;
            // Flags 0 is stopped, 1 is playing and 2 is playing but paused.
            a.playing = flags != 0;
            a.paused = flags == 2;
            a.start_fad = r.start;
            a.end_fad = r.end;
            a.repeat = rep;
            a.current_fad = r.start + off;
            // A start other than zero shows that advancing adds to the ticks and does not
            // overwrite them.
            a.ticks = 5;
            // The copy must come before the advance, so both rigs start from the same state.
            PlayerRig b = a;
            cdda_clock_advance(a.view(), n);
            // The loop can stop once playing is cleared, because a stopped player refuses further
            // steps.
            for (std::uint64_t i = 0; i < n && b.playing; ++i) cdda_clock_step(b.view());
            ASSERT_TRUE(a.tie() == b.tie())
                << r.start << "->" << r.end << " +" << off << " repeat " << rep << " n " << n << " flags " << flags
                << ": fad " << a.current_fad << "/" << b.current_fad << " ticks " << a.ticks << "/" << b.ticks;
          }
}

TEST(CddaPlayerShared, StepIsRefusedWhileStoppedOrPaused) {
  PlayerRig p;
  EXPECT_FALSE(cdda_clock_step(p.view()));
  p.playing = p.paused = 1;
  EXPECT_FALSE(cdda_clock_step(p.view()));
  EXPECT_EQ(p.ticks, 0u);
  p.paused = 0;
  // Without an end past FAD 150 the step would meet the end of the range and not simply move to
  // 151.
  p.end_fad = 200;
  EXPECT_TRUE(cdda_clock_step(p.view()));
  EXPECT_EQ(p.current_fad, 151u);
}

TEST(CddaPlayerShared, StartPauseReleaseStopSeek) {
  CddaRig src;
  FakeDisc disc;
  disc.add_audio(2, 1000, {tone_sector(0, false), tone_sector(1, false)});
  PlayerRig p;
  p.ended = 1;
  // Starting clears an earlier ended flag, puts the play position and the source cursor on the
  // first sector and takes the raw setting from the disc.
  cdda_start_play(p.view(), src.view(), disc, 1001, 1002, 3, true);
  EXPECT_EQ(std::make_tuple(p.playing, p.paused, p.ended, p.sector_mode), std::make_tuple(1, 0, 0, 1));
  EXPECT_EQ(p.current_fad, 1001u);
  EXPECT_EQ(src.cursor_fad, 1001u);
  EXPECT_EQ(src.raw, 1);
  EXPECT_EQ(cdda_play_sectors_text(p.view(), true), "CDDA PLAY_SECTORS fad=1001->1002 repeat=3 raw=yes");
  EXPECT_EQ(cdda_play_tracks_text(2, 2, p.view(), false), "CDDA PLAY_TRACKS 2->2 fad=1001->1002 repeat=3 raw=no");

  cdda_pause(p.view());
  EXPECT_EQ(p.paused, 1);
  cdda_release(p.view());
  EXPECT_EQ(p.paused, 0);
  // A seek moves the play position and the source cursor together and leaves the player playing.
  cdda_seek(p.view(), src.view(), disc, 1000);
  EXPECT_EQ(p.current_fad, 1000u);
  EXPECT_EQ(src.cursor_fad, 1000u);
  EXPECT_EQ(p.playing, 1);
  // Stopping clears the flags and the source cursor but keeps the play position and the repeat
  // count, so both can still be read afterwards.
  cdda_stop(p.view(), src.view(), disc);
  EXPECT_EQ(std::make_tuple(p.playing, p.paused, p.ended), std::make_tuple(0, 0, 0));
  EXPECT_EQ(src.cursor_fad, 0u);
  EXPECT_EQ(src.raw, 0);
  EXPECT_EQ(p.current_fad, 1000u);
  EXPECT_EQ(p.repeat, 3u);
  // a stopped player is not paused, a paused one is released only while playing
  cdda_pause(p.view());
  EXPECT_EQ(p.paused, 0);
  p.paused = 1;
  cdda_release(p.view());
  EXPECT_EQ(p.paused, 1);
}

// The same tones are stored in either byte order, and the mixed samples must match. The source
// notes the order it found as 1 for little-endian and 2 for big-endian.
TEST(CddaPlayerShared, MixFollowsTheRangeAndTheByteOrder) {
  for (bool be : {false, true}) {
    SCOPED_TRACE(be);
    CddaRig src;
    FakeDisc disc;
    disc.add_audio(2, 1000, {tone_sector(0, be), tone_sector(1, be), tone_sector(2, be)});
    PlayerRig p;
    std::ostringstream log;
    cdda_start_play(p.view(), src.view(), disc, 1000, 1003, 0, true);
    std::int16_t l = 0, r = 0;
    // Five frames beyond the first sector take the cursor to FAD 1001 although the clock is never
    // stepped, so crossing a sector border is the mixer's own work.
    for (std::uint32_t k = 0; k < 588 + 5; ++k) {
      ASSERT_TRUE(cdda_mix_frame(p.view(), src.view(), disc, false, log, l, r)) << k;
      const std::uint32_t fad = k < 588 ? 1000 : 1001, i = k % 588;
      const Sector s = tone_sector(fad - 1000, be);
      ASSERT_EQ(l, sample(s.data(), i, 0, be)) << k;
      ASSERT_EQ(r, sample(s.data(), i, 1, be)) << k;
    }
    EXPECT_EQ(p.frames_mixed, 593u);
    EXPECT_EQ(src.byte_order, be ? 2u : 1u);
    // a cursor past the range goes back to the play position at the next sector
    src.cursor_fad = 1003;
    // Frame index 0 makes the next frame begin a new sector, the moment at which the cursor is
    // compared with the range.
    src.frame_index = 0;
    p.current_fad = 1002;
    ASSERT_TRUE(cdda_mix_frame(p.view(), src.view(), disc, true, log, l, r));
    EXPECT_EQ(src.cursor_fad, 1002u);
    EXPECT_EQ(src.frame_index, 1u);
    // an unset cursor starts at the play position; a sector in no track fails
    src.cursor_fad = 0;
    p.current_fad = 900;
    // Widens the range so that FAD 900 lies inside it. The failure then comes from the missing
    // track, and the failed frame is not added to the 594 mixed.
    p.start_fad = 0;
    EXPECT_FALSE(cdda_mix_frame(p.view(), src.view(), disc, true, log, l, r));
    EXPECT_EQ(src.cursor_fad, 900u);
    EXPECT_EQ(src.unmapped_reads, 1u);
    EXPECT_EQ(p.frames_mixed, 594u);
  }
}

// A play over a gap: FAD 160 and 161 hold audio, 162 and 163 lie in no
// track, 164 to 167 hold audio again; one repeat, the clock one sector every
// 588 frames. Guest-clocked and free-running alike, the gap is silence for
// its two sectors and the audio after it, and the repeat, sound where they
// belong. Each frame that asked for a sector of the gap counts.
TEST(CddaPlayerShared, ASectorThatCannotBeHadIsSilenceForItsLength) {
  for (const bool free_running : {false, true}) {
    SCOPED_TRACE(free_running ? "free-running" : "guest-clocked");
    FakeDisc disc;
    disc.add_audio(2, 160, {tone_sector(0, false), tone_sector(1, false)});
    disc.add_audio(3, 164,
                   {tone_sector(4, false), tone_sector(5, false), tone_sector(6, false), tone_sector(7, false)});
    CddaRig src;
    PlayerRig p;
    std::ostringstream log;
    cdda_start_play(p.view(), src.view(), disc, 160, 168, 1, true);
    // One repeat means two passes of eight sectors, with the play started only once.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::uint32_t n = 0; n < 8; ++n) {
        const bool gap = n == 2 || n == 3;
        // The tone is chosen by the distance from FAD 160, so audio after the gap that came too
        // early or too late would not match.
        const Sector want = tone_sector(n, false);
        for (std::uint32_t k = 0; k < 588; ++k) {
          std::int16_t l = 1, r = 1;
          const bool got = cdda_mix_frame(p.view(), src.view(), disc, free_running, log, l, r);
          ASSERT_EQ(got, !gap) << "pass " << pass << " sector " << n << " frame " << k;
          if (!gap)
            ASSERT_EQ(l, sample(want.data(), k, 0, false)) << "pass " << pass << " sector " << n << " frame " << k;
        }
        // One step after each 588 frames keeps the clock level with the sound, and the sixteenth
        // step ends the play.
        cdda_clock_step(p.view());
      }
    }
    EXPECT_FALSE(p.playing) << "the range ran out after its repeat";
    // Six audible sectors in each of two passes give 7056 mixed frames. The two sectors of the gap
    // give 2352 unmapped reads, as each frame asks again.
    EXPECT_EQ(p.frames_mixed, 2u * 6 * 588);
    EXPECT_EQ(src.unmapped_reads, 2u * 2 * 588);
    EXPECT_EQ(disc.reads, 2 * 6) << "each sector read once a pass";
  }
}
