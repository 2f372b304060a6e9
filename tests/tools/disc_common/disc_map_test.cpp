/*
 * Checks the disc map writer and reader against fixed text and against each other. The writer
 * tests turn probe tracks into map text, compare its lines and hand some of it back to the reader.
 * Reader tests go through build(), which parses a text, asks for its image path and lays out the
 * tracks for a given image size without touching a file; the last two write real files and call
 * load_disc_map instead. Many cases append lines to one good V2 map: the parser keeps the last
 * value of a repeated key, so an appended line overrides the earlier one.
 */
#include "tools/disc_common/disc_map.h"

#include <gtest/gtest.h>

#include "file_fixtures.h"
#include "tools/disc_common/disc_map_writer.h"
#include "tools/disc_common/disc_test_files.h"

using namespace mlv_disc;
using disc_test::Bytes;

namespace {

// Outcome of one build() call: either layout is set, or fault and message are. The layout is
// assigned in the last step of the try block, so a DiscMapError from any step leaves it empty.
struct Loaded {
  std::optional<DiscMapLayout> layout;
  std::optional<DiscMapFault> fault;
  std::string message;
};

Loaded build(const std::string& text, std::uint64_t image_size) {
  Loaded out;
  try {
    const DiscMapText map = parse_disc_map_text(text);
    // The returned path is dropped. The call matters here through the error it can raise, so that
    // a map without a usable image key ends in a fault before its tracks are laid out.
    disc_map_image(map);
    out.layout = build_disc_map_layout(map, image_size);
  } catch (const DiscMapError& e) {
    out.fault = e.fault();
    out.message = e.what();
  }
  return out;
}

// A two-track V2 map over an image of 10,000 sectors of 2048 bytes.
std::string v2_map(const std::string& extra = "", const std::string& track1_mode = "1") {
  // clang-format off
  return "MLV_DISC_MAP_V2\n"
         "image=disc.iso\n"
         "logical_sector_size=2048\n"
         "boot_track=1\n"
         "track_count=2\n"
         "track.0.mode=0\n"
         "track.0.start_fad=150\n"
         "track.0.end_fad=449\n"
         "track.0.file_base=0\n"
         "track.0.sector_size=2352\n"
         "track.0.user_size=2352\n"
         "track.1.mode=" + track1_mode + "\n"
         "track.1.start_fad=1000\n"
         "track.1.end_fad=1999\n"
         "track.1.file_base=1000000\n"
         "track.1.sector_size=2048\n"
         "track.1.user_size=2048\n" +
         extra;
  // clang-format on
}

// 20,480,000 bytes. Track 1 of the sample map takes 1000 sectors of 2048 bytes from byte 1,000,000
// and ends at 3,048,000, well inside, so a case about the image end has to move the base or the
// last FAD.
constexpr std::uint64_t kImage = 10000ull * 2048;

// Swaps the first match in a copy of s. Cases need it to remove or rename a key, which appending a
// line cannot do. Text that is not found fails the test, so a misspelt pattern cannot quietly
// leave the good map in place.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// Sets just the three fields these writer tests vary; the rest of the result keeps its defaults.
ProbeResult probe_result(std::uint64_t boot_track, const std::string& volume, const std::string& title) {
  ProbeResult r;
  r.track_index = boot_track;
  r.volume_id = volume;
  r.title = title;
  return r;
}

}  // namespace

