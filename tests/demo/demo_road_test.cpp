// The demo disc down the road of one launch: tamberlit, coristane and
// hollisend run as processes with the arguments and the environment the
// launcher gives them, and the demo program's own output is checked against
// the data file and a host-side computation, its frame against a reviewed
// golden image and its tone, captured as a WAV file, by a Goertzel search.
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

#include "guest/aica_tone/tone_table.h"
#include "guest/demo/demo_sound.h"
#include "launcher/core/launch_pipeline.h"
#include "platform/process.h"
#include "platform/random.h"
#include "test_env.h"
#include "tools/disc_common/descramble.h"
#include "tools/disc_common/fnv1a.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kOut = MLV_DEMO_OUT;

std::string tool(const char* name) { return platform::executable_dir() + "/" + name + platform::executable_suffix(); }

Bytes read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string read_text(const fs::path& p) {
  const Bytes b = read_bytes(p);
  return std::string(b.begin(), b.end());
}

std::string strip_cr(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// What the demo computes, worked out here independently.
unsigned primes_below(unsigned bound) {
  unsigned count = 0;
  for (unsigned n = 2; n < bound; ++n) {
    bool prime = true;
    for (unsigned d = 2; d * d <= n && prime; ++d) prime = n % d != 0;
    count += prime ? 1 : 0;
  }
  return count;
}

unsigned collatz_steps(unsigned n) {
  unsigned steps = 0;
  for (; n != 1; ++steps) n = n % 2 ? 3 * n + 1 : n / 2;
  return steps;
}

std::string hex8(std::uint32_t v) {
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
Road run_road(const std::string& disc, const std::string& name, bool with_disc_map = true, bool interpreted = false,
              const Bytes* card = nullptr, const std::vector<std::string>& extra = {},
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

void expect_tools_ok(const Road& r) {
  ASSERT_TRUE(r.probe.started);
  ASSERT_EQ(r.probe.exit_code, 0) << r.probe.output;
  ASSERT_TRUE(r.prepare.started);
  ASSERT_EQ(r.prepare.exit_code, 0) << r.prepare.output;
  ASSERT_TRUE(r.run.started);
}

// The run counter the demo keeps in block 0 of the card: word 0 the runs,
// word 1 the mark "MVLD".
constexpr std::uint32_t kRunsMark = 0x444C564Du;

std::uint32_t card_word(const Bytes& card, std::size_t offset) {
  return card[offset] | card[offset + 1] << 8 | card[offset + 2] << 16 |
         static_cast<std::uint32_t>(card[offset + 3]) << 24;
}

// The demo's lines, each exactly once, and the runner's report at the sentinel.
void expect_demo_output(const Road& r, std::uint32_t run = 1) {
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
      "[DEMO] sound: a 440 Hz tone on channel 0 for " + std::to_string(DEMO_TONE_PERIODS) + " timer A periods",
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
  EXPECT_EQ(demo.size(), want_exact.size() + 3) << out;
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

std::uint32_t le32(const Bytes& b, std::size_t at) { return card_word(b, at); }

// The tone's amplitude at frequency f (Hz) over x.
double goertzel_amplitude(const std::vector<double>& x, double f) {
  constexpr double kPi = 3.14159265358979323846;
  const double w = 2 * kPi * f / 44100.0;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (double v : x) {
    const double s0 = v + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double re = s1 - s2 * std::cos(w);
  const double im = s2 * std::sin(w);
  return 2 * std::sqrt(re * re + im * im) / static_cast<double>(x.size());
}

// The strongest frequency between lo and hi, found in 0.05 Hz steps.
double peak_frequency(const std::vector<double>& x, double lo, double hi) {
  double best = lo, best_a = -1;
  for (double f = lo; f <= hi; f += 0.05) {
    const double a = goertzel_amplitude(x, f);
    if (a > best_a) {
      best_a = a;
      best = f;
    }
  }
  return best;
}

// The runner's WAV capture of the demo's run: a 44.1 kHz 16-bit stereo file
// with every frame the mixer made (the report's mix-frames), silent until
// the sound program keys channel 0, then the demo's tone at its pitch and
// level on both sides for at least the periods the demo waited for.
void expect_demo_tone(const fs::path& wav, const std::string& out) {
  const Bytes f = read_bytes(wav);
  ASSERT_GE(f.size(), 44u) << wav.string() << "\n" << out;
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(f[22] | f[23] << 8, 2);  // channels
  EXPECT_EQ(le32(f, 24), 44100u);
  EXPECT_EQ(f[34] | f[35] << 8, 16);  // bits per sample
  EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
  const std::uint32_t data = le32(f, 40);
  ASSERT_EQ(f.size(), 44u + data);
  ASSERT_EQ(data % 4, 0u);
  const std::uint64_t frames = data / 4;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(\[AICA ARM7\] .*\| mix-frames=(\d+) )"))) << out;
  EXPECT_EQ(frames, std::stoull(m[1].str())) << out;

  std::vector<double> left, right;
  std::size_t first = 0;
  for (std::size_t at = 44; at + 4 <= f.size(); at += 4) {
    const auto l = static_cast<std::int16_t>(f[at] | f[at + 1] << 8);
    const auto r = static_cast<std::int16_t>(f[at + 2] | f[at + 3] << 8);
    if (left.empty() && l == 0 && r == 0) {
      ++first;
      continue;
    }
    left.push_back(l);
    right.push_back(r);
  }
  ASSERT_GE(left.size(), DEMO_TONE_PERIODS * 256u) << "frames before the tone: " << first << " of " << frames;
  // the step from the pitch word: (1 + FNS / 1024) * 2^OCT over the table
  const int oct = static_cast<int>(DEMO_TONE_PITCH >> 11 & 0xF);
  const double step = (1.0 + (DEMO_TONE_PITCH & 0x3FF) / 1024.0) * std::ldexp(1.0, oct >= 8 ? oct - 16 : oct);
  const double want_f = 44100.0 * step / AICA_TONE_SAMPLES;
  ASSERT_NEAR(want_f, 440.0, 0.5);
  // level 16 is 6 dB down on both sides, the send full in the centre
  const double want_a = AICA_TONE_PEAK * 0.5;
  for (const std::vector<double>* side : {&left, &right}) {
    SCOPED_TRACE(side == &left ? "left" : "right");
    const double fq = peak_frequency(*side, want_f * 0.97, want_f * 1.03);
    EXPECT_NEAR(fq, want_f, want_f * 0.005);
    EXPECT_NEAR(goertzel_amplitude(*side, fq), want_a, want_a * 0.01);
    // nothing plays at the table's own rate
    EXPECT_LT(goertzel_amplitude(*side, 44100.0 / AICA_TONE_SAMPLES), want_a * 0.05);
  }
}

TEST(DemoRoad, GdromDiscRunsToTheHostSentinel) {
  const Road r = run_road(kOut + "/demo.iso", "gdrom");
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  EXPECT_EQ(r.title, "MALTAVANE DEMO DISC");
  const Bytes program = read_bytes(kOut + "/demo.bin");
  ASSERT_FALSE(program.empty());
  // A GD-ROM boot file passes through as it is; the bootstrap image is the
  // IP.BIN followed by it.
  EXPECT_EQ(read_bytes(r.cache / "BOOT.DISC.BIN"), program);
  EXPECT_EQ(read_bytes(r.cache / "BOOT.BIN"), program);
  Bytes combined = read_bytes(kOut + "/ip.bin");
  ASSERT_EQ(combined.size(), 32768u);
  combined.insert(combined.end(), program.begin(), program.end());
  EXPECT_EQ(read_bytes(r.cache / "BOOTSTRAP.BIN"), combined);
  EXPECT_NE(strip_cr(r.prepare.output).find("Boot mode:             GD-ROM / pass-through"), std::string::npos);
  expect_demo_output(r);
}

// With a module that registers nothing, the interpreter runs every guest
// routine and the demo prints the same lines.
TEST(DemoRoad, AllInterpretedPrintsTheSameOutput) {
  const Road r = run_road(kOut + "/demo.iso", "interp", true, true);
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  expect_demo_output(r);
  const std::string out = strip_cr(r.run.output);
  EXPECT_NE(out.find("[MLV SH4-INTERP] new entry 0x8C010000"), std::string::npos) << out;
}

TEST(DemoRoad, TranslatedModuleRunsTheProgram) {
  const Road r = run_road(kOut + "/demo.iso", "translated");
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  expect_demo_output(r);
  const std::string out = strip_cr(r.run.output);
  // the bootstrap is interpreted; the program itself is translated
  EXPECT_EQ(out.find("[MLV SH4-INTERP] new entry 0x8C010000"), std::string::npos) << out;
}

// The launcher sends the runner's console to the null device: the session
// log is where the demo's own lines must be found.
TEST(DemoRoad, SessionLogKeepsTheDemosOutput) {
  const Road r = run_road(kOut + "/demo.iso", "log");
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  ASSERT_EQ(r.run.exit_code, 0) << r.run.output;
  std::vector<fs::path> logs;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(r.home / "logs", ec))
    if (e.path().extension() == ".log") logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = strip_cr(read_text(logs[0]));
  const std::string data = read_text(MLV_DEMO_DATA_FILE);
  for (const std::string& line :
       {std::string("[DEMO] Maltavane demo disc program at 0x8C010000\n"),
        "[DEMO] DEMO.TXT first line: " + data.substr(0, data.find('\n')) + "\n",
        std::string("[DEMO] primes below 10000: "), std::string("\n[Maltavane] returned to host | R0=0 | ")})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // Every line that reached the console is in the log, the runtime's own
  // device and BIOS lines among them.
  std::size_t bios_lines = 0;
  for (const std::string& line : lines_of(strip_cr(r.run.output))) {
    if (line.empty()) continue;
    bios_lines += line.rfind("[BIOS ", 0) == 0 ? 1 : 0;
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_GT(bios_lines, 0u);
}

TEST(DemoRoad, SelfBootDiscIsDescrambledExactlyOnce) {
  const Road r = run_road(kOut + "/demo_selfboot.iso", "selfboot");
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  const Bytes program = read_bytes(kOut + "/demo.bin");
  const Bytes on_disc = read_bytes(r.cache / "BOOT.DISC.BIN");
  // The disc holds the program scrambled, and the scrambler is the exact
  // inverse of the descrambler.
  ASSERT_EQ(on_disc.size(), program.size());
  EXPECT_NE(on_disc, program);
  EXPECT_EQ(mlv_disc::descramble_self_boot(on_disc), program);
  // coristane descrambles it; the runner keeps the prepared program as it is.
  EXPECT_NE(strip_cr(r.prepare.output).find("Boot mode:             MIL-CD selfboot / descramble"), std::string::npos)
      << r.prepare.output;
  EXPECT_EQ(read_bytes(r.cache / "BOOT.BIN"), program);
  const std::string out = strip_cr(r.run.output);
  EXPECT_NE(out.find("[MLV BOOT] commercial executable kept plain @0x8C010000 (" + std::to_string(program.size()) +
                     " bytes)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("staged scrambled"), std::string::npos) << out;
  expect_demo_output(r);
}

// A card that has seen 41 runs: the demo counts the 42nd and keeps the rest
// of the block as it was.
TEST(DemoRoad, RunCounterOnTheCardCounts) {
  Bytes card(131072, 0);
  const std::uint32_t words[] = {41, kRunsMark, 0x12345678u};
  for (std::size_t i = 0; i < 3; ++i)
    for (int b = 0; b < 4; ++b) card[4 * i + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
  card[0x1FE40] = 0xFF;
  const Road r = run_road(kOut + "/demo.iso", "counter", true, false, &card);
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  expect_demo_output(r, 42);
  const Bytes after = read_bytes(r.home / "system" / "dreamcast_vmu_a1.bin");
  ASSERT_EQ(after.size(), card.size());
  EXPECT_EQ(card_word(after, 8), 0x12345678u);
  EXPECT_EQ(after[0x1FE40], 0xFF);
  EXPECT_NE(strip_cr(r.run.output).find("[Maple VMU] loaded"), std::string::npos) << r.run.output;
}

// The demo draws a frame through the tile accelerator with the launcher's
// renderer options (the GPU path, which falls back to the banded software
// renderer here, scheduled render-done, the host clock): its dump is the
// reviewed golden frame, and drawing leaves the demo's output as it was.
// The same run captures the tone the demo plays with the launcher's audio
// options (the ARM7, live output, the host clock) in a WAV file.
TEST(DemoRoad, DrawsItsFrameAndPlaysItsTone) {
  std::uint32_t tag = 0;
  platform::random_bytes(&tag, sizeof tag);
  const fs::path dump = fs::path(testing::TempDir()) / ("mlv_demo_frame_" + hex8(tag) + ".ppm");
  const Road r = run_road(kOut + "/demo.iso", "frame", true, false, nullptr,
                          {"--pvr-dump=" + dump.string(), "--aica-wav=demo.wav"});
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  expect_demo_output(r);
  expect_demo_tone(r.home / "demo.wav", strip_cr(r.run.output));
  const Bytes frame = read_bytes(dump);
  const Bytes golden = read_bytes(MLV_DEMO_GOLDEN_FRAME);
  ASSERT_EQ(golden.size(), 15u + 640u * 480u * 3u) << MLV_DEMO_GOLDEN_FRAME;
  ASSERT_EQ(frame.size(), golden.size()) << strip_cr(r.run.output);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < golden.size(); ++i) differ += frame[i] != golden[i];
  EXPECT_EQ(differ, 0u) << "bytes differ from " << MLV_DEMO_GOLDEN_FRAME << " (the dump is kept: " << dump.string()
                        << ")";
  if (differ == 0) {
    std::error_code ec;
    fs::remove(dump, ec);
  }
  // a frame was rendered and shown
  const std::string out = strip_cr(r.run.output);
  EXPECT_NE(out.find("render-done=1 "), std::string::npos) << out;
  EXPECT_EQ(out.find("page-flips=0 "), std::string::npos) << out;
}

// The plug-ins change nothing the demo or the runner prints apart from their
// own lines: an empty plug-in folder gives the same lines in the same order.
TEST(DemoRoad, EmptyPluginFolderPrintsTheSameLines) {
  const fs::path none = fs::path(testing::TempDir()) / "mlv_demo_no_plugins";
  fs::create_directories(none);
  const Road with = run_road(kOut + "/demo.iso", "with_plugins");
  const RemoveAtEnd c1{with.home};
  const Road without = run_road(kOut + "/demo.iso", "without_plugins", true, false, nullptr, {}, none.string());
  const RemoveAtEnd c2{without.home};
  expect_tools_ok(with);
  expect_tools_ok(without);
  EXPECT_NE(with.run.output.find("[PLUGIN] loaded ABI2 kind=4 "), std::string::npos) << with.run.output;
  EXPECT_EQ(without.run.output.find("[PLUGIN] loaded"), std::string::npos) << without.run.output;
  EXPECT_EQ(with.run.exit_code, without.run.exit_code);
  // the demo's own lines and the report at the sentinel; the system id is
  // each system folder's own
  const auto kept = [](const std::string& out) {
    const std::regex id("sysinfo id=[0-9A-F]{16} ");
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(strip_cr(out)))
      if (line.rfind("[DEMO] ", 0) == 0 || line.rfind("[Maltavane] returned to host", 0) == 0)
        lines.push_back(std::regex_replace(line, id, "sysinfo id=* "));
    return lines;
  };
  EXPECT_FALSE(kept(with.run.output).empty());
  EXPECT_EQ(kept(with.run.output), kept(without.run.output)) << with.run.output << "\n---\n" << without.run.output;
}

TEST(DemoRoad, WithoutTheDiscMapTheFileReadEndsTheRun) {
  const Road r = run_road(kOut + "/demo.iso", "nomap", false);
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  const std::string out = strip_cr(r.run.output);
  EXPECT_EQ(r.run.exit_code, 2) << out;
  // Each road ends with its own message: the disc plug-in has no table of
  // contents without a map, the built-in drive fails at the first read.
  const bool disc_plugin = out.find("[PLUGIN] loaded ABI2 kind=4 ") != std::string::npos;
  EXPECT_NE(out.find(disc_plugin ? "[Maltavane ERROR] mlv_gdrom failed to build TOC"
                                 : "[Maltavane ERROR] GD-ROM HLE command requires --disc-map generated from the "
                                   "original CDI"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[DEMO] flash read 5 bytes: 00110"), std::string::npos) << out;
  EXPECT_EQ(out.find("returned to host"), std::string::npos) << out;
}

}  // namespace
