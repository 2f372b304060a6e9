// libFuzzer target: the CDI / plain-image layout reader and the track reader.
#include <cstddef>
#include <cstdint>

#include "tools/disc_common/disc_image.h"

// Reads a layout from the input, then requests each track's data from 0, 1 and length - 1, once
// with the largest 32-bit size. DiscError is an accepted refusal; another exception type ends the
// run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mlv_disc::MemoryImage image(data, size);
  try {
    const mlv_disc::DiscLayout layout = mlv_disc::read_disc_layout(image);
    for (const mlv_disc::ProbeTrack& t : layout.tracks) {
      mlv_disc::read_track_user_data(image, t, 0, 4096);
      mlv_disc::read_track_user_data(image, t, static_cast<std::int64_t>(t.length) - 1, 2048);
      mlv_disc::read_track_user_data(image, t, 1, 0xFFFFFFFFu);
    }
  } catch (const mlv_disc::DiscError&) {
  }
  return 0;
}
