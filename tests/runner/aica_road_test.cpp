// The AICA's real road through hollisend: an SH-4 program loads our ARM7
// sound program into sound RAM and releases it; the sound program keys a
// looping channel, arms timer A, counts its FIQs in sound RAM and idles in a
// polling loop until the SH-4 writes the mailbox, then keys off and stops at
// a swap. The figures of the statistics line follow from the AICA cycles the
// sound CPU used: one timer tick per 64 cycles, one mixed frame per 512.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/process.h"

namespace {

// The decimal value after " | <label>=" in the statistics line.
std::uint64_t field(const std::string& line, const std::string& label) {
  const std::string key = " " + label + "=";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) throw std::runtime_error("no " + label + " in " + line);
  return std::stoull(line.substr(at + key.size()));
}

TEST(AicaRoad, SoundProgramCountsFiqsIdlesAndKeysOffAtTheMailbox) {
#if !defined(MLV_AICA_ROAD_BIN)
  GTEST_SKIP() << "no SH-4 or ARM cross tools (scripts/deps)";
#else
  const std::string hollisend = platform::executable_dir() + "/hollisend" + platform::executable_suffix();
  const platform::ProcessResult r =
      platform::run_process({hollisend, "--commercial-boot", "--membin", std::string("0x8C300000:") + MLV_AICA_ROAD_BIN,
                             "--direct-game-entry", "0x8C300000", "--aica-arm7", "--device-clock", "--aica-timer-div",
                             "64", "--peek32", "0x8C3F0000", "--peek32", "0x8C3F0004", "--peek32", "0xA0801000"},
                            "");
  ASSERT_TRUE(r.started);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("[PEEK32] 0x8C3F0004 = 0x600D\n"), std::string::npos) << "keyed off\n" << r.output;

  const std::size_t at = r.output.find("[AICA ARM7] ");
  ASSERT_NE(at, std::string::npos) << r.output;
  const std::string line = r.output.substr(at, r.output.find('\n', at) - at);
  EXPECT_NE(line.find(" | halted=yes | "), std::string::npos) << line;
  EXPECT_NE(line.find(" | last=unsupported ARMv4T opcode 0xe1010090"), std::string::npos) << line;
  EXPECT_NE(line.find(" | dc-clock=virtual | "), std::string::npos) << line;

  const std::uint64_t fiq = field(line, "fiq");
  const std::uint64_t instructions = field(line, "instructions");
  const std::uint64_t skipped = field(line, "idle-skipped");
  // Every instruction is one AICA cycle, and every skipped cycle one more.
  const std::uint64_t cycles = instructions + skipped;
  EXPECT_GE(fiq, 3u) << "the SH-4 waited for three";
  EXPECT_EQ(field(line, "timerA"), fiq) << "every overflow of timer A was taken as a FIQ";
  // timer A restarts from 0 when the sound program arms it, a few instructions in
  EXPECT_LE(fiq, cycles / (256 * 64));
  EXPECT_GE(fiq, (cycles - instructions) / (256 * 64));
  EXPECT_EQ(field(line, "timerB"), cycles / (256 * 64)) << "timer B counts from the release";
  EXPECT_EQ(field(line, "mix-frames"), cycles / 512);
  EXPECT_GT(skipped, 10 * instructions) << "the polling loop was skipped, not stepped";
  EXPECT_EQ(field(line, "native-starts"), 1u);
  EXPECT_EQ(field(line, "releases"), 1u) << "the key-off";
  EXPECT_EQ(field(line, "release"), 1u) << "one release from reset";
  EXPECT_GT(field(line, "nonzero"), 0u) << "the channel sounded";
  EXPECT_NE(r.output.find("[PEEK32] 0xA0801000 = 0x" + std::to_string(fiq) + "\n"), std::string::npos)
      << "the count in sound RAM is the FIQs taken\n"
      << r.output;
#endif
}

}  // namespace
