// tamberlit on hostile input: sizes from the disc near 4 GiB on a huge sparse
// image, outputs that would replace the image or something that is no plain
// file, and inputs that are no plain file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_fixtures.h"
#include "tools/disc_common/disc_test_files.h"
#include "tools/disc_probe/probe.h"
#include "tools/disc_probe/probe_run.h"

using disc_test::Bytes;

namespace {

using probe_test::probe;
using probe_test::ToolRun;

std::string error_line(const std::string& m) { return "[tamberlit ERROR] " + m + "\n"; }

std::uint32_t le32_at(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A CDI of one 2352-byte mode-1 track of `sectors` sectors whose first ones
// hold the ISO volume; the rest of the track is a hole in a sparse file.
bool write_sparse_cdi(const std::string& path, const Bytes& iso, std::uint32_t sectors) {
  disc_test::CdiSpec spec;
  spec.version = 0x80000006u;  // the footer counts back from the end: no 32-bit header offset
  disc_test::CdiTrack t;
  t.size_id = 2;
  t.pregap = 0;
  t.length = static_cast<std::uint32_t>(iso.size() / 2048);
  t.payload = iso;
  spec.sessions = {{t}};
  const disc_test::CdiImage small = disc_test::build_cdi(spec);
  Bytes meta(small.bytes.begin() + static_cast<std::ptrdiff_t>(small.header), small.bytes.end());
  // the track's length and stored total in the descriptor (name "track.iso")
  const std::size_t length_at = 58 + t.name.size() + 4, total_at = length_at + 30;
  if (le32_at(meta, length_at) != t.length || le32_at(meta, total_at) != t.length) return false;
  disc_test::put_le32(meta, length_at, sectors);
  disc_test::put_le32(meta, total_at, sectors);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(small.bytes.data()), static_cast<std::streamsize>(small.header));
  f.seekp(static_cast<std::streamoff>(static_cast<std::uint64_t>(sectors) * 2352));
  f.write(reinterpret_cast<const char*>(meta.data()), static_cast<std::streamsize>(meta.size()));
  return static_cast<bool>(f);
}

}  // namespace

