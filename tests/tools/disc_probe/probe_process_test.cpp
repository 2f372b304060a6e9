// tamberlit run as a process on images made by xorriso, checked against isoinfo.
#include <gtest/gtest.h>

#include "tools/disc_common/disc_test_files.h"
#include "tools/disc_common/process_util.h"

#if MLV_PROCESS_TESTS
#include <sstream>

#include "tools/disc_common/disc_image.h"
#include "tools/disc_common/disc_map.h"
#include "tools/disc_common/iso9660.h"

using namespace disc_test;

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in a
// test body; inside a helper function it would leave the helper and the test would run on.
#define REQUIRE_TOOL(name) \
  if (!have_tool(name)) GTEST_SKIP() << name << " is not installed (scripts/deps)"

// A folder tree for xorriso: the boot file, a text file, a subfolder.
void write_tree(const std::string& dir, const Bytes& boot) {
  // The deepest folder comes first because the writes below need both root and root/DATA to exist.
  platform::make_directories(dir + "/root/DATA");
  write_file(dir + "/root/1ST_READ.BIN", boot);
  write_file(dir + "/root/README.TXT", Bytes{'h', 'i', '\n'});
  write_file(dir + "/root/DATA/NESTED.BIN", pattern(5000, 77));
}

// Builds game.iso from root/. ip.bin and the image lie beside root/, not in it, so they add no
// directory entries. extra goes into the command unquoted so that it can carry an option with its
// argument, such as "-C 0,11702". A failed run is recorded with EXPECT, since ASSERT cannot be
// used in a function that returns a value, and the path is returned even then.
std::string make_iso(const std::string& dir, const IpFields& ip, const Bytes& boot, const std::string& extra = "") {
  write_tree(dir, boot);
  write_file(dir + "/ip.bin", make_ip_bin(ip));
  const std::string iso = dir + "/game.iso";
  const int rc = shell("xorriso -as mkisofs -quiet -G " + quote(dir + "/ip.bin") + " -V MLVXORRISO " + extra + " -o " +
                       quote(iso) + " " + quote(dir + "/root") + " >/dev/null 2>&1");
  EXPECT_EQ(rc, 0) << "xorriso failed";
  return iso;
}

// One root entry as isoinfo prints it. The test fills the same type from the reader's own entries,
// in this member order, so that two vectors compare directly.
struct ListedEntry {
  std::string name;
  std::uint32_t lba = 0, size = 0;
  bool dir = false;
  bool operator==(const ListedEntry&) const = default;
};

// The root section of "isoinfo -l": "d---------   0 0 0  2048 Jan  1 2024 [     18 02]  NAME;1 "
std::vector<ListedEntry> isoinfo_root(const std::string& text) {
  std::vector<ListedEntry> out;
  std::istringstream in(text);
  std::string line;
  bool in_root = false;
  while (std::getline(in, line)) {
    // A heading switches the state: entries count after "Directory listing of /" and stop counting
    // at the heading of a subfolder, which keeps NESTED.BIN out of the result.
    if (line.rfind("Directory listing of ", 0) == 0) {
      in_root = line == "Directory listing of /";
      continue;
    }
    const std::size_t open = line.find('['), close = line.find(']');
    // Lines without both brackets are no entries. This check also guards line[0] below, because a
    // line with a bracket cannot be empty.
    if (!in_root || open == std::string::npos || close == std::string::npos) continue;
    ListedEntry e;
    e.dir = line[0] == 'd';
    // The brackets hold two numbers; the first is the extent, so "[     18 02]" gives 18 and the
    // rest stays unread.
    std::istringstream ext(line.substr(open + 1, close - open - 1));
    ext >> e.lba;
    // Skips the ten characters of "d---------", then reads three numbers to reach the size: "0 0 0
    // 2048" gives 2048.
    std::istringstream head(line.substr(10, open - 10));
    std::string uid, gid, links;
    head >> links >> uid >> gid >> e.size;
    std::string name = line.substr(close + 1);
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name == "." || name == "..") continue;
    // Cuts the version, so "README.TXT;1" becomes "README.TXT". A name without a semicolon stays
    // whole, because find then returns npos.
    e.name = name.substr(0, name.find(';'));
    out.push_back(e);
  }
  return out;
}

}  // namespace

