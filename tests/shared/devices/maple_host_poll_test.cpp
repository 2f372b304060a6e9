// One host poll on a fake host-input back end.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared/devices/maple/host_poll.h"
#include "tests/shared/devices/maple_rig.h"

namespace mlv::maple::test {
namespace {

// Stands in for the host with at most one XInput pad and one joystick, each at a chosen slot.
// Tests set the fields and then poll, and can change them between polls to plug a device in or
// out.
struct FakeInput : platform::InputBackend {
  bool front = true;
  std::string asked_class;
  platform::KeyboardState keys;
  std::optional<platform::XInputPadState> xpad;  // user `xuser`
  std::uint32_t xuser = 0;
  std::optional<platform::JoystickState> joy;  // id `joy_id`
  std::uint32_t joy_id = 0, joy_count = 16;
  int device_reads = 0;
  bool window_has_focus(const char* c) override {
    // A std::string must not be built from a null pointer, hence the empty fallback.
    asked_class = c ? c : "";
    return front;
  }
  // Without focus it reports no keys, however many are held.
  platform::KeyboardState read_keyboard(const char*) override { return front ? keys : platform::KeyboardState{}; }
  bool read_xinput_pad(std::uint32_t user, platform::XInputPadState& out) override {
    // Counts the attempt before looking for a pad. A count of 0 therefore means that no device was
    // even asked for, not just that none was found.
    ++device_reads;
    if (!xpad || user != xuser) return false;
    out = *xpad;
    return true;
  }
  std::uint32_t joystick_count() override { return joy_count; }
  bool read_joystick(std::uint32_t id, platform::JoystickState& out) override {
    ++device_reads;
    if (!joy || id != joy_id) return false;
    out = *joy;
    return true;
  }
  void hold(std::initializer_list<int> vks) {
    // Adds to the keys already held; nothing here releases them.
    for (int k : vks) keys.held.set(static_cast<std::size_t>(k));
  }
};

// Owns the state that a poll reads and updates. The fields live on between polls, which is what
// lets the tests check counters, seen buttons and a change of pad.
struct Poll {
  std::uint8_t present = 1;
  HostController controller{1};
  std::uint64_t polls = 0, unfocused = 0, changes = 0;
  std::uint8_t focus = 1;
  std::uint16_t kb = 0, xb = 0, wb = 0, seen = 0, input_buttons = 0;
  std::string host_name = "none";
  std::uint32_t host_index = 0;
  std::uint8_t loaded = 0;
  std::string path, backend = "auto";
  std::uint32_t device = 0;
  float deadzone = 0.18f;
  BindingMap bindings;
  CaptureLog log;
  FakeInput in;
  HostPollView view() {
    // The list is positional, so its order has to match the fields of HostPollView and
    // ProfileView. Writes through the view land in this object; that is also how a profile applied
    // to view().profile reaches the next poll.
    return HostPollView{present,
                        controller,
                        polls,
                        focus,
                        unfocused,
                        kb,
                        xb,
                        wb,
                        host_name,
                        host_index,
                        seen,
                        changes,
                        input_buttons,
                        ProfileView{loaded, path, backend, device, deadzone, bindings}};
  }
  void poll() { maple_poll_host_input(view(), in, log); }
};

platform::JoystickState centred_joystick() {
  platform::JoystickState j;
  // 32767 is the rest position of these axes, whose raw values run from 0 to 65535. Left at 0, an
  // axis would read as pushed fully to one side.
  j.x = j.y = j.z = j.r = j.u = j.v = 32767;
  return j;
}

TEST(MapleHostPoll, MinimisedOrBehindIsNeutralEvenWithKeysHeld) {
  Poll p;
  p.in.front = false;
  p.in.hold({0x4A, 0x0D, 0x41});
  p.in.xpad = platform::XInputPadState{0, 0x1000};
  // A button left over from an earlier poll. It must be cleared as well, and going from 0x8 to 0
  // is the one change counted below.
  p.controller.buttons = 0x8;
  p.poll();
  EXPECT_EQ(p.controller.connected, 1);
  EXPECT_EQ(p.controller.buttons, 0u);
  EXPECT_EQ(p.controller.joy_x, 0);
  EXPECT_EQ(p.focus, 0);
  EXPECT_EQ(p.unfocused, 1u);
  EXPECT_EQ(p.polls, 1u);
  EXPECT_EQ(p.in.device_reads, 0) << "no device is read";
  EXPECT_EQ(p.changes, 1u);
  EXPECT_EQ(p.in.asked_class, "MaltavanePVRWindow");
  EXPECT_EQ(p.bindings.size(), 17u) << "the first poll installs the defaults";
}

TEST(MapleHostPoll, KeyboardMapWithoutAPad) {
  // clang-format off
  struct Case { std::initializer_list<int> keys; std::uint32_t buttons; std::uint8_t lt, rt; std::int8_t jx, jy; };
  // With A and D held together, left wins. W gives -127, so up is negative. Eight keys in the
  // fifth row set just the four bits of 0x0606, as two keys share a button. Q and E are digital
  // and drive the triggers straight to 255.
  const Case cases[] = {
      {{0x4A, 0x41}, 0x0004, 0, 0, -127, 0},
      {{0x41, 0x44}, 0, 0, 0, -127, 0},
      {{0x44, 0x53}, 0, 0, 0, 127, 127},
      {{0x57}, 0, 0, 0, 0, -127},
      {{0x20, 0x5A, 0x4B, 0x58, 0x55, 0x43, 0x49, 0x56}, 0x0606, 0, 0, 0, 0},
      {{0x0D, 0x26, 0x28, 0x25, 0x27}, 0x00F8, 0, 0, 0, 0},
      {{0x51, 0x45}, 0, 255, 255, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    Poll p;
    p.in.hold(c.keys);
    p.poll();
    EXPECT_EQ(p.controller.buttons, c.buttons);
    EXPECT_EQ(p.kb, c.buttons);
    EXPECT_EQ(p.input_buttons, c.buttons);
    EXPECT_EQ(p.controller.ltrig, c.lt);
    EXPECT_EQ(p.controller.rtrig, c.rt);
    EXPECT_EQ(p.controller.joy_x, c.jx);
    EXPECT_EQ(p.controller.joy_y, c.jy);
    EXPECT_EQ(p.focus, 1);
    EXPECT_EQ(p.host_name, "none");
  }
}

TEST(MapleHostPoll, XInputPadThroughTheDefaultBindings) {
  // clang-format off
  struct Case { std::uint16_t buttons; std::int16_t lx, ly; std::uint32_t expect; std::int8_t jx, jy; };
  // The pad's vertical axis is turned over: 32767 becomes -127, and -32768 becomes 127 because 128
  // does not fit in a signed byte. 5898 is still at rest, since the dead zone of 0.18 reaches 0.18
  // * 32767 = 5898.06.
  const Case cases[] = {
      {0x1000, 0,      0,      0x0004, 0,    0},
      {0,      -32768, 0,      0,      -128, 0},
      {0,      0,      32767,  0,      0,    -127},
      {0,      0,      -32768, 0,      0,    127},
      {0,      5898,   0,      0,      0,    0},
      {0x0010, 0,      0,      0x0008, 0,    0},
  };
  // clang-format on
  for (const Case& c : cases) {
    Poll p;
    platform::XInputPadState x;
    x.buttons = c.buttons;
    x.thumb_lx = c.lx;
    x.thumb_ly = c.ly;
    p.in.xpad = x;
    p.poll();
    EXPECT_EQ(p.controller.buttons, c.expect) << c.buttons;
    EXPECT_EQ(p.xb, c.expect);
    EXPECT_EQ(p.wb, 0);
    EXPECT_EQ(p.controller.joy_x, c.jx) << c.lx;
    EXPECT_EQ(p.controller.joy_y, c.jy) << c.ly;
    EXPECT_EQ(p.log.outs.at(0), "[Maple] host-controller=xinput #0");
  }
}

TEST(MapleHostPoll, APadOverridesTheKeyboardSticksButNotItsTriggers) {
  Poll p;
  p.in.xpad = platform::XInputPadState{};
  p.in.xpad->left_trigger = 10;
  p.in.hold({0x57, 0x51, 0x4A});
  p.poll();
  // The resting pad stick replaces the full push from W. For the trigger, Q's 255 stands against
  // the pad's 10, and the button from J stays although the pad presses none.
  EXPECT_EQ(p.controller.joy_y, 0);
  EXPECT_EQ(p.controller.ltrig, 255);
  EXPECT_EQ(p.controller.buttons, 0x0004u);
  EXPECT_EQ(p.kb, 0x0004);
  EXPECT_EQ(p.xb, 0);
}

TEST(MapleHostPoll, BackEndChoiceAndTheJoystickScan) {
  Poll ps4;
  apply_profile_text(ps4.view().profile, "backend=ps4", "p");
  // This pad holds its A button, but the ps4 back end does not take it. With no joystick either,
  // Enter is the one input left.
  ps4.in.xpad = platform::XInputPadState{0, 0x1000};
  ps4.in.joy_count = 0;
  ps4.in.hold({0x0D});
  ps4.poll();
  EXPECT_EQ(ps4.controller.buttons, 0x0008u) << "keyboard alone";
  EXPECT_EQ(ps4.host_name, "none");

  Poll scan;
  // Device 2 is asked for while the joystick sits at id 0. It is found all the same, and the log
  // names the id in use, not the one in the profile.
  apply_profile_text(scan.view().profile, "backend=winmm\ndevice=2", "p");
  scan.in.joy = centred_joystick();
  scan.in.joy->buttons = 0x2;  // button 2 is A
  // The hat angle is in hundredths of a degree, so 9000 is 90 degrees, to the right.
  scan.in.joy->pov = 9000;
  scan.poll();
  EXPECT_EQ(scan.controller.buttons, kButtonA | kButtonRight);
  EXPECT_EQ(scan.wb, kButtonA | kButtonRight);
  ASSERT_EQ(scan.log.outs.size(), 1u);
  EXPECT_EQ(scan.log.outs[0], "[Maple] host-controller=directinput/winmm #0 (native PS4/DirectInput compatible)");

  Poll xonly;
  // With this back end a joystick does not serve as a fallback when the XInput pad is missing.
  apply_profile_text(xonly.view().profile, "backend=xinput", "p");
  xonly.in.joy = centred_joystick();
  xonly.in.joy->buttons = 0x2;
  xonly.poll();
  EXPECT_EQ(xonly.controller.buttons, 0u);
}

TEST(MapleHostPoll, AnnouncesOnlyAChangeOfPad) {
  Poll p;
  p.in.xpad = platform::XInputPadState{};
  p.poll();
  p.poll();
  EXPECT_EQ(p.log.outs.size(), 1u);
  // The swap from pad to joystick between two polls needs no new profile: in auto mode the next
  // poll finds the joystick and logs a second line.
  p.in.xpad.reset();
  p.in.joy = centred_joystick();
  p.poll();
  ASSERT_EQ(p.log.outs.size(), 2u);
  EXPECT_EQ(p.host_name, "directinput/winmm");
  p.in.joy.reset();
  p.poll();
  EXPECT_EQ(p.host_name, "directinput/winmm") << "a poll without a pad keeps it";
  EXPECT_EQ(p.log.outs.size(), 2u);
}

TEST(MapleHostPoll, AbsentControllerIsAllZeroAndNotCounted) {
  Poll p;
  p.present = 0;
  p.in.hold({0x4A});
  p.poll();
  EXPECT_EQ(p.controller.connected, 0);
  EXPECT_EQ(p.controller.buttons, 0u);
  EXPECT_EQ(p.polls, 0u);
  // Still empty, so an absent controller ends the poll before the default bindings are installed.
  EXPECT_TRUE(p.bindings.empty());
}

TEST(MapleHostPoll, DeadZoneAndFullWinmmAxis) {
  Poll p;
  apply_profile_text(p.view().profile, "backend=winmm", "p");
  p.in.joy = centred_joystick();
  // Raw 65535 lies 32768 above centre, one more than the 32767 possible with a signed 16-bit
  // stick. The result has to stop at 127 and not wrap to a negative value.
  p.in.joy->x = 32767 + 32768;  // v = 32768
  p.in.joy->y = 32767 + 5898;   // inside the dead zone
  p.poll();
  EXPECT_EQ(p.controller.joy_x, 127);
  EXPECT_EQ(p.controller.joy_y, 0);
}

TEST(MapleHostPoll, ChangesSeenWordsAndProfileBindings) {
  Poll p;
  p.loaded = 1;
  // The range binding maps 0 to 32767 on the left stick to the trigger's 0 to 255, so the full
  // push below gives 255.
  apply_profile_text(p.view().profile, "a=button:0\nltrig=range:lx:0:32767\n", "x");
  p.in.xpad = platform::XInputPadState{};
  p.in.xpad->buttons = 0x1000;
  p.in.xpad->thumb_lx = 32767;
  p.poll();
  EXPECT_EQ(p.controller.buttons, 0x0004u);
  EXPECT_EQ(p.controller.ltrig, 255);
  EXPECT_EQ(p.changes, 1u);
  p.poll();
  EXPECT_EQ(p.changes, 1u) << "same state, no change";
  p.in.xpad->buttons = 0x0010;
  p.poll();
  EXPECT_EQ(p.changes, 2u);
  // The seen word gathers bits over time: 0x0004 from the first poll and 0x0008 from the last.
  // Start is pressed through pad button 0x0010, although the profile text names just a and ltrig.
  EXPECT_EQ(p.seen, 0x000C);
}

TEST(MapleHostPoll, TheInstalledBackEndIsUsed) {
  FakeInput fake;
  fake.hold({0x0D});
  // The installed pointer refers to a local object, so it has to be taken out again before the
  // test ends, or later callers would use a dead back end.
  platform::install_input_backend(&fake);
  Poll p;
  maple_poll_host_input(p.view(), platform::input_backend(), p.log);
  platform::install_input_backend(nullptr);
  EXPECT_EQ(p.controller.buttons, 0x0008u);
  EXPECT_NE(&platform::input_backend(), static_cast<platform::InputBackend*>(&fake));
}

}  // namespace
}  // namespace mlv::maple::test
