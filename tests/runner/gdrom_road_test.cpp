// The disc drive's real road through hollisend, built-in drive against the
// disc plug-in: a two-session CDI made by the test writer (session 1: three
// tone tracks, session 2: a data track with our ISO volume), mapped by
// tamberlit. An SH-4 program reads both tables of contents, reads and streams
// sectors by DMA and PIO in odd pieces, aborts, asks for the status and plays,
// pauses, seeks and stops the audio. Run once with an empty plug-in folder
// and once with a folder holding only mlv_gdrom: the program's output, its
// result block, the exit code and the CD-DA capture are the same, and the
// block holds what the image says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "runner_test_util.h"
#include "tools/disc_common/disc_image_builder.h"

#if defined(MLV_GDROM_ROAD_BIN) && defined(MLV_GDROM_ROAD_MODULE)
namespace {

namespace fs = std::filesystem;
using disc_test::Bytes;
using runner_test::wav_samples;

constexpr std::uint32_t kSectors = 8;  // per audio track
constexpr std::uint32_t kBlock = 0x8C3F0000u;
constexpr std::uint32_t kBlockWords = 34;

Bytes tone_track(bool be, double w) {
  Bytes b(kSectors * 2352, 0);
  for (std::size_t k = 0; k < kSectors * 588; ++k)
    for (int ch = 0; ch < 2; ++ch) {
      const auto v = static_cast<std::uint16_t>(
          static_cast<std::int16_t>(std::lround((ch ? 2500.0 : 7500.0) * std::sin(w * static_cast<double>(k)))));
      const std::size_t at = 4 * k + 2 * static_cast<std::size_t>(ch);
      b[at] = static_cast<std::uint8_t>(be ? v >> 8 : v);
      b[at + 1] = static_cast<std::uint8_t>(be ? v : v >> 8);
    }
  return b;
}

std::uint32_t fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// The lines of text that start with tag.
std::string lines_with(const std::string& out, const std::string& tag) {
  std::istringstream in(out);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind(tag, 0) == 0) kept += line + "\n";
  return kept;
}

// The block as the runner's peeks print it; a word that is missing is 0xDEAD.
std::vector<std::uint32_t> block_of(const std::string& out) {
  std::vector<std::uint32_t> words(kBlockWords, 0xDEADu);
  for (std::uint32_t i = 0; i < kBlockWords; ++i) {
    char tag[40];
    std::snprintf(tag, sizeof tag, "[PEEK32] 0x%08X = 0x", kBlock + 4 * i);
    const std::size_t at = out.find(tag);
    if (at != std::string::npos)
      words[i] = static_cast<std::uint32_t>(std::stoul(out.substr(at + std::strlen(tag)), nullptr, 16));
  }
  return words;
}

// The tracks of a disc map: number -> {session, mode, start, end}.
struct MapTrack {
  std::uint32_t session = 0, number = 0, mode = 0, start = 0, end = 0;
};
std::vector<MapTrack> map_tracks(const std::string& path) {
  std::ifstream f(path);
  std::map<std::string, std::string> kv;
  std::string line;
  while (std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  std::vector<MapTrack> tracks(std::stoul(kv["track_count"]));
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const std::string k = "track." + std::to_string(i) + ".";
    const auto num = [&](const std::string& key, std::uint32_t dflt) {
      const auto it = kv.find(k + key);
      return it == kv.end() ? dflt : static_cast<std::uint32_t>(std::stoul(it->second));
    };
    tracks[i] = MapTrack{num("session", 1), num("number", static_cast<std::uint32_t>(i + 1)), num("mode", 1),
                         num("start_fad", 0), num("end_fad", 0)};
  }
  return tracks;
}

