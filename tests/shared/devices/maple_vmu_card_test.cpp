// The memory card's image file and LCD file in a temp folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_lock.h"
#include "shared/devices/maple/vmu_card.h"
#include "tests/shared/devices/maple_rig.h"

namespace mlv::maple::test {
namespace {

// Runs the memory card code against real files in a temp folder and checks the image, the files,
// the log lines and the failure count. A test gives a Card a path in a folder from fresh_dir,
// calls vmu_load through view(), and may then change the image and call vmu_save. The lock is part
// of the Card, so ownership of a card file lasts as long as the Card that took it; the tests with
// two owners depend on that. A few tests go through a MapleRig instead, to show that bus commands
// reach the same file. The LCD tests need no Card, since they work from the image path alone.
struct Card {
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kVmuImageSize);
  std::string path;
  std::uint8_t loaded = 0, memory_only = 0;
  std::uint64_t failures = 0;
  CaptureLog log;
  platform::FileLock lock;
  // Every Card brings its own lock, so two of them with the same path compete for the file as two
  // running programs would.
  VmuView view() { return VmuView{image.data(), path, loaded, memory_only, failures, &lock}; }
};

// Gives an empty folder below the test temp directory. Tests must use different names, because the
// folder and all it holds are deleted first.
std::string fresh_dir(const std::string& name) {
  const std::string dir = testing::TempDir() + "mlv_vmu_" + name;
  // Earlier runs may have left files and folders (a folder in a card's place).
  std::error_code ec;
  // u8path is needed because the names are UTF-8, which a plain narrow path would not be taken as
  // on Windows. The error code keeps remove_all from throwing; a folder that does not exist yet is
  // no error.
  std::filesystem::remove_all(std::filesystem::u8path(dir), ec);
  platform::make_directories(dir);
  return dir;
}

std::vector<std::uint8_t> read_all(const std::string& path) {
  std::vector<std::uint8_t> data;
  // The result is dropped, so a caller that indexes the data depends on the file being there;
  // expect_formatted checks the size first.
  platform::read_file(path, data);
  return data;
}

// ASSERT_TRUE returns from the function it stands in, which is why this returns void. A failure is
// recorded but does not stop the calling test.
void write_all(const std::string& path, const std::vector<std::uint8_t>& data) {
  ASSERT_TRUE(platform::write_file_atomic(path, data.data(), data.size()));
}

// Spot-checks the format in 512-byte blocks. Block 254 at 0x1FC00 is the allocation table with
// 16-bit little-endian entries: entry 0 is 0xFFFC, free, and entry 255 at 0x1FDFE is 0xFFFA, the
// end of a chain. Entries 199 and 200 mark the edge between the free user blocks and the blocks
// above them. Block 255 at 0x1FE00 is the root block, which starts with sixteen 0x55 bytes.
void expect_formatted(const std::vector<std::uint8_t>& img) {
  ASSERT_EQ(img.size(), kVmuImageSize);
  EXPECT_EQ(img[0x1FC00], 0xFC);
  EXPECT_EQ(img[0x1FC01], 0xFF);
  EXPECT_EQ(img[0x1FC00 + 2 * 199], 0xFC);
  EXPECT_EQ(img[0x1FC00 + 2 * 200], 0xFA);
  EXPECT_EQ(img[0x1FDFE], 0xFA);
  EXPECT_EQ(img[0x1FDFF], 0xFF);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(img[0x1FE00 + i], 0x55);
  EXPECT_EQ(img[0x1FE10], 0);
  EXPECT_EQ(img[0], 0);
}

// The new card must be the same in memory and on disk right after the load, without a save by the
// caller.
TEST(MapleVmuCard, NoFileCreatesAFormattedCardOnce) {
  Card c;
  c.path = fresh_dir("fresh") + "/dreamcast_vmu_a1.bin";
  vmu_load(c.view(), c.log);
  expect_formatted(read_all(c.path));
  expect_formatted(c.image);
  ASSERT_EQ(c.log.outs.size(), 1u);
  EXPECT_EQ(c.log.outs[0], "[Maple VMU] created formatted A1 image " + c.path);
  EXPECT_TRUE(c.log.warns.empty());
  // This byte is never saved, so a second load that read the file again would lose the 9.
  c.image[5] = 9;
  vmu_load(c.view(), c.log);
  EXPECT_EQ(c.image[5], 9) << "loaded once per owner";
}

TEST(MapleVmuCard, AnExactImageIsLoaded) {
  Card c;
  c.path = fresh_dir("exact") + "/card.bin";
  std::vector<std::uint8_t> data(kVmuImageSize);
  // Since 7 is odd, any 256 bytes in a row hold 256 different values, so data shifted by a few
  // bytes would not compare equal.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  write_all(c.path, data);
  vmu_load(c.view(), c.log);
  EXPECT_EQ(c.image, data);
  EXPECT_EQ(c.log.outs.at(0), "[Maple VMU] loaded " + c.path + " (128 KiB)");
}

// A file that is no card image may still matter to its owner, so it is renamed with its bytes
// intact before a new card is written at the path.
TEST(MapleVmuCard, UnusableFilesAreMovedAsideNeverOverwritten) {
  // clang-format off
  struct Case { const char* name; std::size_t size; bool folder; };
  // The image size is 131072, so the first two rows miss it by one byte on either side. The folder
  // row shows that the move works for things other than files.
  const Case cases[] = {{"short", 131071, false}, {"long", 131073, false}, {"empty", 0, false}, {"folder", 0, true}};
  // clang-format on
  for (const Case& k : cases) {
    Card c;
    const std::string dir = fresh_dir(k.name);
    c.path = dir + "/card.bin";
    std::vector<std::uint8_t> old(k.size, 0x5A);
    if (k.folder) {
      ASSERT_TRUE(platform::make_directories(c.path));
    } else {
      write_all(c.path, old);
    }
    vmu_load(c.view(), c.log);
    const std::string aside = c.path + ".unreadable";
    if (k.folder) {
      EXPECT_TRUE(platform::is_directory(aside)) << k.name;
      std::remove(aside.c_str());
    } else {
      EXPECT_EQ(read_all(aside), old) << k.name << ": old bytes intact beside";
    }
    expect_formatted(read_all(c.path));
    // A single warning has to name both the original path and the new one, so that the user can
    // find the old file.
    ASSERT_EQ(c.log.warns.size(), 1u) << k.name;
    EXPECT_NE(c.log.warns[0].find(c.path), std::string::npos);
    EXPECT_NE(c.log.warns[0].find(aside), std::string::npos);
    EXPECT_EQ(c.log.outs.at(0), "[Maple VMU] created formatted A1 image " + c.path);
  }
}

// When the unusable file cannot be moved, keeping it comes before saving the new card: the card
// works in memory and the file is not touched.
TEST(MapleVmuCard, AnUnmovableFileStaysAndTheCardStaysInMemory) {
  Card c;
  const std::string dir = fresh_dir("unmovable");
  c.path = dir + "/card.bin";
  const std::vector<std::uint8_t> old(1000, 0x33);
  write_all(c.path, old);
  // Every name the file could be moved to is taken.
  const std::uint8_t one = 1;
  ASSERT_TRUE(platform::write_file_atomic(c.path + ".unreadable", &one, 1));
  // Together with the plain ".unreadable" name this takes 1000 names, the numbered ones running
  // from 1 to 999.
  for (int n = 1; n < 1000; ++n) {
    ASSERT_TRUE(platform::write_file_atomic(c.path + ".unreadable." + std::to_string(n), &one, 1));
  }
  vmu_load(c.view(), c.log);
  EXPECT_EQ(read_all(c.path), old);
  expect_formatted(c.image);
  ASSERT_EQ(c.log.warns.size(), 1u);
  EXPECT_NE(c.log.warns[0].find("stays in memory unsaved"), std::string::npos);
  EXPECT_EQ(c.log.outs.at(0), "[Maple VMU] created formatted A1 image " + c.path + " (persistence failed)");
  EXPECT_FALSE(vmu_save(c.view()));
  EXPECT_EQ(read_all(c.path), old) << "a later save leaves it alone too";
  // The load counts one failure, because the new card could not be written, and the refused
  // vmu_save counts the second.
  EXPECT_EQ(c.failures, 2u);
}

TEST(MapleVmuCard, FailedSavesAreCountedAndReported) {
  Card c;
  // The folder "missing" is not created, so there is nowhere to write the card file.
  c.path = fresh_dir("nosave") + "/missing/card.bin";
  vmu_load(c.view(), c.log);
  ASSERT_EQ(c.log.warns.size(), 1u);
  // rfind with position 0 tests for a prefix without searching the rest. The text after the prefix
  // depends on the system and is left open.
  EXPECT_EQ(c.log.warns[0].rfind("[Maple VMU] warning: cannot use " + c.path + ": ", 0), 0u) << c.log.warns[0];
  EXPECT_EQ(c.log.outs.at(0), "[Maple VMU] created formatted A1 image " + c.path + " (persistence failed)");
  EXPECT_EQ(c.failures, 1u);
  // Through the bus: command 13 still answers 7 and a warning names the path.
  MapleRig rig;
  rig.vmu_path = c.path;
  auto l = rig.list();
  l.frame(13, 0x01, 0x00, 0x0C002000, {kFunctionStorage, 0});
  l.end();
  rig.run();
  // The reply swaps the addresses of the request: the card was recipient 0x01 and now stands as
  // sender in bits 16 to 23. The guest gets its acknowledgement even though the save failed.
  EXPECT_EQ(rig.read32(0x0C002000), kReplyAck | 0x01u << 16);
  EXPECT_EQ(rig.vmu_flushes, 1u);
  // The first failure comes from creating the card on first use, the second from the flush itself.
  EXPECT_EQ(rig.vmu_save_failures, 2u);
  ASSERT_FALSE(rig.captured.warns.empty());
  EXPECT_NE(rig.captured.warns.back().find(c.path), std::string::npos);
}

// Command 12 changes the image in memory and command 13 writes it out, so the file is read after
// each of them.
TEST(MapleVmuCard, BlockWritesReachTheFileAtCommand13) {
  MapleRig rig;
  rig.vmu_path = fresh_dir("flush") + "/card.bin";
  auto l = rig.list();
  std::vector<std::uint32_t> payload = {kFunctionStorage, 7u << 24};
  // resize keeps the two words already there and appends 32 words of the pattern, which is 128
  // bytes of block data.
  payload.resize(2 + 32, 0xC0FFEE11);
  l.frame(12, 0x01, 0x00, 0x0C002000, payload);
  l.end();
  rig.run();
  // The file already exists here, because first use of the card creates it. Block 7 starts at byte
  // 7 * 512 = 3584.
  EXPECT_EQ(read_all(rig.vmu_path)[7 * 512], 0) << "memory only until command 13";
  auto l2 = rig.list(0x0C003000);
  l2.frame(13, 0x01, 0x00, 0x0C002000, {kFunctionStorage, 0});
  l2.end();
  rig.run(0x0C003000);
  const auto file = read_all(rig.vmu_path);
  ASSERT_EQ(file.size(), kVmuImageSize);
  // Guest words are little-endian, so 0xC0FFEE11 puts 0x11 in the first byte and 0xC0 in the
  // fourth.
  EXPECT_EQ(file[7 * 512], 0x11);
  EXPECT_EQ(file[7 * 512 + 3], 0xC0);
}

TEST(MapleVmuCard, LcdPaths) {
  // clang-format off
  struct Case { const char* image; const char* lcd; };
  // Only an extension in the last path part is replaced. The dot in "a.b/card" belongs to the
  // folder, so ".lcd" is appended, and "card.v2.bin" loses just ".bin". Both slash and backslash
  // end a folder name.
  const Case cases[] = {
      {"dreamcast_vmu_a1.bin", "dreamcast_vmu_a1.lcd"}, {"dir/card", "dir/card.lcd"},
      {"a.b/card", "a.b/card.lcd"}, {"x/card.v2.bin", "x/card.v2.lcd"}, {"x\\y.z\\c.bin", "x\\y.z\\c.lcd"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(lcd_path(c.image), c.lcd) << c.image;
}

// Reading never reports an error: whatever is wrong with the file, the caller gets a full screen
// buffer, zeroed where no data was found.
TEST(MapleVmuCard, LcdRoundTripAndBlankScreens) {
  const std::string dir = fresh_dir("lcd_files");
  const std::string image = dir + "/card.bin";
  std::uint8_t screen[kLcdScreenSize];
  // The XOR gives 192 different values, none of them repeated, so swapped or shifted bytes show up
  // in the comparison.
  for (std::size_t i = 0; i < sizeof screen; ++i) screen[i] = static_cast<std::uint8_t>(i ^ 0x5C);
  // 191 is one byte short of a screen. The save must refuse it before it creates the file.
  EXPECT_FALSE(lcd_save(image, screen, 191, 1));
  EXPECT_FALSE(platform::file_exists(dir + "/card.lcd"));
  // The counter has eight different bytes, so the checks at offsets 8 and 15 prove that it is
  // stored low byte first. It follows the 8-byte magic, and the screen starts at offset 16.
  ASSERT_TRUE(lcd_save(image, screen, sizeof screen, 0x0102030405060708ull));
  const auto file = read_all(dir + "/card.lcd");
  ASSERT_EQ(file.size(), kLcdFileSize);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "MLVLCD01");
  EXPECT_EQ(file[8], 0x08);
  EXPECT_EQ(file[15], 0x01);
  std::uint8_t back[kLcdScreenSize];
  lcd_read(image, back);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 192), std::vector<std::uint8_t>(screen, screen + 192));
  // The image path only supplies the name and no card.bin is ever made, so the LCD file is the
  // single entry.
  EXPECT_EQ(platform::list_directory(dir).size(), 1u) << "no temporary file is left";

