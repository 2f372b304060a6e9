// hollisend as a process: exit codes, messages, the report and the session log.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "runner_test_util.h"

using runner_test::TempCwd;

namespace {

std::string hollisend_path() { return platform::executable_dir() + "/hollisend" + platform::executable_suffix(); }

platform::ProcessResult run_hollisend(const TempCwd& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), hollisend_path());
  return platform::run_process(args, cwd.dir().string());
}

std::string strip_cr(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

class HollisendProcess : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(hollisend_path())) << hollisend_path(); }
  runner_test::RunnerEnv env;
};

struct MessageCase {
  std::vector<std::string> args;
  const char* line;
};

TEST_F(HollisendProcess, OptionErrorsExitTwoWithTheirLine) {
  const MessageCase cases[] = {
      {{"--bogus"}, "[Maltavane ERROR] Unknown runner option: --bogus\n"},
      {{"--pvr-mt=1"}, "[Maltavane ERROR] Unknown runner option: --pvr-mt=1\n"},
      {{"--disc-map"}, "[Maltavane ERROR] Missing option value\n"},
      {{"--r16", "1"}, "[Maltavane ERROR] Runner register must be R0-R15\n"},
      {{"--sh4-tick-batch=x"}, "[Maltavane ERROR] --sh4-tick-batch: invalid stoul argument: \"x\"\n"},
      // pass 1 reads the image's base before anything is loaded: a value that is no number ends the run
      {{"--external-raw-base=0xZZ"}, "[Maltavane ERROR] --external-raw-base: not a number: \"0xZZ\"\n"},
      {{"--commercial-boot-stage=odd"}, "[Maltavane ERROR] Unknown --commercial-boot-stage mode: odd\n"},
  };
  TempCwd cwd("proc_options");
  for (const MessageCase& c : cases) {
    const platform::ProcessResult r = run_hollisend(cwd, c.args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 2) << c.args[0];
    const std::string out = strip_cr(r.output);
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(out.find("Reachable functions"), std::string::npos);
  }
}

// An option is matched by its whole name: an argument that only begins with
// a shorter option's name is unknown, never a value of that option.
TEST_F(HollisendProcess, OptionsMatchByTheirWholeName) {
  const MessageCase cases[] = {
      {{"--rtc=1"}, "[Maltavane ERROR] Unknown runner option: --rtc=1\n"},
      {{"--frobnicate"}, "[Maltavane ERROR] Unknown runner option: --frobnicate\n"},
      {{"--r"}, "[Maltavane ERROR] Unknown runner option: --r\n"},
      {{"--fr=1.0"}, "[Maltavane ERROR] Unknown runner option: --fr=1.0\n"},
      {{"--r1x=2"}, "[Maltavane ERROR] Unknown runner option: --r1x=2\n"},
      {{"--srx=0"}, "[Maltavane ERROR] Unknown runner option: --srx=0\n"},
      {{"--peek32x", "0x8C000000"}, "[Maltavane ERROR] Unknown runner option: --peek32x\n"},
      {{"--disc-mapping=a.map"}, "[Maltavane ERROR] Unknown runner option: --disc-mapping=a.map\n"},
      {{"--pvr-window-scalex=2"}, "[Maltavane ERROR] Unknown runner option: --pvr-window-scalex=2\n"},
      {{"--r3=zz"}, "[Maltavane ERROR] --r3: invalid stoul argument: \"zz\"\n"},
      {{"--fr3=zz"}, "[Maltavane ERROR] --fr3: invalid stof argument: \"zz\"\n"},
      {{"--r-1=5"}, "[Maltavane ERROR] Runner register must be R0-R15\n"},
      {{"--fr16", "1.0"}, "[Maltavane ERROR] Runner FPU register must be FR0-FR15\n"},
      {{"--r2147483648=1"}, "[Maltavane ERROR] --r2147483648: stoi argument out of range: \"2147483648\"\n"},
      {{"--sr"}, "[Maltavane ERROR] Missing option value\n"},
      {{"--sr=zz"}, "[Maltavane ERROR] --sr: invalid stoul argument: \"zz\"\n"},
      {{"--peek32=0x100000000"}, "[Maltavane ERROR] --peek32: stoul argument out of range: \"0x100000000\"\n"},
  };
  TempCwd cwd("proc_whole_names");
  for (const MessageCase& c : cases) {
    const platform::ProcessResult r = run_hollisend(cwd, c.args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 2) << c.args[0];
    const std::string out = strip_cr(r.output);
    EXPECT_NE(out.find(c.line), std::string::npos) << c.args[0] << "\n" << out;
  }
}

