/*
 * Writes disc maps and images into a scratch folder, loads them into a DCRuntime and compares the
 * resulting tracks, or the exact error text, with what is expected. Most cases take the valid map
 * of SyntheticDisc and change a key or two, so that one particular check of the loader is reached.
 * The loader reads the files at the time of the call, so each write must come before its load. An
 * empty string from error_of means that the map was accepted. Two tests skip the files and call
 * the number and text parsers directly.
 */
#include "runtime/devices/disc_map_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "disc_fixture.h"
#include "file_fixtures.h"
#include "tools/disc_common/disc_map.h"

using namespace devtest;

namespace {

// Swaps the first "key=" line for another and keeps its CR LF. The search is not tied to the start
// of a line, so the key must be written in full: a bare "sector_size" would match inside
// "logical_sector_size=2048". A key that is absent makes std::string::replace throw
// std::out_of_range, so a mistyped key cannot pass as an unchanged map. The text needs CR LF ends;
// with bare LF everything after the key would be replaced.
std::string replace_line(std::string text, const std::string& key, const std::string& line) {
  const std::size_t at = text.find(key + "=");
  const std::size_t end = text.find("\r\n", at);
  return text.replace(at, end - at, line);
}
std::string set_key(const std::string& text, const std::string& key, const std::string& value) {
  return replace_line(text, key, key + "=" + value);
}
// The 2 added to the end position takes the CR LF away with the line, so no blank line stays
// behind.
std::string drop_key(std::string text, const std::string& key) {
  const std::size_t at = text.find(key + "=");
  return text.erase(at, text.find("\r\n", at) + 2 - at);
}

}  // namespace

TEST(DiscMapReader, LoadsTheTracksAndKeepsTheImageOpen) {
  SyntheticDisc disc;
  auto rt = std::make_unique<DCRuntime>();
  const std::string out = capture_stdout([&] { dc_gdrom_load_disc_map(*rt, disc.map); });
  // The geometry in this message is that of the boot track: 2048 and 0 belong to track index 0,
  // while index 2 has 2352-byte sectors and an offset of 16.
  EXPECT_EQ(out, "[GDROM] disc map loaded | format=MLV_DISC_MAP_V2 | image=" + disc.image +
                     " | tracks=3 | boot-fad=150 | physical-sector=2048 | user-offset=0 | logical-sector=2048\n");
  ASSERT_EQ(rt->gd_tracks.size(), 3u);
  const GDDiscTrack& t = rt->gd_tracks[2];
  EXPECT_EQ(t.session, 2u);
  EXPECT_EQ(t.number, 3u);
  EXPECT_EQ(t.start_fad, 11000u);
  EXPECT_EQ(t.end_fad, 11009u);
  // Ten data sectors and five audio sectors come first: 20480 + 11760 = 32240.
  EXPECT_EQ(t.file_base, 10u * 2048 + 5 * 2352);
  EXPECT_EQ(t.user_offset, 16u);
  EXPECT_EQ(rt->gd_disc_map_loaded, 1u);
  // An index into gd_tracks, not a track number: index 0 holds track number 1.
  EXPECT_EQ(rt->gd_boot_track, 0u);
  EXPECT_EQ(rt->gd_lead_in, 150u);
  EXPECT_EQ(rt->gd.current_fad, 150u);
  ASSERT_TRUE(rt->gd_image);
  EXPECT_TRUE(rt->gd_image->is_open());
  EXPECT_EQ(gd_find_track_by_fad(*rt, 162), &rt->gd_tracks[1]);
  EXPECT_EQ(gd_find_audio_track_by_fad(*rt, 162), &rt->gd_tracks[1]);
  // FAD 150 does lie in a track, but in a data track, so the audio lookup must return null.
  EXPECT_EQ(gd_find_audio_track_by_fad(*rt, 150), nullptr);
  EXPECT_EQ(gd_find_track_by_number(*rt, 3), &rt->gd_tracks[2]);
  // end_fad is inclusive: track 2 ends at 164, and 165 falls into the gap before session 2 starts
  // at 11000.
  EXPECT_EQ(gd_find_track_by_fad(*rt, 165), nullptr);
}

