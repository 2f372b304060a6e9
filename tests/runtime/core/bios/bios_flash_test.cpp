/*
 * Runs the flash loading, block lookup and saving code on image files in fresh folders, then
 * checks the bytes in memory, the file left on disk and the printed lines. Most tests build a
 * runtime on a path, capture the output, load, and end the capture before they look at anything.
 * Those that need an existing file let created_image make a good one, and some damage it, write it
 * back and load it with a second runtime. The flash_dirty and flash_saves fields tell whether a
 * load or a save really reached the disk.
 */
#include "runtime/core/bios/bios_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "bios_test_util.h"
#include "file_fixtures.h"

using namespace maltavane_generated;
using namespace bios_test;

namespace {

// The order matters: entry k - 1 is the id expected in block k, so 0xC5, the twelfth entry,
// belongs to block 12. Block 0 is not listed and is checked by bios_flash_block0_valid.
constexpr u16 kSeededIds[24] = {0x05, 0x80, 0x81, 0x82, 0x83, 0x84, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5,
                                0xC6, 0xC7, 0xC8, 0xE0, 0xE2, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEB};

// Blocks are 64 bytes long and start right after the 64-byte header at 0x1C000. Block 12, for
// example, lies at 0x1C040 + 0x300 = 0x1C340.
u32 block_at(int k) { return 0x1C040u + 64u * static_cast<u32>(k); }

// Takes exactly n bytes and does not stop at a zero, so padding inside a field is part of the
// comparison.
std::string text_at(const DCRuntime& rt, u32 offset, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(rt.flash + offset), n);
}

// A failed ASSERT leaves only this helper. The calling test goes on, with whatever file was at the
// path before.
void write_raw(const std::string& path, const std::vector<u8>& data) {
  ASSERT_TRUE(platform::write_file_atomic(path, data.data(), data.size()));
}

// Creates a new image at path and returns its bytes.
std::vector<u8> created_image(const std::string& path) {
  // The runtime is destroyed when this function returns, which frees the file for the next runtime
  // on the same path. The bytes are copied out before that.
  auto rt = make_runtime(path);
  testing::internal::CaptureStdout();
  bios_flash_load_or_create(*rt);
  testing::internal::GetCapturedStdout();
  return std::vector<u8>(rt->flash, rt->flash + kFlashSize);
}

}  // namespace

TEST(BiosFlashCrc, CheckValues) {
  EXPECT_EQ(bios_flash_crc16(reinterpret_cast<const u8*>("123456789"), 9), 0xD64E);
  const u8 zeros[64] = {};
  // Reference values of CRC-16/GENIBUS over 62 and 64 zero bytes.
  EXPECT_EQ(bios_flash_crc16(zeros, 62), 0x3624);
  // Zero bytes do not give a zero CRC. A block wiped to zeros stores 0 where 0x3624 is expected,
  // so it cannot pass as valid.
  EXPECT_EQ(bios_flash_crc16(zeros, 64), 0x2925);
}

