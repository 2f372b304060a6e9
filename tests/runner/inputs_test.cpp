// Files the runner reads whole are checked first: a folder, FIFO or device
// is refused with the option's open message, a file larger than the memory it
// lands in with a message naming it, before anything is read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "file_fixtures.h"
#include "runner/runner_inputs.h"
#include "runner/runner_options.h"
#include "runner_test_util.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;
using namespace hollisend;

namespace {

// Both option passes, as the runner orders them; the failure text or "".
std::string run_options(DCRuntime& rt, std::vector<std::string> args) {
  // Slot 0 of argv holds the program name. It must go in before the pointers are taken below,
  // since inserting moves the strings.
  args.insert(args.begin(), "hollisend");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null follows the C convention for argv and isn't counted in the argc passed below,
  // which is args.size().
  argv.push_back(nullptr);
  RunnerOptions opts;
  SH4Context ctx{};
  try {
    runner_options_pass1(static_cast<int>(args.size()), argv.data(), opts, rt);
    runner_options_pass2(static_cast<int>(args.size()), argv.data(), opts, ctx, rt);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Registers no target, which is enough for runs expected to end while their input files are
// checked.
bool attach_nothing(DCRuntime*) { return true; }

}  // namespace

// The room is the number of bytes from the address to the end of its memory, mirrors included.
// 0x8C300000 lies 3 MiB into 16 MiB and leaves 13 MiB, or 13631488 bytes, the limit quoted in the
// --membin message below; 0xAFFFFFFF is the last byte of a mirror and leaves 1.
TEST(RunnerInputs, GuestMemoryRoom) {
  const struct {
    u32 address;
    std::uint64_t room;
  } cases[] = {
      {0x8C000000u, 16u << 20}, {0x8C300000u, (16u << 20) - 0x300000u}, {0xAFFFFFFFu, 1},
      {0xA5000000u, 8u << 20},  {0x00800010u, (2u << 20) - 0x10u},      {0x7C000100u, 0x4000u - 0x100u},
      {0x005F8000u, 16u << 20},
  };
  for (const auto& c : cases) EXPECT_EQ(guest_memory_room(c.address), c.room) << std::hex << c.address;
}

TEST(RunnerInputs, MembinFilesAreCheckedBeforeTheyAreRead) {
  runner_test::RunnerEnv env;
  runner_test::CaptureConsole console;
  runner_test::TempCwd cwd("inputs_membin");
  // 6 GiB doesn't fit in 32 bits, so the exact size in the expected message also shows that it
  // isn't cut short. Being sparse, the file takes hardly any disk space.
  MLV_MAKE_SPARSE_OR_SKIP("big.bin", 6ull << 30);
  runner_test::write_bytes("four.bin", {1, 2, 3, 4});
  runner_test::write_bytes("five.bin", {1, 2, 3, 4, 5});
  std::filesystem::create_directory("folder");
  // Where no FIFO can be made, the cases marked needs_fifo are skipped, /dev/zero among them.
  const bool fifos = file_fixtures::make_fifo("fifo.bin");
  struct Case {
    std::string arg, message;
    bool needs_fifo = false;
  } cases[] = {
      {"0x8C300000:folder", "Unable to open --membin file: folder"},
      {"0x8C300000:fifo.bin", "Unable to open --membin file: fifo.bin", true},
      {"0x8C300000:/dev/zero", "Unable to open --membin file: /dev/zero", true},
      {"0x8C300000:big.bin",
       "--membin file is larger than the guest memory at 0x8C300000 (6442450944 bytes, at most 13631488): big.bin"},
      {"0x8CFFFFFC:five.bin",
       "--membin file is larger than the guest memory at 0x8CFFFFFC (5 bytes, at most 4): five.bin"},
      {"0x8CFFFFFC:four.bin", ""},
  };
  // 0x8CFFFFFC leaves exactly 4 bytes of main RAM, so the last two cases test both sides of the
  // limit: five.bin is refused and four.bin gives no message.
  for (const Case& c : cases) {
    if (c.needs_fifo && !fifos) continue;
    // A new runtime for each case keeps memory and option state from passing to the next.
    auto rt = std::make_unique<DCRuntime>();
    EXPECT_EQ(run_options(*rt, {"--membin=" + c.arg}), c.message) << c.arg;
  }
  auto rt = std::make_unique<DCRuntime>();
  ASSERT_EQ(run_options(*rt, {"--membin=0x8CFFFFFC:four.bin"}), "");
  // The bytes 1, 2, 3, 4 read back as a little-endian word, which shows that an exact fit is
  // loaded up to the last byte.
  EXPECT_EQ(dc_read32(*rt, 0x8CFFFFFCu), 0x04030201u);
}

// Goes through the whole runner instead of the option passes alone, so the exit code and the
// printed error line are checked too. The limit of 16744448 is 16 MiB less the 0x8000 bytes below
// 0x8C008000.
TEST(RunnerInputs, ExternalRawImageIsCheckedBeforeItIsRead) {
  runner_test::RunnerEnv env;
  runner_test::TempCwd cwd("inputs_raw");
  MLV_MAKE_SPARSE_OR_SKIP("big.bin", 6ull << 30);
  std::filesystem::create_directory("folder");
  const bool fifos = file_fixtures::make_fifo("fifo.bin");
  struct Case {
    std::vector<std::string> args;
    std::string line;
    bool needs_fifo = false;
  } cases[] = {
      {{"--external-raw-image=folder"}, "[Maltavane ERROR] Unable to open --external-raw-image: folder\n"},
      {{"--external-raw-image=fifo.bin"}, "[Maltavane ERROR] Unable to open --external-raw-image: fifo.bin\n", true},
      {{"--external-raw-image=big.bin"},
       "[Maltavane ERROR] --external-raw-image is larger than the guest memory at 0x8C008000 "
       "(6442450944 bytes, at most 16744448): big.bin\n"},
  };
  for (const Case& c : cases) {
    if (c.needs_fifo && !fifos) continue;
    // Opening a FIFO for reading normally blocks until a writer comes, so without the check
    // beforehand this call could hang instead of failing.
    const runner_test::RunResult r = runner_test::run_in_process(c.args, attach_nothing);
    EXPECT_EQ(r.code, 2) << r.console;
    EXPECT_NE(r.console.find(c.line), std::string::npos) << r.console;
  }
}
