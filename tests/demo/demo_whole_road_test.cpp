// The whole demo down the launcher's road, once per build: the translated run
// with a frame dump and a WAV capture, then the same road with the runner
// beside the module that registers nothing, on the memory card the first run
// left. Each part of the demo checks what it owns in a run through one entry
// of whole_road_checks(); the two runs must give the same pictures and sound.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "demo_road.h"

namespace {

using namespace demo_road;

// One run of the whole road and where it left its pictures, sound and saves.
struct WholeRun {
  Road road;
  std::string output;  // the runner's console, without carriage returns
  fs::path frame, sound, card, session_log;
  bool interpreted = false;
  std::uint32_t run = 1;  // the run counter on the card after this run
};

WholeRun run_whole_road(const std::string& name, bool interpreted, const Bytes* card, std::uint32_t run) {
  WholeRun w;
  w.interpreted = interpreted;
  w.run = run;
  // The dump and the capture are named in the launch folder; the runner
  // starts there, so relative names keep them in it on both builds.
  w.road = run_road(kOut + "/demo.iso", name, true, interpreted, card, {"--pvr-dump=frame.ppm", "--aica-wav=demo.wav"});
  w.output = strip_cr(w.road.run.output);
  w.frame = w.road.home / "frame.ppm";
  w.sound = w.road.home / "demo.wav";
  w.card = w.road.home / "system" / "dreamcast_vmu_a1.bin";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(w.road.home / "logs", ec))
    if (e.path().extension() == ".log") w.session_log = e.path();
  return w;
}

void expect_golden_frame(const WholeRun& w) {
  const Bytes frame = read_bytes(w.frame);
  const Bytes golden = read_bytes(MLV_DEMO_GOLDEN_FRAME);
  ASSERT_EQ(golden.size(), 15u + 640u * 480u * 3u) << MLV_DEMO_GOLDEN_FRAME;
  ASSERT_EQ(frame.size(), golden.size()) << w.output;
  EXPECT_TRUE(frame == golden) << w.frame.string() << " differs from " << MLV_DEMO_GOLDEN_FRAME;
}

void expect_session_log(const WholeRun& w) {
  ASSERT_FALSE(w.session_log.empty()) << "no session log in " << (w.road.home / "logs").string();
  const std::string log = strip_cr(read_text(w.session_log));
  EXPECT_NE(log.find("[MLV heartbeat #1] "), std::string::npos) << log;
  // every line the demo printed is in the log, in the same order
  std::size_t at = 0;
  for (const std::string& line : lines_of(w.output)) {
    if (line.rfind("[DEMO] ", 0) != 0) continue;
    const std::size_t found = log.find(line + "\n", at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << log;
    if (found != std::string::npos) at = found + line.size();
  }
  EXPECT_NE(log.find("\n[Maltavane] returned to host | R0=0 | ", at), std::string::npos) << log;
}

// What the road shows today; the demo's parts add their own checks here
// (tests/demo/demo_<part>_checks.h).
const std::vector<std::pair<std::string, std::function<void(const WholeRun&)>>>& whole_road_checks() {
  static const std::vector<std::pair<std::string, std::function<void(const WholeRun&)>>> checks = {
      {"lines, card and exit", [](const WholeRun& w) { expect_demo_output(w.road, w.run); }},
      {"golden frame", expect_golden_frame},
      {"tone in the WAV", [](const WholeRun& w) { expect_demo_tone(w.sound, w.output); }},
      {"session log", expect_session_log},
  };
  return checks;
}

void check_run(const WholeRun& w) {
  SCOPED_TRACE(w.interpreted ? "interpreted" : "translated");
  expect_tools_ok(w.road);
  ASSERT_EQ(w.road.run.exit_code, 0) << w.output;
  for (const auto& [what, check] : whole_road_checks()) {
    SCOPED_TRACE(what);
    check(w);
  }
}

TEST(DemoWholeRoad, TranslatedThenInterpretedGiveTheSamePicturesAndSound) {
  const WholeRun translated = run_whole_road("whole_translated", false, nullptr, 1);
  const RemoveAtEnd c1{translated.road.home};
  check_run(translated);
  // the program itself ran translated
  EXPECT_EQ(translated.output.find("[MLV SH4-INTERP] new entry 0x8C010000"), std::string::npos) << translated.output;
  EXPECT_EQ(translated.output.find("[MLV MODULE]"), std::string::npos) << translated.output;

  // The second run starts from the card the first one left.
  const Bytes card = read_bytes(translated.card);
  ASSERT_FALSE(card.empty());
  const WholeRun interpreted = run_whole_road("whole_interpreted", true, &card, 2);
  const RemoveAtEnd c2{interpreted.road.home};
  check_run(interpreted);
  EXPECT_NE(interpreted.output.find("[MLV SH4-INTERP] new entry 0x8C010000"), std::string::npos) << interpreted.output;

  // the same pictures, and the same sound once it starts (the host clock
  // sets how much silence leads it and how long the mixer ran on)
  EXPECT_TRUE(read_bytes(translated.frame) == read_bytes(interpreted.frame));
  const auto sound_from_first_note = [](const fs::path& wav, std::size_t frames) {
    const Bytes f = read_bytes(wav);
    std::size_t at = 44;
    while (at + 4 <= f.size() && f[at] == 0 && f[at + 1] == 0 && f[at + 2] == 0 && f[at + 3] == 0) at += 4;
    return Bytes(f.begin() + static_cast<std::ptrdiff_t>(std::min(at, f.size())),
                 f.begin() + static_cast<std::ptrdiff_t>(std::min(at + frames * 4, f.size())));
  };
  const std::size_t frames = DEMO_TONE_PERIODS * 256u;
  const Bytes a = sound_from_first_note(translated.sound, frames);
  const Bytes b = sound_from_first_note(interpreted.sound, frames);
  ASSERT_EQ(a.size(), frames * 4);
  EXPECT_TRUE(a == b) << "the first " << frames << " frames of the tone differ";
}

}  // namespace