TEST(DiscMapWriter, PlainIsoOf3000000Bytes) {
  const std::string dir = disc_test::test_dir();
  Bytes iso = disc_test::build_iso(disc_test::bootable_spec(disc_test::pattern(4000, 1))).bytes;
  // 3,000,000 / 2048 is 1464.8, so the size ends inside a sector. The part sector is not counted:
  // 1464 whole sectors from FAD 0 give the end_fad of 1463 expected below.
  iso.resize(3000000);
  const std::string image_path = dir + "/disc.iso";
  disc_test::write_file(image_path, iso);
  // The scan runs on the bytes in memory, while the map refers to the file on disk. Both hold the
  // same data, so the layout also fits when load_disc_map opens the file.
  MemoryImage image(iso);
  const DiscLayout layout = read_disc_layout(image);
  const auto r = find_boot_track(image, layout);
  ASSERT_TRUE(r);
  write_disc_map_v2(dir + "/disc.map", image_path, layout.tracks, *r);
  // The test folder is relative to the working folder, but the writer is expected to store an
  // absolute path, so the expected text is built from the resolved one.
  std::string abs;
  ASSERT_TRUE(platform::absolute_path(image_path, abs));
  // clang-format off
  EXPECT_EQ(disc_test::read_text(dir + "/disc.map"),
            "MLV_DISC_MAP_V2\n"
            "image=" + abs + "\n"
            "logical_sector_size=2048\n"
            "boot_track=0\n"
            "volume=MLV_TEST\n"
            "title=MALTAVANE TEST DISC\n"
            "track_count=1\n"
            "track.0.session=1\n"
            "track.0.number=1\n"
            "track.0.mode=1\n"
            "track.0.start_fad=0\n"
            "track.0.end_fad=1463\n"
            "track.0.file_base=0\n"
            "track.0.sector_size=2048\n"
            "track.0.user_offset=0\n"
            "track.0.user_size=2048\n");
  // clang-format on
  // and the reader takes it as written
  std::string read_image;
  const DiscMapLayout m = load_disc_map(dir + "/disc.map", &read_image);
  EXPECT_EQ(read_image, abs);
  ASSERT_EQ(m.tracks.size(), 1u);
  EXPECT_EQ(m.tracks[0].end_fad, 1463u);
  EXPECT_EQ(m.boot_track, 0u);
}

// Checks the arithmetic from probe fields to map keys. Both start FADs lie 150 above start_lba (0
// gives 150, 11702 gives 11852), and the end is the last sector itself: 150 + 302 - 1 = 451 and
// 11852 + 1000 - 1 = 12851.
TEST(DiscMapWriter, TwoSessionCdiTracks) {
  ProbeTrack audio;
  audio.session = 1;
  audio.number = 1;
  audio.mode = 0;
  audio.start_lba = 0;
  audio.pregap = 150;
  audio.length = 302;
  audio.total = 452;
  audio.sector_size = 2352;
  // The pregap of 150 sectors comes first in the file: 150 * 2352 = 352,800. This is the value
  // that must appear as file_base.
  audio.data_base = 352800;
  ProbeTrack data;
  data.session = 2;
  data.number = 2;
  data.mode = 2;
  data.start_lba = 11702;
  data.pregap = 150;
  data.length = 1000;
  data.total = 1150;
  data.sector_size = 2336;
  data.user_offset = 8;
  // The audio track fills 452 * 2352 = 1,063,104 bytes, so this track's pregap starts there.
  // Another 150 * 2336 = 350,400 bytes lead to data_base, 1,413,504. The two offsets differ so
  // that the test can tell which one the writer uses.
  data.file_offset = 1063104;
  data.data_base = 1413504;
  ProbeTrack empty = data;
  empty.number = 3;
  // With no sectors, start + length - 1 would put the end one below the start, which the reader
  // refuses as bad geometry. The writer is expected to repeat the start instead, 11852 for both.
  empty.length = 0;
  const std::string text = format_disc_map_v2("/x/disc.cdi", {audio, data, empty}, probe_result(1, "", ""));
  // Empty names still get their lines, with nothing after the equals sign.
  EXPECT_NE(text.find("volume=\ntitle=\n"), std::string::npos);
  EXPECT_NE(text.find("track.0.session=1\ntrack.0.number=1\ntrack.0.mode=0\ntrack.0.start_fad=150\n"
                      "track.0.end_fad=451\ntrack.0.file_base=352800\ntrack.0.sector_size=2352\n"
                      "track.0.user_offset=0\ntrack.0.user_size=2352\n"),
            std::string::npos);
  EXPECT_NE(text.find("track.1.session=2\ntrack.1.number=2\ntrack.1.mode=2\ntrack.1.start_fad=11852\n"
                      "track.1.end_fad=12851\ntrack.1.file_base=1413504\ntrack.1.sector_size=2336\n"
                      "track.1.user_offset=8\ntrack.1.user_size=2048\n"),
            std::string::npos);
  EXPECT_NE(text.find("track.2.start_fad=11852\ntrack.2.end_fad=11852\n"), std::string::npos);
  EXPECT_NE(text.find("boot_track=1\n"), std::string::npos);
  EXPECT_NE(text.find("track_count=3\n"), std::string::npos);
}