TEST(ProbeProcess, XorrisoImageExtractsByteIdentical) {
  REQUIRE_TOOL("xorriso");
  const std::string dir = test_dir();
  IpFields ip;
  ip.title = "XORRISO BUILT DISC";
  // 150001 bytes fill 73 sectors of 2048 and 497 bytes of a 74th, so an extraction that copied
  // whole sectors would fail the comparison.
  const Bytes boot = pattern(150001, 5);
  const std::string iso = make_iso(dir, ip, boot);
  // The file is asked for as readme.txt but stored as README.TXT: the lookup ignores case, and the
  // [OK] line checked below shows the disc's spelling.
  const ProcessRun r = run_captured(
      dir, quote(tool_path("tamberlit")) + " " + quote(iso) + " --extract-ip=" + quote(dir + "/IP.BIN") +
               " --extract-boot=" + quote(dir + "/BOOT.DISC.BIN") + " --extract-disc-map=" + quote(dir + "/disc.map") +
               " --extract-file=readme.txt=" + quote(dir + "/readme"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir + "/IP.BIN"), make_ip_bin(ip));
  EXPECT_EQ(read_file(dir + "/BOOT.DISC.BIN"), boot);
  EXPECT_EQ(read_file(dir + "/readme"), (Bytes{'h', 'i', '\n'}));
  EXPECT_NE(r.out.find("\nContainer:          raw/ISO\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nVolume ID:          MLVXORRISO\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nRoot entries:       3\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n  title:            XORRISO BUILT DISC\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n[OK] README.TXT -> " + dir + "/readme (3 bytes)\n"), std::string::npos);

  // The sector count is left to xorriso, so the expected end_fad comes from the file's size: an
  // image of 400 sectors would end at 399.
  const std::int64_t size = static_cast<std::int64_t>(read_file(iso).size());
  std::string abs;
  ASSERT_TRUE(platform::absolute_path(iso, abs));
  EXPECT_EQ(read_text(dir + "/disc.map"),
            "MLV_DISC_MAP_V2\n"
            "image=" +
                abs +
                "\n"
                "logical_sector_size=2048\n"
                "boot_track=0\n"
                "volume=MLVXORRISO\n"
                "title=XORRISO BUILT DISC\n"
                "track_count=1\n"
                "track.0.session=1\n"
                "track.0.number=1\n"
                "track.0.mode=1\n"
                "track.0.start_fad=0\n"
                "track.0.end_fad=" +
                std::to_string(size / 2048 - 1) +
                "\n"
                "track.0.file_base=0\n"
                "track.0.sector_size=2048\n"
                "track.0.user_offset=0\n"
                "track.0.user_size=2048\n");
}

TEST(ProbeProcess, IsoinfoAgreesWithTheRootListing) {
  REQUIRE_TOOL("xorriso");
  REQUIRE_TOOL("isoinfo");
  const std::string dir = test_dir();
  const std::string iso = make_iso(dir, IpFields{}, pattern(9000, 6));
  ASSERT_EQ(shell("isoinfo -l -i " + quote(iso) + " >" + quote(dir + "/list.txt") + " 2>/dev/null"), 0);
  const std::vector<ListedEntry> listed = isoinfo_root(read_text(dir + "/list.txt"));

  // Takes the reader's library path instead of the tool: open the image, read its layout, then
  // find the boot track, whose result holds the root entries.
  mlv_disc::FileImage image;
  ASSERT_TRUE(image.open(iso));
  const auto r = mlv_disc::find_boot_track(image, mlv_disc::read_disc_layout(image));
  ASSERT_TRUE(r);
  std::vector<ListedEntry> ours;
  for (const mlv_disc::IsoRootEntry& e : r->root_entries) ours.push_back({e.name, e.lba, e.size, e.is_directory});
  // Two files and DATA. Checking the count first keeps two empty lists from passing as equal. The
  // comparison after it also demands the same order.
  ASSERT_EQ(listed.size(), 3u) << read_text(dir + "/list.txt");
  EXPECT_EQ(ours, listed);
}

