/*
 * Checks the search for a bootable ISO 9660 volume and the directory parsing beneath it. The
 * BootScan tests build an image in memory, alter its spec or patch its bytes, read the disc layout
 * and pass both to find_boot_track; some first wrap the image as a CDI track to give it another
 * start address. An empty result means that no track qualified. The IsoDirectory tests skip the
 * image and give hand-made records and fields straight to the parser and the name helpers.
 */
#include "tools/disc_common/iso9660.h"

#include <gtest/gtest.h>

#include <functional>

#include "tools/disc_common/disc_image.h"
#include "tools/disc_common/disc_test_files.h"

using namespace mlv_disc;
using disc_test::Bytes;

namespace {

// Reads the layout and scans the same image object, which lives until both calls are done.
// Rejection tests rely on the empty result.
std::optional<ProbeResult> scan_plain(const Bytes& b) {
  MemoryImage image(b);
  return find_boot_track(image, read_disc_layout(image));
}

// A CDI image of one mode-1 track of 2048-byte sectors at start_lba.
Bytes single_track_cdi(const Bytes& payload, std::uint32_t start_lba, std::uint32_t length) {
  disc_test::CdiSpec spec;
  disc_test::CdiTrack t;
  t.start_lba = start_lba;
  // The pregap puts 150 sectors ahead of the payload, so tests take file offsets from the layout's
  // data_base and not from 0.
  t.pregap = 150;
  t.length = length;
  t.payload = payload;
  spec.sessions = {{t}};
  return disc_test::build_cdi(spec).bytes;
}

}  // namespace

TEST(BootScan, PlainImageWithIpBinAndVolume) {
  const Bytes boot = disc_test::pattern(10000, 3);
  disc_test::IsoSpec spec = disc_test::bootable_spec(boot);
  // The blanks at both ends must be gone from volume_id, while the one between the words stays.
  spec.volume = "  MLV VOLUME ";
  const disc_test::IsoImage iso = disc_test::build_iso(spec);
  const auto r = scan_plain(iso.bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->track_index, 0u);
  EXPECT_EQ(r->iso_base, 0);
  EXPECT_TRUE(r->absolute_extents);
  EXPECT_EQ(r->volume_id, "MLV VOLUME");
  // The directory's own entry and its parent entry are not listed, which leaves the two files.
  ASSERT_EQ(r->root_entries.size(), 2u);
  EXPECT_EQ(r->root_entries[0].name, "1ST_READ.BIN");
  EXPECT_EQ(r->root_entries[1].name, "README.TXT");
  EXPECT_FALSE(r->root_entries[1].is_directory);
  EXPECT_EQ(r->ip_bin, spec.system_area);
  EXPECT_EQ(r->boot_filename, "1ST_READ.BIN");
  EXPECT_EQ(r->title, "MALTAVANE TEST DISC");
  EXPECT_EQ(r->boot_lba, 19u);  // PVD 16, terminator 17, root 18
  EXPECT_EQ(r->boot_size, 10000u);
  EXPECT_EQ(r->boot_file, boot);
  // A plain image starts at sector 0, so the offset is simply 19 * 2048 = 38,912.
  EXPECT_EQ(r->boot_image_offset, 19u * 2048);
}

