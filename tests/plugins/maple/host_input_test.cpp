// Host input of the four ports on a fake input back end: device specs, the
// fixed mappings, the keyboard with the mouse, the focus guard and the
// profile-driven port A.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/plugins/maple/fakes.h"

namespace mlv::mplug::test {
namespace {

namespace mm = mlv::maple;

// Reads the plug-in's controller ports through its control tables while a fake back end plays the
// host's pads, joysticks, keyboard, mouse and window focus. A typical test fills the fake, builds
// a rig whose environment names a device for a port, enables host input and reads the port back.
// With host input on, a read polls the host again, so a change to the fake shows in the next read
// without a separate poll. The instance carries state from one read to the next, such as the mouse
// reference and the last focus state, so the order of the steps inside a test matters.
MapleControllerStateV2 port_state(Instance* in, std::uint32_t port) {
  MapleControllerStateV2 s{};
  s.struct_size = 16;
  EXPECT_TRUE(control_v3().get_port_state(in, port, &s));
  return s;
}

platform::XInputPadState pad(std::uint16_t buttons, std::int16_t lx = 0, std::int16_t ly = 0) {
  platform::XInputPadState x;
  x.buttons = buttons;
  x.thumb_lx = lx;
  x.thumb_ly = ly;
  return x;
}

// A spec is a name with an optional index after a colon. Without a usable index the port's own
// number serves: "auto" on port C reads device 2, and "winmm:x" on port D reads device 3.
TEST(MaplePluginHostInput, SpecsChooseTheDevice) {
  ScopedInput input;
  input.fake.xinput[0] = pad(0x1000);
  // 32767 is the middle of a joystick axis, so this device is at rest. It answers at index 0 to
  // expose a scan: if "auto" on port C tried other indices, it would find this one and report
  // present.
  input.fake.joysticks[0] = platform::JoystickState{32767, 32767, 32767, 32767};
  input.fake.joysticks[3] = platform::JoystickState{32767, 32767, 32767, 32767};
  input.fake.joysticks[3].buttons = 1u << 1;  // button 2: a
  PluginRig r(Env{{"MLV_MAPLE_PORT_B_DEVICE", "xinput:1"},
                  {"MLV_MAPLE_PORT_C_DEVICE", "auto"},
                  {"MLV_MAPLE_PORT_D_DEVICE", "winmm:x"}});
  control_v2().enable_host_input(r.in, true);
  // xinput:1 with a pad only on user 0: absent.
  EXPECT_EQ(port_state(r.in, 1).present, 0);
  EXPECT_EQ(port_state(r.in, 1).connected, 0);
  // auto on port C reads index 2 and scans nothing else.
  EXPECT_EQ(port_state(r.in, 2).present, 0);
  for (std::uint32_t id : input.fake.joystick_reads) EXPECT_TRUE(id == 2 || id == 3) << id;
  // winmm:x keeps index 3.
  const MapleControllerStateV2 d = port_state(r.in, 3);
  EXPECT_EQ(d.present, 1);
  EXPECT_EQ(d.buttons, mm::kButtonA);
  EXPECT_EQ(r.in->ports[3].backend, "directinput/winmm");
  EXPECT_EQ(r.in->ports[3].host_index, 3u);
  // auto:0 on port B uses the pad on user 0.
  r.in->ports[1].spec = "auto:0";
  const MapleControllerStateV2 b = port_state(r.in, 1);
  EXPECT_EQ(b.present, 1);
  EXPECT_EQ(b.buttons, mm::kButtonA);
  EXPECT_EQ(r.in->ports[1].backend, "xinput");
  // An unknown name selects nothing.
  r.in->ports[1].spec = "gamepad";
  EXPECT_EQ(port_state(r.in, 1).present, 0);
}

TEST(MaplePluginHostInput, PortAWithAnIndexIgnoresTheProfile) {
  ScopedInput input;
  // 5898 is the smallest deflection that leaves the dead zone. The vertical axis is negated:
  // -32768 becomes 32768, which scales to 128 and is clamped to 127 to fit a signed byte.
  input.fake.xinput[1] = pad(0x0010 | 0x0100, 5898, -32768);
  PluginRig r(Env{{"MLV_MAPLE_PORT_A_DEVICE", "auto:1"}});
  control_v2().enable_host_input(r.in, true);
  const MapleControllerStateV2 a = port_state(r.in, 0);
  EXPECT_EQ(a.present, 1);
  EXPECT_EQ(a.buttons, mm::kButtonStart | mm::kButtonC);
  EXPECT_EQ(a.joy_x, 23);
  EXPECT_EQ(a.joy_y, 127) << "negated and clamped";
  EXPECT_EQ(r.in->active_name, "xinput");
  EXPECT_EQ(r.in->active_index, 1u);
  EXPECT_TRUE(r.in->bindings.empty()) << "the profile is not installed for this spec";
}

TEST(MaplePluginHostInput, FixedStickScaling) {
  struct Case {
    std::int32_t raw;
    bool negate;
    std::int8_t want;
  };
  // The wanted values fit a division by 256 that drops the fraction: 5898 / 256 = 23.04 gives 23,
  // and -32767 / 256 = -127.99 gives -127. 5897 would also give 23, so its 0 comes from the dead
  // zone. Negation happens before the clamp, which is why -32768 gives -128 as it is but 127 when
  // negated.
  const Case cases[] = {{5898, false, 23},   {5897, false, 0},      {-5898, false, -23}, {-5897, false, 0},
                        {32767, false, 127}, {-32768, false, -128}, {-32768, true, 127}, {32767, true, -127},
                        {6000, true, -23},   {0, true, 0}};
  for (const Case& c : cases) EXPECT_EQ(fixed_stick(c.raw, c.negate), c.want) << c.raw << c.negate;
}

TEST(MaplePluginHostInput, FixedMappingsOfBothPadKinds) {
  ScopedInput input;
  platform::XInputPadState x = pad(0xF30F);  // A B X Y, shoulders, d-pad
  x.left_trigger = 10;
  x.right_trigger = 250;
  // The right stick follows the same rule as the left: x keeps its sign and y is negated, so -6000
  // and 6000 both end as -23.
  x.thumb_rx = -6000;
  x.thumb_ry = 6000;
  input.fake.xinput[2] = x;
  // The fixed mapping subtracts 32767 from each axis: 65535 leaves 32768, clamped to 127, and
  // 40000 leaves 7233, which scales to 28.
  platform::JoystickState j{65535, 0, 32767, 40000};
  // Ten pressed buttons give only seven button flags. No trigger axis is set here, so the 255
  // expected on both triggers has to come from buttons as well.
  j.buttons = 0x3FF;  // 1-10
  // The hat angle is in hundredths of a degree, clockwise from up, so 9000 is 90 degrees.
  j.pov = 9000;       // right
  input.fake.joysticks[3] = j;
  PluginRig r(Env{{"MLV_MAPLE_PORT_C_DEVICE", "xinput"}, {"MLV_MAPLE_PORT_D_DEVICE", "ps4"}});
  control_v2().enable_host_input(r.in, true);
  const MapleControllerStateV2 c = port_state(r.in, 2);
  EXPECT_EQ(c.buttons, mm::kButtonA | mm::kButtonB | mm::kButtonX | mm::kButtonY | mm::kButtonC | mm::kButtonZ |
                           mm::kButtonUp | mm::kButtonDown | mm::kButtonLeft | mm::kButtonRight);
  EXPECT_EQ(c.ltrig, 10);
  EXPECT_EQ(c.rtrig, 250);
  EXPECT_EQ(c.joy2_x, -23);
  EXPECT_EQ(c.joy2_y, -23);
  const MapleControllerStateV2 d = port_state(r.in, 3);
  EXPECT_EQ(d.buttons, mm::kButtonA | mm::kButtonB | mm::kButtonX | mm::kButtonY | mm::kButtonC | mm::kButtonZ |
                           mm::kButtonStart | mm::kButtonRight);
  EXPECT_EQ(d.ltrig, 255);
  EXPECT_EQ(d.rtrig, 255);
  EXPECT_EQ(d.joy_x, 127);
  EXPECT_EQ(d.joy_y, -127) << "0 - 32767";
  EXPECT_EQ(d.joy2_x, 0);
  EXPECT_EQ(d.joy2_y, 28) << "not negated";
}

TEST(MaplePluginHostInput, KeyboardAndMouse) {
  ScopedInput input;
  PluginRig r(Env{{"MLV_MAPLE_PORT_B_DEVICE", "kbm"}});
  // Windows virtual-key codes: left mouse button, Q, A, S and Enter. They stay held for the whole
  // test, so the neutral state seen later without focus is the guard's doing and not a released
  // key.
  input.fake.keys = {0x01, 0x51, 0x41, 0x53, 0x0D};
  input.fake.cx = 100;
  control_v2().enable_host_input(r.in, true);
  EXPECT_EQ(port_state(r.in, 1).joy2_x, 0) << "the first reading set the reference";
  // Ten pixels since the last reading give 50, so one pixel counts 5. Each reading also moves the
  // reference: the next step, from 110 to 140, is 30 pixels or 150, clamped to 127.
  input.fake.cx = 110;
  MapleControllerStateV2 b = port_state(r.in, 1);
  EXPECT_EQ(b.buttons, mm::kButtonA | mm::kButtonStart);
  EXPECT_EQ(b.ltrig, 255);
  EXPECT_EQ(b.rtrig, 0);
  EXPECT_EQ(b.joy_x, -127);
  EXPECT_EQ(b.joy_y, 127);
  EXPECT_EQ(b.joy2_x, 50);
  input.fake.cx = 140;
  input.fake.cy = -10;
  b = port_state(r.in, 1);
  EXPECT_EQ(b.joy2_x, 127);
  EXPECT_EQ(b.joy2_y, -50);
  EXPECT_EQ(r.in->ports[1].backend, "keyboard+mouse");
  // Behind: neutral, and the reference is dropped.
  input.fake.focus = false;
  b = port_state(r.in, 1);
  EXPECT_EQ(b.buttons, 0);
  EXPECT_EQ(b.connected, 1);
  input.fake.focus = true;
  // Measured from the old reference of 140, this jump would swing the stick to its limit. The
  // reference was dropped while the window was behind, so this reading only sets a new one.
  input.fake.cx = 500;
  EXPECT_EQ(port_state(r.in, 1).joy2_x, 0) << "first poll after the window comes back";
  // A failed cursor read gives 0 and keeps the reference.
  input.fake.cursor_ok = false;
  EXPECT_EQ(port_state(r.in, 1).joy2_x, 0);
  input.fake.cursor_ok = true;
  // The reference is still 500 after the failed read, so two pixels give 10. Had the failure
  // dropped it, this reading would give 0.
  input.fake.cx = 502;
  EXPECT_EQ(port_state(r.in, 1).joy2_x, 10);
}

// Guards against the second poll of a transfer consuming the mouse movement: it would measure from
// the position the first poll had just stored and report a centred stick.
TEST(MaplePluginHostInput, OneMouseReadingPerTransfer) {
  ScopedInput input;
  PluginRig r(Env{{"MLV_MAPLE_PORT_B_DEVICE", "kbm"}});
  control_v2().enable_host_input(r.in, true);
  input.fake.cx = 0;
  // Command 9 asks for the condition. Address 0x60 is port B's main device: the port number is in
  // the top two bits and 0x20 marks the controller itself.
  r.run({{9, 0x60, {0x01000000}}});
  input.fake.cx = 12;  // moved between two transfers
  // Within a transfer the port is polled at the frame and for the condition
  // reply; the reply keeps the movement since the previous transfer.
  r.run({{9, 0x60, {0x01000000}}});
  // Word 3 of the reply holds the four stick bytes, with the second stick's x in bits 16 to 23.
  // Twelve pixels give 60, and the wire format puts the centre at 128, so 188 is expected.
  EXPECT_EQ(r.reply(0, 3) >> 16 & 0xFF, static_cast<std::uint32_t>(60 + 128));
}

TEST(MaplePluginHostInput, FocusGuard) {
  ScopedInput input;
  input.fake.xinput[1] = pad(0x1000);
  PluginRig r(Env{{"MLV_MAPLE_PORT_B_DEVICE", "xinput:1"}, {"MLV_MAPLE_PORT_C_DEVICE", "none"}});
  MapleControllerStateV2 s{};
  s.struct_size = 16;
  s.present = 1;
  s.buttons = 0x0004;
  // Port A gets a pressed button by hand, so the zero read later shows that the guard also hides a
  // state that did not come from a host device.
  control_v3().set_port_state(r.in, 0, &s);
  input.fake.focus = false;
  std::string out = capture([&] { control_v2().enable_host_input(r.in, true); });
  EXPECT_EQ(out, "[MAPLE FOCUS] inactive | input=neutral A-D\n");
  EXPECT_EQ(port_state(r.in, 0).buttons, 0);
  EXPECT_EQ(port_state(r.in, 0).connected, 1);
  // Losing focus must not look like unplugging: port B stays connected although its pad was never
  // read. A port set to "none" stays disconnected, since the neutral state is not a connection.
  EXPECT_EQ(port_state(r.in, 1).connected, 1);
  EXPECT_EQ(port_state(r.in, 1).buttons, 0);
  EXPECT_EQ(port_state(r.in, 2).connected, 0);
  EXPECT_TRUE(input.fake.xinput_reads.empty()) << "no device is read behind";
  out = capture([&] { control_v2().poll_host(r.in); });
  EXPECT_EQ(out, "") << "once";
  input.fake.focus = true;
  out = capture([&] { control_v2().poll_host(r.in); });
  EXPECT_EQ(out, "[MAPLE FOCUS] active | input=enabled\n");
  EXPECT_EQ(port_state(r.in, 1).buttons, mm::kButtonA);
}

TEST(MaplePluginHostInput, FirstPollInFrontPrintsNothingAndTraceNamesConnectedPorts) {
  ScopedInput input;
  input.fake.xinput[1] = pad(0);
  // Port D's spec has no index and therefore means pad 3, which the fake does not have.
  PluginRig r(Env{{"MLV_MAPLE_PORT_B_DEVICE", "xinput:1"}, {"MLV_MAPLE_PORT_D_DEVICE", "xinput"}});
  r.in->trace = 1;
  const std::string out = capture([&] { control_v2().enable_host_input(r.in, true); });
  EXPECT_EQ(out.find("[MAPLE FOCUS]"), std::string::npos);
  EXPECT_NE(out.find("[MAPLE TRACE] Port B input=xinput:1 host=xinput #1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Port D"), std::string::npos) << "not connected, not traced";
}

// Runs through all 16 combinations: input is allowed only with the first three conditions true and
// the fourth false, which is m = 7.
TEST(MaplePluginHostInput, FocusAllowsInputRule) {
  for (int m = 0; m < 16; ++m) {
    const bool a = m & 1, b = m & 2, c = m & 4, d = m & 8;
    EXPECT_EQ(focus_allows_input(a, b, c, d), m == 7) << m;
  }
}

TEST(MaplePluginHostInput, ProfileDrivesPortAInAuto) {
  ScopedInput input;
  input.fake.xinput[2] = pad(0x1000);
  input.fake.xinput[0] = pad(0x2000);
  const std::string path = testing::TempDir() + "mplug_profile.txt";
  {
    std::ofstream f(path);
    f << "backend=xinput\ndevice=2\n";
  }
  // Port A has no spec here, so it falls to the profile. Port B names pad 0, whose different
  // button shows which pad each port read.
  PluginRig r(Env{{"MLV_MAPLE_PORT_B_DEVICE", "xinput:0"}});
  std::string out = capture([&] { EXPECT_TRUE(control_v2().load_controller_profile(r.in, path.c_str())); });
  EXPECT_NE(out.find("[Maple] controller-profile=" + path + " backend=xinput device=2"), std::string::npos) << out;
  out = capture([&] { control_v2().enable_host_input(r.in, true); });
  EXPECT_NE(out.find("[Maple] host-controller=xinput #2"), std::string::npos) << out;
  EXPECT_EQ(port_state(r.in, 0).buttons, mm::kButtonA);
  MaplePortStateV3 ex{};
  ex.struct_size = 40;
  ASSERT_TRUE(control_v3().get_port_state_ex(r.in, 0, &ex));
  EXPECT_EQ(ex.host_device_index, 2u);
  EXPECT_EQ(port_state(r.in, 1).buttons, mm::kButtonB) << "port B ignores the profile";
  EXPECT_EQ(r.in->ports[1].host_index, 0u);
  // Port A in auto stays present though no pad answers.
  input.fake.xinput.clear();
  EXPECT_EQ(port_state(r.in, 0).present, 1);
  EXPECT_EQ(port_state(r.in, 0).buttons, 0);
}

// Enabling host input without a loaded profile installs the default one. A port A spec with an
// index leaves the bindings empty instead.
TEST(MaplePluginHostInput, DefaultProfileOnFirstUse) {
  ScopedInput input;
  PluginRig r;
  control_v2().enable_host_input(r.in, true);
  EXPECT_FALSE(r.in->bindings.empty());
  EXPECT_EQ(r.in->profile_backend, "auto");
}

}  // namespace
}  // namespace mlv::mplug::test
