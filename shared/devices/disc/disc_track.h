// One mapped track of the disc map, as the built-in drive and the disc
// plug-in both keep it.
#pragma once
#include <cstdint>

namespace maltavane_generated {

// The fields of GDROMTrackInfoV1 after its size word, in the same order.
struct GDDiscTrack {
  std::uint32_t session = 0;
  std::uint32_t number = 0;
  std::uint32_t mode = 0;  // 0 audio, anything else data
  std::uint32_t start_fad = 0;
  std::uint32_t end_fad = 0;  // inclusive
  std::uint64_t file_base = 0;
  std::uint32_t sector_size = 0;
  std::uint32_t user_offset = 0;
  std::uint32_t user_size = 0;

  bool operator==(const GDDiscTrack&) const = default;
};

}  // namespace maltavane_generated
