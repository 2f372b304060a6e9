// The disc plug-in, loaded from bin/plugins/ as the runner loads it, against
// the built-in drive in the same run:
// - user-data reads of 1 MiB into main RAM, and streamed reads of 1 MiB moved
//   by DMA transfer calls in 64 KiB pieces through the BIOS call. Goals: at
//   least 100 MB/s through the plug-in (plugin_MBps), and vs_builtin (the
//   plug-in's time over the built-in's) at most 1.1;
// - one emulated second of CD-DA frames through the mixer hook. Goals: at
//   least 100 times real time through the plug-in (plugin_x_real_time), and
//   speed_vs_builtin (the plug-in's speed over the built-in player's) at
//   least 0.8.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/plugin_wrappers.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;

namespace {

// Runs the same disc work on two runtimes, one with the plug-in folder loaded and one without, and
// times each side separately within every iteration. Drive sets up a runtime and its disc;
// BiosCall issues BIOS requests on such a runtime through guest registers and memory. The ratios
// come from these separate timers, because the library's own time covers both sides. The streamed
// benchmark reads the image that the first benchmark writes, so that one must run before it; the
// CD-DA benchmark makes its own.
constexpr u32 kSectors = 4096;  // an 8 MiB image
constexpr u32 kReadBytes = 1 << 20;
constexpr u32 kDest = 0x8C100000u;

struct Drive {
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  bool loaded = false;
  // Plug-ins are loaded before the disc map, so that a disc plug-in is present when the disc
  // arrives. A map that fails to load leaves loaded false for the caller to test, and the catch
  // lets standard output be restored in that case too.
  Drive(const std::string& plugins, const std::string& map) {
    std::ostringstream sink;
    auto* old = std::cout.rdbuf(sink.rdbuf());
    dc_plugins_load_default(*rt, plugins);
    try {
      dc_gdrom_load_disc_map(*rt, map);
      loaded = true;
    } catch (const std::exception&) {
    }
    std::cout.rdbuf(old);
  }
  // The destructor body runs before rt is freed, so the plug-ins shut down while their runtime
  // still exists.
  ~Drive() { dc_plugins_shutdown(*rt); }
  // Each read covers 512 sectors. The start steps through 0, 512, ... 3072 and returns to 0 at i =
  // 7 (3584 % 3584), so a read never passes sector 4096. FAD 150 is the image's first sector.
  void read(u32 i) { gd_read_user_data(*rt, 150 + (i * 512) % (kSectors - 512), 0, kReadBytes, kDest); }
};

void BM_GdromPluginRead1MiB(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mlv_gdrom_plugin_bench";
  std::filesystem::create_directories(dir);
  const std::string image = (dir / "disc.iso").string();
  {
    std::ofstream f(image, std::ios::binary | std::ios::trunc);
    std::string sector(2048, '\0');
    for (u32 s = 0; s < kSectors; ++s) {
      // Byte b of sector s is (s * 7 + b) mod 256, so neighbouring sectors differ: sector 0 begins
      // with 0 and sector 1 with 7.
      for (u32 b = 0; b < 2048; ++b) sector[b] = static_cast<char>(s * 7 + b);
      f << sector;
    }
  }
  const std::string map = (dir / "disc.map").string();
  // The temporary stream closes at the end of this statement, so the map is complete on disk
  // before a Drive opens it.
  std::ofstream(map, std::ios::binary | std::ios::trunc) << "MLV_DISC_MAP_V1\nimage=" << image << "\n";
  Drive plugin(platform::executable_dir() + "/plugins", map);
  // The benchmark creates no folder of this name, so the scan has nothing to load and the built-in
  // drive serves the reads.
  Drive builtin((dir / "no_plugins").string(), map);
  // A loaded disc is not enough: without a plug-in of the disc kind, both sides would time the
  // built-in drive.
  if (!plugin.loaded || !builtin.loaded || !dc_plugin_kind_loaded(*plugin.rt, PLUGIN_KIND_GDROM)) {
    state.SkipWithError("the plug-in did not take the disc (is bin/plugins/mlv_gdrom built?)");
    return;
  }
  using clock = std::chrono::steady_clock;
  clock::duration in_plugin{}, in_builtin{};
  u32 i = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    plugin.read(i);
    const auto t1 = clock::now();
    builtin.read(i);
    in_plugin += t1 - t0;
    in_builtin += clock::now() - t1;
    ++i;
  }
  if (dc_read8(*plugin.rt, kDest + 5) != dc_read8(*builtin.rt, kDest + 5)) state.SkipWithError("the roads differ");
  // Counts one drive's bytes against a time that includes both, so the library's own rate belongs
  // to neither; use the MBps counters.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReadBytes);
  const double p = std::chrono::duration<double>(in_plugin).count();
  const double b = std::chrono::duration<double>(in_builtin).count();
  // Megabytes of 1e6 bytes, so one read counts as 1.048576.
  const double mb = static_cast<double>(state.iterations()) * kReadBytes / 1e6;
  state.counters["vs_builtin"] = b > 0 ? p / b : 0;
  state.counters["plugin_MBps"] = p > 0 ? mb / p : 0;
  state.counters["builtin_MBps"] = b > 0 ? mb / b : 0;
}
BENCHMARK(BM_GdromPluginRead1MiB)->Unit(benchmark::kMillisecond);

