// The disc-map loader: the same maps as the built-in reader, checked in the
// same steps, but a rejection is a logged line and a false result, and the
// instance changes only when the whole load succeeds.
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file.h"
#include "plugins/gdrom/core/gdrom_plugin.h"
#include "tools/disc_common/disc_map.h"

namespace mlv::gdplug {
namespace {

using mlv_disc::DiscMapError;
using mlv_disc::DiscMapFault;

// Turns a disc-map file into an instance's track list, open image stream and boot state.
// load_disc_map takes the instance's lock, reads the text under a size limit, has the shared
// parser check it, and measures the image, because the layout is built against that size. Only
// after those steps does it begin to overwrite the instance. The helpers signal trouble by
// throwing, and the outer catch turns a std::exception into a logged line, a cleared ready flag
// and a false result.
struct Rejected : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void reject(const std::string& message) { throw Rejected(message); }

// The plug-in's own text for each rule the map parser reports.
std::string fault_text(const DiscMapError& e) {
  // Only the texts that name a track use this, but it is built up front so that the cases can stay
  // single returns.
  const std::string i = std::to_string(e.track());
  switch (e.fault()) {
    case DiscMapFault::CannotOpenMap: return "unable to open disc map";
    case DiscMapFault::Empty: return "empty disc map";
    case DiscMapFault::UnsupportedFormat: return "unsupported disc-map format";
    case DiscMapFault::NoImagePath: return "disc map has no image path";
    case DiscMapFault::ImageUnavailable: return "mapped disc image is unavailable";
    case DiscMapFault::ImageSize: return "unable to determine disc image size";
    case DiscMapFault::V1SectorSize: return "V1 requires 2048-byte physical sectors";
    case DiscMapFault::V1IsoBaseOutside: return "V1 ISO base lies outside image";
    case DiscMapFault::V2LogicalSectorSize: return "V2 requires 2048-byte logical sectors";
    case DiscMapFault::V2TrackCount: return "invalid track_count";
    case DiscMapFault::TrackMode: return "invalid mode for track " + i;
    case DiscMapFault::TrackGeometry: return "invalid geometry for track " + i;
    case DiscMapFault::TrackPayload: return "data track payload is not 2048 bytes";
    case DiscMapFault::TrackOutsideImage: return "track lies outside image: " + i;
    case DiscMapFault::TooManyTracks: return "more than 99 globally addressable tracks";
    case DiscMapFault::BootTrack: return "invalid boot_track";
    case DiscMapFault::BadNumber: return e.what();
  }
  // Reached only for a fault value without a case above; the parser's own wording is then used.
  return e.what();
}

GDDiscTrack to_track(const mlv_disc::DiscMapTrack& m) {
  // The braces fill GDDiscTrack by position, so this order must follow its member order; two
  // swapped numbers could still compile.
  return GDDiscTrack{m.session,   m.number,      m.mode,        m.start_fad, m.end_fad,
                     m.file_base, m.sector_size, m.user_offset, m.user_size};
}

std::string read_map_text(const std::string& path) {
  // The check comes before the open, so an unsuitable path is turned away without being opened.
  // reject never returns, so the cases cannot fall into one another.
  switch (platform::check_input_file(path, mlv_disc::kMaxDiscMapBytes)) {
    case platform::InputCheck::ok: break;
    case platform::InputCheck::unavailable: reject("unable to open disc map: " + path);
    case platform::InputCheck::too_large: reject(mlv_disc::disc_map_too_large_message(path));
  }
  std::ifstream file(utf8_path(path), std::ios::in | std::ios::binary);
  if (!file.is_open()) reject("unable to open disc map: " + path);
  // One byte more than the limit is requested, so a file that grew after the check is still
  // noticed: with a limit of N, a read of N bytes passes and one of N + 1 is rejected below.
  std::string text(static_cast<std::size_t>(mlv_disc::kMaxDiscMapBytes) + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the stream's fail bit, which is normal here; gcount gives
  // the true length and the resize drops the unused zeros.
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > mlv_disc::kMaxDiscMapBytes) reject(mlv_disc::disc_map_too_large_message(path));
  return text;
}

// The map's first line as the parser reads it: up to the LF, without a CR
// right before it.
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  // The size comparison is true only if an LF was found. "V9\r\n..." gives "V9", while a text of
  // just "V9\r" keeps its CR.
  if (!line.empty() && line.back() == '\r' && line.size() < text.size()) line.pop_back();
  return line;
}

std::uint64_t image_size_of(const std::string& image) {
  // a folder opens on some hosts and fails at the first read; a FIFO blocks
  if (platform::target_kind(image) != platform::PathKind::regular) reject("mapped disc image is unavailable: " + image);
  std::ifstream probe(utf8_path(image), std::ios::in | std::ios::binary);
  if (!probe.is_open()) reject("mapped disc image is unavailable: " + image);
  // The size is the position after a seek to the end. A failed seek or tellg both come out as -1,
  // so the one test below covers them.
  probe.seekg(0, std::ios::end);
  const std::streamoff end = probe.fail() ? std::streamoff(-1) : std::streamoff(probe.tellg());
  if (end < 0) reject("unable to determine disc image size");
  return static_cast<std::uint64_t>(end);
}

}  // namespace

