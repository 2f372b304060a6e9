// Differential tests of the sound CPU on our ARM7 oracle program: every
// routine runs on the interpreter over a recording bus and its result words
// are compared with qemu-arm running the same routines as a Linux user
// program, and with their host build, at -O1 and at -O2.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/aica/arm7_core.h"

using namespace maltavane;

namespace {

// A power of two, so that masking with kRamSize - 1 wraps an address into the RAM: 0x200004 lands
// on 4.
constexpr std::uint32_t kRamSize = 0x200000;
// Also the most bytes run_bare loads, so a program file cannot spill into the results area.
constexpr std::uint32_t kResults = 0x100000;
constexpr std::uint32_t kSwapStop = 0xE1010090;  // SWP R0, R0, [R1]

struct Access {
  std::uint32_t address, width, value;
};

// Flat sound RAM that records every store into the results area.
class RecordingBus final : public ARM7Bus {
 public:
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(kRamSize);
  std::vector<Access> result_stores;
  // Bus calls by width: index 0 counts bytes, 1 halfwords, 2 words. The test's own looks through
  // word() are not counted.
  std::uint64_t reads[3] = {}, writes[3] = {};

  std::uint32_t read8(std::uint32_t a) override {
    reads[0] += 1;
    return ram[a & (kRamSize - 1)];
  }
  std::uint32_t read16(std::uint32_t a) override {
    reads[1] += 1;
    return byte(a) | byte(a + 1) << 8;
  }
  // Put together little-endian from single bytes, each wrapped on its own: a load at 0x1FFFFE
  // takes its upper half from addresses 0 and 1.
  std::uint32_t read32(std::uint32_t a) override {
    reads[2] += 1;
    return byte(a) | byte(a + 1) << 8 | byte(a + 2) << 16 | byte(a + 3) << 24;
  }
  void write8(std::uint32_t a, std::uint8_t v) override {
    writes[0] += 1;
    note(a, 8, v);
    ram[a & (kRamSize - 1)] = v;
  }
  void write16(std::uint32_t a, std::uint16_t v) override {
    writes[1] += 1;
    note(a, 16, v);
    for (int i = 0; i < 2; ++i) ram[(a + i) & (kRamSize - 1)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void write32(std::uint32_t a, std::uint32_t v) override {
    writes[2] += 1;
    note(a, 32, v);
    for (int i = 0; i < 4; ++i) ram[(a + i) & (kRamSize - 1)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  // Reads memory without counting or wrapping, so a + 3 has to lie inside the RAM. The top byte is
  // widened before its shift because a promoted int would overflow into the sign.
  std::uint32_t word(std::uint32_t a) const {
    return ram[a] | ram[a + 1] << 8 | ram[a + 2] << 16 | static_cast<std::uint32_t>(ram[a + 3]) << 24;
  }

 private:
  std::uint32_t byte(std::uint32_t a) const { return ram[a & (kRamSize - 1)]; }
  // The window is 64 KiB, 0x100000 to 0x10FFFF after wrapping; stores elsewhere, such as to the
  // stack or variables, leave no record.
  void note(std::uint32_t a, std::uint32_t width, std::uint32_t v) {
    if ((a & (kRamSize - 1)) >= kResults && (a & (kRamSize - 1)) < kResults + 0x10000)
      result_stores.push_back({a, width, v});
  }
};

using Results = std::vector<std::pair<std::string, std::vector<std::uint32_t>>>;

// One routine a line: its name, then hex words, the first of which is the count of those that
// follow. Blank lines are skipped.
Results read_lines(std::istream& in) {
  Results out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string name, word;
    if (!(s >> name)) continue;
    std::vector<std::uint32_t> words;
    while (s >> word) words.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
    out.emplace_back(name, words);
  }
  return out;
}

Results read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  return read_lines(in);
}

Results qemu_results(const std::string& opt) {
#if MLV_ARM7_ORACLE_LIVE_QEMU
  const std::string cmd = std::string(MLV_QEMU_ARM) + " -cpu ti925t " + MLV_ARM7_OUT + "/oracle_linux_" + opt + ".elf";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  std::string text;
  char buf[4096];
  // The pipe is read to its end before pclose; closing it earlier could kill the program in the
  // middle of its output.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  // A failing exit status throws away the text, so a partial list of results is never compared.
  if (pclose(p) != 0) throw std::runtime_error("qemu-arm failed: " + cmd);
  std::istringstream in(text);
  return read_lines(in);
#else
  return read_file(std::string(MLV_ARM7_OUT) + "/oracle_qemu_" + opt + ".txt");
#endif
}

struct BareRun {
  RecordingBus bus;
  ARM7Context cpu;
  ARM7StepResult last;
  std::uint64_t steps = 0;
};

// Fills r in place because gtest's ASSERT macros need a void function. A failed one leaves only
// this function, and the caller goes on.
void run_bare(BareRun& r, const std::string& opt) {
  std::ifstream in(std::string(MLV_ARM7_OUT) + "/oracle_" + opt + ".bin", std::ios::binary);
  ASSERT_TRUE(in) << opt;
  in.read(reinterpret_cast<char*>(r.bus.ram.data()), kResults);
  // A file shorter than kResults sets the stream's fail bit, so the bytes read are checked and not
  // the stream's state.
  ASSERT_GT(in.gcount(), 0);
  arm7_reset(r.cpu, 0);
  // The limit keeps a program that never reaches its swap from hanging the test.
  r.steps = arm7_run(r.cpu, r.bus, 200000000, &r.last);
}

// The words the bare program left at the results area, with the routine
// names of `names` (the bare program writes counts and words only).
Results bare_results(const RecordingBus& bus, const Results& names) {
  Results out;
  std::uint32_t at = kResults;
  const std::uint32_t count = bus.word(at);
  at += 4;
  // The area holds a routine count, then for each routine its word count and words: 2, 1, A, 0
  // gives {1, A} and {0}. Both loops also stop at the end of RAM, so a garbage count cannot run
  // past it.
  for (std::uint32_t k = 0; k < count && at < kRamSize - 4; ++k) {
    const std::uint32_t n = bus.word(at);
    at += 4;
    // The count leads the words, as in the lines read_lines parses, so expect_same compares it
    // too.
    std::vector<std::uint32_t> words{n};
    for (std::uint32_t i = 0; i < n && at < kRamSize - 4; ++i, at += 4) words.push_back(bus.word(at));
    // Names go by position alone; a routine beyond the list becomes "?" and fails the comparison.
    out.emplace_back(k < names.size() ? names[k].first : "?", words);
  }
  return out;
}

// Sizes are asserted before anything is indexed, while names and words are only expected, so one
// run reports every differing word of a routine.
void expect_same(const Results& got, const Results& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].first, want[k].first) << what;
    ASSERT_EQ(got[k].second.size(), want[k].second.size()) << what << " " << want[k].first;
    for (std::size_t i = 0; i < want[k].second.size(); ++i)
      EXPECT_EQ(got[k].second[i], want[k].second[i]) << what << " " << want[k].first << " word " << i;
  }
}