TEST_F(HollisendProcess, MissingTargetEndsWithTheFailureReport) {
  TempCwd cwd("proc_missing");
  for (const char* entry : {"0x8C010001", "0x10000000"}) {
    const platform::ProcessResult r =
        run_hollisend(cwd, {"--commercial-boot", "--direct-game-entry", entry, "--peek32=0x8C010000"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 2) << entry;
    const std::string out = strip_cr(r.output);
    const std::size_t banner = out.find("Reachable functions: 6393\n");
    const std::size_t error = out.find("[Maltavane ERROR] ");
    ASSERT_NE(banner, std::string::npos) << out;
    ASSERT_NE(error, std::string::npos) << out;
    EXPECT_LT(banner, error);
    EXPECT_EQ(out.find("returned to host"), std::string::npos);
    EXPECT_EQ(out.find("[PEEK32]"), std::string::npos);
  }
}

TEST_F(HollisendProcess, OneSessionLogPerRunHoldingTheConsole) {
  TempCwd cwd("proc_logs");
  const platform::ProcessResult a = run_hollisend(cwd, {"--bogus"});
  const platform::ProcessResult b = run_hollisend(cwd, {"--also-bogus"});
  ASSERT_TRUE(a.started && b.started);
  const auto logs = runner_test::log_files(cwd.dir() / "logs");
  ASSERT_EQ(logs.size(), 2u);
  std::vector<std::string> contents;
  for (const auto& p : logs) contents.push_back(strip_cr(runner_test::read_text(p)));
  std::sort(contents.begin(), contents.end());
  std::vector<std::string> outputs = {strip_cr(a.output), strip_cr(b.output)};
  std::sort(outputs.begin(), outputs.end());
  EXPECT_EQ(contents, outputs);
  for (const std::string& out : outputs) {
    const std::string prefix = "[MLV LOG] session-log=logs/Maltavane_v0.1.1_session_";
    EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
  }
}

TEST_F(HollisendProcess, GuestProgramReturnsToTheSentinel) {
  TempCwd cwd("proc_guest");
  // loaded above the translated module's code, so the interpreter runs it
  // mov #5,r0; mov #-1,r1; lds r1,pr; rts; nop
  runner_test::write_bytes("guest.bin", {0x05, 0xE0, 0xFF, 0xE1, 0x2A, 0x41, 0x0B, 0x00, 0x09, 0x00});
  const platform::ProcessResult r =
      run_hollisend(cwd, {"--commercial-boot", "--membin", "0x8C300000:guest.bin", "--direct-game-entry", "0x8C300000",
                          "--peek32=0x8C300000", "--peek16", "0x8C300006", "--peek8=0x8C300002"});
  ASSERT_TRUE(r.started);
  const std::string out = strip_cr(r.output);
  EXPECT_EQ(r.exit_code, 0) << out;
  const std::string report =
      "\n\n[Maltavane] returned to host | R0=5 | FR0=0 | SR=0x700000F0 | GBR=0x8C000000 | PC=0xFFFFFFFF\n"
      "[PEEK8] 0x8C300002 = 0xFF\n"
      "[PEEK16] 0x8C300006 = 0xB\n"
      "[PEEK32] 0x8C300000 = 0xE1FFE005\n";
  EXPECT_NE(out.find(report), std::string::npos) << out;
}

TEST_F(HollisendProcess, ContinuationLimitInGuestCode) {
  TempCwd cwd("proc_limit");
  // rts; nop: returns to PR, which the direct game entry points at 0x8C00E0B2,
  // where the same two instructions return to themselves for ever
  runner_test::write_bytes("ret.bin", {0x0B, 0x00, 0x09, 0x00});
  const platform::ProcessResult r =
      run_hollisend(cwd, {"--commercial-boot", "--membin=0x8C300000:ret.bin", "--membin=0x8C00E0B2:ret.bin",
                          "--direct-game-entry=0x8C300000", "--commercial-continuation-limit=3"});
  ASSERT_TRUE(r.started);
  const std::string out = strip_cr(r.output);
  EXPECT_EQ(r.exit_code, 4) << out;
  EXPECT_NE(out.find("[Maltavane LIMIT] commercial execution reached continuation limit=3 at PC=0x8C00E0B2\n"),
            std::string::npos)
      << out;
}

// Guest code that calls the BIOS FLASHROM PROGRAM routine `count` times
// (4 bytes of 0xFF at offset 0, so the image stays the same) and returns:
// every call saves the flash file.
std::vector<unsigned char> flash_saver_program(unsigned count) {
  const std::vector<unsigned short> code = {
      0xD806,  // mov.l count,r8
      0xE9FF,  // mov #-1,r9: the host sentinel, returned to at the end
      0xE702,  // loop: mov #2,r7 (PROGRAM)
      0xE400,  // mov #0,r4
      0xD505,  // mov.l src,r5
      0xE604,  // mov #4,r6
      0xD005,  // mov.l flashrom,r0
      0x400B,  // jsr @r0
      0x0009,  // nop
      0x4810,  // dt r8
      0x8BF6,  // bf loop
      0x492A,  // lds r9,pr
      0x000B,  // rts
      0x0009,  // nop
  };
  std::vector<unsigned char> bytes;
  for (unsigned short w : code)
    bytes.insert(bytes.end(), {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8)});
  for (unsigned v : {count, 0x8C300028u, 0x8C001004u, 0xFFFFFFFFu})
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return bytes;
}

