// The CD-DA mixer hook's speed from an image on disk: one emulated second (75
// sectors, 44,100 frames) through the built-in player, once with raw
// little-endian sectors and once with every sector scrambled behind the sync
// pattern, so that each is rebuilt from its neighbours. The real-time factor
// is one second over the time taken.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/devices/gdrom.h"
#include "shared/devices/gdrom/cdda_source.h"
#include "shared/devices/gdrom/cdda_tables.h"

using namespace maltavane_generated;

namespace {

namespace fs = std::filesystem;

constexpr u32 kDataSectors = 16;
constexpr u32 kAudioSectors = 160;
constexpr u32 kAudioStart = 150 + kDataSectors;
constexpr u32 kSecond = 75;

void put16(std::string& b, std::size_t at, int v) {
  const auto u = static_cast<u16>(static_cast<i16>(v));
  b[at] = static_cast<char>(u & 0xFF);
  b[at + 1] = static_cast<char>(u >> 8);
}

std::string audio_sector(u32 n, bool rebuilt) {
  std::string s(2352, '\0');
  const int frames = rebuilt ? 585 : 588;
  const std::size_t first = rebuilt ? 12 : 0;
  for (int k = 0; k < frames; ++k) {
    const double t = n * 588.0 + k;
    put16(s, first + 4 * k, static_cast<int>(std::lround(9000 * std::sin(0.013 * t))));
    put16(s, first + 4 * k + 2, static_cast<int>(std::lround(3000 * std::sin(0.021 * t))));
  }
  if (!rebuilt) return s;
  s[0] = 0;
  std::memset(&s[1], 0xFF, 10);
  s[11] = 0;
  const auto& seq = mlv::gdrom::yellowbook_scrambler();
  for (std::size_t i = 12; i < 2352; ++i) s[i] = static_cast<char>(static_cast<u8>(s[i]) ^ seq[i - 12]);
  return s;
}

// A data track and an audio track in a scratch folder; removed afterwards.
struct BenchDisc {
  fs::path dir;
  std::string map;
  explicit BenchDisc(bool rebuilt) {
    dir = fs::temp_directory_path() / ("mlv_cdda_bench_" + std::to_string(rebuilt) + "_" +
                                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    const std::string image = (dir / "disc.img").string();
    std::ofstream img(image, std::ios::binary);
    img << std::string(kDataSectors * 2048, '\x11');
    for (u32 n = 0; n < kAudioSectors; ++n) img << audio_sector(n, rebuilt);
    img.close();
    std::ostringstream m;
    m << "MLV_DISC_MAP_V2\nimage=" << image << "\nlogical_sector_size=2048\nboot_track=0\ntrack_count=2\n"
      << "track.0.session=1\ntrack.0.number=1\ntrack.0.mode=1\ntrack.0.start_fad=150\ntrack.0.end_fad="
      << 150 + kDataSectors - 1 << "\ntrack.0.file_base=0\ntrack.0.sector_size=2048\ntrack.0.user_size=2048\n"
      << "track.1.session=1\ntrack.1.number=2\ntrack.1.mode=0\ntrack.1.start_fad=" << kAudioStart
      << "\ntrack.1.end_fad=" << kAudioStart + kAudioSectors - 1 << "\ntrack.1.file_base=" << kDataSectors * 2048
      << "\ntrack.1.sector_size=2352\ntrack.1.user_size=2352\n";
    map = (dir / "disc.map").string();
    std::ofstream(map) << m.str();
  }
  ~BenchDisc() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Runs fn with standard output dropped (the player logs each play).
template <class Fn>
void quietly(Fn fn) {
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  fn();
  std::cout.rdbuf(old);
}

void play_second(benchmark::State& state, bool rebuilt) {
  BenchDisc disc(rebuilt);
  auto rt = std::make_unique<DCRuntime>();
  quietly([&] { dc_gdrom_load_disc_map(*rt, disc.map); });
  double seconds = 0, sum = 0;
  u32 start = kAudioStart + 2;
  for (auto _ : state) {
    quietly([&] { gd_cdda_play_sectors(*rt, start, start + kSecond, 0); });
    const auto t0 = std::chrono::steady_clock::now();
    quietly([&] {
      for (u32 s = 0; s < kSecond; ++s) {
        for (u32 f = 0; f < mlv::gdrom::kCddaFramesPerSector; ++f) {
          double l = 0, r = 0;
          dc_gdrom_mix_cdda_frame(*rt, l, r);
          sum += l;
        }
        gd_cdda_advance_one_sector(*rt);
      }
    });
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    start = start == kAudioStart + 2 ? kAudioStart + 2 + kSecond : kAudioStart + 2;  // fresh sectors each time
  }
  benchmark::DoNotOptimize(sum);
  if (rt->gd.cdda_frames_mixed != static_cast<u64>(state.iterations()) * kSecond * 588)
    state.SkipWithError("frames were lost");
  if (rebuilt && rt->gd.cdda_sync_prefix_repairs != static_cast<u64>(state.iterations()) * kSecond)
    state.SkipWithError("a sector was not rebuilt");
  state.counters["x_real_time"] = static_cast<double>(state.iterations()) / seconds;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSecond * 588);
}

// Goal: at least 100 times real time.
void BM_CddaMixRaw(benchmark::State& state) { play_second(state, false); }
BENCHMARK(BM_CddaMixRaw)->Unit(benchmark::kMillisecond);

// Goal: at least 20 times real time.
void BM_CddaMixEverySectorRebuilt(benchmark::State& state) { play_second(state, true); }
BENCHMARK(BM_CddaMixEverySectorRebuilt)->Unit(benchmark::kMillisecond);

}  // namespace
