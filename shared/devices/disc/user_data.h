// The walk across the user data of a FAD range: which track, which file
// offset and how many bytes each piece is. Reading the image and reporting a
// failure stay with the caller.
#pragma once
#include <cstdint>
#include <span>

#include "shared/devices/disc/disc_track.h"

namespace mlv::disc {

using maltavane_generated::GDDiscTrack;

// The first data track, in table order, whose FAD range holds fad; null for none.
const GDDiscTrack* data_track_at(std::span<const GDDiscTrack> tracks, std::uint32_t fad);

struct UserDataPiece {
  const GDDiscTrack* track = nullptr;
  std::uint32_t fad = 0;          // sector the piece comes from
  std::uint64_t file_offset = 0;  // where it starts in the image
  std::uint32_t bytes = 0;        // 1 to the logical size
};

enum class WalkStep {
  Piece,        // out holds the next piece
  Done,         // every byte has been handed out
  NoDataTrack,  // no data track holds position()
  BadGeometry,  // user size differs from the logical size, or the payload passes the sector
  SeekRange,    // the file offset does not fit a stream offset
};

// One pass over bytes bytes from byte offset of sector fad (offset below the
// logical size is the caller's check). Each call to next() gives at most the
// rest of one sector.
class UserDataWalk {
 public:
  UserDataWalk(std::span<const GDDiscTrack> tracks, std::uint32_t logical, std::uint32_t fad, std::uint32_t offset,
               std::uint32_t bytes)
      : tracks_(tracks), logical_(logical), position_(fad), offset_(offset), remaining_(bytes) {}

  WalkStep next(UserDataPiece& out);
  // The sector the walk stands on: after Done, the one after the last byte
  // read (or the same sector when a read ended inside it); after a fault, the
  // sector that failed.
  std::uint32_t position() const { return position_; }
  std::uint32_t remaining() const { return remaining_; }

 private:
  std::span<const GDDiscTrack> tracks_;
  std::uint32_t logical_;
  std::uint32_t position_;
  std::uint32_t offset_;
  std::uint32_t remaining_;
};

}  // namespace mlv::disc
