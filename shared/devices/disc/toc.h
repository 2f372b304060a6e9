// The drive's 102-word table of contents, built from the mapped tracks of one
// session. The caller chooses the session.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "shared/devices/disc/disc_track.h"

namespace mlv::disc {

using maltavane_generated::GDDiscTrack;

inline constexpr std::size_t kTocWords = 102;

// The lowest (area 0) or highest (any other area) session number among the
// tracks; 0 for no tracks.
std::uint32_t toc_session_for_area(std::span<const GDDiscTrack> tracks, std::uint32_t area);

struct TocSummary {
  std::uint32_t first = 0;  // lowest track number 1..99 of the session, 0 for none
  std::uint32_t last = 0;   // highest
};

// Fills words[0..101]: 0xFFFFFFFF everywhere, then one word per track of the
// session numbered 1 to 99 (control/ADR << 24 | start FAD), and words 99 to
// 101 with the first and last track and the lead-out, when the session has
// such a track.
TocSummary build_toc_words(std::span<const GDDiscTrack> tracks, std::uint32_t session, std::uint32_t* words);

}  // namespace mlv::disc
