// A synthetic disc image of three tracks and its disc map, written the way the
// disc probe writes them (CR LF line ends).
#pragma once
#include <string>
#include <vector>

#include "device_test_util.h"

namespace devtest {

struct TrackLayout {
  u32 session, number, mode, start_fad, end_fad;
  u64 file_base;
  u32 sector_size, user_offset, user_size;
};

// Byte b of the user data of logical sector f.
inline u8 user_byte(u32 fad, u32 b) { return static_cast<u8>(fad * 13 + b * 3 + 1); }

struct SyntheticDisc {
  TempFolder dir;
  std::string image = dir.file("disc.img");
  std::string map = dir.file("disc.map");
  // Track 1 data, 2048-byte sectors; track 2 audio; track 3 in session 2,
  // 2352-byte mode 1 sectors with the user data 16 bytes in.
  std::vector<TrackLayout> tracks = {
      {1, 1, 1, 150, 159, 0, 2048, 0, 2048},
      {1, 2, 0, 160, 164, 10 * 2048, 2352, 0, 2352},
      {2, 3, 1, 11000, 11009, 10 * 2048 + 5 * 2352, 2352, 16, 2048},
  };

  SyntheticDisc() {
    write_image();
    write_map(map_text());
  }

  u64 image_size() const { return 10 * 2048 + 15 * 2352; }

  void write_image(u64 keep = ~0ull) const {
    std::string bytes;
    for (const TrackLayout& t : tracks) {
      for (u32 f = t.start_fad; f <= t.end_fad; ++f) {
        std::string sector(t.sector_size, t.mode == 0 ? '\x55' : '\xEE');
        if (t.mode != 0)
          for (u32 b = 0; b < t.user_size; ++b) sector[t.user_offset + b] = static_cast<char>(user_byte(f, b));
        bytes += sector;
      }
    }
    if (keep < bytes.size()) bytes.resize(keep);
    write_text(image, bytes);
  }

  std::string map_text(const std::string& line_end = "\r\n") const {
    std::string s = "MLV_DISC_MAP_V2" + line_end;
    auto kv = [&](const std::string& k, const std::string& v) { s += k + "=" + v + line_end; };
    kv("image", image);
    kv("logical_sector_size", "2048");
    kv("boot_track", "0");
    kv("volume", "TESTDISC");
    kv("title", "TEST TITLE");
    kv("track_count", std::to_string(tracks.size()));
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      const TrackLayout& t = tracks[i];
      const std::string p = "track." + std::to_string(i) + ".";
      kv(p + "session", std::to_string(t.session));
      kv(p + "number", std::to_string(t.number));
      kv(p + "mode", std::to_string(t.mode));
      kv(p + "start_fad", std::to_string(t.start_fad));
      kv(p + "end_fad", std::to_string(t.end_fad));
      kv(p + "file_base", std::to_string(t.file_base));
      kv(p + "sector_size", std::to_string(t.sector_size));
      kv(p + "user_offset", std::to_string(t.user_offset));
      kv(p + "user_size", std::to_string(t.user_size));
    }
    return s;
  }

  void write_map(const std::string& text) const { write_text(map, text); }
};

// Loads a map with its output swallowed.
inline void load_map(DCRuntime& rt, const std::string& path) {
  capture_stdout([&] { dc_gdrom_load_disc_map(rt, path); });
}

// The message of the error a call throws, or "" when it throws none.
template <class Fn>
std::string error_of(Fn fn) {
  try {
    capture_stdout(fn);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace devtest
