// The disc probe's reader on a large generated image: payload reads from a
// plain ISO and from a CDI of 2352-byte sectors, and the whole boot scan.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/file.h"
#include "tools/disc_common/disc_image.h"
#include "tools/disc_common/disc_image_builder.h"
#include "tools/disc_common/iso9660.h"

namespace {

// Times user-data reads and boot-track scans over two generated images holding the same ISO bytes,
// one plain and one wrapped in a CDI. The first benchmark to ask for a path builds both files;
// later ones reuse them, and they are deleted at program exit. Building happens before the timed
// loops, so it costs no measured time.
constexpr std::size_t kBootBytes = 96u << 20;

struct Images {
  std::string iso = "disc_bench_plain.iso";
  std::string cdi = "disc_bench_raw.cdi";
  Images() {
    disc_test::IsoSpec spec = disc_test::bootable_spec(disc_test::pattern(kBootBytes, 1));
    const disc_test::Bytes iso_bytes = disc_test::build_iso(spec).bytes;
    platform::write_file_atomic(iso, iso_bytes.data(), iso_bytes.size());
    disc_test::CdiSpec cdi_spec;
    disc_test::CdiTrack t;
    t.size_id = 2;
    t.mode = 1;
    // Counted in 2048-byte user sectors, whatever size the sectors take in the CDI; 1 MiB of ISO
    // would give 512.
    t.length = static_cast<std::uint32_t>(iso_bytes.size() / 2048);
    t.payload = iso_bytes;
    cdi_spec.sessions = {{t}};
    const disc_test::Bytes cdi_bytes = disc_test::build_cdi(cdi_spec).bytes;
    platform::write_file_atomic(cdi, cdi_bytes.data(), cdi_bytes.size());
  }
  ~Images() {
    platform::remove_file(iso);
    platform::remove_file(cdi);
  }
};

const Images& images() {
  // A function-local static, because the library may call a benchmark function several times while
  // choosing its iteration count.
  static Images i;
  return i;
}

// Reads the whole data track in pieces of state.range(0) bytes.
void read_track(benchmark::State& state, const std::string& path) {
  mlv_disc::FileImage image;
  image.open(path);
  const mlv_disc::ProbeTrack track = mlv_disc::read_disc_layout(image).tracks.at(0);
  const std::uint32_t piece = static_cast<std::uint32_t>(state.range(0));
  // The piece must be a multiple of 2048 and not zero: a piece below 2048 gives 0 sectors here,
  // and the loop below would never advance.
  const std::uint32_t sectors_per_piece = piece / 2048;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // Only whole pieces are read. With 65536-byte pieces (32 sectors), up to 31 sectors at the
    // track's end are left out.
    for (std::uint32_t s = 0; s + sectors_per_piece <= track.length; s += sectors_per_piece) {
      auto data = mlv_disc::read_track_user_data(image, track, s, piece);
      benchmark::DoNotOptimize(data.data());
      bytes += data.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ReadPlainTrack(benchmark::State& state) { read_track(state, images().iso); }
void BM_ReadRaw2352Track(benchmark::State& state) { read_track(state, images().cdi); }

// The probe's scan: layout, PVD, root, IP.BIN and the 96 MiB boot file.
void scan(benchmark::State& state, const std::string& path) {
  mlv_disc::FileImage image;
  image.open(path);
  for (auto _ : state) {
    const auto r = mlv_disc::find_boot_track(image, mlv_disc::read_disc_layout(image));
    if (!r) state.SkipWithError("no boot track");
    benchmark::DoNotOptimize(r->boot_file.data());
  }
  // Counts the boot file alone; the layout and directory reads add time but no bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBootBytes));
}

void BM_ScanPlain(benchmark::State& state) { scan(state, images().iso); }
void BM_ScanRaw2352(benchmark::State& state) { scan(state, images().cdi); }

}  // namespace

BENCHMARK(BM_ReadPlainTrack)->Arg(2048)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRaw2352Track)->Arg(2048)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanRaw2352)->Unit(benchmark::kMillisecond);