  const std::vector<std::uint8_t> zeros(kLcdScreenSize);
  // Short file: the rest is zero.
  std::vector<std::uint8_t> shortf(file.begin(), file.begin() + 20);
  write_all(dir + "/card.lcd", shortf);
  lcd_read(image, back);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 4), std::vector<std::uint8_t>(file.begin() + 16, file.begin() + 20));
  EXPECT_EQ(std::vector<std::uint8_t>(back + 4, back + 192), std::vector<std::uint8_t>(188));
  // Foreign magic, too short a header, no file, a folder: blank.
  std::vector<std::uint8_t> foreign = file;
  // Changes the last character of the magic. The buffer still holds four non-zero bytes from the
  // read before, so lcd_read has to clear it and not just leave it alone.
  foreign[7] = '2';
  for (const auto& content : {foreign, std::vector<std::uint8_t>(file.begin(), file.begin() + 15)}) {
    write_all(dir + "/card.lcd", content);
    lcd_read(image, back);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 192), zeros);
  }
  platform::remove_file(dir + "/card.lcd");
  lcd_read(image, back);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 192), zeros);
  ASSERT_TRUE(platform::make_directories(dir + "/card.lcd"));
  lcd_read(image, back);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 192), zeros);
  // With a folder in its place the LCD file cannot be written, and the save has to report that.
  EXPECT_FALSE(lcd_save(image, screen, sizeof screen, 1));
  std::remove((dir + "/card.lcd").c_str());
}

