/*
 * Runs generated audio sectors through the CD-DA loader and checks what it decides about byte
 * order and scrambling, what it repairs and what ends up in the buffer. A typical case appends
 * sectors to a FakeDisc, passes a view of a CddaRig to cdda_load_sector, then reads the rig's
 * members, the disc's read count and the log text. The view reaches the rig's own members, so
 * decisions and totals carry over from one load to the next. Load order therefore matters within a
 * case, and the table-driven tests build a new rig for each row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cdda_rig.h"

using namespace mlv::gdrom;
using namespace mlv::gdrom::test;

namespace {

// Loads each sector of a one-track disc in turn; the log of all the loads.
std::string load_all(CddaRig& rig, FakeDisc& disc, std::uint32_t first, std::uint32_t count) {
  std::ostringstream log;
  // The upper bound is exclusive: first 1000 with count 3 loads FADs 1000, 1001 and 1002. A failed
  // load is reported with its FAD but does not end the loop, because EXPECT_TRUE is non-fatal.
  for (std::uint32_t f = first; f < first + count; ++f) EXPECT_TRUE(cdda_load_sector(rig.view(), disc, f, log)) << f;
  return log.str();
}

}  // namespace

TEST(CddaSamples, ByteOrderAndRoughness) {
  Sector s(kCddaSectorBytes);
  // -2 is 0xFFFE, so little-endian storage puts 0xFE first; a negative value also shows that the
  // sign survives the round trip.
  cdda_store_s16(s.data(), 0, -2, false);
  EXPECT_EQ(s[0], 0xFE);
  EXPECT_EQ(s[1], 0xFF);
  cdda_store_s16(s.data(), 4, 0x1234, true);
  EXPECT_EQ(s[4], 0x12);
  EXPECT_EQ(s[5], 0x34);
  EXPECT_EQ(cdda_load_s16(s.data(), 4, true), 0x1234);
  EXPECT_EQ(cdda_load_s16(s.data(), 4, false), 0x3412);
  EXPECT_EQ(cdda_load_s16(s.data(), 0, false), -2);

  // left climbs by 10 a frame, right falls by 3: 587 steps of each
  Sector ramp(kCddaSectorBytes);
  for (std::size_t k = 0; k < 588; ++k) {
    put_sample(ramp, 4 * k, static_cast<int>(10 * k) - 2000, false);
    put_sample(ramp, 4 * k + 2, 1000 - static_cast<int>(3 * k), false);
  }
  // Roughness is the sum of absolute steps over both channels: 10 + 3 = 13 per step, times 587
  // steps, is 7631.
  EXPECT_EQ(cdda_signal_delta(ramp.data(), false), 587u * 13u);
  // Read in the wrong order, a change of the low byte becomes a jump of 256 or more, so the same
  // ramp looks over twenty times rougher. The byte-order decision rests on this contrast.
  EXPECT_GT(cdda_signal_delta(ramp.data(), true), 20u * 587u * 13u);
}

TEST(CddaSamples, SyncPatternAndDescramble) {
  Sector s(kCddaSectorBytes, 0);
  std::memset(&s[1], 0xFF, 10);
  EXPECT_TRUE(cdda_has_sync_prefix(s.data()));
  // One flipped bit in the first byte, within the 0xFF run or in the last byte must be enough to
  // lose the pattern.
  for (int i : {0, 5, 11}) {
    Sector t = s;
    t[i] ^= 0x01;
    EXPECT_FALSE(cdda_has_sync_prefix(t.data())) << i;
  }
  Sector tone = tone_sector(3, false);
  Sector both = scrambled(tone);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(both[i], tone[i]);  // the sync bytes are never scrambled
  // The scrambler sequence starts at byte 12, not at byte 0, and its first two bytes are 0x01 and
  // 0x80.
  EXPECT_EQ(both[12], tone[12] ^ 0x01);
  EXPECT_EQ(both[13], tone[13] ^ 0x80);
  // Scrambling is an XOR with a fixed sequence, so applying it a second time restores the input.
  cdda_yellowbook_descramble(both.data());
  EXPECT_EQ(both, tone);
}

TEST(CddaSource, ByteOrderDecisions) {
  struct Case {
    const char* what;
    std::vector<Sector> sectors;
    std::uint32_t loads;
    const char* name;       // after the loads
    std::uint64_t counted;  // loud sectors that fed the decision
    const char* log;        // part of the log, "" for none
  };
  std::vector<Sector> le, be, noise, silence;
  for (std::uint32_t n = 0; n < 20; ++n) {
    le.push_back(tone_sector(n, false));
    be.push_back(tone_sector(n, true));
    noise.push_back(noise_sector(n));
    silence.push_back(Sector(kCddaSectorBytes, 0));
  }
  // A clear tone settles on the first sector: three loads, but a count of 1, since sectors stop
  // feeding the totals once the order is known. Noise stays undecided for fifteen loud sectors
  // ("?le") and is settled by a guess on the sixteenth ("le?"). Silence is not counted, so even
  // twenty sectors bring no guess.
  const Case cases[] = {
      {"little-endian tone", le, 3, "le", 1, "byte-order T2 -> le "},
      {"big-endian tone", be, 3, "be", 1, "byte-order T2 -> be "},
      {"equal roughness both ways", noise, 15, "?le", 15, ""},
      {"equal roughness, sixteen sectors", noise, 16, "le?", 16, "byte-order T2 -> le? "},
      {"digital silence", silence, 20, "?le", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CddaRig rig;
    FakeDisc disc;
    // The track number must stay 2, because the expected log fragments name T2.
    disc.add_audio(2, 1000, c.sectors);
    const std::string log = load_all(rig, disc, 1000, c.loads);
    EXPECT_STREQ(cdda_order_name(rig.byte_order, rig.byte_order_guessed), c.name);
    EXPECT_EQ(rig.byte_order_sectors, c.counted);
    // An empty fragment is a stricter check: the log may then hold no byte-order line whatsoever.
    if (*c.log)
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    else
      EXPECT_EQ(log.find("byte-order"), std::string::npos) << log;
  }
}

TEST(CddaSource, ByteOrderLogLineCarriesTheTotals) {
  CddaRig rig;
  FakeDisc disc;
  disc.add_audio(4, 500, {tone_sector(0, true)}, 2);
  std::ostringstream log;
  ASSERT_TRUE(cdda_load_sector(rig.view(), disc, 500, log));
  // The image holds just this one sector, so its start can be measured directly to get the totals
  // that the loader should report.
  const std::uint64_t le = cdda_signal_delta(disc.image.data(), false), be = cdda_signal_delta(disc.image.data(), true);
  // The whole log is compared, so the order of the two lines counts too, and a first decision must
  // not add an encoding transition line.
  EXPECT_EQ(log.str(), "[GDROM] CDDA source T4 S2 fad=500->500 raw=2352B\n[GDROM] CDDA byte-order T4 -> be le-delta=" +
                           std::to_string(le) + " be-delta=" + std::to_string(be) + " sectors=1\n");
  EXPECT_EQ(rig.le_delta, le);
  EXPECT_EQ(rig.be_delta, be);
}

TEST(CddaSource, ScrambleDecisions) {
  struct Case {
    const char* what;
    Sector in;
    std::uint32_t encoding;
    bool ambiguous;
    const char* name;
    Sector out;  // the buffer afterwards
  };
  const Sector tone = tone_sector(1, false), noise = noise_sector(9);
  // Noise is equally rough with and without descrambling, so it falls back to raw, is marked
  // ambiguous and leaves the bytes as they were. For the scrambled tone the buffer must hold the
  // descrambled samples, not the bytes on the disc.
  const Case cases[] = {
      {"plain tone", tone, kEncodingRaw, false, "raw", tone},
      {"scrambled tone", scrambled(tone), kEncodingScrambled, false, "yb", tone},
      {"noise either way", noise, kEncodingRaw, true, "raw?", noise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CddaRig rig;
    FakeDisc disc;
    disc.add_audio(1, 150, {c.in});
    std::ostringstream log;
    ASSERT_TRUE(cdda_load_sector(rig.view(), disc, 150, log));
    EXPECT_EQ(rig.encoding, c.encoding);
    EXPECT_EQ(rig.encoding_ambiguous != 0, c.ambiguous);
    EXPECT_STREQ(cdda_scramble_name(rig.encoding, rig.encoding_ambiguous), c.name);
    EXPECT_EQ(rig.encoding_checks, 1u);
    EXPECT_EQ(Sector(rig.sector, rig.sector + kCddaSectorBytes), c.out);
    // raw_delta describes the sector as read from the disc, before descrambling, and takes the
    // smoother of the two byte orders. It is therefore independent of the encoding that was
    // chosen.
    const std::uint64_t raw = std::min(cdda_signal_delta(c.in.data(), false), cdda_signal_delta(c.in.data(), true));
    EXPECT_EQ(rig.raw_delta, raw);
  }
  EXPECT_STREQ(cdda_scramble_name(kEncodingUnknown, false), "?raw");
}

TEST(CddaSource, AmbiguousSectorKeepsTheTracksDecisionAndTransitionsAreLogged) {
  const Sector tone0 = tone_sector(0, false), tone2 = tone_sector(2, false);
  CddaRig rig;
  FakeDisc disc;
  // Three sectors give a clear scrambled decision, an undecidable one and a clear raw one, loaded
  // in this order because the second relies on the decision left by the first.
  disc.add_audio(3, 200, {scrambled(tone0), noise_sector(1), tone2});
  std::ostringstream log;
  ASSERT_TRUE(cdda_load_sector(rig.view(), disc, 200, log));
  ASSERT_TRUE(cdda_load_sector(rig.view(), disc, 201, log));
  EXPECT_EQ(rig.encoding, kEncodingScrambled);  // undecided: the scrambled decision stands
  EXPECT_TRUE(rig.encoding_ambiguous);
  // The ambiguous flag is set, yet the name has no question mark: "raw?" marks an ambiguous raw
  // result, while a kept scrambled decision still reads "yb".
  EXPECT_STREQ(cdda_scramble_name(rig.encoding, rig.encoding_ambiguous), "yb");
  // Neither the first decision on the track nor the undecided sector counts as a transition.
  EXPECT_EQ(rig.encoding_transitions, 0u);
  ASSERT_TRUE(cdda_load_sector(rig.view(), disc, 202, log));
  EXPECT_EQ(rig.encoding, kEncodingRaw);
  EXPECT_EQ(rig.encoding_transitions, 1u);
  EXPECT_EQ(Sector(rig.sector, rig.sector + kCddaSectorBytes), tone2);
  // The logged deltas are those of the sector at FAD 202 that caused the change, which the rig
  // still holds after the load.
  EXPECT_NE(log.str().find("[GDROM] CDDA encoding transition T3 fad=202 yb->raw raw-delta=" +
                           std::to_string(rig.raw_delta) + " yb-delta=" + std::to_string(rig.yb_delta) + "\n"),
            std::string::npos)
      << log.str();
  EXPECT_EQ(rig.encoding_checks, 3u);
}

TEST(CddaSource, ImpulsesInScrambledSectorsAreReplacedByTheirMedian) {
  struct Case {
    std::size_t frame;
    bool repaired;
  };
  // Frames 2 and 585 are the first and last that can be repaired. The two frames at either end
  // lack two neighbours on one side and keep their spike.
  const Case cases[] = {{100, true}, {2, true}, {585, true}, {0, false}, {1, false}, {586, false}, {587, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    Sector tone = tone_sector(0, false);
    const int before = sample(tone.data(), c.frame, 0, false);
    // The spike goes in before scrambling, so it shows up as an impulse once the loader has
    // descrambled the sector. The tone stays within 8000, which puts the spike between 12000 and
    // 28000, inside the 16-bit range.
    put_sample(tone, 4 * c.frame, std::clamp(before + 20000, -32768, 32767), false);
    CddaRig rig;
    FakeDisc disc;
    disc.add_audio(1, 150, {scrambled(tone)});
    std::ostringstream log;
    ASSERT_TRUE(cdda_load_sector(rig.view(), disc, 150, log));
    ASSERT_EQ(rig.encoding, kEncodingScrambled);
    const int after = sample(rig.sector, c.frame, 0, false);
    if (c.repaired) {
      EXPECT_EQ(rig.impulse_repairs, 1u);
      // The tone moves by at most 8000 * 0.031 = 248 a frame, so a median taken one frame away
      // still lies within 300 of the lost value.
      EXPECT_LE(std::abs(after - before), 300);  // the median of a smooth neighbourhood
    } else {
      EXPECT_EQ(rig.impulse_repairs, 0u);
      EXPECT_EQ(after, std::clamp(before + 20000, -32768, 32767));
    }
  }
}

TEST(CddaSource, RawSectorsAreNeverFiltered) {
  Sector tone = tone_sector(0, false);
  // The same kind of spike as in the scrambled test, but here the sector is plain and must come
  // through byte for byte.
  put_sample(tone, 4 * 100, 30000, false);
  CddaRig rig;
  FakeDisc disc;
  disc.add_audio(1, 150, {tone});
  std::ostringstream log;
  ASSERT_TRUE(cdda_load_sector(rig.view(), disc, 150, log));
  EXPECT_EQ(rig.encoding, kEncodingRaw);
  EXPECT_EQ(rig.impulse_repairs, 0u);
  EXPECT_EQ(Sector(rig.sector, rig.sector + kCddaSectorBytes), tone);
}

TEST(CddaSource, SyncPrefixedSectorIsRebuiltFromItsNeighbours) {
  FakeDisc disc;
  std::vector<Sector> s;
  for (std::uint32_t n = 0; n < 7; ++n) s.push_back(sync_tone_sector(n, false));
  disc.add_audio(2, 300, s);
  CddaRig rig;
  std::ostringstream log;
  // FAD 303 is the middle of seven sectors, so it has two neighbours of the same track on each
  // side.
  ASSERT_TRUE(cdda_load_sector(rig.view(), disc, 303, log));
  EXPECT_EQ(rig.sync_prefix_repairs, 1u);
  // The flag is clear again after a successful rebuild, because the buffer then holds 588 ordinary
  // frames and no sync pattern.
  EXPECT_EQ(rig.sync_prefix, 0u);
  EXPECT_EQ(rig.encoding, kEncodingScrambled);
  EXPECT_EQ(disc.reads, 5);  // the sector and four neighbours
  EXPECT_EQ(rig.sectors_loaded, 1u);
  // frame j of the rebuilt sector sits at 585 * 3 + j * 585 / 588 on the timeline
  int worst = 0;
  for (std::size_t j = 0; j < 588; ++j) {
    // The 585 stored frames are stretched over 588 output frames. Frame 196, for example, sits at
    // 1755 + 196 * 585 / 588 = 1950.
    const double t = 3 * 585.0 + j * 585.0 / 588.0;
    worst = std::max(worst, std::abs(sample(rig.sector, j, 0, false) - static_cast<int>(std::lround(tone_at(t)))));
    worst = std::max(worst,
                     std::abs(sample(rig.sector, j, 1, false) - static_cast<int>(std::lround(tone_at(t, 8000.0 / 3)))));
  }
  // Rounding and the finite filter leave a small error, bounded here by 12 on a tone of amplitude
  // 8000.
  EXPECT_LE(worst, 12);
}

TEST(CddaSource, NeighboursOfAnotherTrackDoNotFeedTheRebuild) {
  auto rebuild = [](int neighbours) {  // 0 none, 1 another track's, 2 this track's
    FakeDisc disc;
    // Sectors 20 and 21 of the tone do not continue into sector 2, so using them must visibly
    // change the result. The two branches differ only in the track number, which isolates the rule
    // under test.
    if (neighbours == 1) disc.add_audio(1, 298, {sync_tone_sector(20, false), sync_tone_sector(21, false)});
    if (neighbours == 2) disc.add_audio(2, 298, {sync_tone_sector(20, false), sync_tone_sector(21, false)});
    disc.add_audio(2, 300, {sync_tone_sector(2, false)});
    CddaRig rig;
    std::ostringstream log;
    // ASSERT_TRUE cannot be used here, since it returns without a value and this lambda returns a
    // Sector.
    EXPECT_TRUE(cdda_load_sector(rig.view(), disc, 300, log));
    EXPECT_EQ(rig.sync_prefix_repairs, 1u);
    return Sector(rig.sector, rig.sector + kCddaSectorBytes);
  };
  const Sector alone = rebuild(0);
  EXPECT_EQ(rebuild(1), alone);
  EXPECT_NE(rebuild(2), alone);
  // from its own 585 frames only: the middle follows the tone, the first frame
  // lacks the taps before it
  bool middle_ok = true;
  // The range keeps about a hundred frames away from both ends, where the filter would need
  // samples that a lone sector does not have.
  for (std::size_t j = 100; j < 480; ++j) {
    const double t = 2 * 585.0 + j * 585.0 / 588.0;
    if (std::abs(sample(alone.data(), j, 0, false) - tone_at(t)) > 12) middle_ok = false;
  }
  EXPECT_TRUE(middle_ok);
}

TEST(CddaSource, WindowOffsetsDoNotWrap) {
  FakeDisc disc;
  disc.add_audio(5, 0, {sync_tone_sector(0, false), sync_tone_sector(1, false)});
  // These two sectors take the highest 32-bit FADs and the track above takes 0 and 1, under the
  // same number. A wrapped address would thus hit a valid sync sector and wrongly succeed, so the
  // refusals below can come only from the range check.
  disc.add_audio(5, 0xFFFFFFFEu, {sync_tone_sector(2, false), sync_tone_sector(3, false)});
  CddaRig rig;
  // The window is read without a load before it, so the track and the sync flag that a load would
  // have left are set by hand.
  rig.source_track = 5;
  rig.sync_prefix = 1;
  std::uint8_t out[kCddaSectorBytes];
  rig.buffer_fad = 0;
  EXPECT_FALSE(cdda_read_window(rig.view(), disc, -1, out));
  EXPECT_FALSE(cdda_read_window(rig.view(), disc, -2, out));
  EXPECT_TRUE(cdda_read_window(rig.view(), disc, 1, out));
  rig.buffer_fad = 0xFFFFFFFFu;
  EXPECT_FALSE(cdda_read_window(rig.view(), disc, 1, out));
  EXPECT_TRUE(cdda_read_window(rig.view(), disc, -1, out));
  // the centre window is the buffer itself, and only while the sync flag says so
  rig.buffer_fad = 1;
  rig.sync_prefix = 0;
  EXPECT_FALSE(cdda_read_window(rig.view(), disc, 0, out));
  // a neighbour without the sync pattern does not serve
  disc.image[0] = 0x5A;
  // Byte 0 of the image begins the sector at FAD 0, which is the neighbour at offset -1 from FAD
  // 1.
  EXPECT_FALSE(cdda_read_window(rig.view(), disc, -1, out));
}

TEST(CddaSource, LoadFailuresAndTheBuffer) {
  FakeDisc disc;
  disc.add_audio(2, 160, {tone_sector(0, false), tone_sector(1, false)});
  CddaTrack data;
  data.number = 1;
  data.mode = 1;
  data.start_fad = 150;
  data.end_fad = 159;
  data.sector_size = data.user_size = 2048;
  disc.tracks.push_back(data);
  // The copy shares the first track's file base and sector size, so thin and cut differ from a
  // good track only in the fields changed below.
  CddaTrack thin = disc.tracks[0];
  thin.number = 3;
  thin.start_fad = 170;
  thin.end_fad = 171;
  thin.user_offset = 8;  // 8 + 2352 does not fit the sector
  disc.tracks.push_back(thin);
  CddaTrack cut = disc.tracks[0];
  cut.number = 4;
  cut.start_fad = 180;
  // The image holds two sectors. FADs 180 and 181 therefore map to real data, while 182 starts
  // exactly at the image's end.
  cut.end_fad = 185;  // runs past the image
  disc.tracks.push_back(cut);

  CddaRig rig;
  std::ostringstream log;
  // One view serves the whole test; values written to the rig later, such as raw, are seen through
  // it.
  auto v = rig.view();
  // Set beforehand so that the check below proves the failed load cleared it.
  rig.raw = 1;
  EXPECT_FALSE(cdda_load_sector(v, disc, 155, log));  // data track
  EXPECT_EQ(rig.unmapped_reads, 1u);
  EXPECT_EQ(rig.raw, 0u);
  EXPECT_FALSE(cdda_load_sector(v, disc, 155, log));  // asked again: counted again
  EXPECT_EQ(rig.unmapped_reads, 2u);
  EXPECT_FALSE(cdda_load_sector(v, disc, 90, log));  // no track
  EXPECT_EQ(rig.unmapped_reads, 3u);
  // An unmapped FAD is turned down before the disc is read.
  EXPECT_EQ(disc.reads, 0);

  EXPECT_TRUE(cdda_load_sector(v, disc, 161, log));
  EXPECT_TRUE(cdda_load_sector(v, disc, 161, log));  // held: no second read
  EXPECT_EQ(rig.sectors_loaded, 1u);
  EXPECT_EQ(disc.reads, 1);

  EXPECT_FALSE(cdda_load_sector(v, disc, 170, log));  // geometry
  EXPECT_FALSE(cdda_load_sector(v, disc, 170, log));
  // Bad geometry counts as a read failure, not as an unmapped read, and a repeated request counts
  // again. Unlike a failed disc read, it clears raw.
  EXPECT_EQ(rig.read_failures, 2u);
  EXPECT_EQ(rig.raw, 0u);
  EXPECT_EQ(rig.source_track, 3u);

  // a cut sector is read once for all its frames, and each of them counts
  // its failure; earlier sectors still load
  EXPECT_TRUE(cdda_load_sector(v, disc, 180, log));
  rig.raw = 1;
  const int reads = disc.reads;
  // A sector has 588 frames, and the loader is asked once for each. The failure is remembered, so
  // the disc sees one read while the count rises from 2 to 590.
  for (int i = 0; i < 588; ++i) EXPECT_FALSE(cdda_load_sector(v, disc, 182, log));
  EXPECT_EQ(disc.reads, reads + 1);
  EXPECT_EQ(rig.read_failures, 2u + 588);
  EXPECT_EQ(rig.raw, 1u);  // a failed read leaves the flag
  // The remembered failure belongs to FAD 182 alone. With 161 and 180, this makes three loaded
  // sectors.
  EXPECT_TRUE(cdda_load_sector(v, disc, 181, log));
  EXPECT_EQ(rig.sectors_loaded, 3u);
}

TEST(CddaSource, CursorResetKeepsOrForgetsTheAnalysis) {
  FakeDisc disc;
  disc.add_audio(2, 160, {tone_sector(0, true)});
  CddaRig rig;
  std::ostringstream log;
  ASSERT_TRUE(cdda_load_sector(rig.view(), disc, 160, log));
  ASSERT_EQ(rig.byte_order, kOrderBig);
  // A non-zero value, so that the reset to 0 can be seen.
  rig.frame_index = 77;
  cdda_reset_audio_cursor(rig.view(), disc, 160);
  EXPECT_EQ(rig.cursor_fad, 160u);
  EXPECT_EQ(rig.frame_index, 0u);
  EXPECT_EQ(rig.buffer_valid, 0u);
  EXPECT_EQ(rig.buffer_fad, kNoBufferedFad);
  EXPECT_EQ(rig.raw, 1u);
  EXPECT_EQ(rig.byte_order, kOrderBig);  // inside audio: kept
  EXPECT_EQ(rig.source_track, 2u);
  // No track covers FAD 0, so the reset drops the track's analysis, including encoding_checks,
  // while the running sectors_loaded total stays.
  cdda_reset_audio_cursor(rig.view(), disc, 0);
  EXPECT_EQ(rig.raw, 0u);
  EXPECT_EQ(rig.byte_order, kOrderUnknown);
  EXPECT_EQ(rig.source_track, 0u);
  EXPECT_EQ(rig.encoding_checks, 0u);
  EXPECT_EQ(rig.sectors_loaded, 1u);  // counters stay
}

TEST(CddaSource, RebuildFiltersTheTimelineAndCountsOnlyTheCentre) {
  auto spiked = [](std::uint32_t n, std::size_t frame) {  // a sync tone sector with a left spike
    // Scrambling twice cancels out, so the spike can be added to plain samples. The 12 added to
    // the offsets skips the sync pattern.
    Sector s = scrambled(sync_tone_sector(n, false));     // back to plain
    const int v = cdda_load_s16(s.data(), 12 + 4 * frame, false);
    put_sample(s, 12 + 4 * frame, v + 20000 > 32767 ? v - 20000 : v + 20000, false);
    return scrambled(s);
  };
  FakeDisc disc;
  disc.add_audio(2, 300,
                 {sync_tone_sector(0, false), spiked(1, 200), spiked(2, 300), sync_tone_sector(3, false),
                  sync_tone_sector(4, false)});
  CddaRig rig;
  std::ostringstream log;
  // The load centres on FAD 302, whose spike is at frame 300; the other spike is in its neighbour
  // at 301.
  ASSERT_TRUE(cdda_load_sector(rig.view(), disc, 302, log));
  EXPECT_EQ(rig.sync_prefix_repairs, 1u);
  EXPECT_EQ(rig.impulse_repairs, 1u);  // the neighbour's spike is filtered but not counted
  int worst = 0;
  for (std::size_t j = 0; j < 588; ++j) {
    const double t = 2 * 585.0 + j * 585.0 / 588.0;
    worst = std::max(worst, std::abs(sample(rig.sector, j, 0, false) - static_cast<int>(std::lround(tone_at(t)))));
  }
  EXPECT_LE(worst, 12);  // neither spike reaches the rebuilt frames
}

namespace {

// A sector whose left samples step by exactly le read little-endian and be
// read big-endian: the low and high bytes swing between 0 and x, 0 and y.
Sector swing_sector(int x, int y) {
  Sector s(kCddaSectorBytes, 0);
  // Odd frames hold the two bytes and even frames stay zero, so all 587 steps have the same size.
  // Both x and y must stay below 128, or one reading would turn negative and the step formulas
  // would fail.
  for (std::size_t k = 1; k < kCddaFramesPerSector; k += 2) {
    s[4 * k] = static_cast<std::uint8_t>(x);
    s[4 * k + 1] = static_cast<std::uint8_t>(y);
  }
  return s;
}

}  // namespace

TEST(CddaSource, ByteOrderThresholdsOnExactRoughness) {
  struct Case {
    // For 3 and 1 the steps are 259 and 769, a clear choice. For 11 and 10 they are 2571 and 2826,
    // too close to call. With 10 and 11 big-endian is slightly smoother, yet the guess at sixteen
    // sectors is still little-endian.
    int x, y;             // le step 256y + x, be step 256x + y
    std::uint32_t loads;  // sectors loaded
    const char* name;
  } cases[] = {
      {3, 1, 1, "le"},      // about 1 : 3
      {1, 3, 1, "be"},      // about 3 : 1
      {11, 10, 15, "?le"},  // about 1 : 1.1, undecided
      {11, 10, 16, "le?"},  // ... until the sixteenth loud sector
      {10, 11, 16, "le?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " x" << c.loads);
    const std::uint64_t le = 587u * static_cast<std::uint64_t>(256 * c.y + c.x);
    const std::uint64_t be = 587u * static_cast<std::uint64_t>(256 * c.x + c.y);
    const Sector s = swing_sector(c.x, c.y);
    // Confirms the constructed roughness first, so that a failure further down points at the
    // decision and not at the test data.
    ASSERT_EQ(cdda_signal_delta(s.data(), false), le);
    ASSERT_EQ(cdda_signal_delta(s.data(), true), be);
    CddaRig rig;
    FakeDisc disc;
    disc.add_audio(1, 150, std::vector<Sector>(20, s));
    load_all(rig, disc, 150, c.loads);
    EXPECT_STREQ(cdda_order_name(rig.byte_order, rig.byte_order_guessed), c.name);
    EXPECT_EQ(rig.encoding, kEncodingRaw);
    // The totals must be exact multiples of one sector's roughness, so a sector counted without
    // being summed, or the reverse, would show.
    const std::uint64_t fed = rig.byte_order_sectors;
    EXPECT_EQ(rig.le_delta, fed * le);
    EXPECT_EQ(rig.be_delta, fed * be);
  }
}