TEST_F(HollisendProcess, TwoRunnersSavingIntoOneDataFolderKeepTheFlash) {
  TempCwd data("proc_flash_data");
  TempCwd a("proc_flash_a");
  TempCwd b("proc_flash_b");
  env.set("MLV_SYSTEM_DATA_DIR", data.dir().string());
  const std::filesystem::path flash = data.dir() / "dreamcast_flash.bin";
  // A user's own file of the old temporary name is no one else's to remove.
  runner_test::write_bytes(data.dir() / "dreamcast_flash.bin.tmp", {'m', 'i', 'n', 'e'});
  for (const TempCwd* cwd : {&a, &b}) runner_test::write_bytes(cwd->dir() / "saver.bin", flash_saver_program(300));
  const std::vector<std::string> args = {"--commercial-boot", "--membin=0x8C300000:saver.bin",
                                         "--direct-game-entry=0x8C300000"};
  // The first run creates the file; the two after it race on every save.
  const platform::ProcessResult first = run_hollisend(a, args);
  ASSERT_TRUE(first.started);
  ASSERT_EQ(first.exit_code, 0) << first.output;
  const std::string image = runner_test::read_text(flash);
  ASSERT_EQ(image.size(), 131072u);

  platform::ProcessResult ra, rb;
  std::thread ta([&] { ra = run_hollisend(a, args); });
  std::thread tb([&] { rb = run_hollisend(b, args); });
  ta.join();
  tb.join();
  for (const platform::ProcessResult* r : {&ra, &rb}) {
    const std::string out = strip_cr(r->output);
    EXPECT_EQ(r->exit_code, 0) << out;
    EXPECT_EQ(out.find("cannot save"), std::string::npos) << out;
    EXPECT_NE(out.find("[BIOS FLASH] loaded persistent"), std::string::npos) << out;
  }
  EXPECT_EQ(runner_test::read_text(flash), image) << "the console ID and the settings stay as they were";
  EXPECT_EQ(runner_test::read_text(data.dir() / "dreamcast_flash.bin.tmp"), "mine");
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(data.dir())) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"dreamcast_flash.bin", "dreamcast_flash.bin.lock", "dreamcast_flash.bin.tmp"}))
      << "no temporary file is left behind";
}

// Guest code that programs the 4 bytes `value` (little-endian) at flash
// offset `offset` `count` times, every call saving the flash file, then
// returns to the host, or with `forever` spins on the spot until it is ended.
std::vector<unsigned char> flash_program_loop(unsigned offset, unsigned value, unsigned count, bool forever) {
  std::vector<unsigned short> code = {
      0xD806,  // mov.l count,r8
      0xE9FF,  // mov #-1,r9: the host sentinel
      0xE702,  // loop: mov #2,r7 (PROGRAM)
      0xD406,  // mov.l offset,r4
      0xD506,  // mov.l src,r5
      0xE604,  // mov #4,r6
      0xD006,  // mov.l flashrom,r0
      0x400B,  // jsr @r0
      0x0009,  // nop
      0x4810,  // dt r8
      0x8BF6,  // bf loop
  };
  if (forever)
    code.insert(code.end(), {0xAFFE, 0x0009, 0x0009});  // bra to itself; nop
  else
    code.insert(code.end(), {0x492A, 0x000B, 0x0009});  // lds r9,pr; rts; nop
  std::vector<unsigned char> bytes;
  for (unsigned short w : code)
    bytes.insert(bytes.end(), {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8)});
  for (unsigned v : {count, offset, 0x8C30002Cu, 0x8C001004u, value})
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return bytes;
}

