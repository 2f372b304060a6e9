// The table of contents built from mapped tracks, one session at a time.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "shared/devices/disc/toc.h"

namespace {

using maltavane_generated::GDDiscTrack;
using mlv::disc::build_toc_words;
using mlv::disc::kTocWords;
using mlv::disc::toc_session_for_area;

GDDiscTrack track(std::uint32_t session, std::uint32_t number, std::uint32_t mode, std::uint32_t start,
                  std::uint32_t end) {
  return GDDiscTrack{session, number, mode, start, end, 0, 2048, 0, 2048};
}

TEST(DiscToc, AreaChoosesLowestOrHighestSession) {
  // The sessions are out of order on purpose, so taking the first or last entry would fail.
  const std::vector<GDDiscTrack> tracks = {track(2, 3, 1, 45150, 50000), track(1, 1, 1, 150, 999),
                                           track(3, 4, 0, 60000, 61000)};
  EXPECT_EQ(toc_session_for_area(tracks, 0), 1u);
  EXPECT_EQ(toc_session_for_area(tracks, 1), 3u);
  // Area 0 selects the lowest session; 1 and 7 both select the highest.
  EXPECT_EQ(toc_session_for_area(tracks, 7), 3u);
  EXPECT_EQ(toc_session_for_area({}, 0), 0u);
}

TEST(DiscToc, WordsOfOneSession) {
  const std::vector<GDDiscTrack> tracks = {track(1, 1, 1, 150, 999), track(1, 2, 0, 1000, 1999),
                                           track(2, 3, 1, 45150, 50000)};
  std::array<std::uint32_t, kTocWords> w{};
  const mlv::disc::TocSummary s = build_toc_words(tracks, 1, w.data());
  EXPECT_EQ(s.first, 1u);
  EXPECT_EQ(s.last, 2u);
  // The top byte is 0x41 for the data track and 0x01 for the audio track, and the low 24 bits hold
  // the start FAD: 150 is 0x96.
  EXPECT_EQ(w[0], 0x41000096u);
  EXPECT_EQ(w[1], 0x010003E8u);
  for (std::size_t i = 2; i < 99; ++i) EXPECT_EQ(w[i], 0xFFFFFFFFu) << i;
  EXPECT_EQ(w[99], 0x41010000u);
  EXPECT_EQ(w[100], 0x01020000u);
  // The lead-out is 1999 + 1 = 2000 = 0x7D0, and its top byte is 0x41 although the last track is
  // audio.
  EXPECT_EQ(w[101], 0x410007D0u);  // lead-out after the last track's end

  // The array is reused unchanged, so this also shows that entries of the earlier session are
  // overwritten with 0xFFFFFFFF.
  const mlv::disc::TocSummary high = build_toc_words(tracks, 2, w.data());
  EXPECT_EQ(high.first, 3u);
  EXPECT_EQ(w[0], 0xFFFFFFFFu);
  EXPECT_EQ(w[2], 0x4100B05Eu);
  EXPECT_EQ(w[99], 0x41030000u);
  EXPECT_EQ(w[101], 0x4100C351u);
}

TEST(DiscToc, EdgeNumbersAndLeadOut) {
  struct Case {
    GDDiscTrack t;
    std::uint32_t lead_out_word;  // 0: no entry at all
  };
  // An end of 0xFFFFFF has no 24-bit successor and stays. In the last row 0x1FFFFFE is cut to
  // 0xFFFFFE, and adding one gives 0xFFFFFF.
  const Case cases[] = {
      {track(1, 0, 1, 150, 200), 0},                              // number 0 is not listed
      {track(1, 100, 1, 150, 200), 0},                            // nor 100
      {track(1, 99, 1, 150, 0xFFFFFF), 0x41FFFFFFu},              // the end FAD's top stays
      {track(1, 5, 1, 0x1000000 + 150, 0x1FFFFFE), 0x41FFFFFFu},  // 24-bit FADs
  };
  for (const Case& c : cases) {
    std::array<std::uint32_t, kTocWords> w{};
    const mlv::disc::TocSummary s = build_toc_words(std::vector<GDDiscTrack>{c.t}, 1, w.data());
    if (c.lead_out_word == 0) {
      EXPECT_EQ(s.first, 0u);
      // With no listable track, the first, last and lead-out words stay unset as well.
      for (std::uint32_t v : w) EXPECT_EQ(v, 0xFFFFFFFFu);
      continue;
    }
    EXPECT_EQ(s.first, c.t.number);
    EXPECT_EQ(w[c.t.number - 1], 0x41000000u | (c.t.start_fad & 0xFFFFFFu));
    EXPECT_EQ(w[101], c.lead_out_word);
  }
}

}  // namespace
