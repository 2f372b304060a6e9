/*
 * Runs the probe in-process on small images built in memory, and compares its exit code, both
 * output streams and the files it writes with exact expectations. The helpers supply a known boot
 * file, wrap it in a plain ISO in the test's folder and format the expected error line. The cases
 * together pin the order of work: options are checked first, then the image, then the report is
 * printed, and the extractions come last. So an option or image error leaves stdout empty, while a
 * failed extraction leaves the report and the earlier outputs in place.
 */
#include "tools/disc_probe/probe.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/disc_common/disc_map.h"
#include "tools/disc_common/disc_test_files.h"
#include "tools/disc_probe/probe_run.h"

using disc_test::Bytes;

namespace {

using probe_test::probe;
using probe_test::ToolRun;

// Boot file: eight known SH-4 words, two SDK markers, filler.
Bytes boot_file() {
  // The words are little-endian: the bytes 01 D0 are reported as 0xD001, and AB CD as 0xCDAB. The
  // report test lists these eight, so a change here must be made there too.
  Bytes b = {0x01, 0xD0, 0x2B, 0x40, 0x09, 0x00, 0x09, 0x00, 0xAB, 0xCD, 0x00, 0x00, 0xFF, 0xFF, 0x34, 0x12};
  // syStart stands before KAMUI Ver here, but the report lists them the other way round, so its
  // order is not that of the file. The pdKbd.Ver at the end yields no marker line.
  const std::string text = "..syStart..KAMUI Ver 2.1..pdKbd.Ver";
  b.insert(b.end(), text.begin(), text.end());
  // 5000 bytes take three sectors, 19 to 21 in the plain image, with 904 bytes in the last. Error
  // messages and offsets in the tests below depend on this size.
  b.resize(5000, 0x20);
  return b;
}

// Writes game.iso into dir, replacing one from an earlier call, and returns its path for the
// command line.
std::string plain_image(const std::string& dir, const Bytes& boot = boot_file()) {
  const std::string path = dir + "/game.iso";
  disc_test::write_file(path, disc_test::build_iso(disc_test::bootable_spec(boot)).bytes);
  return path;
}

// Tests compare this with the whole of stderr, so a second message or a missing line end fails
// them.
std::string error_line(const std::string& m) { return "[tamberlit ERROR] " + m + "\n"; }

}  // namespace

// Compares the whole report, so a changed label, space or blank line fails. The numbers follow
// from the layout: 47104 bytes are 23 sectors of 2048, hence FAD 0..22, and the boot file at
// sector 19 lies at 19 * 2048 = 38912 = 0x9800.
TEST(Probe, ReportOfAPlainImage) {
  const std::string dir = disc_test::test_dir();
  const std::string image = plain_image(dir);
  const ToolRun r = probe({image});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // clang-format off
  EXPECT_EQ(r.out,
            "Maltavane Disc Probe 0.1.1\n"
            "=================================\n"
            "Input:              " + image + "\n"
            "Container bytes:    47104\n"
            "Container:          raw/ISO\n"
            "Tracks:             1\n"
            "Boot track:         S1 T1\n"
            "Physical sector:    2048 bytes\n"
            "User-data offset:   0\n"
            "Logical sector:     2048 bytes\n"
            "Track FAD range:    0..22\n"
            "Track data base:    0x0\n"
            "ISO extent mode:    absolute disc LBA\n"
            "Volume ID:          MLV_TEST\n"
            "Root entries:       2\n"
            "\n"
            "IP.BIN\n"
            "  hardware:         SEGA SEGAKATANA\n"
            "  maker:            SEGA ENTERPRISES\n"
            "  device:           1A2B GD-ROM1/1\n"
            "  regions:          JUE\n"
            "  product/version:  T-40401N  V1.000\n"
            "  release date:     20240601\n"
            "  boot filename:    1ST_READ.BIN\n"
            "  title:            MALTAVANE TEST DISC\n"
            "\n"
            "Boot binary\n"
            "  image offset:     0x9800\n"
            "  ISO extent:       19\n"
            "  size:             5000 bytes\n"
            "  load address:     0x8C010000\n"
            "\n"
            "Disc track table:\n"
            "  S1 T1 data fad=0..22 sectors=23 pregap=0 raw=2048 base=0x0\n"
            "\n"
            "SDK markers:\n"
            "  + KAMUI Ver\n"
            "  + syStart\n"
            "\n"
            "First SH-4 words: 0xD001 0x402B 0x0009 0x0009 0xCDAB 0x0000 0xFFFF 0x1234\n"
            "\n"
            "[OK] Native Dreamcast commercial disc recognized.\n");
  // clang-format on
  EXPECT_EQ(platform::list_directory(dir).size(), 1u);  // nothing written
}

