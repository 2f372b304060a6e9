// The whole demo down the launcher's road, once per build: the translated run
// with a frame dump and a WAV capture, then the same road with the runner
// beside the module that registers nothing, on the memory card the first run
// left. Each part of the demo checks what it owns in a run through one entry
// of whole_road_checks(); the two runs must give the same pictures and sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo_net_checks.h"
#include "demo_picture_checks.h"
#include "demo_road.h"
#include "demo_save_checks.h"
#include "demo_sound_checks.h"
#include "test_env.h"

namespace {

using namespace demo_road;

// One run of the whole road and where it left its pictures, sound and saves.
struct WholeRun {
  Road road;
  std::string output;  // the runner's console, without carriage returns
  fs::path frames, sound, cdda, card, session_log;
  bool interpreted = false;
  std::uint32_t run = 1;                               // the run counter on the card after this run
  std::string load_line;                               // what the demo found of its save
  const demo_road::DemoNetServers* servers = nullptr;  // the name and echo servers, when the road has them
};

// The frames the road keeps: the first, one in the middle and the last.
const std::vector<unsigned> kKeptFrames = {1, DEMO_FRAMES / 2, DEMO_FRAMES};

// The road runs on the demo CDI (its audio track plays), with the
// controller script's walk and, where the road can have them, the test's
// name and echo servers.
WholeRun run_whole_road(const std::string& name, bool interpreted, const Bytes* card, std::uint32_t run,
                        const std::string& load_line, const fs::path& script,
                        const demo_road::DemoNetServers* servers) {
  WholeRun w;
  w.interpreted = interpreted;
  w.run = run;
  w.load_line = load_line;
  w.servers = servers;
  ScopedEnv env;
  env.set(demo_picture::kInputScriptVariable, script.string());
  if (servers) {
    env.set("MLV_NETWORK_DNS", demo_road::dotted(servers->dns_address()));
    env.set("MLV_NETWORK_ALLOW", "127.0.0.0/8");
  }
  // The dumps and the captures are named in the launch folder; the runner
  // starts there, so relative names keep them in it on both builds.
  std::vector<std::string> extra = demo_picture::dump_options(".", kKeptFrames);
  extra.insert(extra.end(), {"--aica-wav=demo.wav", "--cdda-wav=cdda.wav"});
#if defined(MLV_DEMO_CDI)
  w.road = run_road(MLV_DEMO_CDI, name, true, interpreted, card, extra);
#endif
  w.output = strip_cr(w.road.run.output);
  w.frames = w.road.home;
  w.sound = w.road.home / "demo.wav";
  w.cdda = w.road.home / "cdda.wav";
  w.card = w.road.home / "system" / "dreamcast_vmu_a1.bin";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(w.road.home / "logs", ec))
    if (e.path().extension() == ".log") w.session_log = e.path();
  return w;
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

// Each part of the demo checks what it owns (tests/demo/demo_<part>_checks.h).
const std::vector<std::pair<std::string, std::function<void(const WholeRun&)>>>& whole_road_checks() {
  static const std::vector<std::pair<std::string, std::function<void(const WholeRun&)>>> checks = {
      {"lines, card and exit", [](const WholeRun& w) { expect_demo_output(w.road, w.run); }},
      {"frames and the scripted walk",
       [](const WholeRun& w) {
         demo_picture::expect_scripted_frames(w.frames, kKeptFrames, demo_picture::walk(), w.output);
       }},
      {"tune and CD-DA track",
       [](const WholeRun& w) { demo_sound::expect_cdi_sound(w.road.cache / "disc.map", w.sound, w.cdda, w.output); }},
      {"save", [](const WholeRun& w) { demo_road::expect_save(w.road, w.load_line, w.run); }},
      {"modem exchange",
       [](const WholeRun& w) {
         if (w.servers) demo_road::expect_net_exchange(w.road, *w.servers);
       }},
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
#if !defined(MLV_DEMO_CDI)
  GTEST_SKIP() << "the demo CDI is not built here";
#else
  std::uint32_t tag = 0;
  platform::random_bytes(&tag, sizeof tag);
  const fs::path walk_dir = fs::path(testing::TempDir()) / ("mlv_demo_whole_walk_" + hex8(tag));
  fs::create_directories(walk_dir);
  const RemoveAtEnd c0{walk_dir};
  const fs::path script = walk_dir / "walk.txt";
  demo_picture::write_script(script, demo_picture::walk());
  // The name and echo servers bind port 53 and 7 in the test's own network
  // namespace; a road that cannot have them fails here, never looks the
  // name up anywhere else.
  auto servers = std::make_unique<demo_road::DemoNetServers>();
  ASSERT_TRUE(servers->started()) << servers->error();
  const WholeRun translated =
      run_whole_road("whole_translated", false, nullptr, 1, demo_road::kNoSaveLine, script, servers.get());
  const RemoveAtEnd c1{translated.road.home};
  check_run(translated);
  // the program itself ran translated
  EXPECT_EQ(translated.output.find("[MLV SH4-INTERP] new entry 0x8C010000"), std::string::npos) << translated.output;
  EXPECT_EQ(translated.output.find("[MLV MODULE]"), std::string::npos) << translated.output;

  // The second run, interpreted, starts from the card the first one left and
  // loads its save.
  const Bytes card = read_bytes(translated.card);
  ASSERT_FALSE(card.empty());
  servers.reset();  // under Wine the second run's servers take the same 127.0.0.1 ports
  auto servers2 = std::make_unique<demo_road::DemoNetServers>();
  ASSERT_TRUE(servers2->started()) << servers2->error();
  const WholeRun interpreted =
      run_whole_road("whole_interpreted", true, &card, 2, demo_road::loaded_line(1, demo_road::demo_saved_values()),
                     script, servers2.get());
  const RemoveAtEnd c2{interpreted.road.home};
  check_run(interpreted);
  EXPECT_NE(interpreted.output.find("[MLV SH4-INTERP] new entry 0x8C010000"), std::string::npos) << interpreted.output;

  // the same pictures, and the same disc audio
  for (unsigned n : kKeptFrames)
    EXPECT_TRUE(read_bytes(demo_picture::dumped_frame(translated.frames, n)) ==
                read_bytes(demo_picture::dumped_frame(interpreted.frames, n)))
        << "frame " << n;
  // the disc audio: the host clock sets where the capture of the track's
  // last sector ends and how many whole sectors the mixer replays after it,
  // so the captures agree over the rest of the track (each was checked
  // against the track above)
  const Bytes cdda_a = read_bytes(translated.cdda), cdda_b = read_bytes(interpreted.cdda);
  const std::size_t track_bytes = std::min({cdda_a.size(), cdda_b.size(), std::size_t{44 + 75u * 588u * 4u}});
  ASSERT_GE(track_bytes, 44 + 73u * 588u * 4u) << "a CD-DA capture ends early";
  EXPECT_TRUE(
      std::equal(cdda_a.begin() + 44, cdda_a.begin() + static_cast<std::ptrdiff_t>(track_bytes), cdda_b.begin() + 44))
      << "the CD-DA captures differ over the track";
#endif
}

}  // namespace