TEST(BiosFlash, NewImageLayout) {
  BiosEnv env;
  const std::string dir = fresh_dir("new");
  const std::string path = dir + "/dreamcast_flash.bin";
  auto rt = make_runtime(path);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bios_flash_load_or_create(*rt);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(rt->flash_loaded, 1);
  EXPECT_EQ(rt->flash_dirty, 0);
  // Creating the image already saves it once, which is why it is not dirty afterwards.
  EXPECT_EQ(rt->flash_saves, 1u);
  const std::vector<u8> file = file_bytes(path);
  ASSERT_EQ(file.size(), kFlashSize);
  EXPECT_EQ(0, std::memcmp(file.data(), rt->flash, kFlashSize)) << "the file is the image, byte for byte";
  EXPECT_FALSE(platform::file_exists(path + ".tmp"));

  EXPECT_EQ(text_at(*rt, 0x1A000, 5), "00110");
  EXPECT_EQ(text_at(*rt, 0x1C000, 16), "KATANA_FLASH____");
  EXPECT_EQ(rt->flash[0x1C010], 2);
  EXPECT_EQ(rt->flash[0x1C011], 0);
  for (u32 i = 0x1C012; i < 0x1C040; ++i) ASSERT_EQ(rt->flash[i], 0xFF) << i;
  for (u32 i = 0; i < 0x1A000; ++i) ASSERT_EQ(rt->flash[i], 0xFF) << "erased outside the seeded data: " << i;
  // A cleared bit marks a used block, counted from the top bit of each byte. Blocks 0 to 24 clear
  // 25 bits: three whole bytes and the top bit of the fourth, which leaves 0x7F.
  const u8 bitmap[4] = {0x00, 0x00, 0x00, 0x7F};
  EXPECT_EQ(0, std::memcmp(rt->flash + 0x1FFC0, bitmap, 4));
  for (u32 i = 0x1FFC4; i < 0x20000; ++i) ASSERT_EQ(rt->flash[i], 0xFF);

  // Every block carries its id and a correct CRC over bytes 0-61.
  EXPECT_TRUE(bios_flash_block0_valid(*rt));
  for (int k = 1; k <= 24; ++k) {
    // The id is in bytes 0-1 and the CRC in bytes 62-63, both with the low byte first. The CRC
    // does not cover itself.
    const u8* b = rt->flash + block_at(k);
    EXPECT_EQ(b[0] | (b[1] << 8), kSeededIds[k - 1]) << k;
    EXPECT_EQ(b[62] | (b[63] << 8), bios_flash_crc16(b, 62)) << k;
    const BIOSFlashBlockRef ref = bios_flash_find_block(*rt, kSeededIds[k - 1]);
    EXPECT_TRUE(ref.found);
    EXPECT_EQ(ref.offset, block_at(k));
  }
  // A few fields of the seeded profile.
  EXPECT_EQ(text_at(*rt, block_at(2) + 2, 9), "PWBrowser");
  EXPECT_EQ(text_at(*rt, block_at(3) + 18, 14), "Dreamcast User");
  EXPECT_EQ(text_at(*rt, block_at(7) + 6, 9), "SEGAdream");
  EXPECT_EQ(text_at(*rt, block_at(7) + 38, 9), "quiltfern");
  EXPECT_EQ(text_at(*rt, block_at(8) + 39, 8), "111-1111");
  EXPECT_EQ(text_at(*rt, block_at(24) + 14, 4), "AT&F");
  const u8 base_head[4] = {0x19, 0x99, 0x07, 0x23};
  EXPECT_EQ(0, std::memcmp(rt->flash + block_at(0) + 2, base_head, 4));
  EXPECT_EQ(rt->flash[block_at(1) + 7], 0x01);
  EXPECT_EQ(rt->flash[block_at(1) + 20], 0xFF);

  // One byte that is neither 0x00 nor 0xFF is enough, since a generated ID may well contain either
  // value somewhere.
  bool id_present = false;
  for (int i = 0; i < 8; ++i)
    id_present = id_present || (rt->flash[0x1A056 + i] != 0 && rt->flash[0x1A056 + i] != 0xFF);
  EXPECT_TRUE(id_present);

  EXPECT_NE(out.find("[BIOS FLASH] created persistent " + path + " with unique console ID\n"), std::string::npos);
  EXPECT_NE(out.find("[BIOS FLASH] full ISP map | base0=ok syscfg=ok PW=80-84-ok PWC=C0-C5-ok DK=C6-C8-ok "
                     "STD=E0/E8/E9/EB-ok | bitmap=0x0,0x0,0x0,0x7F | sysid=present\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("| user=dream\n"), std::string::npos);
  EXPECT_EQ(out.find("quiltfern"), std::string::npos) << "the password is never printed";
  EXPECT_EQ(err.find("quiltfern"), std::string::npos);
}

TEST(BiosFlash, ConsoleIdsDifferBetweenCreations) {
  BiosEnv env;
  const std::string dir = fresh_dir("ids");
  const std::vector<u8> a = created_image(dir + "/a.bin");
  const std::vector<u8> b = created_image(dir + "/b.bin");
  EXPECT_NE(0, std::memcmp(a.data() + 0x1A056, b.data() + 0x1A056, 8));
  // The comparison runs from 0x1C000 to the end of the image, 0x4000 bytes, so it takes in the
  // header, all blocks and the bitmap.
  EXPECT_EQ(0, std::memcmp(a.data() + 0x1C000, b.data() + 0x1C000, 0x4000)) << "only the console ID differs";
}

TEST(BiosFlash, PasswordComesFromTheSetting) {
  BiosEnv env;
  // The setting has to be in place before the load, because the password is written into the
  // blocks while the image is being seeded.
  env.set("MLV_FLASH_ISP_PASSWORD", std::string("hunter"));
  const std::string dir = fresh_dir("pw");
  auto rt = make_runtime(dir + "/f.bin");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bios_flash_load_or_create(*rt);
  const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  // The length is given because the constructor would otherwise stop at the first zero. The three
  // zeros matter: the default "quiltfern" fills all 9 bytes, and a 6-letter password written over
  // it without padding would leave "ern" behind.
  const std::string field("hunter\0\0\0", 9);
  // The password is stored in six blocks, at a different offset in nearly all of them. A change to
  // the seeded layout has to keep this list in step.
  for (u32 at : {block_at(7) + 38, block_at(12) + 10, block_at(13) + 34, block_at(16) + 38, block_at(21) + 14,
                 block_at(23) + 42})
    EXPECT_EQ(text_at(*rt, at, 9), field) << at;
  EXPECT_EQ(out.find("hunter"), std::string::npos);
}

TEST(BiosFlash, ReloadKeepsTheFile) {
  BiosEnv env;
  const std::string path = fresh_dir("reload") + "/f.bin";
  const std::vector<u8> first = created_image(path);
  auto rt = make_runtime(path);
  testing::internal::CaptureStdout();
  bios_flash_load_or_create(*rt);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[BIOS FLASH] loaded persistent " + path + " (128 KiB)\n"), std::string::npos);
  EXPECT_EQ(out.find("migrated"), std::string::npos);
  EXPECT_EQ(0, std::memcmp(first.data(), rt->flash, kFlashSize));
  EXPECT_EQ(rt->flash_saves, 0u) << "a good file is not rewritten";
  EXPECT_EQ(rt->flash_dirty, 0);
}

TEST(BiosFlash, MissingBlockReseedsKeepingConsoleId) {
  BiosEnv env;
  const std::string path = fresh_dir("reseed") + "/f.bin";
  std::vector<u8> img = created_image(path);
  // The ID is copied before the damage. It lies outside the ISP partition, so reseeding the
  // partition must leave it alone.
  std::vector<u8> id(img.begin() + 0x1A056, img.begin() + 0x1A05E);
  img[block_at(12)] = 0x77;                       // block id 0xC5 no longer there
  // Two blocks are damaged, yet one migration line and one save are expected, because the reseed
  // covers the whole partition at once.
  std::memset(img.data() + block_at(20), 0, 64);  // damage another block too
  write_raw(path, img);
  auto rt = make_runtime(path);
  testing::internal::CaptureStdout();
  bios_flash_load_or_create(*rt);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[BIOS FLASH] migrated ISP partition to cpp34c full PlanetWeb/DreamKey/Katana layout\n"),
            std::string::npos);
  EXPECT_EQ(out.find("migrated retail base block"), std::string::npos);
  EXPECT_EQ(rt->flash_saves, 1u);
  EXPECT_TRUE(bios_flash_find_block(*rt, 0xC5).found);
  EXPECT_EQ(0, std::memcmp(rt->flash + 0x1A056, id.data(), 8));
  // A fresh image elsewhere serves as the reference. Only the partition can be compared, since the
  // two images have different console IDs.
  const std::vector<u8> fresh = created_image(fresh_dir("reseed2") + "/g.bin");
  EXPECT_EQ(0, std::memcmp(rt->flash + 0x1C000, fresh.data() + 0x1C000, 0x4000)) << "the whole partition is reseeded";
  EXPECT_EQ(file_bytes(path), std::vector<u8>(rt->flash, rt->flash + kFlashSize));
}

TEST(BiosFlash, CorruptBaseBlockAloneIsRewritten) {
  BiosEnv env;
  const std::string path = fresh_dir("base") + "/f.bin";
  std::vector<u8> img = created_image(path);
  // One payload bit flips while the stored CRC stays, so block 0 fails its check and the other
  // blocks remain good.
  img[block_at(0) + 10] ^= 0x40;  // CRC no longer matches
  img[block_at(5) + 40] = 0x5A;   // a change elsewhere that must survive (block 0x83 payload, CRC fixed below)
  // Without a new CRC, block 5 would count as missing and the whole partition would be reseeded.
  // That would wipe the 0x5A and hide whether block 0 was rewritten alone.
  const u16 crc = bios_flash_crc16(img.data() + block_at(5), 62);
  img[block_at(5) + 62] = static_cast<u8>(crc);
  img[block_at(5) + 63] = static_cast<u8>(crc >> 8);
  write_raw(path, img);
  auto rt = make_runtime(path);
  testing::internal::CaptureStdout();
  bios_flash_load_or_create(*rt);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("migrated ISP partition"), std::string::npos);
  EXPECT_NE(out.find("[BIOS FLASH] migrated retail base block 0 @0x1C040 (cpp34c)\n"), std::string::npos);
  EXPECT_TRUE(bios_flash_block0_valid(*rt));
  // Block 0 owns the top bit of the first bitmap byte, hence the mask 0x80.
  EXPECT_EQ(rt->flash[0x1FFC0] & 0x80, 0) << "bit 0 of the bitmap is cleared";
  EXPECT_EQ(rt->flash[block_at(5) + 40], 0x5A);
  EXPECT_EQ(rt->flash_saves, 1u);
}

