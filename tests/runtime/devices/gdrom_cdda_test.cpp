/*
 * Tests CD audio playback with the built-in player: the play commands, the two clocks that move
 * the position, the mixer, the WAV capture and the statistics line. Two positions run side by
 * side. The clock moves current_fad sector by sector and decides when a play repeats or ends,
 * while the mixer walks its own cursor through the sectors, 588 stereo frames each. When the host
 * paces the device clock the cursor runs freely; otherwise it is pulled to the clock's sector.
 * Many tests therefore step the clock and mix frames separately to see which of the two moved
 * what.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cdda_disc.h"
#include "runtime/core/time/cdda_clock.h"

using namespace devtest;

namespace {

// A runtime with the audio disc loaded and the drive initialised. bios and gd refer into *rt, so
// rt must come before them and must not be replaced during a test.
struct Player {
  CddaDisc disc;
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  Bios bios{*rt};
  GDHleState& gd = rt->gd;
  Player() {
    load_map(*rt, disc.map);
    capture_stdout([&] { bios.call(3); });
  }
  // send + exec + check; the status the check returns.
  u32 command(u32 code, u32 p0 = 0, u32 p1 = 0, u32 p2 = 0) {
    u32 status = 0;
    capture_stdout([&] { status = bios.run(code, p0, p1, p2); });
    return status;
  }
  // Moves the play position directly, one sector a call, with neither the guest nor the host clock
  // involved.
  void steps(u32 n) {
    for (u32 i = 0; i < n; ++i) gd_cdda_advance_one_sector(*rt);
  }
  // Mixes n frames; the frames added, one pair each.
  std::vector<std::pair<double, double>> mix(u32 n) {
    std::vector<std::pair<double, double>> out;
    capture_stdout([&] {
      for (u32 i = 0; i < n; ++i) {
        // Starts from non-zero values and takes them off again, so a mixer that overwrote the
        // frame instead of adding to it would be off by 0.5.
        double l = 0.5, r = -0.5;
        dc_gdrom_mix_cdda_frame(*rt, l, r);
        out.emplace_back(l - 0.5, r + 0.5);
      }
    });
    return out;
  }
  std::string stats() {
    return capture_stdout([&] { dc_gdrom_print_stats(*rt); });
  }
};

}  // namespace

TEST(CddaPlayer, PlayTracksRunsToTheLastTracksEndAndRepeats) {
  // Tracks 2 and 3 cover FAD 160 to 179, 20 sectors. The repeat count is extra passes, so 2 gives
  // 3 x 20 = 60 steps, and 15 repeats without end.
  struct Case {
    u32 repeat;
    u32 steps_to_end;  // 0: never ends
  } cases[] = {{0, 20}, {2, 60}, {15, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repeat);
    Player p;
    ASSERT_EQ(p.command(0x14, 2, 3, c.repeat), kGdStatusComplete);
    EXPECT_EQ(p.gd.cdda_start_fad, 160u);
    EXPECT_EQ(p.gd.cdda_end_fad, 180u);
    EXPECT_EQ(p.gd.current_fad, 160u);
    EXPECT_EQ(p.gd.cdda_repeat, c.repeat);
    EXPECT_EQ(p.gd.cdda_raw, 1u);
    // Stops one step short of the end, so the loop can demand that the player is still playing.
    // The endless case is followed for 1000 steps, 50 passes.
    const u32 until = c.steps_to_end ? c.steps_to_end - 1 : 1000;
    u32 highest = 0;
    for (u32 i = 0; i < until; ++i) {
      p.steps(1);
      highest = std::max(highest, p.gd.current_fad);
      ASSERT_TRUE(p.gd.cdda_playing) << i;
    }
    // cdda_end_fad is exclusive: 180 is never seen while playing, only after the last step has
    // ended the play.
    EXPECT_EQ(highest, 179u);  // track 3's end FAD is played
    if (!c.steps_to_end) continue;
    p.steps(1);
    EXPECT_FALSE(p.gd.cdda_playing);
    EXPECT_TRUE(p.gd.cdda_ended);
    EXPECT_EQ(p.gd.current_fad, 180u);
    // Three passes still count as one completion, because a repeat is not an end.
    EXPECT_EQ(p.gd.cdda_completions, 1u);
    EXPECT_EQ(p.gd.cdda_ticks, c.steps_to_end);
    const u32 dest = 0x8C200000u;
    p.command(0x22, 0, 4, dest);
    EXPECT_EQ(dc_read8(*p.rt, dest + 1), 0x13);  // audio status: ended
  }
}

TEST(CddaPlayer, PlayTracksRefusals) {
  // A first track of 0, a reversed range, a last track that is not on the disc, and both missing.
  struct Case {
    u32 first, last;
  } cases[] = {{0, 3}, {3, 2}, {2, 9}, {9, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "->" << c.last);
    Player p;
    // A valid play runs first, so the test shows that a refused one stops it. It is stopped, not
    // ended: cdda_ended stays clear.
    p.command(0x14, 2, 2, 0);
    ASSERT_TRUE(p.gd.cdda_playing);
    EXPECT_EQ(p.command(0x14, c.first, c.last, 0), kGdStatusError);
    EXPECT_FALSE(p.gd.cdda_playing);
    EXPECT_FALSE(p.gd.cdda_paused);
    EXPECT_FALSE(p.gd.cdda_ended);
  }
}

TEST(CddaPlayer, PlaySectorsPauseReleaseAndStop) {
  Player p;
  std::string out = capture_stdout([&] { gd_cdda_play_sectors(*p.rt, 165, 165, 1); });
  EXPECT_EQ(out, "[GDROM] CDDA PLAY_SECTORS fad=165->165 repeat=1 raw=yes\n");
  EXPECT_TRUE(p.gd.cdda_sector_mode);
  p.steps(1);  // end <= start: repeats on the first step
  EXPECT_TRUE(p.gd.cdda_playing);
  // The repeat count is used up by the jump back to the start, so the next step finds none left
  // and ends the play.
  EXPECT_EQ(p.gd.cdda_repeat, 0u);
  EXPECT_EQ(p.gd.current_fad, 165u);
  p.steps(1);
  EXPECT_TRUE(p.gd.cdda_ended);

  p.command(0x15, 160, 170, 0);
  p.steps(3);
  p.command(0x16);  // PAUSE keeps the position
  EXPECT_TRUE(p.gd.cdda_paused);
  p.steps(5);
  EXPECT_EQ(p.gd.current_fad, 163u);
  // The five steps made while paused add nothing. The 5 ticks are the two of the first play and
  // the three before the pause; a new play does not clear the count.
  EXPECT_EQ(p.gd.cdda_ticks, 5u);
  p.command(0x17);
  EXPECT_FALSE(p.gd.cdda_paused);
  p.steps(1);
  EXPECT_EQ(p.gd.current_fad, 164u);
  // Unlike PAUSE, STOP gives up the position and forgets the sector format.
  p.command(0x21);
  EXPECT_FALSE(p.gd.cdda_playing);
  EXPECT_EQ(p.gd.cdda_cursor_fad, 0u);
  EXPECT_EQ(p.gd.cdda_raw, 0u);
}

TEST(CddaClock, GuestCyclesAdvanceAtSeventyFiveSectorsASecond) {
  // Each case adds cycles x 75 and takes out whole multiples of the clock rate. At 200 MHz,
  // 2666667 x 75 = 200000025, one sector with 25 left over; 2666666 cycles stay 50 short. When the
  // host paces the clock or the player is paused, the remainder does not grow either.
  struct Case {
    const char* what;
    u64 hz;
    u8 device_clock, host;
    bool paused;
    u64 cycles;
    u32 sectors;
    u64 remainder;
  } cases[] = {
      {"one sector at 200 MHz", 200000000, 0, 0, false, 2666667, 1, 25},
      {"rate 0 counts as 200 MHz", 0, 0, 0, false, 2666667, 1, 25},
      {"one second", 200000000, 1, 0, false, 200000000, 75, 0},
      {"just short", 200000000, 0, 0, false, 2666666, 0, 199999950},
      {"host-paced device clock", 200000000, 1, 1, false, 200000000, 0, 0},
      {"paused", 200000000, 0, 0, true, 200000000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player p;
    // The range is long enough for the 75 sectors of a full second, so no case reaches its end.
    p.command(0x15, 160, 400, 0);
    if (c.paused) p.command(0x16);
    p.rt->sh4_clock_hz = c.hz;
    p.rt->device_clock_enabled = c.device_clock;
    p.rt->device_clock_host = c.host;
    dc_gdrom_tick(*p.rt, c.cycles);
    EXPECT_EQ(p.gd.current_fad, 160u + c.sectors);
    EXPECT_EQ(p.gd.cdda_guest_remainder, c.remainder);
  }
}

TEST(CddaClock, HostTimeNeverCountsPausedTime) {
  Player p;
  p.rt->device_clock_enabled = 1;
  p.rt->device_clock_host = 1;
  p.command(0x15, 160, 400, 0);
  const u64 t0 = 5000000000ull;
  dc_gdrom_sync_host(*p.rt, t0);  // starts the measurement
  EXPECT_EQ(p.gd.current_fad, 160u);
  dc_gdrom_sync_host(*p.rt, t0 + 1000000000ull);
  EXPECT_EQ(p.gd.current_fad, 235u);
  // Another 10 ms is only 0.75 of a sector: the position stays, and 10000000 x 75 is kept as the
  // remainder.
  dc_gdrom_sync_host(*p.rt, t0 + 1010000000ull);
  EXPECT_EQ(p.gd.current_fad, 235u);
  EXPECT_EQ(p.gd.cdda_host_remainder, 750000000u);
  // A time earlier than the last one changes nothing, the stored time included; moving that back
  // would count the same interval twice.
  dc_gdrom_sync_host(*p.rt, t0 + 900000000ull);  // behind: nothing
  EXPECT_EQ(p.gd.cdda_host_last_ns, t0 + 1010000000ull);
  // Two seconds of guest cycles would be 150 sectors if both clocks counted.
  dc_gdrom_tick(*p.rt, 400000000);  // the guest clock stands aside
  EXPECT_EQ(p.gd.current_fad, 235u);

  p.command(0x16);
  // During a pause the stored time still moves on, but no sectors are added.
  dc_gdrom_sync_host(*p.rt, t0 + 3000000000ull);
  EXPECT_EQ(p.gd.cdda_host_last_ns, t0 + 3000000000ull);
  p.command(0x17);
  // The six seconds since the last sync would be 450 sectors and run past the end at 400. The
  // first sync after a release only sets a new starting time.
  dc_gdrom_sync_host(*p.rt, t0 + 9000000000ull);  // a new measurement, no catching up
  EXPECT_EQ(p.gd.current_fad, 235u);
  dc_gdrom_sync_host(*p.rt, t0 + 9000000000ull + 40000000ull);
  EXPECT_EQ(p.gd.current_fad, 238u);  // 40 ms + the 10 ms kept: 3.75 sectors
}

TEST(CddaMixer, BuiltInPlayerMixesTheSectorsSampleForSample) {
  // The two tracks are stored in opposite byte orders, and both must come out as the same tone
  // formula for their own sectors.
  struct Case {
    u32 track, fad;
    const char* order;
  } cases[] = {{2, 160, "/le/"}, {3, 170, "/be/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track);
    Player p;
    p.command(0x14, c.track, c.track, 0);
    // The clock is not stepped here, yet the cursor still crosses from the first sector into the
    // second after 588 frames.
    const auto frames = p.mix(2 * 588);
    for (u32 i = 0; i < frames.size(); ++i) {
      const u32 fad = c.fad + i / 588, k = i % 588;
      ASSERT_EQ(frames[i].first, tone_sample(fad, k, 0)) << i;
      ASSERT_EQ(frames[i].second, tone_sample(fad, k, 1)) << i;
    }
    EXPECT_EQ(p.gd.cdda_cursor_fad, c.fad + 2);
    // Index 0 together with a cursor two sectors on means that the second sector was used up
    // completely.
    EXPECT_EQ(p.gd.cdda_frame_index, 0u);
    EXPECT_EQ(p.gd.cdda_frames_mixed, 2u * 588);
    // The tone passes through zero now and then, so the count of non-zero frames falls a little
    // below 588 a sector.
    EXPECT_GT(p.gd.cdda_frames_nonzero, 2u * 580);
    EXPECT_EQ(p.gd.cdda_sectors_loaded, 2u);
    const std::string line = p.stats();
    // The first two figures are sectors loaded and frames mixed, 2 and 2 x 588.
    EXPECT_NE(line.find("| cdda-pcm=raw/2/1176/"), std::string::npos) << line;
    EXPECT_NE(line.find("| cdda-src=T" + std::to_string(c.track) + "/" + std::to_string(c.fad + 2) + "/0/raw/2/"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(c.order), std::string::npos) << line;
  }
}

TEST(CddaMixer, AddsNothingWithoutADiscMapOrWhileIdleOrPaused) {
  auto rt = std::make_unique<DCRuntime>();
  // Playing is set by hand, so the missing map is the only thing that keeps the mixer from
  // starting. It must leave the frame, the counters and the cursor untouched.
  rt->gd.cdda_playing = 1;
  rt->gd.cdda_end_fad = 1000;
  double l = 3, r = 4;
  dc_gdrom_mix_cdda_frame(*rt, l, r);
  EXPECT_EQ(l, 3);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(rt->gd.cdda_frames_mixed, 0u);
  EXPECT_EQ(rt->gd.cdda_cursor_fad, 0u);

  Player p;
  EXPECT_EQ(p.mix(10)[5].first, 0);
  p.command(0x14, 2, 2, 0);
  p.command(0x16);
  const auto frames = p.mix(10);
  EXPECT_EQ(frames[3].first, 0);
  EXPECT_EQ(p.gd.cdda_frames_mixed, 0u);
}

TEST(CddaMixer, CursorFollowsTheClockUnlessFreeRunning) {
  // After 588 frames the cursor is at 161 and five steps put the clock at 165. Guest-clocked, the
  // cursor jumps to 165; free-running, it goes on at 161.
  for (u8 host : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(host));
    Player p;
    p.rt->device_clock_enabled = host;
    p.rt->device_clock_host = host;
    p.command(0x15, 160, 170, 0);
    p.mix(588);
    p.steps(5);  // the clock runs ahead of the cursor
    const auto f = p.mix(1);
    const u32 fad = host ? 161 : 165;
    EXPECT_EQ(f[0].first, tone_sample(fad, 0, 0));
    EXPECT_EQ(p.gd.cdda_cursor_fad, fad);
    EXPECT_EQ(p.gd.cdda_frame_index, 1u);
  }
  Player p;  // a cursor before the range start or past its end is brought back
  p.command(0x15, 166, 168, 0);
  p.gd.cdda_cursor_fad = 164;
  p.mix(1);
  EXPECT_EQ(p.gd.cdda_cursor_fad, 166u);
  // The end FAD is exclusive, so a cursor equal to it is already outside and returns to 166.
  p.gd.cdda_cursor_fad = 168;
  p.gd.cdda_frame_index = 0;
  p.mix(1);
  EXPECT_EQ(p.gd.cdda_cursor_fad, 166u);
}

TEST(CddaMixer, CutSectorIsSilentAndEarlierSectorsStillSound) {
  // The file holds 10 data sectors, then five whole audio sectors, FAD 160 to 164, and 1000 bytes
  // of the sixth.
  Player p;
  // the image ends half-way through FAD 165
  std::filesystem::resize_file(p.disc.image, 10 * 2048 + 5 * 2352 + 1000);
  // Free-running, so the cursor reaches FAD 165 by mixing alone, without steps of the clock.
  p.rt->device_clock_enabled = p.rt->device_clock_host = 1;
  p.command(0x15, 164, 170, 0);
  const auto a = p.mix(2 * 588);
  EXPECT_EQ(a[10].first, tone_sample(164, 10, 0));
  for (u32 i = 588; i < 2 * 588; ++i) ASSERT_EQ(a[i].first, 0) << i;
  EXPECT_EQ(p.gd.cdda_read_failures, 588u) << "each frame of the cut sector asked for it";
  EXPECT_EQ(p.gd.cdda_frames_mixed, 588u);
  // A failed read must not spoil later ones: a new play of a whole sector sounds again, and the
  // frame count goes on from 588 to 1176.
  p.command(0x15, 160, 163, 0);
  const auto b = p.mix(588);
  EXPECT_EQ(b[100].first, tone_sample(160, 100, 0));
  EXPECT_EQ(b[100].second, tone_sample(160, 100, 1));
  EXPECT_EQ(p.gd.cdda_frames_mixed, 2u * 588);
}

// A play of FAD 160 to 167 with a gap at 162 and 163 (in no track) and one
// repeat, the clock one sector every 588 frames: host-paced as guest-clocked,
// the gap is silent for its two sectors and everything after it sounds, the
// repeat included. Each frame that asked for the gap counts.
TEST(CddaMixer, APlayGoesOnPastSectorsThatCannotBeHad) {
  for (u8 host : {1, 0}) {
    SCOPED_TRACE(host ? "host-paced" : "guest-clocked");
    Player p;
    // Only the map has the gap. In the file, track 4 follows directly after the two sectors of
    // track 2, so its base is 10 x 2048 + 2 x 2352.
    p.disc.tracks = {
        {1, 1, 1, 150, 159, 0, 2048, 0, 2048},
        {1, 2, 0, 160, 161, 10 * 2048, 2352, 0, 2352},
        {1, 4, 0, 164, 169, 10 * 2048 + 2 * 2352, 2352, 0, 2352},
    };
    p.disc.write_audio_image();
    p.disc.write_map(p.disc.map_text());
    // Loaded again because the constructor has already read the disc's first map.
    load_map(*p.rt, p.disc.map);
    p.rt->device_clock_enabled = host;
    p.rt->device_clock_host = host;
    p.command(0x15, 160, 168, 1);
    for (int pass = 0; pass < 2; ++pass) {
      for (u32 fad = 160; fad < 168; ++fad) {
        const auto f = p.mix(588);
        const bool gap = fad == 162 || fad == 163;
        for (u32 k = 0; k < 588; ++k) {
          ASSERT_EQ(f[k].first, gap ? 0 : tone_sample(fad, k, 0)) << "pass " << pass << " fad " << fad << " " << k;
          ASSERT_EQ(f[k].second, gap ? 0 : tone_sample(fad, k, 1)) << "pass " << pass << " fad " << fad << " " << k;
        }
        // One step per 588 frames keeps the clock level with the cursor. After 16 steps the single
        // repeat is used up and the play has ended.
        p.steps(1);
      }
    }
    EXPECT_EQ(p.gd.cdda_playing, 0u);
    // Six of the eight sectors sound in each of two passes, 7056 frames. The two gap sectors count
    // 2352 unmapped reads, one for each silent frame.
    EXPECT_EQ(p.gd.cdda_frames_mixed, 2u * 6 * 588);
    EXPECT_EQ(p.gd.cdda_unmapped_reads, 2u * 2 * 588);
    EXPECT_EQ(p.gd.cdda_sectors_loaded, 2u * 6);
  }
}

TEST(CddaCapture, CapturesWhatIsMixedAndPublishesItAsAWav) {
  Player p;
  const std::string wav = p.disc.dir.file("cdda.wav");
  EXPECT_FALSE(dc_gdrom_flush_cdda_wav(*p.rt));  // no path
  dc_gdrom_set_cdda_wav_path(*p.rt, wav);
  EXPECT_NE(p.rt->wav_capture_start, 0u);
  EXPECT_FALSE(dc_gdrom_flush_cdda_wav(*p.rt));  // nothing captured
  p.command(0x14, 3, 3, 0);
  p.mix(300);
  // 300 frames of two 16-bit samples make 1200 bytes; the WAV file puts a 44-byte header in front.
  ASSERT_EQ(p.rt->cdda_wav_pcm.size(), 1200u);
  ASSERT_TRUE(dc_gdrom_flush_cdda_wav(*p.rt));
  std::ifstream f(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44u + 1200u);
  EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
  for (u32 k = 0; k < 300; ++k) {
    // The bytes go through u8 first, since a negative char would spread its sign over the high
    // half. The file is little-endian although track 3 is stored big-endian.
    const auto l = static_cast<i16>(static_cast<u8>(bytes[44 + 4 * k]) | static_cast<u8>(bytes[45 + 4 * k]) << 8);
    ASSERT_EQ(l, tone_sample(170, k, 0)) << k;
  }
  EXPECT_EQ(p.rt->cdda_wav_pcm.size(), 1200u);  // flushing keeps the capture
}

TEST(CddaStats, LineGolden) {
  auto rt = std::make_unique<DCRuntime>();
  // A runtime that has had no requests prints no statistics line.
  EXPECT_EQ(capture_stdout([&] { dc_gdrom_print_stats(*rt); }), "");
  Player p;
  capture_stdout([&] {  // the request stays unretired
    p.bios.send(0x14, 2, 3, 1);
    p.bios.exec();
  });
  p.steps(3);
  // The clock has gone three steps to 163 while the cursor in cdda-src is still at 160. No frame
  // was mixed, so the source fields show track 0 and their unset forms.
  EXPECT_EQ(p.stats(),
            "[GDROM HLE] requests=1 | execs=1 | sector-reads=0 | bytes=0 | current-fad=163 | status=2 | command=0x0"
            " | cdda=play start=160 end=180 ticks=3 completions=0 | cdda-clock=guest75 | cdda-pcm=raw/0/0/0/0/0"
            " | cdda-src=T0/160/0/?raw/0/0/0/x0/r0/d0/?le/0/0/0 | polls=0/0/0\n");

  // The fields are set by hand to reach each word of the line. Paused takes precedence over
  // playing, and the error status is printed as signed, -1.
  struct Case {
    u8 playing, paused, ended;
    u32 status, command;
    const char* part;
  } cases[] = {
      {1, 1, 0, 2, 0, "| cdda=pause start="},
      {0, 0, 1, 2, 0, "| cdda=done start="},
      {0, 0, 0, 2, 0, "| cdda=idle start="},
      {0, 0, 0, kGdStatusError, 0x1C, "| status=-1 | command=0x1C |"},
  };
  for (const Case& c : cases) {
    p.gd.cdda_playing = c.playing;
    p.gd.cdda_paused = c.paused;
    p.gd.cdda_ended = c.ended;
    p.gd.status = c.status;
    p.gd.command = c.command;
    const std::string line = p.stats();
    EXPECT_NE(line.find(c.part), std::string::npos) << line;
  }
  p.rt->device_clock_enabled = p.rt->device_clock_host = 1;
  EXPECT_NE(p.stats().find("| cdda-clock=host75 |"), std::string::npos);
}