// Two owners of one card file, as two runners on one data folder: the
// second gets one line and keeps the card in memory, so neither loses the
// other's saves; once the first is gone the file is the next owner's.
TEST(MapleVmuCard, ASecondOwnerOfTheFileKeepsTheCardInMemory) {
  const std::string dir = fresh_dir("two_owners");
  // Held by pointer so that this owner can be destroyed in the middle of the test while the others
  // live on.
  auto first = std::make_unique<Card>();
  first->path = dir + "/dreamcast_vmu_a1.bin";
  vmu_load(first->view(), first->log);
  first->image[100] = 0xA1;
  ASSERT_TRUE(vmu_save(first->view()));
  const std::vector<std::uint8_t> saved = read_all(first->path);

  Card second;
  second.path = first->path;
  vmu_load(second.view(), second.log);
  ASSERT_EQ(second.log.warns.size(), 1u);
  EXPECT_EQ(second.log.warns[0], "[Maple VMU] warning: " + second.path +
                                     " is in use by another running program; this run's card is read but stays in "
                                     "memory unsaved");
  EXPECT_EQ(second.log.outs.at(0), "[Maple VMU] loaded " + second.path + " (128 KiB)");
  EXPECT_EQ(second.image, saved) << "the saves so far are read";
  second.image[100] = 0xB2;
  // The refused save counts as a failure, although the image in memory keeps its 0xB2.
  EXPECT_FALSE(vmu_save(second.view()));
  EXPECT_EQ(second.failures, 1u);
  EXPECT_EQ(read_all(first->path), saved) << "the second owner never writes";
  // The first owner's saves go on.
  first->image[101] = 0xA2;
  ASSERT_TRUE(vmu_save(first->view()));
  EXPECT_EQ(read_all(first->path)[101], 0xA2);
  EXPECT_EQ(read_all(first->path)[100], 0xA1);

  // A second owner whose file is unusable never moves the first one's file.
  write_all(dir + "/short.bin", std::vector<std::uint8_t>(10, 1));
  Card holder, other;
  holder.path = other.path = dir + "/short.bin";
  // Takes the lock without loading, so the short file is still in place when the other Card meets
  // it. This works because vmu_load uses the same lock path.
  ASSERT_EQ(holder.lock.try_lock(platform::lock_path_for(holder.path)), platform::FileLock::Result::locked);
  vmu_load(other.view(), other.log);
  EXPECT_EQ(read_all(dir + "/short.bin").size(), 10u);
  EXPECT_FALSE(platform::file_exists(dir + "/short.bin.unreadable"));
  EXPECT_EQ(other.log.outs.at(0), "[Maple VMU] created formatted A1 image " + other.path + " (persistence failed)");

  // Destroying the Card releases its lock, which lets the third one become the owner.
  first.reset();
  Card third;
  third.path = second.path;
  vmu_load(third.view(), third.log);
  // The message is evaluated only when the check fails, so at(0) is not reached while the list is
  // empty.
  EXPECT_TRUE(third.log.warns.empty()) << third.log.warns.at(0);
  EXPECT_EQ(third.image[101], 0xA2);
  third.image[102] = 0xC3;
  ASSERT_TRUE(vmu_save(third.view()));
  EXPECT_EQ(read_all(third.path)[102], 0xC3);
}

