// The CD-DA's real road through hollisend: a two-session CDI made by the test
// writer (session 1: a little-endian tone track, a big-endian one, and a
// scrambled one with sync-prefixed sectors among its sectors; session 2: a
// data track with our ISO volume), mapped by tamberlit. An SH-4 program
// releases an idle sound CPU, sets the master volume, plays tracks 1 to 3,
// polls the status command to the end, then plays track 3 again. The CD-DA
// capture holds the source samples (swapped, descrambled, rebuilt sectors
// holding the tone), the log names each track's byte order and the statistics
// line the last track's decisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "runner_test_util.h"
#include "tools/disc_common/disc_image_builder.h"

#if defined(MLV_CDDA_ROAD_BIN)
namespace {

namespace fs = std::filesystem;
using disc_test::Bytes;
using runner_test::wav_samples;

constexpr std::uint32_t kSectors = 8;  // per audio track
constexpr std::size_t kFrames = 588;

// The tone: left channel of frame t (of one continuous timeline per track),
// the right channel at a third.
int tone(double t, int ch, double w) { return static_cast<int>(std::lround((ch ? 2500.0 : 7500.0) * std::sin(w * t))); }

void put16(Bytes& b, std::size_t at, int v, bool be) {
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  b[at] = static_cast<std::uint8_t>(be ? u >> 8 : u);
  b[at + 1] = static_cast<std::uint8_t>(be ? u : u >> 8);
}

struct Track {
  Bytes payload;                  // as written to the image
  std::vector<std::int16_t> pcm;  // what the player should hand out, interleaved
  std::vector<bool> approximate;  // per sector: rebuilt by the resampler
};

Track tone_track(bool be, double w) {
  Track t;
  t.payload.assign(kSectors * 2352, 0);
  for (std::size_t k = 0; k < kSectors * kFrames; ++k)
    for (int ch = 0; ch < 2; ++ch) {
      const int v = tone(static_cast<double>(k), ch, w);
      put16(t.payload, 4 * k + 2 * static_cast<std::size_t>(ch), v, be);
      t.pcm.push_back(static_cast<std::int16_t>(v));
    }
  t.approximate.assign(kSectors, false);
  return t;
}

// The ECMA-130 scrambler bytes: x^15 + x + 1 from 1, low bit first.
std::vector<std::uint8_t> scrambler() {
  std::vector<std::uint8_t> out(2340, 0);
  std::uint32_t reg = 1;
  for (std::uint8_t& byte : out)
    for (int bit = 0; bit < 8; ++bit) {
      byte = static_cast<std::uint8_t>(byte | (reg & 1u) << bit);
      reg = (reg >> 1) | (((reg ^ (reg >> 1)) & 1u) << 14);
    }
  return out;
}

// Scrambled little-endian sectors; sectors 3 and 4 carry the sync pattern and
// 585 frames, which the player stretches back to 588.
Track scrambled_track(double w) {
  Track t;
  t.payload.assign(kSectors * 2352, 0);
  t.approximate.assign(kSectors, false);
  const std::vector<std::uint8_t> seq = scrambler();
  double at = 0;  // position on the tone's timeline
  for (std::uint32_t n = 0; n < kSectors; ++n) {
    std::uint8_t* s = &t.payload[n * 2352];
    Bytes sector(2352, 0);
    const bool sync = n == 3 || n == 4;
    if (sync) {
      std::memset(&sector[1], 0xFF, 10);
      for (std::size_t k = 0; k < 585; ++k)
        for (int ch = 0; ch < 2; ++ch) put16(sector, 12 + 4 * k + 2 * ch, tone(at + k * 588.0 / 585.0, ch, w), false);
    } else {
      for (std::size_t k = 0; k < kFrames; ++k)
        for (int ch = 0; ch < 2; ++ch) put16(sector, 4 * k + 2 * ch, tone(at + k, ch, w), false);
    }
    for (std::size_t k = 0; k < kFrames; ++k)
      for (int ch = 0; ch < 2; ++ch) t.pcm.push_back(static_cast<std::int16_t>(tone(at + k, ch, w)));
    t.approximate[n] = sync;
    for (std::size_t i = 12; i < 2352; ++i) sector[i] ^= seq[i - 12];
    std::memcpy(s, sector.data(), 2352);
    at += kFrames;
  }
  return t;
}

std::string line_of(const std::string& out, const std::string& tag) {
  const std::size_t at = out.find(tag);
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

}  // namespace
#endif

TEST(CddaRoad, AudioTracksPlaySampleForSampleThroughTheMixer) {
#if !defined(MLV_CDDA_ROAD_BIN)
  GTEST_SKIP() << "no SH-4 cross tools (scripts/deps)";
#else
  const fs::path dir = fs::path(testing::TempDir()) / "mlv_cdda_road";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const Track t1 = tone_track(false, 0.021), t2 = tone_track(true, 0.034), t3 = scrambled_track(0.015);

  const Bytes cdi = disc_test::audio_then_data_cdi({t1.payload, t2.payload, t3.payload}, kSectors);
  const runner_test::RoadDisc disc = runner_test::write_road_disc(dir, cdi);
  if (testing::Test::HasFailure()) return;
  const std::string& map = disc.map;
  const std::string tools = platform::executable_dir() + "/";

  const std::string cdda_wav = (dir / "cdda.wav").string(), aica_wav = (dir / "aica.wav").string();
  const platform::ProcessResult r = platform::run_process(
      {tools + "hollisend" + platform::executable_suffix(), "--commercial-boot", "--membin",
       std::string("0x8C300000:") + MLV_CDDA_ROAD_BIN, "--direct-game-entry", "0x8C300000", "--aica-arm7",
       "--device-clock", "--disc-map=" + map, "--cdda-wav=" + cdda_wav, "--aica-wav=" + aica_wav, "--peek32",
       "0x8C3F0000", "--peek32", "0x8C3F0004", "--peek32", "0x8C3F0010"},
      "");
  ASSERT_TRUE(r.started);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("[PEEK32] 0x8C3F0000 = 0x2\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[PEEK32] 0x8C3F0004 = 0x2\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[PEEK32] 0x8C3F0010 = 0x1\n"), std::string::npos) << "the drive ended idle\n" << r.output;
  for (const char* part :
       {"[GDROM] CDDA source T1 ", "[GDROM] CDDA byte-order T1 -> le ", "[GDROM] CDDA source T2 ",
        "[GDROM] CDDA byte-order T2 -> be ", "[GDROM] CDDA source T3 ", "[GDROM] CDDA byte-order T3 -> le "})
    EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
  const std::string stats = line_of(r.output, "[GDROM HLE] ");
  ASSERT_FALSE(stats.empty()) << r.output;
  EXPECT_NE(stats.find(" | cdda=done "), std::string::npos) << stats;
  // the last play was track 3: scrambled, little-endian, its two rebuilt
  // sectors counted on each play
  EXPECT_NE(stats.find(" | cdda-src=T3/174/0/yb/"), std::string::npos) << stats;
  EXPECT_NE(stats.find("/r4/"), std::string::npos) << stats;
  EXPECT_NE(stats.find("/le/"), std::string::npos) << stats;
  EXPECT_NE(stats.find(" | cdda-pcm=raw/32/18816/"), std::string::npos) << stats;