class Arm7Oracle : public testing::TestWithParam<const char*> {};

TEST_P(Arm7Oracle, InterpreterAgreesWithQemuAndTheHost) {
  const std::string opt = GetParam();
  BareRun r;
  run_bare(r, opt);
  ASSERT_TRUE(r.cpu.halted) << "the program ends at its swap";
  // The swap is an opcode the interpreter refuses, which is how the program stops. Checking the
  // opcode tells this planned end from a halt at some other unsupported instruction.
  EXPECT_EQ(r.last.status, kARM7StepUnsupported);
  EXPECT_EQ(r.last.opcode, kSwapStop);
  EXPECT_EQ(r.last.message, "unsupported ARMv4T opcode 0xe1010090");
  EXPECT_GT(r.steps, 10000u);

  const Results qemu = qemu_results(opt);
  ASSERT_FALSE(qemu.empty());
  const Results mine = bare_results(r.bus, qemu);
  expect_same(mine, qemu, "interpreter vs qemu-arm -" + opt);
#if MLV_ARM7_ORACLE_HOST
  expect_same(read_file(std::string(MLV_ARM7_OUT) + "/oracle_host.txt"), qemu, "host vs qemu-arm -" + opt);
#endif

  // Every result went out as one word store, in order, and is what memory holds.
  ASSERT_FALSE(r.bus.result_stores.empty());
  // The expected address starts at kResults and rises by 4 with each store, so the routine count
  // must be stored first and no word may be written twice.
  std::uint32_t expect_at = kResults;
  for (const Access& a : r.bus.result_stores) {
    EXPECT_EQ(a.width, 32u);
    EXPECT_EQ(a.address, expect_at);
    EXPECT_EQ(a.value, r.bus.word(a.address));
    expect_at += 4;
  }
  // Without narrow loads and stores in the routines, matching results would say nothing about
  // those bus paths.
  EXPECT_GT(r.bus.reads[0], 0u) << "byte loads";
  EXPECT_GT(r.bus.reads[1], 0u) << "halfword loads";
  EXPECT_GT(r.bus.writes[0], 0u) << "byte stores";
  EXPECT_GT(r.bus.writes[1], 0u) << "halfword stores";
}

INSTANTIATE_TEST_SUITE_P(Levels, Arm7Oracle, testing::Values("O1", "O2"));

// Compares qemu with itself across the levels; a difference here points at the program or its
// build, not at the interpreter.
TEST(Arm7OracleBuilds, BothLevelsGiveTheSameWords) { EXPECT_EQ(qemu_results("O1"), qemu_results("O2")); }

}  // namespace