// Temporary files of saves that were ended mid-write go when the next owner
// takes the file; an owner that does not hold the file leaves them.
TEST(MapleVmuCard, TheOwnerRemovesStaleTemporaryFilesOfItsCard) {
  const std::string dir = fresh_dir("stale");
  const std::string path = dir + "/dreamcast_vmu_a1.bin";
  const std::vector<std::uint8_t> half(70000, 0x44);
  // The card path followed by a dot, 16 hex digits and ".tmp" is the pattern that counts as a
  // leftover of this card.
  const std::string stale = path + ".00C0FFEE00C0FFEE.tmp";
  write_all(stale, half);
  // A bystander: it ends in ".tmp" but does not start with the card's name, so the cleanup must
  // leave it.
  write_all(dir + "/notes.tmp", half);
  {
    // The inner scope ends the holder before the next owner loads; otherwise that load would not
    // get the lock.
    Card holder;
    holder.path = path;
    ASSERT_EQ(holder.lock.try_lock(platform::lock_path_for(path)), platform::FileLock::Result::locked);
    Card other;
    other.path = path;
    vmu_load(other.view(), other.log);
    EXPECT_TRUE(platform::file_exists(stale)) << "the holder may be writing it";
  }
  Card owner;
  owner.path = path;
  vmu_load(owner.view(), owner.log);
  EXPECT_FALSE(platform::file_exists(stale));
  EXPECT_TRUE(platform::file_exists(dir + "/notes.tmp"));
  expect_formatted(read_all(path));
}

