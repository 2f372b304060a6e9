/*
 * Picks a session and lays out its tracks as table of contents words. One pass fills the track
 * words and finds the lowest and highest track, from which the three closing words follow.
 */
#include "shared/devices/disc/toc.h"

#include <algorithm>

namespace mlv::disc {
namespace {

// High four bits 4 for data or 0 for audio, low four bits ADR 1.
constexpr std::uint32_t control_adr(const GDDiscTrack& t) { return t.mode != 0 ? 0x41u : 0x01u; }

}  // namespace

std::uint32_t toc_session_for_area(std::span<const GDDiscTrack> tracks, std::uint32_t area) {
  if (tracks.empty()) return 0;
  std::uint32_t session = tracks.front().session;
  for (const GDDiscTrack& t : tracks) session = area == 0 ? std::min(session, t.session) : std::max(session, t.session);
  return session;
}

TocSummary build_toc_words(std::span<const GDDiscTrack> tracks, std::uint32_t session, std::uint32_t* words) {
  std::fill(words, words + kTocWords, 0xFFFFFFFFu);
  const GDDiscTrack* first = nullptr;
  const GDDiscTrack* last = nullptr;
  for (const GDDiscTrack& t : tracks) {
    if (t.session != session || t.number < 1 || t.number > 99) continue;
    // Track 1 goes to word 0 and track 99 to word 98. For a repeated number the later entry wins.
    words[t.number - 1] = control_adr(t) << 24 | (t.start_fad & 0xFFFFFFu);
    if (!first || t.number < first->number) first = &t;
    if (!last || t.number > last->number) last = &t;
  }
  if (!first) return {};
  words[99] = control_adr(*first) << 24 | (first->number & 0xFFu) << 16;
  words[100] = control_adr(*last) << 24 | (last->number & 0xFFu) << 16;
  // One past the inclusive end, so 1999 gives 2000; 0xFFFFFF stays, as adding one would wrap it to
  // 0.
  const std::uint32_t lead_out = last->end_fad == 0xFFFFFFu ? 0xFFFFFFu : ((last->end_fad + 1) & 0xFFFFFFu);
  words[101] = 0x41u << 24 | lead_out;
  return {first->number, last->number};
}

}  // namespace mlv::disc