// File addresses in a volume may count from the start of the disc or from the start of the track.
// The scan has to find out which, and must reach the same bytes either way.
TEST(BootScan, AbsoluteAndRelativeExtentsOnALateTrack) {
  const Bytes boot = disc_test::pattern(3000, 4);
  struct Case {
    // Added to the addresses the builder records. 11702 matches the track's start and gives disc
    // addresses; 0 leaves them relative to the track.
    std::uint32_t bias;
    bool absolute;
  } cases[] = {{11702, true}, {0, false}};
  for (const Case& c : cases) {
    disc_test::IsoSpec spec = disc_test::bootable_spec(boot);
    spec.lba_bias = c.bias;
    const disc_test::IsoImage iso = disc_test::build_iso(spec);
    const Bytes cdi = single_track_cdi(iso.bytes, 11702, iso.sectors());
    MemoryImage image(cdi);
    const DiscLayout layout = read_disc_layout(image);
    const auto r = find_boot_track(image, layout);
    ASSERT_TRUE(r) << c.bias;
    EXPECT_EQ(r->absolute_extents, c.absolute);
    EXPECT_EQ(r->boot_file, boot);
    // boot_lba is the address as recorded, 11721 or 19. The image offset on the next line is the
    // same for both, because an absolute address has the track start of 11702 taken off first.
    EXPECT_EQ(r->boot_lba, 19u + c.bias);
    EXPECT_EQ(r->boot_image_offset, layout.tracks[0].data_base + 19u * 2048);
  }
}

TEST(BootScan, VolumeFoundAfterLeadingSectors) {
  // PVD in track sector 40: the volume starts at track sector 24.
  const Bytes boot = disc_test::pattern(2500, 5);
  struct Case {
    // The bias is unsigned, so -24 is stored as its 32-bit wraparound; adding it lowers each
    // address by 24.
    std::uint32_t start_lba, bias;
    bool absolute;
  } cases[] = {{0, 0, true}, {100, static_cast<std::uint32_t>(-24), false}};
  for (const Case& c : cases) {
    disc_test::IsoSpec spec = disc_test::bootable_spec(boot);
    spec.pvd_sector = 40;
    spec.lba_bias = c.bias;  // -24: addresses count from the volume start
    const disc_test::IsoImage iso = disc_test::build_iso(spec);
    MemoryImage image(single_track_cdi(iso.bytes, c.start_lba, iso.sectors()));
    const auto r = find_boot_track(image, read_disc_layout(image));
    ASSERT_TRUE(r) << c.start_lba;
    // The descriptor normally sits in sector 16 of a volume, so finding it in sector 40 puts the
    // volume start at 40 - 16 = 24.
    EXPECT_EQ(r->iso_base, 24);
    EXPECT_EQ(r->absolute_extents, c.absolute);
    EXPECT_EQ(r->boot_file, boot);
  }
}

// The search covers track sectors 0 to 255. The second half moves the descriptor back by one
// sector and changes nothing else, so the limit alone explains the difference.
TEST(BootScan, PvdBeyondSector255IsNotFound) {
  disc_test::IsoSpec spec = disc_test::bootable_spec(disc_test::pattern(100, 6));
  spec.pvd_sector = 256;
  EXPECT_FALSE(scan_plain(disc_test::build_iso(spec).bytes));
  spec.pvd_sector = 255;
  EXPECT_TRUE(scan_plain(disc_test::build_iso(spec).bytes));
}

TEST(BootScan, IpBinTakenFromTheRootWhenTheSystemAreaLacksIt) {
  const Bytes boot = disc_test::pattern(700, 7);
  disc_test::IsoSpec spec = disc_test::bootable_spec(boot);
  // Copied before the system area is zeroed, since its first 4096 bytes become the file in the
  // root.
  const Bytes ip = spec.system_area;
  spec.system_area.assign(32768, 0);
  // Has to be the last file added: the steps below shorten and then remove it through files.back()
  // and pop_back().
  spec.files.push_back(disc_test::file("ip.bin", Bytes(ip.begin(), ip.begin() + 4096)));
  auto r = scan_plain(disc_test::build_iso(spec).bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ip_bin, Bytes(ip.begin(), ip.begin() + 4096));
  EXPECT_EQ(r->boot_file, boot);

  spec.files.back().data.resize(255);  // too short to be IP.BIN
  EXPECT_FALSE(scan_plain(disc_test::build_iso(spec).bytes));
  spec.files.pop_back();  // no IP.BIN at all
  EXPECT_FALSE(scan_plain(disc_test::build_iso(spec).bytes));
}

