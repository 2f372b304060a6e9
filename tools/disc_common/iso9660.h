// Boot track scan: IP.BIN, the ISO 9660 primary volume and its root
// directory, and the boot file that IP.BIN names.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/disc_common/disc_image.h"

namespace mlv_disc {

struct IsoRootEntry {
  std::string name;  // identifier up to its first ';'
  std::uint32_t lba = 0;
  std::uint32_t size = 0;
  bool is_directory = false;
};

struct ProbeResult {
  std::uint64_t track_index = 0;
  std::int32_t iso_base = 0;  // track sector of the volume start (PVD sector - 16)
  bool absolute_extents = false;
  std::string volume_id;
  std::vector<IsoRootEntry> root_entries;
  std::vector<std::uint8_t> ip_bin;
  std::string boot_filename;
  std::string title;
  std::uint32_t boot_lba = 0;
  std::uint32_t boot_size = 0;
  std::vector<std::uint8_t> boot_file;
  std::uint64_t boot_image_offset = 0;
};

constexpr std::uint32_t kIpBinSize = 32768;
constexpr std::uint32_t kMaxRootSize = 0x1000000;

// n bytes (NULs inside kept) with spaces and NULs removed at the end, then at the start.
std::string trim_fixed_field(const std::uint8_t* bytes, std::size_t n);
// The field at [offset, offset + n) of a buffer; missing bytes count as NULs.
std::string trim_fixed_field(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t n);

// Equal length and equal letters, a to z folded to upper case.
bool iso_names_equal(std::string_view a, std::string_view b);

// First root entry of that name, or null.
const IsoRootEntry* find_root_entry(const std::vector<IsoRootEntry>& entries, std::string_view name);

std::vector<IsoRootEntry> parse_iso_directory(const std::uint8_t* data, std::size_t n);
inline std::vector<IsoRootEntry> parse_iso_directory(const std::vector<std::uint8_t>& bytes) {
  return parse_iso_directory(bytes.data(), bytes.size());
}

// Track sector index of a directory address under the chosen reading.
std::int64_t iso_track_sector(const ProbeTrack& track, std::int32_t iso_base, std::uint32_t address, bool absolute);

std::vector<IsoRootEntry> read_iso_directory_at(const ImageSource& image, const ProbeTrack& track,
                                                std::int32_t iso_base, std::uint32_t extent, std::uint32_t size,
                                                bool absolute);

// The boot files of one track, or nothing when it is no boot track. When the
// track has IP.BIN and names a boot file that cannot be read whole, *why
// (when given) says so.
std::optional<ProbeResult> scan_data_track(const ImageSource& image, const std::vector<ProbeTrack>& tracks,
                                           std::size_t track_index, std::string* why = nullptr);

// The first data track in list order that scans; *why as above, of the first
// track that had a reason.
std::optional<ProbeResult> find_boot_track(const ImageSource& image, const DiscLayout& layout,
                                           std::string* why = nullptr);

// Why a read of bytes from a track sector on cannot be served: larger than
// any disc file, past the track's sectors (which it names), or past the
// image's end.
std::string extent_text(const ProbeTrack& track, std::int64_t first_sector, std::uint64_t bytes);

}  // namespace mlv_disc
