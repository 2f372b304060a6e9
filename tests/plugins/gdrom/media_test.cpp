// The media interface on a loaded map: media, tracks, sessions, user-data
// reads, the table of contents, reset and the lock's re-entry rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/plugins/gdrom/fakes.h"

namespace mlv::gdplug::test {
namespace {

// Three tracks: session 2 first in the table (raw 2352-byte sectors), then a
// data and an audio track of session 1.
constexpr std::uint64_t kImageSize = 40816 + 100;

// Checks the v1 media slots, the descriptor's reset and the re-entry rule against one mixed disc.
// Loaded writes the image and this map into its own folder and loads them, and the tests compare
// what they read with image_byte at a computed file offset. The tracks lie back to back: 10
// sectors of 2352 bytes end at 23520, 5 of 2048 at 33760 and 3 of 2352 at 40816, with 100 bytes
// spare. Some tests then change the instance directly to reach states the map alone would not
// give.
std::string two_session_map(const TempDir& t) {
  const std::string image = write_image(t, "disc.img", kImageSize);
  return t.write("disc.map", "MLV_DISC_MAP_V2\nimage=" + image +
                                 "\ntrack_count=3\nboot_track=1\n"
                                 "track.0.session=2\ntrack.0.number=1\ntrack.0.mode=1\ntrack.0.start_fad=45150\n"
                                 "track.0.end_fad=45159\ntrack.0.file_base=0\ntrack.0.sector_size=2352\n"
                                 "track.0.user_offset=16\ntrack.0.user_size=2048\n"
                                 "track.1.session=1\ntrack.1.number=2\ntrack.1.mode=1\ntrack.1.start_fad=150\n"
                                 "track.1.end_fad=154\ntrack.1.file_base=23520\ntrack.1.sector_size=2048\n"
                                 "track.1.user_size=2048\n"
                                 "track.2.session=1\ntrack.2.number=3\ntrack.2.mode=0\ntrack.2.start_fad=155\n"
                                 "track.2.end_fad=157\ntrack.2.file_base=33760\ntrack.2.sector_size=2352\n"
                                 "track.2.user_size=2352\n");
}

// The folder is a member, so it goes before the Plugin base destroys the instance. On Windows the
// open image can therefore survive; TempDir ignores that error and clears the folder at the next
// run.
struct Loaded : Plugin {
  TempDir dir;
  // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used in a
  // constructor.
  Loaded() { EXPECT_TRUE(load(two_session_map(dir))); }
};

// Expected content of n bytes at file offset from, computed from the pattern and not read back
// from disk.
std::vector<std::uint8_t> image_bytes(std::uint64_t from, std::uint64_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::uint64_t i = 0; i < n; ++i) v[i] = image_byte(from + i);
  return v;
}

TEST(GdromMedia, MediaInfo) {
  Loaded p;
  GDROMMediaInfoV1 m{};
  ASSERT_TRUE(p.v1->get_media_info(p.instance, &m));
  EXPECT_EQ(m.struct_size, 32u);
  EXPECT_EQ(m.track_count, 3u);
  // This is the zero-based place in the table, not the track number, which is 2 for the same
  // track.
  EXPECT_EQ(m.boot_track_index, 1u);
  EXPECT_EQ(m.boot_fad, 150u);
  EXPECT_EQ(m.logical_sector_size, 2048u);
  EXPECT_EQ(m.session_count, 2u);
  // The whole file counts, including the 100 bytes that belong to no track.
  EXPECT_EQ(m.image_bytes, kImageSize);
  EXPECT_FALSE(p.v1->get_media_info(p.instance, nullptr));
  EXPECT_EQ(p.in().command.current_fad, 150u);
}

TEST(GdromMedia, TracksByIndexFadAndNumber) {
  Loaded p;
  GDROMTrackInfoV1 t{};
  // Filled with a pattern so that the memcmp over the whole struct catches a field the slot left
  // unwritten, including the zero ones.
  std::memset(&t, 0xAB, sizeof t);
  ASSERT_TRUE(p.v1->get_track(p.instance, 0, &t));
  const GDROMTrackInfoV1 want0{48, 2, 1, 1, 45150, 45159, 0, 2352, 16, 2048, 0};
  EXPECT_EQ(std::memcmp(&t, &want0, sizeof t), 0);
  EXPECT_FALSE(p.v1->get_track(p.instance, 3, &t));
  EXPECT_FALSE(p.v1->get_track(p.instance, 0, nullptr));

  struct Case {
    std::uint32_t fad;
    int number;  // -1: none
  };
  // Both ends of a track are inclusive, and 154 and 155 fall to different tracks although they
  // adjoin. FADs 158 to 45149 lie in the gap between the sessions and belong to no track.
  for (const Case& c : {Case{149, -1}, Case{150, 2}, Case{154, 2}, Case{155, 3}, Case{157, 3}, Case{158, -1},
                        Case{45150, 1}, Case{45159, 1}, Case{45160, -1}}) {
    const bool found = p.v1->find_track_by_fad(p.instance, c.fad, &t);
    EXPECT_EQ(found, c.number >= 0) << c.fad;
    if (found) {
      EXPECT_EQ(static_cast<int>(t.number), c.number) << c.fad;
    }
  }
  // The lookup goes by stored number: 3 is the track at index 2, and index 0 holds number 1.
  ASSERT_TRUE(p.v1->find_track_by_number(p.instance, 3, &t));
  EXPECT_EQ(t.mode, 0u);
  EXPECT_EQ(t.file_base, 33760u);
  EXPECT_FALSE(p.v1->find_track_by_number(p.instance, 4, &t));
  EXPECT_FALSE(p.v1->find_track_by_number(p.instance, 0, &t));
}

TEST(GdromMedia, SessionsSortedByNumber) {
  Loaded p;
  p.v1->set_trace(p.instance, true);
  GDROMSessionInfoV1 s{};
  ASSERT_TRUE(p.v1->get_session(p.instance, 0, &s));
  EXPECT_EQ(s.struct_size, 24u);
  EXPECT_EQ(s.id, 1u);
  EXPECT_EQ(s.first_track, 2u);
  EXPECT_EQ(s.last_track, 3u);
  EXPECT_EQ(s.start_fad, 150u);
  EXPECT_EQ(s.end_fad, 157u);
  // The index counts places in the sorted list, so session 1 comes first although the table opens
  // with a session 2 track.
  EXPECT_EQ(p.host.last_log(), "TRACE SESSION idx=0 id=1 tracks=2-3 fad=150-157");
  ASSERT_TRUE(p.v1->get_session(p.instance, 1, &s));
  EXPECT_EQ(s.id, 2u);
  EXPECT_EQ(s.start_fad, 45150u);
  EXPECT_EQ(s.end_fad, 45159u);
  EXPECT_FALSE(p.v1->get_session(p.instance, 2, &s));
  // Two queries succeeded; the one for index 2 was refused and is not counted.
  EXPECT_EQ(p.in().session_queries, 2u);
}

TEST(GdromMedia, SessionWidening) {
  // A bare instance is enough, as build_sessions works from the track list without a host or an
  // image.
  Instance in;
  // The values are session, number, mode, start and end, in mixed order. Session 3 begins as track
  // 5 at 900-950; its second row lowers the first track to 4 and the start to 800 and raises the
  // end to 1000. No entry is made for the unused session 2.
  in.tracks = {{3, 5, 1, 900, 950}, {1, 2, 1, 300, 400}, {3, 4, 0, 800, 1000}, {1, 1, 0, 150, 299}};
  build_sessions(in);
  ASSERT_EQ(in.sessions.size(), 2u);
  EXPECT_EQ(in.sessions[0].id, 1u);
  EXPECT_EQ(in.sessions[0].first_track, 1u);
  EXPECT_EQ(in.sessions[0].last_track, 2u);
  EXPECT_EQ(in.sessions[0].start_fad, 150u);
  EXPECT_EQ(in.sessions[0].end_fad, 400u);
  EXPECT_EQ(in.sessions[1].id, 3u);
  EXPECT_EQ(in.sessions[1].first_track, 4u);
  EXPECT_EQ(in.sessions[1].last_track, 5u);
  EXPECT_EQ(in.sessions[1].start_fad, 800u);
  EXPECT_EQ(in.sessions[1].end_fad, 1000u);
}

TEST(GdromMedia, ReadsAcrossSectorsAndTracks) {
  Loaded p;
  p.v1->set_trace(p.instance, true);
  std::vector<std::uint8_t> buf(2048);
  ASSERT_TRUE(p.v1->read_bytes(p.instance, 45151, 100, 2048, buf.data(), buf.size()));
  // FAD 45151 is the second raw sector, at 2352; 16 skips to its user data and 100 is the offset.
  // That leaves 2048 - 100 = 1948 bytes, so the last 100 come from the next sector's user data and
  // the bytes between are skipped.
  std::vector<std::uint8_t> want = image_bytes(2352 + 16 + 100, 1948);
  const std::vector<std::uint8_t> tail = image_bytes(2 * 2352 + 16, 100);
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(buf, want);
  EXPECT_EQ(p.host.last_log(), "TRACE READ fad=45151 off=100 bytes=2048 sectors=2");

  std::vector<std::uint8_t> all(5 * 2048);
  ASSERT_TRUE(p.v1->read_bytes(p.instance, 150, 0, 5 * 2048, all.data(), all.size()));
  EXPECT_EQ(all, image_bytes(23520, 5 * 2048));
  EXPECT_EQ(p.in().reads, 2u);
  // Two sectors from the first read, although it asked for one sector's worth of bytes, and five
  // from the second.
  EXPECT_EQ(p.in().read_sectors, 7u);
  EXPECT_EQ(p.in().read_bytes, 2048u + 5 * 2048);
  EXPECT_EQ(p.in().command.current_fad, 150u);  // reads move no position
}

TEST(GdromMedia, ZeroByteReadCountsOneReadNoSector) {
  Loaded p;
  // A null buffer is accepted because no bytes are wanted.
  ASSERT_TRUE(p.v1->read_bytes(p.instance, 150, 0, 0, nullptr, 0));
  EXPECT_EQ(p.in().reads, 1u);
  EXPECT_EQ(p.in().read_sectors, 0u);
  EXPECT_EQ(p.in().read_bytes, 0u);
}

TEST(GdromMedia, RefusedReadsCountNothing) {
  Loaded p;
  std::vector<std::uint8_t> buf(8192, 0x5A);
  struct Case {
    const char* what;
    std::uint32_t fad, offset, bytes;
    std::uint8_t* dst;
    std::uint64_t dst_len;
  };
  EXPECT_FALSE(p.v1->read_bytes(p.instance, 150, 0, 100, buf.data(), 99));
  EXPECT_EQ(buf[0], 0x5A);  // the too-short buffer is untouched
  // FAD 154 is the last data sector, so 2048 bytes would fit and byte 2049 falls into the audio
  // track. FAD 45159 ends the disc, so 4096 bytes would need 45160.
  const Case cases[] = {
      {"null buffer", 150, 0, 1, nullptr, 100},
      {"offset at the sector size", 150, 2048, 1, buf.data(), 100},
      {"audio track", 155, 0, 16, buf.data(), 100},
      {"runs into the audio track", 154, 0, 2049, buf.data(), 8192},
      {"before the first track", 149, 0, 1, buf.data(), 100},
      {"past the last track", 45159, 0, 4096, buf.data(), 8192},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(p.v1->read_bytes(p.instance, c.fad, c.offset, c.bytes, c.dst, c.dst_len)) << c.what;
  // Two of the cases fail only in their second sector, and even then the first one is not counted.
  EXPECT_EQ(p.in().reads, 0u);
  EXPECT_EQ(p.in().read_sectors, 0u);
  EXPECT_EQ(p.in().read_bytes, 0u);
}

TEST(GdromMedia, StreamReopenedWhenClosedAndClearedWhenFailed) {
  Loaded p;
  std::vector<std::uint8_t> buf(16);
  // Closed behind the plug-in's back, so the next read has to open image_path again.
  p.in().image.close();
  ASSERT_TRUE(p.v1->read_bytes(p.instance, 150, 0, 16, buf.data(), buf.size()));
  EXPECT_EQ(buf, image_bytes(23520, 16));
  // The stream is open but marked failed; unless the flag is cleared, every later read on it would
  // fail too.
  p.in().image.setstate(std::ios::failbit);
  ASSERT_TRUE(p.v1->read_bytes(p.instance, 151, 0, 16, buf.data(), buf.size()));
  EXPECT_EQ(buf, image_bytes(23520 + 2048, 16));
  p.in().image.close();
  // Opening again has to fail now, since no file has this name.
  p.in().image_path = p.dir.path("gone.img");
  EXPECT_FALSE(p.v1->read_bytes(p.instance, 150, 0, 16, buf.data(), buf.size()));
}

TEST(GdromMedia, ShortReadFromATruncatedImage) {
  Loaded p;
  // Leaves 100 bytes of the data track's first sector, so the 2048 asked for below cannot all be
  // read.
  std::filesystem::resize_file(p.dir.path("disc.img"), 23520 + 100);
  p.in().image.close();  // the new size is seen through a fresh stream
  std::vector<std::uint8_t> buf(2048);
  EXPECT_FALSE(p.v1->read_bytes(p.instance, 150, 0, 2048, buf.data(), buf.size()));
  EXPECT_EQ(p.in().reads, 0u);
}

TEST(GdromMedia, TableOfContentsPerArea) {
  Loaded p;
  p.v1->set_trace(p.instance, true);
  std::vector<std::uint32_t> w(102, 0);
  ASSERT_TRUE(p.v1->build_toc(p.instance, 0, w.data(), 102));
  std::vector<std::uint32_t> want(102, 0xFFFFFFFFu);
  // A track's entry sits at its number minus one, with the FAD in the low 24 bits: 0x96 is 150 and
  // 0x9B is 155. The top byte is 0x41 for the data track and 0x01 for the audio one.
  want[1] = 0x41000096u;
  want[2] = 0x0100009Bu;
  // Entries 99 and 100 hold the first and last track numbers in bits 16 to 23. Entry 101 is the
  // FAD after the session's end, 157 + 1 = 158 or 0x9E, and has 0x41 on top although the last
  // track is audio.
  want[99] = 0x41020000u;
  want[100] = 0x01030000u;
  want[101] = 0x4100009Eu;
  EXPECT_EQ(w, want);
  EXPECT_EQ(p.host.last_log(), "TRACE TOC area=0 session=1 first=2 last=3");

  ASSERT_TRUE(p.v1->build_toc(p.instance, 1, w.data(), 200));
  want.assign(102, 0xFFFFFFFFu);
  // 0xB05E is 45150, and the end entry 0xB068 is 45160, one past the last FAD. The old words of
  // area 0 must be gone, so unused entries are all ones again.
  want[0] = 0x4100B05Eu;
  want[99] = 0x41010000u;
  want[100] = 0x41010000u;
  want[101] = 0x4100B068u;
  EXPECT_EQ(w, want);
  EXPECT_EQ(p.host.last_log(), "TRACE TOC area=1 session=2 first=1 last=1");
  EXPECT_EQ(p.in().toc_builds, 2u);

  std::vector<std::uint32_t> small(101, 7);
  EXPECT_FALSE(p.v1->build_toc(p.instance, 0, small.data(), 101));
  // One word short is refused before anything is written, so every 7 survives.
  EXPECT_EQ(small, std::vector<std::uint32_t>(101, 7));
  EXPECT_FALSE(p.v1->build_toc(p.instance, 0, nullptr, 102));
  EXPECT_EQ(p.in().toc_builds, 2u);
}

TEST(GdromMedia, TableOfContentsWithoutSessionsOrTracks) {
  Loaded p;
  std::vector<std::uint32_t> w(102, 0);
  p.in().sessions.clear();  // the first track's session
  ASSERT_TRUE(p.v1->build_toc(p.instance, 0, w.data(), 102));
  EXPECT_EQ(w[0], 0x4100B05Eu);
  p.in().tracks.clear();
  // Zeroed again so that the all-ones words below are known to come from this call, which succeeds
  // even without tracks.
  w.assign(102, 0);
  ASSERT_TRUE(p.v1->build_toc(p.instance, 0, w.data(), 102));
  EXPECT_EQ(w, std::vector<std::uint32_t>(102, 0xFFFFFFFFu));
  GDROMMediaInfoV1 m{};
  EXPECT_FALSE(p.v1->get_media_info(p.instance, &m));  // no tracks
}

TEST(GdromMedia, ResetUsesTheBootFad) {
  Loaded p;
  // Each field gets a value other than its reset value, so every one of them has to be restored.
  p.in().command.current_fad = 9999;
  p.in().command.status = 2;
  p.in().command.request_id = 5;
  descriptor()->reset(p.instance);
  EXPECT_EQ(p.in().command.current_fad, 150u);
  EXPECT_EQ(p.in().command.status, 0u);
  EXPECT_EQ(p.in().command.request_id, 0xFFFFFFFFu);
  EXPECT_EQ(p.in().command.next_request_id, 2u);

  Plugin empty;
  empty.in().command.current_fad = 7;
  descriptor()->reset(empty.instance);
  // With no disc there is no boot track, and the position falls back to 150, which is also this
  // disc's boot FAD above.
  EXPECT_EQ(empty.in().command.current_fad, 150u);
}

TEST(GdromMedia, SlotEnteredAgainFromAHostServiceAnswersFalseAtOnce) {
  Loaded p;
  // Tracing makes build_toc log while it still holds the lock, which is how the callback gets to
  // call back in.
  p.v1->set_trace(p.instance, true);
  int inner_calls = 0;
  // Starts true, so the false checked below must come from the inner call.
  bool inner_result = true;
  p.host.on_log = [&](const std::string&) {
    ++inner_calls;
    GDROMMediaInfoV1 m{};
    inner_result = p.v1->get_media_info(p.instance, &m);
  };
  std::vector<std::uint32_t> w(102);
  EXPECT_TRUE(p.v1->build_toc(p.instance, 0, w.data(), w.size()));
  // Removed because p outlives the locals that the callback refers to, and the calls that follow
  // must not run it.
  p.host.on_log = nullptr;
  // Exactly one call also shows that the refused inner slot logged nothing, as that would have run
  // the callback again.
  EXPECT_EQ(inner_calls, 1);
  EXPECT_FALSE(inner_result);
  EXPECT_EQ(p.in().reentries, 1u);
  GDROMMediaInfoV1 m{};
  EXPECT_TRUE(p.v1->get_media_info(p.instance, &m));  // the lock was released
}

}  // namespace
}  // namespace mlv::gdplug::test