TEST(BiosFlash, BlockLookupRules) {
  BiosEnv env;
  // With an empty path no file is involved. The image is built by hand below: all erased, with
  // just the header that lookups require.
  auto rt = make_runtime("");
  std::memset(rt->flash, 0xFF, kFlashSize);
  std::memcpy(rt->flash + 0x1C000, "KATANA_FLASH____", 16);
  rt->flash[0x1C010] = 2;
  rt->flash[0x1C011] = 0;
  const u8 p1[2] = {1, 1}, p2[2] = {2, 2}, p3[2] = {3, 3};
  // Three blocks share one id but carry different payloads, as when a record is updated by adding
  // a newer block.
  bios_flash_write_block(*rt, block_at(1), 0x42, p1, 2);
  bios_flash_write_block(*rt, block_at(2), 0x42, p2, 2);
  bios_flash_write_block(*rt, block_at(3), 0x42, p3, 2);
  // The flip comes after the write, which had stored a matching CRC for the block.
  rt->flash[block_at(3) + 20] ^= 1;  // bad CRC: skipped
  // Writing a block does not mark it as used in the bitmap, so the three blocks stay invisible
  // until the bits are cleared by hand.
  EXPECT_FALSE(bios_flash_find_block(*rt, 0x42).found) << "a bitmap with every block free finds nothing";
  // 0x0F has its top four bits clear, so the search begins at block 3, rejects it for its CRC and
  // settles on block 2.
  rt->flash[0x1FFC0] = 0x0F;  // blocks 0-3 used
  BIOSFlashBlockRef r = bios_flash_find_block(*rt, 0x42);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.offset, block_at(2)) << "the newest valid block with the id wins";
  rt->flash[0x1FFC0] = 0x3F;  // only blocks 0-1 used
  EXPECT_EQ(bios_flash_find_block(*rt, 0x42).offset, block_at(1));
  rt->flash[0x1FFC0] = 0x7F;  // only block 0: never examined
  EXPECT_FALSE(bios_flash_find_block(*rt, 0x42).found);
  // Every bit used: the search starts at the last block that lies inside the
  // image, never past its end.
  std::memset(rt->flash + 0x1FFC0, 0, 64);
  // Block 253 starts at 0x1C040 + 0x3F40 = 0x1FF80 and ends at 0x1FFC0, where the bitmap begins.
  // The bitmap has 512 bits, far more than there are blocks, so a search that trusted them all
  // would read beyond the image.
  bios_flash_write_block(*rt, block_at(253), 0x42, p3, 2);
  EXPECT_EQ(bios_flash_find_block(*rt, 0x42).offset, block_at(253));
  // Block 253 is still valid and marked as used, so the changed header byte alone makes the next
  // lookup fail.
  rt->flash[0x1C010] = 3;
  EXPECT_FALSE(bios_flash_find_block(*rt, 0x42).found) << "a damaged header fails every lookup";
  // Ten bytes more than fit: of the 64 in a block, two hold the id and two the CRC, which leaves
  // 60 for the payload.
  u8 payload[70];
  std::memset(payload, 0xAB, sizeof payload);
  bios_flash_write_block(*rt, block_at(4), 0x1234, payload, sizeof payload);
  EXPECT_EQ(rt->flash[block_at(4)], 0x34);
  EXPECT_EQ(rt->flash[block_at(4) + 61], 0xAB) << "only 60 payload bytes are written";
  EXPECT_EQ(rt->flash[block_at(4) + 62] | (rt->flash[block_at(4) + 63] << 8),
            bios_flash_crc16(rt->flash + block_at(4), 62));
}

