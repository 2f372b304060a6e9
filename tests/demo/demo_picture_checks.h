// Checks of the demo's picture and input, for its own tests and the whole
// road's: the frames dumped at chosen flips against the reviewed goldens, a
// controller script and where it puts the sprite, worked out here by the
// game loop's rules (guest/demo/demo_game.h).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "demo_road.h"
#include "guest/demo/demo_game.h"

namespace demo_picture {

namespace fs = std::filesystem;
using demo_road::Bytes;

// The variable that names the controller script both Maple roads read.
inline constexpr const char kInputScriptVariable[] = "MLV_INPUT_SCRIPT";

constexpr int kWidth = 640, kHeight = 480;
constexpr std::size_t kHeader = 15;  // "P6\n640 480\n255\n"

// The frames with reviewed goldens (tests/demo/golden/demo_frame_N.ppm):
// the first and the last of a run without input.
inline const std::vector<unsigned> kGoldenFrames = {1, DEMO_FRAMES};

inline fs::path golden_frame(unsigned n) {
  return fs::path(MLV_DEMO_GOLDEN_DIR) / ("demo_frame_" + std::to_string(n) + ".ppm");
}

// The runner's options that keep frames `frames` in `dir` as frame_N.ppm.
inline std::vector<std::string> dump_options(const fs::path& dir, const std::vector<unsigned>& frames) {
  std::string list;
  for (unsigned n : frames) list += (list.empty() ? "" : ",") + std::to_string(n);
  return {"--pvr-dump=" + (dir / "frame_%u.ppm").string(), "--pvr-dump-frames=" + list};
}

inline fs::path dumped_frame(const fs::path& dir, unsigned n) { return dir / ("frame_" + std::to_string(n) + ".ppm"); }

// One step of a controller script: from condition reply `poll` (from 0) on,
// these buttons and this main stick (0 the centre).
struct Step {
  unsigned poll;
  const char* buttons;  // as the script writes them
  std::uint32_t bits;   // the controller's button bits for them
  int x, y;
};

constexpr std::uint32_t kUp = 0x10, kDown = 0x20, kLeft = 0x40, kRight = 0x80;

// A walk that uses the d-pad, two directions at once and the stick both
// ways, then rests; one condition request per frame, so poll k is read
// before frame k + 1 is drawn.
inline const std::vector<Step>& walk() {
  static const std::vector<Step> steps = {
      {0, "-", 0, 0, 0},    {2, "right", kRight, 0, 0},  {6, "down+left", kDown | kLeft, 0, 0},
      {10, "-", 0, 127, 0}, {14, "a", 0x04, -128, -128}, {18, "up", kUp, 0, -64},
      {21, "-", 0, 0, 0},
  };
  return steps;
}

inline std::string script_text(const std::vector<Step>& steps) {
  std::string text = "# poll buttons stick-x stick-y\n";
  for (const Step& s : steps)
    text += std::to_string(s.poll) + " " + s.buttons + " " + std::to_string(s.x) + " " + std::to_string(s.y) + "\n";
  return text;
}

inline void write_script(const fs::path& path, const std::vector<Step>& steps) {
  std::ofstream(path, std::ios::binary) << script_text(steps);
}

struct Spot {
  int x, y;
  bool operator==(const Spot& o) const { return x == o.x && y == o.y; }
};

// Where the sprite is on frames 1 .. DEMO_FRAMES (index 0 = frame 1), by
// the game loop's rules.
inline std::vector<Spot> sprite_path(const std::vector<Step>& steps) {
  std::vector<Spot> path;
  Spot at{DEMO_SPRITE_X0, DEMO_SPRITE_Y0};
  for (unsigned poll = 0; poll < DEMO_FRAMES; ++poll) {
    Step now{0, "-", 0, 0, 0};
    for (const Step& s : steps)
      if (s.poll <= poll) now = s;
    int dx = now.x / DEMO_STICK_DIVISOR, dy = now.y / DEMO_STICK_DIVISOR;
    if (now.bits & kRight) dx += DEMO_DPAD_STEP;
    if (now.bits & kLeft) dx -= DEMO_DPAD_STEP;
    if (now.bits & kDown) dy += DEMO_DPAD_STEP;
    if (now.bits & kUp) dy -= DEMO_DPAD_STEP;
    at.x = std::clamp(at.x + dx, 0, kWidth - DEMO_SPRITE_SIZE);
    at.y = std::clamp(at.y + dy, 0, kHeight - DEMO_SPRITE_SIZE);
    path.push_back(at);
  }
  return path;
}

inline unsigned moves_on(const std::vector<Spot>& path) {
  unsigned moved = 0;
  Spot before{DEMO_SPRITE_X0, DEMO_SPRITE_Y0};
  for (const Spot& s : path) {
    moved += s == before ? 0 : 1;
    before = s;
  }
  return moved;
}

// The game's closing line for a run whose sprite took `path`.
inline std::string game_line(const std::vector<Spot>& path) {
  return "[DEMO] game: " + std::to_string(DEMO_FRAMES) + " frames, sprite at x=" + std::to_string(path.back().x) +
         " y=" + std::to_string(path.back().y) + ", moved on " + std::to_string(moves_on(path)) + " frames";
}

inline std::size_t pixel_at(int x, int y) { return kHeader + 3 * (static_cast<std::size_t>(y) * kWidth + x); }

inline bool is_sprite(const Bytes& f, int x, int y) {
  const std::size_t p = pixel_at(x, y);
  return f[p] == (DEMO_SPRITE_COLOUR >> 16 & 0xFF) && f[p + 1] == (DEMO_SPRITE_COLOUR >> 8 & 0xFF) &&
         f[p + 2] == (DEMO_SPRITE_COLOUR & 0xFF);
}

inline bool inside(const Spot& s, int x, int y) {
  return x >= s.x && x < s.x + DEMO_SPRITE_SIZE && y >= s.y && y < s.y + DEMO_SPRITE_SIZE;
}

// A dumped frame: a 640x480 PPM whose sprite-coloured pixels are exactly the
// sprite's square at `at`.
inline void expect_sprite_at(const Bytes& f, const Spot& at, const std::string& what) {
  ASSERT_EQ(f.size(), kHeader + 3u * kWidth * kHeight) << what;
  ASSERT_EQ(std::string(f.begin(), f.begin() + kHeader), "P6\n640 480\n255\n") << what;
  std::size_t in = 0, out = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (is_sprite(f, x, y)) ++(inside(at, x, y) ? in : out);
  EXPECT_EQ(in, static_cast<std::size_t>(DEMO_SPRITE_SIZE * DEMO_SPRITE_SIZE)) << what;
  EXPECT_EQ(out, 0u) << what;
}

// Frame n of a run whose sprite is at `at` equals the golden frame n (a run
// without input) everywhere but the sprite's two squares; where only the
// resting sprite was, the scene shows.
inline void expect_golden_but_sprite(const Bytes& f, unsigned n, const Spot& at) {
  const Bytes golden = demo_road::read_bytes(golden_frame(n));
  ASSERT_EQ(golden.size(), f.size()) << golden_frame(n).string();
  const Spot rest{DEMO_SPRITE_X0, DEMO_SPRITE_Y0};
  std::size_t differ = 0, uncovered = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t p = pixel_at(x, y);
      const bool same = std::equal(f.begin() + p, f.begin() + p + 3, golden.begin() + p);
      if (inside(at, x, y)) continue;
      if (inside(rest, x, y)) {
        uncovered += is_sprite(f, x, y) ? 0 : 1;
        continue;
      }
      differ += same ? 0 : 1;
    }
  EXPECT_EQ(differ, 0u) << "frame " << n << " differs from its golden away from the sprite";
  if (!(at == rest)) EXPECT_GT(uncovered, 0u) << "frame " << n << ": the resting sprite is still drawn";
}