// Checks the address arithmetic when the boot track is not the first: file offsets must count the
// audio track in front and the larger raw sectors, while ISO extents count from the start of the
// disc.
TEST(Probe, ReportOfATwoSessionCdi) {
  const std::string dir = disc_test::test_dir();
  disc_test::CdiSpec spec;
  disc_test::CdiTrack audio;
  audio.mode = 0;
  audio.size_id = 2;
  // The pregap is stored in the file too. The audio data therefore starts at 150 * 2352 = 0x56220,
  // and the next track at (150 + 302) * 2352 = 0x1038C0.
  audio.pregap = 150;
  audio.length = 302;
  disc_test::CdiTrack data;
  data.mode = 2;
  data.size_id = 1;
  data.pregap = 0;
  data.length = 1000;
  data.start_lba = 11702;
  disc_test::IsoSpec iso = disc_test::bootable_spec(disc_test::pattern(3, 2));
  // Must equal the track's start_lba, so that the recorded extents are disc addresses: the boot
  // file in the volume's sector 19 gets extent 19 + 11702 = 11721.
  iso.lba_bias = 11702;
  data.payload = disc_test::build_iso(iso).bytes;
  spec.sessions = {{audio}, {data}};
  const disc_test::CdiImage cdi = disc_test::build_cdi(spec);
  const std::string image = dir + "/game.cdi";
  disc_test::write_file(image, cdi.bytes);

  const ToolRun r = probe({image, "--extract-disc-map=" + dir + "/disc.map"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The line breaks around a searched text make it match a whole line, not part of a longer one.
  // EXPECT lets the remaining lines be checked after a miss.
  auto has = [&](const std::string& line) { EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out; };
  has("\nContainer bytes:    " + std::to_string(cdi.bytes.size()) + "\n");
  has("\nContainer:          DiscJuggler CDI\n");
  has("\nTracks:             2\n");
  has("\nBoot track:         S2 T2\n");
  has("\nPhysical sector:    2336 bytes\n");
  has("\nUser-data offset:   8\n");
  has("\nTrack FAD range:    11702..12701\n");
  has("\nTrack data base:    0x1038C0\n");
  has("\nISO extent mode:    absolute disc LBA\n");
  // 0x1038C0 + 19 * 2336 + 8: the track's base, nineteen raw sectors, then the eight bytes before
  // the user data.
  has("\n  image offset:     0x10E628\n");
  has("\n  ISO extent:       11721\n");
  has("\n  size:             3 bytes\n");
  has("\nDisc track table:\n"
      "  S1 T1 audio fad=150..451 sectors=302 pregap=150 raw=2352 base=0x56220\n"
      "  S2 T2 data fad=11702..12701 sectors=1000 pregap=0 raw=2336 base=0x1038C0\n");
  has("\nSDK markers:\n  (none)\n");
  // a 3-byte boot file has one whole word
  const Bytes b = disc_test::pattern(3, 2);
  char word[8];
  // Two bytes give at most 0xFFFF, so four digits and the terminator fit in word. The line end
  // searched for next proves that the odd third byte is not printed as a second word.
  std::snprintf(word, sizeof word, "%04X", b[0] | (b[1] << 8));
  has(std::string("\nFirst SH-4 words: 0x") + word + "\n");
  has("\n[OK] Disc map V2 -> " + dir + "/disc.map\n");

  // Reads the map back through its loader instead of comparing text. boot_track is an index from
  // 0, so S2 T2 is 1.
  const mlv_disc::DiscMapLayout map = mlv_disc::load_disc_map(dir + "/disc.map");
  ASSERT_EQ(map.tracks.size(), 2u);
  EXPECT_EQ(map.boot_track, 1u);
  // The same number as 0x1038C0 in the report.
  EXPECT_EQ(map.tracks[1].file_base, 1063104u);
  EXPECT_EQ(map.tracks[1].start_fad, 11702u);
  // An audio sector has no header to skip, so its user data is the full 2352 bytes.
  EXPECT_EQ(map.tracks[0].user_size, 2352u);
}

TEST(Probe, Extractions) {
  const std::string dir = disc_test::test_dir();
  const std::string image = plain_image(dir);
  // Of two --extract-ip options the last one wins, so first.bin must not appear. NAME=FILE is
  // split at its first equals sign, which lets the output be called "b=d". The boot file can be
  // fetched by --extract-boot and by name in one run, and lower-case names find the upper-case
  // entries.
  const ToolRun r =
      probe({image, "--extract-ip=" + dir + "/first.bin", "--extract-ip=" + dir + "/IP.BIN",
             "--extract-boot=" + dir + "/boot.bin", "--extract-disc-map=" + dir + "/disc.map",
             "--extract-file=readme.txt=" + dir + "/b=d", "--extract-file=1st_read.bin=" + dir + "/again"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string tail = "[OK] IP.BIN -> " + dir + "/IP.BIN\n" + "[OK] 1ST_READ.BIN -> " + dir + "/boot.bin\n" +
                           "[OK] Disc map V2 -> " + dir + "/disc.map\n" + "[OK] README.TXT -> " + dir +
                           "/b=d (6 bytes)\n" + "[OK] 1ST_READ.BIN -> " + dir + "/again (5000 bytes)\n" +
                           "\n[OK] Native Dreamcast commercial disc recognized.\n";
  // The sizes are unsigned: without this stop, a shorter output would wrap the subtraction below
  // and substr would throw.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(disc_test::read_file(dir + "/IP.BIN"), disc_test::make_ip_bin());
  EXPECT_EQ(disc_test::read_file(dir + "/boot.bin"), boot_file());
  EXPECT_EQ(disc_test::read_file(dir + "/again"), boot_file());
  EXPECT_EQ(disc_test::read_file(dir + "/b=d"), (Bytes{'h', 'e', 'l', 'l', 'o', '\n'}));
  EXPECT_FALSE(platform::file_exists(dir + "/first.bin"));
}

// An empty value is accepted and means no output, and here it also cancels the path given before
// it. The count of one is the image itself, which relies on the folder being empty at the start.
TEST(Probe, EmptyOutputValuesWriteNothing) {
  const std::string dir = disc_test::test_dir();
  const ToolRun r = probe(
      {plain_image(dir), "--extract-ip=" + dir + "/IP.BIN", "--extract-ip=", "--extract-boot=", "--extract-disc-map="});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.find("[OK] IP.BIN"), std::string::npos);
  EXPECT_EQ(platform::list_directory(dir).size(), 1u);
}

// Having no arguments is answered with the usage on stdout and code 1, apart from the code 2 of
// real errors.
TEST(Probe, UsageWithoutArguments) {
  const ToolRun r = probe({});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "tamberlit 0.1.1 <image.cdi|image.iso> [--extract-boot=FILE] [--extract-ip=FILE] "
            "[--extract-disc-map=FILE] [--extract-file=NAME=FILE]\n");
}

// The image does not exist, so opening it first would give "Unable to open input image" instead.
// The cases cover an empty name, an empty file and a missing equals sign. A second path without
// dashes is refused as an unknown option.
TEST(Probe, OptionErrorsComeBeforeTheImage) {
  struct Case {
    std::string arg, message;
  } cases[] = {{"--extract-file==b", "--extract-file expects NAME=FILE"},
               {"--extract-file=A=", "--extract-file expects NAME=FILE"},
               {"--extract-file=A", "--extract-file expects NAME=FILE"},
               {"--bogus", "Unknown option: --bogus"},
               {"--extract-ip", "Unknown option: --extract-ip"},
               {"image.iso", "Unknown option: image.iso"}};
  for (const Case& c : cases) {
    const ToolRun r = probe({"no/such/image.iso", c.arg});
    EXPECT_EQ(r.code, 2) << c.arg;
    EXPECT_EQ(r.err, error_line(c.message));
    EXPECT_EQ(r.out, "");
  }
}

TEST(Probe, BadImages) {
  const std::string dir = disc_test::test_dir();
  // 23 sectors: the root directory in 18, the boot file in 19 to 21, README.TXT in 22. The cases
  // below patch or cut copies of it at these places.
  const Bytes good_iso = disc_test::build_iso(disc_test::bootable_spec(boot_file())).bytes;
  disc_test::CdiSpec spec;
  disc_test::CdiTrack t;
  t.length = 40;
  t.payload = good_iso;
  spec.sessions = {{t}};
  const disc_test::CdiImage cdi = disc_test::build_cdi(spec);
  const std::string gdi = "3\n1 0 4 2352 track01.bin 0\n2 450 0 2352 track02.raw 0\n";
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"empty.iso", Bytes{}, "Input image is empty"},
      {"game.gdi", Bytes(gdi.begin(), gdi.end()), "No supported Dreamcast boot track/ISO9660 filesystem found"},
      {"cut.iso", Bytes(good_iso.begin(), good_iso.begin() + 20 * 2048),
       "No supported Dreamcast boot track/ISO9660 filesystem found: track 1: the boot file 1ST_READ.BIN cannot be "
       "read whole (5000 bytes in track sectors 19 to 21; the track holds sectors 0 to 19)"},
      {"noip.iso",
       [&] {
         Bytes b = good_iso;
         // Clears the first 16 sectors, where IP.BIN lies, and leaves the ISO volume whole: a
         // readable filesystem alone does not make a boot track.
         std::fill(b.begin(), b.begin() + 32768, 0);
         return b;
       }(),
       "No supported Dreamcast boot track/ISO9660 filesystem found"},
      {"bootpast.iso",
       [&] {
         Bytes b = good_iso;
         // The root directory is in sector 18. Its first two records, for the folder itself and
         // its parent, take 34 bytes each, and a record's little-endian size is at byte 10. Five
         // sectors from 19 on end at 23, one past the last.
         disc_test::put_le32(b, 18 * 2048 + 68 + 10, 5 * 2048);
         return b;
       }(),
       "No supported Dreamcast boot track/ISO9660 filesystem found: track 1: the boot file 1ST_READ.BIN cannot be "
       "read whole (10240 bytes in track sectors 19 to 23; the track holds sectors 0 to 22)"},
      {"boothuge.iso",
       [&] {
         Bytes b = good_iso;
         // The same size field, now above the limit for a file. The size is judged before the
         // sector range, so the message gives the limit and no sectors.
         disc_test::put_le32(b, 18 * 2048 + 68 + 10, 0x7FFFFFFF);
         return b;
       }(),
       "No supported Dreamcast boot track/ISO9660 filesystem found: track 1: the boot file 1ST_READ.BIN cannot be "
       "read whole (2147483647 bytes, more than the largest file a disc holds (1124659200 bytes))"},
      {"cut.cdi", Bytes(cdi.bytes.begin(), cdi.bytes.begin() + 30000),
       "No supported Dreamcast boot track/ISO9660 filesystem found"},
      {"mark.cdi",
       [&] {
         Bytes b = cdi.bytes;
         // One changed byte in the track's descriptor must end in an error that names the mark,
         // not in the general "not found" message.
         b[cdi.header + 4 + 4 + 2] = 0;
         return b;
       }(),
       "CDI track mark #1 missing"},
      {"short.cdi",
       [&] {
         Bytes b = cdi.bytes;
         // Takes 2048 bytes of track data off the front, which moves the descriptor down by as
         // much. The offset in the last four bytes is lowered to match, so the table is still
         // found and the error comes from its lengths disagreeing with the data.
         b.erase(b.begin(), b.begin() + 2048);
         disc_test::put_le32(b, b.size() - 4, static_cast<std::uint32_t>(cdi.header - 2048));
         return b;
       }(),
       "CDI track table does not match container data length"},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    disc_test::write_file(path, c.bytes);
    // Asks for an output as well, to show that a refused image leaves no file behind.
    const ToolRun r = probe({path, "--extract-ip=" + dir + "/ip_" + c.name});
    EXPECT_EQ(r.code, 2) << c.name;
    EXPECT_EQ(r.err, error_line(c.message)) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_FALSE(platform::file_exists(dir + "/ip_" + c.name));
  }
  // A path that does not exist and a path that is a folder give the same error.
  for (const std::string& path : {dir + "/missing.iso", dir}) {
    const ToolRun missing = probe({path});
    EXPECT_EQ(missing.code, 2) << path;
    EXPECT_EQ(missing.err, error_line("Unable to open input image")) << path;
  }
}

