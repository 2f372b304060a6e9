// libFuzzer target: ISO 9660 directory parsing and the boot track scan.
// The input is both a directory buffer and a plain image.
#include <cstddef>
#include <cstdint>

#include "tools/disc_common/disc_image.h"
#include "tools/disc_common/iso9660.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mlv_disc::parse_iso_directory(data, size);
  mlv_disc::MemoryImage image(data, size);
  try {
    const mlv_disc::DiscLayout layout = mlv_disc::read_disc_layout(image);
    mlv_disc::find_boot_track(image, layout);
    // the same bytes as a late track whose addresses count from the disc start
    mlv_disc::ProbeTrack t = layout.tracks.at(0);
    t.start_lba = 11702;
    mlv_disc::scan_data_track(image, {t}, 0);
  } catch (const mlv_disc::DiscError&) {
  }
  return 0;
}