TEST(BiosFlash, ErasedFileIsReseededAndSysidMissing) {
  BiosEnv env;
  const std::string path = fresh_dir("erased") + "/f.bin";
  // The size is right, so the file counts as loaded and is not kept aside. Only its contents call
  // for a migration.
  write_raw(path, std::vector<u8>(kFlashSize, 0xFF));
  auto rt = make_runtime(path);
  testing::internal::CaptureStdout();
  bios_flash_load_or_create(*rt);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("loaded persistent"), std::string::npos);
  EXPECT_NE(out.find("migrated ISP partition"), std::string::npos);
  EXPECT_NE(out.find("| sysid=missing\n"), std::string::npos);
  // A migration does not make up a console ID. The erased bytes stay 0xFF, which the log reports
  // as missing.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rt->flash[0x1A056 + i], 0xFF);
}

TEST(BiosFlash, UnreadableFileIsKeptAside) {
  BiosEnv env;
  const std::string dir = fresh_dir("short");
  const std::string path = dir + "/f.bin";
  // At 1000 bytes the file is too short to hold an image, so none of it is used.
  const std::vector<u8> short_file(1000, 0x5C);
  write_raw(path, short_file);
  auto rt = make_runtime(path);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bios_flash_load_or_create(*rt);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("kept aside as " + path + ".unreadable"), std::string::npos) << err;
  EXPECT_EQ(file_bytes(path + ".unreadable"), short_file) << "the old file survives untouched";
  EXPECT_EQ(file_bytes(path).size(), kFlashSize) << "a new image replaces it";

  // A second unreadable file does not replace the first one kept aside.
  rt.reset();  // the file is the next runtime's only once this one is gone
  write_raw(path, std::vector<u8>(10, 0x11));
  auto again = make_runtime(path);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bios_flash_load_or_create(*again);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(file_bytes(path + ".unreadable"), short_file);
  // The first name is taken, so a number is added to it and both old files survive.
  EXPECT_EQ(file_bytes(path + ".unreadable.1"), std::vector<u8>(10, 0x11));
}

