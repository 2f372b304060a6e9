/*
 * Prints a scan that has already succeeded as a text report with a fixed layout. It reads nothing
 * from the image: the header fields come from the IP.BIN bytes in the result, the marker search
 * and the opcode words from the boot file bytes there. The layout must be the one the result was
 * found in, since track_index picks the boot track from its list.
 */
#include "tools/disc_probe/probe_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mlv_disc {

namespace {

constexpr const char* kSdkMarkers[] = {"KAMUI Ver", "Ninja Ver", "Shinobi Ver", "gdFs Ver",  "pd Ver",
                                       "pdKbd Ver", "pdLcd Ver", "pdTmr Ver",   "pdVib Ver", "sd Ver",
                                       "bu Ver",    "syStart",   "syG2"};

std::string hex(std::uint64_t v) {
  char buf[24];
  // The cast makes the argument match %llX whatever type uint64_t is. The longest value has 16
  // digits, which fit the buffer.
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

std::string fad_range(const ProbeTrack& t) {
  const std::uint32_t first = t.start_lba + t.pregap;
  // The range is inclusive: start 45000, pregap 150 and length 100 give 45150..45249. An empty
  // track shows its first number twice, because length - 1 would wrap.
  const std::uint32_t last = t.length == 0 ? first : first + t.length - 1;
  return std::to_string(first) + ".." + std::to_string(last);
}

bool contains(const std::vector<std::uint8_t>& hay, const char* needle) {
  const std::size_t n = std::strlen(needle);
  // Searches raw bytes, so NULs in the binary do not end the search; the marker's own terminator
  // is not part of the match.
  return std::search(hay.begin(), hay.end(), needle, needle + n) != hay.end();
}

}  // namespace

void print_probe_report(std::ostream& out, const std::string& image_path, std::int64_t image_size,
                        const DiscLayout& layout, const ProbeResult& r) {
  const ProbeTrack& t = layout.tracks[r.track_index];
  const std::vector<std::uint8_t>& ip = r.ip_bin;
  out << "Maltavane Disc Probe 0.1.1\n" << std::string(33, '=') << "\n";
  out << "Input:              " << image_path << "\n";
  out << "Container bytes:    " << image_size << "\n";
  out << "Container:          " << (layout.is_cdi ? "DiscJuggler CDI" : "raw/ISO") << "\n";
  out << "Tracks:             " << layout.tracks.size() << "\n";
  out << "Boot track:         S" << t.session << " T" << t.number << "\n";
  out << "Physical sector:    " << t.sector_size << " bytes\n";
  out << "User-data offset:   " << t.user_offset << "\n";
  out << "Logical sector:     " << 2048 << " bytes\n";
  out << "Track FAD range:    " << fad_range(t) << "\n";
  out << "Track data base:    0x" << hex(t.data_base) << "\n";
  out << "ISO extent mode:    " << (r.absolute_extents ? "absolute disc LBA" : "ISO-relative LBA") << "\n";
  out << "Volume ID:          " << r.volume_id << "\n";
  out << "Root entries:       " << r.root_entries.size() << "\n\n";
  out << "IP.BIN\n";
  // The fields read here end at byte 88, and the scan accepts an IP.BIN only from 256 bytes on, so
  // none is cut short.
  out << "  hardware:         " << trim_fixed_field(ip, 0, 16) << "\n";
  out << "  maker:            " << trim_fixed_field(ip, 16, 16) << "\n";
  out << "  device:           " << trim_fixed_field(ip, 32, 16) << "\n";
  out << "  regions:          " << trim_fixed_field(ip, 48, 8) << "\n";
  out << "  product/version:  " << trim_fixed_field(ip, 64, 16) << "\n";
  out << "  release date:     " << trim_fixed_field(ip, 80, 8) << "\n";
  out << "  boot filename:    " << r.boot_filename << "\n";
  out << "  title:            " << r.title << "\n\n";
  out << "Boot binary\n";
  // This is a byte offset into the container file. The extent below it is the address as the
  // directory stores it, to be read by the extent mode printed above.
  out << "  image offset:     0x" << hex(r.boot_image_offset) << "\n";
  out << "  ISO extent:       " << r.boot_lba << "\n";
  out << "  size:             " << r.boot_size << " bytes\n";
  // A constant in this report, not a value read from the disc.
  out << "  load address:     0x8C010000\n";
  out << "\nDisc track table:\n";
  for (const ProbeTrack& k : layout.tracks) {
    out << "  S" << k.session << " T" << k.number << " " << (k.is_data() ? "data" : "audio") << " fad=" << fad_range(k)
        << " sectors=" << k.length << " pregap=" << k.pregap << " raw=" << k.sector_size << " base=0x"
        << hex(k.data_base) << "\n";
  }
  out << "\nSDK markers:\n";
  bool any = false;
  for (const char* m : kSdkMarkers) {
    if (contains(r.boot_file, m)) {
      out << "  + " << m << "\n";
      any = true;
    }
  }
  if (!any) out << "  (none)\n";
  out << "\nFirst SH-4 words:";
  // Counts whole 16-bit words only: a 5-byte file shows two words, an empty one none.
  const std::size_t words = std::min<std::size_t>(r.boot_file.size() / 2, 8);
  for (std::size_t i = 0; i < words; ++i) {
    char buf[8];
    // Words are little-endian, so the bytes 09 00 print as 0x0009.
    std::snprintf(buf, sizeof buf, "%04X", r.boot_file[2 * i] | (r.boot_file[2 * i + 1] << 8));
    out << " 0x" << buf;
  }
  out << "\n";
}

}  // namespace mlv_disc
