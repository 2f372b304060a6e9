/*
 * Turns the text of a disc map into a checked track layout. parse_disc_map_text splits the lines
 * into a key table, and the format tag on the first line decides whether build_v1 makes one track
 * or build_v2 reads a numbered set of track keys. Both take their values through the same number
 * parser, where a missing key is replaced by a default text. The geometry is checked against the
 * image size, so the image must be measured before the layout is built; load_disc_map does these
 * steps in that order. Broken rules are thrown as DiscMapError.
 */
#include "tools/disc_common/disc_map.h"

#include <algorithm>

#include "platform/file.h"
#include "tools/disc_common/disc_image.h"

namespace mlv_disc {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than every base in use, so any other character ends the number.
  return 99;
}

// The value of a key, or the default when the key is absent.
std::string_view value_or(const DiscMapText& map, const std::string& key, std::string_view def) {
  const std::string* v = map.find(key);
  return v ? std::string_view(*v) : def;
}

// The default is text and goes through the same parser. An empty default therefore makes the key
// mandatory: when it is absent, the parser finds no digit and throws BadNumber naming the key.
std::uint64_t number(const DiscMapText& map, const std::string& key, std::string_view def, unsigned bits) {
  return parse_disc_map_number(value_or(map, key, def), bits, key);
}

std::uint32_t number32(const DiscMapText& map, const std::string& key, std::string_view def) {
  return static_cast<std::uint32_t>(number(map, key, def, 32));
}

DiscMapLayout build_v1(const DiscMapText& map, std::uint64_t image_size) {
  const std::uint64_t iso_base = number(map, "iso_base", "0", 64);
  const std::uint32_t fad_base = number32(map, "fad_base", "150");
  const std::uint32_t sector_size = number32(map, "sector_size", "2048");
  if (sector_size != 2048)
    throw DiscMapError(DiscMapFault::V1SectorSize, "MLV_DISC_MAP_V1 only supports 2048-byte physical sectors");
  // Must come before the subtraction below, which would wrap for a base beyond the image.
  if (iso_base >= image_size)
    throw DiscMapError(DiscMapFault::V1IsoBaseOutside, "Disc map ISO base lies outside image");
  const std::uint64_t n = std::min<std::uint64_t>((image_size - iso_base) / 2048, 0xFFFFFFFFu);
  DiscMapTrack t;
  t.start_fad = fad_base;
  // end_fad is inclusive: 10 sectors from frame 150 end at 159.
  t.end_fad = n == 0 ? fad_base : static_cast<std::uint32_t>(fad_base + static_cast<std::uint32_t>(n) - 1);
  t.file_base = iso_base;
  DiscMapLayout out;
  out.tracks.push_back(t);
  return out;
}

