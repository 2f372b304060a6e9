/*
 * Writes the probed tracks and boot details as a V2 disc map. The whole text is built in memory
 * first, then written to a temporary file and renamed over the target, so a failed write does not
 * leave half a map under the final name. Failures throw DiscError.
 */
#include "tools/disc_common/disc_map_writer.h"

#include <cstdio>

#include "platform/file.h"

namespace mlv_disc {

// Keeps line breaks in a volume name or title from starting a new key line. Bytes from 0x80 up
// pass, so UTF-8 text survives.
std::string strip_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) out.push_back(c);
  }
  return out;
}

std::string format_disc_map_v2(const std::string& image_path, const std::vector<ProbeTrack>& tracks,
                               const ProbeResult& result) {
  std::string s;
  auto line = [&s](const std::string& key, const std::string& value) { s += key + "=" + value + "\n"; };
  s += "MLV_DISC_MAP_V2\n";
  line("image", image_path);
  line("logical_sector_size", "2048");
  line("boot_track", std::to_string(result.track_index));
  line("volume", strip_control_chars(result.volume_id));
  line("title", strip_control_chars(result.title));
  line("track_count", std::to_string(tracks.size()));
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const ProbeTrack& t = tracks[i];
    const std::string p = "track." + std::to_string(i) + ".";
    const std::uint32_t start = t.start_lba + t.pregap;
    // The end frame is inclusive: start_lba 0, pregap 150 and length 300 give frames 150 to 449.
    // The range leaves out the pregap, matching file_base, which is data_base.
    const std::uint32_t end = t.length == 0 ? start : start + t.length - 1;
    line(p + "session", std::to_string(t.session));
    line(p + "number", std::to_string(t.number));
    line(p + "mode", std::to_string(t.mode));
    line(p + "start_fad", std::to_string(start));
    line(p + "end_fad", std::to_string(end));
    line(p + "file_base", std::to_string(t.data_base));
    line(p + "sector_size", std::to_string(t.sector_size));
    line(p + "user_offset", std::to_string(t.user_offset));
    // An audio track has no separate payload, so its whole sector counts.
    line(p + "user_size", std::to_string(t.is_data() ? 2048u : t.sector_size));
  }
  return s;
}

void write_disc_map_v2(const std::string& out_path, const std::string& image_path,
                       const std::vector<ProbeTrack>& tracks, const ProbeResult& result) {
  // A line break in the path would end the image line and start another key.
  if (image_path.find_first_of("\r\n") != std::string::npos) throw DiscError("Disc image path contains a line break");
  std::string absolute;
  // Without an absolute form the path is written as given.
  if (!platform::absolute_path(image_path, absolute)) absolute = image_path;
  const std::string text = format_disc_map_v2(absolute, tracks, result);

  // Written beside the target and renamed over it; text mode gives the
  // platform's line ends.
  std::string tmp;
  if (!platform::create_temp_beside(out_path, tmp)) throw DiscError("Unable to create disc map");
  std::FILE* f = platform::open_file(tmp, "w");
  if (!f) {
    platform::remove_file(tmp);
    throw DiscError("Unable to create disc map");
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // ok stands last so that the flush, and below it the close, still run after an earlier failure.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  // The rename is tried only after a complete write; either failure removes the temporary file.
  if (!ok || !platform::rename_replace(tmp, out_path)) {
    platform::remove_file(tmp);
    throw DiscError("Unable to create disc map");
  }
}

}  // namespace mlv_disc
