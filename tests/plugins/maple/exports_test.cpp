// The controller-test exports: on fake back ends through the core, and the
// library itself loaded by path as the launcher loads it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/library.h"
#include "tests/plugins/maple/fakes.h"

namespace mlv::mplug::test {
namespace {

constexpr std::uint16_t kSony = 0x054C;

// One case for either export. xinput_ok is what the fake back end returns from set_xinput_rumble,
// ds4 puts a single Sony HID device in the fake list, and result and text are the expected return
// value and message. A null device is a case of its own and is expected to act like "auto".
struct Row {
  const char* device;
  bool xinput_ok;
  bool ds4;
  int result;
  const char* text;
};

TEST(MaplePluginExports, TestRumbleRows) {
  // The "none", "disabled" and keyboard rows have both back ends working, so a refusal there can
  // come only from the selection. "ps4:9" succeeds with a single pad listed, so its number need
  // not match a place in the list. "ps4" with XInput working still fails: naming a Sony pad gives
  // no fallback to XInput, while "auto" does use it.
  const Row rows[] = {
      {"xinput", true, false, 1, "XInput rumble active"},
      {"XInput:2", false, false, 0, "XInput rumble unavailable"},
      {"none", true, true, 0, "Selected device has no haptics"},
      {"disabled", true, true, 0, "Selected device has no haptics"},
      {"keyboard_mouse", true, true, 0, "Selected device has no haptics"},
      {"keyboard+mouse", true, true, 0, "Selected device has no haptics"},
      {"ps4:9", false, true, 1, "DualShock 4 USB HID rumble active"},
      {"winmm:x", false, true, 1, "DualShock 4 USB HID rumble active"},
      {"auto", true, false, 1, "XInput rumble active"},
      {nullptr, true, false, 1, "XInput rumble active"},
      {"ps4", true, false, 0, "No compatible XInput / DualShock 4 / DualSense haptics device found"},
      {"auto", false, false, 0, "No compatible XInput / DualShock 4 / DualSense haptics device found"},
  };
  for (const Row& r : rows) {
    // New fakes for each row. ScopedHid drops the process-wide device list on entry and exit, so a
    // pad from one row cannot answer for the next.
    ScopedHid hid;
    ScopedInput input;
    input.fake.rumble_ok = r.xinput_ok;
    if (r.ds4) hid.fake.devices = {{kSony, 0x05C4, 32, 0}};
    char text[128];
    // The fill leaves no terminator in the buffer, so the text comparison also shows that the
    // export writes its own.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(test_host_rumble(r.device, 1000, 2000, text, sizeof text), r.result) << (r.device ? r.device : "null");
    EXPECT_STREQ(text, r.text) << (r.device ? r.device : "null");
  }
  // The levels reach the device as given; winmm:x uses index 0.
  ScopedHid hid;
  ScopedInput input;
  // A null buffer of size zero must not hold back the rumble itself: the request still has to
  // arrive once, with user 3 taken from the suffix.
  test_host_rumble("xinput:3", 65535, 7, nullptr, 0);
  ASSERT_EQ(input.fake.rumbles.size(), 1u);
  EXPECT_EQ(input.fake.rumbles[0], (std::vector<std::uint32_t>{3, 65535, 7}));
}

TEST(MaplePluginExports, ProbeRows) {
  // No fake input is installed here, and xinput_ok goes unused. "xinput" is expected to be ready
  // on the name alone, without a pad set up for it, while "auto" without a Sony pad returns 0 and
  // its text leaves XInput open.
  const Row rows[] = {
      {"xinput", false, false, 1, "XInput haptics ready"},
      {"none", false, true, 0, "Selected device has no haptics"},
      {"keyboard_mouse", false, true, 0, "Selected device has no haptics"},
      {"ps4:9", false, true, 1, "DualShock 4 USB HID ready"},
      {"auto", false, false, 0, "Automatic: no Sony HID haptics detected; XInput may still be available"},
      {nullptr, false, false, 0, "Automatic: no Sony HID haptics detected; XInput may still be available"},
      {"ps5", false, false, 0, "No DualShock 4 / DualSense HID haptics device detected"},
  };
  for (const Row& r : rows) {
    ScopedHid hid;
    if (r.ds4) hid.fake.devices = {{kSony, 0x05C4, 32, 0}};
    char text[128] = {};
    EXPECT_EQ(probe_host_haptics(r.device, text, sizeof text), r.result) << (r.device ? r.device : "null");
    EXPECT_STREQ(text, r.text);
    // Selections that rule out HID must not search for devices at all, the others search exactly
    // once. The null check comes first because strcmp cannot take a null device.
    EXPECT_EQ(hid.fake.enumerations,
              r.device && (std::strcmp(r.device, "xinput") == 0 || std::strcmp(r.device, "none") == 0 ||
                           std::strcmp(r.device, "keyboard_mouse") == 0)
                  ? 0
                  : 1);
  }
  // A pad plugged in after the first probe shows only after a rebuild.
  ScopedHid hid;
  char text[128];
  // An empty list counts as built too. The second probe has to answer from it, so the enumeration
  // count stays at 1 although the fake lists a pad by then.
  EXPECT_EQ(probe_host_haptics("ps4", text, sizeof text), 0);
  hid.fake.devices = {{kSony, 0x05C4, 32, 0}};
  EXPECT_EQ(probe_host_haptics("ps4", text, sizeof text), 0);
  EXPECT_EQ(hid.fake.enumerations, 1);
}

TEST(MaplePluginExports, TextBuffers) {
  // No fakes are needed: the selections used here are settled without a HID search. The '#' fill
  // shows which bytes a call has touched.
  char text[16];
  std::memset(text, '#', sizeof text);
  EXPECT_EQ(probe_host_haptics("xinput", text, 8), 1);
  // A size of 8 includes the terminator, so "XInput haptics ready" is cut to seven characters, the
  // zero lands in text[7], and text[8] must still hold the fill. The return value does not change
  // when the text is cut.
  EXPECT_STREQ(text, "XInput ");
  EXPECT_EQ(text[8], '#');
  std::memset(text, '#', sizeof text);
  // With size zero not even a terminator may be written, yet the result is still returned.
  EXPECT_EQ(probe_host_haptics("xinput", text, 0), 1);
  EXPECT_EQ(text[0], '#');
  // A null buffer with a nonzero size must be tolerated as well.
  EXPECT_EQ(probe_host_haptics("xinput", nullptr, 8), 1);
  EXPECT_EQ(test_host_rumble("none", 1, 1, text, 0), 0);
  EXPECT_EQ(text[0], '#');
}

#ifdef MLV_TEST_MAPLE_MODULE
using RumbleFn = int (*)(const char*, std::uint16_t, std::uint16_t, char*, std::size_t);
using ProbeFn = int (*)(const char*, char*, std::size_t);

// What the host's own back ends answer: no pad, no XInput, no HID device
// (natively the stand-ins; under Wine the real paths find none).
TEST(MaplePluginModule, ExportsLoadedByPath) {
  platform::Library lib;
  ASSERT_TRUE(lib.open(MLV_TEST_MAPLE_MODULE)) << lib.error();
  // A symbol comes back as a bare address, so RumbleFn and ProbeFn have to be kept equal to the
  // exported signatures by hand. The cast would accept a wrong one without complaint.
  const auto rumble = reinterpret_cast<RumbleFn>(lib.symbol("mlv_maple_test_host_rumble_v1"));
  const auto probe = reinterpret_cast<ProbeFn>(lib.symbol("mlv_maple_probe_host_haptics_v1"));
  // ASSERT rather than EXPECT, since the calls below would go through a null pointer.
  ASSERT_NE(rumble, nullptr);
  ASSERT_NE(probe, nullptr);
  ASSERT_NE(lib.symbol("mlv_plugin_query_v2"), nullptr);
  // One device string with the answers of both exports, which may differ: for "xinput" the probe
  // says ready while the rumble itself fails.
  struct Case {
    const char* device;
    int rumble;
    const char* rumble_text;
    int probe;
    const char* probe_text;
  };
  const Case cases[] = {
      {"xinput", 0, "XInput rumble unavailable", 1, "XInput haptics ready"},
      {"XInput:2", 0, "XInput rumble unavailable", 1, "XInput haptics ready"},
      {"none", 0, "Selected device has no haptics", 0, "Selected device has no haptics"},
      {"disabled", 0, "Selected device has no haptics", 0, "Selected device has no haptics"},
      {"keyboard_mouse", 0, "Selected device has no haptics", 0, "Selected device has no haptics"},
      {"keyboard+mouse", 0, "Selected device has no haptics", 0, "Selected device has no haptics"},
      {"auto", 0, "No compatible XInput / DualShock 4 / DualSense haptics device found", 0,
       "Automatic: no Sony HID haptics detected; XInput may still be available"},
      {nullptr, 0, "No compatible XInput / DualShock 4 / DualSense haptics device found", 0,
       "Automatic: no Sony HID haptics detected; XInput may still be available"},
      {"ps4:9", 0, "No compatible XInput / DualShock 4 / DualSense haptics device found", 0,
       "No DualShock 4 / DualSense HID haptics device detected"},
      {"winmm:x", 0, "No compatible XInput / DualShock 4 / DualSense haptics device found", 0,
       "No DualShock 4 / DualSense HID haptics device detected"},
  };
  for (const Case& c : cases) {
    // Both calls share the buffer, so the second text must end itself properly. "XInput haptics
    // ready" has 20 characters and follows the 25 of "XInput rumble unavailable"; without its own
    // terminator the old tail would show.
    char text[128] = {};
    EXPECT_EQ(rumble(c.device, 30000, 30000, text, sizeof text), c.rumble) << (c.device ? c.device : "null");
    EXPECT_STREQ(text, c.rumble_text);
    EXPECT_EQ(probe(c.device, text, sizeof text), c.probe);
    EXPECT_STREQ(text, c.probe_text);
  }
  char small[16];
  std::memset(small, '#', sizeof small);
  // The same cut at eight bytes and the same untouched buffer at size zero as in TextBuffers, this
  // time across the library boundary.
  EXPECT_EQ(probe("xinput", small, 8), 1);
  EXPECT_STREQ(small, "XInput ");
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(rumble("none", 0, 0, small, 0), 0);
  EXPECT_EQ(small[0], '#');
}

TEST(MaplePluginModule, LoadedAndUnloadedAHundredTimes) {
  for (int i = 0; i < 100; ++i) {
    // The library object belongs to one round, and the symbols are looked up again each time
    // because addresses from before a close are no longer valid.
    platform::Library lib;
    ASSERT_TRUE(lib.open(MLV_TEST_MAPLE_MODULE)) << i << ": " << lib.error();
    const auto rumble = reinterpret_cast<RumbleFn>(lib.symbol("mlv_maple_test_host_rumble_v1"));
    const auto probe = reinterpret_cast<ProbeFn>(lib.symbol("mlv_maple_probe_host_haptics_v1"));
    ASSERT_TRUE(rumble && probe) << i;
    char text[96];
    // The calls come before the close so that the library is unloaded after use, not just after
    // loading. Without a device the zero-level call returns 0 like the one before it.
    EXPECT_EQ(probe("auto", text, sizeof text), 0);
    EXPECT_EQ(rumble("auto", 100, 100, text, sizeof text), 0);
    EXPECT_EQ(rumble("auto", 0, 0, text, sizeof text), 0);
    lib.close();
  }
}

TEST(MaplePluginModule, QueryReturnsTheDescriptor) {
  platform::Library lib;
  ASSERT_TRUE(lib.open(MLV_TEST_MAPLE_MODULE)) << lib.error();
  using QueryFn = const maltavane_generated::PluginDescriptorV2* (*)();
  const auto query = reinterpret_cast<QueryFn>(lib.symbol("mlv_plugin_query_v2"));
  ASSERT_NE(query, nullptr);
  const maltavane_generated::PluginDescriptorV2* d = query();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind, 5u);
  EXPECT_STREQ(d->name, "Maltavane Maple");
  // Equal pointers would mean that the query was answered by the core linked into this test
  // program instead of the one in the library.
  EXPECT_NE(reinterpret_cast<const void*>(d), reinterpret_cast<const void*>(descriptor()))
      << "the library carries its own copy of the core";
  // Declared before create and still alive at destroy, because the instance is given a pointer to
  // this table.
  FakeHost host;
  void* in = d->create(&host.services);
  ASSERT_NE(in, nullptr);
  EXPECT_NE(d->query_interface(in, "mlv.maple.control.v3", 0x30000), nullptr);
  d->destroy(in);
  using FocusFn = bool (*)(bool, bool, bool, bool);
  // The function is exported under its C++ name, so the lookup needs the exact mangled string: 19
  // and 22 are the lengths of the namespace and function names, and bbbb stands for four bool
  // parameters. A change of name or parameters breaks it.
  const auto focus = reinterpret_cast<FocusFn>(lib.symbol("_ZN19maltavane_generated22mlv_focus_allows_inputEbbbb"));
  ASSERT_NE(focus, nullptr);
  // The two calls differ in the fourth flag alone, which is enough to turn the answer to false.
  EXPECT_TRUE(focus(true, true, true, false));
  EXPECT_FALSE(focus(true, true, true, true));
  EXPECT_NE(lib.symbol("_ZN19maltavane_generated25mlv_game_window_has_focusEv"), nullptr);
  // size_t mangles as unsigned long ("m") on Linux, unsigned long long ("y") on Windows.
  const std::string size_t_code = std::is_same_v<std::size_t, unsigned long> ? "m" : "y";
  // After the name come the parameters: PKc for const char*, t twice for the 16-bit levels, Pc for
  // the text buffer, and the size_t letter last.
  EXPECT_NE(lib.symbol(("_ZN19maltavane_generated29maple_test_host_rumble_publicEPKcttPc" + size_t_code).c_str()),
            nullptr);
  EXPECT_NE(lib.symbol(("_ZN19maltavane_generated31maple_probe_host_haptics_publicEPKcPc" + size_t_code).c_str()),
            nullptr);
}
#endif

}  // namespace
}  // namespace mlv::mplug::test
