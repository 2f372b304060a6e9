/*
 * Finds the boot track of a disc image and gathers what the callers need from it. find_boot_track
 * tries the data tracks in list order; scan_data_track locates the volume descriptor, settles how
 * directory addresses are counted, reads the root directory, then IP.BIN, then the boot file named
 * there. Each step relies on the ones before it. The chosen address reading is kept in the result,
 * because later extent reads have to use the same one.
 */
#include "tools/disc_common/iso9660.h"

#include <algorithm>
#include <cstring>

namespace mlv_disc {

namespace {

constexpr char kIpMagic[] = "SEGA SEGAKATANA";  // 15 bytes
constexpr std::uint8_t kPvdSignature[7] = {0x01, 'C', 'D', '0', '0', '1', 0x01};

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool has_magic(const std::vector<std::uint8_t>& b) {
  // 256 bytes cover the header fields used later; the last of them, the title, ends at 128 + 128.
  return b.size() >= 256 && std::memcmp(b.data(), kIpMagic, 15) == 0;
}

std::vector<std::uint8_t> read_at_address(const ImageSource& image, const ProbeTrack& track, std::int32_t iso_base,
                                          std::uint32_t address, std::uint32_t size, bool absolute) {
  return read_track_user_data(image, track, iso_track_sector(track, iso_base, address, absolute), size);
}

}  // namespace

std::string trim_fixed_field(const std::uint8_t* bytes, std::size_t n) {
  std::size_t end = n;
  while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == 0)) --end;
  std::size_t begin = 0;
  while (begin < end && (bytes[begin] == ' ' || bytes[begin] == 0)) ++begin;
  return std::string(reinterpret_cast<const char*>(bytes) + begin, end - begin);
}

std::string trim_fixed_field(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t n) {
  std::vector<std::uint8_t> field(n, 0);
  if (offset < bytes.size()) {
    const std::size_t have = std::min(n, bytes.size() - offset);
    std::memcpy(field.data(), bytes.data() + offset, have);
  }
  return trim_fixed_field(field.data(), n);
}

bool iso_names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

const IsoRootEntry* find_root_entry(const std::vector<IsoRootEntry>& entries, std::string_view name) {
  for (const IsoRootEntry& e : entries)
    if (iso_names_equal(e.name, name)) return &e;
  return nullptr;
}

std::vector<IsoRootEntry> parse_iso_directory(const std::uint8_t* data, std::size_t n) {
  std::vector<IsoRootEntry> out;
  std::size_t p = 0;
  while (p < n) {
    const std::size_t len = data[p];
    if (len == 0) {  // the rest of this block is empty
      // Directory records do not cross a 2048-byte sector, so parsing resumes at the next sector
      // start: p = 2100 goes to (1 + 1) * 2048 = 4096.
      p = (p / 2048 + 1) * 2048;
      continue;
    }
    // A record has 33 fixed bytes and at least one identifier byte. A malformed length ends the
    // parse but keeps the entries found so far.
    if (len < 34 || p + len > n) break;
    const std::size_t id_len = data[p + 32];
    if (id_len + 33 > len) break;
    const std::uint8_t* id = data + p + 33;
    // The one-byte identifiers 0 and 1 stand for the directory itself and its parent, so they are
    // not listed.
    if (!(id_len == 1 && (id[0] == 0 || id[0] == 1))) {
      IsoRootEntry e;
      const char* name = reinterpret_cast<const char*>(id);
      // The identifier has no terminator, so the search is bounded by id_len. FOO.BIN;1 is stored
      // as FOO.BIN.
      const char* semi = static_cast<const char*>(std::memchr(name, ';', id_len));
      e.name.assign(name, semi ? static_cast<std::size_t>(semi - name) : id_len);
      // ISO 9660 stores the extent and the size in both byte orders, little-endian first, so the
      // first four bytes of each are enough.
      e.lba = le32(data + p + 2);
      e.size = le32(data + p + 10);
      e.is_directory = (data[p + 25] & 0x02) != 0;
      out.push_back(std::move(e));
    }
    p += len;
  }
  return out;
}

std::int64_t iso_track_sector(const ProbeTrack& track, std::int32_t iso_base, std::uint32_t address, bool absolute) {
  // With a track start of 45000, absolute address 45020 is track sector 20. The result is signed
  // because an address below the track start gives a negative sector.
  if (absolute) return static_cast<std::int64_t>(address) - static_cast<std::int64_t>(track.start_lba);
  return static_cast<std::int64_t>(address) + iso_base;
}

std::vector<IsoRootEntry> read_iso_directory_at(const ImageSource& image, const ProbeTrack& track,
                                                std::int32_t iso_base, std::uint32_t extent, std::uint32_t size,
                                                bool absolute) {
  std::vector<std::uint8_t> bytes = read_at_address(image, track, iso_base, extent, size, absolute);
  // A short read counts as no entries, which makes scan_data_track try the other address reading
  // or give up on the track.
  if (bytes.size() != size) return {};
  return parse_iso_directory(bytes);
}

std::string extent_text(const ProbeTrack& track, std::int64_t first_sector, std::uint64_t bytes) {
  if (bytes > kMaxDiscFileBytes)
    return std::to_string(bytes) + " bytes, more than the largest file a disc holds (" +
           std::to_string(kMaxDiscFileBytes) + " bytes)";
  // Last sector touched: 2048 bytes from sector 10 on end in sector 10, 2049 bytes in sector 11.
  // Zero bytes are handled apart because bytes - 1 would wrap.
  const std::int64_t last = first_sector + static_cast<std::int64_t>(bytes == 0 ? 0 : (bytes - 1) / 2048);
  const std::string where =
      std::to_string(bytes) + " bytes in track sectors " + std::to_string(first_sector) + " to " + std::to_string(last);
  if (first_sector >= 0 && last < static_cast<std::int64_t>(track.length))
    return where + "; the image ends before them";
  return where + "; the track holds " +
         (track.length == 0 ? std::string("no sectors") : "sectors 0 to " + std::to_string(track.length - 1));
}