TEST(BootScan, BootNamePaddedInIpBinMatchesVersionedEntryInAnyCase) {
  disc_test::IpFields ip;
  ip.boot = "  game.bin";
  disc_test::IsoSpec spec = disc_test::bootable_spec(disc_test::pattern(64, 8), ip);
  spec.files[0].name = "GAME.BIN";
  const auto r = scan_plain(disc_test::build_iso(spec).bytes);
  ASSERT_TRUE(r);
  // The result keeps the spelling from IP.BIN, with its padding trimmed, and not the upper-case
  // name of the directory entry.
  EXPECT_EQ(r->boot_filename, "game.bin");
  EXPECT_EQ(r->boot_file, disc_test::pattern(64, 8));
}

TEST(BootScan, RejectedVolumes) {
  const Bytes boot = disc_test::pattern(5000, 9);
  const disc_test::IsoImage base = disc_test::build_iso(disc_test::bootable_spec(boot));
  // The descriptor is in sector 16. Its root directory record starts at byte 156, with the extent
  // 2 bytes in and the size 10 bytes in, hence 158 and 166. In the root at sector 18 the two
  // 34-byte records for itself and its parent come first, so the boot file's record starts at 68.
  const std::size_t pvd = 16 * 2048;
  struct Case {
    const char* what;
    // Damages one thing in a copy of a good image. Cutting at 20 * 2048 leaves 2048 of the boot
    // file's 5000 bytes, as it starts in sector 19.
    std::function<void(Bytes&)> patch;
  } cases[] = {
      {"block size 512", [&](Bytes& b) { disc_test::put_le16(b, pvd + 128, 512); }},
      {"root record of 33 bytes", [&](Bytes& b) { b[pvd + 156] = 33; }},
      {"root size 0", [&](Bytes& b) { disc_test::put_le32(b, pvd + 166, 0); }},
      {"root size above 16 MiB", [&](Bytes& b) { disc_test::put_le32(b, pvd + 166, 0x1000001); }},
      {"root beyond the image", [&](Bytes& b) { disc_test::put_le32(b, pvd + 158, 5000); }},
      {"no PVD", [&](Bytes& b) { b[pvd + 1] = 'X'; }},
      {"magic damaged, no IP.BIN file", [&](Bytes& b) { b[3] = 'X'; }},
      {"boot file past the end", [&](Bytes& b) { disc_test::put_le32(b, 18 * 2048 + 68 + 10, 0xFFFFFFF0u); }},
      {"boot extent past the end", [&](Bytes& b) { disc_test::put_le32(b, 18 * 2048 + 68 + 2, 1000000); }},
      {"boot file named by IP.BIN missing", [&](Bytes& b) { disc_test::put(b, 96, "MISSING.BIN", 16); }},
      {"image cut inside the boot file", [&](Bytes& b) { b.resize(20 * 2048); }},
  };
  for (const Case& c : cases) {
    Bytes b = base.bytes;
    c.patch(b);
    EXPECT_FALSE(scan_plain(b)) << c.what;
  }
  // The unpatched image still boots, so each rejection above comes from its patch.
  EXPECT_TRUE(scan_plain(base.bytes));
}

// The system area is valid here, so the refusal comes from a root without any files.
TEST(BootScan, RootOfOnlySelfAndParentIsUnreadable) {
  disc_test::IsoSpec spec;
  spec.system_area = disc_test::make_ip_bin();
  EXPECT_FALSE(scan_plain(disc_test::build_iso(spec).bytes));
}

