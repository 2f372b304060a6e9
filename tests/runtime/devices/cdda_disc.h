// A mapped disc with audio for the CD-DA tests: track 1 data, track 2 a
// little-endian tone, track 3 the same tone big-endian.
#pragma once
#include <cmath>
#include <string>

#include "disc_fixture.h"
#include "runtime/devices/gdrom_cdda.h"

namespace devtest {

// Sample of channel ch at frame k of the tone sector at fad.
inline i16 tone_sample(u32 fad, u32 k, int ch) {
  const double t = fad * 588.0 + k;
  return static_cast<i16>(std::lround((ch ? 2000.0 : 6000.0) * std::sin(0.02 * t)));
}

struct CddaDisc : SyntheticDisc {
  CddaDisc() {
    tracks = {
        {1, 1, 1, 150, 159, 0, 2048, 0, 2048},
        {1, 2, 0, 160, 169, 10 * 2048, 2352, 0, 2352},
        {1, 3, 0, 170, 179, 10 * 2048 + 10 * 2352, 2352, 0, 2352},
    };
    write_audio_image();
    write_map(map_text());
  }

  void write_audio_image() const {
    std::string bytes;
    for (const TrackLayout& t : tracks)
      for (u32 f = t.start_fad; f <= t.end_fad; ++f) {
        std::string sector(t.sector_size, '\0');
        if (t.mode != 0) {
          for (u32 b = 0; b < t.user_size; ++b) sector[t.user_offset + b] = static_cast<char>(user_byte(f, b));
        } else {
          const bool be = t.number == 3;
          for (u32 k = 0; k < 588; ++k)
            for (int ch = 0; ch < 2; ++ch) {
              const auto v = static_cast<u16>(tone_sample(f, k, ch));
              const std::size_t at = 4 * k + 2 * static_cast<std::size_t>(ch);
              sector[at] = static_cast<char>(be ? v >> 8 : v & 0xFF);
              sector[at + 1] = static_cast<char>(be ? v & 0xFF : v >> 8);
            }
        }
        bytes += sector;
      }
    write_text(image, bytes);
  }
};

}  // namespace devtest
