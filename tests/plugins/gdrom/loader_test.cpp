// The disc-map loader: accepted maps, each rejection's logged line, and what a
// rejection leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plugins/gdrom/fakes.h"

namespace mlv::gdplug::test {
namespace {

// Writes a small image and map texts into a folder of the test's own, loads them through
// Plugin::load and checks the return value, the logged line, the Instance fields and the v1 slots.
// The V2 failure cases mostly start from v2_text and append a key, since a later key replaces an
// earlier one. A rejected map makes load return false, logs a line beginning "disc map rejected: "
// and leaves ready false, while a model from an earlier good load stays stored. The image is 20
// sectors, 40960 bytes.
constexpr std::uint64_t kImageSize = 20 * 2048;

// A one-track V2 map over image; extra lines come after the track's keys and
// replace earlier ones.
std::string v2_text(const std::string& image, const std::string& extra = "") {
  // Both FADs are inclusive, so 150 to 169 is 20 sectors and the track fills the image exactly; an
  // end of 170 is already one sector too many. Each line in extra has to bring its own newline.
  return "MLV_DISC_MAP_V2\nimage=" + image +
         "\ntrack_count=1\ntrack.0.start_fad=150\ntrack.0.end_fad=169\ntrack.0.file_base=0\n"
         "track.0.sector_size=2048\ntrack.0.user_size=2048\n" +
         extra;
}

TEST(GdromLoader, V1MapCoversTheImage) {
  // Declared before the plug-in so that it is destroyed after it: the instance closes the image
  // first and the folder can then be removed on Windows too.
  TempDir t;
  Plugin p;
  const std::string image = write_image(t, "iso.img", kImageSize);
  // The CRLF endings are deliberate input: the image path compared below must come out without the
  // carriage return.
  const std::string map = t.write("v1.map", "MLV_DISC_MAP_V1\r\nimage=" + image + "\r\niso_base=4096\r\n");
  ASSERT_TRUE(p.load(map));
  EXPECT_EQ(p.host.last_log(),
            "cpp37c native media/CDDA map active | format=MLV_DISC_MAP_V1 | tracks=1 | sessions=1 | boot-fad=150 | "
            "logical-sector=2048");
  EXPECT_STREQ(p.v1->image_path(p.instance), image.c_str());
  EXPECT_EQ(p.in().map_path, map);
  EXPECT_EQ(p.in().format, "MLV_DISC_MAP_V1");
  EXPECT_EQ(p.in().maps, 1u);
  GDROMTrackInfoV1 tr{};
  ASSERT_TRUE(p.v1->get_track(p.instance, 0, &tr));
  EXPECT_EQ(tr.session, 1u);
  EXPECT_EQ(tr.number, 1u);
  EXPECT_EQ(tr.mode, 1u);
  EXPECT_EQ(tr.start_fad, 150u);
  // The base skips 4096 of the 40960 bytes, which leaves 36864, or 18 sectors, so the track ends
  // at 167.
  EXPECT_EQ(tr.end_fad, 150u + 18 - 1);
  EXPECT_EQ(tr.file_base, 4096u);
  std::vector<std::uint8_t> buf(4);
  ASSERT_TRUE(p.v1->read_bytes(p.instance, 151, 2, 4, buf.data(), 4));
  // FAD 151 is the track's second sector, so the file offset is the base 4096, plus one sector of
  // 2048, plus the offset 2.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(buf[i], image_byte(4096 + 2048 + 2 + i));
}

TEST(GdromLoader, RejectionsAreLoggedWithTheirOwnTexts) {
  TempDir t;
  const std::string image = write_image(t, "disc.img", kImageSize);
  const std::string missing = t.path("missing.img");
  struct Case {
    const char* what;
    std::string text;  // empty: no map file at all
    std::string message;
  };
  // Each case is shaped to break one rule. The payload case also pulls end_fad back to 160,
  // because 11 sectors of 2352 bytes are 25872 and still fit the image; keeping 169 would need
  // 47040 and break the bounds as well. In the case past the image, 21 sectors need 43008 of the
  // 40960 bytes.
  const std::vector<Case> cases = {
      {"no map file", "", "unable to open disc map: " + t.path("case.map")},
      {"empty", "\x01", ""},  // replaced below by a zero-length file
      {"V3 first line", "MLV_DISC_MAP_V3\nimage=" + image + "\n", "unsupported disc-map format: MLV_DISC_MAP_V3"},
      {"no image", "MLV_DISC_MAP_V2\ntrack_count=1\n", "disc map has no image path"},
      {"empty image", "MLV_DISC_MAP_V1\nimage=\n", "disc map has no image path"},
      {"image missing", "MLV_DISC_MAP_V1\nimage=" + missing + "\n", "mapped disc image is unavailable: " + missing},
      {"image is a folder", "MLV_DISC_MAP_V1\nimage=" + t.dir.string() + "\n",
       "mapped disc image is unavailable: " + t.dir.string()},
      {"V1 sector size", "MLV_DISC_MAP_V1\nimage=" + image + "\nsector_size=2352\n",
       "V1 requires 2048-byte physical sectors"},
      {"V1 base outside", "MLV_DISC_MAP_V1\nimage=" + image + "\niso_base=" + std::to_string(kImageSize) + "\n",
       "V1 ISO base lies outside image"},
      {"V2 logical size", v2_text(image, "logical_sector_size=2352\n"), "V2 requires 2048-byte logical sectors"},
      {"0 tracks", v2_text(image, "track_count=0\n"), "invalid track_count"},
      {"257 tracks", v2_text(image, "track_count=257\n"), "invalid track_count"},
      {"geometry", v2_text(image, "track.0.end_fad=149\n"), "invalid geometry for track 0"},
      {"payload", v2_text(image, "track.0.user_size=2336\ntrack.0.sector_size=2352\ntrack.0.end_fad=160\n"),
       "data track payload is not 2048 bytes"},
      {"past the image", v2_text(image, "track.0.end_fad=170\n"), "track lies outside image: 0"},
      {"audio boot track", v2_text(image, "track.0.mode=0\n"), "invalid boot_track"},
      {"boot track index", v2_text(image, "boot_track=1\n"), "invalid boot_track"},
  };
  for (const Case& c : cases) {
    Plugin p;
    const std::string map = t.path("case.map");
    // All cases share one path, so a file from the case before is removed; a case with empty text
    // then really finds no map.
    std::filesystem::remove(map);
    if (c.text == "\x01")
      t.write("case.map", "");
    else if (!c.text.empty())
      t.write("case.map", c.text);
    EXPECT_FALSE(p.load(map)) << c.what;
    const std::string want = c.text == "\x01" ? "empty disc map" : c.message;
    EXPECT_EQ(p.host.last_log(), "disc map rejected: " + want) << c.what;
    EXPECT_FALSE(p.in().ready) << c.what;
    // The counter covers successful loads alone, and each case has a fresh plug-in, so it stays at
    // zero.
    EXPECT_EQ(p.in().maps, 0u) << c.what;
    // The path stays empty even where the map named a valid image, so nothing from a rejected map
    // is stored.
    EXPECT_STREQ(p.v1->image_path(p.instance), "") << c.what;
  }
}

TEST(GdromLoader, NumbersThatDoNotConvertCarryTheConversionText) {
  TempDir t;
  const std::string image = write_image(t, "disc.img", kImageSize);
  // In turn: no digits at all, a letter before the digits, 2 to the power 32, which is one more
  // than 32 bits hold, and an empty value.
  for (const std::string bad :
       {"track_count=abc\n", "track.0.start_fad=x150\n", "track.0.start_fad=4294967296\n", "track.0.file_base=\n"}) {
    Plugin p;
    EXPECT_FALSE(p.load(t.write("bad.map", v2_text(image, bad)))) << bad;
    const std::string line = p.host.last_log();
    EXPECT_EQ(line.rfind("disc map rejected: ", 0), 0u) << line;
    // The wording after the prefix comes from the conversion and is left open; there just has to
    // be some.
    EXPECT_GT(line.size(), std::string("disc map rejected: ").size()) << bad;
  }
  // Trailing letters after digits read as the digits, as the built-in reader does.
  Plugin p;
  EXPECT_TRUE(p.load(t.write("ok.map", v2_text(image, "boot_track=0zz\ntrack.0.start_fad=150abc\n"))));
  EXPECT_EQ(p.in().tracks[0].start_fad, 150u);
}

TEST(GdromLoader, PerSessionNumbersAreRenumberedWithATraceLineOnly) {
  TempDir t;
  const std::string image = write_image(t, "disc.img", kImageSize);
  // Both sessions call their track number 1. Track 0 takes 10 sectors of 2048 bytes, so track 1
  // begins at file offset 20480.
  const std::string text = "MLV_DISC_MAP_V2\nimage=" + image +
                           "\ntrack_count=2\n"
                           "track.0.session=1\ntrack.0.number=1\ntrack.0.start_fad=150\ntrack.0.end_fad=159\n"
                           "track.0.file_base=0\ntrack.0.sector_size=2048\ntrack.0.user_size=2048\n"
                           "track.1.session=2\ntrack.1.number=1\ntrack.1.start_fad=160\ntrack.1.end_fad=169\n"
                           "track.1.file_base=20480\ntrack.1.sector_size=2048\ntrack.1.user_size=2048\n";
  const std::string map = t.write("two.map", text);
  for (bool tracing : {false, true}) {
    Plugin p;
    // Has to come before the load, since the renumbering line is logged while the map is being
    // read.
    p.v1->set_trace(p.instance, tracing);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(p.load(map));
    // With a log service present nothing may reach standard output, whether tracing is on or not.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const bool traced = std::find(p.host.logs.begin(), p.host.logs.end(),
                                  "TRACE normalized legacy per-session track numbers") != p.host.logs.end();
    EXPECT_EQ(traced, tracing);
    GDROMTrackInfoV1 tr{};
    ASSERT_TRUE(p.v1->get_track(p.instance, 1, &tr));
    // The number now runs on across sessions, from 1 to 2, while the session number is kept as
    // written.
    EXPECT_EQ(tr.number, 2u);
    EXPECT_EQ(tr.session, 2u);
  }
}

TEST(GdromLoader, RejectionAfterASuccessKeepsTheModelButNotReady) {
  TempDir t;
  Plugin p;
  const std::string image = write_image(t, "disc.img", kImageSize);
  const std::string good = t.write("good.map", v2_text(image));
  ASSERT_TRUE(p.load(good));
  // A marker value: a rejected load that cleared the counters would lose it.
  p.in().reads = 4;
  // Fails at the third track: the first two are fine.
  std::string three = v2_text(image, "track_count=3\ntrack.0.end_fad=154\n");
  // Track 0 now ends at 154, so it takes 5 sectors or 10240 bytes, and track 1 follows at that
  // offset. Track 2 ends at 150, before its start at 160, so the failure comes after two good
  // tracks were parsed.
  three +=
      "track.1.start_fad=155\ntrack.1.end_fad=159\ntrack.1.file_base=10240\ntrack.1.sector_size=2048\n"
      "track.1.user_size=2048\ntrack.2.start_fad=160\ntrack.2.end_fad=150\ntrack.2.file_base=0\n"
      "track.2.sector_size=2048\ntrack.2.user_size=2048\n";
  EXPECT_FALSE(p.load(t.write("bad.map", three)));
  EXPECT_EQ(p.host.last_log(), "disc map rejected: invalid geometry for track 2");
  EXPECT_FALSE(p.in().ready);
  EXPECT_EQ(p.in().tracks.size(), 1u);
  // An end of 154 here would mean that the rejected map's first track had replaced the good one.
  EXPECT_EQ(p.in().tracks[0].end_fad, 169u);
  EXPECT_EQ(p.in().map_path, good);
  EXPECT_EQ(p.in().maps, 1u);
  EXPECT_EQ(p.in().reads, 4u);
  // The path slot still answers from the kept model, while the media, read and contents slots
  // below refuse until ready is set again.
  EXPECT_STREQ(p.v1->image_path(p.instance), image.c_str());
  GDROMMediaInfoV1 m{};
  EXPECT_FALSE(p.v1->get_media_info(p.instance, &m));
  std::vector<std::uint8_t> buf(4);
  EXPECT_FALSE(p.v1->read_bytes(p.instance, 150, 0, 4, buf.data(), 4));
  std::vector<std::uint32_t> w(102);
  EXPECT_FALSE(p.v1->build_toc(p.instance, 0, w.data(), 102));
  // A later good load makes it usable again.
  ASSERT_TRUE(p.load(good));
  EXPECT_TRUE(p.v1->get_media_info(p.instance, &m));
  EXPECT_EQ(p.in().maps, 2u);
}

TEST(GdromLoader, SuccessfulLoadMovesTheDrivePositionToTheBootFad) {
  TempDir t;
  Plugin p;
  const std::string image = write_image(t, "disc.img", kImageSize);
  // A position outside the disc, so the value checked below can only have been set by the load.
  p.in().command.current_fad = 5000;
  // The track is moved but keeps its 20 sectors, so it still fits, and its start differs from the
  // 150 of a new instance.
  ASSERT_TRUE(p.load(t.write("m.map", v2_text(image, "track.0.start_fad=160\ntrack.0.end_fad=179\n"))));
  EXPECT_EQ(p.in().command.current_fad, 160u);
}

TEST(GdromLoader, UnreadableMapAndTooLargeMap) {
  TempDir t;
  Plugin p;
  // A folder given as the map gets the same text as a map that cannot be opened.
  EXPECT_FALSE(p.load(t.dir.string()));
  EXPECT_EQ(p.host.last_log(), "disc map rejected: unable to open disc map: " + t.dir.string());
  // One byte over 1 MiB, 1048577 bytes in all.
  const std::string big = t.write("big.map", std::string((1u << 20) + 1, 'x'));
  EXPECT_FALSE(p.load(big));
  EXPECT_EQ(p.host.last_log().rfind("disc map rejected: ", 0), 0u);
  // This file can be opened, so its rejection must not claim otherwise; the exact wording is left
  // open.
  EXPECT_NE(p.host.last_log(), "disc map rejected: unable to open disc map: " + big);
}

}  // namespace
}  // namespace mlv::gdplug::test
