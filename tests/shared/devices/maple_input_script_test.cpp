// The controller input script: its lines, the state it gives each condition
// reply, and the bus answering port A's condition requests from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/devices/maple/input_script.h"
#include "tests/shared/devices/maple_rig.h"

namespace mlv::maple::test {
namespace {

constexpr std::uint32_t kRecv = 0x0C002000;

// Six lines give four steps: the comment line and the blank one are skipped. Leading spaces, a
// comment after the values and a CRLF ending are accepted too.
TEST(MapleInputScript, LinesBecomeSteps) {
  InputScript s;
  std::string error;
  ASSERT_TRUE(
      parse_input_script("# a walk\n"
                         "0 - 0 0\n"
                         "\n"
                         "  3 right+a  12 -7   # held from reply 3\n"
                         "9 0x0410 -128 127\r\n"
                         "10 up+down+left+right+b+c+x+y+z+start 0 0\n",
                         s, error))
      << error;
  ASSERT_EQ(s.steps.size(), 4u);
  EXPECT_EQ(s.steps[1].poll, 3u);
  // Names joined with + are combined into one mask, in whatever order they are written. A single -
  // stands for no buttons, and a hex number such as 0x0410 is taken as the mask itself.
  EXPECT_EQ(s.steps[1].state.buttons, kButtonRight | kButtonA);
  EXPECT_EQ(s.steps[1].state.joy_x, 12);
  EXPECT_EQ(s.steps[1].state.joy_y, -7);
  EXPECT_EQ(s.steps[2].state.buttons, 0x0410u);
  EXPECT_EQ(s.steps[2].state.joy_x, -128);
  EXPECT_EQ(s.steps[2].state.joy_y, 127);
  EXPECT_EQ(s.steps[3].state.buttons, kButtonUp | kButtonDown | kButtonLeft | kButtonRight | kButtonB | kButtonC |
                                          kButtonX | kButtonY | kButtonZ | kButtonStart);
  for (const InputScriptStep& step : s.steps) EXPECT_EQ(step.state.connected, 1);
}

TEST(MapleInputScript, BadLinesAreRefusedWithTheirNumber) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"0 - 0\n", "line 1: want POLL BUTTONS STICK-X STICK-Y"},
      {"0 - 0 0 0\n", "line 1: want POLL BUTTONS STICK-X STICK-Y"},
      {"#\n-1 - 0 0\n", "line 2: bad poll number '-1'"},
      {"x - 0 0\n", "line 1: bad poll number 'x'"},
      {"4 - 0 0\n4 a 0 0\n", "line 2: poll 4 does not follow the step before"},
      {"4 - 0 0\n2 a 0 0\n", "line 2: poll 2 does not follow the step before"},
      {"0 jump 0 0\n", "line 1: bad buttons 'jump'"},
      {"0 a+ 0 0\n", "line 1: bad buttons 'a+'"},
      {"0 A 0 0\n", "line 1: bad buttons 'A'"},
      {"0 0x10000 0 0\n", "line 1: bad buttons '0x10000'"},
      {"0 0x-1 0 0\n", "line 1: bad buttons '0x-1'"},
      {"0 - 128 0\n", "line 1: stick positions run from -128 to 127"},
      {"0 - 0 -129\n", "line 1: stick positions run from -128 to 127"},
      {"0 - 1.5 0\n", "line 1: stick positions run from -128 to 127"},
  };
  for (const auto& c : cases) {
    InputScript s;
    // Puts one step in beforehand, so that the size of 1 checked below can tell an untouched
    // script from a cleared or half-filled one.
    s.steps.push_back({});
    std::string error;
    EXPECT_FALSE(parse_input_script(c.text, s, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(s.steps.size(), 1u) << "a refused script leaves the old one";
  }
}

TEST(MapleInputScript, EachStepHoldsUntilTheNext) {
  InputScript s;
  std::string error;
  // The steps start at 2 and 5. Polls 0 and 1 are at rest but connected, 2 to 4 hold A, and the
  // last step has no end, as poll 900 shows.
  ASSERT_TRUE(parse_input_script("2 a 10 0\n5 - 0 -20\n", s, error)) << error;
  const struct {
    std::uint64_t poll;
    std::uint32_t buttons;
    int x, y;
  } want[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, kButtonA, 10, 0}, {4, kButtonA, 10, 0}, {5, 0, 0, -20}, {900, 0, 0, -20}};
  for (const auto& w : want) {
    const HostController c = s.at(w.poll);
    EXPECT_EQ(c.connected, 1) << w.poll;
    EXPECT_EQ(c.buttons, w.buttons) << w.poll;
    EXPECT_EQ(c.joy_x, w.x) << w.poll;
    EXPECT_EQ(c.joy_y, w.y) << w.poll;
  }
  // A script without steps has nothing to hold and must give the rest state rather than read from
  // an empty list.
  EXPECT_EQ(InputScript{}.at(0).buttons, 0u);
}

// The bus takes port A's condition replies from the script by their count,
// whatever the controller state holds.
struct ScriptedRig : MapleRig {
  InputScript script;
  // Returns the member's address, so the script can be parsed after the rig is built and is still
  // picked up by the next frame.
  const InputScript* input_script() override { return &script; }
};

TEST(MapleInputScript, ConditionRepliesFollowTheScript) {
  ScriptedRig rig;
  std::string error;
  ASSERT_TRUE(parse_input_script("1 left+start -128 5\n", rig.script, error)) << error;
  // Set to values unlike the script's. If the bus used this state, B would show as 0xFFFD and both
  // sticks would be off centre.
  rig.controller = HostController{1, kButtonB, 0, 0, 100, 100, 0, 0};
  // reply 0 is before the first step: at rest; replies 1 and 2 the step's
  const std::uint32_t want_w2[] = {0x0000FFFF, 0x0000FFB7, 0x0000FFB7};
  // left is 0x0040 and start 0x0008, so 0x0048 inverted gives the 0xFFB7 above. Stick -128 becomes
  // 0x00 and 5 becomes 0x85, the two low bytes of 0x80808500; the second stick stays centred.
  const std::uint32_t want_w3[] = {0x80808080, 0x80808500, 0x80808500};
  for (int i = 0; i < 3; ++i) {
    auto l = rig.list();
    l.frame(9, 0x20, 0x00, kRecv, {kFunctionController});
    l.end();
    // Each run answers one condition request, so the reply count before run i is i, and that
    // number picks the step.
    rig.run();
    EXPECT_EQ(rig.read32(kRecv), 8u | 0x21u << 16 | 3u << 24) << i;
    EXPECT_EQ(rig.read32(kRecv + 8), want_w2[i]) << i;
    EXPECT_EQ(rig.read32(kRecv + 12), want_w3[i]) << i;
  }
  EXPECT_EQ(rig.getcond_replies, 3u);
}

// Without a script the controller state answers as before.
TEST(MapleInputScript, NoScriptLeavesTheControllerState) {
  struct Unscripted : MapleRig {
    // A null script is a valid answer and sends the bus back to the controller state, where B
    // alone reads as 0xFFFD once inverted.
    const InputScript* input_script() override { return nullptr; }
  } rig;
  rig.controller = HostController{1, kButtonB, 0, 0, 0, 0, 0, 0};
  auto l = rig.list();
  l.frame(9, 0x20, 0x00, kRecv, {kFunctionController});
  l.end();
  rig.run();
  EXPECT_EQ(rig.read32(kRecv + 8), 0x0000FFFDu);
}

}  // namespace
}  // namespace mlv::maple::test