  // The capture: tracks 1 to 3, then track 3 again, every frame. The clocks
  // are virtual, so the mixer's frames and the sector clock keep step exactly.
  std::vector<std::int16_t> want;
  std::vector<bool> rebuilt;
  for (const Track* t : {&t1, &t2, &t3, &t3}) {
    want.insert(want.end(), t->pcm.begin(), t->pcm.end());
    for (std::size_t i = 0; i < t->pcm.size(); ++i) rebuilt.push_back(t->approximate[i / (2 * kFrames)]);
  }
  const std::vector<std::int16_t> got = wav_samples(cdda_wav);
  ASSERT_EQ(got.size(), want.size());
  std::size_t mismatched = 0, first_mismatch = 0;
  int worst_rebuilt = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (rebuilt[i]) {
      worst_rebuilt = std::max(worst_rebuilt, std::abs(got[i] - want[i]));
    } else if (got[i] != want[i] && mismatched++ == 0) {
      first_mismatch = i;
    }
  }
  EXPECT_EQ(mismatched, 0u) << "first at sample " << first_mismatch;
  EXPECT_LE(worst_rebuilt, 64) << "the rebuilt sectors hold the tone";

  // the AICA capture carries the same frames at full master volume
  ASSERT_TRUE(fs::exists(aica_wav)) << "the final flush writes the AICA capture";
  const std::vector<std::int16_t> mixed = wav_samples(aica_wav);
  auto at = std::search(mixed.begin(), mixed.end(), got.begin(), got.begin() + 2 * kFrames);
  ASSERT_NE(at, mixed.end());
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 3 * kSectors * 2 * kFrames, at));
#endif
}

