// The plug-in's memory card: where its image lives and when it is written;
// and the plug-in against the built-in bus on the same lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "platform/file.h"
#include "tests/plugins/maple/fakes.h"
#include "tests/shared/devices/maple_rig.h"

namespace mlv::mplug::test {
namespace {

namespace fs = std::filesystem;

// Clears what an earlier run left but does not create the folder, so a test can tell whether the
// plug-in made it.
std::string fresh(const std::string& name) {
  const std::string d = testing::TempDir() + "mplug_card_" + name;
  fs::remove_all(d);
  return d;
}

// UTF-8 paths, as the plug-in names its files.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::vector<std::uint8_t> out;
  platform::read_file(path, out);
  return out;
}

std::string card_in(const std::string& dir) { return dir + platform::path_separator() + "dreamcast_vmu_a1.bin"; }

// The function word, then the block number in the top byte, then eight data bytes. Words are
// stored low byte first, so 0x11223344 puts 0x44 at byte 0 of the block and 0x55667788 puts 0x55
// at byte 7. Block 7 starts at 7 * 512 = 3584 in the image.
const std::vector<std::uint32_t> kWriteBlock7 = {0x02000000, 0x07000000, 0x11223344, 0x55667788};

TEST(MaplePluginCard, DataDirIsCreatedAndTheFirstCommandFormatsTheCard) {
  const std::string dir = fresh("made") + "/deeper/system";
  PluginRig r(Env{{"MLV_SYSTEM_DATA_DIR", dir}});
  EXPECT_TRUE(fs::is_directory(dir)) << "created at create";
  // Creating the plug-in makes the folder only; the image appears with the first command sent to
  // the card at 0x01.
  EXPECT_FALSE(fs::exists(card_in(dir)));
  const std::string out = capture([&] { r.run({{10, 0x01, {0x02000000}}}); });
  EXPECT_EQ(out, "[Maple VMU] created formatted A1 image " + card_in(dir) + "\n");
  EXPECT_EQ(file_bytes(card_in(dir)).size(), 131072u);
  EXPECT_EQ(r.in->card_path, card_in(dir));
}

// A data dir that is set but empty counts as not given, so the root is used. With neither variable
// the path is the bare file name, relative to the working directory.
TEST(MaplePluginCard, RootWhenTheDirIsEmpty) {
  const std::string root = fresh("root");
  PluginRig r(Env{{"MLV_SYSTEM_DATA_DIR", ""}, {"MLV_SYSTEM_DATA_ROOT", root}});
  EXPECT_EQ(r.in->card_path, card_in(root));
  PluginRig plain;
  EXPECT_EQ(plain.in->card_path, "dreamcast_vmu_a1.bin");
}

TEST(MaplePluginCard, UnloadWritesBlockWritesWithoutTheCompleteCommand) {
  const std::string dir = fresh("unload");
  {
    PluginRig r(Env{{"MLV_SYSTEM_DATA_DIR", dir}});
    r.run({{12, 0x01, kWriteBlock7}});
    EXPECT_EQ(r.reply_code(0), 7);
    // The file already has its full size because the first card command formatted it, yet block 7
    // is still zero: the write itself has only reached the image in memory.
    const std::vector<std::uint8_t> before = file_bytes(card_in(dir));
    ASSERT_EQ(before.size(), 131072u);
    EXPECT_EQ(before[7 * 512], 0) << "block writes stay in memory until a save";
  }
  const std::vector<std::uint8_t> after = file_bytes(card_in(dir));
  ASSERT_EQ(after.size(), 131072u);
  EXPECT_EQ(after[7 * 512], 0x44);
  EXPECT_EQ(after[7 * 512 + 7], 0x55);
}

TEST(MaplePluginCard, CompleteCommandSaves) {
  const std::string dir = fresh("complete");
  PluginRig r(Env{{"MLV_SYSTEM_DATA_DIR", dir}});
  r.run({{12, 0x01, kWriteBlock7}, {13, 0x01, {0x02000000, 0x07000000}}});
  EXPECT_EQ(r.reply_code(1), 7);
  // The rig is still alive here, so this byte was written by command 13 and not by the unload.
  EXPECT_EQ(file_bytes(card_in(dir))[7 * 512], 0x44);
  EXPECT_EQ(r.in->flushes, 1u);
}

TEST(MaplePluginCard, UnloadWithoutACardCommandWritesNoFile) {
  const std::string dir = fresh("untouched");
  {
    PluginRig r(Env{{"MLV_SYSTEM_DATA_DIR", dir}});
    // Both commands go to the controller at 0x20, so the card is never touched and the unload has
    // nothing to save.
    r.run({{1, 0x20, {}}, {9, 0x20, {0x01000000}}});
  }
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_FALSE(fs::exists(card_in(dir)));
}

TEST(MaplePluginCard, Utf8Path) {
  // The escapes are UTF-8 bytes for accented letters, a space and a CJK character, so the path has
  // sequences of two and three bytes.
  const std::string dir = fresh("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5");
  {
    PluginRig r(Env{{"MLV_SYSTEM_DATA_DIR", dir}});
    r.run({{12, 0x01, kWriteBlock7}});
  }
  EXPECT_EQ(file_bytes(card_in(dir)).size(), 131072u);
}

// Two plug-in instances on one data folder, as two runners: the second reads
// the card and keeps it in memory, saying so; the first one's saves stand.
TEST(MaplePluginCard, ASecondInstanceOnTheFolderKeepsTheCardInMemory) {
  const std::string dir = fresh("two");
  // Held by pointer so that the test can end this instance at a chosen point, after the second one
  // has come and gone.
  auto first = std::make_unique<PluginRig>(Env{{"MLV_SYSTEM_DATA_DIR", dir}});
  capture([&] { first->run({{12, 0x01, kWriteBlock7}, {13, 0x01, {0x02000000, 0x07000000}}}); });
  ASSERT_EQ(file_bytes(card_in(dir))[7 * 512], 0x44);
  {
    PluginRig second(Env{{"MLV_SYSTEM_DATA_DIR", dir}});
    testing::internal::CaptureStderr();
    // Zeros over block 7 would turn the saved 0x44 into 0, so a write by the second instance could
    // not go unnoticed.
    const std::vector<std::uint32_t> zero7 = {0x02000000, 0x07000000, 0, 0};
    const std::string out = capture([&] { second.run({{12, 0x01, zero7}, {13, 0x01, {0x02000000, 0x07000000}}}); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Maple VMU] warning: " + card_in(dir) +
                       " is in use by another running program; this run's card is read but stays in memory unsaved"),
              std::string::npos)
        << err;
    EXPECT_EQ(out, "[Maple VMU] loaded " + card_in(dir) + " (128 KiB)\n");
    EXPECT_EQ(second.reply_code(1), 7) << "the game's replies do not depend on the file";
    // Opened just before the closing brace to take in what the second instance prints as it ends;
    // the text is dropped after the block.
    testing::internal::CaptureStderr();
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(file_bytes(card_in(dir))[7 * 512], 0x44) << "the second instance wrote nothing, at its end neither";
  // The first instance has to end before the third is created, or the third would get the same
  // in-use warning and keep its card in memory.
  first.reset();
  PluginRig third(Env{{"MLV_SYSTEM_DATA_DIR", dir}});
  testing::internal::CaptureStderr();
  capture([&] {
    third.run({{12, 0x01, {0x02000000, 0x07000000, 0x01020304, 0}}, {13, 0x01, {0x02000000, 0x07000000}}});
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(file_bytes(card_in(dir))[7 * 512], 0x04) << "the first instance's end let go of the file";
}

// --- The plug-in against the built-in bus ---

struct Word {
  // Picks one entry with equal chance, so a value listed twice comes up twice as often. The list
  // must not be empty, as size() - 1 would wrap.
  std::uint32_t pick(std::mt19937& rng, std::initializer_list<std::uint32_t> from) {
    std::uniform_int_distribution<std::size_t> d(0, from.size() - 1);
    return *(from.begin() + d(rng));
  }
};

TEST(MaplePluginDifferential, SameRepliesAsTheBuiltInBusOnSeededLists) {
  const std::string dir = fresh("diff");
  // Slot 2 is emptied on the plug-in's side, leaving a controller and a card on port A to set
  // against the built-in rig.
  PluginRig plug(Env{{"MLV_SYSTEM_DATA_DIR", dir + "/plug"}, {"MLV_MAPLE_PORT_A_SLOT2", "empty"}});
  mlv::maple::test::MapleRig built;
  fs::create_directories(dir + "/built");
  built.vmu_path = dir + "/built/dreamcast_vmu_a1.bin";

  // A fixed seed makes a failure repeat with the same standard library. The distributions are not
  // specified bit for bit, so another library may draw other lists, but both sides always get the
  // same one.
  std::mt19937 rng(20261219);
  Word w;
  // The regions cannot meet: a list has at most 12 frames of 12 + 4 * 50 = 212 bytes, 2544 in all,
  // against a gap of 1 MiB.
  const std::uint32_t recv = 0x0C200000, list = 0x0C100000;
  std::uint64_t compared = 0;
  for (int round = 0; round < 60; ++round) {
    const int frames = 1 + static_cast<int>(rng() % 12);
    std::uint32_t pos = list;
    std::vector<bool> lcd(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
      const std::uint8_t cmd =
          static_cast<std::uint8_t>(w.pick(rng, {1, 2, 3, 4, 9, 9, 10, 11, 11, 12, 12, 13, 14, 7}));
      const std::uint8_t to = static_cast<std::uint8_t>(
          w.pick(rng, {0x20, 0x20, 0x01, 0x01, 0x02, 0x04, 0x60, 0xA1, 0xE0, 0x00, 0x21, 0x10}));
      const std::uint32_t fn = w.pick(
          rng, {0x01000000, 0x02000000, 0x02000000, 0x04000000, 0x00010000, 0, static_cast<std::uint32_t>(rng())});
      std::uint32_t n = static_cast<std::uint32_t>(rng() % 4);
      // Block writes get lengths of their own. The first two words are function and block, so 34
      // leaves 32 data words and 50 leaves 48.
      if (cmd == 12) n = w.pick(rng, {2, 3, 34, 50, 10});
      std::vector<std::uint32_t> payload(n);
      if (n > 0) payload[0] = fn;
      // Three kinds of block word: a block number of 0 to 255 in the top byte with a small value
      // from bit 8 up, fully random bits, and zero.
      if (n > 1)
        payload[1] = w.pick(rng, {static_cast<std::uint32_t>((rng() % 256) << 24 | (rng() % 4) << 8),
                                  static_cast<std::uint32_t>(rng()), 0});
      for (std::uint32_t k = 2; k < n; ++k) payload[k] = static_cast<std::uint32_t>(rng());
      // Screen reads and writes are left out of the reply comparison, because the plug-in's card
      // has no screen and refuses that function.
      lcd[static_cast<std::size_t>(i)] = (cmd == 11 || cmd == 12) && fn == 0x04000000;
      // A frame opens with its length, with bit 31 set on the last one to end the list, then the
      // receive address, then the command word with recipient, a zero sender and the payload
      // length.
      const std::uint32_t words[3] = {n | (i + 1 == frames ? 0x80000000u : 0),
                                      recv + 0x400u * static_cast<std::uint32_t>(i),
                                      cmd | static_cast<std::uint32_t>(to) << 8 | 0x00u << 16 | n << 24};
      for (int k = 0; k < 3; ++k) {
        plug.host.put(pos + 4 * k, words[k]);
        built.write32(pos + 4 * k, words[k]);
      }
      for (std::uint32_t k = 0; k < n; ++k) {
        plug.host.put(pos + 12 + 4 * k, payload[k]);
        built.write32(pos + 12 + 4 * k, payload[k]);
      }
      // Frames lie end to end: three words and the payload, so n = 2 moves on by 20 bytes.
      pos += 12 + 4 * n;
    }
    // Both sides start each round from the same marker bytes.
    for (int i = 0; i < frames * 0x400; i += 4) {
      plug.host.put(recv + i, 0xDEADBEEF);
      built.write32(recv + i, 0xDEADBEEF);
    }
    plug.run_at(list);
    built.run(list);
    for (int i = 0; i < frames; ++i) {
      if (lcd[static_cast<std::size_t>(i)]) continue;
      const std::uint32_t at = recv + 0x400u * static_cast<std::uint32_t>(i);
      // The whole 0x400-byte area is compared, not just the reply, so extra bytes written by one
      // side stand out against the marker.
      for (std::uint32_t b = 0; b < 0x400; b += 4) {
        ASSERT_EQ(plug.host.word(at + b), built.read32(at + b)) << "round " << round << " frame " << i << " +" << b;
      }
      ++compared;
    }
    // Checked every round, since a block write can give the right reply and still change the wrong
    // bytes of the card.
    ASSERT_TRUE(std::equal(plug.in->image.begin(), plug.in->image.end(), built.image.begin())) << round;
  }
  // Guards against a run in which nearly every frame was skipped and the test passed without
  // comparing much.
  EXPECT_GT(compared, 200u);
  EXPECT_EQ(plug.in->dma_frames, built.dma_frames);
  EXPECT_EQ(plug.in->getcond_replies, built.getcond_replies);
  // A last complete command: both card files are the same bytes.
  const std::vector<std::uint32_t> complete = {0x80000000, recv, 13 | 0x01u << 8 | 2u << 24, 0x02000000, 0};
  for (std::uint32_t k = 0; k < complete.size(); ++k) {
    plug.host.put(list + 4 * k, complete[k]);
    built.write32(list + 4 * k, complete[k]);
  }
  plug.run_at(list);
  built.run(list);
  const std::vector<std::uint8_t> a = file_bytes(card_in(dir + "/plug"));
  // The size check matters for the next line: two files that could not be read might otherwise
  // count as equal.
  EXPECT_EQ(a.size(), 131072u);
  EXPECT_TRUE(a == file_bytes(built.vmu_path));
}

}  // namespace
}  // namespace mlv::mplug::test