// A longer file is no flash of ours past its first 128 KiB, but may be
// someone's: its first 128 KiB are the flash, the whole file is kept aside
// with a warning, and the flash is saved in its place.
TEST(BiosFlash, LongerFileLoadsItsFirst128KiBAndIsKeptAsideWhole) {
  BiosEnv env;
  const std::string path = fresh_dir("long") + "/f.bin";
  std::vector<u8> img = created_image(path);
  // 131072 + 100 gives the 131172 bytes named in the warning.
  img.resize(kFlashSize + 100, 0x33);
  write_raw(path, img);
  auto rt = make_runtime(path);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bios_flash_load_or_create(*rt);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[BIOS FLASH] loaded persistent " + path + " (128 KiB)"), std::string::npos) << out;
  // The whole error output is compared, so a second warning would fail the test as well.
  EXPECT_EQ(err, "[BIOS FLASH] warning: " + path +
                     " is 131172 bytes, not 131072: its first 128 KiB are this run's flash, the whole file is kept "
                     "aside as " +
                     path + ".unreadable\n");
  EXPECT_EQ(0, std::memcmp(rt->flash, img.data(), kFlashSize));
  EXPECT_EQ(file_bytes(path + ".unreadable"), img) << "every byte of the old file";
  EXPECT_EQ(file_bytes(path), std::vector<u8>(img.begin(), img.begin() + kFlashSize)) << "the flash in its place";
  EXPECT_EQ(rt->flash_dirty, 0);
  EXPECT_EQ(rt->flash_path, path);
}

