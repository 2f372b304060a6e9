// The demo's save on the memory card, checked from a run's output and the
// card file it leaves: the record read back and verified here, cards with a
// record of the test's own (or a damaged one) for the next run to find.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "demo_road.h"
#include "guest/demo/demo_save.h"
#include "tools/disc_common/fnv1a.h"

namespace demo_road {

constexpr std::size_t kCardBytes = 131072;
constexpr std::size_t kSaveOffset = DEMO_SAVE_BLOCK * 512;

struct SaveRecord {
  std::uint32_t mark = 0, version = 0, run = 0, count = 0;
  std::vector<std::uint32_t> values;  // all eight slots
  std::uint32_t checksum = 0;
};

inline fs::path card_path(const Road& r) { return r.home / "system" / "dreamcast_vmu_a1.bin"; }

// The checksum the record's first twelve words should carry, worked out here.
inline std::uint32_t save_checksum(const Bytes& card) {
  return mlv_disc::fnv1a32(card.data() + kSaveOffset, 4 * DEMO_SAVE_CHECKSUM_WORD);
}

inline SaveRecord read_save(const Bytes& card) {
  SaveRecord s;
  if (card.size() < kSaveOffset + 4 * DEMO_SAVE_WORDS) return s;
  const auto w = [&](std::size_t i) { return card_word(card, kSaveOffset + 4 * i); };
  s.mark = w(0);
  s.version = w(1);
  s.run = w(2);
  s.count = w(3);
  for (std::size_t i = 0; i < DEMO_SAVE_MAX_VALUES; ++i) s.values.push_back(w(4 + i));
  s.checksum = w(DEMO_SAVE_CHECKSUM_WORD);
  return s;
}

inline void put_word(Bytes& card, std::size_t at, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) card[at + b] = static_cast<std::uint8_t>(v >> (8 * b));
}

// A card holding a record of run `run` with `values`; `version` and
// `checksum_flip` (XORed into the right checksum) forge records that are not
// to be used.
inline Bytes card_with_save(std::uint32_t run, const std::vector<std::uint32_t>& values,
                            std::uint32_t version = DEMO_SAVE_VERSION, std::uint32_t checksum_flip = 0,
                            std::uint32_t count = ~0u) {
  Bytes card(kCardBytes, 0);
  put_word(card, kSaveOffset, DEMO_SAVE_MARK);
  put_word(card, kSaveOffset + 4, version);
  put_word(card, kSaveOffset + 8, run);
  put_word(card, kSaveOffset + 12, count == ~0u ? static_cast<std::uint32_t>(values.size()) : count);
  for (std::size_t i = 0; i < values.size() && i < DEMO_SAVE_MAX_VALUES; ++i)
    put_word(card, kSaveOffset + 16 + 4 * i, values[i]);
  put_word(card, kSaveOffset + 4 * DEMO_SAVE_CHECKSUM_WORD, save_checksum(card) ^ checksum_flip);
  return card;
}

inline std::string value_list(const std::vector<std::uint32_t>& values) {
  std::string s;
  for (std::uint32_t v : values) s += (s.empty() ? "" : ",") + std::to_string(v);
  return s;
}

inline std::vector<std::string> save_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& l : lines_of(strip_cr(out)))
    if (l.rfind("[DEMO] save: ", 0) == 0) lines.push_back(l);
  return lines;
}

// What the demo keeps today: the computation's results.
inline std::vector<std::uint32_t> demo_saved_values() { return {primes_below(10000), collatz_steps(27)}; }

// The run printed `load_line` for what it found and saved run `run` with
// `values`: its line, and the record on the card file, checked word by word
// with the checksum worked out here.
inline void expect_save(const Road& r, const std::string& load_line, std::uint32_t run,
                        const std::vector<std::uint32_t>& values = demo_saved_values()) {
  const std::string wrote =
      "[DEMO] save: wrote the save of run " + std::to_string(run) + ", values " + value_list(values);
  EXPECT_EQ(save_lines(r.run.output), (std::vector<std::string>{load_line, wrote})) << r.run.output;
  const Bytes card = read_bytes(card_path(r));
  ASSERT_EQ(card.size(), kCardBytes);
  const SaveRecord s = read_save(card);
  EXPECT_EQ(s.mark, DEMO_SAVE_MARK);
  EXPECT_EQ(s.version, DEMO_SAVE_VERSION);
  EXPECT_EQ(s.run, run);
  ASSERT_EQ(s.count, values.size());
  for (std::size_t i = 0; i < DEMO_SAVE_MAX_VALUES; ++i)
    EXPECT_EQ(s.values[i], i < values.size() ? values[i] : 0u) << "value " << i;
  EXPECT_EQ(s.checksum, save_checksum(card));
  // the rest of the record's block phase is clear
  for (std::size_t i = kSaveOffset + 4 * DEMO_SAVE_WORDS; i < kSaveOffset + 128; ++i) ASSERT_EQ(card[i], 0) << i;
}

inline std::string loaded_line(std::uint32_t run, const std::vector<std::uint32_t>& values) {
  return "[DEMO] save: loaded the save of run " + std::to_string(run) + ", values " + value_list(values);
}

inline const std::string kNoSaveLine = "[DEMO] save: no save on the card";

}  // namespace demo_road