// A run without input: each kept frame is its golden byte for byte, the
// sprite rests, and the frames that move differ from each other.
inline void expect_golden_frames(const fs::path& dir, const std::string& out) {
  const std::string line = game_line(sprite_path({}));
  EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\n" << out;
  std::vector<Bytes> seen;
  for (unsigned n : kGoldenFrames) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const Bytes frame = demo_road::read_bytes(dumped_frame(dir, n));
    const Bytes golden = demo_road::read_bytes(golden_frame(n));
    ASSERT_FALSE(golden.empty()) << golden_frame(n).string();
    EXPECT_TRUE(frame == golden) << dumped_frame(dir, n).string() << " differs from " << golden_frame(n).string();
    expect_sprite_at(frame, {DEMO_SPRITE_X0, DEMO_SPRITE_Y0}, dumped_frame(dir, n).string());
    seen.push_back(frame);
  }
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[0]) << "the scene does not move";
}

// A run driven by `steps`: the closing line, and in every kept frame the
// sprite where the script put it (the golden frames' scene around it).
inline void expect_scripted_frames(const fs::path& dir, const std::vector<unsigned>& frames,
                                   const std::vector<Step>& steps, const std::string& out) {
  const std::vector<Spot> path = sprite_path(steps);
  const std::string line = game_line(path);
  EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\n" << out;
  for (unsigned n : frames) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const Bytes frame = demo_road::read_bytes(dumped_frame(dir, n));
    const Spot at = path[n - 1];
    expect_sprite_at(frame, at, dumped_frame(dir, n).string());
    if (std::count(kGoldenFrames.begin(), kGoldenFrames.end(), n)) expect_golden_but_sprite(frame, n, at);
  }
}

}  // namespace demo_picture