TEST(Probe, ExtractionErrorsKeepEarlierOutputs) {
  const std::string dir = disc_test::test_dir();
  disc_test::IsoSpec spec = disc_test::bootable_spec(boot_file());
  disc_test::IsoFile sub;
  sub.name = "DATA";
  sub.directory = true;
  // Borrows the root directory's own sector, as no test looks inside DATA; the entry is there to
  // be refused as a file.
  sub.lba = 18;
  sub.size = 2048;
  spec.files.push_back(sub);
  disc_test::IsoFile big = disc_test::file("BIG.BIN", Bytes(10, 1));
  // The record claims 2147483632 bytes for ten bytes of content, so the size check has to refuse
  // the file before its data is read.
  big.size = 0x7FFFFFF0;  // far past the image
  spec.files.push_back(big);
  const std::string image = dir + "/game.iso";
  disc_test::write_file(image, disc_test::build_iso(spec).bytes);

  // In each case the IP.BIN output succeeds and a later one fails. The folder "no" does not exist,
  // so files in it cannot be created. DATA is in the root but is a folder, hence "not found".
  // Messages repeat the name as typed, such as big.bin.
  struct Case {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"--extract-ip=" + dir + "/ip1", "--extract-boot=" + dir + "/boot1", "--extract-disc-map=" + dir + "/no/d.map"},
       "Unable to create disc map"},
      {{"--extract-ip=" + dir + "/ip2", "--extract-file=NOPE.BIN=" + dir + "/x"}, "Root file not found: NOPE.BIN"},
      {{"--extract-ip=" + dir + "/ip3", "--extract-file=data=" + dir + "/x"}, "Root file not found: data"},
      {{"--extract-ip=" + dir + "/ip4", "--extract-file=big.bin=" + dir + "/x"},
       "Unable to read complete root file: big.bin (2147483632 bytes, more than the largest file a disc holds "
       "(1124659200 bytes))"},
      {{"--extract-ip=" + dir + "/ip5", "--extract-boot=" + dir + "/no/boot"}, "Unable to create output"},
  };
  // Counts the cases from 1 to match the ip1 to ip5 in their options, so a new case must keep that
  // numbering.
  int k = 1;
  for (const Case& c : cases) {
    std::vector<std::string> args = {image};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = probe(args);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_EQ(r.err, error_line(c.message));
    EXPECT_NE(r.out.find("Root entries:       4\n"), std::string::npos);  // the report came first
    // The closing line stands for full success and must be missing, even though the report was
    // printed.
    EXPECT_EQ(r.out.find("commercial disc recognized"), std::string::npos);
    EXPECT_EQ(disc_test::read_file(dir + "/ip" + std::to_string(k)), disc_test::make_ip_bin());
    ++k;
  }
  // Written in the first case before its disc map failed, and kept.
  EXPECT_EQ(disc_test::read_file(dir + "/boot1"), boot_file());
  EXPECT_FALSE(platform::file_exists(dir + "/x"));
}