std::optional<ProbeResult> scan_data_track(const ImageSource& image, const std::vector<ProbeTrack>& tracks,
                                           std::size_t track_index, std::string* why) {
  if (track_index >= tracks.size()) return std::nullopt;
  const ProbeTrack& t = tracks[track_index];
  if (!t.is_data() || t.sector_size < static_cast<std::uint64_t>(t.user_offset) + 2048) return std::nullopt;

  std::optional<std::uint32_t> magic_sector, pvd_sector;
  std::vector<std::uint8_t> pvd;
  const std::uint32_t limit = std::min<std::uint32_t>(t.length, 256);
  for (std::uint32_t j = 0; j < limit; ++j) {
    const std::vector<std::uint8_t> head = read_track_user_data(image, t, j, 16);
    // A short read ends the search but not the scan; a descriptor found before it is still used.
    if (head.size() < 16) break;
    if (!magic_sector && std::memcmp(head.data(), kIpMagic, 15) == 0) magic_sector = j;
    if (!pvd_sector && std::memcmp(head.data(), kPvdSignature, 7) == 0) {
      pvd_sector = j;
      pvd = read_track_user_data(image, t, j, 2048);
    }
    if (magic_sector && pvd_sector) break;
  }
  // The root directory record is embedded at byte 156 and takes 34 bytes, so it ends at 190.
  if (!pvd_sector || pvd.size() < 190) return std::nullopt;
  // The sector arithmetic here assumes logical blocks of 2048 bytes, so a volume with another
  // block size is turned down.
  if ((pvd[128] | (pvd[129] << 8)) != 2048) return std::nullopt;

  ProbeResult r;
  r.track_index = track_index;
  // The descriptor lies 16 sectors into its volume: found at track sector 16 it gives base 0, at
  // 166 it gives 150.
  r.iso_base = static_cast<std::int32_t>(*pvd_sector) - 16;
  r.volume_id = trim_fixed_field(pvd.data() + 40, 32);
  const std::uint32_t root_extent = le32(pvd.data() + 158);
  const std::uint32_t root_size = le32(pvd.data() + 166);
  if (pvd[156] < 34 || root_size < 1 || root_size > kMaxRootSize) return std::nullopt;

  std::vector<IsoRootEntry> abs_list;
  // The absolute reading is tried first and wins if it yields at least one entry. An extent below
  // the track start cannot be absolute, so it goes straight to the relative reading.
  if (root_extent >= t.start_lba) abs_list = read_iso_directory_at(image, t, r.iso_base, root_extent, root_size, true);
  if (!abs_list.empty()) {
    r.root_entries = std::move(abs_list);
    r.absolute_extents = true;
  } else {
    r.root_entries = read_iso_directory_at(image, t, r.iso_base, root_extent, root_size, false);
    if (r.root_entries.empty()) return std::nullopt;
  }
  const bool absolute = r.absolute_extents;

  if (magic_sector) r.ip_bin = read_track_user_data(image, t, *magic_sector, kIpBinSize);
  // This fails both when no sector carried the magic and when the read came back too short; the
  // root file IP.BIN is then the fallback.
  if (!has_magic(r.ip_bin)) {
    const IsoRootEntry* ip = find_root_entry(r.root_entries, "IP.BIN");
    if (!ip) return std::nullopt;
    r.ip_bin = read_at_address(image, t, r.iso_base, ip->lba, ip->size, absolute);
  }
  if (!has_magic(r.ip_bin)) return std::nullopt;

  r.boot_filename = trim_fixed_field(r.ip_bin, 96, 16);
  r.title = trim_fixed_field(r.ip_bin, 128, 128);
  const IsoRootEntry* boot = find_root_entry(r.root_entries, r.boot_filename);
  if (!boot) return std::nullopt;
  r.boot_lba = boot->lba;
  r.boot_size = boot->size;
  r.boot_file = read_at_address(image, t, r.iso_base, boot->lba, boot->size, absolute);
  const std::int64_t sector = iso_track_sector(t, r.iso_base, boot->lba, absolute);
  // Only this failure fills *why. The earlier exits mean that the track does not qualify as a boot
  // track, which is no news to the user.
  if (r.boot_file.size() < boot->size) {
    if (why)
      *why = "the boot file " + r.boot_filename + " cannot be read whole (" + extent_text(t, sector, boot->size) + ")";
    return std::nullopt;
  }
  // Byte offset in the image of the file's first user byte. With data_base 0, 2352-byte sectors,
  // user offset 16 and sector 10 it is 23520 + 16 = 23536.
  r.boot_image_offset = t.data_base + static_cast<std::uint64_t>(sector) * t.sector_size + t.user_offset;
  return r;
}

std::optional<ProbeResult> find_boot_track(const ImageSource& image, const DiscLayout& layout, std::string* why) {
  for (std::size_t i = 0; i < layout.tracks.size(); ++i) {
    if (!layout.tracks[i].is_data()) continue;
    std::string reason;
    if (auto r = scan_data_track(image, layout.tracks, i, &reason)) return r;
    // Only the first reason is kept. It stays set even if a later track scans, so callers should
    // look at the return value first.
    if (why && why->empty() && !reason.empty())
      *why = "track " + std::to_string(layout.tracks[i].number) + ": " + reason;
  }
  return std::nullopt;
}

}  // namespace mlv_disc
