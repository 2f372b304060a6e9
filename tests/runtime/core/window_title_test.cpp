// Host window captions from the environment and the caller's title.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/core/diag/diagnostics.h"
#include "test_env.h"

using namespace maltavane_generated;

// The override for the kind of window comes first, and each kind ignores the other's. Next, a game
// title or build name makes a caption of its own, with cpp38e in brackets when no build is given.
// Otherwise the caller's title is used, except that one like "Maltavane v1.2 cpp33c - live" gives
// way to the standard caption.
TEST(WindowTitle, OverrideGameTitleAndFallback) {
  using Opt = std::optional<std::string>;
  struct Case {
    Opt window, status, game, build;
    std::string title;
    bool diagnostics;
    std::string want;
  } cases[] = {
      {"Custom", {}, "Game", "b1", "Caller", false, "Custom"},
      {"Custom", {}, {}, {}, "Caller", true, "Caller"},  // the status window has its own override
      {{}, "Status", {}, {}, "Caller", true, "Status"},
      {"", {}, {}, {}, "Caller", false, "Caller"},  // empty is unset
      {{}, {}, "Game", "b1", "Caller", false, "Maltavane - Game [b1]"},
      {{}, {}, "Game", {}, "Caller", true, "Maltavane Diagnostics - Game [cpp38e]"},
      {{}, {}, "Game", "", "Caller", false, "Maltavane - Game [cpp38e]"},
      {{}, {}, {}, "b2", "", false, "Maltavane [b2]"},
      {{}, {}, {}, {}, "Maltavane v1.2 cpp33c - live", false, "Maltavane [cpp38e]"},
      {{}, {}, {}, {}, "", true, "Maltavane Diagnostics [cpp38e]"},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    // All four variables are set for each row, the absent ones as unset, so nothing inherited from
    // the shell gets in.
    env.set("MLV_WINDOW_TITLE", c.window);
    env.set("MLV_STATUS_WINDOW_TITLE", c.status);
    env.set("MLV_GAME_TITLE", c.game);
    env.set("MLV_BUILD_SHORT", c.build);
    EXPECT_EQ(dc_host_window_title(c.title, c.diagnostics), c.want) << c.title << " / " << c.want;
  }
}