// The BIOS GD-ROM call as a game makes it.
struct BiosCall {
  DCRuntime& rt;
  SH4Context ctx{};
  // Guest addresses for the request's parameters, status and DMA chunk. They lie below kDest, so
  // the data read does not overwrite them.
  static constexpr u32 kParams = 0x8C010000u, kStatus = 0x8C010100u, kChunk = 0x8C010200u;
  // r7 selects the function, r4 and r5 carry its arguments, and the answer comes back in r0. The
  // registers are set afresh on each call because ctx is reused.
  u32 call(u32 r7, u32 r4 = 0, u32 r5 = 0) {
    ctx.r[4] = r4;
    ctx.r[5] = r5;
    ctx.r[6] = 0;
    ctx.r[7] = r7;
    ctx.pr = ctx.pc = 0x8C001006u;
    native_bios_gdrom(ctx, rt);
    return ctx.r[0];
  }
  // send + exec; the request id
  u32 start(u32 command, u32 p0, u32 p1 = 0, u32 p2 = 0) {
    const u32 p[4] = {p0, p1, p2, 0};
    for (u32 i = 0; i < 4; ++i) dc_write32(rt, kParams + 4 * i, p[i]);
    const u32 id = call(0, command, kParams);
    call(2);
    return id;
  }
  // A streamed read of bytes at fad, moved by DMA in 64 KiB pieces.
  bool stream(u32 fad, u32 bytes) {
    const u32 id = start(0x1C, fad, bytes / 2048);
    if (call(1, id, kStatus) != 3) return false;
    for (u32 at = 0; at < bytes; at += 64 * 1024) {
      dc_write32(rt, kChunk, kDest + at);
      dc_write32(rt, kChunk + 4, 64 * 1024);
      if (call(6, id, kChunk) != 0) return false;
      call(5);
    }
    return call(1, id, kStatus) == 2;
  }
};

template <class Fn>
void quietly(Fn fn) {
  std::ostringstream sink;
  auto* old = std::cout.rdbuf(sink.rdbuf());
  fn();
  std::cout.rdbuf(old);
}

