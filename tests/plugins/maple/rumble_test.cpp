// Vibration: effect words to motor levels and durations, expiry, the HID
// pads' output reports and the process-wide pad list on a fake HID back end.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "tests/plugins/maple/fakes.h"

namespace mlv::mplug::test {
namespace {

// Follows a vibration effect word from the game down to the host's motors. An effect sets a slot's
// two motor levels and its deadline, and the levels then go to XInput or to a HID pad, depending
// on the port's device spec. A tick, a transfer, a pack command, a change of slot device or the
// end of the instance can stop the motors. The HID side keeps one list of open pads for the whole
// process, built on first use and rebuilt after a failed send. Fake clock, input and HID back ends
// make the deadlines, calls and report bytes exact.
constexpr std::uint16_t kSony = 0x054C;

// Power is the sum of the two 3-bit fields f and g over 7. The frequency q then splits it between
// the motors in a straight line: low goes from 1.0 at q 0 to 0.55 at q 30, high from 0.35 to 1.0.
// At q 15 that gives 0.775 and 0.675.
TEST(MaplePluginRumble, EffectWordsToLevelsAndDurations) {
  struct Case {
    const char* what;
    std::uint16_t auto_stop;
    std::uint32_t effect;
    std::uint16_t low, high;
    // Without a ramp the effect runs for (auto_stop + 1) * 250 ms, so 19 gives 5000 and 0 gives
    // 250. A ramp shortens it: 133 fits 2 * 2000 / 30 and 266 fits 4 * 1000 / 15, both with the
    // fraction dropped.
    std::uint64_t duration;  // 0: no deadline
  };
  const auto level = [](double power) { return std::round(power * 65535.0); };
  // The level is rounded before the frequency split, so the expected values round twice, in the
  // same order: 2/7 gives 18724, and 0.55 of that gives 10298.
  const double l27 = level(2.0 / 7.0);
  const Case cases[] = {
      {"no power", 19, 0x00000000, 0, 0, 0},
      {"f 7", 19, 0x00000700, 65535, 22937, 5000},
      {"f 7, magnitude 30 without the increment bit, q 0", 19, 0x1E000700, 65535, 22937, 5000},
      {"flag, positive, q 30, i 1, no power", 19, 0x011E0801, 0, 0, 0},
      {"f 2, positive, q 30, i 2", 19, 0x021E0A00, static_cast<std::uint16_t>(std::round(0.55 * l27)),
       static_cast<std::uint16_t>(l27), 133},
      {"auto-stop 0", 0, 0x00000700, 65535, 22937, 250},
      {"f 3 g 4, q 15, negative, i 1", 19, 0x010FC300, static_cast<std::uint16_t>(std::round(0.775 * 65535)),
       static_cast<std::uint16_t>(std::round(0.675 * 65535)), 266},
      {"flag with q and no increment: not shortened", 19, 0x000F0301,
       static_cast<std::uint16_t>(std::round(0.775 * level(3.0 / 7.0))),
       static_cast<std::uint16_t>(std::round(0.675 * level(3.0 / 7.0))), 5000},
  };
  for (const Case& c : cases) {
    ScopedClock clock;
    PluginRig r;
    r.in->rumble[1][0].pack.auto_stop = c.auto_stop;
    // A stale deadline has to be overwritten: an effect without power must leave 0 here, or a
    // later tick would still find something to end.
    r.in->rumble[1][0].deadline = 77;  // cleared by a stop
    set_condition(*r.in, 1, 0, c.effect);
    const RumbleSlot& s = r.in->rumble[1][0];
    EXPECT_EQ(s.low, c.low) << c.what;
    EXPECT_EQ(s.high, c.high) << c.what;
    EXPECT_EQ(s.deadline, c.duration ? g_test_now + c.duration : 0) << c.what;
    EXPECT_EQ(s.pack.last_effect, c.effect);
    EXPECT_EQ(s.effects, 1u);
  }
  // Valid ports are 0 to 3 and slots 0 to 1. An effect outside them is ignored and must not be
  // counted in any slot.
  PluginRig r;
  set_condition(*r.in, 4, 0, 0x700);
  set_condition(*r.in, 0, 2, 0x700);
  for (const auto& port : r.in->rumble)
    for (const RumbleSlot& s : port) EXPECT_EQ(s.effects, 0u);
}

TEST(MaplePluginRumble, TraceLines) {
  ScopedClock clock;
  ScopedInput input;
  PluginRig r(Env{{"MLV_MAPLE_PORT_B_DEVICE", "xinput:2"}});
  r.in->trace = 1;
  // The slot argument counts from 0 while the trace counts from 1, so slot 1 prints as slot=2. The
  // power printed is 2/7.
  std::string out = capture([&] { set_condition(*r.in, 1, 1, 0x021E0A00); });
  EXPECT_EQ(out,
            "[MAPLE RUMBLE] Port B -> XInput low=10298 high=18724\n"
            "[MAPLE RUMBLE] Port B slot=2 effect=0x21e0a00 power=0.285714 freq=30 duration=133ms\n");
  ASSERT_EQ(input.fake.rumbles.size(), 1u);
  EXPECT_EQ(input.fake.rumbles[0], (std::vector<std::uint32_t>{2, 10298, 18724}));
  // When the back end refuses the levels, the trace names the device that last answered on the
  // port. No poll has run in this test, so that is "none".
  input.fake.rumble_ok = false;
  out = capture([&] { set_condition(*r.in, 1, 1, 0x700); });
  EXPECT_NE(out.find("[MAPLE RUMBLE] Port B host=none has no compatible haptics backend\n"), std::string::npos) << out;
  // A stop prints nothing: both levels are 0.
  out = capture([&] { stop_slot(*r.in, 1, 1); });
  EXPECT_EQ(out, "");
}

TEST(MaplePluginRumble, ExpiryByTickAndAtTheNextTransfer) {
  ScopedClock clock;
  ScopedInput input;
  PluginRig r(Env{{"MLV_MAPLE_PORT_A_DEVICE", "xinput:0"}, {"MLV_MAPLE_PORT_A_SLOT1", "purupuru"}});
  ASSERT_TRUE(control_v3().set_slot_device(r.in, 0, 1, 3));
  set_condition(*r.in, 0, 0, 0x00000700);  // 5000 ms
  set_condition(*r.in, 0, 1, 0x00000700);
  // Pulls only slot 1's deadline forward; slot 2 keeps its 5000 ms, so the two slots of one port
  // end at different times.
  r.in->rumble[0][0].deadline = g_test_now + 100;
  tick(r.in, 0);
  EXPECT_NE(r.in->rumble[0][0].low, 0);
  // The clock now equals the deadline exactly, which already counts as due.
  g_test_now += 100;
  input.fake.rumbles.clear();
  tick(r.in, 12345);
  EXPECT_EQ(r.in->rumble[0][0].low, 0);
  EXPECT_EQ(r.in->rumble[0][0].deadline, 0u);
  // Slot 1's expiry silences the port though slot 2 still runs.
  ASSERT_EQ(input.fake.rumbles.size(), 1u);
  EXPECT_EQ(input.fake.rumbles[0], (std::vector<std::uint32_t>{0, 0, 0}));
  EXPECT_NE(r.in->rumble[0][1].deadline, 0u);

  // The host never ticks this kind: a transfer ends what is due.
  g_test_now += 5000;
  input.fake.rumbles.clear();
  // The request goes to port B (0x60), yet it ends the effect on port A: a transfer checks the
  // deadlines of ports it does not address.
  r.run({{1, 0x60, {}}});
  EXPECT_EQ(r.in->rumble[0][1].deadline, 0u);
  ASSERT_EQ(input.fake.rumbles.size(), 1u);
  EXPECT_EQ(input.fake.rumbles[0], (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST(MaplePluginRumble, PackCommandsStopAndReplacingAPackStopsIt) {
  ScopedClock clock;
  ScopedInput input;
  PluginRig r(Env{{"MLV_MAPLE_PORT_A_DEVICE", "xinput:0"}});
  // Command 14 sets the condition. Address 0x02 is port A's slot 2, held at index 1 of the rumble
  // array; the payload is the vibration function code followed by the effect word.
  r.run({{14, 0x02, {0x00010000, 0x00000700}}});
  EXPECT_NE(r.in->rumble[0][1].deadline, 0u);
  // Command 3 resets the pack, which must end a running effect at once and not leave it to its
  // deadline.
  r.run({{3, 0x02, {}}});
  EXPECT_EQ(r.in->rumble[0][1].deadline, 0u);
  r.run({{14, 0x02, {0x00010000, 0x00000700}}});
  input.fake.rumbles.clear();
  ASSERT_TRUE(control_v3().set_slot_device(r.in, 0, 2, 3));  // pack stays a pack: no stop
  EXPECT_TRUE(input.fake.rumbles.empty());
  // Kind 0 removes the pack. Its motors have to be stopped at this point, because no pack would be
  // left for the game to send a stop to.
  ASSERT_TRUE(control_v3().set_slot_device(r.in, 0, 2, 0));
  EXPECT_EQ(r.in->rumble[0][1].deadline, 0u);
  ASSERT_EQ(input.fake.rumbles.size(), 1u);
  EXPECT_EQ(input.fake.rumbles[0], (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST(MaplePluginRumble, DestroyStopsRunningMotors) {
  ScopedClock clock;
  ScopedInput input;
  {
    PluginRig r(Env{{"MLV_MAPLE_PORT_C_DEVICE", "xinput:3"}, {"MLV_MAPLE_PORT_C_SLOT1", "purupuru"}});
    set_condition(*r.in, 2, 0, 0x00000700);
    // Forgets the call that started the motors, so that what is recorded next comes from the rig's
    // destruction at the end of this block.
    input.fake.rumbles.clear();
  }
  ASSERT_EQ(input.fake.rumbles.size(), 1u);
  EXPECT_EQ(input.fake.rumbles[0], (std::vector<std::uint32_t>{3, 0, 0}));
  {
    PluginRig idle;
    input.fake.rumbles.clear();
  }
  EXPECT_TRUE(input.fake.rumbles.empty()) << "nothing ran, nothing to stop";
}

TEST(MaplePluginRumble, MotorBytes) {
  struct Case {
    std::uint16_t level;
    std::uint8_t byte;
  };
  // The 16-bit level is scaled by 255/65535, that is divided by 257, and rounded: 128 / 257 =
  // 0.498 gives 0 and 129 / 257 = 0.502 gives 1. Taking the high byte would fail on 129 and 32767
  // would still pass.
  const Case cases[] = {{65535, 255}, {0, 0}, {128, 0}, {129, 1}, {32767, 127}, {32768, 128}};
  for (const Case& c : cases) EXPECT_EQ(motor_byte(c.level), c.byte) << c.level;
}

#ifdef MLV_TEST_PYTHON3
// An independent check of the checksum through Python's zlib. The bytes travel as hex digits on
// the command line, and if the process cannot start or prints no number the result is 0, which
// then shows up as a mismatch.
std::uint32_t python_crc32(const std::vector<std::uint8_t>& bytes) {
  std::string hex;
  char b[3];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    hex += b;
  }
  const std::string cmd =
      std::string(MLV_TEST_PYTHON3) + " -c \"import sys,zlib; print(zlib.crc32(bytes.fromhex('" + hex + "')))\"";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  unsigned long v = 0;
  if (std::fscanf(p, "%lu", &v) != 1) v = 0;
  pclose(p);
  return static_cast<std::uint32_t>(v);
}
#endif

TEST(MaplePluginRumble, ReportBytesOfTheFourPadKinds) {
  // The high motor's byte comes directly before the low motor's in each layout. A length of 78
  // means Bluetooth, where the last four bytes are a checksum and are compared separately.
  struct Case {
    PadFamily kind;
    std::uint16_t length;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // the non-zero bytes before the checksum
  };
  // low 65535 -> L 255, high 32768 -> H 128
  const Case cases[] = {
      {PadFamily::dualshock4, 32, {{0, 0x05}, {1, 0x01}, {4, 128}, {5, 255}}},
      {PadFamily::dualshock4, 78, {{0, 0x11}, {1, 0xC4}, {3, 0x01}, {6, 128}, {7, 255}}},
      {PadFamily::dualsense, 48, {{0, 0x02}, {1, 0x03}, {3, 128}, {4, 255}}},
      {PadFamily::dualsense, 64, {{0, 0x02}, {1, 0x03}, {3, 128}, {4, 255}}},
      {PadFamily::dualsense, 78, {{0, 0x31}, {1, 0x50}, {2, 0x10}, {3, 0x03}, {5, 128}, {6, 255}}},
  };
  for (const Case& c : cases) {
    HidPad pad;
    pad.kind = c.kind;
    pad.output_length = c.length;
    pad.bluetooth = c.length == 78;
    pad.sequence = 5;
    const std::vector<std::uint8_t> r = hid_report(pad, 65535, 32768);
    ASSERT_EQ(r.size(), c.length);
    std::vector<std::uint8_t> want(c.length, 0);
    for (const auto& [at, v] : c.bytes) want[at] = v;
    const std::size_t body = pad.bluetooth ? c.length - 4 : c.length;
    EXPECT_TRUE(std::equal(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(body), want.begin()))
        << static_cast<int>(c.kind) << "/" << c.length;
    if (pad.bluetooth) {
      // The Bluetooth checksum also covers the transport header byte 0xA2, which is not part of
      // the report itself, so it is put in front before computing.
      std::vector<std::uint8_t> covered = {0xA2};
      covered.insert(covered.end(), r.begin(), r.end() - 4);
      // The checksum is stored lowest byte first. The last byte is widened first, because as a
      // plain int a value of 128 or more would be shifted into the sign bit.
      const std::uint32_t stored =
          r[body] | r[body + 1] << 8 | r[body + 2] << 16 | static_cast<std::uint32_t>(r[body + 3]) << 24;
      EXPECT_EQ(stored, crc32_ieee(covered.data(), covered.size()));
#ifdef MLV_TEST_PYTHON3
      EXPECT_EQ(stored, python_crc32(covered)) << "zlib.crc32";
#endif
    }
    // Building a report changes the pad: a DualSense over Bluetooth counts its sequence up, and
    // the other kinds leave it alone. The number sits in the high half of byte 1, so 5 is sent as
    // 0x50.
    EXPECT_EQ(pad.sequence, c.kind == PadFamily::dualsense && pad.bluetooth ? 6 : 5);
  }
  // The sequence wraps in its four bits of byte 1.
  HidPad ds;
  ds.kind = PadFamily::dualsense;
  ds.output_length = 78;
  ds.bluetooth = true;
  ds.sequence = 15;
  EXPECT_EQ(hid_report(ds, 0, 0)[1], 0xF0);
  EXPECT_EQ(hid_report(ds, 0, 0)[1], 0x00);
  HidPad unknown;
  unknown.output_length = 32;
  EXPECT_TRUE(hid_report(unknown, 1, 1).empty());
}

TEST(MaplePluginHid, EnumerationFilters) {
  ScopedHid hid;
  // Each entry gives vendor, product, output report length, feature report length and, where
  // present, whether it opens. Accepted pads keep this order in the list, so the seventh entry
  // becomes index 0.
  hid.fake.devices = {
      {0x045E, 0x05C4, 32, 0},        // another vendor
      {kSony, 0x1234, 32, 0},         // another product
      {kSony, 0x05C4, 64, 0},         // a DualShock 4 with 64 bytes is not used
      {kSony, 0x0CE6, 47, 0},         // DualSense below 48
      {kSony, 0x0CE6, 65, 0},         // and above 64
      {kSony, 0x09CC, 32, 0, false},  // does not open
      {kSony, 0x0BA0, 32, 0},         // DualShock 4 USB
      {kSony, 0x0DF2, 78, 64},        // DualSense Bluetooth: reads feature 9
      {kSony, 0x05C4, 78, 0},         // DualShock 4 Bluetooth
      {kSony, 0x0CE6, 48, 20},        // DualSense USB: no feature read
  };
  std::string name;
  ASSERT_TRUE(hid_probe(0, name));
  EXPECT_EQ(name, "DualShock 4 USB HID");
  ASSERT_TRUE(hid_probe(1, name));
  EXPECT_EQ(name, "DualSense / PS5 Bluetooth HID");
  ASSERT_TRUE(hid_probe(2, name));
  EXPECT_EQ(name, "DualShock 4 Bluetooth HID");
  ASSERT_TRUE(hid_probe(3, name));
  EXPECT_EQ(name, "DualSense / PS5 USB HID");
  ASSERT_TRUE(hid_probe(9, name));
  EXPECT_EQ(name, "DualSense / PS5 USB HID") << "an index past the list picks the last pad";
  EXPECT_EQ(hid_pad_count(), 4u);
  // Five probes share one enumeration, because the list is kept after the first use.
  EXPECT_EQ(hid.fake.enumerations, 1);
  EXPECT_EQ(hid.fake.open_handles.size(), 4u) << "the skipped devices were closed";
  EXPECT_EQ(hid.fake.feature_ids, std::vector<std::uint8_t>{0x09});
}

TEST(MaplePluginHid, SetOutputReportWhenTheWriteFailsOrIsShort) {
  for (const bool short_write : {false, true}) {
    ScopedHid hid;
    hid.fake.devices = {{kSony, 0x05C4, 32, 0}};
    // The loop covers two failures: with false the write itself fails, with true it succeeds but
    // reports too few bytes. Both must fall back to the set-report call with the full 32 bytes.
    hid.fake.devices[0].write_ok = short_write;
    hid.fake.devices[0].short_write = short_write;
    std::string name;
    EXPECT_TRUE(hid_rumble(0, 100, 200, &name));
    EXPECT_EQ(name, "DualShock 4 USB HID");
    ASSERT_FALSE(hid.fake.sent.empty());
    EXPECT_TRUE(hid.fake.sent.back().via_set_report);
    EXPECT_EQ(hid.fake.sent.back().bytes.size(), 32u);
    EXPECT_EQ(hid.fake.enumerations, 1) << "the fallback worked: no rebuild";
  }
}

TEST(MaplePluginHid, OneRebuildAndRetryAfterAFailedSend) {
  ScopedHid hid;
  hid.fake.devices = {{kSony, 0x05C4, 32, 0}};
  EXPECT_TRUE(hid_rumble(0, 1000, 1000, nullptr));
  EXPECT_EQ(hid.fake.enumerations, 1);
  // The pad is unplugged and another one comes: the send fails, the list is
  // rebuilt once and the new pad at that index gets the levels.
  hid.fake.devices[0].write_ok = false;
  hid.fake.devices[0].set_report_ok = false;
  hid.fake.devices.push_back({kSony, 0x0CE6, 64, 0});
  hid.fake.sent.clear();
  std::string name;
  // The cached list still holds only the first pad, so index 1 is clamped to it and both ways of
  // sending fail. The rebuild finds two pads, and index 1 now means the new one.
  EXPECT_TRUE(hid_rumble(1, 65535, 0, &name));
  EXPECT_EQ(name, "DualSense / PS5 USB HID");
  EXPECT_EQ(hid.fake.enumerations, 2);
  ASSERT_EQ(hid.fake.sent.size(), 1u);
  EXPECT_EQ(hid.fake.sent[0].device, 1u);
  EXPECT_EQ(hid.fake.sent[0].bytes[4], 255);
  // Both fail: one rebuild, one retry, then false.
  hid.fake.devices[1].write_ok = false;
  hid.fake.devices[1].set_report_ok = false;
  // Index 0 still fails after the rebuild. The retry must not start another rebuild, or a dead pad
  // would cause an endless loop.
  EXPECT_FALSE(hid_rumble(0, 1, 1, &name));
  EXPECT_EQ(hid.fake.enumerations, 3);
}

TEST(MaplePluginHid, EmptyListEnumeratesOnceForManyEffects) {
  ScopedClock clock;
  ScopedHid hid;
  ScopedInput input;
  PluginRig r(Env{{"MLV_MAPLE_PORT_A_DEVICE", "ps4:0"}});
  // An empty list counts as a finished enumeration. Otherwise each effect sent without a pad
  // connected would search the host's devices again.
  for (int i = 0; i < 100; ++i) r.run({{14, 0x02, {0x00010000, 0x00000700}}});
  EXPECT_EQ(r.in->rumble[0][1].effects, 100u);
  EXPECT_EQ(hid.fake.enumerations, 1);
}

// Eight threads race for the first use of the shared list. One of them must build it while the
// others wait for the complete result, so each finds the pad and each send arrives.
TEST(MaplePluginHid, FirstUseFromManyThreadsEnumeratesOnce) {
  ScopedHid hid;
  hid.fake.devices = {{kSony, 0x05C4, 32, 0}};
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      std::string name;
      if (hid_probe(0, name) && name == "DualShock 4 USB HID") ++found;
      hid_rumble(0, 10, 10, nullptr);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(found.load(), 8);
  EXPECT_EQ(hid.fake.enumerations, 1);
  EXPECT_EQ(hid.fake.sent.size(), 8u);
}

TEST(MaplePluginHid, NoHandleLeftAfterRelease) {
  ScopedHid hid;
  hid.fake.devices = {{kSony, 0x05C4, 32, 0}, {kSony, 0x0CE6, 64, 0}};
  std::string name;
  ASSERT_TRUE(hid_probe(0, name));
  EXPECT_EQ(hid.fake.open_handles.size(), 2u);
  hid_release();
  EXPECT_TRUE(hid.fake.open_handles.empty());
  EXPECT_EQ(hid_pad_count(), 0u);
  // The next use enumerates afresh.
  ASSERT_TRUE(hid_probe(0, name));
  EXPECT_EQ(hid.fake.enumerations, 2);
}

TEST(MaplePluginHid, HostRumbleChoosesTheBackEnd) {
  struct Case {
    const char* spec;
    bool hid_used;
    int xinput_calls;
  };
  // Without a ':' the name is the back end that last answered on the port:
  // none before the first poll.
  const Case cases[] = {{"xinput:1", false, 1}, {"kbm", false, 0},    {"none", false, 0},
                        {"ps4:0", true, 0},     {"ps4", false, 0},    {"auto:3", true, 0},
                        {"disabled", false, 0}, {"winmm:x", true, 0}, {"keyboard_mouse", false, 0},
                        {"xinput", false, 0}};
  for (const Case& c : cases) {
    // Objects are destroyed in reverse order, so the rig goes first and can still send its final
    // stop to the fakes.
    ScopedClock clock;
    ScopedHid hid;
    ScopedInput input;
    hid.fake.devices = {{kSony, 0x05C4, 32, 0}};
    PluginRig r(Env{{"MLV_MAPLE_PORT_B_DEVICE", c.spec}, {"MLV_MAPLE_PORT_B_SLOT1", "rumble"}});
    set_condition(*r.in, 1, 0, 0x700);
    EXPECT_EQ(!hid.fake.sent.empty(), c.hid_used) << c.spec;
    EXPECT_EQ(static_cast<int>(input.fake.rumbles.size()), c.xinput_calls) << c.spec;
  }
}

}  // namespace
}  // namespace mlv::mplug::test
