// The disc plug-in loaded by the runtime's plug-in host, side by side with
// the built-in drive: one table of disc maps read by both, the same verdicts
// and tracks with each reader's own text, and the same reads and table of
// contents in guest memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "disc_fixture.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/plugin_wrappers.h"

using namespace devtest;

namespace {

// Both roads use this guest address, each in its own runtime, so equal addresses never mean shared
// memory.
constexpr u32 kDest = 0x8C100000u;

// A runtime with the plug-in loaded from a folder of its own.
struct Road {
  // Declared before rt, so it is destroyed after it: members go in reverse order, and the folder
  // the module was loaded from outlasts the runtime.
  TempFolder plugins;
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  std::string out;
  // The copy has to come before the load, which looks in this folder. Without the plug-in the
  // folder stays empty and the runtime keeps its built-in reader, so one type serves as either
  // road. The host's output is kept in out for the test that checks it.
  explicit Road(bool with_plugin) {
    if (with_plugin) fs::copy_file(MLV_TEST_GDROM_MODULE, plugins.path() / fs::path(MLV_TEST_GDROM_MODULE).filename());
    out = capture_stdout([&] { dc_plugins_load_default(*rt, plugins.str()); });
  }
  // The destructor body runs before any member is destroyed, so the shutdown still has a live
  // runtime and an existing folder.
  ~Road() { dc_plugins_shutdown(*rt); }
  // The thrown message ("" when none) and the output of one load.
  std::pair<std::string, std::string> load(const std::string& map) {
    std::string error;
    // Capture starts before the try and is collected after the catch, so an accepted and a
    // rejected map both end it. Only std::runtime_error becomes text; another exception type would
    // leave this method.
    testing::internal::CaptureStdout();
    try {
      dc_gdrom_load_disc_map(*rt, map);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    return {error, testing::internal::GetCapturedStdout()};
  }
};

TEST(GdromPluginRuntime, TheHostLoadsIt) {
  Road p(true);
  EXPECT_NE(p.out.find("[PLUGIN] loaded ABI2 kind=4 name=Maltavane GD-ROM build=cpp37c-gdrom-cdda-native-v3"),
            std::string::npos)
      << p.out;
  EXPECT_NE(p.out.find("[PLUGIN V2 gdrom] cpp37c GD-ROM native media/command/DMA/CDDA plugin loaded"),
            std::string::npos)
      << p.out;
  EXPECT_TRUE(dc_plugin_kind_loaded(*p.rt, PLUGIN_KIND_GDROM));
}

// Reads through dc_read8, one byte at a time, so the comparison sees memory as the guest does and
// not through a host pointer.
std::vector<u8> guest(DCRuntime& rt, u32 addr, u32 n) {
  std::vector<u8> v(n);
  for (u32 i = 0; i < n; ++i) v[i] = dc_read8(rt, addr + i);
  return v;
}

// What both roads leave in guest memory for the same reads and tables.
void expect_same_reads(Road& a, Road& b, const std::vector<std::array<u32, 3>>& reads) {
  // Each triple is a start FAD, a byte offset from it and a byte count. Both runtimes need the
  // same map loaded before this is called.
  for (const auto& [fad, offset, bytes] : reads) {
    capture_stdout([&] {
      gd_read_user_data(*a.rt, fad, offset, bytes, kDest);
      gd_read_user_data(*b.rt, fad, offset, bytes, kDest);
    });
    EXPECT_EQ(guest(*a.rt, kDest, bytes), guest(*b.rt, kDest, bytes)) << fad << "+" << offset;
    // The drive position is compared too: equal bytes with a different current_fad would still
    // show up to later guest code.
    EXPECT_EQ(a.rt->gd.current_fad, b.rt->gd.current_fad) << fad;
  }
  // The second road writes its table 0x1000 further on, well clear of the 408 bytes compared, so
  // the match also shows that the contents do not depend on the destination.
  for (u32 area : {0u, 1u}) {
    capture_stdout([&] {
      gd_write_toc(*a.rt, area, kDest);
      gd_write_toc(*b.rt, area, kDest + 0x1000);
    });
    EXPECT_EQ(guest(*a.rt, kDest, 408), guest(*b.rt, kDest + 0x1000, 408)) << "area " << area;
  }
}

TEST(GdromPluginRuntime, OneTableOfMapsThroughBothReaders) {
  SyntheticDisc disc;
  const std::string base = disc.map_text("\n");
  // Replaces one whole line of the map and returns a copy, leaving base as it was. The leading
  // newline in the search keeps a key from matching inside a longer one, and the + 1 steps over
  // it. For example, set("track_count", "0") turns the line track_count=3 into track_count=0. The
  // key must be present below the first line: a failed find gives npos, which wraps to 0 here and
  // selects the first line.
  auto set = [&](const std::string& key, const std::string& value) {
    std::string s = base;
    const std::size_t at = s.find("\n" + key + "=") + 1;
    return s.replace(at, s.find('\n', at) - at, key + "=" + value);
  };
  struct Case {
    std::string what, text;
    // This field picks the branch for both roads: a row is either accepted by both readers or
    // rejected by both.
    std::string builtin_error;  // "" accepted
    std::string plugin_line;    // the plug-in's logged rejection
  };
  // The V3 row cuts 15 characters, the length of MLV_DISC_MAP_V2, and puts another format name in
  // their place. Two altered rows are still accepted: digits followed by letters in start_fad, and
  // a track number of 1 on track.2. End FAD 11010 is one past the last FAD that can be read.
  const std::vector<Case> cases = {
      {"as written", base, "", ""},
      {"V3 line", "MLV_DISC_MAP_V3" + base.substr(15), "Unsupported Dreamcast disc map format: " + disc.map,
       "unsupported disc-map format: MLV_DISC_MAP_V3"},
      {"0 tracks", set("track_count", "0"), "Dreamcast disc map has invalid track_count", "invalid track_count"},
      {"257 tracks", set("track_count", "257"), "Dreamcast disc map has invalid track_count", "invalid track_count"},
      {"150abc", set("track.0.start_fad", "150abc"), "", ""},
      {"a track past the end", set("track.2.end_fad", "11010"), "Disc-map track 2 lies outside image",
       "track lies outside image: 2"},
      {"audio boot track", set("boot_track", "1"), "Dreamcast disc map boot_track is invalid", "invalid boot_track"},
      {"mode 7", set("track.1.mode", "7"), "Disc-map track 1 has mode 7 (0 audio, 1 or 2 data)",
       "invalid mode for track 1"},
      {"per-session numbers", set("track.2.number", "1"), "", ""},
  };
  for (const Case& c : cases) {
    disc.write_map(c.text);
    // Fresh runtimes for every row, so tracks left by an accepted map cannot hide a rejection in
    // the next one.
    Road builtin(false), plugin(true);
    const auto [b_error, b_out] = builtin.load(disc.map);
    const auto [p_error, p_out] = plugin.load(disc.map);
    EXPECT_EQ(b_error, c.builtin_error) << c.what;
    if (c.builtin_error.empty()) {
      EXPECT_EQ(p_error, "") << c.what << "\n" << p_out;
      EXPECT_EQ(builtin.rt->gd_tracks, plugin.rt->gd_tracks) << c.what;
      EXPECT_EQ(builtin.rt->gd_boot_track, plugin.rt->gd_boot_track) << c.what;
      EXPECT_NE(p_out.find("[PLUGIN V2 gdrom] cpp37c native media/CDDA map active | format=MLV_DISC_MAP_V2 | "
                           "tracks=3 | sessions=2 | boot-fad=150 | logical-sector=2048"),
                std::string::npos)
          << c.what << "\n"
          << p_out;
      // The first read takes ten whole sectors, FADs 150 to 159. The second covers bytes 5 to 4004
      // and so crosses a sector boundary at 2048. The third is the very last byte before the track
      // that starts at 160.
      expect_same_reads(builtin, plugin, {{150, 0, 2048 * 10}, {11000, 5, 4000}, {159, 2047, 1}});
    } else {
      // the plug-in's reason is in the message that ends the load
      EXPECT_EQ(p_error, "mlv_gdrom rejected Dreamcast disc map: " + disc.map + ": " + c.plugin_line) << c.what;
      EXPECT_NE(p_out.find("[PLUGIN V2 gdrom] disc map rejected: " + c.plugin_line + "\n"), std::string::npos)
          << c.what << "\n"
          << p_out;
    }
  }
}

TEST(GdromPluginRuntime, ReadsPastATrackFailOnBothRoads) {
  SyntheticDisc disc;
  Road builtin(false), plugin(true);
  builtin.load(disc.map);
  plugin.load(disc.map);
  // 4096 bytes are two sectors, so the reads at 159 and 11009 begin on a valid sector and fail on
  // the next. The read at 160 fails at once. The built-in drive names the sector that failed (160,
  // 160, 11010), while the plug-in names the FAD the read started from.
  for (const auto& [fad, bytes] : {std::pair<u32, u32>{159, 4096}, {160, 16}, {11009, 4096}}) {
    EXPECT_EQ(error_of([&] { gd_read_user_data(*builtin.rt, fad, 0, bytes, kDest); }),
              "GD-ROM HLE FAD is outside mapped data tracks: " + std::to_string(fad + (fad == 160 ? 0 : 1)));
    EXPECT_EQ(error_of([&] { gd_read_user_data(*plugin.rt, fad, 0, bytes, kDest); }),
              "mlv_gdrom bulk read failed at FAD " + std::to_string(fad));
  }
}

TEST(GdromPluginRuntime, BiosCommandsGiveTheSameResultsOnBothRoads) {
  SyntheticDisc disc;
  Road builtin(false), plugin(true);
  ASSERT_EQ(builtin.load(disc.map).first, "");
  ASSERT_EQ(plugin.load(disc.map).first, "");
  Bios a{*builtin.rt}, b{*plugin.rt};
  struct Command {
    u32 code, p0, p1, p2;
  };
  // For 0x10 the parameters are FAD, sector count and destination; for 0x13 they are area and
  // destination. The destinations do not overlap: ten sectors take 0x5000 bytes, below the next
  // one at 0x8000, and the last table starts at 0x11000, so the 0x12000 bytes compared below hold
  // all of them.
  const Command commands[] = {
      {0x10, 150, 10, kDest},        {0x10, 11000, 3, kDest + 0x8000},
      {0x13, 0, kDest + 0x10000, 0}, {0x13, 1, kDest + 0x11000, 0},
      {0x10, 159, 2, kDest},  // runs into the audio track
  };
  for (const Command& c : commands) {
    u32 status_a = 0, status_b = 0;
    const std::string error_a = error_of([&] { status_a = a.run(c.code, c.p0, c.p1, c.p2); });
    const std::string error_b = error_of([&] { status_b = b.run(c.code, c.p0, c.p1, c.p2); });
    // Only whether a command failed is compared, because the two readers word their errors
    // differently.
    EXPECT_EQ(error_a.empty(), error_b.empty())
        << std::hex << c.code << " " << c.p0 << ": " << error_a << " | " << error_b;
    if (!error_a.empty()) continue;
    EXPECT_EQ(status_a, status_b) << std::hex << c.code << " " << c.p0;
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(a.result(i), b.result(i)) << std::hex << c.code << " word " << i;
    EXPECT_EQ(builtin.rt->gd.current_fad, plugin.rt->gd.current_fad) << std::hex << c.code;
    // A failed read may leave part of its sectors behind on either road.
    EXPECT_EQ(guest(*builtin.rt, kDest, 0x12000), guest(*plugin.rt, kDest, 0x12000)) << std::hex << c.code;
  }
}

#if MLV_HOST_TOOL_TESTS
TEST(GdromPluginRuntime, XorrisoIsoReadsTheSameOnBothRoads) {
  if (std::system("command -v xorriso >/dev/null 2>&1") != 0) GTEST_SKIP() << "xorriso is not installed (scripts/deps)";
  TempFolder dir;
  const std::string content = dir.file("content");
  fs::create_directories(content);
  std::string payload;
  // Neighbouring sectors start on different letters, since 2048 is not a multiple of the 26-letter
  // cycle, so a read that is off by one sector shows as a mismatch.
  for (int i = 0; i < 70000; ++i) payload += static_cast<char>('a' + (i * 7) % 26);
  write_text(content + "/DATA.BIN", payload);
  const std::string iso = dir.file("plain.iso");
  const std::string cmd = "xorriso -as mkisofs -quiet -o \"" + iso + "\" \"" + content + "\" >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string map = dir.file("plain.map");
  // A V1 map names only the image, so each reader has to work out the track list itself; the two
  // lists are compared below.
  write_text(map, "MLV_DISC_MAP_V1\nimage=" + iso + "\n");
  Road builtin(false), plugin(true);
  EXPECT_EQ(builtin.load(map).first, "");
  EXPECT_EQ(plugin.load(map).first, "");
  EXPECT_EQ(builtin.rt->gd_tracks, plugin.rt->gd_tracks);
  const u32 sectors = static_cast<u32>(fs::file_size(iso) / 2048);
  // The first read is the whole image. FAD 166 is image sector 16, where ISO 9660 puts its first
  // volume descriptor, and bytes 1 to 5 are its identifier. The last read ends exactly at the end
  // of the image: 100 + 1948 = 2048.
  expect_same_reads(builtin, plugin, {{150, 0, sectors * 2048}, {166, 1, 5}, {150 + sectors - 1, 100, 1948}});
}
#endif

}  // namespace