std::string flash_bytes(const std::filesystem::path& flash, std::size_t offset) {
  const std::string image = runner_test::read_text(flash);
  return image.size() == 131072 ? image.substr(offset, 4) : std::string();
}

// The names of write_file_atomic's temporary files of the flash file.
std::set<std::string> flash_temps(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() == 40 && name.rfind("dreamcast_flash.bin.", 0) == 0 && name.substr(36) == ".tmp")
      names.insert(name);
  }
  return names;
}

// Whether `now` holds a name that `before` does not.
bool has_new(const std::set<std::string>& now, const std::set<std::string>& before) {
  for (const std::string& n : now)
    if (!before.count(n)) return true;
  return false;
}

const std::vector<std::string> kSaverArgs = {"--commercial-boot", "--membin=0x8C300000:saver.bin",
                                             "--direct-game-entry=0x8C300000"};

// While one runner holds the data folder's flash, a second one says so in one
// line and keeps its flash in memory: it reads the saves, writes none. When
// the holder is killed, the system lets go of the file for the next runner.
TEST_F(HollisendProcess, ASecondRunnerOnOneDataFolderKeepsTheFlashInMemory) {
  TempCwd data("proc_lock_data");
  TempCwd a("proc_lock_a");
  TempCwd b("proc_lock_b");
  env.set("MLV_SYSTEM_DATA_DIR", data.dir().string());
  const std::filesystem::path flash = data.dir() / "dreamcast_flash.bin";
  runner_test::write_bytes(a.dir() / "saver.bin", flash_program_loop(0x0, 0x11111100u, 1, true));
  runner_test::write_bytes(b.dir() / "saver.bin", flash_program_loop(0x100, 0x22220000u, 3, false));
  const std::string holder_bytes("\x00\x11\x11\x11", 4), second_bytes("\x00\x00\x22\x22", 4);

  std::vector<std::string> args = kSaverArgs;
  args.insert(args.begin(), hollisend_path());
  std::string error;
  platform::ChildOptions in_a;
  in_a.cwd = a.dir().string();
  std::unique_ptr<platform::DetachedChild> holder = platform::start_detached(args, in_a, &error);
  ASSERT_NE(holder, nullptr) << error;
  // It holds the file once it has saved its change (its run then spins).
  for (int i = 0; i < 60000 && flash_bytes(flash, 0) != holder_bytes; ++i) {
    ASSERT_FALSE(holder->wait_for(10).has_value()) << "the holder ended early";
  }
  ASSERT_EQ(flash_bytes(flash, 0), holder_bytes);

  const platform::ProcessResult second = run_hollisend(b, kSaverArgs);
  ASSERT_TRUE(second.started);
  std::string out = strip_cr(second.output);
  EXPECT_EQ(second.exit_code, 0) << out;
  const std::string line = "[BIOS FLASH] warning: " + flash.string() +
                           " is in use by another running program; this run's flash is read but stays in memory "
                           "unsaved\n";
  EXPECT_EQ(runner_test::count_of(out, line), 1u) << out;
  EXPECT_EQ(runner_test::count_of(out, "[BIOS FLASH] warning"), 1u) << out;
  EXPECT_NE(out.find("[BIOS FLASH] loaded persistent " + flash.string()), std::string::npos) << out;
  EXPECT_EQ(flash_bytes(flash, 0), holder_bytes);
  EXPECT_EQ(flash_bytes(flash, 0x100), std::string(4, '\xFF')) << "the second runner wrote nothing";

  EXPECT_TRUE(holder->kill());
  holder->wait();
  holder.reset();
  // Killed, not ended: the system released its lock. The next runner saves.
  const platform::ProcessResult after = run_hollisend(b, kSaverArgs);
  ASSERT_TRUE(after.started);
  out = strip_cr(after.output);
  EXPECT_EQ(after.exit_code, 0) << out;
  EXPECT_EQ(out.find("[BIOS FLASH] warning"), std::string::npos) << out;
  EXPECT_EQ(flash_bytes(flash, 0), holder_bytes) << "the holder's save is kept";
  EXPECT_EQ(flash_bytes(flash, 0x100), second_bytes);
  // And a runner that ended by itself let go as well.
  const platform::ProcessResult again = run_hollisend(b, kSaverArgs);
  ASSERT_TRUE(again.started);
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(strip_cr(again.output).find("[BIOS FLASH] warning"), std::string::npos) << again.output;
}

