/*
 * Splits a byte range into pieces of at most one sector, looking the track up again for each
 * piece, so a range may cross tracks. A fault changes neither position nor remaining count.
 */
#include "shared/devices/disc/user_data.h"

#include <algorithm>
#include <limits>

namespace mlv::disc {

const GDDiscTrack* data_track_at(std::span<const GDDiscTrack> tracks, std::uint32_t fad) {
  for (const GDDiscTrack& t : tracks)
    if (t.mode != 0 && t.start_fad <= fad && fad <= t.end_fad) return &t;
  return nullptr;
}

WalkStep UserDataWalk::next(UserDataPiece& out) {
  if (remaining_ == 0) return WalkStep::Done;
  const GDDiscTrack* t = data_track_at(tracks_, position_);
  if (!t) return WalkStep::NoDataTrack;
  if (t->user_size != logical_ || static_cast<std::uint64_t>(t->user_offset) + t->user_size > t->sector_size)
    return WalkStep::BadGeometry;
  // With 2352-byte sectors, user offset 16, three sectors in and offset_ 100: 3 * 2352 + 16 + 100
  // = 7172.
  const std::uint64_t rel =
      static_cast<std::uint64_t>(position_ - t->start_fad) * t->sector_size + t->user_offset + offset_;
  constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Compared by subtraction, because file_base + rel could wrap.
  if (rel > limit || t->file_base > limit - rel) return WalkStep::SeekRange;
  const std::uint32_t n = std::min(t->user_size - offset_, remaining_);
  out = UserDataPiece{t, position_, t->file_base + rel, n};
  remaining_ -= n;
  if (offset_ + n == t->user_size) {
    ++position_;
    offset_ = 0;
  } else {
    offset_ += n;
  }
  return WalkStep::Piece;
}

}  // namespace mlv::disc
