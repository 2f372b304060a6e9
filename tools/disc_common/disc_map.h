// Disc map reader: the MLV_DISC_MAP_V1 / MLV_DISC_MAP_V2 key=value file that
// names the disc image and where each track's sectors lie in it.
//
// Reading is split so that each reader keeps its own order of file access and
// its own messages:
//   1. parse_disc_map_text: the first line and the key table;
//   2. disc_map_image: the image path (the caller opens the image and takes
//      its size);
//   3. build_disc_map_layout: the tracks and the boot track, checked against
//      the image size.
// Every failure is a DiscMapError whose fault() tells which rule was broken
// (track() names the track where one is involved); what() is a plain message.
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mlv_disc {

enum class DiscMapFormat { V1, V2 };

enum class DiscMapFault {
  CannotOpenMap,        // load_disc_map only
  Empty,                // no first line
  UnsupportedFormat,    // first line is neither tag
  NoImagePath,          // image absent or empty
  ImageUnavailable,     // load_disc_map only
  ImageSize,            // load_disc_map only
  V1SectorSize,         // V1 sector_size is not 2048
  V1IsoBaseOutside,     // V1 iso_base not below the image size
  V2LogicalSectorSize,  // V2 logical_sector_size is not 2048
  V2TrackCount,         // V2 track_count outside 1 to 256
  TrackMode,            // mode other than 0 (audio), 1 or 2 (data)
  TrackGeometry,        // end < start, zero sizes, payload beyond the sector
  TrackPayload,         // data track whose user_size is not 2048
  TrackOutsideImage,    // track sectors beyond the image
  TooManyTracks,        // renumbering needed with more than 99 tracks
  BootTrack,            // boot_track out of range or an audio track
  BadNumber,            // a value without digits or too large for its width
};

class DiscMapError : public std::runtime_error {
 public:
  DiscMapError(DiscMapFault fault, const std::string& what, std::uint64_t track = 0)
      : std::runtime_error(what), fault_(fault), track_(track) {}
  DiscMapFault fault() const { return fault_; }
  std::uint64_t track() const { return track_; }  // 0-based track index, where one applies

 private:
  DiscMapFault fault_;
  std::uint64_t track_;
};

constexpr std::string_view kDiscMapTagV1 = "MLV_DISC_MAP_V1";
constexpr std::string_view kDiscMapTagV2 = "MLV_DISC_MAP_V2";

struct DiscMapText {
  DiscMapFormat format = DiscMapFormat::V2;
  std::string first_line;
  std::map<std::string, std::string, std::less<>> keys;  // a later line replaces an earlier one

  const std::string* find(std::string_view key) const {
    auto it = keys.find(key);
    return it == keys.end() ? nullptr : &it->second;
  }
};

// Field for field the GD-ROM track record after its struct_size.
struct DiscMapTrack {
  std::uint32_t session = 1;
  std::uint32_t number = 1;
  std::uint32_t mode = 1;  // 0 audio
  std::uint32_t start_fad = 0;
  std::uint32_t end_fad = 0;  // inclusive
  std::uint64_t file_base = 0;
  std::uint32_t sector_size = 2048;
  std::uint32_t user_offset = 0;
  std::uint32_t user_size = 2048;

  bool operator==(const DiscMapTrack&) const = default;
};

struct DiscMapLayout {
  std::vector<DiscMapTrack> tracks;
  std::uint32_t boot_track = 0;
  bool renumbered = false;  // per-session numbers were replaced by 1, 2, 3 ...
};

// Lines end at LF; a CR right before the LF is dropped. Throws Empty or
// UnsupportedFormat.
DiscMapText parse_disc_map_text(std::string_view text);

// The image value; throws NoImagePath when it is absent or empty.
const std::string& disc_map_image(const DiscMapText& map);

// Throws every other fault but the load_disc_map ones.
DiscMapLayout build_disc_map_layout(const DiscMapText& map, std::uint64_t image_size);

// Unsigned number with automatic base (0x hex, leading 0 octal), leading
// white space and one sign allowed, reading up to the first non-digit; the
// magnitude must fit in bits (32 or 64); '-' negates modulo 2^bits. Throws
// BadNumber naming key.
std::uint64_t parse_disc_map_number(std::string_view text, unsigned bits, std::string_view key = "value");

// Whole load for the tools and tests: reads the file, opens the image (by
// UTF-8 path, relative to the working folder) for its size, builds the layout.
DiscMapLayout load_disc_map(const std::string& path, std::string* image_path = nullptr);

// A disc map is a few hundred lines of text at most; a larger file is no map
// and is not read.
constexpr std::uint64_t kMaxDiscMapBytes = 1u << 20;
std::string disc_map_too_large_message(const std::string& path);

}  // namespace mlv_disc
