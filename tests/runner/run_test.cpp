#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file.h"
#include "runner_test_util.h"
#include "runtime/core/host_stack.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;
using runner_test::count_of;
using runner_test::run_in_process;
using runner_test::RunResult;
using runner_test::TempCwd;

namespace {

// The run starts at this address, so the routine registered here is the first to be called. The
// banner and several expected messages spell the same address out as text and must change with it.
constexpr u32 kBoot = 0x8C008300u;
constexpr u32 kOther = 0x8C008400u;

// State shared with the stand-in routines of one test.
int g_countdown = 0;
std::string g_throw_text;
std::string g_seen_flash_path;
u32 g_seen_image_base = 0;
u32 g_seen_image_size = 0;
// Levels entered by recurse. It is never counted down, so the total survives the exception that
// ends the recursion.
u64 g_depth = 0;

// Returns as guest code does, through pr. For the root routine pr holds the host sentinel, which
// is why the report shows R0=5 with PC=0xFFFFFFFF.
void ret_five(SH4Context& ctx, DCRuntime&) {
  ctx.r[0] = 5;
  ctx.pc = ctx.pr;
}
// Together with jump_boot this makes an endless loop: each leaves pc at the other's address and
// neither reaches the sentinel, so a continuation limit has to stop it.
void jump_other(SH4Context& ctx, DCRuntime&) { ctx.pc = kOther; }
void jump_boot(SH4Context& ctx, DCRuntime&) { ctx.pc = kBoot; }
// The count drops before it is tested, so it equals the number of calls: from 2, the first call
// sees 1 and moves on, the second sees 0 and returns. A start value of 1 or less returns at once.
void countdown_or_return(SH4Context& ctx, DCRuntime&) {
  // leave for the other address: a routine that ends on its own address has returned
  ctx.pc = --g_countdown <= 0 ? kHostSentinel : (ctx.pc == kBoot ? kOther : kBoot);
}
// Leaves pc at an address that is neither the sentinel nor registered by attach_wander.
void wander(SH4Context& ctx, DCRuntime&) { ctx.pc = 0x8C001234u; }
void throw_text(SH4Context&, DCRuntime&) { throw std::runtime_error(g_throw_text); }
// Copies the fields while the run is still going, because run_in_process gives the test no access
// to the runtime afterwards.
void observe(SH4Context& ctx, DCRuntime& rt) {
  g_seen_flash_path = rt.flash_path;
  g_seen_image_base = rt.image_base;
  g_seen_image_size = rt.image_size;
  ctx.pc = kHostSentinel;
}
// Recurses through the dispatcher, running the full tick's guard step at each level.
[[maybe_unused]] void recurse(SH4Context& ctx, DCRuntime& rt) {
  // Counted before the calls that may throw, so the level that fails is included.
  g_depth += 1;
  dc_ipbin_guard_tick(ctx, rt);
  ctx.pr = kBoot + 2;
  // Nothing here ends the recursion; it stops when the host stack check throws.
  call_recompiled(ctx, rt, kBoot);
}

// The result tells the runner whether attaching worked: true lets the run go on, while false, as
// in attach_fails, ends it with code 2.
bool attach_ret_five(DCRuntime* rt) {
  rt->register_target(kBoot, ret_five);
  return true;
}
bool attach_ping_pong(DCRuntime* rt) {
  rt->register_target(kBoot, jump_other);
  rt->register_target(kOther, jump_boot);
  return true;
}
// One routine serves both addresses. It tells them apart by the pc it is entered with, so pc must
// hold the called address on entry.
bool attach_countdown(DCRuntime* rt) {
  rt->register_target(kBoot, countdown_or_return);
  rt->register_target(kOther, countdown_or_return);
  return true;
}
bool attach_wander(DCRuntime* rt) {
  rt->register_target(kBoot, wander);
  return true;
}
bool attach_thrower(DCRuntime* rt) {
  rt->register_target(kBoot, throw_text);
  return true;
}
bool attach_observer(DCRuntime* rt) {
  rt->register_target(kBoot, observe);
  return true;
}
[[maybe_unused]] bool attach_recursion(DCRuntime* rt) {
  rt->register_target(kBoot, recurse);
  return true;
}
// Notes an entry in the external image and one past it with the interpreter's
// entry learning on, as an interpreted call would.
DCSh4InterpStats g_seen_interp{};
void note_entries(SH4Context& ctx, DCRuntime& rt) {
  // Learning has to be on before the entries are noted. The seed file name is relative, so the
  // file appears in the test's own folder.
  dc_sh4_interp_configure(rt, true, "seeds.txt", false);
  dc_sh4_interp_note_entry(rt, 0x8C020000u, 0x8C001234u);
  dc_sh4_interp_note_entry(rt, 0x8C030000u, 0x8C001234u);
  // Taken after both notes and before the run ends, so the test can compare the counts later.
  g_seen_interp = dc_sh4_interp_stats(rt);
  ctx.pc = kHostSentinel;
}
bool attach_entry_notes(DCRuntime* rt) {
  rt->register_target(kBoot, note_entries);
  return true;
}
// Faults on an unmapped read after a tick has made ctx the report's context.
void fault_in_tick(SH4Context& ctx, DCRuntime& rt) {
  // Each register repeats the digit n % 10: R9 holds 0x99999999, R10 starts again at 0 and R15
  // holds 0x55555555. The rows expected by the fault test follow this pattern.
  for (u32 n = 0; n < 16; ++n) ctx.r[n] = 0x11111111u * (n % 10);
  dc_runtime_tick_full(ctx, rt, 1);
  dc_read32(rt, 0x00200000u);
}
bool attach_fault(DCRuntime* rt) {
  rt->register_target(kBoot, fault_in_tick);
  return true;
}
// Creates the flash where it cannot be saved, then points it at a folder
// that can take it, as a later writable folder would.
std::string g_blocked_flash;
std::string g_later_flash;
void flash_unsaved(SH4Context& ctx, DCRuntime& rt) {
  rt.flash_path = g_blocked_flash;
  // The path is still unusable here, so this creates the flash in memory, gives the one expected
  // warning and leaves it unsaved.
  bios_flash_load_or_create(rt);
  // Only the path changes; nothing is saved here. A file found there later must come from the end
  // of the run.
  rt.flash_path = g_later_flash;
  ctx.pc = kHostSentinel;
}
bool attach_flash_unsaved(DCRuntime* rt) {
  rt->register_target(kBoot, flash_unsaved);
  return true;
}
bool attach_fails(DCRuntime*) { return false; }

class RunnerRun : public testing::Test {
 protected:
  // gtest builds a new fixture for each test, so the variables are cleared before every test body,
  // and a test then sets what it needs through this member.
  runner_test::RunnerEnv env;
};

// Matched as one unbroken block, so a new version line or another function count in the runner has
// to be copied here.
const char* const kBanner =
    "Maltavane v1.2 cpp34k STACKSAFE_IPBIN_REENTRY_ABI1 native runner\n"
    "===================================\n"
    "Reachable functions: 6393\n"
    "Executing sub_8C008300 @ 0x8C008300u\n\n";

TEST_F(RunnerRun, RootReturnsToTheSentinel) {
  TempCwd cwd("run_sentinel");
  // Values are little-endian: 0xCAFE puts 0xFE at 0x8C010000 and 0xCA at 0x8C010001, the byte
  // --peek8 reads. --peek32 is given once with a space and once with '=', to cover both forms.
  const RunResult r = run_in_process({"--mem32=0x8C010000:0xCAFE", "--peek32", "0x8C010000", "--peek8=0x8C010001",
                                      "--peek16=0x8C010000", "--peek32=0x8C010000", "--fr0=1.5"},
                                     attach_ret_five);
  EXPECT_EQ(r.code, 0);
  // The peeks are reported by width, 8, 16, then 32 bits, although a --peek32 comes first among
  // the options.
  const std::string report =
      "\n\n[Maltavane] returned to host | R0=5 | FR0=1.5 | SR=0x0 | GBR=0x0 | PC=0xFFFFFFFF\n"
      "[PEEK8] 0x8C010001 = 0xCA\n"
      "[PEEK16] 0x8C010000 = 0xCAFE\n"
      "[PEEK32] 0x8C010000 = 0xCAFE\n"
      "[PEEK32] 0x8C010000 = 0xCAFE\n";
  const std::size_t banner_at = r.console.find(kBanner);
  const std::size_t report_at = r.console.find(report);
  ASSERT_NE(banner_at, std::string::npos) << r.console;
  ASSERT_NE(report_at, std::string::npos) << r.console;
  EXPECT_LT(banner_at, report_at);
  // rfind with position 0 can match only at the start, so the session line has to be the very
  // first console output.
  EXPECT_EQ(r.console.rfind("[MLV LOG] session-log=logs/Maltavane_v0.1.1_session_", 0), 0u) << r.console;

  // one log, holding exactly what reached the console
  const auto logs = runner_test::log_files(cwd.dir() / "logs");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(runner_test::read_lines(logs[0]), r.console);
}

TEST_F(RunnerRun, MemoryFaultDumpReachesConsoleAndLogLineByLine) {
  TempCwd cwd("run_fault_log");
  const RunResult r = run_in_process({}, attach_fault);
  EXPECT_EQ(r.code, 2);
  // Each row starts and ends with a line break, so it matches only as a complete line with its
  // prefix, never as part of a longer one.
  const char* const rows[] = {
      "\n[MLV SH4-FAULT] R0=0x00000000 R1=0x11111111 R2=0x22222222 R3=0x33333333\n",
      "\n[MLV SH4-FAULT] R4=0x44444444 R5=0x55555555 R6=0x66666666 R7=0x77777777\n",
      "\n[MLV SH4-FAULT] R8=0x88888888 R9=0x99999999 R10=0x00000000 R11=0x11111111\n",
      "\n[MLV SH4-FAULT] R12=0x22222222 R13=0x33333333 R14=0x44444444 R15=0x55555555\n",
  };
  for (const char* row : rows) EXPECT_NE(r.console.find(row), std::string::npos) << row << r.console;
  EXPECT_NE(r.console.find("[Maltavane ERROR] Dreamcast memory access is outside mapped RAM/VRAM/MMIO"),
            std::string::npos);
  const auto logs = runner_test::log_files(cwd.dir() / "logs");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(runner_test::read_lines(logs[0]), r.console);
}

TEST_F(RunnerRun, RootThatDoesNotReturnGivesThree) {
  TempCwd cwd("run_wander");
  const RunResult r = run_in_process({}, attach_wander);
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.console.find("PC=0x8C001234\n"), std::string::npos);
  EXPECT_NE(r.console.find("[Maltavane ERROR] root function did not return to host sentinel\n"), std::string::npos);
}

