#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "disc_fixture.h"
#include "runtime/core/time/cdda_clock.h"

using namespace devtest;

namespace {

// The runtime with the scripted disc player; its calls are read back from
// the event log, a piece at a time.
struct PluginPlayer {
  TempFolder dir;
  PluginLog log{dir};
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  platform::Library same;
  Bios bios{*rt};
  GDHleState& gd = rt->gd;
  std::size_t mark = 0;

  PluginPlayer() {
    add_plugin(dir, "v2_gdrom_cdda", "mlv_gdrom");
    capture_stdout([&] { dc_plugins_load_default(*rt, dir.str()); });
    same.open(dir.file("mlv_gdrom" + lib_suffix()));
    load_map(*rt, dir.file("game.map"));
  }
  ~PluginPlayer() {
    same.close();
    dc_plugins_shutdown(*rt);
  }
  MLVGDROMCDDAStateV3& plugin_state() {
    auto fn = reinterpret_cast<MLVGDROMCDDAStateV3* (*)()>(same.symbol("mlv_test_cdda_state"));
    return *fn();
  }
  void advance_fails(bool on) { reinterpret_cast<void (*)(bool)>(same.symbol("mlv_test_cdda_advance_fails"))(on); }
  // The plug-in's calls since the last look.
  std::vector<std::string> calls() {
    std::vector<std::string> all = log.lines(), out;
    for (std::size_t i = mark; i < all.size(); ++i) out.push_back(all[i].substr(all[i].find(' ') + 1));
    mark = all.size();
    return out;
  }
  // send, exec, check; the status the check returns. The calls of the send
  // are passed over.
  u32 command(u32 code, u32 p0 = 0, u32 p1 = 0, u32 p2 = 0) {
    u32 status = 0;
    capture_stdout([&] {
      const u32 id = bios.send(code, p0, p1, p2);
      calls();
      bios.exec();
      exec_calls = calls();
      status = bios.check(id);
      calls();
    });
    return status;
  }
  std::vector<std::string> exec_calls;  // what the last command's exec called
  std::string stats() {
    return capture_stdout([&] { dc_gdrom_print_stats(*rt); });
  }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(CddaPluginPlayer, InitResetsBothSidesToIdle) {
  PluginPlayer p;
  ASSERT_TRUE(dc_plugin_gdrom_phase3_available(*p.rt));
  p.plugin_state().playing = 1;  // the plug-in's player was left playing
  p.plugin_state().current_fad = 777;
  p.gd.cdda_playing = 1;
  p.calls();
  p.bios.call(3);
  const Calls c = p.calls();
  EXPECT_EQ(c, (Calls{"cdda_reset 150", "get_cdda_state_v3 size=176"}));
  EXPECT_EQ(p.plugin_state().playing, 0u);
  EXPECT_EQ(p.gd.cdda_playing, 0u);
  EXPECT_EQ(p.gd.current_fad, 150u);
}

TEST(CddaPluginPlayer, CommandsPullTheFullStateThenPublish) {
  PluginPlayer p;
  p.bios.call(3);
  EXPECT_EQ(p.command(0x14, 2, 3, 1), kGdStatusComplete);
  EXPECT_EQ(p.exec_calls, (Calls{"cdda_play_tracks 2 3 1", "get_cdda_state_v3 size=176", "publish delegated=0"}));
  EXPECT_TRUE(p.gd.cdda_playing);
  EXPECT_EQ(p.gd.cdda_start_fad, 2000u);
  EXPECT_EQ(p.gd.cdda_end_fad, 3010u);
  EXPECT_EQ(p.gd.current_fad, 2000u);
  EXPECT_EQ(p.gd.cdda_cursor_fad, 2000u);
  EXPECT_EQ(p.gd.cdda_encoding_checks, 5u);  // the low 32 bits
  EXPECT_EQ(p.gd.cdda_byte_order_sectors, 7u);
  const std::string line = p.stats();
  EXPECT_NE(line.find("| cdda=play start=2000 end=3010 ticks=0 completions=0 |"), std::string::npos) << line;
  EXPECT_NE(line.find("| cdda-pcm=raw/11/12/13/14/15 | cdda-src=T2/2000/0/yb/5/16/17/x18/r19/d20/be/7/21/22 |"),
            std::string::npos)
      << line;

  // the status command reports the plug-in's position
  const u32 out = 0x8C200000u;
  p.command(0x24, out, out + 4, out + 8);
  EXPECT_EQ(dc_read32(*p.rt, out), 3u | 1u << 8);
  EXPECT_EQ(dc_read32(*p.rt, out + 8) & 0xFFFFFFu, 2000u);

  struct Case {
    u32 code, p0;
    Calls expect;
  } cases[] = {
      {0x16, 0, {"cdda_pause", "get_cdda_state_v3 size=176", "publish delegated=0"}},
      {0x17, 0, {"cdda_release", "get_cdda_state_v3 size=176", "publish delegated=0"}},
      {0x1B, 2500, {"cdda_seek 2500", "get_cdda_state_v3 size=176", "publish delegated=0"}},
      {0x18, 0, {"cdda_reset 150", "get_cdda_state_v3 size=176", "publish delegated=0"}},
      {0x21, 0, {"cdda_stop", "get_cdda_state_v3 size=176", "publish delegated=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(p.command(c.code, c.p0), kGdStatusComplete);
    EXPECT_EQ(p.exec_calls, c.expect);
  }
  // a refused range: no pull, an error published as the runtime's own
  EXPECT_EQ(p.command(0x14, 0, 3, 0), kGdStatusError);
  EXPECT_EQ(p.exec_calls, (Calls{"cdda_play_tracks 0 3 0", "publish delegated=1"}));
}

TEST(CddaPluginPlayer, EachAdvanceIsFollowedByAClockPull) {
  PluginPlayer p;
  p.bios.call(3);
  p.command(0x15, 5000, 5900, 0);
  p.calls();
  dc_gdrom_tick(*p.rt, 2666666);  // not yet a sector: no call
  EXPECT_TRUE(p.calls().empty());
  dc_gdrom_tick(*p.rt, 2 * 2666667);  // with the remainder: exactly 3
  EXPECT_EQ(p.calls(), (Calls{"cdda_advance 3", "get_cdda_state_v3 size=176"}));
  EXPECT_EQ(p.gd.current_fad, 5003u);
  EXPECT_EQ(p.gd.cdda_ticks, 3u);
  // the clock pull leaves the analysis counters as the last full pull set them
  EXPECT_EQ(p.plugin_state().sectors_loaded, 14u);
  EXPECT_EQ(p.gd.cdda_sectors_loaded, 11u);
  p.command(0x16);
  EXPECT_EQ(p.gd.cdda_sectors_loaded, 14u);
  p.command(0x17);

  p.gd.cdda_guest_remainder = 0;
  dc_gdrom_tick(*p.rt, ~0ull);  // more sectors than 32 bits hold
  EXPECT_EQ(p.calls(), (Calls{"cdda_advance 4294967295", "get_cdda_state_v3 size=176"}));

  p.rt->device_clock_enabled = p.rt->device_clock_host = 1;
  dc_gdrom_sync_host(*p.rt, 1000);
  dc_gdrom_sync_host(*p.rt, 1000 + 1000000000ull);
  EXPECT_EQ(p.calls(), (Calls{"cdda_advance 75", "get_cdda_state_v3 size=176"}));

  p.advance_fails(true);
  EXPECT_EQ(error_of([&] { dc_gdrom_sync_host(*p.rt, 1000 + 2000000000ull); }),
            "mlv_gdrom phase3 host CDDA clock failed");
  p.rt->device_clock_enabled = p.rt->device_clock_host = 0;
  EXPECT_EQ(error_of([&] { dc_gdrom_tick(*p.rt, 200000000); }), "mlv_gdrom phase3 guest CDDA clock failed");
}

TEST(CddaPluginPlayer, FramesComeInBatchesOfSixtyFourAndAreCaptured) {
  PluginPlayer p;
  p.bios.call(3);
  dc_gdrom_set_cdda_wav_path(*p.rt, p.dir.file("cdda.wav"));
  double l = 0, r = 0;
  dc_gdrom_mix_cdda_frame(*p.rt, l, r);  // idle: the plug-in is not asked
  p.command(0x14, 2, 2, 0);
  p.calls();
  EXPECT_EQ(p.rt->cdda_wav_pcm.size(), 0u);
  double sum_l = 0, sum_r = 0;
  for (int i = 0; i < 130; ++i) dc_gdrom_mix_cdda_frame(*p.rt, sum_l, sum_r);
  EXPECT_EQ(p.calls(), (Calls{"cdda_mix_frames 64 free=0", "cdda_mix_frames 64 free=0", "cdda_mix_frames 64 free=0"}));
  EXPECT_EQ(sum_l, 130.0 * 131 / 2);
  EXPECT_EQ(sum_r, -130.0 * 131 / 2);
  ASSERT_EQ(p.rt->cdda_wav_pcm.size(), 130u * 4);
  for (u32 k = 0; k < 130; ++k) {
    const u8* f = &p.rt->cdda_wav_pcm[4 * k];
    ASSERT_EQ(static_cast<i16>(f[0] | f[1] << 8), static_cast<i16>(k + 1)) << k;
    ASSERT_EQ(static_cast<i16>(f[2] | f[3] << 8), static_cast<i16>(-static_cast<int>(k + 1))) << k;
  }
  EXPECT_EQ(p.gd.cdda_frames_mixed, 12u);  // the plug-in keeps its own counts

  // Paused, nothing is asked; the rest of the batch is held, and after the
  // release it comes first: the plug-in's cursor stands past it already.
  p.command(0x16);
  p.calls();
  dc_gdrom_mix_cdda_frame(*p.rt, l, r);
  EXPECT_TRUE(p.calls().empty());
  p.command(0x17);
  p.rt->device_clock_enabled = p.rt->device_clock_host = 1;
  p.calls();
  for (int k = 131; k <= 192; ++k) {
    double fl = 0, fr = 0;
    dc_gdrom_mix_cdda_frame(*p.rt, fl, fr);
    ASSERT_EQ(fl, k);
  }
  EXPECT_TRUE(p.calls().empty());
  dc_gdrom_mix_cdda_frame(*p.rt, l, r);
  EXPECT_EQ(p.calls(), (Calls{"cdda_mix_frames 64 free=1"}));
  // a command that moves the cursor drops what is held
  p.command(0x1B, 1000);  // SEEK
  p.calls();
  double fl = 0, fr = 0;
  dc_gdrom_mix_cdda_frame(*p.rt, fl, fr);
  EXPECT_EQ(p.calls(), (Calls{"cdda_mix_frames 64 free=1"}));
  EXPECT_EQ(fl, 257.0) << "frames 194 to 256 were dropped";
}
