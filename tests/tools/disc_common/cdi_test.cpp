/*
 * Builds CDI containers and plain images in memory, parses them with read_disc_layout and compares
 * the track tables, error texts and sector contents with known values. A typical test fills a
 * CdiSpec, turns it into bytes with build_cdi and wraps them in a MemoryImage; the layout then
 * feeds find_boot_track or read_track_user_data. Several failure tests overwrite fields at offsets
 * that follow from the order in which build_cdi writes its descriptors, so a change to that order
 * has to be carried over here.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tools/disc_common/disc_image.h"
#include "tools/disc_common/disc_test_files.h"
#include "tools/disc_common/iso9660.h"

using namespace mlv_disc;
using disc_test::Bytes;
using disc_test::CdiSpec;
using disc_test::CdiTrack;

namespace {

// Returns the DiscError text so that failures can be compared as strings. Exceptions of another
// type pass through to the test.
std::string layout_error(const Bytes& b) {
  try {
    read_disc_layout(MemoryImage(b));
  } catch (const DiscError& e) {
    return e.what();
  }
  return "(no error)";
}

// Session 1: an audio track; session 2: a mode-2 track of 2336-byte sectors
// at LBA 11702 whose volume counts addresses from the start of the disc.
CdiSpec two_session_spec(std::uint32_t version) {
  CdiSpec spec;
  spec.version = version;
  CdiTrack audio;
  audio.mode = 0;
  audio.size_id = 2;
  audio.pregap = 150;
  audio.length = 302;
  audio.start_lba = 0;
  CdiTrack data;
  data.mode = 2;
  data.size_id = 1;
  data.pregap = 150;
  data.length = 1000;
  data.start_lba = 11702;
  disc_test::IsoSpec iso = disc_test::bootable_spec(disc_test::pattern(5000, 1));
  // Must equal the track's start_lba. build_iso puts the boot file at sector 19 (volume descriptor
  // 16, terminator 17, root 18) and records it as 19 + 11702 = 11721.
  iso.lba_bias = 11702;
  data.payload = disc_test::build_iso(iso).bytes;
  spec.sessions = {{audio}, {data}};
  return spec;
}

}  // namespace

TEST(CdiLayout, TwoSessionExampleInEveryVersion) {
  struct Case {
    std::uint32_t version;
    bool extras;
  } cases[] = {{kCdiVersion4, false}, {kCdiVersion5, false}, {kCdiVersion6, false},
               {kCdiVersion4, true},  {kCdiVersion5, true},  {kCdiVersion6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version << " extras " << c.extras);
    CdiSpec spec = two_session_spec(c.version);
    // The extras lengthen a descriptor by 8, 8 and 78 bytes, the last not in version 4. A parser
    // that skipped a wrong amount would lose its place before the second track, whose fields are
    // checked below.
    for (auto& s : spec.sessions)
      for (CdiTrack& t : s) t.extra1 = t.extra7 = t.extra19 = c.extras;
    const disc_test::CdiImage img = disc_test::build_cdi(spec);
    ASSERT_EQ(img.header, 3749504u);  // 452 * 2352 + 1150 * 2336
    MemoryImage image(img.bytes);
    const DiscLayout layout = read_disc_layout(image);
    EXPECT_TRUE(layout.is_cdi);
    ASSERT_EQ(layout.tracks.size(), 2u);
    const ProbeTrack& a = layout.tracks[0];
    EXPECT_EQ(a.session, 1u);
    EXPECT_EQ(a.number, 1u);
    EXPECT_EQ(a.mode, 0u);
    EXPECT_EQ(a.file_offset, 0u);
    EXPECT_EQ(a.data_base, 352800u);
    EXPECT_EQ(a.pregap, 150u);
    EXPECT_EQ(a.length, 302u);
    EXPECT_EQ(a.total, 452u);
    EXPECT_EQ(a.sector_size, 2352u);
    EXPECT_EQ(a.user_offset, 0u);
    const ProbeTrack& d = layout.tracks[1];
    EXPECT_EQ(d.session, 2u);
    EXPECT_EQ(d.number, 2u);
    EXPECT_EQ(d.mode, 2u);
    // 452 audio sectors * 2352 bytes. The track's own pregap adds 150 * 2336 = 350400 to give
    // data_base; start_lba is a disc address and plays no part in file positions.
    EXPECT_EQ(d.file_offset, 1063104u);
    EXPECT_EQ(d.data_base, 1413504u);
    EXPECT_EQ(d.start_lba, 11702u);
    EXPECT_EQ(d.length, 1000u);
    EXPECT_EQ(d.total, 1150u);
    EXPECT_EQ(d.sector_size, 2336u);
    EXPECT_EQ(d.user_offset, 8u);

    const auto r = find_boot_track(image, layout);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->track_index, 1u);
    // The recorded extents are disc addresses, so the track's start has to come off: 11721 - 11702
    // = sector 19 of the track.
    EXPECT_TRUE(r->absolute_extents);
    EXPECT_EQ(r->boot_file, disc_test::pattern(5000, 1));
  }
}

// Only 2352-byte sectors let the mode decide the offset: 16 in mode 1, 24 in mode 2, 0 for audio.
// The other two sizes have a fixed one.
TEST(CdiLayout, UserOffsetPerSectorSizeAndMode) {
  struct Case {
    std::uint32_t size_id, mode, sector_size, user_offset;
  } cases[] = {{0, 1, 2048, 0}, {0, 2, 2048, 0}, {1, 1, 2336, 8},  {1, 2, 2336, 8},
               {1, 0, 2336, 8}, {2, 0, 2352, 0}, {2, 1, 2352, 16}, {2, 2, 2352, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.size_id << " mode " << c.mode);
    CdiSpec spec;
    CdiTrack t;
    t.size_id = c.size_id;
    t.mode = c.mode;
    t.pregap = 2;
    t.length = 40;
    t.payload = disc_test::build_iso(disc_test::bootable_spec(disc_test::pattern(3000, c.size_id))).bytes;
    spec.sessions = {{t}};
    MemoryImage image(disc_test::build_cdi(spec).bytes);
    const DiscLayout layout = read_disc_layout(image);
    ASSERT_EQ(layout.tracks.size(), 1u);
    EXPECT_EQ(layout.tracks[0].sector_size, c.sector_size);
    EXPECT_EQ(layout.tracks[0].user_offset, c.user_offset);
    EXPECT_EQ(layout.tracks[0].data_base, 2u * c.sector_size);
    // every data layout reads its payload back: the scan finds the boot file
    const auto r = find_boot_track(image, layout);
    EXPECT_EQ(r.has_value(), c.mode != 0);
    if (r) {
      EXPECT_EQ(r->boot_file, disc_test::pattern(3000, c.size_id));
    }
  }
}

TEST(CdiLayout, TwoSessionsNumberTracksAcrossTheDisc) {
  CdiSpec spec;
  spec.version = kCdiVersion6;
  CdiTrack t;
  t.pregap = 0;
  t.length = 3;
  spec.sessions = {{t, t}, {t}};
  const DiscLayout layout = read_disc_layout(MemoryImage(disc_test::build_cdi(spec).bytes));
  ASSERT_EQ(layout.tracks.size(), 3u);
  const std::uint32_t sessions[] = {1, 1, 2};
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.tracks[i].number, i + 1);
    EXPECT_EQ(layout.tracks[i].session, sessions[i]);
    EXPECT_EQ(layout.tracks[i].file_offset, i * 3u * 2048);
  }
}

// Bytes that do not end in a CDI footer become one mode-1 track. 5000 bytes give 2 sectors with
// 904 left over; 7 bytes cannot even hold the eight-byte footer and give 0 sectors, which is still
// no error.
TEST(CdiLayout, PlainImageFallback) {
  struct Case {
    Bytes bytes;
    std::uint32_t sectors;
  } cases[] = {
      {Bytes(5000, 0x11), 2},
      {Bytes(7, 0x22), 0},
      {Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, 0},
      {Bytes(4096, 0), 2},
  };
  for (const Case& c : cases) {
    const DiscLayout layout = read_disc_layout(MemoryImage(c.bytes));
    EXPECT_FALSE(layout.is_cdi);
    ASSERT_EQ(layout.tracks.size(), 1u);
    const ProbeTrack& t = layout.tracks[0];
    EXPECT_EQ(t.length, c.sectors);
    EXPECT_EQ(t.total, c.sectors);
    EXPECT_EQ(t.mode, 1u);
    EXPECT_EQ(t.sector_size, 2048u);
    EXPECT_EQ(t.data_base, 0u);
    EXPECT_EQ(t.start_lba, 0u);
  }
  EXPECT_EQ(layout_error(Bytes{}), "Input image is empty");
}

TEST(CdiLayout, PlainImageTailBelongsToNoSector) {
  Bytes b(5000);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
  MemoryImage image(b);
  const ProbeTrack t = read_disc_layout(image).tracks[0];
  EXPECT_EQ(read_track_user_data(image, t, 1, 2048).size(), 2048u);
  // Sector 2 would start at 4096, where the file still has 904 bytes, but the track ends there. A
  // read that reaches into this tail returns nothing, not a shortened result.
  EXPECT_TRUE(read_track_user_data(image, t, 2, 1).empty());
  EXPECT_TRUE(read_track_user_data(image, t, 1, 2049).empty());
}

TEST(CdiLayout, Version6HeaderCountsBackFromTheEnd) {
  // 500,000 bytes, header value 1,000: the metadata starts at 499,000.
  Bytes b(500000, 0);
  disc_test::put_le16(b, 499000, 0);  // session count 0 there
  disc_test::put_le16(b, 0, 1);       // a plausible count elsewhere
  disc_test::put_le32(b, 499992, kCdiVersion6);
  disc_test::put_le32(b, 499996, 1000);
  EXPECT_EQ(layout_error(b), "Implausible CDI session count");
  // With a count of 1 here the error moves on to the track count at 499002. That proves the
  // position: taken as an absolute offset, 1000 would still point at zeros and repeat the session
  // message.
  disc_test::put_le16(b, 499000, 1);
  disc_test::put_le16(b, 499002, 0);
  EXPECT_EQ(layout_error(b), "Implausible CDI track count");
}

TEST(CdiLayout, BrokenTablesGiveTheirMessages) {
  const Bytes good = disc_test::build_cdi(two_session_spec(kCdiVersion5)).bytes;
  const std::size_t n = good.size();
  const std::size_t h = 3749504;
  // A descriptor opens with a 4-byte value, so mark 1 begins at +4 and mark 2 at +14, ten bytes
  // each.
  const std::size_t first_desc = h + 4;  // session count, track count
  struct Case {
    const char* what;
    std::function<void(Bytes&)> patch;
    std::string message;
  } cases[] = {
      {"header zero", [&](Bytes& b) { disc_test::put_le32(b, n - 4, 0); }, "CDI header value is zero"},
      {"header at the footer", [&](Bytes& b) { disc_test::put_le32(b, n - 4, static_cast<std::uint32_t>(n - 8)); },
       "CDI metadata header lies outside image"},
      {"v6 header beyond the file",
       [&](Bytes& b) {
         // Version 6 counts back from the end, so n + 10 points ten bytes before the start of the
         // file.
         disc_test::put_le32(b, n - 8, kCdiVersion6);
         disc_test::put_le32(b, n - 4, static_cast<std::uint32_t>(n + 10));
       },
       "CDI metadata header lies outside image"},
      {"session count 100", [&](Bytes& b) { disc_test::put_le16(b, h, 100); }, "Implausible CDI session count"},
      {"track count 0", [&](Bytes& b) { disc_test::put_le16(b, h + 2, 0); }, "Implausible CDI track count"},
      {"mark 1", [&](Bytes& b) { b[first_desc + 4 + 2] = 7; }, "CDI track mark #1 missing"},
      {"mark 2", [&](Bytes& b) { b[first_desc + 14 + 9] = 0; }, "CDI track mark #2 missing"},
      {"track table short of the data",
       [&](Bytes& b) {
         // Removing one audio sector and moving the header back by the same 2352 bytes keeps the
         // tables readable. Only their sum is wrong: they describe one sector more than the
         // container holds.
         b.erase(b.begin() + 100, b.begin() + 100 + 2352);
         disc_test::put_le32(b, b.size() - 4, static_cast<std::uint32_t>(h - 2352));
       },
       "CDI track table does not match container data length"},
      {"metadata cut off",
       [&](Bytes& b) {
         // keep the footer, drop the second session's descriptor
         Bytes foot(b.end() - 8, b.end());
         // 46 bytes of the first descriptor remain, which ends inside the 19 zero bytes after the
         // track name. The footer is copied beforehand because the resize discards it.
         b.resize(h + 50);
         b.insert(b.end(), foot.begin(), foot.end());
       },
       "Unexpected end of CDI metadata"},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.patch(b);
    EXPECT_EQ(layout_error(b), c.message) << c.what;
  }
}

// In the first case both values are bad and the size id must win, although the mode is stored 40
// bytes earlier. The last case claims 2352-byte sectors over 2048 bytes of data, so the mode error
// must also come before the comparison with the container length.
TEST(CdiLayout, UnsupportedSectorSizeIsReportedBeforeTheMode) {
  struct Case {
    std::uint32_t size_id, mode;
    std::string message;
  } cases[] = {{3, 7, "Unsupported CDI sector-size id 3"},
               {9, 1, "Unsupported CDI sector-size id 9"},
               {0, 7, "Unsupported CDI track mode 7"},
               {2, 3, "Unsupported CDI track mode 3"}};
  for (const Case& c : cases) {
    CdiSpec spec;
    CdiTrack t;
    t.pregap = 0;
    t.length = 1;
    t.mode = 1;
    spec.sessions = {{t}};
    Bytes b = disc_test::build_cdi(spec).bytes;
    // patch the descriptor's mode and size id (name "track.iso", no extras)
    const std::size_t d = 2048 + 4;
    // The terms follow the writes in build_cdi: first value, two marks, zeros, name length, the
    // 9-character name and so on. They add up to d + 77 = 2129; another name length or an extra
    // would shift it.
    const std::size_t mode_at = d + 4 + 20 + 4 + 1 + 9 + 19 + 4 + 2 + 4 + 4 + 6;
    const std::size_t id_at = mode_at + 4 + 12 + 4 + 4 + 16;
    disc_test::put_le32(b, mode_at, c.mode);
    disc_test::put_le32(b, id_at, c.size_id);
    EXPECT_EQ(layout_error(b), c.message);
  }
}

TEST(CdiLayout, MoreThan99TracksFail) {
  CdiSpec spec;
  // Without sector data the metadata starts at 0. A version 5 footer would store that 0 and fail
  // as "CDI header value is zero", while version 6 stores the distance from the end.
  spec.version = kCdiVersion6;  // the header may then sit at offset 0
  CdiTrack t;
  t.pregap = 0;
  t.length = 0;
  spec.sessions = {std::vector<CdiTrack>(60, t), std::vector<CdiTrack>(40, t)};
  EXPECT_EQ(layout_error(disc_test::build_cdi(spec).bytes), "CDI contains more than 99 tracks");
  spec.sessions[1].pop_back();
  // 99 tracks of no data: the table matches only a header at offset 0
  Bytes b = disc_test::build_cdi(spec).bytes;
  EXPECT_EQ(read_disc_layout(MemoryImage(b)).tracks.size(), 99u);
}

TEST(TrackReader, PayloadsOfRawSectors) {
  CdiSpec spec;
  CdiTrack t;
  t.size_id = 2;
  t.mode = 1;
  t.pregap = 3;
  t.length = 200;
  t.payload = disc_test::pattern(200 * 2048, 9);
  spec.sessions = {{t}};
  MemoryImage image(disc_test::build_cdi(spec).bytes);
  const ProbeTrack track = read_disc_layout(image).tracks[0];
  // Equality shows that the 16 bytes before and the 288 bytes after the user data of each
  // 2352-byte sector were dropped, and that the pregap was skipped.
  const Bytes all = read_track_user_data(image, track, 0, 200 * 2048);
  EXPECT_EQ(all, t.payload);
  const Bytes part = read_track_user_data(image, track, 150, 5000);
  EXPECT_EQ(part, Bytes(t.payload.begin() + 150 * 2048, t.payload.begin() + 150 * 2048 + 5000));
  // Sector 199 is the last, so 4096 bytes would need one more. The result is empty even though
  // 2048 bytes could be had.
  EXPECT_TRUE(read_track_user_data(image, track, 199, 4096).empty());
  EXPECT_TRUE(read_track_user_data(image, track, -1, 16).empty());
  EXPECT_TRUE(read_track_user_data(image, track, 0, 0).empty());
  EXPECT_TRUE(read_track_user_data(image, track, 200, 1).empty());
  ProbeTrack audio = track;
  audio.mode = 0;
  EXPECT_TRUE(read_track_user_data(image, audio, 0, 16).empty());
  ProbeTrack odd = track;
  odd.user_offset = 400;  // 2352 < 400 + 2048
  EXPECT_TRUE(read_track_user_data(image, odd, 0, 16).empty());
}

TEST(TrackReader, ClaimedSizesBeyondTheImageReadNothing) {
  // A track that claims more sectors than the file holds.
  Bytes b(10 * 2048, 0x5A);
  MemoryImage image(b);
  ProbeTrack t;
  t.length = 0xFFFFFFFFu;
  // The claimed length allows this read and the next, so the image size must be the limit: sector
  // 9 ends exactly at byte 20480, and one byte more gives nothing.
  EXPECT_EQ(read_track_user_data(image, t, 9, 2048).size(), 2048u);
  EXPECT_TRUE(read_track_user_data(image, t, 9, 2049).empty());
  EXPECT_TRUE(read_track_user_data(image, t, 0, 0xFFFFFFFFu).empty());
  // 4096 below 2^64, so adding the sector's offset overflows 64 bits. The read must still come
  // back empty.
  t.data_base = 0xFFFFFFFFFFFFF000ull;
  EXPECT_TRUE(read_track_user_data(image, t, 0x7FFFFFFF, 16).empty());
}

// Raw reads are cut at the end of the image, unlike track reads, which give all or nothing. The
// offset 2^40 would become 0 if narrowed to 32 bits and then wrongly return a byte.
TEST(ImageBytes, ShortAtTheEndAndEmptyBeyond) {
  MemoryImage image(Bytes{1, 2, 3, 4, 5});
  EXPECT_EQ(read_image_bytes(image, 3, 10), (Bytes{4, 5}));
  EXPECT_TRUE(read_image_bytes(image, 5, 1).empty());
  EXPECT_TRUE(read_image_bytes(image, 1ull << 40, 1).empty());
  EXPECT_EQ(read_image_bytes(image, 0, 5), (Bytes{1, 2, 3, 4, 5}));
}

TEST(CdiLayout, AudioPayloadLandsAfterThePregapSectorForSector) {
  CdiSpec spec = two_session_spec(kCdiVersion5);
  CdiTrack& audio = spec.sessions[0][0];
  audio.length = 3;
  audio.payload = disc_test::pattern(2 * 2352 + 100, 7);  // the third sector is short
  const disc_test::CdiImage img = disc_test::build_cdi(spec);
  const DiscLayout layout = read_disc_layout(MemoryImage(img.bytes));
  ASSERT_EQ(layout.tracks.size(), 2u);
  const ProbeTrack& a = layout.tracks[0];
  ASSERT_EQ(a.data_base, 150u * 2352);
  for (std::size_t i = 0; i < a.data_base; ++i) ASSERT_EQ(img.bytes[i], 0) << i;  // a silent pregap
  for (std::size_t i = 0; i < audio.payload.size(); ++i) ASSERT_EQ(img.bytes[a.data_base + i], audio.payload[i]) << i;
  // 100 payload bytes and then 2252 zeros fill the third sector: once a payload is given,
  // build_cdi pads with silence, not with its counting pattern.
  for (std::size_t i = audio.payload.size(); i < 3 * 2352; ++i) ASSERT_EQ(img.bytes[a.data_base + i], 0) << i;
  EXPECT_EQ(layout.tracks[1].file_offset, 153u * 2352);
}