TEST_F(RunnerRun, ContinuationLimitGivesFour) {
  TempCwd cwd("run_limit");
  const RunResult r =
      run_in_process({"--commercial-boot", "--commercial-continuation-limit=3", "--trace-calls"}, attach_ping_pong);
  EXPECT_EQ(r.code, 4);
  EXPECT_NE(r.console.find("[Maltavane LIMIT] commercial execution reached continuation limit=3 at PC=0x8C008300\n"),
            std::string::npos)
      << r.console;
  // Limit 3 allows kBoot -> kOther -> kBoot -> kOther: two continuations to 0x8C008400 and one to
  // 0x8C008300. The last call leaves pc at 0x8C008300, where the limit is reported.
  EXPECT_EQ(count_of(r.console, "[BOOT] continue -> 0x8C008400\n"), 2u);
  EXPECT_EQ(count_of(r.console, "[BOOT] continue -> 0x8C008300\n"), 1u);
}

TEST_F(RunnerRun, SentinelReachedAtTheLimitIsANormalEnd) {
  TempCwd cwd("run_limit_exact");
  g_countdown = 2;  // the first call continues, the one continuation returns
  const RunResult r = run_in_process({"--commercial-boot", "--commercial-continuation-limit", "1"}, attach_countdown);
  // The single continuation uses up the limit, but it also reaches the sentinel, and that takes
  // precedence over code 4.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.console.find("[Maltavane LIMIT]"), std::string::npos);
  EXPECT_EQ(r.console.find("[BOOT] continue"), std::string::npos);  // only with --trace-calls
}