// The 102-word table of one session, little-endian as the guest holds it.
std::vector<std::uint8_t> toc_bytes(const std::vector<MapTrack>& tracks, std::uint32_t session) {
  std::vector<std::uint32_t> w(102, 0xFFFFFFFFu);
  const MapTrack* first = nullptr;
  const MapTrack* last = nullptr;
  for (const MapTrack& t : tracks) {
    if (t.session != session) continue;
    const std::uint32_t ctl = t.mode == 0 ? 0x01u : 0x41u;
    w[t.number - 1] = ctl << 24 | t.start;
    if (!first || t.number < first->number) first = &t;
    if (!last || t.number > last->number) last = &t;
  }
  const auto ctl = [](const MapTrack* t) { return (t->mode == 0 ? 0x01u : 0x41u) << 24; };
  w[99] = ctl(first) | first->number << 16;
  w[100] = ctl(last) | last->number << 16;
  w[101] = 0x41000000u | (last->end + 1);
  std::vector<std::uint8_t> b;
  for (std::uint32_t v : w)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

// A fresh folder `name` in the test's temporary folder with the two plug-in
// folders the runs take: "none", empty, and "gdrom", holding only the disc
// plug-in.
fs::path road_folders(const std::string& name) {
  const fs::path dir = fs::path(testing::TempDir()) / name;
  fs::remove_all(dir);
  fs::create_directories(dir / "none");
  fs::create_directories(dir / "gdrom");
  const fs::path module(MLV_GDROM_ROAD_MODULE);
  fs::copy_file(module, dir / "gdrom" / module.filename());
  return dir;
}

struct RoadRun {
  platform::ProcessResult r;
  std::vector<std::uint32_t> block;
  std::vector<std::int16_t> wav;
};

}  // namespace
#endif