// One play of track 2 with one repeat, through the built-in drive and through
// the disc plug-in (a plug-in folder holding only mlv_gdrom), with the device
// clock and with the SH-4's tick as the clock: the two CD-DA captures are the
// same, sample for sample. With the device clock the capture is the track
// twice, exactly.
TEST(CddaRoad, ARepeatPlaysTheSameSamplesOnBothRoads) {
#if !defined(MLV_CDDA_ROAD_BIN) || !defined(MLV_CDDA_ROAD_MODULE)
  GTEST_SKIP() << "no SH-4 cross tools (scripts/deps)";
#else
  const fs::path dir = fs::path(testing::TempDir()) / "mlv_cdda_road_repeat";
  fs::remove_all(dir);
  fs::create_directories(dir / "none");
  fs::create_directories(dir / "gdrom");
  fs::copy_file(MLV_CDDA_ROAD_MODULE, dir / "gdrom" / fs::path(MLV_CDDA_ROAD_MODULE).filename());
  const Track t1 = tone_track(false, 0.021), t2 = tone_track(true, 0.034), t3 = scrambled_track(0.015);
  const Bytes cdi = disc_test::audio_then_data_cdi({t1.payload, t2.payload, t3.payload}, kSectors);
  const runner_test::RoadDisc disc = runner_test::write_road_disc(dir, cdi);
  if (testing::Test::HasFailure()) return;
  const std::string& map = disc.map;
  const std::string tools = platform::executable_dir() + "/";

  std::vector<std::int16_t> twice = t2.pcm;
  twice.insert(twice.end(), t2.pcm.begin(), t2.pcm.end());
  for (const bool device_clock : {true, false}) {
    SCOPED_TRACE(device_clock ? "device clock" : "SH-4 tick");
    std::vector<std::int16_t> wav[2];
    for (const bool plugin : {false, true}) {
      const std::string name = std::string(plugin ? "gdrom" : "none") + (device_clock ? "_dc" : "_tick");
      const std::string cdda_wav = (dir / (name + ".wav")).string();
      std::vector<std::string> args = {tools + "hollisend" + platform::executable_suffix(),
                                       "--commercial-boot",
                                       "--membin",
                                       std::string("0x8C300000:") + MLV_CDDA_ROAD_BIN,
                                       "--direct-game-entry",
                                       "0x8C300000",
                                       "--aica-arm7",
                                       "--disc-map=" + map,
                                       "--cdda-wav=" + cdda_wav,
                                       "--mem32=0x8C3F0100:0x10202",  // tracks 2 to 2, one repeat
                                       "--peek32",
                                       "0x8C3F0000",
                                       "--peek32",
                                       "0x8C3F0010"};
      if (device_clock) args.push_back("--device-clock");
      platform::ChildOptions options;
      options.env = {{"MLV_PLUGIN_DIR", (dir / (plugin ? "gdrom" : "none")).string()}};
      const platform::ProcessResult r = platform::run_hidden(args, options);
      ASSERT_TRUE(r.started);
      ASSERT_EQ(r.exit_code, 0) << r.output;
      EXPECT_EQ(r.output.find("[PLUGIN] loaded ABI2 kind=4") != std::string::npos, plugin) << r.output;
      EXPECT_NE(r.output.find("[PEEK32] 0x8C3F0000 = 0x2\n"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("[PEEK32] 0x8C3F0010 = 0x1\n"), std::string::npos) << "the drive ended idle\n"
                                                                                 << r.output;
      EXPECT_NE(r.output.find("CDDA PLAY_TRACKS 2->2 "), std::string::npos) << r.output;
      wav[plugin] = wav_samples(cdda_wav);
    }
    ASSERT_FALSE(wav[0].empty());
    ASSERT_EQ(wav[1].size(), wav[0].size());
    std::size_t first = 0;
    while (first < wav[0].size() && wav[0][first] == wav[1][first]) ++first;
    EXPECT_EQ(first, wav[0].size()) << "the roads part at sample " << first;
    if (device_clock) {
      ASSERT_EQ(wav[0].size(), twice.size());
      EXPECT_TRUE(wav[0] == twice) << "the built-in drive plays the track twice";
    }
  }
#endif
}
