// The plug-in's frame: descriptor, create, the descriptor slots and the two
// control interfaces, on a fake services table.
#include <gtest/gtest.h>

#include "platform/file.h"
#include "tests/plugins/maple/fakes.h"

namespace mlv::mplug::test {
namespace {

using namespace maltavane_generated;

TEST(MaplePluginFrame, DescriptorFillsEverySlot) {
  const PluginDescriptorV2* d = descriptor();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->abi_version, 0x20000u);
  EXPECT_EQ(d->struct_size, 112u);
  EXPECT_EQ(d->kind, 5u);
  EXPECT_STREQ(d->name, "Maltavane Maple");
  EXPECT_STREQ(d->build, "cpp38e-input-focus-guard-v1");
  EXPECT_TRUE(d->create && d->destroy && d->reset && d->tick && d->accepts && d->read8 && d->write8 && d->read32 &&
              d->write32 && d->query_interface);
  std::uint8_t b = 7;
  // Byte access is refused even at an address that read32 and write32 serve. The instance is null
  // here, so these calls must not touch it.
  EXPECT_FALSE(d->read8(nullptr, 0x005F6C04, &b));
  EXPECT_FALSE(d->write8(nullptr, 0x005F6C04, 1));
}

TEST(MaplePluginFrame, CreateRefusesAnUnusableServicesTable) {
  // spoil damages one field of an otherwise good table, so a refusal can be traced to that field
  // alone. The size case uses 127, one below the 128 that FakeHost sets.
  struct Case {
    const char* what;
    void (*spoil)(PluginHostServices&);
  };
  const Case cases[] = {
      {"version", [](PluginHostServices& s) { s.version = 0x20001; }},
      {"size", [](PluginHostServices& s) { s.size = 127; }},
      {"read32", [](PluginHostServices& s) { s.read32 = nullptr; }},
      {"write32", [](PluginHostServices& s) { s.write32 = nullptr; }},
      {"raise_interrupt", [](PluginHostServices& s) { s.raise_interrupt = nullptr; }},
  };
  EXPECT_EQ(create(nullptr), nullptr);
  for (const Case& c : cases) {
    FakeHost h;
    c.spoil(h.services);
    EXPECT_EQ(create(&h.services), nullptr) << c.what;
    // A refused create must fail silently; the log line belongs to success.
    EXPECT_TRUE(h.logs.empty()) << c.what;
  }
  FakeHost h;
  h.services.size = 200;  // a larger table is fine
  void* in = create(&h.services);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(h.logs.size(), 1u);
  // FakeHost joins level, tag and text with bars, so one comparison checks all three.
  EXPECT_EQ(h.logs[0], "1|maple|cpp36b1g Maple + PuruPuru + XInput/DS4/DualSense haptics active");
  destroy(in);
  destroy(nullptr);
}

TEST(MaplePluginFrame, QueryInterfaceByExactNameAndVersion) {
  struct Case {
    const char* name;
    std::uint32_t version;
    const void* want;
  };
  // The version asked for may be older than the interface's own but not newer: v3 accepts 0x20000
  // and refuses 0x30001, v2 accepts 0x10000 and refuses 0x20001. The name must match in case and
  // length, so a trailing blank fails. Comparing addresses shows that the shared tables themselves
  // are returned.
  const Case cases[] = {
      {"mlv.maple.control.v3", 0x30000, &control_v3()}, {"mlv.maple.control.v3", 0x20000, &control_v3()},
      {"mlv.maple.control.v3", 0x30001, nullptr},       {"mlv.maple.control.v2", 0x20000, &control_v2()},
      {"mlv.maple.control.v2", 0x10000, &control_v2()}, {"mlv.maple.control.v2", 0x20001, nullptr},
      {"MLV.maple.control.v2", 0x20000, nullptr},       {"mlv.maple.control.v2 ", 0x20000, nullptr},
      {"mlv.gdrom.control.v1", 0x10000, nullptr},       {nullptr, 0x20000, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(query_interface(nullptr, c.name, c.version), c.want) << (c.name ? c.name : "null");
  EXPECT_EQ(control_v2().abi_version, 0x20000u);
  EXPECT_EQ(control_v2().struct_size, 64u);
  EXPECT_EQ(control_v3().abi_version, 0x30000u);
  EXPECT_EQ(control_v3().struct_size, 72u);
}

TEST(MaplePluginFrame, AcceptsTheMapleRegisterWindow) {
  struct Case {
    std::uint32_t addr;
    bool want;
  };
  // The window runs from 0x005F6C00 through 0x005F6C8F, checked on both sides of each end. The top
  // three address bits do not count: 0xA05F6C04 is treated like 0x005F6C04.
  const Case cases[] = {{0x005F6C00, true}, {0x005F6C8F, true}, {0x005F6C90, false}, {0x005F6BFF, false},
                        {0xA05F6C04, true}, {0xE05F6C18, true}, {0x005F6C8C, true},  {0x0C000000, false}};
  for (const Case& c : cases) EXPECT_EQ(accepts(nullptr, c.addr), c.want) << std::hex << c.addr;
}

TEST(MaplePluginFrame, TraceFlagByTheFirstCharacterOfItsValue) {
  struct Case {
    const char* value;
    bool on;
  };
  // Only the first character decides, in either case for letters, so "off" turns tracing on
  // because it starts like "on". " 1" stays off because its first character is a blank.
  const Case cases[] = {{"1", true},      {"on", true}, {"off", true}, {"true", true},  {"yes", true},
                        {"Y", true},      {"T", true},  {"O", true},   {"0", false},    {"no", false},
                        {"false", false}, {"", false},  {" 1", false}, {nullptr, false}};
  for (const Case& c : cases) {
    std::map<std::string, std::string> env;
    // A null value leaves the variable unset, which is a different case from setting it to an
    // empty string.
    if (c.value) env["MLV_MAPLE_TRACE"] = c.value;
    std::string out;
    // The rig has to be built inside the capture, since the output under test appears during
    // create.
    out = capture([&] {
      PluginRig r(env);
      EXPECT_EQ(control_v3().trace_enabled(r.in), c.on) << (c.value ? c.value : "unset");
    });
    // Tracing prints the port tree at create.
    EXPECT_EQ(out.find("[Maple Tree] Port A") != std::string::npos, c.on) << out;
  }
  EXPECT_FALSE(control_v3().trace_enabled(nullptr));
}

TEST(MaplePluginFrame, PortConfigurationFromTheEnvironment) {
  {
    PluginRig r;
    // Printing on request works with tracing off, so this shows the default layout: a controller
    // on port A with card and pack, and nothing on the other ports.
    const std::string tree = capture([&] { control_v3().print_tree(r.in); });
    EXPECT_EQ(tree,
              "[Maple Tree] Port A controller=yes slot1=vmu slot2=purupuru host=none/0\n"
              "[Maple Tree] Port B controller=no slot1=empty slot2=empty host=none/1\n"
              "[Maple Tree] Port C controller=no slot1=empty slot2=empty host=none/2\n"
              "[Maple Tree] Port D controller=no slot1=empty slot2=empty host=none/3\n");
    EXPECT_EQ(r.in->card_on_a1, 1);
  }
  {
    // Values are matched without regard to case, and a device spec is kept in lower case:
    // "Disabled" is stored as "disabled". An empty spec counts as "none". Settings that a slot
    // cannot take end up as an empty slot, not as a failed create.
    PluginRig r({{"MLV_MAPLE_PORT_C_SLOT2", "RUMBLE"},
                 {"MLV_MAPLE_PORT_B_SLOT1", "vmu"},
                 {"MLV_MAPLE_PORT_B_DEVICE", "Disabled"},
                 {"MLV_MAPLE_PORT_C_DEVICE", "xinput:1"},
                 {"MLV_MAPLE_PORT_A_SLOT1", "purupuru"},
                 {"MLV_MAPLE_PORT_A_SLOT2", "controller"},
                 {"MLV_MAPLE_PORT_D_DEVICE", ""}});
    EXPECT_EQ(control_v3().get_slot_device(r.in, 2, 2), kSlotPack);
    EXPECT_EQ(control_v3().get_slot_device(r.in, 1, 1), kSlotEmpty);  // the card is for port A slot 1 only
    // Syncing port A at create leaves its slot 1 with the card or nothing.
    EXPECT_EQ(control_v3().get_slot_device(r.in, 0, 1), kSlotEmpty);
    EXPECT_EQ(control_v3().get_slot_device(r.in, 0, 2), kSlotEmpty);  // no value selects a controller
    // Follows from slot 1 of port A no longer holding the card.
    EXPECT_EQ(r.in->card_on_a1, 0);
    EXPECT_EQ(r.in->ports[1].present, 0);
    EXPECT_EQ(r.in->ports[1].spec, "disabled");
    EXPECT_EQ(r.in->ports[2].present, 1);
    EXPECT_EQ(r.in->ports[2].spec, "xinput:1");
    EXPECT_EQ(r.in->ports[3].spec, "none");
    EXPECT_EQ(r.in->ports[3].present, 0);
  }
  {
    PluginRig r(Env{{"MLV_MAPLE_PORT_A_DEVICE", "NONE"}});
    MapleControllerStateV2 s{};
    // The caller states the size of its struct before the call; 16 is the smallest that is
    // accepted.
    s.struct_size = 16;
    ASSERT_TRUE(control_v2().get_controller_state(r.in, &s));
    EXPECT_EQ(s.present, 0);
    EXPECT_EQ(s.connected, 0);
  }
}

TEST(MaplePluginFrame, SlotDeviceRules) {
  struct Case {
    std::uint32_t port, slot, device;
    bool ok;
  };
  // Ports run from 0 to 3, slots from 1 to 2 and devices from 0 to 3. Device 2, the card, fits
  // only port 0 slot 1, so {1, 1, 2} and {0, 2, 2} are refused while {0, 1, 2} passes.
  const Case cases[] = {{1, 1, 2, false}, {0, 2, 2, false}, {0, 1, 2, true}, {4, 1, 1, false}, {0, 0, 1, false},
                        {0, 3, 1, false}, {0, 1, 4, false}, {3, 2, 3, true}, {2, 1, 1, true},  {1, 2, 0, true}};
  for (const Case& c : cases) {
    PluginRig r;
    control_v3().set_slot_device(r.in, 0, 1, 0);  // card off first: success must set it again
    // Slots count from 1 but the array from 0. The range check keeps invalid cases from indexing
    // outside the arrays; their 0 is not used afterwards.
    const std::uint32_t before = c.port < 4 && (c.slot == 1 || c.slot == 2) ? r.in->ports[c.port].slot[c.slot - 1] : 0;
    EXPECT_EQ(control_v3().set_slot_device(r.in, c.port, c.slot, c.device), c.ok) << c.port << c.slot << c.device;
    if (c.ok) {
      EXPECT_EQ(control_v3().get_slot_device(r.in, c.port, c.slot), c.device);
    } else if (c.port < 4 && (c.slot == 1 || c.slot == 2)) {
      // A refused change must leave the old device in place.
      EXPECT_EQ(control_v3().get_slot_device(r.in, c.port, c.slot), before);
    }
    // The card flag follows port A slot 1 alone. It was switched off above, so a 1 here must come
    // from this very call.
    EXPECT_EQ(r.in->card_on_a1, c.ok && c.port == 0 && c.slot == 1 && c.device == 2 ? 1 : 0);
  }
  PluginRig r;
  // The getter cannot report an error: a null instance or a bad port or slot reads as 0, the same
  // as an empty slot.
  EXPECT_EQ(control_v3().get_slot_device(nullptr, 0, 1), 0u);
  EXPECT_EQ(control_v3().get_slot_device(r.in, 4, 1), 0u);
  EXPECT_EQ(control_v3().get_slot_device(r.in, 0, 3), 0u);
  EXPECT_FALSE(control_v3().set_slot_device(nullptr, 0, 1, 1));
}

TEST(MaplePluginFrame, SyncingPortAPutsTheCardOrNothingInSlotOne) {
  PluginRig r;
  // Putting the pack in slot 1 also clears the card flag. The sync that follows rebuilds the slot
  // from that flag, so the pack is lost and the slot reads 0.
  ASSERT_TRUE(control_v3().set_slot_device(r.in, 0, 1, 3));
  EXPECT_EQ(control_v3().get_slot_device(r.in, 0, 1), 3u);
  control_v2().set_controller_present(r.in, true);
  EXPECT_EQ(control_v3().get_slot_device(r.in, 0, 1), 0u);
  ASSERT_TRUE(control_v3().set_slot_device(r.in, 0, 1, 2));
  // Taking the controller away syncs as well, but the card flag is set now, so the card stays: the
  // slot does not depend on the controller being present.
  control_v2().set_controller_present(r.in, false);
  EXPECT_EQ(control_v3().get_slot_device(r.in, 0, 1), 2u);
  MaplePortStateV3 p{};
  p.struct_size = 40;
  ASSERT_TRUE(control_v3().get_port_state_ex(r.in, 0, &p));
  EXPECT_EQ(p.controller.present, 0);
  EXPECT_EQ(p.controller.connected, 0);
  // The test set only the outer size, so the inner one must have been filled in by the call.
  EXPECT_EQ(p.controller.struct_size, 16u);
}

TEST(MaplePluginFrame, PortStateTakesPresentForConnected) {
  PluginRig r;
  MapleControllerStateV2 s{};
  s.struct_size = 16;
  s.present = 1;
  // Sent as 0 on purpose: the stored state takes connected from present, so it must read back as
  // 1.
  s.connected = 0;
  s.buttons = 0x0404;
  s.ltrig = 9;
  s.rtrig = 200;
  s.joy_x = -5;
  s.joy_y = 6;
  s.joy2_x = -7;
  s.joy2_y = 8;
  // Port 0 is tried beside port 2 because port A also keeps its state in the primary fields that
  // the v2 interface reads.
  for (std::uint32_t port : {0u, 2u}) {
    ASSERT_TRUE(control_v3().set_port_state(r.in, port, &s));
    MapleControllerStateV2 out{};
    out.struct_size = 16;
    ASSERT_TRUE(control_v3().get_port_state(r.in, port, &out));
    EXPECT_EQ(out.present, 1);
    EXPECT_EQ(out.connected, 1) << port;
    EXPECT_EQ(out.buttons, 0x0404);
    EXPECT_EQ(out.ltrig, 9);
    EXPECT_EQ(out.rtrig, 200);
    EXPECT_EQ(out.joy_x, -5);
    EXPECT_EQ(out.joy_y, 6);
    EXPECT_EQ(out.joy2_x, -7);
    EXPECT_EQ(out.joy2_y, 8);
  }
  // Port A's primary fields follow.
  MapleControllerStateV2 a{};
  a.struct_size = 16;
  ASSERT_TRUE(control_v2().get_controller_state(r.in, &a));
  EXPECT_EQ(a.buttons, 0x0404);
  EXPECT_FALSE(control_v3().set_port_state(r.in, 4, &s));
  EXPECT_FALSE(control_v3().set_port_state(r.in, 0, nullptr));
  MapleControllerStateV2 small{};
  // One byte below the accepted minimum, and 39 does the same for the larger port struct. Both
  // calls must refuse.
  small.struct_size = 15;
  EXPECT_FALSE(control_v3().get_port_state(r.in, 0, &small));
  EXPECT_FALSE(control_v2().get_controller_state(r.in, &small));
  MaplePortStateV3 ex{};
  ex.struct_size = 39;
  EXPECT_FALSE(control_v3().get_port_state_ex(r.in, 0, &ex));
  ex.struct_size = 40;
  EXPECT_FALSE(control_v3().get_port_state_ex(r.in, 4, &ex));
  ASSERT_TRUE(control_v3().get_port_state_ex(r.in, 2, &ex));
  EXPECT_EQ(ex.port, 2u);
  EXPECT_EQ(ex.controller.buttons, 0x0404);
  // With nothing configured, a port's host index equals its own number, as in the none/2 of the
  // printed tree.
  EXPECT_EQ(ex.host_device_index, 2u);
}

TEST(MaplePluginFrame, ControllerStateV2MirrorsIntoPortA) {
  PluginRig r;
  MapleControllerStateV2 s{};
  s.struct_size = 0;  // not checked on the way in
  s.present = 1;
  s.connected = 1;
  s.buttons = 0x0008;
  control_v2().set_controller_state(r.in, &s);
  // The state set through v2 has to appear in the port table too, or the two interfaces would
  // disagree about port A.
  EXPECT_EQ(r.in->ports[0].controller.buttons, 0x0008u);
  EXPECT_EQ(r.in->ports[0].present, 1);
  // The setter returns nothing, so a null state or a null instance just has to be survived.
  control_v2().set_controller_state(r.in, nullptr);
  control_v2().set_controller_state(nullptr, &s);
  EXPECT_FALSE(control_v2().load_controller_profile(r.in, nullptr));
  EXPECT_FALSE(control_v2().load_controller_profile(nullptr, "x"));
  EXPECT_FALSE(control_v2().load_controller_profile(r.in, "/nonexistent/profile.txt"));
}

TEST(MaplePluginFrame, PrintStatsLine) {
  // Points the card file into the test's temporary folder, so the path in the expected line is
  // known and no real card data is touched.
  PluginRig r({{"MLV_SYSTEM_DATA_DIR", testing::TempDir() + "mplug_stats"}});
  // One list of three frames, which the line reports as dma=1/3. The separator in the expected
  // path comes from the platform, as it differs between systems.
  r.run({{1, 0x20, {}}, {1, 0x01, {}}, {10, 0x01, {0x02000000}}});
  const std::string out = capture([&] { control_v2().print_stats(r.in); });
  EXPECT_EQ(out, "[Maple V2] private-state=yes present=yes host=none/0 dma=1/3 vmu=A1/1/1/0/0/0 path=" +
                     testing::TempDir() + "mplug_stats" + platform::path_separator() + "dreamcast_vmu_a1.bin\n");
  control_v2().print_stats(nullptr);
}

TEST(MaplePluginFrame, RegistersResetAndRefusals) {
  PluginRig r;
  std::uint32_t v = 0;
  EXPECT_TRUE(write32(r.in, 0xA05F6C04, 0xAC001234));
  EXPECT_TRUE(read32(r.in, 0x005F6C04, &v));
  // Both the register address and the stored value lose their top three bits: 0xAC001234 reads
  // back as 0x0C001234.
  EXPECT_EQ(v, 0x0C001234u);
  EXPECT_TRUE(write32(r.in, 0x005F6C14, 3));
  EXPECT_TRUE(read32(r.in, 0x005F6C14, &v));
  // Only bit 0 of the enable register is kept, so writing 3 reads back as 1.
  EXPECT_EQ(v, 1u);
  EXPECT_TRUE(write32(r.in, 0x005F6C80, 0x55));
  EXPECT_TRUE(read32(r.in, 0x005F6C80, &v));
  EXPECT_EQ(v, 0x55u);
  // Lying inside the accepted window is not enough: this register cannot be read, and 0x005F6C00
  // cannot be written.
  EXPECT_FALSE(read32(r.in, 0x005F6C08, &v));
  EXPECT_FALSE(write32(r.in, 0x005F6C00, 1));
  EXPECT_FALSE(read32(nullptr, 0x005F6C04, &v));
  EXPECT_FALSE(read32(r.in, 0x005F6C04, nullptr));
  EXPECT_FALSE(write32(nullptr, 0x005F6C04, 1));
  // Reset works on three kinds of state here: the list address goes to 0, the stored registers are
  // dropped, and the enable bit written above survives.
  reset(r.in);
  EXPECT_TRUE(read32(r.in, 0x005F6C04, &v));
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(read32(r.in, 0x005F6C80, &v));
  EXPECT_EQ(v, 0u) << "the register map is emptied";
  EXPECT_TRUE(read32(r.in, 0x005F6C14, &v));
  EXPECT_EQ(v, 1u) << "the enable register keeps its value";
  reset(nullptr);
  tick(nullptr, 5);
}

TEST(MaplePluginFrame, HostInputSlotsPollOnlyWhileOn) {
  // Declared before the rig, so the rig is destroyed first, while the fake input is still
  // installed.
  ScopedInput input;
  PluginRig r(Env{{"MLV_MAPLE_PORT_B_DEVICE", "xinput:0"}});
  input.fake.xinput[0] = platform::XInputPadState{};
  input.fake.xinput[0].buttons = 0x1000;
  // With host input off, neither an explicit poll nor reading a port state may touch the back end.
  // The list of reads shows this even though the pad is connected.
  control_v2().poll_host(r.in);
  EXPECT_TRUE(input.fake.xinput_reads.empty());
  MapleControllerStateV2 s{};
  s.struct_size = 16;
  control_v3().get_port_state(r.in, 1, &s);
  EXPECT_TRUE(input.fake.xinput_reads.empty());
  control_v2().enable_host_input(r.in, true);
  // Turning host input on polls at once; no separate poll_host call has been made since.
  EXPECT_FALSE(input.fake.xinput_reads.empty());
  ASSERT_TRUE(control_v3().get_port_state(r.in, 1, &s));
  // 0x1000 is the A button of XInput, and port B must show it as the controller's own A bit.
  EXPECT_EQ(s.buttons, mlv::maple::kButtonA);
  control_v2().enable_host_input(nullptr, true);
  control_v2().poll_host(nullptr);
}

}  // namespace
}  // namespace mlv::mplug::test