TEST(ProbeGuard, SizesNearFourGiBOnAHugeSparseImage) {
  const std::string dir = disc_test::test_dir();
  // 2,100,000 sectors of 2352 bytes (4.9 GB): the track and the image are
  // large enough for a file of 0xFFFFFFFF bytes.
  struct Case {
    std::size_t huge_file;  // which root file records 0xFFFFFFFF bytes
    std::vector<std::string> extra;
    std::string error;
  } cases[] = {
      {0,
       {},
       "No supported Dreamcast boot track/ISO9660 filesystem found: track 1: the boot file 1ST_READ.BIN cannot "
       "be read whole (4294967295 bytes, more than the largest file a disc holds (1124659200 bytes))"},
      {1,
       {"--extract-file=README.TXT=" + dir + "/readme"},
       "Unable to read complete root file: README.TXT (4294967295 bytes, more than the largest file a disc holds "
       "(1124659200 bytes))"},
  };
  for (const Case& c : cases) {
    disc_test::IsoSpec spec = disc_test::bootable_spec(disc_test::pattern(5000, 3));
    spec.files[c.huge_file].size = 0xFFFFFFFFu;
    const std::string image = dir + "/huge.cdi";
    ASSERT_TRUE(write_sparse_cdi(image, disc_test::build_iso(spec).bytes, 2100000));
    std::vector<std::string> args = {image, "--extract-boot=" + dir + "/boot"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ToolRun r = probe(args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err, error_line(c.error));
    EXPECT_FALSE(platform::file_exists(dir + "/readme"));
    platform::remove_file(image);
  }
}

TEST(ProbeGuard, OutputsThatAreNotTheirsAreRefused) {
  const std::string dir = disc_test::test_dir();
  const std::string image = dir + "/game.iso";
  const Bytes iso = disc_test::build_iso(disc_test::bootable_spec(disc_test::pattern(5000, 4))).bytes;
  disc_test::write_file(image, iso);
  disc_test::write_file(dir + "/other.bin", Bytes{1, 2, 3});
  const bool links = file_fixtures::make_symlink("other.bin", dir + "/link.bin") &&
                     file_fixtures::make_symlink("game.iso", dir + "/image_link.iso");
  const bool fifos = file_fixtures::make_fifo(dir + "/fifo");
  struct Case {
    std::string option, path, error;
    bool needs_links = false, needs_fifo = false;
  } cases[] = {
      // (no device node here: a regression would replace it, and tests run as root)
      {"--extract-ip=", image, "Output is the input image: " + image},
      {"--extract-boot=", dir + "/../" + std::filesystem::path(dir).filename().string() + "/game.iso",
       "Output is the input image: " + dir + "/../" + std::filesystem::path(dir).filename().string() + "/game.iso"},
      {"--extract-disc-map=", image, "Output is the input image: " + image},
      {"--extract-file=README.TXT=", image, "Output is the input image: " + image},
      {"--extract-ip=", dir + "/image_link.iso", "Output is the input image: " + dir + "/image_link.iso", true},
      {"--extract-boot=", dir + "/link.bin", "Output exists and is not a regular file: " + dir + "/link.bin", true},
      {"--extract-disc-map=", dir + "/link.bin", "Output exists and is not a regular file: " + dir + "/link.bin", true},
      {"--extract-ip=", dir + "/fifo", "Output exists and is not a regular file: " + dir + "/fifo", false, true},
  };
  for (const Case& c : cases) {
    if ((c.needs_links && !links) || (c.needs_fifo && !fifos)) continue;
    const ToolRun r = probe({image, c.option + c.path});
    EXPECT_EQ(r.code, 2) << c.option << c.path;
    EXPECT_EQ(r.err, error_line(c.error));
  }
  EXPECT_EQ(disc_test::read_file(image), iso) << "the image is never written";
  EXPECT_EQ(disc_test::read_file(dir + "/other.bin"), (Bytes{1, 2, 3}));
  if (links) EXPECT_EQ(platform::path_kind(dir + "/link.bin"), platform::PathKind::symlink);
  if (fifos) EXPECT_EQ(platform::path_kind(dir + "/fifo"), platform::PathKind::other);
}

// Two outputs at one place would leave only the last one written: refused
// before anything is read or written.
TEST(ProbeGuard, TwoOutputsAtOnePlaceAreRefused) {
  const std::string dir = disc_test::test_dir();
  const std::string image = dir + "/game.iso";
  disc_test::write_file(image, disc_test::build_iso(disc_test::bootable_spec(disc_test::pattern(5000, 4))).bytes);
  disc_test::write_file(dir + "/kept.bin", Bytes{9});
  const bool links = file_fixtures::make_symlink("kept.bin", dir + "/kept_link.bin");
  const std::string same = dir + "/same.bin";
  struct Case {
    std::vector<std::string> options;
    std::string error;
    bool needs_links = false;
  } cases[] = {
      {{"--extract-ip=" + same, "--extract-boot=" + same},
       "--extract-ip=" + same + " and --extract-boot=" + same + " name the same file"},
      {{"--extract-boot=" + dir + "/b.bin", "--extract-disc-map=" + same, "--extract-file=README.TXT=" + same},
       "--extract-disc-map=" + same + " and --extract-file=README.TXT=" + same + " name the same file"},
      {{"--extract-ip=" + dir + "/kept.bin", "--extract-boot=" + dir + "/kept_link.bin"},
       "--extract-ip=" + dir + "/kept.bin and --extract-boot=" + dir + "/kept_link.bin name the same file",
       true},
  };
  for (const Case& c : cases) {
    if (c.needs_links && !links) continue;
    std::vector<std::string> args = {image};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = probe(args);
    EXPECT_EQ(r.code, 2) << c.error;
    EXPECT_EQ(r.err, error_line("Two outputs in one place: " + c.error));
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(platform::file_exists(same));
  EXPECT_FALSE(platform::file_exists(dir + "/b.bin"));
  EXPECT_EQ(disc_test::read_file(dir + "/kept.bin"), Bytes{9});
}

TEST(ProbeGuard, ImageThatIsNoPlainFile) {
  const std::string dir = disc_test::test_dir();
  if (!file_fixtures::make_fifo(dir + "/fifo.iso")) GTEST_SKIP() << "no FIFOs on this host";
  // opening the FIFO would wait for a writer for ever
  for (const std::string& image : {dir + "/fifo.iso", dir, std::string("/dev/zero")}) {
    const ToolRun r = probe({image});
    EXPECT_EQ(r.code, 2) << image;
    EXPECT_EQ(r.err, error_line("Unable to open input image")) << image;
  }
}