// A path the system refuses says so with the system's reason, never that the
// file is no card image.
TEST(MapleVmuCard, APathTooLongForTheSystemSaysWhatFailed) {
  Card c;
  // Common file systems limit one name to 255 characters, so a part of 300 is refused by the
  // system itself.
  c.path = fresh_dir("path_too_long") + "/" + std::string(300, 'd') + "/dreamcast_vmu_a1.bin";
  vmu_load(c.view(), c.log);
  ASSERT_EQ(c.log.warns.size(), 1u);
  const std::string& w = c.log.warns[0];
  EXPECT_EQ(w.rfind("[Maple VMU] warning: cannot use " + c.path + ": ", 0), 0u) << w;
  const std::string tail = "; this run's card stays in memory unsaved";
  // The warning must be longer than its fixed start and end together, which shows that some reason
  // stands between them without fixing its wording.
  ASSERT_GT(w.size(), ("[Maple VMU] warning: cannot use " + c.path + ": " + tail).size()) << "the system's reason";
  EXPECT_EQ(w.substr(w.size() - tail.size()), tail);
  // 131072 is the image size in bytes. Finding it here would mean that the warning blames the
  // file's size.
  EXPECT_EQ(w.find("131072"), std::string::npos);
  expect_formatted(c.image);
  EXPECT_EQ(c.log.outs.at(0), "[Maple VMU] created formatted A1 image " + c.path + " (persistence failed)");
}

// The folder name mixes two-byte and three-byte UTF-8 characters, and the image, the LCD file and
// the log line all have to cope with it.
TEST(MapleVmuCard, NonAsciiFolder) {
  Card c;
  const std::string dir = fresh_dir("k\xC3\xA4rtchen_\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89");
  c.path = dir + "/card.bin";
  vmu_load(c.view(), c.log);
  EXPECT_EQ(platform::file_size(c.path), static_cast<std::int64_t>(kVmuImageSize));
  std::uint8_t screen[kLcdScreenSize] = {1, 2, 3};
  ASSERT_TRUE(lcd_save(c.path, screen, sizeof screen, 5));
  std::uint8_t back[kLcdScreenSize];
  lcd_read(c.path, back);
  EXPECT_EQ(back[2], 3);
  // The first Card is still alive and holds the lock, so this one just reads the file; the
  // "loaded" line is the same in both cases.
  Card again;
  again.path = c.path;
  vmu_load(again.view(), again.log);
  EXPECT_EQ(again.log.outs.at(0), "[Maple VMU] loaded " + c.path + " (128 KiB)");
}

}  // namespace
}  // namespace mlv::maple::test