DiscMapLayout build_v2(const DiscMapText& map, std::uint64_t image_size) {
  if (number32(map, "logical_sector_size", "2048") != 2048)
    throw DiscMapError(DiscMapFault::V2LogicalSectorSize,
                       "MLV_DISC_MAP_V2 currently requires 2048-byte logical sectors");
  const std::uint64_t count = number(map, "track_count", "0", 64);
  // Bounds the count before it sizes the reservation and drives the loop.
  if (count < 1 || count > 99)
    throw DiscMapError(DiscMapFault::V2TrackCount, "Dreamcast disc map has invalid track_count");

  DiscMapLayout out;
  out.tracks.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string p = "track." + std::to_string(i) + ".";
    DiscMapTrack t;
    t.session = number32(map, p + "session", "1");
    t.number = number32(map, p + "number", std::to_string(i + 1));
    t.mode = number32(map, p + "mode", "1");
    // The empty defaults from here on mark the fields a map must supply; session, number, mode and
    // user_offset may be left out.
    t.start_fad = number32(map, p + "start_fad", "");
    t.end_fad = number32(map, p + "end_fad", "");
    t.file_base = number(map, p + "file_base", "", 64);
    t.sector_size = number32(map, p + "sector_size", "");
    t.user_offset = number32(map, p + "user_offset", "0");
    t.user_size = number32(map, p + "user_size", "");
    const std::string idx = std::to_string(i);
    if (t.mode > 2)
      throw DiscMapError(DiscMapFault::TrackMode,
                         "Disc-map track " + idx + " has mode " + std::to_string(t.mode) + " (0 audio, 1 or 2 data)",
                         i);
    // The sum is taken in 64 bits, so a large user_offset cannot wrap and pass. The order of the
    // two frames is settled here too, which the subtraction below relies on.
    if (t.end_fad < t.start_fad || t.sector_size == 0 || t.user_size == 0 ||
        static_cast<std::uint64_t>(t.user_offset) + t.user_size > t.sector_size)
      throw DiscMapError(DiscMapFault::TrackGeometry, "Invalid physical geometry for disc-map track " + idx, i);
    if (t.mode != 0 && t.user_size != 2048)
      throw DiscMapError(DiscMapFault::TrackPayload, "Data-track logical payload must be 2048 bytes", i);
    // Both end frames count: 150 to 299 is 150 sectors, or 352800 bytes at 2352 each. The largest
    // possible product still fits in 64 bits.
    const std::uint64_t bytes = (static_cast<std::uint64_t>(t.end_fad - t.start_fad) + 1) * t.sector_size;
    // file_base is compared first so that the subtraction cannot wrap.
    if (t.file_base >= image_size || bytes > image_size - t.file_base)
      throw DiscMapError(DiscMapFault::TrackOutsideImage, "Disc-map track " + idx + " lies outside image", i);
    out.tracks.push_back(t);
  }

  // Track numbers must lie in 1 to 99 and rise strictly over the whole disc. Numbers that restart
  // in each session, such as 1, 2, 1, fail this and are all replaced by position: 1, 2, 3.
  bool rising = true;
  for (std::size_t i = 0; i < out.tracks.size() && rising; ++i) {
    const std::uint32_t n = out.tracks[i].number;
    rising = n >= 1 && n <= 99 && (i == 0 || n > out.tracks[i - 1].number);
  }
  if (!rising) {
    if (out.tracks.size() > 99)
      throw DiscMapError(DiscMapFault::TooManyTracks, "Disc map has more than 99 globally addressable tracks");
    for (std::size_t i = 0; i < out.tracks.size(); ++i) out.tracks[i].number = static_cast<std::uint32_t>(i + 1);
    out.renumbered = true;
  }

  // A 0-based index into tracks, not a track number. The range test comes first because the mode
  // test indexes with it.
  out.boot_track = number32(map, "boot_track", "0");
  if (out.boot_track >= out.tracks.size() || out.tracks[out.boot_track].mode == 0)
    throw DiscMapError(DiscMapFault::BootTrack, "Dreamcast disc map boot_track is invalid");
  return out;
}

}  // namespace

std::uint64_t parse_disc_map_number(std::string_view text, unsigned bits, std::string_view key) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i < text.size() && text[i] == '0') {
    // The prefix counts only when a hex digit follows. A bare "0x" is read as octal, giving 0 and
    // stopping at the x.
    if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && digit_value(text[i + 2]) < 16) {
      base = 16;
      i += 2;
    } else {
      base = 8;
    }
  }
  const std::uint64_t max = bits >= 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
  std::uint64_t v = 0;
  std::size_t digits = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const int d = digit_value(text[i]);
    if (d >= static_cast<int>(base)) break;
    ++digits;
    // Tests whether v * base + d would pass max without computing it. For 32 bits and base 10, v =
    // 429496729 accepts a 5, giving 4294967295, but not a 6. After an overflow the remaining
    // digits are still consumed while v stands still.
    if (v > (max - static_cast<unsigned>(d)) / base) overflow = true;
    if (!overflow) v = v * base + static_cast<unsigned>(d);
  }
  const std::string k(key);
  if (digits == 0)
    throw DiscMapError(DiscMapFault::BadNumber,
                       "Disc map value of " + k + " is not a number: \"" + std::string(text) + "\"");
  if (overflow)
    throw DiscMapError(DiscMapFault::BadNumber,
                       "Disc map value of " + k + " is out of range: \"" + std::string(text) + "\"");
  // The magnitude was range-checked without its sign, so "-1" in 32 bits becomes 4294967295.
  if (negative) v = (0 - v) & max;
  return v;
}

