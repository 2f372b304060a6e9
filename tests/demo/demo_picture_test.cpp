// The demo's game loop down the launch road: frames kept at chosen flips
// against the reviewed goldens, a controller script moving the sprite on
// both Maple roads (the plug-in and the built-in bus), and the same frames
// from the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo_picture_checks.h"
#include "demo_road.h"

namespace {

using namespace demo_road;
using namespace demo_picture;

// A folder of its own for one run's frames, gone when the test ends unless
// a check failed (then it is kept to look at).
struct DumpDir {
  fs::path path;
  explicit DumpDir(const std::string& name) {
    std::uint32_t tag = 0;
    platform::random_bytes(&tag, sizeof tag);
    path = fs::path(testing::TempDir()) / ("mlv_demo_pic_" + name + "_" + hex8(tag));
    fs::create_directories(path);
  }
  ~DumpDir() {
    std::error_code ec;
    if (!testing::Test::HasFailure()) fs::remove_all(path, ec);
  }
};

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Without input the sprite rests; the first and the last frame are the
// reviewed goldens, and only the chosen frames are written.
TEST(DemoPicture, ChosenFramesEqualTheirGoldens) {
  const DumpDir dir("golden");
  const Road r =
      run_road(kOut + "/demo.iso", "pic_golden", true, false, nullptr, dump_options(dir.path, kGoldenFrames));
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  expect_demo_output(r);
  const std::string out = strip_cr(r.run.output);
  expect_golden_frames(dir.path, out);
  EXPECT_EQ(files_in(dir.path),
            (std::vector<std::string>{"frame_1.ppm", "frame_" + std::to_string(DEMO_FRAMES) + ".ppm"}));
  EXPECT_NE(out.find("page-flips=" + std::to_string(DEMO_FRAMES) + " "), std::string::npos) << out;
}

// The walk's figures by hand: right 4 frames, down-left 4, the stick right
// (127 / 32 = 3) 4, left-up (-128 / 32 = -4) 4 with A held, up with the
// stick up 3, then rest.
TEST(DemoPicture, TheWalkEndsWhereTheRulesSay) {
  const std::vector<Spot> path = sprite_path(walk());
  ASSERT_EQ(path.size(), static_cast<std::size_t>(DEMO_FRAMES));
  EXPECT_EQ(path[1], (Spot{DEMO_SPRITE_X0, DEMO_SPRITE_Y0}));
  EXPECT_EQ(path[5], (Spot{DEMO_SPRITE_X0 + 16, DEMO_SPRITE_Y0}));
  EXPECT_EQ(path.back(), (Spot{DEMO_SPRITE_X0 - 4, DEMO_SPRITE_Y0 - 18}));
  EXPECT_EQ(moves_on(path), 19u);
  // d-pad and stick add up: left-up at full tilt is 8 pixels a frame
  const std::vector<Spot> both = sprite_path({{0, "left+up", kLeft | kUp, -128, -128}});
  EXPECT_EQ(both.back(), (Spot{DEMO_SPRITE_X0 - DEMO_FRAMES * 8, DEMO_SPRITE_Y0 - DEMO_FRAMES * 8}));
}

// The script drives port A's controller through MLV_INPUT_SCRIPT by the
// count of condition replies, on the Maple plug-in's road and on the
// built-in bus's (an empty plug-in folder) alike: the sprite is where the
// walk puts it in every kept frame, and the closing line says so.
TEST(DemoPicture, ScriptedInputMovesTheSpriteOnBothMapleRoads) {
  const fs::path none = fs::path(testing::TempDir()) / "mlv_demo_pic_no_plugins";
  fs::create_directories(none);
  const std::vector<unsigned> frames = {1, 3, 7, 12, 16, 20, DEMO_FRAMES};
  for (const bool plugins : {true, false}) {
    SCOPED_TRACE(plugins ? "Maple plug-in" : "built-in bus");
    const DumpDir dir(plugins ? "walk_plugin" : "walk_builtin");
    write_script(dir.path / "walk.txt", walk());
    ScopedEnv env(kInputScriptVariable, (dir.path / "walk.txt").string());
    const Road r =
        run_road(kOut + "/demo.iso", plugins ? "pic_walk_plugin" : "pic_walk_builtin", true, false, nullptr,
                 dump_options(dir.path, frames), plugins ? platform::executable_dir() + "/plugins" : none.string());
    const RemoveAtEnd cleanup{r.home};
    expect_tools_ok(r);
    expect_demo_output(r);
    const std::string out = strip_cr(r.run.output);
    EXPECT_EQ(out.find("[PLUGIN] loaded ABI2 kind=4 ") != std::string::npos, plugins) << out;
    EXPECT_NE(out.find("[Maple] input script " + (dir.path / "walk.txt").string() + ": " +
                       std::to_string(walk().size()) + " steps drive the controller on port A"),
              std::string::npos)
        << out;
    expect_scripted_frames(dir.path, frames, walk(), out);
  }
}

// A script that is not one is said and left out: the sprite rests.
TEST(DemoPicture, ABadScriptIsSaidAndTheControllerRests) {
  const DumpDir dir("bad_script");
  std::ofstream(dir.path / "bad.txt") << "0 right 0 0\n5 jump 0 0\n";
  ScopedEnv env(kInputScriptVariable, (dir.path / "bad.txt").string());
  const Road r = run_road(kOut + "/demo.iso", "pic_bad_script");
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  expect_demo_output(r);
  const std::string out = strip_cr(r.run.output);
  EXPECT_NE(out.find("[Maple] input script " + (dir.path / "bad.txt").string() +
                     ": line 2: bad buttons 'jump'; the controller is read as without it"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(game_line(sprite_path({})) + "\n"), std::string::npos) << out;
}

// The interpreter draws the same frames as the translated program: a walk
// kept at the golden frames (the scene around the sprite is the golden's)
// and at one in between.
TEST(DemoPicture, InterpretedDrawsTheSameFrames) {
  const DumpDir dir("interp_walk");
  write_script(dir.path / "walk.txt", walk());
  ScopedEnv env(kInputScriptVariable, (dir.path / "walk.txt").string());
  const std::vector<unsigned> frames = {1, 7, DEMO_FRAMES};
  const Road r = run_road(kOut + "/demo.iso", "pic_interp_walk", true, true, nullptr, dump_options(dir.path, frames));
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  expect_demo_output(r);
  const std::string out = strip_cr(r.run.output);
  EXPECT_NE(out.find("[MLV SH4-INTERP] new entry 0x8C010000"), std::string::npos) << out;
  expect_scripted_frames(dir.path, frames, walk(), out);
  // frame 1 comes before the walk's first step: the golden itself
  EXPECT_TRUE(read_bytes(dumped_frame(dir.path, 1)) == read_bytes(golden_frame(1)));
}

// Chosen frames need a numbered path.
TEST(DemoPicture, FrameDumpsNeedANumberedPath) {
  const DumpDir dir("unnumbered");
  const Road r = run_road(kOut + "/demo.iso", "pic_unnumbered", true, false, nullptr,
                          {"--pvr-dump=" + (dir.path / "frame.ppm").string(), "--pvr-dump-frames=1,2"});
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  EXPECT_NE(r.run.exit_code, 0);
  EXPECT_NE(strip_cr(r.run.output).find("Frame dumps need a path with %u for the frame number"), std::string::npos)
      << r.run.output;
  EXPECT_TRUE(files_in(dir.path).empty());
}

}  // namespace