TEST(GdromRoad, BuiltInDriveAndPluginGiveTheSameRun) {
#if !defined(MLV_GDROM_ROAD_BIN) || !defined(MLV_GDROM_ROAD_MODULE)
  GTEST_SKIP() << "no SH-4 cross tools (scripts/deps)";
#else
  const fs::path dir = road_folders("mlv_gdrom_road");

  const Bytes iso = disc_test::road_data_track_iso();
  const Bytes cdi = disc_test::audio_then_data_cdi(
      {tone_track(false, 0.021), tone_track(true, 0.034), tone_track(false, 0.013)}, kSectors);
  const runner_test::RoadDisc disc = runner_test::write_road_disc(dir, cdi);
  if (testing::Test::HasFailure()) return;
  const std::string& map = disc.map;
  const std::string tools = platform::executable_dir() + "/";

  auto road = [&](const std::string& plugins) {
    RoadRun run;
    const std::string wav = (dir / (plugins + ".wav")).string();
    std::vector<std::string> args = {tools + "hollisend" + platform::executable_suffix(),
                                     "--commercial-boot",
                                     "--membin",
                                     std::string("0x8C300000:") + MLV_GDROM_ROAD_BIN,
                                     "--direct-game-entry",
                                     "0x8C300000",
                                     "--aica-arm7",
                                     "--device-clock",
                                     "--disc-map=" + map,
                                     "--cdda-wav=" + wav};
    for (std::uint32_t i = 0; i < kBlockWords; ++i) {
      char a[16];
      std::snprintf(a, sizeof a, "0x%08X", kBlock + 4 * i);
      args.insert(args.end(), {"--peek32", a});
    }
    platform::ChildOptions options;
    options.env = {{"MLV_PLUGIN_DIR", (dir / plugins).string()}};
    run.r = platform::run_hidden(args, options);
    run.block = block_of(run.r.output);
    run.wav = wav_samples(wav);
    return run;
  };
  const RoadRun builtin = road("none"), plugin = road("gdrom");
  ASSERT_TRUE(builtin.r.started && plugin.r.started);
  EXPECT_EQ(builtin.r.exit_code, 0) << builtin.r.output;
  EXPECT_EQ(plugin.r.exit_code, builtin.r.exit_code) << plugin.r.output;
  EXPECT_EQ(plugin.r.output.find("[PLUGIN] loaded"), plugin.r.output.find("[PLUGIN] loaded ABI2 kind=4"));
  ASSERT_NE(plugin.r.output.find("[PLUGIN] loaded ABI2 kind=4 name=Maltavane GD-ROM"), std::string::npos)
      << plugin.r.output;
  EXPECT_EQ(builtin.r.output.find("[PLUGIN] loaded"), std::string::npos) << builtin.r.output;
  const std::string lines = lines_with(builtin.r.output, "[GDROAD] ");
  EXPECT_NE(lines.find("[GDROAD] block="), std::string::npos) << builtin.r.output;
  EXPECT_EQ(lines_with(plugin.r.output, "[GDROAD] "), lines);
  EXPECT_EQ(plugin.block, builtin.block);

  // The block from the image: the map's tracks and the ISO's bytes.
  const std::vector<MapTrack> tracks = map_tracks(map);
  ASSERT_EQ(tracks.size(), 4u);
  const MapTrack& t3 = tracks[2];
  const MapTrack& d = tracks[3];
  const std::vector<std::uint8_t> toc0 = toc_bytes(tracks, 1), toc1 = toc_bytes(tracks, 2);
  const std::vector<std::uint32_t>& b = builtin.block;
  EXPECT_EQ(b[0], 33u);
  EXPECT_EQ(b[1], 2u);
  EXPECT_EQ(b[2], fnv1a(toc0.data(), toc0.size()));
  EXPECT_EQ(b[3], fnv1a(toc1.data(), toc1.size()));
  EXPECT_EQ(b[4], d.start);
  EXPECT_EQ(b[5], 2u);
  EXPECT_EQ(b[6], fnv1a(iso.data(), 9 * 2048));
  EXPECT_EQ(b[7], 9u * 2048);
  EXPECT_EQ(b[8], 3u);
  EXPECT_EQ(b[9], fnv1a(iso.data() + 3 * 2048, 20 * 2048));
  EXPECT_EQ(b[10], 7u) << "each DMA piece raises the DMA-end bit";
  EXPECT_EQ(b[11], 0u) << "the G1 DMA end call clears it";
  EXPECT_EQ(b[12], 2u);
  EXPECT_EQ(b[13], b[9]);
  EXPECT_EQ(b[14], 0u) << "PIO pieces raise nothing";
  EXPECT_EQ(b[15], 20u * 2048 - 1000);
  EXPECT_EQ(b[16], 0xFFFFFFFFu);
  EXPECT_EQ(b[17], 0u);
  EXPECT_EQ(b[18], 1u);
  EXPECT_EQ(b[19], d.number);
  EXPECT_EQ(b[20], 0x41000000u | d.start);
  EXPECT_EQ(b[21], 1u);
  EXPECT_EQ(b[22], 0x80u);
  EXPECT_EQ(b[23], 2u);
  EXPECT_GT(b[24], 1u);
  EXPECT_EQ(b[25], 0x13u) << "the range ran out";
  EXPECT_EQ(b[26], 2u);
  EXPECT_EQ(b[27], 1u) << "paused: not playing";
  EXPECT_EQ(b[28], 0x12u);
  EXPECT_GT(b[29], 1u);
  EXPECT_GE(b[30], t3.start + 4);
  EXPECT_LE(b[30], t3.start + 5);
  EXPECT_EQ(b[31], 0x15u);
  EXPECT_EQ(b[32], 1u);
  std::vector<std::uint8_t> words;
  for (std::uint32_t i = 1; i <= 32; ++i)
    for (int k = 0; k < 4; ++k) words.push_back(static_cast<std::uint8_t>(b[i] >> (8 * k)));
  EXPECT_EQ(b[33], fnv1a(words.data(), words.size()));

  // The captures: the same frames, the one pause included (the frames the
  // host holds from the plug-in at the pause are played after the release).
  ASSERT_FALSE(builtin.wav.empty());
  std::vector<std::pair<std::int16_t, std::int16_t> > a, p;
  for (std::size_t k = 0; k + 1 < builtin.wav.size(); k += 2) a.emplace_back(builtin.wav[k], builtin.wav[k + 1]);
  for (std::size_t k = 0; k + 1 < plugin.wav.size(); k += 2) p.emplace_back(plugin.wav[k], plugin.wav[k + 1]);
  ASSERT_EQ(p.size(), a.size());
  std::size_t i = 0;
  while (i < a.size() && a[i] == p[i]) ++i;
  EXPECT_EQ(i, a.size()) << "the captures part at frame " << i;
  // and the first track begins with the image's samples
  const Bytes t1 = tone_track(false, 0.021);
  ASSERT_GE(a.size(), 588u);
  for (std::size_t k = 0; k < 588; ++k) {
    ASSERT_EQ(static_cast<std::uint16_t>(a[k].first), t1[4 * k] | t1[4 * k + 1] << 8) << k;
    ASSERT_EQ(static_cast<std::uint16_t>(a[k].second), t1[4 * k + 2] | t1[4 * k + 3] << 8) << k;
  }
#endif
}