TEST_F(RunnerRun, CommercialLoopRunsToTheSentinelWithoutALimit) {
  TempCwd cwd("run_no_limit");
  g_countdown = 500;
  const RunResult r = run_in_process({"--commercial-boot"}, attach_countdown);
  EXPECT_EQ(r.code, 0);
  // Zero shows that all 500 calls took place, the first one and 499 continuations.
  EXPECT_EQ(g_countdown, 0);
}

TEST_F(RunnerRun, FailedAttach) {
  TempCwd cwd("run_attach");
  const RunResult r = run_in_process({}, attach_fails);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.console.find("[Maltavane ERROR] MLV guest module ABI attach failed\n"), std::string::npos);
  EXPECT_EQ(r.console.find("Reachable functions"), std::string::npos);
}

struct EndCase {
  const char* message;
  bool commercial;
  int code;
  const char* line;
};

// The whole message decides how a run ends: one extra "!" turns a window-closed message into an
// ordinary error with code 2. Closing the status window gives 0 in a plain run but 130 with
// --commercial-boot.
TEST_F(RunnerRun, ExceptionsThatEndARun) {
  const EndCase cases[] = {
      {"Host status window closed by user", false, 0, "[Maltavane] Host status window closed.\n"},
      {"Host status window closed by user", true, 130,
       "[Maltavane] Host status window closed by user during commercial execution.\n"},
      {"PVR live window closed by user", true, 0, "[Maltavane] PVR live window closed.\n"},
      {"AICA native capture complete", false, 0, "[Maltavane] AICA native capture complete.\n"},
      {"Dreamcast memory write is outside mapped RAM/VRAM/MMIO", false, 2,
       "[Maltavane ERROR] Dreamcast memory write is outside mapped RAM/VRAM/MMIO\n"},
      {"PVR live window closed by user!", false, 2, "[Maltavane ERROR] PVR live window closed by user!\n"},
  };
  for (const EndCase& c : cases) {
    // Made anew on each pass: the constructor empties the folder of the same name, and the
    // destructor has already restored the old working folder.
    TempCwd cwd("run_end");
    g_throw_text = c.message;
    std::vector<std::string> args;
    if (c.commercial) args.push_back("--commercial-boot");
    const RunResult r = run_in_process(args, attach_thrower);
    EXPECT_EQ(r.code, c.code) << c.message;
    EXPECT_NE(r.console.find(c.line), std::string::npos) << r.console;
    // An exception skips the final register report, even when the exit code is 0.
    EXPECT_EQ(r.console.find("returned to host"), std::string::npos);
  }
}

