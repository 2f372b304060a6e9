#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "disc_fixture.h"

using namespace devtest;

namespace {

struct PluginDrive {
  TempFolder dir;
  PluginLog log{dir};
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  platform::Library same;
  PluginDrive() {
    add_plugin(dir, "v2_gdrom", "mlv_gdrom");
    capture_stdout([&] { dc_plugins_load_default(*rt, dir.str()); });
    same.open(dir.file("mlv_gdrom" + lib_suffix()));
  }
  ~PluginDrive() {
    same.close();
    dc_plugins_shutdown(*rt);
  }
  unsigned max_read() {
    auto fn = reinterpret_cast<unsigned (*)()>(same.symbol("mlv_test_max_read"));
    return fn ? fn() : ~0u;
  }
};

}  // namespace

TEST(GdromPlugin, DiscMapLoadTakesTheMediaSnapshot) {
  PluginDrive d;
  std::string out = capture_stdout([&] { dc_gdrom_load_disc_map(*d.rt, d.dir.file("game.map")); });
  EXPECT_EQ(out, "[GDROM PLUGIN] cpp37c media snapshot active | tracks=2 | sessions=1 | boot-fad=150 | logical-sector=2048\n");
  EXPECT_TRUE(d.log.has("v2_gdrom load_disc_map"));
  ASSERT_EQ(d.rt->gd_tracks.size(), 2u);
  EXPECT_EQ(d.rt->gd_tracks[1].mode, 0u);
  EXPECT_EQ(d.rt->gd_tracks[1].start_fad, 5000u);
  EXPECT_EQ(d.rt->gd_tracks[1].file_base, 4850ull * 2048);
  EXPECT_EQ(d.rt->gd_tracks[1].user_size, 2352u);
  EXPECT_EQ(d.rt->gd_image_path, "fake-image.bin");
  EXPECT_EQ(d.rt->gd_disc_map_loaded, 1u);
  EXPECT_EQ(d.rt->gd.current_fad, 150u);
  EXPECT_FALSE(dc_plugin_gdrom_phase2_available(*d.rt));  // its command table is too short

  EXPECT_EQ(error_of([&] { dc_gdrom_load_disc_map(*d.rt, "reject.map"); }),
            "mlv_gdrom rejected Dreamcast disc map: reject.map");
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
  for (u32 i = 0; i < 100 * 2048; ++i)
    ASSERT_EQ(dc_read8(*d.rt, dest + i), static_cast<u8>((160 + i / 2048) * 7 + i % 2048)) << i;
  EXPECT_LE(d.max_read(), 64u * 1024);
  EXPECT_EQ(d.rt->gd.current_fad, 260u);
  EXPECT_EQ(d.rt->gd_request_counts[kGdSectorReads], 100u);
  EXPECT_EQ(d.rt->gd_request_counts[kGdReadBytes], 100u * 2048);

  // An unaligned range: 100 bytes from byte 2000 touch two sectors.
  gd_read_user_data(*d.rt, 300, 2000, 100, dest);
  for (u32 i = 0; i < 100; ++i) ASSERT_EQ(dc_read8(*d.rt, dest + i), static_cast<u8>((300 + (2000 + i) / 2048) * 7 + (2000 + i) % 2048));
  EXPECT_EQ(d.rt->gd.current_fad, 301u);
  EXPECT_EQ(d.rt->gd_request_counts[kGdSectorReads], 102u);
}

TEST(GdromPlugin, TableOfContentsComesFromThePlugin) {
  PluginDrive d;
  load_map(*d.rt, d.dir.file("game.map"));
  gd_write_toc(*d.rt, 1, 0x8C300000u);
  for (u32 n = 0; n < 102; ++n) ASSERT_EQ(dc_read32(*d.rt, 0x8C300000u + 4 * n), 0x1001u + n) << n;
}