DiscMapText parse_disc_map_text(std::string_view text) {
  if (text.empty()) throw DiscMapError(DiscMapFault::Empty, "Empty disc map");
  DiscMapText map;
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool has_lf = end != std::string_view::npos;
    if (!has_lf) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // A CR at the end of a last line without LF stays part of the value.
    if (has_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = has_lf ? end + 1 : end;
    if (first) {
      first = false;
      map.first_line = std::string(line);
      if (line == kDiscMapTagV1)
        map.format = DiscMapFormat::V1;
      else if (line == kDiscMapTagV2)
        map.format = DiscMapFormat::V2;
      else
        throw DiscMapError(DiscMapFault::UnsupportedFormat, "Unsupported disc map format: " + map.first_line);
      continue;
    }
    // Lines without '=' are passed over. The split is at the first '=', so a value such as an
    // image path may contain more of them, and blanks around the sign are kept.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    map.keys[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  return map;
}

const std::string& disc_map_image(const DiscMapText& map) {
  const std::string* v = map.find("image");
  if (!v || v->empty()) throw DiscMapError(DiscMapFault::NoImagePath, "Dreamcast disc map has no image path");
  return *v;
}

DiscMapLayout build_disc_map_layout(const DiscMapText& map, std::uint64_t image_size) {
  return map.format == DiscMapFormat::V1 ? build_v1(map, image_size) : build_v2(map, image_size);
}

std::string disc_map_too_large_message(const std::string& path) {
  return "Dreamcast disc map is larger than 1 MiB: " + path;
}

DiscMapLayout load_disc_map(const std::string& path, std::string* image_path) {
  std::vector<std::uint8_t> bytes;
  switch (platform::check_input_file(path, kMaxDiscMapBytes)) {
    case platform::InputCheck::ok: break;
    case platform::InputCheck::unavailable:
      throw DiscMapError(DiscMapFault::CannotOpenMap, "Unable to open Dreamcast disc map: " + path);
    case platform::InputCheck::too_large:
      throw DiscMapError(DiscMapFault::CannotOpenMap, disc_map_too_large_message(path));
  }
  // Asks for one byte more than the maximum, so that the size test below can tell a file that is
  // too large from one of exactly the maximum.
  if (!platform::read_file(path, bytes, kMaxDiscMapBytes + 1))
    throw DiscMapError(DiscMapFault::CannotOpenMap, "Unable to open Dreamcast disc map: " + path);
  if (bytes.size() > kMaxDiscMapBytes)
    throw DiscMapError(DiscMapFault::CannotOpenMap, disc_map_too_large_message(path));
  const DiscMapText map =
      parse_disc_map_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Refers to the string inside map, which must outlive its uses below.
  const std::string& image = disc_map_image(map);
  FileImage file;
  if (!file.open(image))
    throw DiscMapError(DiscMapFault::ImageUnavailable, "Disc image referenced by map is unavailable: " + image);
  // Checked before the cast below, which would turn -1 into a huge size and let every track pass.
  if (file.size() < 0) throw DiscMapError(DiscMapFault::ImageSize, "Unable to determine mapped disc-image size");
  if (image_path) *image_path = image;
  return build_disc_map_layout(map, static_cast<std::uint64_t>(file.size()));
}

}  // namespace mlv_disc
