// The CD-DA interface: plays by tracks and sectors, the play clock with its
// repeats, pause, release, stop and seek, the frames handed to the mixer, the
// resets of the player, the state and statistics records, and the lock's
// re-entry rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugins/gdrom/fakes.h"

namespace mlv::gdplug::test {
namespace {

using maltavane_generated::MLVGDROMStatsV3;

// A data track 1 (FAD 150 to 159), then audio tracks 2 (FAD 1000 to 1999) and
// 3 (FAD 2000 to 2999) over the same 1000 sectors of a little-endian tone.
constexpr std::uint32_t kDataSectors = 10;
// Both audio tracks have this length, and their file bases are equal, so FAD 1000 and FAD 2000
// read the same bytes.
constexpr std::uint32_t kAudioSectors = 1000;
// The audio starts right behind the ten data sectors of 2048 bytes, at byte 20480.
constexpr std::uint64_t kAudioBase = kDataSectors * 2048;

// A sine with the right channel at a third of the left's height, so swapped channels don't match.
// The frame number counts from the start of the audio.
std::int16_t tone(std::uint64_t frame, int ch) {
  const double v = 8000.0 * std::sin(0.031 * static_cast<double>(frame)) / (ch ? 3.0 : 1.0);
  return static_cast<std::int16_t>(std::lround(v));
}

// A stereo frame takes 4 bytes, so a sector of 2352 bytes holds 588 frames. Samples are written
// low byte first, after a cast to unsigned that makes the shift of negative values plain: -2
// becomes 0xFFFE and is stored as FE FF.
std::string audio_image() {
  std::string bytes(kAudioBase + std::uint64_t{kAudioSectors} * 2352, '\0');
  for (std::uint64_t i = 0; i < kAudioBase; ++i) bytes[i] = static_cast<char>(image_byte(i));
  for (std::uint64_t f = 0; f < std::uint64_t{kAudioSectors} * 588; ++f)
    for (int ch = 0; ch < 2; ++ch) {
      const auto u = static_cast<std::uint16_t>(tone(f, ch));
      bytes[kAudioBase + 4 * f + 2 * ch] = static_cast<char>(u & 0xFF);
      bytes[kAudioBase + 4 * f + 2 * ch + 1] = static_cast<char>(u >> 8);
    }
  return bytes;
}

// The sample the image holds for frame k of an audio FAD.
std::int16_t image_sample(std::uint32_t fad, std::uint32_t k, int ch) {
  // Maps a FAD to its place in the shared audio. FAD 1201, frame 3 is tone frame 201 * 588 + 3 =
  // 118191, and FAD 2201 gives the same one.
  return tone(std::uint64_t{(fad - 1000) % kAudioSectors} * 588 + k, ch);
}

// Writes the image first, because the map names its path. The end_fad values are inclusive, so
// track 2 ends at 1999, while the player reports ends one past the last sector. boot_track=0 picks
// track.0, which starts at FAD 150.
std::string audio_map(const TempDir& t) {
  const std::string image = t.write("audio.img", audio_image());
  std::string map = "MLV_DISC_MAP_V2\nimage=" + image + "\ntrack_count=3\nboot_track=0\n";
  const auto track = [&](int i, int number, int mode, int start, int end, std::uint64_t base, int size) {
    const std::string k = "track." + std::to_string(i) + ".";
    map += k + "number=" + std::to_string(number) + "\n" + k + "mode=" + std::to_string(mode) + "\n" + k +
           "start_fad=" + std::to_string(start) + "\n" + k + "end_fad=" + std::to_string(end) + "\n" + k +
           "file_base=" + std::to_string(base) + "\n" + k + "sector_size=" + std::to_string(size) + "\n" + k +
           "user_size=" + std::to_string(size) + "\n";
  };
  track(0, 1, 1, 150, 159, 0, 2048);
  track(1, 2, 0, 1000, 1999, kAudioBase, 2352);
  track(2, 3, 0, 2000, 2999, kAudioBase, 2352);
  return t.write("audio.map", map);
}

// A plugin instance with the version 3 table and, unless told otherwise, the disc map loaded. s()
// reaches the live player, which tests may alter, while state() and stats() fetch copies through
// the interface as a host would.
struct Player : Plugin {
  TempDir dir;
  const GDROMControlV3* v3 = nullptr;
  explicit Player(bool loaded = true) {
    v3 = static_cast<const GDROMControlV3*>(
        descriptor()->query_interface(instance, maltavane_generated::kGdromControlV3Name, 0x30000));
    if (!loaded) return;
    EXPECT_TRUE(load(audio_map(dir)));
  }
  MLVGDROMCDDAStateV3& s() { return in().cdda.state; }
  MLVGDROMCDDAStateV3 state() {
    MLVGDROMCDDAStateV3 out{};
    EXPECT_TRUE(v3->get_cdda_state_v3(instance, &out));
    return out;
  }
  MLVGDROMStatsV3 stats() {
    MLVGDROMStatsV3 out{};
    EXPECT_TRUE(v3->get_stats_v3(instance, &out));
    return out;
  }
  // Mixes n frames as the host asks for them, call after call until n are
  // written or a call writes none; the pairs written.
  std::vector<std::int16_t> mix(std::uint32_t n, bool free_running = false) {
    std::vector<std::int16_t> frames(2 * n, 0x5555);
    std::uint32_t got = 0;
    // One call stops at a sector's end, so longer requests take several: 1000 frames from a
    // sector's start come as 588 and then 412. A call that writes nothing ends the loop, which
    // would otherwise never finish for a paused player.
    while (got < n) {
      const std::uint32_t k = v3->cdda_mix_frames(instance, frames.data() + 2 * got, n - got, free_running);
      if (k == 0) break;
      got += k;
    }
    // Cut to what was written, two values for each frame, so callers can tell a short result by
    // its size.
    frames.resize(2 * got);
    return frames;
  }
};

// Compares the whole record, so a change in a field the test doesn't name is noticed as well.
bool same_bytes(const MLVGDROMCDDAStateV3& a, const MLVGDROMCDDAStateV3& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The eleven function pointers from cdda_reset on are read as an array. At 8 bytes each they take
// 88 of the table's 96 bytes, after 8 bytes of version and size. A changed slot order or size
// would break hosts that use this layout.
TEST(GdromCdda, TableLayout) {
  const GDROMControlV3* t = control_v3();
  EXPECT_EQ(t->abi_version, 0x30000u);
  EXPECT_EQ(t->struct_size, 0x60u);
  const void* const* slots = reinterpret_cast<const void* const*>(&t->cdda_reset);
  for (int i = 0; i < 11; ++i) EXPECT_NE(slots[i], nullptr) << i;
}

TEST(GdromCdda, NullInstanceOrRecordAnswersFalse) {
  const GDROMControlV3* t = control_v3();
  MLVGDROMCDDAStateV3 st{};
  MLVGDROMStatsV3 stats{};
  std::int16_t frames[2];
  EXPECT_FALSE(t->cdda_reset(nullptr, 150));
  EXPECT_FALSE(t->cdda_play_tracks(nullptr, 2, 2, 0));
  EXPECT_FALSE(t->cdda_play_sectors(nullptr, 1000, 1010, 0));
  EXPECT_FALSE(t->cdda_pause(nullptr));
  EXPECT_FALSE(t->cdda_release(nullptr));
  EXPECT_FALSE(t->cdda_stop(nullptr));
  EXPECT_FALSE(t->cdda_seek(nullptr, 1000));
  EXPECT_FALSE(t->cdda_advance(nullptr, 1));
  EXPECT_EQ(t->cdda_mix_frames(nullptr, frames, 1, false), 0u);
  EXPECT_FALSE(t->get_cdda_state_v3(nullptr, &st));
  EXPECT_FALSE(t->get_stats_v3(nullptr, &stats));

  Player p;
  // The player is playing here, so the refusals below come from the null record, the null buffer
  // and the zero count, and not from an idle player.
  ASSERT_TRUE(p.v3->cdda_play_tracks(p.instance, 2, 2, 0));
  EXPECT_FALSE(p.v3->get_cdda_state_v3(p.instance, nullptr));
  EXPECT_FALSE(p.v3->get_stats_v3(p.instance, nullptr));
  EXPECT_EQ(p.v3->cdda_mix_frames(p.instance, nullptr, 4, false), 0u);
  EXPECT_EQ(p.v3->cdda_mix_frames(p.instance, frames, 0, false), 0u);
  EXPECT_EQ(p.s().frames_mixed, 0u);
}

TEST(GdromCdda, WithoutAMapOnlyThePlaysAndTheFramesAreRefused) {
  Player p(false);
  std::int16_t frames[2];
  EXPECT_FALSE(p.v3->cdda_play_tracks(p.instance, 2, 3, 0));
  EXPECT_FALSE(p.v3->cdda_play_sectors(p.instance, 1000, 1010, 0));
  p.s().playing = 1;  // even a player that claims to play gives no frames
  EXPECT_EQ(p.v3->cdda_mix_frames(p.instance, frames, 1, false), 0u);
  p.s().playing = 0;
  EXPECT_TRUE(p.v3->cdda_pause(p.instance));
  EXPECT_TRUE(p.v3->cdda_release(p.instance));
  EXPECT_TRUE(p.v3->cdda_stop(p.instance));
  // Moving the position needs no disc, so a seek is accepted without a map. The reset further down
  // then puts the position back to 150.
  EXPECT_TRUE(p.v3->cdda_seek(p.instance, 300));
  EXPECT_TRUE(p.v3->cdda_advance(p.instance, 5));
  EXPECT_TRUE(p.v3->cdda_reset(p.instance, 150));
  const MLVGDROMCDDAStateV3 st = p.state();
  EXPECT_EQ(st.struct_size, 176u);
  EXPECT_EQ(st.current_fad, 150u);
  // Refused plays don't count.
  EXPECT_EQ(p.stats().cdda_plays, 0u);
}

// The end is one past the last track's final sector, so track 3 runs 2000 to 3000. The repeat
// value keeps its low four bits: 0x12 becomes 2. A refused play must change nothing, which is why
// each case starts from a player already in use.
TEST(GdromCdda, PlayTracks) {
  struct Case {
    const char* name;
    std::uint32_t first, last, repeat;
    bool ok;
    std::uint32_t start, end, repeat_kept;
    const char* log;
  } cases[] = {
      {"two tracks", 2, 3, 0, true, 1000, 3000, 0, "CDDA PLAY_TRACKS 2->3 fad=1000->3000 repeat=0 raw=yes"},
      {"one track, repeat masked", 3, 3, 0x12, true, 2000, 3000, 2,
       "CDDA PLAY_TRACKS 3->3 fad=2000->3000 repeat=2 raw=yes"},
      {"data track is not refused", 1, 1, 15, true, 150, 160, 15,
       "CDDA PLAY_TRACKS 1->1 fad=150->160 repeat=15 raw=no"},
      {"first track 0", 0, 3, 0, false, 0, 0, 0, ""},
      {"last below first", 3, 2, 0, false, 0, 0, 0, ""},
      {"no such last track", 2, 9, 0, false, 0, 0, 0, ""},
      {"no such first track", 9, 9, 0, false, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player p;
    ASSERT_TRUE(p.v3->cdda_play_sectors(p.instance, 1500, 1600, 1));  // something to keep or replace
    // Three frames leave the audio cursor inside a sector, so an accepted play has something to
    // reset and a refused one something to preserve.
    ASSERT_EQ(p.mix(3).size(), 6u);
    const MLVGDROMCDDAStateV3 before = p.state();
    const std::size_t logs = p.host.logs.size();
    // A marker in the command state, which shares the play position. An accepted play overwrites
    // it with the start, and a refused one leaves it.
    p.in().command.current_fad = 777;
    EXPECT_EQ(p.v3->cdda_play_tracks(p.instance, c.first, c.last, c.repeat), c.ok);
    const MLVGDROMCDDAStateV3 st = p.state();
    // The play that set the scene is the first one counted.
    EXPECT_EQ(p.stats().cdda_plays, c.ok ? 2u : 1u);
    if (!c.ok) {
      EXPECT_TRUE(same_bytes(st, before));
      EXPECT_EQ(p.host.logs.size(), logs);
      EXPECT_EQ(p.in().command.current_fad, 777u);
      continue;
    }
    EXPECT_EQ(st.playing, 1);
    EXPECT_EQ(st.paused, 0);
    EXPECT_EQ(st.ended, 0);
    EXPECT_EQ(st.sector_mode, 0);
    EXPECT_EQ(st.start_fad, c.start);
    EXPECT_EQ(st.end_fad, c.end);
    EXPECT_EQ(st.repeat, c.repeat_kept);
    EXPECT_EQ(st.current_fad, c.start);
    EXPECT_EQ(st.loaded_fad, c.start);
    EXPECT_EQ(st.frame_index, 0u);
    EXPECT_EQ(p.in().command.current_fad, c.start);
    EXPECT_EQ(p.host.last_log(), c.log);
  }
}

// Sector numbers keep 24 bits and the repeat value 4: 0x01000400 becomes 0x400 = 1024, and 0x21
// becomes 1. Unlike the track play, the end is used as given with nothing added. A start above the
// end is accepted, as is a range that lies in no track.
TEST(GdromCdda, PlaySectorsMasksAndDoesNotCheckTheRange) {
  struct Case {
    std::uint32_t start, end, repeat;
    std::uint32_t want_start, want_end, want_repeat;
    const char* log;
  } cases[] = {
      {0x01000400, 0xFF000500, 0x21, 0x400, 0x500, 1, "CDDA PLAY_SECTORS fad=1024->1280 repeat=1 raw=yes"},
      {2000, 1000, 0, 2000, 1000, 0, "CDDA PLAY_SECTORS fad=2000->1000 repeat=0 raw=yes"},
      {100, 120, 0, 100, 120, 0, "CDDA PLAY_SECTORS fad=100->120 repeat=0 raw=no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    Player p;
    ASSERT_TRUE(p.v3->cdda_play_sectors(p.instance, c.start, c.end, c.repeat));
    const MLVGDROMCDDAStateV3 st = p.state();
    EXPECT_EQ(st.playing, 1);
    EXPECT_EQ(st.sector_mode, 1);
    EXPECT_EQ(st.start_fad, c.want_start);
    EXPECT_EQ(st.end_fad, c.want_end);
    EXPECT_EQ(st.repeat, c.want_repeat);
    EXPECT_EQ(st.current_fad, c.want_start);
    EXPECT_EQ(p.in().command.current_fad, c.want_start);
    EXPECT_EQ(p.host.last_log(), c.log);
    EXPECT_EQ(p.stats().cdda_plays, 1u);
  }
}

// Each tick moves the position by one, and reaching the end either uses up a repeat or stops play.
// With repeat 2, ten of 12 ticks finish the first round, one repeat is left, and the position is
// 1002. Repeat 15 never counts down: 4294967295 ticks over ten sectors leave 5, so 1005.
TEST(GdromCdda, PlayClockRunsTheRangeWithItsRepeats) {
  struct Case {
    const char* name;
    std::uint32_t start, end, repeat, advance;
    std::uint8_t playing, ended;
    std::uint32_t fad, repeat_left;
    std::uint64_t ticks, completions;
  } cases[] = {
      {"inside", 1000, 1010, 0, 4, 1, 0, 1004, 0, 4, 0},
      {"runs out", 1000, 1010, 0, 10, 0, 1, 1010, 0, 10, 1},
      {"runs out early in a long call", 1000, 1010, 0, 1000, 0, 1, 1010, 0, 10, 1},
      {"repeat 2 plays three times", 1000, 1010, 2, 30, 0, 1, 1010, 0, 30, 1},
      {"repeat 2 after one round", 1000, 1010, 2, 12, 1, 0, 1002, 1, 12, 0},
      {"forever", 1000, 1010, 15, 0xFFFFFFFF, 1, 0, 1005, 15, 0xFFFFFFFFull, 0},
      {"empty range ends at once", 1000, 1000, 0, 3, 0, 1, 1000, 0, 1, 1},
      {"empty range forever", 1200, 1100, 15, 0xFFFFFFFF, 1, 0, 1200, 15, 0xFFFFFFFFull, 0},
      {"end below start repeats", 1200, 1100, 3, 10, 0, 1, 1200, 0, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player p;
    ASSERT_TRUE(p.v3->cdda_play_sectors(p.instance, c.start, c.end, c.repeat));
    // Only ticks that were used are counted: a call for 1000 on a ten-sector range adds 10. An
    // empty or reversed range spends one tick on each round, so repeat 3 with the end below the
    // start takes 4 ticks.
    ASSERT_TRUE(p.v3->cdda_advance(p.instance, c.advance));
    const MLVGDROMCDDAStateV3 st = p.state();
    EXPECT_EQ(st.playing, c.playing);
    EXPECT_EQ(st.ended, c.ended);
    EXPECT_EQ(st.current_fad, c.fad);
    EXPECT_EQ(st.repeat, c.repeat_left);
    EXPECT_EQ(st.ticks, c.ticks);
    EXPECT_EQ(st.completions, c.completions);
    EXPECT_EQ(p.in().command.current_fad, c.fad);
    EXPECT_EQ(p.stats().cdda_ticks, c.ticks);
  }
}

TEST(GdromCdda, TheLastTwoSectorsEndPlayAtTheEnd) {
  Player p;
  ASSERT_TRUE(p.v3->cdda_play_tracks(p.instance, 2, 3, 0));
  // Two sectors before the end of 3000: the first tick reaches 2999 and play goes on, the second
  // reaches the end and stops it.
  ASSERT_TRUE(p.v3->cdda_seek(p.instance, 2998));
  ASSERT_TRUE(p.v3->cdda_advance(p.instance, 1));
  EXPECT_EQ(p.state().playing, 1);
  EXPECT_EQ(p.in().command.current_fad, 2999u);
  ASSERT_TRUE(p.v3->cdda_advance(p.instance, 1));
  const MLVGDROMCDDAStateV3 st = p.state();
  EXPECT_EQ(st.playing, 0);
  EXPECT_EQ(st.ended, 1);
  EXPECT_EQ(st.completions, 1u);
  EXPECT_EQ(p.in().command.current_fad, 3000u);
  // a stopped clock moves nothing, not even the command state's position
  p.in().command.current_fad = 5;
  ASSERT_TRUE(p.v3->cdda_advance(p.instance, 10));
  EXPECT_EQ(p.state().ticks, 2u);
  EXPECT_EQ(p.in().command.current_fad, 5u);
}

TEST(GdromCdda, PauseReleaseStopAndSeek) {
  Player p;
  // With tracing on, pause, release, seek and stop each write a line, which last_log then checks.
  p.v1->set_trace(p.instance, true);
  // pause on a stopped player counts and clears ended, but does not pause
  ASSERT_TRUE(p.v3->cdda_play_sectors(p.instance, 1000, 1001, 0));
  ASSERT_TRUE(p.v3->cdda_advance(p.instance, 1));
  ASSERT_EQ(p.state().ended, 1);
  ASSERT_TRUE(p.v3->cdda_pause(p.instance));
  EXPECT_EQ(p.host.last_log(), "TRACE CDDA PAUSE");
  EXPECT_EQ(p.state().paused, 0);
  EXPECT_EQ(p.state().ended, 0);
  ASSERT_TRUE(p.v3->cdda_release(p.instance));
  EXPECT_EQ(p.host.last_log(), "TRACE CDDA RELEASE");
  // Release lifts a pause but doesn't start a player that has stopped.
  EXPECT_EQ(p.state().playing, 0);

  // paused: the clock and the mixer do nothing
  ASSERT_TRUE(p.v3->cdda_play_tracks(p.instance, 2, 2, 3));
  ASSERT_TRUE(p.v3->cdda_advance(p.instance, 2));
  ASSERT_TRUE(p.v3->cdda_pause(p.instance));
  EXPECT_EQ(p.state().paused, 1);
  ASSERT_TRUE(p.v3->cdda_advance(p.instance, 10));
  // One tick from the first play and two from this one. The ten asked for during the pause are not
  // counted.
  EXPECT_EQ(p.state().ticks, 3u);  // a new play keeps counting
  EXPECT_EQ(p.state().current_fad, 1002u);
  EXPECT_TRUE(p.mix(8).empty());
  ASSERT_TRUE(p.v3->cdda_release(p.instance));
  EXPECT_EQ(p.state().paused, 0);
  EXPECT_EQ(p.mix(8).size(), 16u);

  // seek: 24 bits, the command state follows, the flags stay
  ASSERT_TRUE(p.v3->cdda_seek(p.instance, 0x7F0005DC));
  // The seek value 0x7F0005DC loses its top byte and leaves 0x5DC = 1500.
  MLVGDROMCDDAStateV3 st = p.state();
  EXPECT_EQ(p.host.last_log(), "TRACE CDDA SEEK fad=1500");
  EXPECT_EQ(st.current_fad, 1500u);
  EXPECT_EQ(st.loaded_fad, 1500u);
  // The eight frames mixed before the seek had moved the index, and a seek starts at the sector's
  // first frame.
  EXPECT_EQ(st.frame_index, 0u);
  EXPECT_EQ(st.playing, 1);
  EXPECT_EQ(p.in().command.current_fad, 1500u);

  // stop: flags off, cursor unset; range, repeats, mode and position stay
  ASSERT_TRUE(p.v3->cdda_stop(p.instance));
  EXPECT_EQ(p.host.last_log(), "TRACE CDDA STOP");
  st = p.state();
  EXPECT_EQ(st.playing, 0);
  EXPECT_EQ(st.paused, 0);
  EXPECT_EQ(st.ended, 0);
  EXPECT_EQ(st.loaded_fad, 0u);
  EXPECT_EQ(st.raw, 0);
  EXPECT_EQ(st.start_fad, 1000u);
  EXPECT_EQ(st.end_fad, 2000u);
  EXPECT_EQ(st.repeat, 3u);
  EXPECT_EQ(st.sector_mode, 0);
  EXPECT_EQ(st.current_fad, 1500u);

  const MLVGDROMStatsV3 s = p.stats();
  EXPECT_EQ(s.struct_size, 96u);
  EXPECT_EQ(s.phase, 3u);
  // The totals cover both plays. The pause and the release made on the stopped player count like
  // the others, and the one completion belongs to the short first play.
  EXPECT_EQ(s.cdda_plays, 2u);
  EXPECT_EQ(s.cdda_pauses, 2u);
  EXPECT_EQ(s.cdda_releases, 2u);
  EXPECT_EQ(s.cdda_stops, 1u);
  EXPECT_EQ(s.cdda_ticks, 3u);
  EXPECT_EQ(s.cdda_completions, 1u);
  EXPECT_EQ(s.cdda_frames_mixed, 8u);
  EXPECT_EQ(s.cdda_sectors_loaded, 1u);
}

// A request for 1000 frames takes all 588 of sector 1200 and 412 of sector 1201, with no sample
// lost or repeated at the seam. Both channels are compared with the tone.
TEST(GdromCdda, FramesCrossASectorFromTheImage) {
  Player p;
  ASSERT_TRUE(p.v3->cdda_play_tracks(p.instance, 2, 3, 0));
  ASSERT_TRUE(p.v3->cdda_seek(p.instance, 1200));
  const std::vector<std::int16_t> f = p.mix(1000);
  ASSERT_EQ(f.size(), 2000u);
  for (std::uint32_t i = 0; i < 1000; ++i) {
    const std::uint32_t fad = i < 588 ? 1200 : 1201, k = i < 588 ? i : i - 588;
    ASSERT_EQ(f[2 * i], image_sample(fad, k, 0)) << i;
    ASSERT_EQ(f[2 * i + 1], image_sample(fad, k, 1)) << i;
  }
  const MLVGDROMCDDAStateV3 st = p.state();
  EXPECT_EQ(st.loaded_fad, 1201u);
  EXPECT_EQ(st.frame_index, 412u);
  EXPECT_EQ(st.current_fad, 1200u);  // the mixer never moves the play position
  EXPECT_EQ(st.frames_mixed, 1000u);
  // A few samples of the sine round to zero at its crossings, so the count is given a margin
  // instead of an exact number.
  EXPECT_GT(st.frames_nonzero, 990u);
  EXPECT_EQ(st.sectors_loaded, 2u);
  EXPECT_EQ(st.source_track, 2u);
  EXPECT_EQ(st.encoding, 1u);
  EXPECT_EQ(st.byte_order, 1u);
  EXPECT_EQ(st.raw, 1);
}

// One call ends before the next sector's first frame, which the next call
// makes as its first: that frame is checked against the play clock as it
// stands when the host asks for it. At the end of a repeated range the clock
// has gone back to the start by then, and the audio follows it there.
TEST(GdromCdda, ABatchEndsBeforeTheNextSectorBegins) {
  Player p;
  ASSERT_TRUE(p.v3->cdda_play_sectors(p.instance, 1000, 1002, 1));
  std::vector<std::int16_t> f(2 * 64);
  ASSERT_EQ(p.v3->cdda_mix_frames(p.instance, f.data(), 64, false), 64u);
  // 64 frames are done and this takes 514 more, which leaves exactly 10 in the sector.
  EXPECT_EQ(p.mix(588 - 64 - 10).size(), 2u * (588 - 64 - 10));
  EXPECT_EQ(p.v3->cdda_mix_frames(p.instance, f.data(), 64, false), 10u) << "the rest of sector 1000";
  // The cursor already names the next sector when the short call returns, but none of its frames
  // has been made.
  EXPECT_EQ(p.state().loaded_fad, 1001u);
  EXPECT_EQ(p.state().frame_index, 0u);
  ASSERT_TRUE(p.v3->cdda_advance(p.instance, 1));
  EXPECT_EQ(p.v3->cdda_mix_frames(p.instance, f.data(), 64, false), 64u) << "sector 1001 begins a call";
  EXPECT_EQ(f[0], image_sample(1001, 0, 0));
  // The 64 frames already taken and these 524 complete sector 1001, the last one in the range.
  EXPECT_EQ(p.mix(588 - 64).size(), 2u * (588 - 64));
  // the range is done and the clock repeats it before the next call: the
  // audio goes back to the start with it, from the sector's first frame
  ASSERT_TRUE(p.v3->cdda_advance(p.instance, 1));
  EXPECT_EQ(p.state().current_fad, 1000u);
  ASSERT_EQ(p.v3->cdda_mix_frames(p.instance, f.data(), 64, false), 64u);
  EXPECT_EQ(f[0], image_sample(1000, 0, 0));
  // Sample 126 is the left channel of frame 63, so the whole batch comes from sector 1000 and not
  // just its beginning.
  EXPECT_EQ(f[2 * 63], image_sample(1000, 63, 0));
  EXPECT_EQ(p.state().loaded_fad, 1000u);
}

// The mixer follows the play clock when its cursor is more than two sectors behind. Here 1004 -
// 1001 = 3, so it jumps to 1004. Free running ignores the gap and plays 1001. In the last part the
// gap is 1003 - 1001 = 2, and the cursor stays.
TEST(GdromCdda, AudioBehindThePositionJumpsUnlessFreeRunning) {
  for (bool free_running : {false, true}) {
    SCOPED_TRACE(free_running);
    Player p;
    ASSERT_TRUE(p.v3->cdda_play_sectors(p.instance, 1000, 1100, 0));
    ASSERT_EQ(p.mix(588, free_running).size(), 2u * 588);  // sector 1000 done, cursor at 1001
    ASSERT_TRUE(p.v3->cdda_advance(p.instance, 4));        // position 1004: audio 3 behind
    const std::vector<std::int16_t> f = p.mix(1, free_running);
    ASSERT_EQ(f.size(), 2u);
    const std::uint32_t fad = free_running ? 1001 : 1004;
    EXPECT_EQ(f[0], image_sample(fad, 0, 0));
    EXPECT_EQ(p.state().loaded_fad, fad);
  }
  // two behind is close enough
  Player p;
  ASSERT_TRUE(p.v3->cdda_play_sectors(p.instance, 1000, 1100, 0));
  ASSERT_EQ(p.mix(588).size(), 2u * 588);
  ASSERT_TRUE(p.v3->cdda_advance(p.instance, 3));
  ASSERT_EQ(p.mix(1).size(), 2u);
  EXPECT_EQ(p.state().loaded_fad, 1001u);
}

TEST(GdromCdda, AnUnreadableSectorEndsTheBatch) {
  Player p;
  // FAD 500 is in no track: the first frame already fails, and each call
  // that asks for it counts
  ASSERT_TRUE(p.v3->cdda_play_sectors(p.instance, 500, 600, 0));
  EXPECT_TRUE(p.mix(64).empty());
  EXPECT_TRUE(p.mix(64).empty());
  MLVGDROMStatsV3 s = p.stats();
  // mix gives up after the first call that writes nothing, so the two attempts make two failed
  // reads.
  EXPECT_EQ(s.cdda_unmapped_reads, 2u);
  EXPECT_EQ(s.cdda_frames_mixed, 0u);
  // a range across two tracks: the analysis starts again on track 3
  ASSERT_TRUE(p.v3->cdda_play_sectors(p.instance, 1999, 2001, 0));
  // 588 frames from 1999 and 112 from 2000, so the batch ends inside track 3 although the play
  // clock has not moved.
  EXPECT_EQ(p.mix(700).size(), 2u * 700);  // 1999 then 2000, track 3 begins
  EXPECT_EQ(p.state().source_track, 3u);

  // an image that lost its audio after the load: read failures, no frames
  Player q;
  ASSERT_TRUE(q.v3->cdda_play_tracks(q.instance, 2, 2, 0));
  q.in().image.close();
  // Just 100 bytes of audio are left, less than one sector of 2352, so the first sector of track 2
  // can't be read whole. This counts as a read failure, apart from the unmapped reads above.
  std::filesystem::resize_file(q.dir.path("audio.img"), kAudioBase + 100);
  EXPECT_TRUE(q.mix(10).empty());
  EXPECT_EQ(q.stats().cdda_read_failures, 1u);
}

// The image lost its sector 1002 after the load; a play of 1000 to 1002 with
// one repeat, free-running: the lost sector is silence for its 588 frames
// (every call asking for it answers none and counts), and the repeat plays
// the sectors before it again.
TEST(GdromCdda, ASectorThatCannotBeReadIsSilenceForItsLengthAndTheRepeatPlays) {
  Player p;
  p.in().image.close();
  // Sectors 1000 and 1001 stay whole, and 1002 keeps 1000 of its 2352 bytes.
  std::filesystem::resize_file(p.dir.path("audio.img"), kAudioBase + 2 * 2352 + 1000);
  ASSERT_TRUE(p.v3->cdda_play_sectors(p.instance, 1000, 1003, 1));
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint32_t fad = 1000; fad < 1003; ++fad) {
      SCOPED_TRACE("pass " + std::to_string(pass) + " fad " + std::to_string(fad));
      if (fad == 1002) {
        std::int16_t f[2 * 64];
        // Each failed call stands for one frame of silence even though it asks for 64, so it takes
        // 588 calls to get past the sector.
        for (int k = 0; k < 588; ++k) ASSERT_EQ(p.v3->cdda_mix_frames(p.instance, f, 64, true), 0u) << k;
      } else {
        const std::vector<std::int16_t> f = p.mix(588, true);
        ASSERT_EQ(f.size(), 2u * 588);
        for (std::uint32_t k = 0; k < 588; ++k) ASSERT_EQ(f[2 * k], image_sample(fad, k, 0)) << k;
      }
      // One tick for each sector keeps the clock level with the audio. The third tick of the first
      // pass reaches 1003 and sends the position back to 1000.
      ASSERT_TRUE(p.v3->cdda_advance(p.instance, 1));
    }
  }
  const MLVGDROMStatsV3 s = p.stats();
  // Two passes with 588 failed calls each make 1176, while the two readable sectors give 2 * 2 *
  // 588 = 2352 frames. The six ticks use up the range and its repeat, so play has stopped.
  EXPECT_EQ(s.cdda_read_failures, 2u * 588);
  EXPECT_EQ(s.cdda_frames_mixed, 2u * 2 * 588);
  EXPECT_EQ(p.state().playing, 0);
}

TEST(GdromCdda, ResetAndLoadStartThePlayerAfresh) {
  Player p;
  p.v1->set_trace(p.instance, true);
  ASSERT_TRUE(p.v3->cdda_play_tracks(p.instance, 2, 3, 15));
  ASSERT_EQ(p.mix(600).size(), 1200u);
  ASSERT_TRUE(p.v3->cdda_advance(p.instance, 1500));
  ASSERT_TRUE(p.v3->cdda_pause(p.instance));
  MLVGDROMCDDAStateV3 st = p.state();
  // These counters have to be above zero here, or finding them zero after the reset would prove
  // nothing.
  ASSERT_GT(st.encoding_checks, 0u);
  ASSERT_GT(st.byte_order_sectors, 0u);

  ASSERT_TRUE(p.v3->cdda_reset(p.instance, 1234));
  EXPECT_EQ(p.host.last_log(), "TRACE CDDA reset current-fad=1234");
  // A reset player is zero in every field apart from its size word and its position, so this
  // record can be compared byte for byte.
  MLVGDROMCDDAStateV3 fresh{};
  fresh.struct_size = 176;
  fresh.current_fad = 1234;
  EXPECT_TRUE(same_bytes(p.state(), fresh));
  EXPECT_EQ(p.in().command.current_fad, 1234u);
  MLVGDROMStatsV3 s = p.stats();
  EXPECT_EQ(s.cdda_plays, 1u);  // the instance counters stay
  EXPECT_EQ(s.cdda_pauses, 1u);
  // The tick count goes back to zero with the player, while plays and pauses are kept for the
  // instance.
  EXPECT_EQ(s.cdda_ticks, 0u);

  // a load stops play and puts both positions on the boot track, untraced
  ASSERT_TRUE(p.v3->cdda_play_tracks(p.instance, 2, 2, 0));
  p.host.logs.clear();
  ASSERT_TRUE(p.load(audio_map(p.dir)));
  fresh.current_fad = 150;
  EXPECT_TRUE(same_bytes(p.state(), fresh));
  EXPECT_EQ(p.in().command.current_fad, 150u);
  // Tracing is still on, so a reset message during the load would show up here.
  for (const std::string& line : p.host.logs) EXPECT_EQ(line.find("CDDA reset"), std::string::npos) << line;

  // the descriptor's reset too, silently
  ASSERT_TRUE(p.v3->cdda_play_tracks(p.instance, 3, 3, 0));
  p.host.logs.clear();
  descriptor()->reset(p.instance);
  EXPECT_TRUE(same_bytes(p.state(), fresh));
  EXPECT_EQ(p.in().command.current_fad, 150u);
  EXPECT_TRUE(p.host.logs.empty());
  // The three plays of this test, counted across a player reset, a load and the descriptor's
  // reset.
  EXPECT_EQ(p.stats().cdda_plays, 3u);

  // and creation
  Player q(false);
  // An instance that never loaded a map also starts at FAD 150.
  fresh.current_fad = 150;
  EXPECT_TRUE(same_bytes(q.state(), fresh));
}

TEST(GdromCdda, TheStateRecordCopiesThePlayer) {
  Player p;
  ASSERT_TRUE(p.v3->cdda_play_tracks(p.instance, 2, 3, 4));
  ASSERT_EQ(p.mix(700).size(), 1400u);
  ASSERT_TRUE(p.v3->cdda_advance(p.instance, 7));
  p.s().struct_size = 0;  // the record's own size word is always 176
  MLVGDROMCDDAStateV3 out;
  // Filled with a pattern so that a byte the call leaves unwritten differs from the player's own.
  std::memset(&out, 0xEE, sizeof out);
  ASSERT_TRUE(p.v3->get_cdda_state_v3(p.instance, &out));
  EXPECT_EQ(out.struct_size, 176u);
  out.struct_size = 0;
  // Starts at playing, behind the 4-byte size word, because that word was cleared in the live
  // player and isn't copied from it.
  EXPECT_EQ(std::memcmp(&out.playing, &p.s().playing, sizeof out - 4), 0);
  EXPECT_EQ(out.current_fad, 1007u);
  EXPECT_EQ(out.ticks, 7u);
  EXPECT_EQ(out.loaded_fad, 1001u);
  // 700 frames are one full sector and 112 frames of the next, so the cursor stands in 1001 while
  // the clock is at 1007.
  EXPECT_EQ(out.frame_index, 112u);
  EXPECT_EQ(out.repeat, 4u);

  p.v1->print_stats(p.instance);
  EXPECT_NE(p.host.last_log().find(" cdda=play1/pause0/rel0/stop0/ticks7/pcm700"), std::string::npos)
      << p.host.last_log();
}

// The log service runs while cdda_play_tracks is still inside the plugin. Calls made from there
// must return at once with false or 0, since waiting for a lock their own caller holds would never
// end. Each is counted as a re-entry, and the outer play still succeeds.
TEST(GdromCdda, ASlotReenteredFromAHostServiceAnswersAtOnce) {
  Player p;
  bool inner = true;
  std::uint32_t inner_frames = 99;
  std::int16_t frames[2];
  p.host.on_log = [&](const std::string& line) {
    if (line.find("PLAY_TRACKS") == std::string::npos) return;
    // Both results start with values a refusal doesn't give, true and 99, so the checks also prove
    // that the hook ran.
    inner = p.v3->cdda_pause(p.instance);
    inner_frames = p.v3->cdda_mix_frames(p.instance, frames, 1, false);
  };
  ASSERT_TRUE(p.v3->cdda_play_tracks(p.instance, 2, 2, 0));
  EXPECT_FALSE(inner);
  EXPECT_EQ(inner_frames, 0u);
  EXPECT_EQ(p.in().reentries, 2u);
  EXPECT_EQ(p.stats().cdda_pauses, 0u);
  // The hook refers to local variables that are destroyed before p, so it is removed once it has
  // done its work.
  p.host.on_log = nullptr;
  EXPECT_TRUE(p.v3->cdda_pause(p.instance));  // the next call works
  EXPECT_EQ(p.state().paused, 1);
}

}  // namespace
}  // namespace mlv::gdplug::test