// A path the system refuses (a name too long for it) says so with the
// system's reason, and the flash lives in memory.
TEST(BiosFlash, APathTooLongForTheSystemSaysWhatFailed) {
  BiosEnv env;
  // The folder name has 300 characters, more than the 255 that common file systems allow for one
  // name.
  const std::string path = fresh_dir("too_long") + "/" + std::string(300, 'd') + "/dreamcast_flash.bin";
  auto rt = make_runtime(path);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bios_flash_load_or_create(*rt);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string head = "[BIOS FLASH] warning: cannot use " + path + ": ";
  const std::string tail = "; this run's flash stays in memory\n";
  // The system's wording varies between hosts, so the test fixes the text before and after it and
  // only requires that something stands between. Searching backwards from position 0 can match at
  // the very start alone.
  EXPECT_EQ(err.rfind(head, 0), 0u) << err;
  ASSERT_GT(err.size(), head.size() + tail.size()) << "the system's reason: " << err;
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
  EXPECT_EQ(err.find("cannot save"), std::string::npos) << err;
  EXPECT_NE(out.find("[BIOS FLASH] created in-memory image with unique console ID (no file: not saved)"),
            std::string::npos)
      << out;
  EXPECT_EQ(rt->flash_loaded, 1);
}

TEST(BiosFlash, SaveIsAtomicAndFailureKeepsTheFile) {
  BiosEnv env;
  std::string path = fresh_dir("save") + "/f.bin";
  const std::vector<u8> original = created_image(path);
  auto rt = make_runtime(path);
  testing::internal::CaptureStdout();
  bios_flash_load_or_create(*rt);
  testing::internal::GetCapturedStdout();
  rt->flash[5] = 0x00;
  // The test writes to the array directly, so it has to set the dirty mark itself.
  rt->flash_dirty = 1;
  EXPECT_TRUE(bios_flash_save(*rt));
  EXPECT_EQ(rt->flash_dirty, 0);
  EXPECT_EQ(rt->flash_saves, 1u);
  EXPECT_EQ(file_bytes(path)[5], 0x00);
  EXPECT_FALSE(platform::file_exists(path + ".tmp"));

  // moved to a name beside which the temporary file cannot be made
  const std::string moved = unsavable_path(platform::parent_directory(path));
  ASSERT_TRUE(platform::rename_replace(path, moved));
  // Saving goes by flash_path, so the runtime must be pointed at the new name after the file has
  // moved.
  path = rt->flash_path = moved;
  rt->flash[6] = 0x00;
  rt->flash_dirty = 1;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(bios_flash_save(*rt));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[BIOS FLASH] warning: cannot save " + path + "\n");
  // After a failed save the image stays dirty, so the change is still known to be unsaved. The
  // counter counts successful saves only.
  EXPECT_EQ(rt->flash_dirty, 1);
  EXPECT_EQ(rt->flash_saves, 1u);
  const std::vector<u8> on_disk = file_bytes(path);
  ASSERT_EQ(on_disk.size(), kFlashSize) << "the previous file is never truncated";
  // Byte 6 is 0x00 in memory but still has its old value on disk, so nothing of the failed save
  // reached the file.
  EXPECT_EQ(on_disk[6], original[6]);
}

