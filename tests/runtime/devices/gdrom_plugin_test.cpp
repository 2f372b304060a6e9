/*
 * Checks how the runtime's disc drive behaves when a plug-in supplies the media. A test copies a
 * plug-in into a temporary folder, loads that folder into a runtime, then loads a disc map by a
 * name the plug-in answers to. The results are read from the runtime's fields and guest memory.
 * Some tests also open the same library a second time and call its test exports, which shows what
 * the plug-in itself saw. The library must be in place before the load, and a map must be loaded
 * before any read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "disc_fixture.h"

using namespace devtest;

namespace {

// The folder is declared first, so it is destroyed last, after the runtime and the second library
// handle that use files in it.
struct PluginDrive {
  TempFolder dir;
  PluginLog log{dir};
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  platform::Library same;
  PluginDrive() {
    add_plugin(dir, "v2_gdrom", "mlv_gdrom");
    capture_stdout([&] { dc_plugins_load_default(*rt, dir.str()); });
    // A second handle on the file the runtime already loaded reaches the same module, so its
    // exports report on the instance that the runtime drives.
    same.open(dir.file("mlv_gdrom" + lib_suffix()));
  }
  ~PluginDrive() {
    // Dropping this handle first leaves the runtime's own handle as the last one, so the shutdown
    // can really unload the library.
    same.close();
    dc_plugins_shutdown(*rt);
  }
  unsigned max_read() {
    auto fn = reinterpret_cast<unsigned (*)()>(same.symbol("mlv_test_max_read"));
    // A missing export gives the largest unsigned value, so an upper-bound check on the result
    // fails instead of passing by accident.
    return fn ? fn() : ~0u;
  }
};

}  // namespace

TEST(GdromPlugin, DiscMapLoadTakesTheMediaSnapshot) {
  PluginDrive d;
  std::string out = capture_stdout([&] { dc_gdrom_load_disc_map(*d.rt, d.dir.file("game.map")); });
  EXPECT_EQ(
      out,
      "[GDROM PLUGIN] cpp37c media snapshot active | tracks=2 | sessions=1 | boot-fad=150 | logical-sector=2048\n");
  EXPECT_TRUE(d.log.has("v2_gdrom load_disc_map"));
  ASSERT_EQ(d.rt->gd_tracks.size(), 2u);
  EXPECT_EQ(d.rt->gd_tracks[1].mode, 0u);
  EXPECT_EQ(d.rt->gd_tracks[1].start_fad, 5000u);
  // 4850 is the track's start 5000 less the boot FAD 150, so the base is 9,932,800 bytes.
  EXPECT_EQ(d.rt->gd_tracks[1].file_base, 4850ull * 2048);
  EXPECT_EQ(d.rt->gd_tracks[1].user_size, 2352u);
  EXPECT_EQ(d.rt->gd_image_path, "fake-image.bin");
  EXPECT_EQ(d.rt->gd_disc_map_loaded, 1u);
  EXPECT_EQ(d.rt->gd.current_fad, 150u);
  EXPECT_FALSE(dc_plugin_gdrom_phase2_available(*d.rt));  // its command table is too short

  // the plug-in's own reason follows
  EXPECT_EQ(error_of([&] { dc_gdrom_load_disc_map(*d.rt, "reject.map"); }),
            "mlv_gdrom rejected Dreamcast disc map: reject.map: test says no");
}

TEST(GdromPlugin, APlugInWithoutDiscControlIsNamedNotTheMap) {
  TempFolder dir;
  auto rt = std::make_unique<DCRuntime>();
  add_plugin(dir, "v2_gdrom_bare", "mlv_gdrom");
  capture_stdout([&] { dc_plugins_load_default(*rt, dir.str()); });
  // Proves that the library did load, so the refusal below comes from the absent interface and not
  // from an absent plug-in.
  ASSERT_TRUE(dc_plugin_kind_loaded(*rt, PLUGIN_KIND_GDROM));
  EXPECT_FALSE(dc_plugin_gdrom_disc_control_available(*rt));
  EXPECT_EQ(error_of([&] { dc_gdrom_load_disc_map(*rt, "game.map"); }),
            "The disc drive plug-in mlv_gdrom offers no disc control (mlv.gdrom.control.v1); it cannot load the "
            "Dreamcast disc map: game.map");
  dc_plugins_shutdown(*rt);
}

// A disc has at most 99 tracks: a plug-in that reports more has its map
// refused before any room is made for them (4,294,967,295 would ask for
// hundreds of gigabytes).
TEST(GdromPlugin, MoreTracksThanADiscHoldsAreRefused) {
  PluginDrive d;
  capture_stdout([&] { dc_gdrom_load_disc_map(*d.rt, "tracks-99.map"); });
  // 99 is the largest count accepted; the loop below starts at 100, the first one refused.
  EXPECT_EQ(d.rt->gd_tracks.size(), 99u);
  for (const char* count : {"100", "4294967295"}) {
    const std::string map = std::string("tracks-") + count + ".map";
    EXPECT_EQ(error_of([&] { dc_gdrom_load_disc_map(*d.rt, map); }), "mlv_gdrom rejected Dreamcast disc map: " + map +
                                                                         ": the plug-in's media has " + count +
                                                                         " tracks of 2048-byte sectors");
  }
}

TEST(GdromPlugin, GuestSizedReadsGoToThePluginInBoundedPieces) {
  PluginDrive d;
  load_map(*d.rt, d.dir.file("game.map"));
  Bios bios{*d.rt};
  capture_stdout([&] { bios.call(3); });
  const u32 dest = 0x8C200000u;
  u32 status = 0;
  capture_stdout([&] { status = bios.run(0x10, 160, 100, dest); });
  EXPECT_EQ(status, 2u);
  // Each byte depends on its sector and its offset: sector 160 starts with 1120 mod 256 = 96 and
  // sector 161 with 103, so a skipped or swapped sector shows up.
  for (u32 i = 0; i < 100 * 2048; ++i)
    ASSERT_EQ(dc_read8(*d.rt, dest + i), static_cast<u8>((160 + i / 2048) * 7 + i % 2048)) << i;
  // The request is 204,800 bytes, so pieces of at most 65,536 bytes mean at least four plug-in
  // reads.
  EXPECT_LE(d.max_read(), 64u * 1024);
  EXPECT_EQ(d.rt->gd.current_fad, 260u);
  EXPECT_EQ(d.rt->gd_request_counts[kGdSectorReads], 100u);
  EXPECT_EQ(d.rt->gd_request_counts[kGdReadBytes], 100u * 2048);

  // An unaligned range: 100 bytes from byte 2000 touch two sectors.
  gd_read_user_data(*d.rt, 300, 2000, 100, dest);
  // Sector 300 gives its last 48 bytes and sector 301 the other 52, so the expected pattern
  // restarts at i = 48.
  for (u32 i = 0; i < 100; ++i)
    ASSERT_EQ(dc_read8(*d.rt, dest + i), static_cast<u8>((300 + (2000 + i) / 2048) * 7 + (2000 + i) % 2048));
  // The position ends on 301, the last sector touched, while the command read above ended on 260,
  // one past its last sector.
  EXPECT_EQ(d.rt->gd.current_fad, 301u);
  EXPECT_EQ(d.rt->gd_request_counts[kGdSectorReads], 102u);
}

TEST(GdromPlugin, TableOfContentsComesFromThePlugin) {
  PluginDrive d;
  load_map(*d.rt, d.dir.file("game.map"));
  gd_write_toc(*d.rt, 1, 0x8C300000u);
  // The expected words count up from 0x1001 to 0x1066, so a word in the wrong place fails.
  for (u32 n = 0; n < 102; ++n) ASSERT_EQ(dc_read32(*d.rt, 0x8C300000u + 4 * n), 0x1001u + n) << n;
}

TEST(GdromPlugin, CommandStateLivesInThePluginWhenItOffersTheCommandInterface) {
  TempFolder dir;
  PluginLog log(dir);
  add_plugin(dir, "v2_gdrom_cmd", "mlv_gdrom");
  auto rt = std::make_unique<DCRuntime>();
  capture_stdout([&] { dc_plugins_load_default(*rt, dir.str()); });
  platform::Library same;
  ASSERT_TRUE(same.open(dir.file("mlv_gdrom" + lib_suffix())));
  // The export returns a pointer to the plug-in's state, so it is called anew at each check, and
  // only while the library is loaded.
  auto plugin_state = reinterpret_cast<const MLVGDROMCommandStateV2* (*)()>(same.symbol("mlv_test_command_state"));
  ASSERT_NE(plugin_state, nullptr);
  ASSERT_TRUE(dc_plugin_gdrom_phase2_available(*rt));
  EXPECT_FALSE(dc_plugin_gdrom_phase3_available(*rt));
  load_map(*rt, dir.file("game.map"));
  Bios bios{*rt};
  bios.call(3);  // init resets the plug-in's state to the boot FAD
  EXPECT_EQ(plugin_state()->current_fad, 150u);

  // A plain READ: queued in the plug-in, executed by the runtime's engine.
  const u32 dest = 0x8C200000u;
  u32 id = 0;
  std::string out = capture_stdout([&] { id = bios.send(0x10, 200, 2, dest); });
  EXPECT_EQ(id, 2u);
  EXPECT_NE(out.find("[plugin-state]"), std::string::npos);
  EXPECT_EQ(plugin_state()->status, 1u);
  capture_stdout([&] { bios.exec(); });
  EXPECT_EQ(plugin_state()->status, 2u);  // published back
  EXPECT_EQ(bios.check(id), 2u);
  // The check that reported 2 also cleared the command, so the state goes 1 when queued, 2 when
  // done and 0 once collected.
  EXPECT_EQ(plugin_state()->status, 0u);  // retired in the plug-in
  for (u32 i = 0; i < 2 * 2048; ++i)
    ASSERT_EQ(dc_read8(*rt, dest + i), static_cast<u8>((200 + i / 2048) * 7 + i % 2048)) << i;

  // A streamed read: the plug-in moves the data and raises the DMA end.
  id = bios.send(0x1C, 400, 1);
  bios.exec();
  EXPECT_EQ(bios.check(id), 3u);
  const u32 args = 0x8C010200u;
  // The transfer call takes two words from guest memory: the destination address, then the byte
  // count, here one whole sector.
  dc_write32(*rt, args, dest);
  dc_write32(*rt, args + 4, 2048);
  EXPECT_EQ(bios.call(6, id, args), 0u);
  EXPECT_EQ(rt->holly_irq_pending[0] & 0x4000u, 0x4000u);
  bios.call(5, 0x8C0DEAD0u, 1);
  EXPECT_EQ(rt->holly_irq_pending[0] & 0x4000u, 0u);  // acknowledged by the plug-in
  EXPECT_EQ(plugin_state()->callback, 0x8C0DEAD0u);
  // Status 3 meant that data was still to be moved; after the transfer the same request reports 2.
  EXPECT_EQ(bios.check(id), 2u);
  EXPECT_EQ(dc_read8(*rt, dest + 5), static_cast<u8>(400 * 7 + 5));
  same.close();
  dc_plugins_shutdown(*rt);
}
