// The walk across user data: pieces, their file offsets and the faults.
#include <gtest/gtest.h>

#include <vector>

#include "shared/devices/disc/user_data.h"

namespace {

using maltavane_generated::GDDiscTrack;
using mlv::disc::UserDataPiece;
using mlv::disc::UserDataWalk;
using mlv::disc::WalkStep;

struct Expect {
  std::uint32_t fad;
  std::uint64_t file_offset;
  std::uint32_t bytes;
};

std::vector<Expect> pieces(UserDataWalk& w, WalkStep& end) {
  std::vector<Expect> out;
  // One piece object is refilled on each call, so its fields are copied out before the next. The
  // step that ends the loop stays in end, where the caller tells Done from a fault.
  UserDataPiece p;
  while ((end = w.next(p)) == WalkStep::Piece) out.push_back({p.fad, p.file_offset, p.bytes});
  return out;
}

// Both sector bounds of a track are inclusive and the three ranges touch: 150-152, 153-160 and
// 161-170. The cases below rely on those edges.
const std::vector<GDDiscTrack> kTracks = {
    {1, 1, 1, 150, 152, 1000, 2352, 16, 2048},  // raw sectors
    {1, 2, 0, 153, 160, 8056, 2352, 0, 2352},   // audio
    {2, 3, 1, 161, 170, 100000, 2048, 0, 2048},
};

TEST(DiscUserData, PiecesAcrossSectorsAndTracks) {
  // 2058 bytes from offset 100 of sector 151: the first piece takes the 2048 - 100 = 1948 bytes
  // left there, the second the remaining 110 from the start of sector 152.
  UserDataWalk w(kTracks, 2048, 151, 100, 2048 + 10);
  WalkStep end;
  const std::vector<Expect> got = pieces(w, end);
  ASSERT_EQ(end, WalkStep::Done);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].fad, 151u);
  EXPECT_EQ(got[0].file_offset, 1000u + 2352 + 16 + 100);
  EXPECT_EQ(got[0].bytes, 1948u);
  EXPECT_EQ(got[1].fad, 152u);
  EXPECT_EQ(got[1].file_offset, 1000u + 2 * 2352 + 16);
  EXPECT_EQ(got[1].bytes, 110u);
  EXPECT_EQ(w.position(), 152u);  // the read ended inside sector 152
}

TEST(DiscUserData, EndOnSectorBoundaryStandsOnTheNext) {
  UserDataWalk w(kTracks, 2048, 161, 0, 2 * 2048);
  WalkStep end;
  const std::vector<Expect> got = pieces(w, end);
  ASSERT_EQ(end, WalkStep::Done);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].file_offset, 100000u + 2048);
  // The second piece uses up sector 162 exactly, so the position has moved on to 163 rather than
  // staying in the sector last read.
  EXPECT_EQ(w.position(), 163u);
}

TEST(DiscUserData, ZeroBytesIsDoneAtOnce) {
  // Sector 999999 lies in no track, so Done here shows that an empty read ends without a fault
  // from the track lookup.
  UserDataWalk w(kTracks, 2048, 999999, 0, 0);
  UserDataPiece p;
  EXPECT_EQ(w.next(p), WalkStep::Done);
  EXPECT_EQ(w.position(), 999999u);
}

TEST(DiscUserData, Faults) {
  struct Case {
    std::vector<GDDiscTrack> tracks;
    std::uint32_t fad;
    std::uint32_t bytes;
    WalkStep fault;
    std::uint32_t at;
    // Pieces handed out before the fault. A walk can deliver good data first: 2049 bytes from 152
    // give one full sector, then fail on the last byte at 153.
    std::size_t pieces;
  };
  // The geometry rows hold user areas that overrun the sector: 2336 bytes in 2048, and 400 + 2048
  // = 2448 in 2352. In the last row the file base plus one 2048-byte sector passes the largest
  // signed 64-bit offset.
  const Case cases[] = {
      {kTracks, 153, 1, WalkStep::NoDataTrack, 153, 0},     // audio track
      {kTracks, 152, 2049, WalkStep::NoDataTrack, 153, 1},  // runs into the audio track
      {kTracks, 170, 4096, WalkStep::NoDataTrack, 171, 1},  // past the last track
      {{{1, 1, 1, 150, 160, 0, 2048, 0, 2336}}, 150, 1, WalkStep::BadGeometry, 150, 0},
      {{{1, 1, 1, 150, 160, 0, 2352, 400, 2048}}, 150, 1, WalkStep::BadGeometry, 150, 0},
      {{{1, 1, 1, 150, 160, 0x7FFFFFFFFFFFFFF0ull, 2048, 0, 2048}}, 151, 1, WalkStep::SeekRange, 151, 0},
  };
  for (const Case& c : cases) {
    UserDataWalk w(c.tracks, 2048, c.fad, 0, c.bytes);
    WalkStep end;
    const std::vector<Expect> got = pieces(w, end);
    EXPECT_EQ(end, c.fault) << c.fad;
    EXPECT_EQ(w.position(), c.at) << c.fad;
    EXPECT_EQ(got.size(), c.pieces) << c.fad;
  }
}

TEST(DiscUserData, FirstDataTrackInTableOrder) {
  const std::vector<GDDiscTrack> overlap = {{1, 1, 0, 150, 300, 0, 2352, 0, 2352},
                                            {1, 2, 1, 200, 300, 5000, 2048, 0, 2048},
                                            {1, 3, 1, 200, 300, 9000, 2048, 0, 2048}};
  // Sector 250 lies in all three ranges. The audio track is passed over, and of the two data
  // tracks the earlier entry wins. Sector 160 lies in the audio track alone, hence null.
  const GDDiscTrack* t = mlv::disc::data_track_at(overlap, 250);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->number, 2u);
  EXPECT_EQ(mlv::disc::data_track_at(overlap, 160), nullptr);
}

}  // namespace
