// Disc map writer: the MLV_DISC_MAP_V2 file the probe hands to the runtime.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tools/disc_common/disc_image.h"
#include "tools/disc_common/iso9660.h"

namespace mlv_disc {

// Text taken from the player's disc (volume, title) without its control
// characters, so that it stays on its own line.
std::string strip_control_chars(std::string_view text);

// The file's text, lines ended by LF; image_path is written as given.
std::string format_disc_map_v2(const std::string& image_path, const std::vector<ProbeTrack>& tracks,
                               const ProbeResult& result);

// Writes the file as text (CR LF on Windows), replacing an existing one; the
// image path is made absolute first where possible. Throws DiscError
// "Unable to create disc map".
void write_disc_map_v2(const std::string& out_path, const std::string& image_path,
                       const std::vector<ProbeTrack>& tracks, const ProbeResult& result);

}  // namespace mlv_disc