// Maps the readers refuse end the run on both roads, each with its own
// message, exit code 2.
TEST(GdromRoad, RefusedMapsEndBothRoadsWithTheirOwnMessage) {
#if !defined(MLV_GDROM_ROAD_BIN) || !defined(MLV_GDROM_ROAD_MODULE)
  GTEST_SKIP() << "no SH-4 cross tools (scripts/deps)";
#else
  const fs::path dir = road_folders("mlv_gdrom_road_refused");
  const std::string image = (dir / "disc.iso").string();
  std::ofstream(image, std::ios::binary) << std::string(20 * 2048, 'x');
  struct Case {
    std::string name, text, builtin, plugin;
  } cases[] = {
      {"v3", "MLV_DISC_MAP_V3\nimage=" + image + "\n",
       "Unsupported Dreamcast disc map format: ", "unsupported disc-map format: MLV_DISC_MAP_V3"},
      {"missing", "MLV_DISC_MAP_V1\nimage=" + (dir / "gone.iso").string() + "\n",
       "Disc image referenced by map is unavailable: " + (dir / "gone.iso").string(),
       "mapped disc image is unavailable"},
      {"past",
       "MLV_DISC_MAP_V2\nimage=" + image +
           "\ntrack_count=1\nboot_track=0\ntrack.0.start_fad=150\ntrack.0.end_fad=400\n"
           "track.0.file_base=0\ntrack.0.sector_size=2048\ntrack.0.user_size=2048\n",
       "Disc-map track 0 lies outside image", "track lies outside image: 0"},
  };
  const std::string tools = platform::executable_dir() + "/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string map = (dir / (c.name + ".map")).string();
    std::ofstream(map, std::ios::binary) << c.text;
    std::string outputs[2];
    for (int plugin = 0; plugin < 2; ++plugin) {
      platform::ChildOptions options;
      options.env = {{"MLV_PLUGIN_DIR", (dir / (plugin ? "gdrom" : "none")).string()}};
      const platform::ProcessResult r = platform::run_hidden(
          {tools + "hollisend" + platform::executable_suffix(), "--commercial-boot", "--membin",
           std::string("0x8C300000:") + MLV_GDROM_ROAD_BIN, "--direct-game-entry", "0x8C300000", "--disc-map=" + map},
          options);
      ASSERT_TRUE(r.started);
      EXPECT_EQ(r.exit_code, 2) << r.output;
      outputs[plugin] = r.output;
    }
    EXPECT_NE(outputs[0].find("[Maltavane ERROR] " + c.builtin), std::string::npos) << outputs[0];
    EXPECT_NE(outputs[1].find("[Maltavane ERROR] mlv_gdrom rejected Dreamcast disc map: " + map + ": " + c.plugin),
              std::string::npos)
        << outputs[1];
    EXPECT_NE(outputs[1].find("[PLUGIN V2 gdrom] disc map rejected: " + c.plugin), std::string::npos) << outputs[1];
  }
