// The drive model's disc-map reader: checks the map against the image and
// fills the disc model (tracks, boot track, the image kept open).
#include "runtime/devices/disc_map_reader.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/plugin_host.h"
#include "runtime/devices/plugin_wrappers.h"
#include "tools/disc_common/disc_map.h"

namespace maltavane_generated {
namespace {

namespace fs = std::filesystem;

// Loads a disc map, either by handing it to the drive plug-in or by reading it here into the
// machine's disc model. The built-in path checks the map file, parses it, measures the image it
// names, opens that image for later reads and then copies the track layout. Failures are thrown as
// std::runtime_error with a message for the user. The lookup functions at the end search the
// tracks this load filled in. Path strings are taken as UTF-8 through u8string, because a plain
// char string would be read in the host's own encoding on Windows.
fs::path utf8_path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// Being noreturn, it lets the switch cases below end without a break.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

GDDiscTrack to_track(const mlv_disc::DiscMapTrack& m) {
  GDDiscTrack t;
  t.session = m.session;
  t.number = m.number;
  t.mode = m.mode;
  t.start_fad = m.start_fad;
  t.end_fad = m.end_fad;
  t.file_base = m.file_base;
  t.sector_size = m.sector_size;
  t.user_offset = m.user_offset;
  t.user_size = m.user_size;
  return t;
}

}  // namespace

// Reopens the image at gd_image_path, reusing the stream object if there is one.
bool gd_open_image(DCRuntime& rt) {
  if (!rt.gd_image) rt.gd_image = std::make_unique<std::ifstream>();
  rt.gd_image->close();
  // Closing a stream that was not open sets its fail bit, which has to be cleared before the new
  // open.
  rt.gd_image->clear();
  rt.gd_image->open(utf8_path(rt.gd_image_path), std::ios::in | std::ios::binary);
  return rt.gd_image->is_open() && !rt.gd_image->fail();
}

// Keeps the stream object and the path, so gd_open_image can open the image again.
void gd_close_image(DCRuntime& rt) {
  if (!rt.gd_image) return;
  rt.gd_image->close();
  rt.gd_image->clear();
}

void dc_gdrom_load_disc_map(DCRuntime& rt, const std::string& path) {
  if (dc_plugin_kind_loaded(rt, PLUGIN_KIND_GDROM)) {
    std::string why;
    if (!dc_plugin_gdrom_disc_control_available(rt))
      fail("The disc drive plug-in mlv_gdrom offers no disc control (" + std::string(kGdromControlV1Name) +
           "); it cannot load the Dreamcast disc map: " + path);
    if (!dc_plugin_gdrom_load_disc_map(rt, path, &why))
      fail("mlv_gdrom rejected Dreamcast disc map: " + path + ": " + why);
    // With a plug-in loaded, the track fields below are not filled in here.
    return;
  }

  // Only a regular file of a map's size is read: a FIFO would block, a device
  // such as /dev/zero never end.
  switch (platform::check_input_file(path, mlv_disc::kMaxDiscMapBytes)) {
    case platform::InputCheck::ok: break;
    case platform::InputCheck::unavailable: fail("Unable to open Dreamcast disc map: " + path);
    case platform::InputCheck::too_large: fail(mlv_disc::disc_map_too_large_message(path));
  }
  std::ifstream file(utf8_path(path), std::ios::in | std::ios::binary);
  if (!file.is_open()) fail("Unable to open Dreamcast disc map: " + path);
  // One byte more than the limit, so a file that grew after the size check is still noticed: it
  // fills the extra byte and fails the test below.
  std::string text(static_cast<std::size_t>(mlv_disc::kMaxDiscMapBytes) + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // The read normally stops at end of file, which sets the fail bit, so the byte count decides the
  // length and not the stream state.
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > mlv_disc::kMaxDiscMapBytes) fail(mlv_disc::disc_map_too_large_message(path));
  mlv_disc::DiscMapText map;
  try {
    map = mlv_disc::parse_disc_map_text(text);
  } catch (const mlv_disc::DiscMapError& e) {
    // Parser faults are reduced to two messages, empty or unsupported, both naming the map.
    if (e.fault() == mlv_disc::DiscMapFault::Empty) fail("Empty Dreamcast disc map: " + path);
    fail("Unsupported Dreamcast disc map format: " + path);
  }
  const std::string image = mlv_disc::disc_map_image(map);
  u64 image_size = 0;
  // a folder opens on some hosts and fails at the first read; a FIFO blocks
  if (platform::target_kind(image) != platform::PathKind::regular)
    fail("Disc image referenced by map is unavailable: " + image);
  {
    // The probe lives in its own block and is closed before the lasting stream opens. Seeking to
    // the end gives the size, and a failed seek or tell becomes -1.
    std::ifstream probe(utf8_path(image), std::ios::in | std::ios::binary);
    if (!probe.is_open()) fail("Disc image referenced by map is unavailable: " + image);
    probe.seekg(0, std::ios::end);
    const std::streamoff end = probe.fail() ? std::streamoff(-1) : std::streamoff(probe.tellg());
    if (end < 0) fail("Unable to determine mapped disc-image size");
    image_size = static_cast<u64>(end);
  }

  // The disc model is first changed here, so an error in the checks above leaves the previous disc
  // in place.
  rt.gd_tracks.clear();
  rt.gd_image_path = image;
  if (!gd_open_image(rt)) fail("Unable to keep mapped CDI open for GD-ROM/CDDA reads: " + image);
  // Logical sector size, kept apart from each track's physical sector_size.
  rt.gd_sector_size = 2048;

  const mlv_disc::DiscMapLayout layout = mlv_disc::build_disc_map_layout(map, image_size);
  rt.gd_tracks.reserve(layout.tracks.size());
  for (const mlv_disc::DiscMapTrack& t : layout.tracks) rt.gd_tracks.push_back(to_track(t));
  // An index, not a track number. It stays valid because the tracks were copied in layout order.
  rt.gd_boot_track = layout.boot_track;
  if (layout.renumbered) std::cout << "[GDROM] normalized legacy per-session track numbers to global numbering\n";

  const GDDiscTrack& boot = rt.gd_tracks[rt.gd_boot_track];
  // Both positions start at the first sector of the boot track.
  rt.gd_lead_in = boot.start_fad;
  rt.gd.current_fad = boot.start_fad;
  rt.gd_disc_map_loaded = 1;
  std::cout << "[GDROM] disc map loaded | format=" << map.first_line << " | image=" << image
            << " | tracks=" << rt.gd_tracks.size() << " | boot-fad=" << boot.start_fad
            << " | physical-sector=" << boot.sector_size << " | user-offset=" << boot.user_offset
            << " | logical-sector=" << rt.gd_sector_size << '\n'
            << std::flush;
}

// end_fad is inclusive here: a track from 150 to 449 contains 449 but not 450. The pointer refers
// into gd_tracks and becomes invalid when another map is loaded. Null means the position lies in
// no track.
const GDDiscTrack* gd_find_track_by_fad(const DCRuntime& rt, u32 fad) {
  for (const GDDiscTrack& t : rt.gd_tracks)
    if (t.start_fad <= fad && fad <= t.end_fad) return &t;
  return nullptr;
}

// Mode 0 marks an audio track; a position inside a data track gives null.
const GDDiscTrack* gd_find_audio_track_by_fad(const DCRuntime& rt, u32 fad) {
  const GDDiscTrack* t = gd_find_track_by_fad(rt, fad);
  return t && t->mode == 0 ? t : nullptr;
}

// Compares the number stored in the track, not its place in the vector.
const GDDiscTrack* gd_find_track_by_number(const DCRuntime& rt, u32 number) {
  for (const GDDiscTrack& t : rt.gd_tracks)
    if (t.number == number) return &t;
  return nullptr;
}

}  // namespace maltavane_generated
