// User-data reads of any FAD range and the table of contents, from the disc
// plug-in when one is loaded, else from the image through the disc model.
#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/plugin_host.h"
#include "runtime/devices/plugin_wrappers.h"
#include "shared/devices/disc/toc.h"
#include "shared/devices/disc/user_data.h"

namespace maltavane_generated {
namespace {

// Guest-sized reads through the plug-in go in pieces of this size, so that a
// request never becomes one host allocation of the guest's size.
constexpr u32 kPluginReadChunk = 64 * 1024;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Each piece goes from the plug-in into a host buffer and from there into guest memory. The drive
// position and the counters change only after the last piece, so a failure halfway throws with
// earlier pieces already delivered but current_fad and the counts as they were.
void read_through_plugin(DCRuntime& rt, u32 fad, u32 byte_offset, u32 bytes, u32 dest) {
  const u32 logical = rt.gd_sector_size;
  std::vector<u8> buf(std::min(bytes, kPluginReadChunk));
  u32 piece_fad = fad;
  u64 piece_offset = byte_offset;
  u32 remaining = bytes;
  while (remaining > 0) {
    const u32 n = std::min(remaining, kPluginReadChunk);
    // Bytes that the plug-in leaves unwritten while reporting success reach the guest as zeros,
    // not as leftovers of the piece before.
    std::fill(buf.begin(), buf.begin() + n, 0);
    if (!dc_plugin_gdrom_read_bytes(rt, piece_fad, static_cast<u32>(piece_offset), n, buf.data(), n))
      fail("mlv_gdrom bulk read failed at FAD " + std::to_string(piece_fad));
    dc_device_load_bytes(rt, dest, buf.data(), n);
    dest += n;
    remaining -= n;
    piece_offset += n;
    // The offset is carried over into whole sectors. With 2048-byte sectors and an offset of 100,
    // a full piece gives 65636, so the FAD moves on by 32 and the offset is 100 again.
    piece_fad += static_cast<u32>(piece_offset / logical);
    piece_offset %= logical;
  }
  // The sum is taken in 64 bits so that it cannot wrap. Offset 100 and 4000 bytes with 2048-byte
  // sectors end at 4100: the position moves on by 2 sectors, while 3 sectors count as touched.
  const u64 end = static_cast<u64>(byte_offset) + bytes;
  rt.gd.current_fad = static_cast<u32>(fad + end / logical);
  // Without the test, a request of zero bytes at offset 0 would make end - 1 wrap around.
  if (bytes > 0) rt.gd_request_counts[kGdSectorReads] += (end - 1) / logical + 1;
  rt.gd_request_counts[kGdReadBytes] += bytes;
}

// The walk turns the request into file ranges, and each is read and delivered before the next is
// asked for. The counters grow with each piece, so a read that fails later keeps the counts of
// what was delivered.
void read_from_image(DCRuntime& rt, u32 fad, u32 byte_offset, u32 bytes, u32 dest) {
  if (!rt.gd_image || !rt.gd_image->is_open()) {
    if (!gd_open_image(rt)) fail("Unable to reopen mapped CDI for GD-ROM read");
  }
  std::ifstream& image = *rt.gd_image;
  // The buffer holds one logical sector and is used again for each piece, so no piece may be
  // longer than gd_sector_size.
  std::vector<u8> sector(rt.gd_sector_size);
  mlv::disc::UserDataWalk walk(rt.gd_tracks, rt.gd_sector_size, fad, byte_offset, bytes);
  mlv::disc::UserDataPiece piece;
  for (;;) {
    switch (walk.next(piece)) {
      case mlv::disc::WalkStep::Piece: break;
      case mlv::disc::WalkStep::Done: rt.gd.current_fad = walk.position(); return;
      case mlv::disc::WalkStep::NoDataTrack:
        fail("GD-ROM HLE FAD is outside mapped data tracks: " + std::to_string(walk.position()));
      case mlv::disc::WalkStep::BadGeometry: fail("GD-ROM mapped track has invalid user-data geometry");
      case mlv::disc::WalkStep::SeekRange: fail("GD-ROM seek outside mapped CDI payload");
    }
    // The stream stays open between calls. A read that met the end of the file leaves its error
    // flags set, and they would make later reads fail too.
    image.clear();
    image.seekg(static_cast<std::streamoff>(piece.file_offset), std::ios::beg);
    if (image.fail()) fail("GD-ROM seek outside mapped CDI payload");
    image.read(reinterpret_cast<char*>(sector.data()), piece.bytes);
    if (static_cast<u64>(image.gcount()) < piece.bytes) fail("Short GD-ROM user-data read from CDI");
    dc_device_load_bytes(rt, dest, sector.data(), piece.bytes);
    dest += piece.bytes;
    rt.gd_request_counts[kGdSectorReads] += 1;
    rt.gd_request_counts[kGdReadBytes] += piece.bytes;
  }
}

}  // namespace

void gd_read_user_data(DCRuntime& rt, u32 fad, u32 byte_offset, u32 bytes, u32 guest_destination) {
  if (!rt.gd_disc_map_loaded) fail("GD-ROM HLE command requires --disc-map generated from the original CDI");
  // This also refuses a sector size of zero, since any offset is at least zero, so the divisions
  // in the plug-in path have a valid divisor.
  if (byte_offset >= rt.gd_sector_size) fail("GD-ROM HLE byte offset exceeds logical sector");
  // Being loaded is what selects the plug-in. If its read then fails, the call throws and does not
  // turn to the image.
  if (dc_plugin_kind_loaded(rt, PLUGIN_KIND_GDROM))
    read_through_plugin(rt, fad, byte_offset, bytes, guest_destination);
  else
    read_from_image(rt, fad, byte_offset, bytes, guest_destination);
}

void gd_build_toc_words(const DCRuntime& rt, u32 area, u32* words) {
  mlv::disc::build_toc_words(rt.gd_tracks, mlv::disc::toc_session_for_area(rt.gd_tracks, area), words);
}

void gd_write_toc(DCRuntime& rt, u32 area, u32 guest_destination) {
  // The table is completed here before the guest sees any of it, so a failed build leaves guest
  // memory unchanged. Words that the plug-in does not fill stay zero.
  u32 words[kGdTocWords] = {};
  if (dc_plugin_kind_loaded(rt, PLUGIN_KIND_GDROM)) {
    if (!dc_plugin_gdrom_build_toc(rt, area, words, kGdTocWords)) fail("mlv_gdrom failed to build TOC");
  } else {
    gd_build_toc_words(rt, area, words);
  }
  for (u32 n = 0; n < kGdTocWords; ++n) dc_write32(rt, guest_destination + 4 * n, words[n]);
}

}  // namespace maltavane_generated
