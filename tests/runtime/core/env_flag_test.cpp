// Boolean environment variables: one parser, judged by the first character.
#include "runtime/core/env_flag.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "test_env.h"

using namespace maltavane_generated;

namespace {

constexpr const char* kVar = "MLV_ENV_FLAG_TEST_VAR";

// One input with the expected answer of five calls. The first three accept a listed set of first
// characters; the last two differ from each other only when there is nothing to judge.
struct FlagCase {
  std::optional<std::string> value;  // nullopt: not set
  bool one_true_yes;                 // "1TYty"
  bool one_yes;                      // "1yY"
  bool one;                          // "1"
  bool default_on;
  bool default_off;
};

TEST(EnvFlag, FirstCharacterDecidesInEachFamily) {
  // "on" is the telling row: 'o' is in no accepted set, so the first three say no, but it isn't an
  // off character either, so both defaults say yes. " 1" is judged by its space, and "10" by its
  // 1.
  const FlagCase cases[] = {
      {std::nullopt, false, false, false, true, false},
      {"", false, false, false, true, false},
      {"1", true, true, true, true, true},
      {"10", true, true, true, true, true},
      {"true", true, false, false, true, true},
      {"True", true, false, false, true, true},
      {"yes", true, true, false, true, true},
      {"Y", true, true, false, true, true},
      {"on", false, false, false, true, true},
      {"0", false, false, false, false, false},
      {"false", false, false, false, false, false},
      {"No", false, false, false, false, false},
      {"n", false, false, false, false, false},
      {"F", false, false, false, false, false},
      {" 1", false, false, false, true, true},
      {"2", false, false, false, true, true},
  };
  for (const FlagCase& c : cases) {
    ScopedEnv env(kVar, c.value);
    // The quotes keep an empty value and a leading space visible in a failure message.
    const std::string label = c.value ? "\"" + *c.value + "\"" : "unset";
    EXPECT_EQ(dc_env_flag(kVar, kEnvOnOneTrueYes), c.one_true_yes) << label;
    EXPECT_EQ(dc_env_flag(kVar, kEnvOnOneYes), c.one_yes) << label;
    EXPECT_EQ(dc_env_flag(kVar, kEnvOnOne), c.one) << label;
    EXPECT_EQ(dc_env_flag_default_on(kVar), c.default_on) << label;
    EXPECT_EQ(dc_env_flag_default_off(kVar), c.default_off) << label;
  }
}

}  // namespace