// Runners killed while they save leave temporary files of the flash file
// behind; the next runner that takes the file removes them, and the flash it
// reads is one whole save.
TEST_F(HollisendProcess, RunnersKilledMidSaveLeaveNoTemporaryFilesForLong) {
  TempCwd data("proc_kill_data");
  TempCwd a("proc_kill_a");
  env.set("MLV_SYSTEM_DATA_DIR", data.dir().string());
  const std::filesystem::path flash = data.dir() / "dreamcast_flash.bin";
  runner_test::write_bytes(a.dir() / "saver.bin", flash_program_loop(0x0, 0xFFFFFFFFu, 1000000, false));
  runner_test::write_bytes(data.dir() / "dreamcast_flash.bin.tmp", {'m', 'i', 'n', 'e'});
  runner_test::write_bytes(a.dir() / "once.bin", flash_program_loop(0x0, 0xFFFFFFFFu, 1, false));
  const std::vector<std::string> once = {"--commercial-boot", "--membin=0x8C300000:once.bin",
                                         "--direct-game-entry=0x8C300000"};
  // A first run creates the flash; every save after it writes the same image.
  const platform::ProcessResult first = run_hollisend(a, once);
  ASSERT_TRUE(first.started);
  ASSERT_EQ(first.exit_code, 0) << first.output;
  const std::string image = runner_test::read_text(flash);
  ASSERT_EQ(image.size(), 131072u);
  std::vector<std::string> args = kSaverArgs;
  args.insert(args.begin(), hollisend_path());
  platform::ChildOptions in_a;
  in_a.cwd = a.dir().string();
  // Each round kills a runner the moment one of its saves is seen under way
  // (each runner first removes what the rounds before left); a kill that
  // lands between two saves leaves nothing, so rounds go on until three have
  // left a temporary file behind.
  int rounds = 0, leaving = 0;
  for (; rounds < 300 && leaving < 3; ++rounds) {
    const std::set<std::string> before = flash_temps(data.dir());
    std::string error;
    std::unique_ptr<platform::DetachedChild> saver = platform::start_detached(args, in_a, &error);
    ASSERT_NE(saver, nullptr) << error;
    bool ended = false;
    for (int i = 0; i < 200000 && !has_new(flash_temps(data.dir()), before); ++i) {
      if (saver->wait_for(0).has_value()) {
        ended = true;
        break;
      }
      platform::sleep_ns(200000);
    }
    ASSERT_FALSE(ended) << "the saver ended before it was killed";
    EXPECT_TRUE(saver->kill());
    saver->wait();
    if (has_new(flash_temps(data.dir()), before)) ++leaving;
  }
  ASSERT_EQ(leaving, 3) << "after " << rounds << " rounds";
  ASSERT_FALSE(flash_temps(data.dir()).empty());
  const platform::ProcessResult r = run_hollisend(a, once);
  ASSERT_TRUE(r.started);
  const std::string out = strip_cr(r.output);
  EXPECT_EQ(r.exit_code, 0) << out;
  EXPECT_NE(out.find("[BIOS FLASH] loaded persistent " + flash.string()), std::string::npos) << out;
  EXPECT_EQ(out.find("[BIOS FLASH] warning"), std::string::npos) << out;
  EXPECT_TRUE(flash_temps(data.dir()).empty());
  EXPECT_EQ(runner_test::read_text(flash), image) << "every save wrote the same image: one whole save is left";
  EXPECT_EQ(runner_test::read_text(data.dir() / "dreamcast_flash.bin.tmp"), "mine") << "not a name of ours";
}

}  // namespace