// Names read from a disc go into a format of one key per line where a later key wins. A line break
// kept inside the volume or title would therefore start a new line able to override image or
// boot_track, both written earlier. Control characters are dropped without a substitute, so VOL
// and image= run together as one value.
TEST(DiscMapWriter, DiscTextCannotAddKeys) {
  const std::string text = format_disc_map_v2("/x/d.iso", {ProbeTrack{}},
                                              probe_result(0, "VOL\nimage=/etc/passwd", "T\r\nboot_track=7\x7F"));
  EXPECT_NE(text.find("\nvolume=VOLimage=/etc/passwd\n"), std::string::npos);
  EXPECT_NE(text.find("\ntitle=Tboot_track=7\n"), std::string::npos);
  // The round trip shows what counts: the parser still sees the image and boot track the writer
  // was given.
  const DiscMapText map = parse_disc_map_text(text);
  EXPECT_EQ(*map.find("image"), "/x/d.iso");
  EXPECT_EQ(*map.find("boot_track"), "0");
  // 8-bit title bytes stay as they are
  EXPECT_EQ(strip_control_chars("Caf\xE9\t!"), "Caf\xE9!");
}

TEST(DiscMapWriter, FailuresLeaveNothing) {
  const std::string dir = disc_test::test_dir();
  try {
    write_disc_map_v2(dir + "/no/such/folder/d.map", "d.iso", {ProbeTrack{}}, probe_result(0, "", ""));
    // FAIL() returns from the test body and throws no DiscError, so the handler below does not
    // swallow it. The second half of the test is then skipped.
    FAIL() << "no error";
  } catch (const DiscError& e) {
    EXPECT_STREQ(e.what(), "Unable to create disc map");
  }
  try {
    // A path is refused where a title is merely stripped, because a path with characters removed
    // would name a different file.
    write_disc_map_v2(dir + "/d.map", "bad\nname.iso", {ProbeTrack{}}, probe_result(0, "", ""));
    FAIL() << "no error";
  } catch (const DiscError& e) {
    EXPECT_STREQ(e.what(), "Disc image path contains a line break");
  }
  // test_dir() clears the folder's files at the start, so a map found here could not be left from
  // an earlier run.
  EXPECT_FALSE(platform::file_exists(dir + "/d.map"));
}

TEST(DiscMapReader, AcceptsTheV2Example) {
  const Loaded l = build(v2_map(), kImage);
  ASSERT_TRUE(l.layout) << l.message;
  ASSERT_EQ(l.layout->tracks.size(), 2u);
  // The sample map has no session, number or user_offset keys. The expected values show the
  // defaults: session 1, number equal to index + 1, and offset 0.
  const DiscMapTrack a{1, 1, 0, 150, 449, 0, 2352, 0, 2352};
  const DiscMapTrack d{1, 2, 1, 1000, 1999, 1000000, 2048, 0, 2048};
  EXPECT_EQ(l.layout->tracks[0], a);
  EXPECT_EQ(l.layout->tracks[1], d);
  EXPECT_EQ(l.layout->boot_track, 1u);
  EXPECT_FALSE(l.layout->renumbered);
}

