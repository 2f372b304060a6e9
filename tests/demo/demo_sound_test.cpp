// The demo's sound on the disc a player has, the CDI with its audio track:
// the ARM7 driver plays the tune, then the demo plays the track through the
// BIOS GD-ROM calls. The mixer's capture holds the tune's notes in order and
// then the track as it is on the disc; the CD-DA capture holds the track.
// Translated with the plug-ins, translated with the built-in devices, and
// interpreted, the sound is the same. (The ISO road, without an audio
// track, is checked in DemoRoad.DrawsItsFrameAndPlaysItsTone.)
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "demo_road.h"
#include "demo_sound_checks.h"

namespace {

using namespace demo_road;

#if defined(MLV_DEMO_CDI)

struct Case {
  const char* name;
  bool interpreted, plugins;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DemoSound : public testing::TestWithParam<Case> {};

TEST_P(DemoSound, CdiPlaysTheTuneThenItsAudioTrack) {
  const Case& c = GetParam();
  const fs::path none = fs::path(testing::TempDir()) / "mlv_demo_sound_no_plugins";
  fs::create_directories(none);
  const Road r = run_road(MLV_DEMO_CDI, std::string("sound_") + c.name, true, c.interpreted, nullptr,
                          {"--aica-wav=demo.wav", "--cdda-wav=cdda.wav"},
                          c.plugins ? platform::executable_dir() + "/plugins" : none.string());
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  const std::string out = strip_cr(r.run.output);
  EXPECT_EQ(r.run.output.find("[PLUGIN] loaded ABI2 kind=4 ") != std::string::npos, c.plugins) << out;
  expect_demo_output(r);
  demo_sound::expect_cdi_sound(r.cache / "disc.map", r.home / "demo.wav", r.home / "cdda.wav", out);
}

INSTANTIATE_TEST_SUITE_P(Roads, DemoSound,
                         testing::Values(Case{"translated", false, true}, Case{"built_in_devices", false, false},
                                         Case{"interpreted", true, true}),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

#endif

}  // namespace