// The volume's extents count from the start of the disc, while the image holds the sectors of this
// session alone. The reader has to subtract the track's start to find the boot file.
TEST(ProbeProcess, SecondSessionCdiWithAbsoluteExtents) {
  REQUIRE_TOOL("xorriso");
  const std::string dir = test_dir();
  const Bytes boot = pattern(70001, 8);
  // addresses from LBA 11702 on, the file holding the session's sectors only
  const Bytes iso = read_file(make_iso(dir, IpFields{}, boot, "-C 0,11702"));
  ASSERT_FALSE(iso.empty());
  CdiSpec spec;
  spec.version = 0x80000006u;
  CdiTrack audio;
  audio.mode = 0;
  audio.size_id = 2;
  audio.pregap = 150;
  audio.length = 302;
  CdiTrack data;
  data.mode = 2;
  data.size_id = 1;
  data.pregap = 150;
  // Must match the payload's sector count, because the descriptor and the stored data are both
  // built from this track.
  data.length = static_cast<std::uint32_t>(iso.size() / 2048);
  data.start_lba = 11702;
  data.payload = iso;
  spec.sessions = {{audio}, {data}};
  write_file(dir + "/game.cdi", build_cdi(spec).bytes);

  const ProcessRun r = run_captured(
      dir, quote(tool_path("tamberlit")) + " " + quote(dir + "/game.cdi") + " --extract-boot=" + quote(dir + "/boot") +
               " --extract-ip=" + quote(dir + "/ip") + " --extract-disc-map=" + quote(dir + "/disc.map"));
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_EQ(read_file(dir + "/boot"), boot);
  EXPECT_EQ(read_file(dir + "/ip"), make_ip_bin());
  EXPECT_NE(r.out.find("\nISO extent mode:    absolute disc LBA\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nBoot track:         S2 T2\n"), std::string::npos);
  const mlv_disc::DiscMapLayout map = mlv_disc::load_disc_map(dir + "/disc.map");
  ASSERT_EQ(map.tracks.size(), 2u);
  EXPECT_EQ(map.boot_track, 1u);
  // The track starts after its pregap: 11702 + 150 = 11852.
  EXPECT_EQ(map.tracks[1].start_fad, 11852u);
  // The audio track takes (150 + 302) * 2352 = 1063104 bytes; the data track's pregap adds 150 *
  // 2336 = 350400, which gives 1413504.
  EXPECT_EQ(map.tracks[1].file_base, 1413504u);
}

// Needs no outside tool, so nothing is skipped here. Usage goes to stdout with code 1, errors go
// to stderr with code 2. The case with --what also names a missing image, which shows that options
// are checked before the image is opened.
TEST(ProbeProcess, ExitCodesAndStreams) {
  const std::string dir = test_dir();
  write_file(dir + "/text.gdi", Bytes{'1', '\n'});
  struct Case {
    std::string args;
    int code;
    std::string out, err;
  } cases[] = {
      {"", 1,
       "tamberlit 0.1.1 <image.cdi|image.iso> [--extract-boot=FILE] [--extract-ip=FILE] [--extract-disc-map=FILE] "
       "[--extract-file=NAME=FILE]\n",
       ""},
      {quote(dir + "/none.iso"), 2, "", "[tamberlit ERROR] Unable to open input image\n"},
      {quote(dir + "/none.iso") + " --what", 2, "", "[tamberlit ERROR] Unknown option: --what\n"},
      {quote(dir + "/text.gdi"), 2, "",
       "[tamberlit ERROR] No supported Dreamcast boot track/ISO9660 filesystem found\n"},
  };
  for (const Case& c : cases) {
    const ProcessRun r = run_captured(dir, quote(tool_path("tamberlit")) + " " + c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

#endif
