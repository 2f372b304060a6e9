// The demo disc down the road of one launch: tamberlit, coristane and
// hollisend run as processes with the arguments and the environment the
// launcher gives them, and the demo program's own output is checked against
// the data file and a host-side computation, its frame against a reviewed
// golden image and its tune, captured as a WAV file, by a Goertzel search.
#include "demo_road.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "demo_sound_checks.h"
#include "guest/demo/demo_game.h"
#include "tools/disc_common/descramble.h"

namespace {

using namespace demo_road;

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

// The demo draws its frames through the tile accelerator with the launcher's
// renderer options (the GPU path, which falls back to the banded software
// renderer here, scheduled render-done, the host clock): the dump rewritten
// at every render start and at the end holds the last frame shown, the
// reviewed golden, and drawing leaves the demo's output as it was.
// The same run captures the tune the demo plays with the launcher's audio
// options (the ARM7, live output, the host clock) in a WAV file; the ISO has
// no audio track, so only silence follows the tune.
TEST(DemoRoad, DrawsItsFrameAndPlaysItsTone) {
  std::uint32_t tag = 0;
  platform::random_bytes(&tag, sizeof tag);
  const fs::path dump = fs::path(testing::TempDir()) / ("mlv_demo_frame_" + hex8(tag) + ".ppm");
  const Road r = run_road(kOut + "/demo.iso", "frame", true, false, nullptr,
                          {"--pvr-dump=" + dump.string(), "--aica-wav=demo.wav"});
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  expect_demo_output(r);
  demo_sound::expect_iso_sound(r.home / "demo.wav", strip_cr(r.run.output));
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
  // every frame was rendered and shown
  const std::string out = strip_cr(r.run.output);
  EXPECT_NE(out.find("render-done=" + std::to_string(DEMO_FRAMES) + " "), std::string::npos) << out;
  EXPECT_NE(out.find("page-flips=" + std::to_string(DEMO_FRAMES) + " "), std::string::npos) << out;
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
