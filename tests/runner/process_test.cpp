// hollisend as a process: exit codes, messages, the report and the session log.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(data.dir())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2u) << "no temporary file is left behind";
}

}  // namespace
