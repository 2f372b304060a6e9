// The demo disc down the road of one launch, shared by the demo's road tests:
// tamberlit, coristane and hollisend run as processes with the arguments and
// the environment the launcher gives them, and checks of what the demo prints,
// draws and plays.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "guest/demo/demo_sound.h"
#include "launcher/core/launch_pipeline.h"
#include "platform/process.h"
#include "platform/random.h"
#include "test_env.h"
#include "tests/common/goertzel.h"
#include "tools/disc_common/descramble.h"
#include "tools/disc_common/fnv1a.h"

namespace demo_road {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

inline const std::string kOut = MLV_DEMO_OUT;

inline std::string tool(const char* name) {
  return platform::executable_dir() + "/" + name + platform::executable_suffix();
}

inline Bytes read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline std::string read_text(const fs::path& p) {
  const Bytes b = read_bytes(p);
  return std::string(b.begin(), b.end());
}

inline std::string strip_cr(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// What the demo computes, worked out here independently.
inline unsigned primes_below(unsigned bound) {
  unsigned count = 0;
  for (unsigned n = 2; n < bound; ++n) {
    bool prime = true;
    for (unsigned d = 2; d * d <= n && prime; ++d) prime = n % d != 0;
    count += prime ? 1 : 0;
  }
  return count;
}

inline unsigned collatz_steps(unsigned n) {
  unsigned steps = 0;
  for (; n != 1; ++steps) n = n % 2 ? 3 * n + 1 : n / 2;
  return steps;
}

inline std::string hex8(std::uint32_t v) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// One launch: the game cache and system data in a fresh launcher folder.
struct Road {
  fs::path home, cache;
  platform::ProcessResult probe, prepare, run;
  std::string title;
};

// `card`, when given, is put in the system folder as the memory card first.
// `extra` options follow the launcher's.
inline Road run_road(const std::string& disc, const std::string& name, bool with_disc_map = true,
                     bool interpreted = false, const Bytes* card = nullptr, const std::vector<std::string>& extra = {},
                     const std::string& plugin_dir = platform::executable_dir() + "/plugins") {
  Road r;
  // A name of its own per run: other build trees may run the same test at once.
  std::uint32_t tag = 0;
  platform::random_bytes(&tag, sizeof tag);
  r.home = fs::path(testing::TempDir()) / ("mlv_demo_" + name + "_" + hex8(tag));
  r.cache = r.home / "cache";
  std::error_code ec;
  fs::remove_all(r.home, ec);
  fs::create_directories(r.cache);
  if (card) {
    fs::create_directories(r.home / "system");
    std::ofstream(r.home / "system" / "dreamcast_vmu_a1.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(card->data()), static_cast<std::streamsize>(card->size()));
  }
  const std::string c = r.cache.string() + "/";
  const std::string home = r.home.string();

  r.probe = platform::run_process({tool("tamberlit"), disc, "--extract-ip=" + c + "IP.BIN",
                                   "--extract-boot=" + c + "BOOT.DISC.BIN", "--extract-disc-map=" + c + "disc.map"},
                                  home);
  if (!r.probe.started || r.probe.exit_code != 0) return r;
  r.title = launcher::discMapTitle(c + "disc.map");
  if (r.title.empty()) r.title = "WDMR: Wendimoor";
  r.prepare = platform::run_process({tool("coristane"), c + "IP.BIN", c + "BOOT.DISC.BIN", "--mode=auto",
                                     "--boot-out=" + c + "BOOT.BIN", "--combined-out=" + c + "BOOTSTRAP.BIN"},
                                    home);
  if (!r.prepare.started || r.prepare.exit_code != 0) return r;

  // The runner's command line and variables are the launcher's own, for its
  // default settings (automatic renderer, full audio, host clock).
  launcher::LaunchPaths paths;
  paths.runner = tool("hollisend");
  paths.discMap = c + "disc.map";
  paths.bootstrap = c + "BOOTSTRAP.BIN";
  paths.pluginDir = plugin_dir;
  paths.systemDir = (r.home / "system").string();
  launcher::Settings settings;
  launcher::normalizeSettings(settings);
  const launcher::LaunchSnapshot snapshot = launcher::makeSnapshot(settings);
  ScopedEnv env;
  for (const auto& [name, value] : launcher::runnerEnvironment(snapshot, paths, r.title)) env.set(name.c_str(), value);
  std::vector<std::string> args = launcher::runnerArguments(snapshot, paths);
  // The interpreted runner sits beside a module that registers nothing.
  // It finds that module by itself: no library path is set for it.
  if (interpreted) {
    args[0] = std::string(MLV_INTERPRETED_DIR) + "/hollisend" + platform::executable_suffix();
    env.set("LD_LIBRARY_PATH", std::nullopt);
  }
  if (!with_disc_map) args.erase(args.begin() + 3);
  args.insert(args.end(), extra.begin(), extra.end());
  r.run = platform::run_process(args, home);
  return r;
}

// Removes a launch's folder when the test ends.
struct RemoveAtEnd {
  fs::path dir;
  ~RemoveAtEnd() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

inline void expect_tools_ok(const Road& r) {
  ASSERT_TRUE(r.probe.started);
  ASSERT_EQ(r.probe.exit_code, 0) << r.probe.output;
  ASSERT_TRUE(r.prepare.started);
  ASSERT_EQ(r.prepare.exit_code, 0) << r.prepare.output;
  ASSERT_TRUE(r.run.started);
}

// The run counter the demo keeps in block 0 of the card: word 0 the runs,
// word 1 the mark "MVLD".
constexpr std::uint32_t kRunsMark = 0x444C564Du;

inline std::uint32_t card_word(const Bytes& card, std::size_t offset) {
  return card[offset] | card[offset + 1] << 8 | card[offset + 2] << 16 |
         static_cast<std::uint32_t>(card[offset + 3]) << 24;
}

// The lines of the demo's parts that have tests of their own (picture,
// sound, save and network), one pattern per line.
inline const std::vector<std::regex>& demo_part_lines() {
  static const std::vector<std::regex> lines = {
      // the game loop's closing line (demo_picture_checks.h checks its figures)
      std::regex(R"(\[DEMO\] game: \d+ frames, sprite at x=\d+ y=\d+, moved on \d+ frames)"),
      // the save on the card (demo_save_checks.h)
      std::regex(R"(\[DEMO\] save: no save on the card)"),
      std::regex(R"(\[DEMO\] save: the save on the card is damaged \(checksum 0x[0-9A-F]{8}, want 0x[0-9A-F]{8}\), )"
                 R"(not used)"),
      std::regex(R"(\[DEMO\] save: the save on the card is version \d+ with \d+ values, not ours, not used)"),
      std::regex(R"(\[DEMO\] save: (loaded|wrote) the save of run \d+, values (\d+(,\d+)*)?)"),
      // the modem exchange (demo_net_checks.h)
      std::regex(R"(\[DEMO\] modem: (connected, PPP up|the line did not connect|connected, but PPP did not come up))"),
      std::regex(R"(\[DEMO\] net: (no answer from the name server|the name server has no address) for [a-z.]+)"),
      std::regex(R"(\[DEMO\] net: [a-z.]+ is \d+\.\d+\.\d+\.\d+)"),
      std::regex(R"(\[DEMO\] net: no echo from \d+\.\d+\.\d+\.\d+ port \d+)"),
      std::regex(R"(\[DEMO\] net: \d+ bytes to \d+\.\d+\.\d+\.\d+ port \d+ came back )"
                 R"((unchanged|as \d+ other bytes))"),
      // sound: the disc's audio track, or the word that it has none
      std::regex(
          R"(\[DEMO\] cdda: (the disc has no audio track|track \d+ played to its end, \d+ sectors from fad \d+))"),
  };
  return lines;
}

// The demo's lines, each exactly once, and the runner's report at the sentinel.
inline void expect_demo_output(const Road& r, std::uint32_t run = 1) {
  const std::string out = strip_cr(r.run.output);
  EXPECT_EQ(r.run.exit_code, 0) << out;

  const std::string data = read_text(MLV_DEMO_DATA_FILE);
  ASSERT_FALSE(data.empty());
  const std::string first_line = data.substr(0, data.find('\n'));
  const auto line_count = std::count(data.begin(), data.end(), '\n');
  const std::uint32_t hash = mlv_disc::fnv1a32(data.data(), data.size());

  std::vector<std::string> demo;
  for (const std::string& line : lines_of(out))
    if (line.rfind("[DEMO] ", 0) == 0) demo.push_back(line);
  const std::vector<std::string> want_exact = {
      "[DEMO] Maltavane demo disc program at 0x8C010000",
      "[DEMO] flash partition 0 offset=0x1A000 size=0x2000",
      "[DEMO] flash read 5 bytes: 00110",
      "[DEMO] DEMO.TXT first line: " + first_line,
      "[DEMO] DEMO.TXT lines=" + std::to_string(line_count) + " fnv1a=0x" + hex8(hash),
      "[DEMO] maple: controller on port A, memory card in slot 1, run " + std::to_string(run),
      "[DEMO] sound: a tune of " + std::to_string(DEMO_TUNE_NOTES) + " notes (" DEMO_TUNE_NAMES ") on channel 0 over " +
          std::to_string(DEMO_TUNE_PERIODS) + " timer A periods",
      "[DEMO] primes below 10000: " + std::to_string(primes_below(10000)) +
          ", collatz(27) steps: " + std::to_string(collatz_steps(27)) + ", done",
  };
  for (const std::string& w : want_exact) EXPECT_EQ(std::count(demo.begin(), demo.end(), w), 1) << w << "\n" << out;
  const std::regex sysinfo(R"(\[DEMO\] sysinfo id=[0-9A-F]{16} props=00110)");
  const std::regex found(R"(\[DEMO\] found DEMO\.TXT at fad=\d+ size=)" + std::to_string(data.size()));
  const std::regex drive(R"(\[DEMO\] drive status=\d+ disc type=0x[0-9A-F]+ first track fad=\d+)");
  for (const std::regex* re : {&sysinfo, &found, &drive})
    EXPECT_EQ(std::count_if(demo.begin(), demo.end(), [&](const std::string& l) { return std::regex_match(l, *re); }),
              1)
        << out;
  // Every other line is one of the lines the demo's later parts print, each
  // part checking its own lines in its own tests.
  const std::size_t others = static_cast<std::size_t>(std::count_if(demo.begin(), demo.end(), [](const std::string& l) {
    for (const std::regex& re : demo_part_lines())
      if (std::regex_match(l, re)) return true;
    return false;
  }));
  EXPECT_EQ(demo.size(), want_exact.size() + 3 + others) << out;
  // The demo's lines come before the report, which names the sentinel.
  const std::size_t report = out.find("\n[Maltavane] returned to host | R0=0 | ");
  ASSERT_NE(report, std::string::npos) << out;
  EXPECT_NE(out.find("| PC=0xFFFFFFFF\n", report), std::string::npos) << out;
  EXPECT_LT(out.find("[DEMO] primes below"), report);
  EXPECT_EQ(out.find("[Maltavane ERROR]"), std::string::npos) << out;
  // the counter is on the card file
  const Bytes card = read_bytes(r.home / "system" / "dreamcast_vmu_a1.bin");
  ASSERT_EQ(card.size(), 131072u);
  EXPECT_EQ(card_word(card, 0), run);
  EXPECT_EQ(card_word(card, 4), kRunsMark);
}

inline std::uint32_t le32(const Bytes& b, std::size_t at) { return card_word(b, at); }

// The tone measurements of the sound checks.
using mlv_test::goertzel_amplitude;
using mlv_test::peak_frequency;

}  // namespace demo_road
