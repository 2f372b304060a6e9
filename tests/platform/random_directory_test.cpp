/*
 * Checks random bytes, folder listings and the decoding of code page 932. The listing test draws
 * its folder name from the random source, so it starts without entries from earlier runs, and
 * sorts what it gets before comparing. The decoder is run over fixed pairs of bytes and UTF-16
 * text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/font.h"  // decode_code_page_932
#include "platform/random.h"

// Two equal draws of 32 bytes are too unlikely to matter. Among 65536 bytes each value is expected
// about 256 times, so a value that never occurs points to a broken source. A null buffer of length
// 0 is a valid request.
TEST(Random, DrawsDifferBetweenCalls) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(platform::random_bytes(a, sizeof a));
  ASSERT_TRUE(platform::random_bytes(b, sizeof b));
  EXPECT_NE(0, std::memcmp(a, b, sizeof a));
  // Across many bytes every value shows up: not a constant or a counter.
  std::vector<unsigned char> big(1 << 16);
  ASSERT_TRUE(platform::random_bytes(big.data(), big.size()));
  std::vector<int> seen(256, 0);
  for (unsigned char v : big) seen[v]++;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);
  EXPECT_TRUE(platform::random_bytes(nullptr, 0));
}

TEST(Directory, EntriesAndKinds) {
  unsigned char salt[4];
  ASSERT_TRUE(platform::random_bytes(salt, sizeof salt));
  char name[40];
  std::snprintf(name, sizeof name, "mlv_dir_%02x%02x%02x%02x", salt[0], salt[1], salt[2], salt[3]);
  const std::string dir = testing::TempDir() + name;
  ASSERT_TRUE(platform::make_directories(dir + "/sub"));
  ASSERT_TRUE(platform::write_file_atomic(dir + "/file.txt", "x", 1));
  std::vector<platform::DirectoryEntry> entries;
  ASSERT_EQ(platform::list_directory_entries(dir, entries), platform::ListResult::ok);
  // The order of a listing depends on the file system, so the entries are sorted by name before
  // they are checked by index.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "file.txt");
  EXPECT_EQ(entries[0].kind, platform::EntryKind::regular);
  EXPECT_EQ(entries[1].name, "sub");
  EXPECT_EQ(entries[1].kind, platform::EntryKind::directory);
  EXPECT_FALSE(platform::is_link(dir));
  // The vector still holds two entries here, and the failed listing must empty it.
  EXPECT_EQ(platform::list_directory_entries(dir + "/missing", entries), platform::ListResult::cannot_open);
  EXPECT_TRUE(entries.empty());

  std::error_code ec;
  std::filesystem::create_directory_symlink(std::filesystem::u8path(dir + "/sub"), std::filesystem::u8path(dir + "/ln"),
                                            ec);
  if (ec) GTEST_SKIP() << "no folder links here: " << ec.message();
  EXPECT_TRUE(platform::is_link(dir + "/ln"));
  ASSERT_EQ(platform::list_directory_entries(dir, entries), platform::ListResult::ok);
  // The link leads to a folder but has to be listed as a link: an entry's kind describes the entry
  // itself and not its target.
  for (const auto& e : entries) {
    if (e.name == "ln") {
      EXPECT_EQ(e.kind, platform::EntryKind::link);
    }
  }
}

// Bytes are taken singly or in pairs: 0xB1 alone is one half-width character, while 0x5C is a
// backslash by itself. The undefined pair 0x85 0x40 uses up both bytes and gives one default
// character, so the 0x41 after it still decodes as A.
TEST(CodePage932, DecodesShiftJis) {
  struct Case {
    std::vector<unsigned char> bytes;
    std::u16string text;
  };
  // Reference pairs of the code page.
  const Case cases[] = {{{0x81, 0x40}, u"\u3000"},
                        {{0x82, 0xA0}, u"\u3042"},
                        {{0x88, 0x9F}, u"\u4E9C"},
                        {{0x41, 0x5C}, u"A\\"},
                        {{0xB1}, u"\uFF71"},
                        {{0x81, 0x5F}, u"\uFF3C"},
                        {{0x83, 0x41, 0x83, 0x43}, u"\u30A2\u30A4"},
                        {{0x81, 0xAD}, u"\u30FB"},  // an undefined pair: the code page's default character
                        {{0x85, 0x40, 0x41}, u"\u30FBA"}};
  for (const Case& c : cases) {
    std::u16string out;
    ASSERT_TRUE(platform::decode_code_page_932(c.bytes.data(), c.bytes.size(), out));
    EXPECT_EQ(out, c.text) << std::hex << int(c.bytes[0]);
  }
}