TEST(BiosFlash, EmptyPathKeepsTheImageInMemory) {
  BiosEnv env;
  auto rt = make_runtime("");
  testing::internal::CaptureStdout();
  bios_flash_load_or_create(*rt);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rt->flash_loaded, 1);
  // The image remains dirty because it was never written anywhere.
  EXPECT_EQ(rt->flash_dirty, 1);
  EXPECT_EQ(rt->flash_saves, 0u);
  // Without a path there is nothing to write, and that counts as success. A true result therefore
  // does not prove that a file exists.
  EXPECT_TRUE(bios_flash_save(*rt));
}

TEST(BiosFlash, MemoryOnlyImageSaysSoInItsLog) {
  BiosEnv env;
  auto rt = make_runtime("");
  testing::internal::CaptureStdout();
  bios_flash_load_or_create(*rt);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[BIOS FLASH] created in-memory image with unique console ID (no file: not saved)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("created persistent"), std::string::npos) << out;
}

TEST(BiosFlash, LinkedFileIsSavedThroughItsLink) {
  BiosEnv env;
  const std::string dir = fresh_dir("link");
  ASSERT_TRUE(platform::make_directories(dir + "/store"));
  const std::vector<u8> original = created_image(dir + "/store/flash.bin");
  const std::string link = dir + "/dreamcast_flash.bin";
  // The link's target is relative, so it is resolved from the folder that holds the link, not from
  // the working directory.
  if (!file_fixtures::make_symlink("store/flash.bin", link)) GTEST_SKIP() << "no symbolic links on this host";
  auto rt = make_runtime(link);
  testing::internal::CaptureStdout();
  bios_flash_load_or_create(*rt);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[BIOS FLASH] loaded persistent " + link), std::string::npos) << out;
  rt->flash[3] = 0x00;
  rt->flash_dirty = 1;
  ASSERT_TRUE(bios_flash_save(*rt));
  EXPECT_EQ(platform::path_kind(link), platform::PathKind::symlink) << "the link is not replaced by a file";
  const std::vector<u8> stored = file_bytes(dir + "/store/flash.bin");
  ASSERT_EQ(stored.size(), kFlashSize);
  EXPECT_EQ(stored[3], 0x00);
  // A matching ID shows that the load followed the link to the existing image and did not create a
  // new one.
  EXPECT_EQ(0, std::memcmp(stored.data() + 0x1A056, original.data() + 0x1A056, 8)) << "same console ID";
  std::vector<std::string> store = platform::list_directory(dir + "/store");
  // The order of a directory listing is not relied on, so the names are sorted before the exact
  // comparison.
  std::sort(store.begin(), store.end());
  EXPECT_EQ(store, (std::vector<std::string>{"flash.bin", "flash.bin.lock"}))
      << "no temporary file is left; the lock lies beside the file the link ends at";
}

TEST(BiosFlash, FifoAsFlashFileIsNotRead) {
  BiosEnv env;
  const std::string dir = fresh_dir("fifo");
  const std::string path = dir + "/dreamcast_flash.bin";
  if (!file_fixtures::make_fifo(path)) GTEST_SKIP() << "no FIFOs on this host";
  auto rt = make_runtime(path);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bios_flash_load_or_create(*rt);  // opening the FIFO for reading would wait for a writer for ever
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[BIOS FLASH] warning: " + path + " is not a regular file; this run's flash stays in memory"),
            std::string::npos)
      << err;
  EXPECT_EQ(rt->flash_loaded, 1);
  // The path is cleared, so a later save has no target and cannot write into the FIFO or replace
  // it.
  EXPECT_TRUE(rt->flash_path.empty());
  EXPECT_EQ(platform::path_kind(path), platform::PathKind::other) << "the FIFO is left as it is";
}