TEST(DiscMapReader, LineEndsAndRepeatedKeys) {
  SyntheticDisc disc;
  auto crlf = std::make_unique<DCRuntime>();
  load_map(*crlf, disc.map);
  // Same map with bare LF ends, followed by lines that must do no harm: a repeated image key with
  // the same value, a line starting with #, a line without an equals sign and a blank one.
  disc.write_map(disc.map_text("\n") + "image=" + disc.image + "\n# comment=ignored\nnot a key line\n\n");
  auto lf = std::make_unique<DCRuntime>();
  load_map(*lf, disc.map);
  // Must be an ASSERT, because the loop below indexes both vectors with the same i.
  ASSERT_EQ(lf->gd_tracks.size(), crlf->gd_tracks.size());
  for (std::size_t i = 0; i < lf->gd_tracks.size(); ++i) {
    EXPECT_EQ(lf->gd_tracks[i].start_fad, crlf->gd_tracks[i].start_fad);
    EXPECT_EQ(lf->gd_tracks[i].file_base, crlf->gd_tracks[i].file_base);
  }
  // A later line wins: a second, empty image line removes the image path.
  disc.write_map(disc.map_text() + "image=\r\n");
  auto rt = std::make_unique<DCRuntime>();
  EXPECT_EQ(error_of([&] { dc_gdrom_load_disc_map(*rt, disc.map); }), "Dreamcast disc map has no image path");
}