TEST(DiscMapReader, LineEndsAndKeys) {
  std::string crlf;
  for (char c : v2_map()) {
    // Puts a CR before each LF, turning the sample into CR LF text that must give the same tracks.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const Loaded a = build(crlf, kImage);
  ASSERT_TRUE(a.layout) << a.message;
  EXPECT_EQ(a.layout->tracks, build(v2_map(), kImage).layout->tracks);
  // last line without its line end, comments are keys, lines without '=' pass
  const Loaded b = build(v2_map("# note\nnothing here\n\nboot_track=1"), kImage);
  EXPECT_TRUE(b.layout) << b.message;

  // Three parser rules in one text: the last value of a repeated key wins, the split is at the
  // first equals sign so the value may contain more, and blanks around a key belong to it, which
  // makes "x " and "x" different keys.
  const DiscMapText m = parse_disc_map_text("MLV_DISC_MAP_V2\nimage=a\nimage=b=c\nx =1\n");
  EXPECT_EQ(*m.find("image"), "b=c");
  EXPECT_EQ(*m.find("x "), "1");
  EXPECT_EQ(m.find("x"), nullptr);
}

// Each row breaks one thing and expects the fault for it, which also fixes the order of the
// checks. A count of 100 is refused as a count, while 99 passes that check and fails with
// BadNumber because the keys of the third track are missing.
TEST(DiscMapReader, RejectedFiles) {
  struct Case {
    const char* what;
    std::string text;
    // Some rows sit just past a limit. A payload of 2352 at offset 16 needs 2368 bytes in a
    // 2352-byte sector. An end_fad of 10511 asks for 9512 sectors, but the 19,480,000 bytes after
    // the base hold 9511 whole ones. A base of 20,480,000 equals the image size and leaves no room
    // at all.
    DiscMapFault fault;
  } cases[] = {
      {"empty", "", DiscMapFault::Empty},
      {"V3", "MLV_DISC_MAP_V3\nimage=a\n", DiscMapFault::UnsupportedFormat},
      {"trailing blank", "MLV_DISC_MAP_V2 \nimage=a\n", DiscMapFault::UnsupportedFormat},
      {"byte-order mark", "\xEF\xBB\xBFMLV_DISC_MAP_V2\nimage=a\n", DiscMapFault::UnsupportedFormat},
      {"empty first line", "\nMLV_DISC_MAP_V2\n", DiscMapFault::UnsupportedFormat},
      {"no image", replace(v2_map(), "image=disc.iso\n", ""), DiscMapFault::NoImagePath},
      {"empty image", replace(v2_map(), "image=disc.iso", "image="), DiscMapFault::NoImagePath},
      {"blank before =", replace(v2_map(), "image=", "image ="), DiscMapFault::NoImagePath},
      {"logical 2352", v2_map("logical_sector_size=2352\n"), DiscMapFault::V2LogicalSectorSize},
      {"track_count 0", v2_map("track_count=0\n"), DiscMapFault::V2TrackCount},
      {"track_count 257", v2_map("track_count=257\n"), DiscMapFault::V2TrackCount},
      {"track_count 100", v2_map("track_count=100\n"), DiscMapFault::V2TrackCount},
      {"track_count 99 with two tracks", v2_map("track_count=99\n"), DiscMapFault::BadNumber},
      {"track_count absent", replace(v2_map(), "track_count=2\n", ""), DiscMapFault::V2TrackCount},
      {"mode 7", v2_map("", "7"), DiscMapFault::TrackMode},
      {"mode 3 on the audio track", v2_map("track.0.mode=3\n"), DiscMapFault::TrackMode},
      {"end before start", v2_map("track.1.end_fad=999\n"), DiscMapFault::TrackGeometry},
      {"sector size 0", v2_map("track.1.sector_size=0\n"), DiscMapFault::TrackGeometry},
      {"audio payload past its sector", v2_map("track.0.user_offset=16\n"), DiscMapFault::TrackGeometry},
      {"data payload 2352", v2_map("track.1.sector_size=2352\ntrack.1.user_size=2352\n"), DiscMapFault::TrackPayload},
      {"base at the end", v2_map("track.1.file_base=20480000\n"), DiscMapFault::TrackOutsideImage},
      {"one sector too many", v2_map("track.1.end_fad=10511\n"), DiscMapFault::TrackOutsideImage},
      {"boot audio", v2_map("boot_track=0\n"), DiscMapFault::BootTrack},
      {"boot = count", v2_map("boot_track=2\n"), DiscMapFault::BootTrack},
      {"required key absent", replace(v2_map(), "track.1.user_size=2048\n", ""), DiscMapFault::BadNumber},
      {"empty number", v2_map("track.1.mode=\n"), DiscMapFault::BadNumber},
      {"number too wide", v2_map("track.1.start_fad=4294967296\n"), DiscMapFault::BadNumber},
      {"letters", v2_map("track_count=abc\n"), DiscMapFault::BadNumber},
      {"V1 sector size", "MLV_DISC_MAP_V1\nimage=a\nsector_size=2352\n", DiscMapFault::V1SectorSize},
      {"V1 base outside", "MLV_DISC_MAP_V1\nimage=a\niso_base=20480000\n", DiscMapFault::V1IsoBaseOutside},
  };
  for (const Case& c : cases) {
    const Loaded l = build(c.text, kImage);
    // Must be an ASSERT: the next line dereferences the fault, which is empty if the map was
    // accepted.
    ASSERT_TRUE(l.fault) << c.what;
    EXPECT_EQ(*l.fault, c.fault) << c.what << ": " << l.message;
  }
}

// The index in a message counts from 0, as in the track.N keys, and is not the track number.
TEST(DiscMapReader, TrackMessagesNameTheIndex) {
  Loaded l = build(v2_map("track.1.end_fad=999\n"), kImage);
  EXPECT_EQ(l.message, "Invalid physical geometry for disc-map track 1");
  l = build(v2_map("track.0.file_base=20480000\n"), kImage);
  EXPECT_EQ(l.message, "Disc-map track 0 lies outside image");
  l = build(v2_map("", "7"), kImage);
  EXPECT_EQ(l.message, "Disc-map track 1 has mode 7 (0 audio, 1 or 2 data)");
  // both data modes stand
  for (const char* mode : {"1", "2"}) EXPECT_TRUE(build(v2_map("", mode), kImage).layout) << mode;
}

TEST(DiscMapReader, TrackEndingAtTheImageEndFits) {
  // track 1 holds 9,000 sectors from byte 1,000,000: exactly what the image has
  const std::uint64_t size = 1000000 + 9000ull * 2048;
  // FAD 1000 to 9999 inclusive is 9000 sectors, which end on the last byte. The next line asks for
  // one more, 2048 bytes past the end.
  EXPECT_TRUE(build(v2_map("track.1.end_fad=9999\n"), size).layout);
  EXPECT_FALSE(build(v2_map("track.1.end_fad=10000\n"), size).layout);
}

// Numbers follow C notation: 0x starts hexadecimal, a leading 0 octal, and reading stops at the
// first character that does not fit. So 0150 is 64 + 40 = 104, 150abc is 150, and 08 is 0 because
// 8 is no octal digit. Text without a leading number is an error.
TEST(DiscMapReader, Numbers) {
  // clang-format off
  struct Case {
    std::string text;
    // Width of the result. A value too large for it is an error, but a minus sign wraps within it,
    // so -1 becomes all ones in 32 or 64 bits.
    unsigned bits;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"150", 32, 150},          {"0x96", 32, 150},         {"0X96", 32, 150},
      {"0150", 32, 104},         {"150abc", 32, 150},       {"2048 ", 32, 2048},
      {"  7", 32, 7},            {"+9", 32, 9},             {"-1", 32, 0xFFFFFFFFu},
      {"-1", 64, UINT64_MAX},    {"0", 32, 0},              {"0x", 32, 0},
      {"08", 32, 0},             {"4294967295", 32, 0xFFFFFFFFu}, {"4294967296", 32, std::nullopt},
      {"18446744073709551615", 64, UINT64_MAX}, {"18446744073709551616", 64, std::nullopt},
      {"", 32, std::nullopt},    {"abc", 32, std::nullopt}, {"-", 32, std::nullopt},
      {" ", 64, std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Stays empty when the parser throws, so one comparison below covers both the values and the
    // expected errors.
    std::optional<std::uint64_t> got;
    try {
      got = parse_disc_map_number(c.text, c.bits);
    } catch (const DiscMapError& e) {
      EXPECT_EQ(e.fault(), DiscMapFault::BadNumber);
    }
    EXPECT_EQ(got, c.value) << '"' << c.text << "\" " << c.bits;
  }
  // The same notation inside a map: 0x3E8 is 1000, and octal 03717 is 1536 + 448 + 8 + 7 = 1999.
  const Loaded l = build(v2_map("track.1.start_fad=0x3E8\ntrack.1.end_fad=03717\n"), kImage);
  ASSERT_TRUE(l.layout) << l.message;
  EXPECT_EQ(l.layout->tracks[1].start_fad, 1000u);
  EXPECT_EQ(l.layout->tracks[1].end_fad, 1999u);
}

// Given numbers stand when they rise from track to track within 1 to 99; gaps as in 2, 5, 9 are
// fine. A repeat, a 0 or a 100 makes the reader number all tracks afresh from 1, even those that
// were valid. Numbers left out are filled in the same way but do not count as renumbered.
TEST(DiscMapReader, TrackNumbering) {
  // clang-format off
  struct Case {
    std::vector<int> numbers;  // -1: key left out
    std::vector<std::uint32_t> result;
    bool renumbered;
  } cases[] = {
      {{1, 2, 1, 2}, {1, 2, 3, 4}, true},
      {{2, 5, 9}, {2, 5, 9}, false},
      {{1, 1}, {1, 2}, true},
      {{-1, -1, -1}, {1, 2, 3}, false},
      {{0, 1}, {1, 2}, true},
      {{98, 99, 100}, {1, 2, 3}, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string text = "MLV_DISC_MAP_V2\nimage=x\ntrack_count=" + std::to_string(c.numbers.size()) + "\n";
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
      const std::string p = "track." + std::to_string(i) + ".";
      // Each track gets ten FADs of its own, 150 to 159, then 160 to 169 and so on, so that
      // nothing but the numbers can decide the result. All share file_base 0, which the reader
      // accepts.
      text += p + "start_fad=" + std::to_string(150 + 10 * i) + "\n" + p + "end_fad=" + std::to_string(159 + 10 * i) +
              "\n" + p + "file_base=0\n" + p + "sector_size=2048\n" + p + "user_size=2048\n";
      if (c.numbers[i] >= 0) text += p + "number=" + std::to_string(c.numbers[i]) + "\n";
    }
    const Loaded l = build(text, kImage);
    ASSERT_TRUE(l.layout) << l.message;
    std::vector<std::uint32_t> got;
    for (const DiscMapTrack& t : l.layout->tracks) got.push_back(t.number);
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(l.layout->renumbered, c.renumbered);
  }
}

// A disc has at most 99 tracks: a count above that is refused by its own
// fault before any track is read, even when every track is written out.
TEST(DiscMapReader, MoreThan99TracksAreRefusedByTheirCount) {
  std::string text = "MLV_DISC_MAP_V2\nimage=x\ntrack_count=256\n";
  for (int i = 0; i < 256; ++i) {
    const std::string p = "track." + std::to_string(i) + ".";
    // The end FAD is inclusive, so 150 to 150 is one sector and each track is valid by itself.
    text += p + "start_fad=150\n" + p + "end_fad=150\n" + p + "file_base=0\n" + p + "sector_size=2048\n" + p +
            "user_size=2048\n";
  }
  const Loaded l = build(text, kImage);
  ASSERT_TRUE(l.fault);
  EXPECT_EQ(*l.fault, DiscMapFault::V2TrackCount);
}

// V1 describes a single data track running from iso_base to the end of the image, starting at
// fad_base or 150. Part sectors are dropped: 4196 bytes hold two, giving 150 to 151. With 2047
// bytes after the base there is no whole sector and the end equals the start, 16. FADs are 32 bits
// wide, so 0xFFFFFFFF plus two more sectors ends at 1.
TEST(DiscMapReader, Version1) {
  struct Case {
    std::string text;
    std::uint64_t image;
    DiscMapTrack track;
  } cases[] = {
      {"MLV_DISC_MAP_V1\nimage=a\n", 4096 + 100, {1, 1, 1, 150, 151, 0, 2048, 0, 2048}},
      {"MLV_DISC_MAP_V1\nimage=a\niso_base=1000\nfad_base=0x10\n", 1000 + 2047, {1, 1, 1, 16, 16, 1000, 2048, 0, 2048}},
      // track keys carry nothing in V1
      {"MLV_DISC_MAP_V1\nimage=a\ntrack_count=0\ntrack.0.mode=0\n", 20480, {1, 1, 1, 150, 159, 0, 2048, 0, 2048}},
      {"MLV_DISC_MAP_V1\nimage=a\nfad_base=4294967295\n", 3 * 2048, {1, 1, 1, 0xFFFFFFFFu, 1, 0, 2048, 0, 2048}},
  };
  for (const Case& c : cases) {
    const Loaded l = build(c.text, c.image);
    ASSERT_TRUE(l.layout) << c.text << l.message;
    ASSERT_EQ(l.layout->tracks.size(), 1u);
    EXPECT_EQ(l.layout->tracks[0], c.track) << c.text;
    EXPECT_EQ(l.layout->boot_track, 0u);
  }
  // V2 ignores the V1 keys
  EXPECT_TRUE(build(v2_map("iso_base=99999999999\nsector_size=1\n"), kImage).layout);
}

TEST(DiscMapReader, LoadChecksTheImage) {
  const std::string dir = disc_test::test_dir();
  // A map that exists but has no bytes must report Empty, unlike the path below that does not
  // exist.
  disc_test::write_file(dir + "/m1.map", Bytes{});
  const std::string text = "MLV_DISC_MAP_V1\nimage=" + dir + "/missing.iso\n";
  disc_test::write_file(dir + "/m2.map", Bytes(text.begin(), text.end()));
  struct Case {
    std::string path;
    DiscMapFault fault;
  } cases[] = {{dir + "/none.map", DiscMapFault::CannotOpenMap},
               {dir + "/m1.map", DiscMapFault::Empty},
               {dir + "/m2.map", DiscMapFault::ImageUnavailable}};
  for (const Case& c : cases) {
    try {
      load_disc_map(c.path);
      // ADD_FAILURE() records the failure and goes on, so the remaining paths are still tried.
      ADD_FAILURE() << c.path;
    } catch (const DiscMapError& e) {
      EXPECT_EQ(e.fault(), c.fault) << c.path << ": " << e.what();
    }
  }
}

TEST(DiscMapReader, LoadReadsOnlyPlainFilesOfAMapsSize) {
  const std::string dir = disc_test::test_dir();
  // Opening a FIFO for reading normally blocks until a writer appears, so a loader that opened one
  // before checking its type would hang here. False means none could be made, and the rows that
  // need one are left out.
  const bool fifos = file_fixtures::make_fifo(dir + "/fifo");
  platform::make_directories(dir + "/folder");
  // The suffix matters: 6 << 30 does not fit a 32-bit int. The size is 6 GiB, far above the 1 MiB
  // limit in the expected message.
  MLV_MAKE_SPARSE_OR_SKIP(dir + "/huge.map", 6ull << 30);
  const std::string to_folder = "MLV_DISC_MAP_V1\nimage=" + dir + "/folder\n";
  disc_test::write_file(dir + "/folder_image.map", Bytes(to_folder.begin(), to_folder.end()));
  const std::string to_fifo = "MLV_DISC_MAP_V1\nimage=" + dir + "/fifo\n";
  disc_test::write_file(dir + "/fifo_image.map", Bytes(to_fifo.begin(), to_fifo.end()));
  struct Case {
    std::string path, message;
    DiscMapFault fault;
    // Also set for /dev/zero, a path that hosts without FIFOs may lack.
    bool needs_fifo = false;
  } cases[] = {
      {dir + "/folder", "Unable to open Dreamcast disc map: " + dir + "/folder", DiscMapFault::CannotOpenMap},
      {dir + "/fifo", "Unable to open Dreamcast disc map: " + dir + "/fifo", DiscMapFault::CannotOpenMap, true},
      {"/dev/zero", "Unable to open Dreamcast disc map: /dev/zero", DiscMapFault::CannotOpenMap, true},
      {dir + "/huge.map", "Dreamcast disc map is larger than 1 MiB: " + dir + "/huge.map", DiscMapFault::CannotOpenMap},
      {dir + "/folder_image.map", "Disc image referenced by map is unavailable: " + dir + "/folder",
       DiscMapFault::ImageUnavailable},
      {dir + "/fifo_image.map", "Disc image referenced by map is unavailable: " + dir + "/fifo",
       DiscMapFault::ImageUnavailable, true},
  };
  for (const Case& c : cases) {
    if (c.needs_fifo && !fifos) continue;
    try {
      load_disc_map(c.path);
      ADD_FAILURE() << c.path;
    } catch (const DiscMapError& e) {
      EXPECT_EQ(e.fault(), c.fault) << c.path;
      // The fault alone does not tell an oversized map from one that is no plain file, since both
      // are CannotOpenMap; the text does.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // test_dir() clears a folder when its test next starts, not when it ends, so the huge file would
  // stay behind without this.
  platform::remove_file(dir + "/huge.map");
}