std::filesystem::path utf8_path(const std::string& s) {
  // Going through u8string makes the path read the bytes as UTF-8; a plain char string would be
  // taken in the host's narrow encoding, which on Windows need not be UTF-8.
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

bool load_disc_map(Instance& in, const char* path) {
  // This return and the one for a lock that is not held come before the try, so they log nothing
  // and leave the ready flag as it was.
  if (!path || !*path) return false;
  SlotLock lk(in);
  if (!lk.held()) return false;
  try {
    const std::string map_path = path;
    const std::string text = read_map_text(map_path);
    mlv_disc::DiscMapText map;
    std::string image;
    std::uint64_t image_size = 0;
    mlv_disc::DiscMapLayout layout;
    // The inner try only translates parser errors into the plug-in's wording. A Rejected thrown by
    // image_size_of is not a DiscMapError, so it passes straight to the outer catch with its text
    // intact.
    try {
      map = mlv_disc::parse_disc_map_text(text);
      image = mlv_disc::disc_map_image(map);
      image_size = image_size_of(image);
      layout = mlv_disc::build_disc_map_layout(map, image_size);
    } catch (const DiscMapError& e) {
      if (e.fault() == DiscMapFault::UnsupportedFormat) reject("unsupported disc-map format: " + first_line(text));
      reject(fault_text(e));
    }
    // Built in a local vector, so that running out of memory here happens before the tracks of the
    // instance are touched.
    std::vector<GDDiscTrack> tracks;
    tracks.reserve(layout.tracks.size());
    for (const mlv_disc::DiscMapTrack& t : layout.tracks) tracks.push_back(to_track(t));
    if (layout.renumbered) trace(in, "normalized legacy per-session track numbers");

    in.image.close();
    // close() does not reset the stream state, and it sets the fail bit if no file was open, so
    // old error or end-of-file bits are dropped before the stream is reused.
    in.image.clear();
    in.image.open(utf8_path(image), std::ios::in | std::ios::binary);
    if (!in.image.is_open()) reject("unable to keep mapped image open");

    in.map_path = map_path;
    in.image_path = image;
    in.format = map.first_line;
    in.image_bytes = image_size;
    in.tracks = std::move(tracks);
    in.boot_track = layout.boot_track;
    in.logical_sector_size = kLogicalSectorSize;
    in.ready = true;
    ++in.maps;
    // The sessions must be built after the new tracks are in place, and the boot address below is
    // likewise looked up in them, with boot_track as an index into the vector.
    build_sessions(in);
    const std::uint32_t boot_fad = in.tracks[in.boot_track].start_fad;
    reset_cdda(in, boot_fad);
    log(in, "cpp37c native media/CDDA map active | format=" + in.format +
                " | tracks=" + std::to_string(in.tracks.size()) + " | sessions=" + std::to_string(in.sessions.size()) +
                " | boot-fad=" + std::to_string(boot_fad) +
                " | logical-sector=" + std::to_string(in.logical_sector_size));
    return true;
  } catch (const std::exception& e) {
    // A failed load also ends the ready state of a disc that was loaded before.
    in.ready = false;
    // Building or writing the log line can itself throw; that is swallowed so the caller still
    // gets false.
    try {
      log(in, std::string("disc map rejected: ") + e.what());
    } catch (...) {
    }
    return false;
  }
}

}  // namespace mlv::gdplug
