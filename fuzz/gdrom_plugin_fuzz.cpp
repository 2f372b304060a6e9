// libFuzzer target: random calls into the disc plug-in's slots over a small
// two-session image, with good and broken maps loaded in between.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/gdrom/core/gdrom_plugin.h"

namespace {

using namespace mlv::gdplug;
namespace fs = std::filesystem;

// Writes a 40000-byte image and five map texts to a temporary folder, once per process, for the
// call loop to load by index. The loop takes an operation byte and its arguments from the input
// until the bytes run out, calling one plug-in instance through its descriptor and its V1 and V3
// control tables. The instance is created and destroyed for each input, so calls build on one
// another only within a single input.
struct Files {
  std::vector<std::string> maps;
  Files() {
    // The process id keeps fuzzers running side by side from overwriting each other's files.
    const fs::path dir = fs::temp_directory_path() / ("mlv_gdrom_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string image = (dir / "disc.img").string();
    std::ofstream(image, std::ios::binary) << std::string(40000, '\x5A');
    // The tracks lie back to back in the image: 10 sectors of 2352 end at 23520, 5 of 2048 end at
    // 33760, and 2 of 2352 end at 38464, inside the 40000 bytes.
    const std::string good = "MLV_DISC_MAP_V2\nimage=" + image +
                             "\ntrack_count=3\nboot_track=1\n"
                             "track.0.session=2\ntrack.0.start_fad=45150\ntrack.0.end_fad=45159\n"
                             "track.0.file_base=0\ntrack.0.sector_size=2352\ntrack.0.user_offset=16\n"
                             "track.0.user_size=2048\ntrack.1.start_fad=150\ntrack.1.end_fad=154\n"
                             "track.1.file_base=23520\ntrack.1.sector_size=2048\ntrack.1.user_size=2048\n"
                             "track.2.mode=0\ntrack.2.start_fad=155\ntrack.2.end_fad=156\ntrack.2.file_base=33760\n"
                             "track.2.sector_size=2352\ntrack.2.user_size=2352\n";
    // The last two texts repeat a key the good map already holds, one with a far larger end FAD
    // and one with a value that is not a number.
    const std::string texts[] = {good, "MLV_DISC_MAP_V1\nimage=" + image + "\n", "MLV_DISC_MAP_V3\n",
                                 good + "track.1.end_fad=999\n", good + "track_count=abc\n"};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      maps.push_back((dir / ("m" + std::to_string(i) + ".map")).string());
      std::ofstream(maps.back(), std::ios::binary) << texts[i];
    }
  }
};

struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::uint32_t u32() {
    std::uint32_t v = 0;
    // Bytes missing at the end of the input count as zero, so a short tail still gives a value.
    for (int i = 0; i < 4 && n; ++i, ++p, --n) v |= static_cast<std::uint32_t>(*p) << (8 * i);
    return v;
  }
  std::uint8_t u8() { return n ? (--n, *p++) : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Files files;
  PluginHostServices services{};
  services.version = 0x20000;
  services.size = 128;
  // The host needs a callable log slot, but printing every message would slow the run and flood
  // its output.
  services.log = [](void*, std::uint32_t, const char*, const char*) {};
  void* in = descriptor()->create(&services);
  if (!in) std::abort();
  const GDROMControlV1* v1 = control_v1();
  const GDROMControlV3* v3 = control_v3();
  std::int16_t frames[2 * 70];
  Reader r{data, size};
  std::vector<std::uint8_t> buf(64 * 1024);
  std::uint32_t words[128];
  // Each pass takes at least the operation byte, so the loop ends.
  while (r.n) {
    switch (r.u8() % 14) {
      case 0: v1->load_disc_map(in, files.maps[r.u8() % files.maps.size()].c_str()); break;
      case 1: {
        // The ranges overshoot on purpose: FADs run from 140 to 45239 around both sessions,
        // offsets pass 2048, and byte counts can exceed the 64 KiB buffer.
        const std::uint32_t fad = 140 + r.u32() % 45100, offset = r.u32() % 2100, bytes = r.u32() % 70000;
        // The stated capacity never exceeds the real buffer, so a write past its end is the
        // plug-in's own.
        const std::uint64_t len = r.u32() % (buf.size() + 1);
        v1->read_bytes(in, fad, offset, bytes, r.u8() & 1 ? nullptr : buf.data(), len);
        break;
      }
      // The count is at most 128, the size of words.
      case 2: v1->build_toc(in, r.u8(), words, r.u8() % 129); break;
      case 3: {
        GDROMTrackInfoV1 t;
        v1->get_track(in, r.u8() % 5, &t);
        v1->find_track_by_fad(in, r.u32(), &t);
        v1->find_track_by_number(in, r.u8(), &t);
        break;
      }
      case 4: {
        GDROMSessionInfoV1 s;
        v1->get_session(in, r.u8() % 4, &s);
        break;
      }
      case 5: {
        GDROMMediaInfoV1 m;
        v1->get_media_info(in, &m);
        break;
      }
      case 6: v1->set_trace(in, r.u8() & 1); break;
      case 7: descriptor()->reset(in); break;
      case 8: v1->print_stats(in); break;
      case 9: descriptor()->query_interface(in, "mlv.gdrom.control.v1", r.u32()); break;
      case 10: {
        // Track numbers 0 to 4 reach past the three tracks of the good map.
        const std::uint32_t a = r.u8() % 5, b = r.u8() % 5, repeat = r.u8();
        if (r.u8() & 1)
          v3->cdda_play_tracks(in, a, b, repeat);
        else
          v3->cdda_play_sectors(in, 140 + r.u32() % 30, 140 + r.u32() % 30, repeat);
        break;
      }
      case 11:
        switch (r.u8() % 5) {
          case 0: v3->cdda_pause(in); break;
          case 1: v3->cdda_release(in); break;
          case 2: v3->cdda_stop(in); break;
          case 3: v3->cdda_seek(in, r.u32()); break;
          case 4: v3->cdda_reset(in, r.u32()); break;
        }
        break;
      case 12: v3->cdda_advance(in, r.u32()); break;
      case 13: {
        // At most 70 frames are requested, which fills the 140 samples of the stereo buffer.
        v3->cdda_mix_frames(in, frames, r.u8() % 71, r.u8() & 1);
        MLVGDROMCDDAStateV3 st;
        maltavane_generated::MLVGDROMStatsV3 stats;
        v3->get_cdda_state_v3(in, &st);
        v3->get_stats_v3(in, &stats);
        break;
      }
    }
  }
  // The path must be a real pointer even if no map was ever loaded or the last load failed.
  if (v1->image_path(in) == nullptr) std::abort();
  descriptor()->destroy(in);
  return 0;
}