TEST_F(RunnerRun, OptionErrorEndsBeforeTheBanner) {
  TempCwd cwd("run_unknown");
  const RunResult r = run_in_process({"--pvr-mt=1"}, attach_ret_five);
  // The attached routine would have given code 0, so 2 shows that the bad option stopped the run.
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.console.find("[Maltavane ERROR] Unknown runner option: --pvr-mt=1\n"), std::string::npos);
  EXPECT_EQ(r.console.find("Reachable functions"), std::string::npos);
}

TEST_F(RunnerRun, SystemDataFolder) {
  TempCwd cwd("run_sysdata");
  env.set("MLV_SYSTEM_DATA_DIR", std::string("sys/data"));
  const RunResult r = run_in_process({}, attach_observer);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.console.find("[MLV DATA] system=sys/data\n"), std::string::npos);
  EXPECT_EQ(g_seen_flash_path, std::string("sys/data") + platform::path_separator() + "dreamcast_flash.bin");
  // Neither level of the folder existed before, so the run itself has created both.
  EXPECT_TRUE(std::filesystem::is_directory(cwd.dir() / "sys" / "data"));

  env.set("MLV_SYSTEM_DATA_DIR", std::string(""));
  const RunResult empty = run_in_process({}, attach_observer);
  EXPECT_EQ(empty.console.find("[MLV DATA]"), std::string::npos);
  EXPECT_EQ(g_seen_flash_path, "dreamcast_flash.bin");
}

