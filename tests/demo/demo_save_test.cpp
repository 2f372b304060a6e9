// The demo's save on the memory card down the launch road: a fresh card gets
// a save, the next run loads it, a save the test wrote itself is loaded as it
// stands, and records that are damaged or not the demo's are refused and
// written over with a good one.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "demo_road.h"
#include "demo_save_checks.h"

namespace {

using namespace demo_road;

#if MLV_TEST_LOOPBACK_ONLY
constexpr bool kUnderWine = true;
#else
constexpr bool kUnderWine = false;
#endif

TEST(DemoSave, FreshCardGetsASaveAndTheNextRunLoadsIt) {
  if (kUnderWine) GTEST_SKIP() << "under Wine the save's road is DemoSave.SaveOfItsOwnIsLoadedAsItStands";
  const Road first = run_road(kOut + "/demo.iso", "save_first");
  const RemoveAtEnd c1{first.home};
  expect_tools_ok(first);
  expect_demo_output(first, 1);
  expect_save(first, kNoSaveLine, 1);

  const Bytes card = read_bytes(card_path(first));
  const Road second = run_road(kOut + "/demo.iso", "save_second", true, false, &card);
  const RemoveAtEnd c2{second.home};
  expect_tools_ok(second);
  expect_demo_output(second, 2);
  expect_save(second, loaded_line(1, demo_saved_values()), 2);
}

// The values come from the card: the test's own, the largest word among them.
TEST(DemoSave, SaveOfItsOwnIsLoadedAsItStands) {
  const std::vector<std::uint32_t> values = {7, 123456789, 0, 4294967295u, 31};
  const Bytes card = card_with_save(41, values);
  const Road r = run_road(kOut + "/demo.iso", "save_forged", true, false, &card);
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  expect_demo_output(r, 1);
  expect_save(r, loaded_line(41, values), 1);
}

struct BadSave {
  const char* name;
  Bytes card;
  std::string line;
};

std::string hex_line(std::uint32_t got, std::uint32_t want) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "[DEMO] save: the save on the card is damaged (checksum 0x%08X, want 0x%08X), not used", got, want);
  return buf;
}

std::vector<BadSave> bad_saves() {
  const std::vector<std::uint32_t> values = {160, 120};
  std::vector<BadSave> cases;
  {
    // one byte of a value changed after the record was written
    Bytes card = card_with_save(5, values);
    const std::uint32_t stored = card_word(card, kSaveOffset + 4 * DEMO_SAVE_CHECKSUM_WORD);
    card[kSaveOffset + 16] ^= 0x40;
    cases.push_back({"ValueChanged", card, hex_line(stored, save_checksum(card))});
  }
  {
    Bytes card = card_with_save(5, values, DEMO_SAVE_VERSION, 0x00010000u);
    const std::uint32_t right = save_checksum(card);
    cases.push_back({"ChecksumChanged", card, hex_line(right ^ 0x00010000u, right)});
  }
  cases.push_back({"OtherVersion", card_with_save(5, values, DEMO_SAVE_VERSION + 1),
                   "[DEMO] save: the save on the card is version 2 with 2 values, not ours, not used"});
  cases.push_back({"TooManyValues", card_with_save(5, values, DEMO_SAVE_VERSION, 0, DEMO_SAVE_MAX_VALUES + 1),
                   "[DEMO] save: the save on the card is version 1 with 9 values, not ours, not used"});
  return cases;
}

void PrintTo(const BadSave& c, std::ostream* os) { *os << c.name; }

class DemoBadSave : public testing::TestWithParam<BadSave> {};

TEST_P(DemoBadSave, IsRefusedAndWrittenOver) {
  if (kUnderWine) GTEST_SKIP() << "under Wine the save's road is DemoSave.SaveOfItsOwnIsLoadedAsItStands";
  const BadSave& c = GetParam();
  const Road r = run_road(kOut + "/demo.iso", std::string("save_bad_") + c.name, true, false, &c.card);
  const RemoveAtEnd cleanup{r.home};
  expect_tools_ok(r);
  expect_demo_output(r, 1);
  // nothing of the record reaches the lines, and a good one replaces it
  EXPECT_EQ(strip_cr(r.run.output).find("loaded the save"), std::string::npos) << r.run.output;
  expect_save(r, c.line, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DemoBadSave, testing::ValuesIn(bad_saves()),
                         [](const testing::TestParamInfo<BadSave>& i) { return std::string(i.param.name); });

}  // namespace
