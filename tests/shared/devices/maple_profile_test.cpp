// Controller profile files and the binding evaluators.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "platform/file.h"
#include "shared/devices/maple/profile.h"
#include "tests/shared/devices/maple_rig.h"

namespace mlv::maple::test {
namespace {

// Feeds profile text and hand-built pad snapshots to the Maple input code and checks the values
// that come out. The first tests run text through apply_profile_text or load_profile_file into a
// Profile, then read its members back. The number parsers under that path are checked on their own
// at their 32-bit limits. The evaluator tests skip profiles: they pass a binding string, a
// HostPadSnapshot and a dead zone straight to the button, axis and trigger evaluators. Their dead
// zone of 5898 is what deadzone_threshold gives for the default 0.18.
struct Profile {
  std::uint8_t loaded = 0;
  std::string path, backend = "auto";
  std::uint32_t device = 0;
  float deadzone = 0.18f;
  BindingMap bindings;
  // The tests pass a temporary view and then read p itself, so the view has to refer to these
  // members and not to copies. It must not outlive the Profile.
  ProfileView view() { return ProfileView{loaded, path, backend, device, deadzone, bindings}; }
};

// A profile that names one setting still leaves a complete result: the other settings and all
// bindings come from the defaults, and loaded and path are filled in as well.
TEST(MapleProfile, OnlyADeadZoneKeepsTheDefaults) {
  Profile p;
  apply_profile_text(p.view(), "deadzone=0.25\n", "p.ini");
  EXPECT_FLOAT_EQ(p.deadzone, 0.25f);
  EXPECT_EQ(p.backend, "auto");
  EXPECT_EQ(p.device, 0u);
  // The size is checked before the loop because indexing a standard map adds a missing name, which
  // would change the count.
  EXPECT_EQ(p.bindings.size(), 17u);
  for (const ControlInfo& c : kControls) EXPECT_EQ(p.bindings[c.name], c.default_binding);
  EXPECT_EQ(p.loaded, 1);
  EXPECT_EQ(p.path, "p.ini");
}

// Each row applies one text to a new Profile. Where a row has two lines for the same key, the
// first sets a value that differs from the default, so a rejected second line can be told from a
// reset to the default.
TEST(MapleProfile, LineTable) {
  // clang-format off
  struct Case { const char* text; std::uint32_t device; float deadzone; const char* backend; };
  // Numbers that parse are clamped, and lines that do not parse leave the earlier value. So
  // device=99 becomes 15, and device=-1 wraps to 4294967295 and also becomes 15, while 4294967296
  // does not fit 32 bits and the 4 before it stays. Dead zones end up between 0 and 0.5: inf is
  // clamped to 0.5, but nan and 1e999 are refused. Backend names are lowercased and an unknown one
  // is ignored.
  const Case cases[] = {
      {"device=99",                  15, 0.18f, "auto"},
      {"device=-1",                  15, 0.18f, "auto"},
      {"device=3\ndevice=abc",       3,  0.18f, "auto"},
      {"device= +7xyz",              7,  0.18f, "auto"},
      {"device=4\ndevice=4294967296", 4, 0.18f, "auto"},
      {"device=4294967295",          15, 0.18f, "auto"},
      {"deadzone=0.9",               0,  0.5f,  "auto"},
      {"deadzone=-1",                0,  0.0f,  "auto"},
      {"deadzone=0.3\ndeadzone=nan", 0,  0.3f,  "auto"},
      {"deadzone=0.3\ndeadzone=NaN", 0,  0.3f,  "auto"},
      {"deadzone=0.3\ndeadzone=x",   0,  0.3f,  "auto"},
      {"deadzone=0.3\ndeadzone=1e999", 0, 0.3f, "auto"},
      {"deadzone=inf",               0,  0.5f,  "auto"},
      {"deadzone= 0.1junk",          0,  0.1f,  "auto"},
      {"BackEnd = PS4",              0,  0.18f, "ps4"},
      {"backend=xinput\nbackend=sdl", 0, 0.18f, "xinput"},
      {"backend=WinMM\r\n",          0,  0.18f, "winmm"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Profile p;
    // Rows without a device line expect 0, so a 9 that survived the call would fail them.
    p.device = 9;  // the defaults come first
    apply_profile_text(p.view(), c.text, "x");
    EXPECT_EQ(p.device, c.device) << c.text;
    EXPECT_FLOAT_EQ(p.deadzone, c.deadzone) << c.text;
    EXPECT_EQ(p.backend, c.backend) << c.text;
  }
}

// Covers how lines are split and what is kept. Keys are lowercased and must be known controls, so
// foo is dropped. The split is at the first equals sign, which leaves "logical:a=b" whole as the
// value of x.
TEST(MapleProfile, BindingsCommentsAndLookups) {
  Profile p;
  apply_profile_text(p.view(),
                     "  # comment\n[section]\n; also\nA=Button:1\nb=\nx=logical:a=b\nnoequals\nfoo=bar\n"
                     "y = axis:LX+  \r\ny=pov:up\n",
                     "x");
  // The map keeps the value as it was written; the lookup on the next line is what lowercases it.
  EXPECT_EQ(p.bindings["a"], "Button:1");
  EXPECT_EQ(maple_binding_lookup(p.bindings, "a"), "button:1");
  EXPECT_EQ(maple_binding_lookup(p.bindings, "b"), "");
  EXPECT_EQ(maple_binding_lookup(p.bindings, "x"), "logical:a=b");
  EXPECT_EQ(maple_binding_lookup(p.bindings, "y"), "pov:up") << "a later line wins";
  EXPECT_EQ(p.bindings.count("foo"), 0u);
  EXPECT_EQ(maple_binding_lookup(p.bindings, "missing"), "");
  HostPadSnapshot pad;
  pad.is_xinput = 1;
  // All 16 low button bits are held, so a binding that wrongly resolved to one of these buttons
  // would read as pressed.
  pad.buttons = 0xFFFF;
  EXPECT_FALSE(maple_eval_button_binding(maple_binding_lookup(p.bindings, "b"), pad, 0)) << "unbound";
  // The whole text after "logical:" is taken as the name. It is "a=b", which is no known control,
  // so the held A button does not count.
  EXPECT_FALSE(maple_eval_button_binding(maple_binding_lookup(p.bindings, "x"), pad, 0));
}

// One good load is followed by three refused ones. A refused load must leave the profile as it
// was, so that a bad file cannot wipe settings already in use.
TEST(MapleProfile, FilesSummaryAndRefusals) {
  const std::string dir = testing::TempDir() + "mlv_profile";
  platform::make_directories(dir);
  const std::string path = dir + "/pad.ini";
  const std::string text = "backend=winmm\ndevice=2\ndeadzone=0.25\n";
  ASSERT_TRUE(platform::write_file_atomic(path, text.data(), text.size()));
  Profile p;
  CaptureLog log;
  EXPECT_EQ(load_profile_file(p.view(), path, log), ProfileLoad::ok);
  ASSERT_EQ(log.outs.size(), 1u);
  EXPECT_EQ(log.outs[0], "[Maple] controller-profile=" + path + " backend=winmm device=2 deadzone=0.25");
  // Using p again shows that applying text starts from the defaults and not from the last profile:
  // the device goes from 2 back to 0 and the dead zone from 0.25 to 0.18.
  apply_profile_text(p.view(), "", "d");
  EXPECT_EQ(profile_summary(p.view()), "[Maple] controller-profile=d backend=auto device=0 deadzone=0.18");

  Profile untouched;
  // A backend other than the default makes a reset visible; with "auto" a refused load that
  // restored the defaults would go unnoticed.
  untouched.backend = "xinput";
  EXPECT_EQ(load_profile_file(untouched.view(), dir + "/none.ini", log), ProfileLoad::unopenable);
  EXPECT_EQ(load_profile_file(untouched.view(), dir, log), ProfileLoad::unopenable) << "a folder";
  const std::string huge_path = dir + "/huge.ini";
  // One byte over the limit is the smallest file that must be refused.
  std::string huge(kMaxProfileBytes + 1, '#');
  ASSERT_TRUE(platform::write_file_atomic(huge_path, huge.data(), huge.size()));
  EXPECT_EQ(load_profile_file(untouched.view(), huge_path, log), ProfileLoad::too_large);
  // The log has been shared by all four loads, so a count of one also shows that the unopenable
  // paths gave no warning here.
  ASSERT_EQ(log.warns.size(), 1u);
  EXPECT_NE(log.warns[0].find("larger than 1 MiB"), std::string::npos);
  EXPECT_EQ(untouched.backend, "xinput");
  EXPECT_EQ(untouched.loaded, 0);
  EXPECT_TRUE(untouched.bindings.empty());
}

// Pins the parsers to 32 bits whatever the width of long on the platform. Leading white space and
// a sign are accepted and text after the digits is ignored, but there must be at least one digit.
TEST(MapleProfile, NumberParsersAtFixedWidths) {
  EXPECT_EQ(parse_ulong32(" 12abc"), 12u);
  EXPECT_EQ(parse_ulong32("-1"), 0xFFFFFFFFu);
  // A minus sign negates modulo 2^32: 4294967296 - 4294967295 = 1. The next line fails because the
  // digits themselves no longer fit, before any negation.
  EXPECT_EQ(parse_ulong32("-4294967295"), 1u);
  EXPECT_FALSE(parse_ulong32("-4294967296"));
  EXPECT_FALSE(parse_ulong32("99999999999999999999999"));
  EXPECT_FALSE(parse_ulong32("+"));
  EXPECT_EQ(parse_int32("2147483647"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so the minimum cannot be
  // spelled as one negated int literal.
  EXPECT_EQ(parse_int32("-2147483648"), -2147483647 - 1);
  EXPECT_FALSE(parse_int32("2147483648"));
  EXPECT_FALSE(parse_int32("-2147483649"));
  EXPECT_FALSE(parse_int32(""));
  EXPECT_FALSE(parse_float("nan"));
  // NaN is refused in each spelling tried, with a sign or a payload too. Infinity does parse, and
  // the profile code clamps it later.
  EXPECT_FALSE(parse_float("-NAN(123)"));
  EXPECT_FALSE(parse_float("--1"));
  EXPECT_FLOAT_EQ(*parse_float("\t-0.5e1"), -5.0f);
  EXPECT_TRUE(std::isinf(*parse_float("infinity")));
  // The threshold is the fraction times 32767 with the rest cut off: 0.18 gives 5898.06 and so
  // 5898, and 0.5 gives 16383.5 and so 16383.
  EXPECT_EQ(deadzone_threshold(0.18f), 5898);
  EXPECT_EQ(deadzone_threshold(0.5f), 16383);
  EXPECT_EQ(deadzone_threshold(0.0f), 0);
}

HostPadSnapshot xinput_pad() {
  HostPadSnapshot s;
  s.is_xinput = 1;
  return s;
}

// Shows which inputs count as a press for each kind of binding. The same text can mean different
// bits on an XInput pad and on another pad, so the rows set the pad kind explicitly.
TEST(MapleEvaluators, ButtonTable) {
  // clang-format off
  struct Case { const char* text; bool xinput; std::uint32_t buttons; std::int32_t lx; std::int32_t lt; std::uint32_t pov; bool pressed; };
  // On XInput pads a button number is an index into a list of 14 buttons: 1 is mask 0x2000, 13 is
  // 0x0008 and 14 is out of range. Other pads use the number as a bit, 0 to 31. Triggers and axes
  // must exceed their limit, so 81 presses and 80 does not, 5899 presses and 5898 does not. Hat
  // angles wrap at 36000, which makes 63000 the same as 27000, left; 0xFFFF is centred. A diagonal
  // such as 4500 also counts as right.
  const Case cases[] = {
      {"logical:a",      true,  0x1000, 0, 0, 0xFFFF, true},
      {"logical:a",      false, 0x0002, 0, 0, 0xFFFF, true},
      {"logical:start",  false, 0x0200, 0, 0, 0xFFFF, true},
      {"logical:up",     false, 0,      0, 0, 0,      true},
      {"logical:up",     true,  0,      0, 0, 0,      false},
      {"logical:right",  false, 0,      0, 0, 4500,   true},
      {"logical:nope",   true,  0xFFFF, 0, 0, 0xFFFF, false},
      {"button:1",       true,  0x2000, 0, 0, 0xFFFF, true},
      {"button:13",      true,  0x0008, 0, 0, 0xFFFF, true},
      {"button:14",      true,  0xFFFF, 0, 0, 0xFFFF, false},
      {"button:31",      false, 0x80000000u, 0, 0, 0xFFFF, true},
      {"button:32",      false, 0xFFFFFFFFu, 0, 0, 0xFFFF, false},
      {"button:-1",      false, 0xFFFFFFFFu, 0, 0, 0xFFFF, false},
      {"button:x",       false, 0xFFFFFFFFu, 0, 0, 0xFFFF, false},
      {"button:99999999999", false, 0xFFFFFFFFu, 0, 0, 0xFFFF, false},
      {"trigger:lt",     true,  0,      0, 81, 0xFFFF, true},
      {"trigger:lt",     true,  0,      0, 80, 0xFFFF, false},
      {"pov:down",       false, 0,      0, 0, 18000,  true},
      {"pov:left",       false, 0,      0, 0, 36000 + 27000, true},
      {"pov:down",       false, 0,      0, 0, 0xFFFF, false},
      {"pov:sideways",   false, 0,      0, 0, 0,      false},
      {"axis:lx+",       true,  0,      5899, 0, 0xFFFF, true},
      {"axis:lx+",       true,  0,      5898, 0, 0xFFFF, false},
      {"axis:lx",        true,  0,      -6000, 0, 0xFFFF, true},
      {"axis:lx-",       true,  0,      -6000, 0, 0xFFFF, true},
      {"axis:lx-:invert", true, 0,      -6000, 0, 0xFFFF, true},
      {"axis:x+",        true,  0,      30000, 0, 0xFFFF, false},
      {"",               true,  0xFFFF, 0, 0, 0xFFFF, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    HostPadSnapshot s;
    s.is_xinput = c.xinput;
    s.buttons = c.buttons;
    s.axis[0] = c.lx;
    s.left_trigger = c.lt;
    s.pov = c.pov;
    // The hat value joins the message because several rows share the same binding text.
    EXPECT_EQ(maple_eval_button_binding(c.text, s, 5898), c.pressed) << c.text << " pov " << c.pov;
  }
}

// Checks sign and dead zone of stick values. A binding that does not name an axis of this pad kind
// gives 0, a centred stick, and not an error.
TEST(MapleEvaluators, AxisTable) {
  // clang-format off
  struct Case { const char* text; bool xinput; std::int32_t a0, a1; std::int32_t result; };
  // Values at or inside the dead zone become 0 and larger ones pass unscaled: 5898 gives 0 and
  // 5899 stays 5899. logical:joy_y is negated on XInput pads but not on others. A trailing minus
  // and ":invert" each flip the sign, so with both -9000 comes out as -9000 again.
  const Case cases[] = {
      {"logical:joy_x",        true,  -32768, 0,     -32768},
      {"logical:joy_y",        true,  0,      32767, -32767},
      {"logical:joy_y",        false, 0,      32767, 32767},
      {"logical:joy_x",        true,  5898,   0,     0},
      {"logical:joy_x",        true,  5899,   0,     5899},
      {"axis:ly",              true,  0,      -9000, -9000},
      {"axis:ly-",             true,  0,      -9000, 9000},
      {"axis:ly:invert",       true,  0,      -9000, 9000},
      {"axis:ly-:invert",      true,  0,      -9000, -9000},
      {"axis:y",               false, 0,      20000, 20000},
      {"axis:y",               true,  0,      20000, 0},
      {"logical:joy_z",        true,  30000,  30000, 0},
      {"button:1",             true,  30000,  30000, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    HostPadSnapshot s;
    s.is_xinput = c.xinput;
    s.axis[0] = c.a0;
    s.axis[1] = c.a1;
    EXPECT_EQ(maple_eval_axis_binding(c.text, s, 5898), c.result) << c.text;
  }
}

// Trigger results run from 0 to 255 whatever the source: analog triggers, buttons, axes, or a
// range between two given axis values.
TEST(MapleEvaluators, TriggerTable) {
  // clang-format off
  struct Case { const char* text; bool xinput; std::uint32_t buttons; std::int32_t lt, a0; std::uint8_t result; };
  // A range maps its first bound to 0 and its second to 255, rounded: 16384 of 32767 is 127.5039
  // and gives 128. Swapped bounds reverse it, and values before the first bound stay at 0. The
  // full 32-bit range has a span of 4294967295, which needs wider arithmetic. Equal bounds must
  // give 0 instead of dividing by zero, and missing, non-numeric or oversized bounds give 0 too. A
  // plain axis uses its magnitude, so -32768 gives 255.
  const Case cases[] = {
      {"logical:ltrig",        true,  0,    77,  0,      77},
      {"logical:ltrig",        false, 0x40, 0,   0,      255},
      {"logical:rtrig",        false, 0x40, 0,   0,      0},
      {"trigger:lt",           true,  0,    80,  0,      80},
      {"trigger:lt",           true,  0,    999, 0,      255},
      {"range:lx:0:32767",     true,  0,    0,   16384,  128},
      {"range:lx:0:32767",     true,  0,    0,   -5,     0},
      {"range:lx:32767:0",     true,  0,    0,   0,      255},
      {"range:lx:-2147483648:2147483647", true, 0, 0, 0, 128},
      {"range:lx:5:5",         true,  0,    0,   5,      0},
      {"range:lx:5",           true,  0,    0,   5,      0},
      {"range:lx:a:9",         true,  0,    0,   5,      0},
      {"range:lx:0:99999999999", true, 0,   0,   5,      0},
      {"axis:lx",              true,  0,    0,   -32768, 255},
      {"axis:lx",              true,  0,    0,   12800,  100},
      {"axis:lx",              true,  0,    0,   5000,   0},
      {"button:0",             true,  0x1000, 0, 0,      255},
      {"pov:up",               true,  0,    0,   0,      0},
  };
  // clang-format on
  for (const Case& c : cases) {
    HostPadSnapshot s;
    s.is_xinput = c.xinput;
    s.buttons = c.buttons;
    s.left_trigger = c.lt;
    s.axis[0] = c.a0;
    EXPECT_EQ(maple_eval_trigger_binding(c.text, s, 5898), c.result) << c.text;
  }
}

// Negating INT32_MIN overflows a 32-bit int, which is undefined behaviour in C++, so the inverted
// result has to stop at INT32_MAX.
TEST(MapleEvaluators, TheMostNegativeAxisValueSaturatesWhenInverted) {
  HostPadSnapshot s = xinput_pad();
  s.axis[1] = INT32_MIN;
  EXPECT_EQ(maple_eval_axis_binding("logical:joy_y", s, 0), INT32_MAX);
  EXPECT_EQ(maple_eval_axis_binding("axis:ly-", s, 0), INT32_MAX);
  EXPECT_EQ(maple_eval_axis_binding("axis:ly", s, 0), INT32_MIN);
  // The trigger path takes the magnitude of the same value and meets the same overflow without a
  // minus in the binding.
  EXPECT_EQ(maple_eval_trigger_binding("axis:ly", s, 0), 255);
}

// An axis name is valid for one pad kind: "v" gives 0 on an XInput pad and "lx" gives 0 on any
// other, even though the slots hold values.
TEST(MapleEvaluators, HostAxisNamesByPadKind) {
  HostPadSnapshot s = xinput_pad();
  // A different value in each slot makes a wrong index show: 103 can only come from slot 3 and 105
  // from slot 5.
  for (int i = 0; i < 6; ++i) s.axis[i] = 100 + i;
  EXPECT_EQ(maple_host_axis("ry", s), 103);
  EXPECT_EQ(maple_host_axis("v", s), 0);
  s.is_xinput = 0;
  EXPECT_EQ(maple_host_axis("v", s), 105);
  EXPECT_EQ(maple_host_axis("lx", s), 0);
}

}  // namespace
}  // namespace mlv::maple::test