void BM_GdromPluginStreamedRead1MiB(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mlv_gdrom_plugin_bench";
  const std::string map = (dir / "disc.map").string();
  Drive plugin(platform::executable_dir() + "/plugins", map);
  Drive builtin((dir / "no_plugins").string(), map);
  if (!plugin.loaded || !builtin.loaded || !dc_plugin_kind_loaded(*plugin.rt, PLUGIN_KIND_GDROM)) {
    state.SkipWithError("the plug-in did not take the disc (run after BM_GdromPluginRead1MiB)");
    return;
  }
  BiosCall a{*plugin.rt}, b{*builtin.rt};
  // Function 3 is called once on each runtime before any request is sent, outside the timing.
  quietly([&] {
    a.call(3);
    b.call(3);
  });
  using clock = std::chrono::steady_clock;
  clock::duration in_plugin{}, in_builtin{};
  u32 i = 0;
  bool ok = true;
  std::ostringstream sink;
  // Output is captured once around the whole loop, so swapping buffers is not part of the timed
  // streams.
  auto* old = std::cout.rdbuf(sink.rdbuf());
  for (auto _ : state) {
    const u32 fad = 150 + (i * 512) % (kSectors - 512);
    const auto t0 = clock::now();
    // The stream stands to the left of &&, so it still runs after an earlier failure and both
    // drives keep doing equal work.
    ok = a.stream(fad, kReadBytes) && ok;
    const auto t1 = clock::now();
    ok = b.stream(fad, kReadBytes) && ok;
    in_plugin += t1 - t0;
    in_builtin += clock::now() - t1;
    ++i;
    // Drops the logged text after both timers have been read, so the sink does not grow with the
    // iteration count.
    sink.str("");
  }
  std::cout.rdbuf(old);
  if (!ok) state.SkipWithError("a stream was refused");
  if (dc_read8(*plugin.rt, kDest + 77) != dc_read8(*builtin.rt, kDest + 77)) state.SkipWithError("the roads differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReadBytes);
  const double p = std::chrono::duration<double>(in_plugin).count();
  const double bt = std::chrono::duration<double>(in_builtin).count();
  const double mb = static_cast<double>(state.iterations()) * kReadBytes / 1e6;
  state.counters["vs_builtin"] = bt > 0 ? p / bt : 0;
  state.counters["plugin_MBps"] = p > 0 ? mb / p : 0;
  state.counters["builtin_MBps"] = bt > 0 ? mb / bt : 0;
}
BENCHMARK(BM_GdromPluginStreamedRead1MiB)->Unit(benchmark::kMillisecond);

constexpr u32 kAudioSectors = 160;
constexpr u32 kAudioStart = 1000;

// A data track and a little-endian tone track of 160 sectors.
std::string cdda_map(const std::filesystem::path& dir) {
  const std::string image = (dir / "audio.img").string();
  {
    std::ofstream f(image, std::ios::binary | std::ios::trunc);
    f << std::string(16 * 2048, '\x11');
    std::string s(2352, '\0');
    for (u32 n = 0; n < kAudioSectors; ++n) {
      for (u32 k = 0; k < 588; ++k)
        for (u32 ch = 0; ch < 2; ++ch) {
          // The frame number continues across sectors, so the tone has no jump where one sector
          // meets the next.
          const double t = n * 588.0 + k;
          const auto v = static_cast<u16>(static_cast<i16>(std::lround((ch ? 3000 : 9000) * std::sin(0.013 * t))));
          // A frame takes four bytes, left then right, low byte first: frame 1's right sample sits
          // at bytes 6 and 7, and -2 is stored as FE FF.
          s[4 * k + 2 * ch] = static_cast<char>(v & 0xFF);
          s[4 * k + 2 * ch + 1] = static_cast<char>(v >> 8);
        }
      f << s;
    }
  }
  std::ostringstream m;
  m << "MLV_DISC_MAP_V2\nimage=" << image << "\nboot_track=0\ntrack_count=2\n"
    << "track.0.number=1\ntrack.0.mode=1\ntrack.0.start_fad=150\ntrack.0.end_fad=165\ntrack.0.file_base=0\n"
    << "track.0.sector_size=2048\ntrack.0.user_size=2048\ntrack.1.number=2\ntrack.1.mode=0\ntrack.1.start_fad="
    << kAudioStart << "\ntrack.1.end_fad=" << kAudioStart + kAudioSectors - 1 << "\ntrack.1.file_base=" << 16 * 2048
    << "\ntrack.1.sector_size=2352\ntrack.1.user_size=2352\n";
  const std::string map = (dir / "audio.map").string();
  std::ofstream(map, std::ios::binary | std::ios::trunc) << m.str();
  return map;
}

// One emulated second: 75 sectors of 588 frames through the mixer hook, the
// clock stepped after each sector; the time taken.
double play_second(DCRuntime& rt, BiosCall& bios, u32 start, bool plugin, double& sum) {
  // The play request and a status check are made before the clock starts, so only mixing and clock
  // steps are timed.
  quietly([&] { bios.call(1, bios.start(0x15, start, start + 75, 0), BiosCall::kStatus); });
  const auto t0 = std::chrono::steady_clock::now();
  for (u32 s = 0; s < 75; ++s) {
    for (u32 f = 0; f < 588; ++f) {
      double l = 0, r = 0;
      dc_gdrom_mix_cdda_frame(rt, l, r);
      // Summing the samples keeps them in use and gives the caller a value to compare between the
      // two players.
      sum += l + r;
    }
    // The plug-in keeps its own play position, so after stepping it the state is pulled back into
    // the runtime; the built-in player needs just one call.
    if (plugin) {
      dc_plugin_gdrom_cdda_advance(rt, 1);
      gd_pull_plugin_cdda_clock_state(rt);
    } else {
      gd_cdda_advance_one_sector(rt);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_GdromPluginCddaSecond(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mlv_gdrom_plugin_bench";
  std::filesystem::create_directories(dir);
  const std::string map = cdda_map(dir);
  Drive plugin(platform::executable_dir() + "/plugins", map);
  Drive builtin((dir / "no_plugins").string(), map);
  if (!plugin.loaded || !builtin.loaded || !dc_plugin_gdrom_phase3_available(*plugin.rt)) {
    state.SkipWithError("the plug-in did not take the disc (is bin/plugins/mlv_gdrom built?)");
    return;
  }
  BiosCall a{*plugin.rt}, b{*builtin.rt};
  quietly([&] {
    a.call(3);
    b.call(3);
  });
  double in_plugin = 0, in_builtin = 0, sum_a = 0, sum_b = 0;
  // Alternates between FAD 1002 and 1077. The later second ends at 1151, inside the track's last
  // FAD of 1159; a third one in a row would not fit.
  u32 start = kAudioStart + 2;
  for (auto _ : state) {
    in_plugin += play_second(*plugin.rt, a, start, true, sum_a);
    in_builtin += play_second(*builtin.rt, b, start, false, sum_b);
    start = start == kAudioStart + 2 ? kAudioStart + 2 + 75 : kAudioStart + 2;  // fresh sectors each time
  }
  // Exact comparison works here: both sums add the same frames in the same order, so equal samples
  // round identically.
  if (sum_a != sum_b) state.SkipWithError("the players differ");
  if (builtin.rt->gd.cdda_frames_mixed != static_cast<u64>(state.iterations()) * 75 * 588)
    state.SkipWithError("frames were lost");
  const double n = static_cast<double>(state.iterations());
  state.counters["plugin_x_real_time"] = in_plugin > 0 ? n / in_plugin : 0;
  state.counters["builtin_x_real_time"] = in_builtin > 0 ? n / in_builtin : 0;
  // Speed is the inverse of time, so the built-in's time is on top: 2 ms against the plug-in's 2.5
  // ms gives 0.8.
  state.counters["speed_vs_builtin"] = in_plugin > 0 ? in_builtin / in_plugin : 0;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 75 * 588);
}
BENCHMARK(BM_GdromPluginCddaSecond)->Unit(benchmark::kMillisecond);

}  // namespace
