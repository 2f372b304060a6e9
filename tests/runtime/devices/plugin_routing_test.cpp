/*
 * Checks who answers a guest device access: the built-in device or a loaded plug-in. The routing
 * tests put a plug-in library into a temporary folder, load it into a runtime and then use the
 * runtime's modem, Maple and GD-ROM calls. Several open the same library a second time to read the
 * counters that the host's calls have changed. The host-service tests instead call the function
 * table that plug-ins receive, and compare the result with the runtime's RAM and interrupt words.
 * A plug-in must be in the folder before load() runs, and a library's counters start from its own
 * load.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "device_test_util.h"
#include "runtime/devices/maple.h"

using namespace devtest;

namespace {

// The order of the members matters: log is built from dir, and destruction runs backwards, so the
// runtime goes before the folder that its plug-ins came from.
struct WithPlugins {
  TempFolder dir;
  PluginLog log{dir};
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  void load() {
    // The captured text is dropped, which keeps the loader's messages out of the test output.
    capture_stdout([&] { dc_plugins_load_default(*rt, dir.str()); });
  }
  // A destructor's body runs before the members are destroyed, so the plug-ins are shut down while
  // the runtime they point to still exists.
  ~WithPlugins() { dc_plugins_shutdown(*rt); }
};

}  // namespace

TEST(PluginRouting, WithoutPluginsTheBuiltInDevicesServe) {
  auto rt = std::make_unique<DCRuntime>();
  EXPECT_EQ(dc_modem_read8(*rt, 0xA0600010u), 0x02u);  // the built-in modem's identification area
  // This counter moves when the built-in modem serves a read. Later tests use it to tell a
  // fallback from a plug-in answer.
  EXPECT_EQ(rt->modem_counters[0], 1u);
  // A non-zero start value makes the zero below proof that the read stored something.
  u32 v = 0x1234;
  EXPECT_TRUE(dc_maple_read32(*rt, 0x005F6C04u, v));
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(dc_maple_write32(*rt, 0x005F6C04u, 0xAC001000u));
  EXPECT_TRUE(dc_maple_read32(*rt, 0x005F6C04u, v));
  // The register reads back without the top three address bits: 0xAC001000 & 0x1FFFFFFF =
  // 0x0C001000.
  EXPECT_EQ(v, 0x0C001000u);
  EXPECT_FALSE(dc_maple_read32(*rt, 0x005F6C08u, v)) << "not a Maple register";
  dc_modem_tick(*rt);
  EXPECT_FALSE(dc_plugin_tick(*rt, PLUGIN_KIND_MODEM));
  EXPECT_EQ(dc_plugin_query_interface(*rt, PLUGIN_KIND_GDROM, "mlv.gdrom.control.v1", 0x10000), nullptr);
}

TEST(PluginRouting, ModemRangeGoesToAnAbi2PluginThatAcceptsIt) {
  WithPlugins p;
  add_plugin(p.dir, "v2_modem", "mlv_modem");
  p.load();
  DCRuntime& rt = *p.rt;
  const PluginBinding b = dc_plugin_lookup(rt, PLUGIN_KIND_MODEM);
  ASSERT_NE(b.v2, nullptr);
  platform::Library same;
  // The test relies on a second open of a loaded library giving the same image, so reads() returns
  // the very counter that the host's calls raise.
  ASSERT_TRUE(same.open(p.dir.file("mlv_modem" + lib_suffix())));
  auto reads = reinterpret_cast<unsigned (*)()>(same.symbol("mlv_test_reads"));
  ASSERT_NE(reads, nullptr);

  // The plug-in answers 0x5A XOR the low address byte, here 0x4A, which differs from the built-in
  // 0x02.
  EXPECT_EQ(dc_modem_read8(rt, 0xA0600010u), 0x5Au ^ 0x10u);
  EXPECT_EQ(reads(), 1u);
  // Refused by accepts: the built-in modem answers and read8 is not called.
  EXPECT_EQ(dc_modem_read8(rt, 0xA0600200u), 0x02u);
  EXPECT_EQ(rt.modem_counters[0], 1u);
  EXPECT_EQ(reads(), 1u);

  // A write reaches guest RAM and the interrupt word through the services.
  dc_modem_write8(rt, 0xA0600020u, 0x77);
  // The plug-in stores at 0x8C001000 plus the low address byte, so a write to 0xA0600020 lands at
  // RAM offset 0x1020.
  EXPECT_EQ(rt.ram[0x1020], 0x77);
  EXPECT_EQ(rt.holly_irq_pending[0] & 0x8u, 0x8u);
  dc_modem_tick(rt);
  dc_modem_tick(rt);
  // The plug-in writes its tick count plus the elapsed argument, so 2 after two ticks also shows
  // that the second tick passed an elapsed value of 0.
  EXPECT_EQ(dc_read32(rt, 0x8C001100u), 2u);

  u8 byte = 0;
  EXPECT_TRUE(dc_plugin_read8(rt, PLUGIN_KIND_MODEM, 0x00600001u, byte));
  EXPECT_EQ(byte, 0x5Bu);
  // Offset 0x400 lies past the first 0x100 bytes that the plug-in accepts. A direct plug-in call
  // reports the refusal instead of falling back to the built-in modem.
  EXPECT_FALSE(dc_plugin_read8(rt, PLUGIN_KIND_MODEM, 0x00600400u, byte));
  u32 word = 0;
  EXPECT_FALSE(dc_plugin_read32(rt, PLUGIN_KIND_MODEM, 0x00600000u, word));  // no read32 slot
}

TEST(PluginRouting, Abi1ModemGetsTheRuntimeAndItsTick) {
  WithPlugins p;
  add_plugin(p.dir, "v1_modem", "mlv_modem1");
  p.load();
  DCRuntime& rt = *p.rt;
  platform::Library same;
  ASSERT_TRUE(same.open(p.dir.file("mlv_modem1" + lib_suffix())));
  auto ticks = reinterpret_cast<unsigned (*)()>(same.symbol("mlv_test_ticks"));
  ASSERT_NE(ticks, nullptr);
  EXPECT_EQ(dc_modem_read8(rt, 0x00600004u), 0xA1u);
  EXPECT_EQ(dc_modem_read8(rt, 0x00600304u), 0x10u);  // outside its accepts: the built-in modem
  dc_modem_tick(rt);
  EXPECT_TRUE(dc_plugin_tick(rt, PLUGIN_KIND_MODEM));
  // One tick came through the modem's own entry point and one through the generic plug-in call,
  // and both reach the same callback.
  EXPECT_EQ(ticks(), 2u);
}

TEST(PluginRouting, MapleRegistersGoToTheControllerPluginFirst) {
  WithPlugins p;
  add_plugin(p.dir, "v2_maple", "mlv_maple");
  p.load();
  DCRuntime& rt = *p.rt;
  EXPECT_TRUE(dc_maple_write32(rt, 0x005F6C04u, 0x1234u));
  u32 v = 0;
  EXPECT_TRUE(dc_maple_read32(rt, 0x005F6C04u, v));
  // The plug-in inverts the upper half on writing, 0x1234 ^ 0xFFFF0000, so this value shows that
  // both the write and the read went through it.
  EXPECT_EQ(v, 0xFFFF1234u);
  v = 7;
  EXPECT_TRUE(dc_maple_read32(rt, 0x005F6C10u, v));  // refused by accepts: the built-in bus answers
  EXPECT_EQ(v, 0u);

  MapleHostController pad;
  pad.connected = 1;
  pad.buttons = 0x12345;
  pad.ltrig = 200;
  pad.joy_x = -5;
  pad.joy2_y = 9;
  EXPECT_TRUE(dc_plugin_maple_set_controller_state(rt, pad, true));
  MapleHostController back;
  bool present = false;
  ASSERT_TRUE(dc_plugin_maple_get_controller_state(rt, back, present));
  EXPECT_TRUE(present);
  EXPECT_EQ(back.buttons, 0x2345u);  // only the low 16 bits cross
  EXPECT_EQ(back.ltrig, 200);
  EXPECT_EQ(back.joy_x, -5);
  EXPECT_EQ(back.joy2_y, 9);
  // Interface 3 is not offered: port 0 falls back to interface 2, others fail.
  present = true;
  EXPECT_FALSE(dc_plugin_maple_get_controller_state_port(rt, 2, back, present));
  // The flag was set to true just before, so this shows that the failing call clears it.
  EXPECT_FALSE(present);
  EXPECT_TRUE(dc_plugin_maple_get_controller_state_port(rt, 0, back, present));
  EXPECT_EQ(dc_plugin_maple_controller_count(rt), 1u);
  EXPECT_FALSE(dc_plugin_maple_enable_host_input(rt, true));  // slot missing
}

TEST(PluginRouting, GdromRecordGettersLeaveAZeroedSizedRecordWithoutAPlugin) {
  auto rt = std::make_unique<DCRuntime>();
  MLVGDROMStatsV2 s2;
  // The 0xAB fill makes leftovers visible: a field that the getter did not clear would read as a
  // run of AB bytes.
  std::memset(&s2, 0xAB, sizeof s2);
  EXPECT_FALSE(dc_plugin_gdrom_get_stats_v2(*rt, s2));
  EXPECT_EQ(s2.struct_size, 128u);
  EXPECT_EQ(s2.delegated, 0u);
  MLVGDROMCDDAStateV3 cd;
  std::memset(&cd, 0xAB, sizeof cd);
  EXPECT_FALSE(dc_plugin_gdrom_get_cdda_state_v3(*rt, cd));
  EXPECT_EQ(cd.struct_size, 176u);
  EXPECT_EQ(cd.be_delta, 0u);
  MLVGDROMCommandStateV2 cs;
  std::memset(&cs, 0xAB, sizeof cs);
  EXPECT_FALSE(dc_plugin_gdrom_get_command_state(*rt, cs));
  EXPECT_EQ(cs.struct_size, 80u);
  EXPECT_EQ(cs.callback_arg, 0u);
  EXPECT_FALSE(dc_plugin_gdrom_phase2_available(*rt));
  EXPECT_FALSE(dc_plugin_gdrom_phase3_available(*rt));
  EXPECT_FALSE(gd_publish_command_state(*rt, true));
  i16 l = 1, r = 2;
  EXPECT_FALSE(dc_plugin_gdrom_cdda_mix_frame(*rt, false, l, r));
}

TEST(HostServices, MapMemoryCoversTheThreeRamsAndNothingElse) {
  auto rt = std::make_unique<DCRuntime>();
  PluginHostServices s;
  dc_plugin_fill_host_services(*rt, s);
  EXPECT_EQ(s.version, 0x20000u);
  EXPECT_EQ(s.size, 128u);
  EXPECT_EQ(s.context, rt.get());
  struct Case {
    u32 address;
    u64 length;
    bool ok;
    u32 base;
    u32 flags;
    u64 available;
  };
  // Bounds are tested at the exact edge: 16 MiB from the start of main RAM fits, one byte more is
  // refused. Cached and uncached forms of an address give the same physical base. Main RAM reports
  // flags 7, video and sound RAM 3.
  const Case cases[] = {
      {0x8C000000u, 16u << 20, true, 0x0C000000u, 7, 16u << 20},
      {0x8C000000u, (16u << 20) + 1, false, 0, 0, 0},
      {0x0CFFFFF0u, 16, true, 0x0C000000u, 7, 16},
      {0x0D000000u, 0, true, 0x0C000000u, 7, 0},  // the very end of main RAM
      {0x0D000000u, 1, false, 0, 0, 0},           // mirrors are not folded back
      {0xA5000000u, 1, false, 0, 0, 0},
      {0x04000010u, 16, true, 0x04000000u, 3, (8u << 20) - 16},
      {0x00800000u, 2u << 20, true, 0x00800000u, 3, 2u << 20},
      {0x00700000u, 1, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // The 99s are markers that reveal whether a refused request touched the span.
    PluginMemorySpan span{nullptr, 99, 99, 99};
    EXPECT_EQ(s.map_memory(s.context, c.address, c.length, &span), c.ok);
    if (!c.ok) {
      EXPECT_EQ(span.available, 99u);  // not written
      continue;
    }
    EXPECT_EQ(span.region_base, c.base);
    EXPECT_EQ(span.flags, c.flags);
    // The available count runs from the requested address to the end of the region, not over the
    // requested length: 0x10 bytes into video RAM leaves 8 MiB - 16.
    EXPECT_EQ(span.available, c.available);
  }
  PluginMemorySpan span{};
  ASSERT_TRUE(s.map_memory(s.context, 0x8C000100u, 4, &span));
  EXPECT_EQ(span.host, rt->ram.data() + 0x100);
  EXPECT_FALSE(s.map_memory(s.context, 0x8C000000u, 4, nullptr));
}

TEST(HostServices, MapMemoryMarksTheMainRamPagesItHandsOut) {
  struct Case {
    u32 address;
    u64 length;
    u32 first_page, last_page;  // marked; first > last: none
  };
  // A page is 4096 bytes, and a range marks each page it touches: two bytes from 0x8C001FFF end at
  // 0x2000 and so mark pages 1 and 2.
  const Case cases[] = {
      {0x8C001000u, 1, 1, 1},         {0x8C001FFFu, 2, 1, 2},
      {0x0C003000u, 0x3000, 3, 5},    {0xAC000000u, 16u << 20, 0, 4095},
      {0x8C005000u, 0, 1, 0},          // nothing asked for, nothing marked
      {0x8C000000u, 17u << 20, 1, 0},  // refused
      {0x04000000u, 0x1000, 1, 0},     // video RAM has no marks
      {0x00800000u, 0x1000, 1, 0},     // nor sound RAM
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // Marks stay in the runtime, so each case needs a new one.
    auto rt = std::make_unique<DCRuntime>();
    PluginHostServices s;
    dc_plugin_fill_host_services(*rt, s);
    PluginMemorySpan span{};
    s.map_memory(s.context, c.address, c.length, &span);
    for (u32 page = 0; page < 4096; ++page) {
      const bool want = page >= c.first_page && page <= c.last_page;
      // ASSERT stops at the first wrong page, where EXPECT could print thousands of failures.
      ASSERT_EQ(rt->ram_page_written[page], want ? 1 : 0) << page;
    }
  }
}

TEST(HostServices, InterruptsLogEnvironmentAndMemory) {
  auto rt = std::make_unique<DCRuntime>();
  PluginHostServices s;
  dc_plugin_fill_host_services(*rt, s);
  s.raise_interrupt(s.context, 0, 0x4000);
  s.raise_interrupt(s.context, 2, 0x3);
  // There are three interrupt words here, 0 to 2. Index 3, and 7 below, must change none of them.
  s.raise_interrupt(s.context, 3, 0xFFFFFFFFu);
  EXPECT_EQ(rt->holly_irq_pending[0], 0x4000u);
  EXPECT_EQ(rt->holly_irq_pending[1], 0u);
  EXPECT_EQ(rt->holly_irq_pending[2], 0x3u);
  s.clear_interrupt(s.context, 2, 0x1);
  s.clear_interrupt(s.context, 7, 0xFFFFFFFFu);
  // Clearing removes just the given bits: 0x3 without 0x1 leaves 0x2.
  EXPECT_EQ(rt->holly_irq_pending[2], 0x2u);
  EXPECT_EQ(rt->holly_irq_pending[0], 0x4000u);

  EXPECT_EQ(capture_stdout([&] { s.log(s.context, 1, "gdrom", "hello"); }), "[PLUGIN V2 gdrom] hello\n");
  EXPECT_EQ(capture_stdout([&] { s.log(s.context, 1, nullptr, "x"); }), "[PLUGIN V2] x\n");
  // An empty tag is left out like a null one, and a null message prints as empty text.
  EXPECT_EQ(capture_stdout([&] { s.log(s.context, 1, "", nullptr); }), "[PLUGIN V2] \n");

  ScopedEnv env("MLV_TEST_SERVICE_VAR", std::string("abc"));
  EXPECT_EQ(s.getenv(s.context, nullptr), nullptr);
  ASSERT_NE(s.getenv(s.context, "MLV_TEST_SERVICE_VAR"), nullptr);
  EXPECT_STREQ(s.getenv(s.context, "MLV_TEST_SERVICE_VAR"), "abc");

  u32 out = 0x55;
  EXPECT_FALSE(s.builtin_read32(s.context, 4, 0x005F6C04u, &out));
  // A refused read leaves the caller's value as it was.
  EXPECT_EQ(out, 0x55u);
  EXPECT_FALSE(s.builtin_write32(s.context, 4, 0x005F6C04u, 1));
  EXPECT_FALSE(s.reserved(s.context));

  s.write32(s.context, 0x8C000040u, 0xCAFEBABEu);
  EXPECT_EQ(s.read32(s.context, 0x8C000040u), 0xCAFEBABEu);
  s.write16(s.context, 0x8C000044u, 0xBEEF);
  EXPECT_EQ(s.read16(s.context, 0x8C000044u), 0xBEEFu);
  // Guest memory is little-endian, so the high byte of 0xBEEF sits at the higher address.
  EXPECT_EQ(s.read8(s.context, 0x8C000045u), 0xBEu);
}

TEST(HostServices, PluginKeepsTheTableItWasCreatedWith) {
  WithPlugins p;
  add_plugin(p.dir, "v2_modem", "mlv_modem");
  p.load();
  platform::Library same;
  ASSERT_TRUE(same.open(p.dir.file("mlv_modem" + lib_suffix())));
  auto services = reinterpret_cast<const PluginHostServices* (*)()>(same.symbol("mlv_test_services"));
  ASSERT_NE(services, nullptr);
  // The plug-in stores the pointer it got at creation, so the host's table has to stay valid for
  // as long as the plug-in may use it.
  const PluginHostServices* s = services();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->context, p.rt.get());
  s->write8(s->context, 0x8C000200u, 0x42);
  EXPECT_EQ(p.rt->ram[0x200], 0x42);
  PluginMemorySpan span{};
  ASSERT_TRUE(s->map_memory(s->context, 0x8C000200u, 1, &span));
  // The span points straight into guest RAM, so the byte written through the service is visible
  // without a copy.
  EXPECT_EQ(*span.host, 0x42);
}

TEST(PluginRouting, MapleInterfaceAsksThePluginFirst) {
  WithPlugins p;
  add_plugin(p.dir, "v2_maple", "mlv_maple");
  p.load();
  DCRuntime& rt = *p.rt;
  // Cleared first, so that the check below can show that the runtime's own flag was not set.
  rt.maple_controller_present = 0;
  dc_maple_set_controller_state(rt, 0x10004, 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(rt.maple_controller_present, 0) << "the plug-in took the state";
  EXPECT_TRUE(dc_maple_controller_present(rt)) << "the plug-in's flag";
  MapleHostController c;
  ASSERT_TRUE(dc_maple_get_controller_state(rt, c));
  // Bit 16 of 0x10004 is lost because the plug-in's pad record carries 16 button bits.
  EXPECT_EQ(c.buttons, 0x0004u);
  EXPECT_EQ(c.joy2_y, 6);
  // The mirror follows the plug-in's port A state.
  EXPECT_EQ(dc_read32(rt, rt.maple_guest_state_addr), 0x0004u);
}