// Each case breaks the good map in one way and expects the full message, so the order of the
// loader's checks matters: a map with two faults reports the one that is checked first.
TEST(DiscMapReader, RefusesBadMapsWithTheirMessages) {
  SyntheticDisc disc;
  const std::string good = disc.map_text();
  const std::string missing_image = disc.dir.file("gone.img");
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  // The image holds 10 * 2048 + 15 * 2352 = 55760 bytes and track index 2 ends exactly there, so
  // an end_fad of 11010 needs 2352 bytes too many. A user_offset of 1 on track index 1 gives 1 +
  // 2352 = 2353, one past its sector. The data payload case uses 0 + 2336, which fits in 2352, so
  // it passes the geometry check and reaches the payload rule. substr(15) cuts off the 15
  // characters of the signature so that a blank can follow it.
  const Case cases[] = {
      {"empty", "", "Empty Dreamcast disc map: " + disc.map},
      {"other version", "MLV_DISC_MAP_V3\r\n", "Unsupported Dreamcast disc map format: " + disc.map},
      {"trailing blank", "MLV_DISC_MAP_V2 " + good.substr(15), "Unsupported Dreamcast disc map format: " + disc.map},
      {"byte-order mark", "\xEF\xBB\xBF" + good, "Unsupported Dreamcast disc map format: " + disc.map},
      {"no image", drop_key(good, "image"), "Dreamcast disc map has no image path"},
      {"image missing", set_key(good, "image", missing_image),
       "Disc image referenced by map is unavailable: " + missing_image},
      {"logical size", set_key(good, "logical_sector_size", "2352"),
       "MLV_DISC_MAP_V2 currently requires 2048-byte logical sectors"},
      {"no tracks", set_key(good, "track_count", "0"), "Dreamcast disc map has invalid track_count"},
      {"too many tracks", set_key(good, "track_count", "257"), "Dreamcast disc map has invalid track_count"},
      {"one track more than a disc holds", set_key(good, "track_count", "100"),
       "Dreamcast disc map has invalid track_count"},
      {"end before start", set_key(good, "track.0.end_fad", "149"), "Invalid physical geometry for disc-map track 0"},
      {"user data past the sector", set_key(good, "track.1.user_offset", "1"),
       "Invalid physical geometry for disc-map track 1"},
      {"zero sector size", set_key(good, "track.2.sector_size", "0"), "Invalid physical geometry for disc-map track 2"},
      {"data payload", set_key(set_key(good, "track.2.user_size", "2336"), "track.2.user_offset", "0"),
       "Data-track logical payload must be 2048 bytes"},
      {"base past the image", set_key(good, "track.0.file_base", "999999999"), "Disc-map track 0 lies outside image"},
      {"one sector too many", set_key(good, "track.2.end_fad", "11010"), "Disc-map track 2 lies outside image"},
      {"boot track audio", set_key(good, "boot_track", "1"), "Dreamcast disc map boot_track is invalid"},
      {"boot track missing", set_key(good, "boot_track", "3"), "Dreamcast disc map boot_track is invalid"},
      {"track count larger than the tracks", set_key(good, "track_count", "4"),
       "Disc map value of track.3.start_fad is not a number: \"\""},
      {"truncated", good.substr(0, good.find("track.1.end_fad")),
       "Disc map value of track.1.end_fad is not a number: \"\""},
      {"empty number", set_key(good, "track.0.mode", ""), "Disc map value of track.0.mode is not a number: \"\""},
      {"number too wide", set_key(good, "track.0.start_fad", "4294967296"),
       "Disc map value of track.0.start_fad is out of range: \"4294967296\""},
      {"V1 sector size", "MLV_DISC_MAP_V1\r\nimage=" + disc.image + "\r\nsector_size=2352\r\n",
       "MLV_DISC_MAP_V1 only supports 2048-byte physical sectors"},
      {"V1 base",
       "MLV_DISC_MAP_V1\r\nimage=" + disc.image + "\r\niso_base=" + std::to_string(disc.image_size()) + "\r\n",
       "Disc map ISO base lies outside image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disc.write_map(c.text);
    // A new runtime for each case, so that the flag checked below cannot be left over from an
    // earlier load.
    auto rt = std::make_unique<DCRuntime>();
    EXPECT_EQ(error_of([&] { dc_gdrom_load_disc_map(*rt, disc.map); }), c.message);
    EXPECT_EQ(rt->gd_disc_map_loaded, 0u);
    EXPECT_EQ(rt->gd.current_fad, 150u);
  }
  auto rt = std::make_unique<DCRuntime>();
  // This file is never created; a map that cannot be opened must give another message than an
  // empty one.
  const std::string absent = disc.dir.file("absent.map");
  EXPECT_EQ(error_of([&] { dc_gdrom_load_disc_map(*rt, absent); }), "Unable to open Dreamcast disc map: " + absent);
}

TEST(DiscMapReader, TrackEndingAtTheImageEndIsAccepted) {
  SyntheticDisc disc;
  // Leaves 55759 bytes where the last track needs 55760.
  disc.write_image(disc.image_size() - 1);  // the last sector now lacks a byte
  auto rt = std::make_unique<DCRuntime>();
  EXPECT_EQ(error_of([&] { dc_gdrom_load_disc_map(*rt, disc.map); }), "Disc-map track 2 lies outside image");
  disc.write_image();
  // The same runtime is used again on purpose: a refused map must not stop a later good one from
  // loading.
  EXPECT_EQ(error_of([&] { dc_gdrom_load_disc_map(*rt, disc.map); }), "");
}

TEST(DiscMapReader, PerSessionNumbersAreRenumberedAndRisingOnesKept) {
  SyntheticDisc disc;
  // The numbers now run 1, 2, 1. Since they do not keep rising, the loader numbers the tracks by
  // position and the third one becomes 3.
  std::string text = set_key(disc.map_text(), "track.2.number", "1");
  disc.write_map(text);
  auto rt = std::make_unique<DCRuntime>();
  const std::string out = capture_stdout([&] { dc_gdrom_load_disc_map(*rt, disc.map); });
  EXPECT_NE(out.find("[GDROM] normalized legacy per-session track numbers to global numbering\n"), std::string::npos);
  EXPECT_EQ(rt->gd_tracks[2].number, 3u);

  // 2, 5, 9 has gaps but rises throughout, so it must be kept as written.
  text =
      set_key(set_key(set_key(disc.map_text(), "track.0.number", "2"), "track.1.number", "5"), "track.2.number", "9");
  disc.write_map(text);
  auto kept = std::make_unique<DCRuntime>();
  EXPECT_EQ(capture_stdout([&] { dc_gdrom_load_disc_map(*kept, disc.map); }).find("normalized"), std::string::npos);
  EXPECT_EQ(kept->gd_tracks[0].number, 2u);
  EXPECT_EQ(kept->gd_tracks[2].number, 9u);
}

TEST(DiscMapReader, VersionOneMapCoversTheRestOfTheImage) {
  SyntheticDisc disc;
  // 0x96 is 150. The track.0.mode line is there to be ignored: a version 1 map describes a single
  // data track, and the mode checked below stays 1.
  disc.write_map("MLV_DISC_MAP_V1\nimage=" + disc.image + "\niso_base=2048\nfad_base=0x96\ntrack.0.mode=0\n");
  auto rt = std::make_unique<DCRuntime>();
  load_map(*rt, disc.map);
  ASSERT_EQ(rt->gd_tracks.size(), 1u);
  // Only whole sectors count: (55760 - 2048) / 2048 gives 26 with 464 bytes left over, so the
  // track runs from FAD 150 to 175.
  const u32 n = static_cast<u32>((disc.image_size() - 2048) / 2048);
  EXPECT_EQ(rt->gd_tracks[0].start_fad, 150u);
  EXPECT_EQ(rt->gd_tracks[0].end_fad, 150u + n - 1);
  EXPECT_EQ(rt->gd_tracks[0].file_base, 2048u);
  EXPECT_EQ(rt->gd_tracks[0].mode, 1u);

  // Only 100 bytes follow the base, less than one sector, yet the track still covers one sector,
  // with its end equal to its start.
  disc.write_image(2048 + 100);
  auto small = std::make_unique<DCRuntime>();
  load_map(*small, disc.map);
  EXPECT_EQ(small->gd_tracks[0].end_fad, 150u);
}

TEST(DiscMapReader, NumbersReadWithAutomaticBase) {
  struct Case {
    const char* text;
    unsigned bits;
    u64 value;
  };
  // The prefix selects the base and reading stops at the first character that does not fit: "0150"
  // is octal 104, "089" stops at the 8 and gives 0, and "150abc" gives 150. A minus sign wraps
  // within the given width, so "-1" becomes 0xFFFFFFFF at 32 bits.
  const Case ok[] = {{"150", 32, 150},
                     {"0x96", 32, 150},
                     {"0X96", 32, 150},
                     {"0150", 32, 104},
                     {"150abc", 32, 150},
                     {"2048 ", 32, 2048},
                     {"  +7", 32, 7},
                     {"-1", 32, 0xFFFFFFFFu},
                     {"0", 32, 0},
                     {"0x", 32, 0},
                     {"089", 32, 0},
                     {"4294967295", 32, 0xFFFFFFFFu},
                     {"4294967296", 64, 1ull << 32},
                     {"0xFFFFFFFFFFFFFFFF", 64, ~0ull}};
  for (const Case& c : ok) EXPECT_EQ(mlv_disc::parse_disc_map_number(c.text, c.bits, "k"), c.value) << c.text;
  // The first four contain no digits to convert; the last needs 33 bits and must be refused, not
  // cut down to 32.
  for (const char* bad : {"", "abc", "-", " ", "0x1FFFFFFFF"})
    EXPECT_THROW(mlv_disc::parse_disc_map_number(bad, 32, "k"), std::runtime_error) << bad;
  // This is 2 to the power of 64, one more than the largest value accepted above.
  EXPECT_THROW(mlv_disc::parse_disc_map_number("18446744073709551616", 64, "k"), std::runtime_error);
}

TEST(DiscMapReader, TextParserSplitsKeysAtTheFirstEquals) {
  EXPECT_THROW(mlv_disc::parse_disc_map_text(""), mlv_disc::DiscMapError);
  // A # does not start a comment for the parser: "#x" is stored like any other key, as is the
  // empty key. A last line without a line end still counts.
  const auto m =
      mlv_disc::parse_disc_map_text("MLV_DISC_MAP_V2\r\na=b=c\r\n#x=1\r\n=empty key\r\nnoequals\r\nlast=no end");
  EXPECT_EQ(m.first_line, "MLV_DISC_MAP_V2");
  EXPECT_EQ(m.keys.at("a"), "b=c");
  EXPECT_EQ(m.keys.at("#x"), "1");
  EXPECT_EQ(m.keys.at(""), "empty key");
  EXPECT_EQ(m.keys.at("last"), "no end");
  EXPECT_EQ(m.keys.count("noequals"), 0u);
}

TEST(DiscMapReader, MapsAndImagesThatAreNoPlainFileOrFarTooLarge) {
  SyntheticDisc disc;
  const std::string good = disc.map_text();
  const std::string fifo = disc.dir.file("fifo");
  // False where no FIFO could be made; the rows marked needs_fifo are then passed over. On POSIX,
  // opening a FIFO for reading blocks until a writer appears, so a loader that simply opened it
  // would hang here instead of returning an error.
  const bool fifos = file_fixtures::make_fifo(fifo);
  const std::string folder = disc.dir.file("folder");
  ASSERT_TRUE(platform::make_directories(folder));
  const std::string big = disc.dir.file("big.map");
  // a real map padded with blank lines to just past 1 MiB
  std::string padded = good + std::string(mlv_disc::kMaxDiscMapBytes + 1 - good.size(), '\n');
  write_text(big, padded);
  const std::string sparse = disc.dir.file("sparse.map");
  // The ull suffix keeps the shift in 64 bits; 6 << 30 would overflow a 32-bit int.
  MLV_MAKE_SPARSE_OR_SKIP(sparse, 6ull << 30);
  // map is the path given to the loader, while map_text, when not empty, is first written to
  // disc.map. The rows about bad images therefore load disc.map, and the others point straight at
  // the odd file.
  struct Case {
    const char* what;
    std::string map, map_text, message;
    bool needs_fifo = false;
  } cases[] = {
      {"map is a folder", folder, "", "Unable to open Dreamcast disc map: " + folder},
      {"map is a FIFO", fifo, "", "Unable to open Dreamcast disc map: " + fifo, true},
      {"map is a device that never ends", "/dev/zero", "", "Unable to open Dreamcast disc map: /dev/zero", true},
      {"map past 1 MiB", big, "", "Dreamcast disc map is larger than 1 MiB: " + big},
      {"sparse 6 GB map", sparse, "", "Dreamcast disc map is larger than 1 MiB: " + sparse},
      {"image is a folder", disc.map, set_key(good, "image", folder),
       "Disc image referenced by map is unavailable: " + folder},
      {"image is a FIFO", disc.map, set_key(good, "image", fifo),
       "Disc image referenced by map is unavailable: " + fifo, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_fifo && !fifos) continue;
    if (!c.map_text.empty()) disc.write_map(c.map_text);
    auto rt = std::make_unique<DCRuntime>();
    EXPECT_EQ(error_of([&] { dc_gdrom_load_disc_map(*rt, c.map); }), c.message);
    EXPECT_EQ(rt->gd_disc_map_loaded, 0u);
  }
  // exactly 1 MiB is still a map
  padded.pop_back();
  // One newline fewer brings the text to exactly kMaxDiscMapBytes, so the limit itself is allowed.
  // This has to follow the loop, whose "map past 1 MiB" row needs the longer file.
  write_text(big, padded);
  auto rt = std::make_unique<DCRuntime>();
  EXPECT_EQ(error_of([&] { dc_gdrom_load_disc_map(*rt, big); }), "");
  EXPECT_EQ(rt->gd_disc_map_loaded, 1u);
}