TEST_F(RunnerRun, ExternalRawImage) {
  TempCwd cwd("run_raw");
  runner_test::write_bytes("empty.bin", {});
  RunResult r = run_in_process({"--external-raw-image=empty.bin"}, attach_observer);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.console.find("[MLV PORTABLE] external raw image loaded @0x8C008000 bytes=0\n"), std::string::npos);
  // The base used when --external-raw-base is absent. It differs from the 0x8C010000 of the
  // default image.
  EXPECT_EQ(g_seen_image_base, 0x8C008000u);
  EXPECT_EQ(g_seen_image_size, 0u);

  runner_test::write_bytes("img.bin", {1, 2, 3});
  // The bytes 1, 2, 3 load from 0x8C020000 on, so the peek at offset 2 reads the last one, 3.
  r = run_in_process({"--external-raw-image", "img.bin", "--external-raw-base=0x8C020000", "--peek8=0x8C020002"},
                     attach_observer);
  EXPECT_NE(r.console.find("[MLV PORTABLE] external raw image loaded @0x8C020000 bytes=3\n"), std::string::npos);
  EXPECT_NE(r.console.find("[PEEK8] 0x8C020002 = 0x3\n"), std::string::npos);
  EXPECT_EQ(g_seen_image_size, 3u);

  r = run_in_process({"--external-raw-image=missing.bin"}, attach_observer);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.console.find("[Maltavane ERROR] Unable to open --external-raw-image: missing.bin\n"), std::string::npos);
}

TEST_F(RunnerRun, ExternalRawImageIsTheInterpretersReference) {
  TempCwd cwd("run_raw_reference");
  // 64 bytes at 0x8C020000 end before 0x8C020040, so of the two noted entries 0x8C020000 is inside
  // and 0x8C030000 is outside.
  runner_test::write_bytes("img.bin", std::vector<unsigned char>(64, 0x09));
  const RunResult r =
      run_in_process({"--external-raw-image=img.bin", "--external-raw-base=0x8C020000"}, attach_entry_notes);
  EXPECT_EQ(r.code, 0);
  // the entry inside the image is boot-image code and becomes a seed; the one
  // outside it is run-time code
  EXPECT_EQ(g_seen_interp.seeds_written, 1u);
  EXPECT_EQ(g_seen_interp.runtime_code, 1u);
  const std::string seeds = runner_test::read_text(cwd.dir() / "seeds.txt");
  EXPECT_NE(seeds.find("\n0x8C020000  # caller=0x8C001234"), std::string::npos) << seeds;
}

TEST_F(RunnerRun, UnsavedFlashIsSavedWhenTheRunEnds) {
  TempCwd cwd("run_flash_unsaved");
  // A path below a regular file cannot be opened whatever the user's rights, whereas a read-only
  // folder would not stop an administrator.
  runner_test::write_bytes("blocked", {1});  // a regular file where the folder would be
  std::filesystem::create_directories("later");
  g_blocked_flash = (cwd.dir() / "blocked" / "dreamcast_flash.bin").string();
  g_later_flash = (cwd.dir() / "later" / "dreamcast_flash.bin").string();
  const RunResult r = run_in_process({}, attach_flash_unsaved);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(count_of(r.console, "[BIOS FLASH] warning: cannot use " + g_blocked_flash + ": "), 1u) << r.console;
  // Counting warnings for any path as well shows that the save at the end raised none of its own.
  EXPECT_EQ(count_of(r.console, "[BIOS FLASH] warning"), 1u) << r.console;
  std::vector<std::uint8_t> saved;
  ASSERT_TRUE(platform::read_file(g_later_flash, saved));
  EXPECT_EQ(saved.size(), kFlashSize);
}

TEST_F(RunnerRun, DefaultImageWithoutOptions) {
  TempCwd cwd("run_default_image");
  const RunResult r = run_in_process({}, attach_observer);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(g_seen_image_base, 0x8C010000u);
  // The exact size of the default image; replacing that image means updating this number.
  EXPECT_EQ(g_seen_image_size, 3106103u);
}

// Not built under the sanitizers; tests/CMakeLists.txt says why.
#if !MLV_TEST_SANITIZED
TEST_F(RunnerRun, TooDeepGuestCallChainIsAnError) {
  TempCwd cwd("run_deep");
  // Needed because recurse only ever adds to the count.
  g_depth = 0;
  const RunResult r = run_in_process({}, attach_recursion);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.console.find("[Maltavane ERROR] Guest call chain too deep: host stack has fewer than 4096 KiB left "
                           "at guest PC 0x8C008300\n"),
            std::string::npos)
      << r.console.substr(0, 2000);
  // The run has a 64 MiB stack and stops with just under 4 MiB left, so more than 1000 levels
  // means each takes about 61 KiB or less on average.
  EXPECT_GT(g_depth, 1000u);
  EXPECT_EQ(dc_host_stack_reserve(), 0u);  // the check ends with the run
}
#endif

}  // namespace