#endif
}

// Requests the drive cannot serve end the run on both roads, each with its
// own message, exit code 2, at the request: a READ that runs past the end of
// the data track, a stream far larger than the disc and main RAM whose first
// DMA piece is 32 MiB, and a stream of 4 GiB. The program chooses the request
// by the mode word at 0x8C3F0100 and says it survived when the call returns.
TEST(GdromRoad, RequestsPastTheDiscEndBothRoadsWithTheirOwnMessage) {
#if !defined(MLV_GDROM_ROAD_BIN) || !defined(MLV_GDROM_ROAD_MODULE)
  GTEST_SKIP() << "no SH-4 cross tools (scripts/deps)";
#else
  const fs::path dir = road_folders("mlv_gdrom_road_past");
  // One data track of 20 sectors, FAD 150 to 169, in an image of 40: the
  // sectors after the track are there, but belong to no track.
  const std::string image = (dir / "disc.iso").string(), map = (dir / "disc.map").string();
  std::ofstream(image, std::ios::binary) << std::string(40 * 2048, 'd');
  std::ofstream(map, std::ios::binary) << "MLV_DISC_MAP_V2\nimage=" + image +
                                              "\ntrack_count=1\nboot_track=0\ntrack.0.session=1\ntrack.0.number=1\n"
                                              "track.0.mode=1\ntrack.0.start_fad=150\ntrack.0.end_fad=169\n"
                                              "track.0.file_base=0\ntrack.0.sector_size=2048\ntrack.0.user_size=2048\n";
  struct Case {
    std::uint32_t mode;
    std::string name, builtin, plugin;
  } cases[] = {
      {1, "read past the track", "GD-ROM HLE FAD is outside mapped data tracks: 170",
       "mlv_gdrom bulk read failed at FAD 168"},
      {2, "huge stream, huge piece", "GD-ROM HLE FAD is outside mapped data tracks: 170",
       "mlv_gdrom phase2 multi-transfer failed"},
      {3, "4 GiB stream", "GD-ROM read request is too large", "mlv_gdrom phase2 failed to begin multi-transfer"},
  };
  const std::string tools = platform::executable_dir() + "/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string outputs[2];
    for (int plugin = 0; plugin < 2; ++plugin) {
      platform::ChildOptions options;
      options.env = {{"MLV_PLUGIN_DIR", (dir / (plugin ? "gdrom" : "none")).string()}};
      const platform::ProcessResult r =
          platform::run_hidden({tools + "hollisend" + platform::executable_suffix(), "--commercial-boot", "--membin",
                                std::string("0x8C300000:") + MLV_GDROM_ROAD_BIN, "--direct-game-entry", "0x8C300000",
                                "--disc-map=" + map, "--mem32", "0x8C3F0100:" + std::to_string(c.mode)},
                               options);
      ASSERT_TRUE(r.started);
      EXPECT_EQ(r.signal, 0) << r.output;
      EXPECT_EQ(r.exit_code, 2) << r.output;
      EXPECT_EQ(r.output.find("[GDROAD] survived"), std::string::npos) << r.output;
      outputs[plugin] = r.output;
    }
    EXPECT_NE(outputs[0].find("[Maltavane ERROR] " + c.builtin), std::string::npos) << outputs[0];
    EXPECT_EQ(outputs[0].find("[PLUGIN] loaded"), std::string::npos) << outputs[0];
    EXPECT_NE(outputs[1].find("[PLUGIN] loaded ABI2 kind=4 name=Maltavane GD-ROM"), std::string::npos) << outputs[1];
    EXPECT_NE(outputs[1].find("[Maltavane ERROR] " + c.plugin), std::string::npos) << outputs[1];
    EXPECT_EQ(outputs[1].find(c.builtin), std::string::npos) << outputs[1];
  }
#endif
}
