/*
 * Checks how host input becomes the Dreamcast pad state that the launcher shows. The mapping tests
 * fill a FakeHostInput with pads, joysticks, names or held keys, pass it with a device spec and a
 * port number to dreamcastVisualState, and compare the DCVisualState that comes back. The spec
 * picks the source: xinput and winmm carry a zero-based index after the colon, keyboard_mouse and
 * none stand alone, and auto takes its index from the port. The remaining tests cover the two
 * number helpers, the live status text and the device list.
 */
#include "launcher/core/controller_input.h"

#include <gtest/gtest.h>

#include "fake_host_input.h"

namespace {

using launcher::DCVisualState;
using launcher_test::FakeHostInput;
namespace b = launcher::dc_button;

// The expected values fit a division by 256 that drops the fraction, with a dead zone before it
// and a clamp to -128..127 after it. 5897 / 256 would give 23, but the dead zone holds it at 0;
// 5898 is the first value let through. -6143 / 256 is -23.996 and must come out as -23, so
// rounding to nearest would fail. 32768 would give 128 and is clamped to 127.
TEST(ControllerInput, Axis8DeadZoneScaleAndLimits) {
  const struct {
    std::int32_t in;
    int out;
  } cases[] = {{0, 0},         {5897, 0},    {-5897, 0},   {5898, 23},     {-5898, -23}, {32767, 127}, {-32767, -127},
               {-32768, -128}, {32768, 127}, {40000, 127}, {-40000, -128}, {6000, 23},   {-6143, -23}};
  for (const auto& c : cases) EXPECT_EQ(launcher::axis8(c.in), c.out) << c.in;
}

// The number is read leniently, the prefix strictly. Blanks and a sign may stand before the digits
// and whatever follows them is ignored, so "winmm:  12x" gives 12. A spec without digits, a value
// too large for int, or a prefix that is cut short or in another case must fail.
TEST(ControllerInput, ParseSpecIndex) {
  const struct {
    const char* spec;
    const char* prefix;
    bool ok;
    int n;
  } cases[] = {{"winmm:3", "winmm:", true, 3},
               {"winmm:  12x", "winmm:", true, 12},
               {"winmm:-2", "winmm:", true, -2},
               {"winmm:+7", "winmm:", true, 7},
               {"winmm:", "winmm:", false, 0},
               {"winmm:ab", "winmm:", false, 0},
               {"winmm:-", "winmm:", false, 0},
               {"xinput:1", "winmm:", false, 0},
               {"WINMM:1", "winmm:", false, 0},
               {"win", "winmm:", false, 0},
               {"xinput:99999999999", "xinput:", false, 0},
               {"xinput:2147483647", "xinput:", true, 2147483647}};
  for (const auto& c : cases) {
    int n = 0;
    EXPECT_EQ(launcher::parseSpecIndex(c.spec, c.prefix, n), c.ok) << c.spec;
    // What a failed parse leaves in n is not laid down, so it is compared only after a success.
    if (c.ok) {
      EXPECT_EQ(n, c.n) << c.spec;
    }
  }
}

TEST(ControllerInput, XInputSticksTriggersAndButtons) {
  FakeHostInput in;
  const struct {
    std::int16_t lx, ly;
    int joyX, joyY;
  } sticks[] = {{5897, 0, 0, 0}, {5898, 0, 23, 0}, {-32768, 0, -128, 0}, {0, 32767, 0, -127}, {0, -32768, 0, 127}};
  // Y changes sign, because up is positive on XInput and negative in DCVisualState: 32767 gives
  // -127. The other end, -32768, gives 127, since 128 does not fit the range.
  for (const auto& s : sticks) {
    platform::XInputPadState p;
    p.thumb_lx = s.lx;
    p.thumb_ly = s.ly;
    in.pads[1] = p;
    const DCVisualState st = launcher::dreamcastVisualState(in, "xinput:1", 0);
    EXPECT_TRUE(st.Connected);
    EXPECT_EQ(st.JoyX, s.joyX) << s.lx;
    EXPECT_EQ(st.JoyY, s.joyY) << s.ly;
    EXPECT_EQ(st.Backend, "XInput #2");
  }
  platform::XInputPadState p;
  p.buttons = 0xF000 | 0x0010 | 0x000F | 0x0100 | 0x0200 | 0x0020 /* BACK: unused */;
  p.left_trigger = 17;
  p.right_trigger = 250;
  p.thumb_rx = 30000;
  in.pads[1] = p;
  // The port is 3 while the spec names pad 1: an explicit index wins over the port.
  const DCVisualState st = launcher::dreamcastVisualState(in, "xinput:1", 3);
  EXPECT_EQ(st.Buttons, b::A | b::B | b::X | b::Y | b::Start | b::Up | b::Down | b::Left | b::Right | b::C | b::Z);
  EXPECT_EQ(st.LTrig, 17);
  EXPECT_EQ(st.RTrig, 250);
  EXPECT_EQ(st.JoyX, 0);  // the right stick is not used
  const struct {
    std::uint16_t from, to;
  } each[] = {{0x1000, b::A},     {0x2000, b::B},  {0x4000, b::X},    {0x8000, b::Y},
              {0x0010, b::Start}, {0x0001, b::Up}, {0x0002, b::Down}, {0x0004, b::Left},
              {0x0008, b::Right}, {0x0100, b::C},  {0x0200, b::Z}};
  // One bit at a time, because the combined check above cannot tell two swapped buttons apart. The
  // loop writes through the pad stored above, so that pad has to be in place already.
  for (const auto& e : each) {
    in.pads[1]->buttons = e.from;
    EXPECT_EQ(launcher::dreamcastVisualState(in, "xinput:1", 0).Buttons, e.to) << e.from;
  }
}

// A missing pad is not replaced by the joystick of the same index. The number shown is the index
// plus one even outside the usual 0..3, so 7 reads as #8 and -1 as #0.
TEST(ControllerInput, XInputDisconnectedLightsNothing) {
  FakeHostInput in;
  in.joysticks[2] = launcher_test::centredJoystick();  // not looked at for an xinput spec
  const DCVisualState st = launcher::dreamcastVisualState(in, "xinput:2", 0);
  EXPECT_EQ(st, (DCVisualState{false, 0, 0, 0, 0, 0, "XInput #3 disconnected"}));
  EXPECT_EQ(launcher::dreamcastVisualState(in, "xinput:7", 0).Backend, "XInput #8 disconnected");
  EXPECT_EQ(launcher::dreamcastVisualState(in, "xinput:-1", 0).Backend, "XInput #0 disconnected");
}

// WinMM axes run from 0 to 65535 and Y already grows downwards, so it is not flipped as on XInput.
// The low end gives -127 here, not -128.
TEST(ControllerInput, WinmmAxesButtonsAndPov) {
  FakeHostInput in;
  platform::JoystickState j = launcher_test::centredJoystick();
  j.x = 0;
  j.y = 65535;
  in.joysticks[4] = j;
  in.names[4] = "Arcade Stick";
  DCVisualState st = launcher::dreamcastVisualState(in, "winmm:4", 0);
  EXPECT_TRUE(st.Connected);
  EXPECT_EQ(st.Backend, "Arcade Stick");
  EXPECT_EQ(st.JoyX, -127);
  EXPECT_EQ(st.JoyY, 127);
  EXPECT_EQ(st.Buttons, 0);

  // The hat angle counts hundredths of a degree clockwise from up. A diagonal belongs to both
  // neighbours: 4499 is still Up alone, 4500 adds Right. Angles past a full turn wrap, so 45000 -
  // 36000 = 9000 is Right. 65535 means centred and has to be caught before the wrap, which would
  // turn it into 29535, an angle next to Left.
  const struct {
    std::uint32_t pov;
    std::uint16_t buttons;
  } povs[] = {{0, b::Up},
              {4499, b::Up},
              {4500, b::Up | b::Right},
              {9000, b::Right},
              {13500, b::Right | b::Down},
              {18000, b::Down},
              {22500, b::Down | b::Left},
              {27000, b::Left},
              {31500, b::Left | b::Up},
              {35999, b::Up},
              {36000 + 9000, b::Right},
              {65535, 0}};
  for (const auto& p : povs) {
    in.joysticks[4] = launcher_test::centredJoystick();
    in.joysticks[4].pov = p.pov;
    EXPECT_EQ(launcher::dreamcastVisualState(in, "winmm:4", 0).Buttons, p.buttons) << p.pov;
  }

  const struct {
    int button;  // 1-based
    std::uint16_t to;
    int ltrig, rtrig;
  } buttons[] = {{1, b::X, 0, 0}, {2, b::A, 0, 0}, {3, b::B, 0, 0}, {4, b::Y, 0, 0}, {5, b::C, 0, 0},
                 {6, b::Z, 0, 0}, {7, 0, 255, 0},  {8, 0, 0, 255},  {9, 0, 0, 0},    {10, b::Start, 0, 0}};
  // Buttons 7 and 8 have no travel, so they send a trigger straight to 255. Button 9 is listed to
  // show that it does nothing.
  for (const auto& e : buttons) {
    in.joysticks[4] = launcher_test::centredJoystick();
    in.joysticks[4].buttons = 1u << (e.button - 1);
    st = launcher::dreamcastVisualState(in, "winmm:4", 0);
    EXPECT_EQ(st.Buttons, e.to) << e.button;
    EXPECT_EQ(st.LTrig, e.ltrig) << e.button;
    EXPECT_EQ(st.RTrig, e.rtrig) << e.button;
  }
  // A name of blanks counts as no name, and the fallback label numbers from one.
  in.names[4] = "   ";
  EXPECT_EQ(launcher::dreamcastVisualState(in, "winmm:4", 0).Backend, "WinMM Controller 5");
  EXPECT_EQ(launcher::dreamcastVisualState(in, "winmm:5", 0),
            (DCVisualState{false, 0, 0, 0, 0, 0, "DirectInput/WinMM #6 disconnected"}));
}

TEST(ControllerInput, KeyboardAndMouseMapping) {
  FakeHostInput in;
  // These are Windows virtual-key codes, which cover mouse buttons too (0x01 left, 0x02 right,
  // 0x04 middle), so clicks and keys share one table. Q, E and A are included because they work
  // the triggers and the stick and must light no button.
  const struct {
    std::uint32_t vk;
    std::uint16_t buttons;
  } keys[] = {{'J', b::A},      {0x20, b::A},     {'Z', b::A},      {0x01, b::A},  {'K', b::B},     {'X', b::B},
              {0x02, b::B},     {'U', b::X},      {'C', b::X},      {0x04, b::X},  {'I', b::Y},     {'V', b::Y},
              {0x05, b::Y},     {0x0D, b::Start}, {0x06, b::Start}, {0x26, b::Up}, {0x28, b::Down}, {0x25, b::Left},
              {0x27, b::Right}, {'Q', 0},         {'E', 0},         {'A', 0}};
  for (const auto& k : keys) {
    in.keys = {};
    in.hold({k.vk});
    EXPECT_EQ(launcher::dreamcastVisualState(in, "keyboard_mouse", 2).Buttons, k.buttons) << k.vk;
  }
  in.keys = {};
  DCVisualState st = launcher::dreamcastVisualState(in, "keyboard_mouse", 0);
  EXPECT_EQ(st, (DCVisualState{true, 0, 0, 0, 0, 0, "Keyboard + Mouse"}));
  in.hold({'A', 'D', 'W', 'S', 'Q', 'E'});
  st = launcher::dreamcastVisualState(in, "keyboard_mouse", 0);
  EXPECT_EQ(st.JoyX, -127);  // A wins over D
  EXPECT_EQ(st.JoyY, -127);  // W wins over S
  EXPECT_EQ(st.LTrig, 255);
  EXPECT_EQ(st.RTrig, 255);
  in.keys = {};
  in.hold({'D', 'S'});
  st = launcher::dreamcastVisualState(in, "keyboard_mouse", 0);
  EXPECT_EQ(st.JoyX, 127);
  EXPECT_EQ(st.JoyY, 127);
}

// Port 1 looks at XInput pad 1 first and at joystick 1 only while that pad is missing; the two are
// not merged, as B replaces A once the pad appears. With neither present, the text names the
// joystick, the last source tried.
TEST(ControllerInput, AutoPrefersXInputThenTheJoystickOfThePort) {
  FakeHostInput in;
  platform::JoystickState j = launcher_test::centredJoystick();
  j.buttons = 1u << 1;  // button 2: A
  in.joysticks[1] = j;
  in.names[1] = "USB Pad";
  DCVisualState st = launcher::dreamcastVisualState(in, "auto", 1);
  EXPECT_TRUE(st.Connected);
  EXPECT_EQ(st.Backend, "USB Pad");
  EXPECT_EQ(st.Buttons, b::A);

  platform::XInputPadState p;
  p.buttons = 0x2000;
  in.pads[1] = p;
  st = launcher::dreamcastVisualState(in, "auto", 1);
  EXPECT_EQ(st.Backend, "XInput #2");
  EXPECT_EQ(st.Buttons, b::B);

  EXPECT_EQ(launcher::dreamcastVisualState(in, "auto", 2),
            (DCVisualState{false, 0, 0, 0, 0, 0, "DirectInput/WinMM #3 disconnected"}));
}

// The connected pad and the held J must not leak into any of these selections. An unknown spec
// comes back as the backend name, and names are matched by case. An index that does not parse
// makes the spec unknown instead of falling back to index 0.
TEST(ControllerInput, NoneAndUnknownSelections) {
  FakeHostInput in;
  in.pads[0] = platform::XInputPadState{};
  in.hold({'J'});
  EXPECT_EQ(launcher::dreamcastVisualState(in, "none", 0), (DCVisualState{false, 0, 0, 0, 0, 0, "Disconnected"}));
  for (const char* spec : {"winmm:abc", "xinput:", "gamepad", "", "AUTO", "Keyboard_Mouse"}) {
    EXPECT_EQ(launcher::dreamcastVisualState(in, spec, 0), (DCVisualState{false, 0, 0, 0, 0, 0, spec})) << spec;
    EXPECT_EQ(launcher::liveDeviceStatus(in, spec), "Unknown input selection.") << spec;
  }
}

// Padding is part of the text: XInput triggers take three columns and stick axes six, while WinMM
// axes are not padded. Button masks have four hex digits for XInput and eight for WinMM.
TEST(ControllerInput, LiveDeviceStatusTexts) {
  FakeHostInput in;
  EXPECT_EQ(launcher::liveDeviceStatus(in, "none"),
            "Disconnected \xe2\x80\x94 no controller will be exposed on this Dreamcast port.");
  EXPECT_EQ(launcher::liveDeviceStatus(in, "auto"),
            "Automatic compatibility mode. Port A keeps the proven legacy mapping; other ports select the matching "
            "host index.");
  EXPECT_EQ(launcher::liveDeviceStatus(in, "xinput:0"), "XInput #1: disconnected");
  EXPECT_EQ(launcher::liveDeviceStatus(in, "winmm:2"), "DirectInput/WinMM #3: disconnected");

  platform::XInputPadState p;
  p.buttons = 0x1A0B;
  p.left_trigger = 7;
  p.right_trigger = 255;
  p.thumb_lx = -32768;
  p.thumb_ly = 12;
  p.thumb_rx = 32767;
  p.thumb_ry = -5;
  in.pads[3] = p;
  EXPECT_EQ(launcher::liveDeviceStatus(in, "xinput:3"),
            "XInput #4 connected\r\nButtons: 0x1A0B  LT:  7 RT:255\r\nLeft: -32768,    12   Right:  32767,    -5");

  platform::JoystickState j;
  j.x = 1;
  j.y = 65535;
  j.z = 300;
  j.r = 40000;
  j.buttons = 0xABC;
  j.pov = 65535;
  in.joysticks[0] = j;
  in.names[0] = "Stick";
  EXPECT_EQ(launcher::liveDeviceStatus(in, "winmm:0"),
            "Stick\r\nButtons: 0x00000ABC  POV:65535\r\nAxes: X=1 Y=65535 Z=300 R=40000");

  in.cursorX = -12;
  in.cursorY = 900;
  EXPECT_EQ(launcher::liveDeviceStatus(in, "keyboard_mouse"),
            "Keyboard + Mouse\r\nKeys: \xe2\x80\x94\r\nMouse: \xe2\x80\x94   Cursor: -12,900");
  // The names come out in a fixed order, not in the order held: Enter is given first and listed
  // last. J presses A but is not among the keys named.
  in.hold({0x0D, 'W', 0x25, 'D', 0x04, 0x01, 'J'});
  EXPECT_EQ(launcher::liveDeviceStatus(in, "keyboard_mouse"),
            "Keyboard + Mouse\r\nKeys: W, D, Left, Enter\r\nMouse: Mouse L, Mouse M   Cursor: -12,900");
}

TEST(ControllerInput, EnumerateListsFixedEntriesThenConnectedPads) {
  FakeHostInput in;
  // With three slots only joystick indices 0 to 2 are listed, which is what keeps joystick 5 out.
  in.joystickSlots = 3;
  in.pads[2] = platform::XInputPadState{};
  in.joysticks[1] = launcher_test::centredJoystick();
  in.joysticks[5] = launcher_test::centredJoystick();  // beyond the host's joystick count
  in.names[1] = "Fight Pad";
  const std::vector<launcher::InputDevice> want = {
      {"auto", "Automatic / compatibility"},
      {"none", "Disconnected"},
      {"keyboard_mouse", "Keyboard + Mouse (combined)"},
      {"xinput:2", "XInput #3 \xe2\x80\x94 independent gamepad"},
      {"winmm:1", "DirectInput/WinMM #2 \xe2\x80\x94 Fight Pad"},
  };
  EXPECT_EQ(launcher::enumerateInputDevices(in), want);
  in.names.clear();
  EXPECT_EQ(launcher::enumerateInputDevices(in).back().Label, "DirectInput/WinMM #2 \xe2\x80\x94 WinMM Controller 2");
}

}  // namespace
