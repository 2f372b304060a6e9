// The plug-in's frame: descriptor, creation, interface lookup, logging and
// the trace flag.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/plugins/gdrom/fakes.h"

namespace mlv::gdplug::test {
namespace {

// Drives the plug-in through its descriptor and the v1 control table while a FakeHost records what
// comes back. Tests that vary the services table or the environment call create and destroy
// themselves, because both have to be in place before create runs; others use Plugin, which
// creates the instance, looks up the v1 table and destroys the instance at the end. Creation
// itself logs one line, so host.logs starts with one entry and later counts build on that. Some
// tests look into Instance directly for state the slots do not show.
TEST(GdromFrame, DescriptorSlots) {
  const PluginDescriptorV2* d = descriptor();
  EXPECT_EQ(d->abi_version, 0x20000u);
  EXPECT_EQ(d->struct_size, 112u);
  EXPECT_EQ(d->kind, 4u);
  EXPECT_STREQ(d->name, "Maltavane GD-ROM");
  EXPECT_STREQ(d->build, "cpp37c-gdrom-cdda-native-v3");
  ASSERT_TRUE(d->create && d->destroy && d->reset && d->tick && d->query_interface);
  FakeHost host;
  void* in = d->create(&host.services);
  ASSERT_NE(in, nullptr);
  std::uint8_t b = 0;
  std::uint32_t w = 0;
  // Both ends of the 32-bit range and two addresses between them, one with high bits set; each is
  // refused by all five access slots.
  for (std::uint32_t a : {0u, 0x005F7000u, 0xA05F7018u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(d->accepts(in, a));
    EXPECT_FALSE(d->read8(in, a, &b));
    EXPECT_FALSE(d->write8(in, a, 1));
    EXPECT_FALSE(d->read32(in, a, &w));
    EXPECT_FALSE(d->write32(in, a, 1));
  }
  // No assertion is possible on a tick here: it just has to return on an instance with no disc
  // loaded.
  d->tick(in, 1000);
  d->destroy(in);
  // Destroying null must be harmless; the services-table test below passes a refused create's null
  // straight to destroy.
  d->destroy(nullptr);
}

TEST(GdromFrame, CreateChecksTheServicesTable) {
  FakeHost host;
  EXPECT_EQ(descriptor()->create(nullptr), nullptr);
  struct Case {
    std::uint32_t version, size;
    bool made;
  };
  // The size is a minimum, so 256 passes and 127 fails, while the version has to match exactly:
  // both 0x10000 and 0x20001 are refused.
  for (const Case& c : {Case{0x20000, 128, true}, Case{0x20000, 256, true}, Case{0x20000, 127, false},
                        Case{0x10000, 128, false}, Case{0x20001, 128, false}}) {
    // A fresh copy per case keeps the callbacks valid and changes just the two header fields. The
    // instance holds a pointer to it, so destroy has to run before the copy goes out of scope.
    PluginHostServices s = host.services;
    s.version = c.version;
    s.size = c.size;
    void* in = descriptor()->create(&s);
    EXPECT_EQ(in != nullptr, c.made) << c.version << " " << c.size;
    if (in) {
      EXPECT_EQ(static_cast<Instance*>(in)->services, &s);  // kept, not copied
    }
    descriptor()->destroy(in);
  }
}

TEST(GdromFrame, CreationStateAndLine) {
  Plugin p;
  const Instance& in = p.in();
  EXPECT_FALSE(in.ready);
  EXPECT_EQ(in.logical_sector_size, 2048u);
  EXPECT_EQ(in.command.struct_size, 80u);
  EXPECT_EQ(in.command.request_id, 0xFFFFFFFFu);
  EXPECT_EQ(in.command.next_request_id, 2u);
  // This is the position with no disc; a successful load replaces it with the boot track's start
  // FAD.
  EXPECT_EQ(in.command.current_fad, 150u);
  EXPECT_EQ(in.command.status, 0u);
  ASSERT_EQ(p.host.logs.size(), 1u);
  EXPECT_EQ(p.host.logs[0], "cpp37c GD-ROM native media/command/DMA/CDDA plugin loaded");
}

TEST(GdromFrame, TraceFlagValues) {
  struct Case {
    const char* value;  // null: unset
    bool on;
  };
  // The off spellings are matched whole and in all-lower or all-upper case, so "False", "Off",
  // "00" and "false " with its trailing space all turn tracing on.
  const Case cases[] = {{nullptr, false}, {"", false},    {"0", false},    {"false", false}, {"FALSE", false},
                        {"off", false},   {"OFF", false}, {"1", true},     {"yes", true},    {"False", true},
                        {"Off", true},    {"00", true},   {"false ", true}};
  for (const Case& c : cases) {
    // The parser is checked alone first, then through getenv at creation, and both have to agree.
    EXPECT_EQ(env_flag(c.value), c.on) << (c.value ? c.value : "(unset)");
    FakeHost host;
    // A null value leaves the name out of the map, so the fake getenv returns null, which differs
    // from the empty-string case.
    if (c.value) host.env["MLV_GDROM_TRACE"] = c.value;
    void* in = descriptor()->create(&host.services);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(static_cast<Instance*>(in)->trace, c.on);
    ASSERT_FALSE(host.logs.empty());
    EXPECT_EQ(host.logs[0],
              std::string("cpp37c GD-ROM native media/command/DMA/CDDA plugin loaded") + (c.on ? " | trace=on" : ""));
    descriptor()->destroy(in);
  }
}

TEST(GdromFrame, NoGetenvMeansNoTrace) {
  FakeHost host;
  host.env["MLV_GDROM_TRACE"] = "1";
  // The variable stays set in the fake, so the false below comes from the missing slot and not
  // from an unset name.
  host.services.getenv = nullptr;
  void* in = descriptor()->create(&host.services);
  ASSERT_NE(in, nullptr);
  EXPECT_FALSE(static_cast<Instance*>(in)->trace);
  descriptor()->destroy(in);
}

TEST(GdromFrame, WithoutLogSlotLinesGoToStandardOutput) {
  FakeHost host;
  host.services.log = nullptr;
  // Capture has to start before create, which prints the line, and it ends before the first
  // assertion so that a failure cannot leave it running.
  testing::internal::CaptureStdout();
  void* in = descriptor()->create(&host.services);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(in, nullptr);
  // On this path the plug-in adds the prefix and the newline itself; the log service gets the bare
  // text, with the tag as a separate argument.
  EXPECT_EQ(out, "[PLUGIN V2 gdrom] cpp37c GD-ROM native media/command/DMA/CDDA plugin loaded\n");
  descriptor()->destroy(in);
}

TEST(GdromFrame, TraceLinesOnlyWhileTracing) {
  Plugin p;
  // The fake environment is empty, so tracing starts off and the count stays at the one creation
  // line.
  trace(p.in(), "x");
  EXPECT_EQ(p.host.logs.size(), 1u);
  p.v1->set_trace(p.instance, true);
  EXPECT_TRUE(p.v1->trace_enabled(p.instance));
  trace(p.in(), "x");
  EXPECT_EQ(p.host.last_log(), "TRACE x");
  p.v1->set_trace(nullptr, true);
  EXPECT_FALSE(p.v1->trace_enabled(nullptr));
}

TEST(GdromFrame, InterfaceLookup) {
  Plugin p;
  const void* v1 = control_v1();
  const void* v2 = control_v2();
  const void* v3 = control_v3();
  struct Case {
    const char* name;
    std::uint32_t version;
    const void* want;
  };
  // The requested version is an upper limit, not an exact match: v2 answers 0x10000 and 0x20000
  // but not 0x30000, and 0 is accepted for v1 and v3. Names have to match in full, including case
  // and trailing characters.
  const Case cases[] = {
      {"mlv.gdrom.control.v1", 0x10000, v1},       {"mlv.gdrom.control.v1", 0, v1},
      {"mlv.gdrom.control.v1", 0x10001, nullptr},  {"mlv.gdrom.control.v1 ", 0x10000, nullptr},
      {"mlv.gdrom.control.v", 0x10000, nullptr},   {"MLV.gdrom.control.v1", 0x10000, nullptr},
      {"mlv.maple.control.v2", 0x10000, nullptr},  {"mlv.gdrom.control.v2", 0x10000, v2},
      {"mlv.gdrom.control.v2", 0x20000, v2},       {"mlv.gdrom.control.v2", 0x30000, nullptr},
      {"mlv.gdrom.control.v2 ", 0x20000, nullptr}, {"", 0, nullptr},
      {"mlv.gdrom.control.v3", 0x30000, v3},       {"mlv.gdrom.control.v3", 0, v3},
      {"mlv.gdrom.control.v3", 0x30001, nullptr},  {"mlv.gdrom.control.v3x", 0x30000, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(descriptor()->query_interface(p.instance, c.name, c.version), c.want) << c.name << " " << c.version;
    EXPECT_EQ(descriptor()->query_interface(nullptr, c.name, c.version), c.want) << c.name;  // instance not consulted
  }
  EXPECT_EQ(descriptor()->query_interface(p.instance, nullptr, 0x10000), nullptr);
  const GDROMControlV1* t = control_v1();
  EXPECT_EQ(t->abi_version, 0x10000u);
  EXPECT_EQ(t->struct_size, 0x68u);
  // Walks the slots as an array of pointers. With 8-byte pointers, 12 slots take 96 of the 0x68 =
  // 104 bytes, which leaves 8 for the fields in front.
  const void* const* slots = reinterpret_cast<const void* const*>(&t->load_disc_map);
  for (int i = 0; i < 12; ++i) EXPECT_NE(slots[i], nullptr) << i;
}

TEST(GdromFrame, NullInstanceAnswersFalse) {
  const GDROMControlV1* t = control_v1();
  GDROMMediaInfoV1 m{};
  GDROMTrackInfoV1 tr{};
  GDROMSessionInfoV1 s{};
  std::uint32_t words[102];
  std::uint8_t buf[4];
  // The other arguments are usable throughout, so the null instance is what causes each refusal.
  EXPECT_FALSE(t->load_disc_map(nullptr, "x"));
  EXPECT_EQ(t->image_path(nullptr), nullptr);
  EXPECT_FALSE(t->get_media_info(nullptr, &m));
  EXPECT_FALSE(t->get_track(nullptr, 0, &tr));
  EXPECT_FALSE(t->find_track_by_fad(nullptr, 150, &tr));
  EXPECT_FALSE(t->find_track_by_number(nullptr, 1, &tr));
  EXPECT_FALSE(t->get_session(nullptr, 0, &s));
  EXPECT_FALSE(t->read_bytes(nullptr, 150, 0, 4, buf, 4));
  EXPECT_FALSE(t->build_toc(nullptr, 0, words, 102));
  t->print_stats(nullptr);
  descriptor()->reset(nullptr);
}

TEST(GdromFrame, BeforeAnyLoad) {
  Plugin p;
  GDROMMediaInfoV1 m{};
  GDROMTrackInfoV1 tr{};
  GDROMSessionInfoV1 s{};
  std::uint32_t words[102] = {};
  EXPECT_FALSE(p.v1->get_media_info(p.instance, &m));
  EXPECT_STREQ(p.v1->image_path(p.instance), "");
  EXPECT_FALSE(p.v1->get_track(p.instance, 0, &tr));
  EXPECT_FALSE(p.v1->get_session(p.instance, 0, &s));
  // The same zero-byte read succeeds on a loaded disc, so it is the missing disc that refuses it
  // here.
  EXPECT_FALSE(p.v1->read_bytes(p.instance, 150, 0, 0, nullptr, 0));
  EXPECT_FALSE(p.v1->build_toc(p.instance, 0, words, 102));
  // The array was zeroed above; a refused build must not have started filling it.
  EXPECT_EQ(words[0], 0u);
  EXPECT_FALSE(p.v1->load_disc_map(p.instance, nullptr));
  EXPECT_FALSE(p.v1->load_disc_map(p.instance, ""));
  EXPECT_EQ(p.host.logs.size(), 1u);  // the empty paths log nothing
}

TEST(GdromFrame, StatisticsLine) {
  Plugin p;
  // The values all differ, so two counters swapped in the printed line would fail the comparison.
  p.in().reads = 3;
  p.in().read_sectors = 5;
  p.in().read_bytes = 9000;
  p.in().toc_builds = 2;
  p.v1->print_stats(p.instance);
  EXPECT_EQ(p.host.last_log(),
            "stats ready=0 phase=3 maps=0 reads=3/5/9000 toc=2 sessions=0 cmd=0/0 multi=0/0 dma=0/0/0 pio=0 "
            "delegated=0 cdda=play0/pause0/rel0/stop0/ticks0/pcm0");
}

}  // namespace
}  // namespace mlv::gdplug::test