TEST(BootScan, DirectoryLoopIsListedOnce) {
  // A subfolder whose extent is the root itself.
  disc_test::IsoSpec spec = disc_test::bootable_spec(disc_test::pattern(900, 10));
  disc_test::IsoFile loop;
  loop.name = "LOOP";
  loop.directory = true;
  // Sector 18 holds the root itself, after the descriptor in 16 and the terminator in 17. The scan
  // must end, and list the folder as one entry beside the two files.
  loop.lba = 18;
  loop.size = 2048;
  spec.files.push_back(loop);
  const auto r = scan_plain(disc_test::build_iso(spec).bytes);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->root_entries.size(), 3u);
  EXPECT_TRUE(r->root_entries[2].is_directory);
  EXPECT_EQ(r->root_entries[2].lba, 18u);
}

TEST(IsoDirectory, RecordRules) {
  using disc_test::dir_record;
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  // Built by count because a "\0" literal would give an empty string. The one-byte names 0 and 1
  // mark the directory itself and its parent, which the parser leaves out.
  const Bytes self = dir_record(std::string(1, '\0'), 18, 2048, true);
  const Bytes parent = dir_record(std::string(1, '\1'), 18, 2048, true);
  const Bytes a = dir_record("A.BIN;1", 20, 100, false);
  const Bytes b = dir_record("SUB", 21, 2048, true);

  auto e = parse_iso_directory(cat({self, parent, a, b}));
  ASSERT_EQ(e.size(), 2u);
  // The version suffix ;1 is cut from the name.
  EXPECT_EQ(e[0].name, "A.BIN");
  EXPECT_EQ(e[0].lba, 20u);
  EXPECT_EQ(e[0].size, 100u);
  EXPECT_FALSE(e[0].is_directory);
  EXPECT_EQ(e[1].name, "SUB");
  EXPECT_TRUE(e[1].is_directory);

  // a zero length byte skips to the next 2048-byte block
  Bytes two(4096, 0);
  std::copy(a.begin(), a.end(), two.begin());
  // The second record starts exactly at the next block; the zeros between are skipped and do not
  // end the listing.
  std::copy(b.begin(), b.end(), two.begin() + 2048);
  e = parse_iso_directory(two);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].name, "SUB");

  // a length byte of 33 ends the parsing
  Bytes bad = cat({a, b});
  // This is the length byte of the second record. The fixed part of a record takes 33 bytes, so 33
  // leaves no room for a name. The entry read before it is kept.
  bad[a.size()] = 33;
  EXPECT_EQ(parse_iso_directory(bad).size(), 1u);
  // a record running past the buffer, or an identifier longer than its record
  EXPECT_EQ(parse_iso_directory(Bytes(a.begin(), a.end() - 1)).size(), 0u);
  Bytes long_id = a;
  // Byte 32 holds the name length and the name starts at 33, so a.size() - 32 is one more than the
  // record can hold.
  long_id[32] = static_cast<std::uint8_t>(a.size() - 32);
  EXPECT_EQ(parse_iso_directory(long_id).size(), 0u);
}

TEST(IsoDirectory, TrimFixedField) {
  struct Case {
    // Blanks and NULs are trimmed at the ends only: the NUL between X and Y stays. That row states
    // its lengths, 8 and 3, because a plain literal would stop at the first NUL.
    std::string in, out;
  } cases[] = {{"  AB C \0\0", "AB C"},
               {std::string("\0\0 X\0Y  ", 8), std::string("X\0Y", 3)},
               {"        ", ""},
               {"", ""},
               {"ABCDEFGH", "ABCDEFGH"}};
  for (const Case& c : cases) {
    Bytes b(c.in.begin(), c.in.end());
    // For the empty row b.data() may be null, so the function has to go by the size.
    EXPECT_EQ(trim_fixed_field(b.data(), b.size()), c.out) << c.in;
  }
  EXPECT_TRUE(iso_names_equal("1st_read.bin", "1ST_READ.BIN"));
  EXPECT_FALSE(iso_names_equal("1ST_READ.BIN", "1ST_READ.BI"));
  EXPECT_FALSE(iso_names_equal("\xE4", "\xC4"));  // only a to z fold
}
