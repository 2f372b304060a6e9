/*
 * Runs the runner's option handling in process, without starting hollisend. Argument lists go
 * through pass 1, pass 2 and the apply step, and the tests then read the outcome from the options
 * struct, the CPU context, guest memory and the runtime's fields. Failures come back as exception
 * text, which is compared word for word. The order matters throughout: pass 1 picks out boot
 * options before pass 2 judges every argument, register and memory options act in command line
 * order, and the apply step has the last word on the entry state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/runner_options.h"
#include "runner_test_util.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;
using namespace hollisend;

namespace {

// Fixture that owns one runtime, one CPU context and one options struct, which run() fills and the
// tests inspect. The state stays after run() returns, even when it failed halfway.
class RunnerOptionsTest : public testing::Test {
 protected:
  // Renews only the runtime and the context. opts and entry keep their values, so a test that
  // calls this again between runs must reset opts itself.
  void SetUp() override {
    rt = std::make_unique<DCRuntime>();
    ctx = SH4Context{};
  }
  // Both passes and the application, as the runner orders them; returns the failure text or "".
  std::string run(std::vector<std::string> args) {
    // The program name takes slot 0, as in main. It has to go in before any pointer is taken,
    // since inserting moves the strings.
    args.insert(args.begin(), "hollisend");
    std::vector<char*> argv;
    // The pointers lead into args itself, so args must not change until the last pass is done.
    for (std::string& a : args) argv.push_back(a.data());
    // The closing null follows main's convention and isn't counted in the argc passed below.
    argv.push_back(nullptr);
    try {
      runner_options_pass1(static_cast<int>(args.size()), argv.data(), opts, *rt);
      runner_options_pass2(static_cast<int>(args.size()), argv.data(), opts, ctx, *rt);
      // Reached only when both passes succeed; after a failure entry keeps its former value.
      entry = runner_apply_options(opts, ctx, *rt);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // env and console are declared ahead of rt, so they exist before the runtime is built and are
  // destroyed after it.
  runner_test::RunnerEnv env;
  runner_test::CaptureConsole console;
  std::unique_ptr<DCRuntime> rt;
  SH4Context ctx{};
  RunnerOptions opts;
  u32 entry = 0;
};

struct FailureCase {
  std::vector<std::string> args;
  const char* message;
};

TEST_F(RunnerOptionsTest, FailuresCarryTheirMessages) {
  // The messages show where a value is refused. "nope" has no digit, so the number parser itself
  // throws; "0xZZ" parses as 0 from its first digit and is then refused for the rest. "08" fails
  // the same way, as octal stops at the 8. In a compound value only the bad part is quoted: "3/1x"
  // reports "1x". A register index is judged before its value, so --r16 fails whatever follows it,
  // while --rx has no number and is simply an unknown option.
  const FailureCase cases[] = {
      {{"--bogus"}, "Unknown runner option: --bogus"},
      {{"--pvr-mt=1"}, "Unknown runner option: --pvr-mt=1"},
      {{"--controller-profile"}, "Unknown runner option: --controller-profile"},
      {{"--disc-map"}, "Missing option value"},
      {{"--peek32"}, "Missing option value"},
      {{"--r16", "5"}, "Runner register must be R0-R15"},
      {{"--r-1=5"}, "Runner register must be R0-R15"},
      {{"--rx", "5"}, "Unknown runner option: --rx"},
      {{"--r99999999999=5"}, "--r99999999999: stoi argument out of range: \"99999999999\""},
      {{"--fr16=1.0"}, "Runner FPU register must be FR0-FR15"},
      {{"--fr2=zz"}, "--fr2: invalid stof argument: \"zz\""},
      {{"--mem32", "0x8C010000"}, "--mem32 expects ADDRESS:VALUE"},
      {{"--mem16=0x8C010000"}, "--mem16 expects ADDRESS:VALUE"},
      {{"--mem8=1"}, "--mem8 expects ADDRESS:VALUE"},
      {{"--memstr=abc"}, "--memstr expects ADDRESS:TEXT"},
      {{"--membin=file"}, "--membin expects ADDRESS:PATH"},
      {{"--membin=0x8C010000:no-such-file.bin"}, "Unable to open --membin file: no-such-file.bin"},
      {{"--sh4-tick-batch", "zz"}, "--sh4-tick-batch: invalid stoul argument: \"zz\""},
      {{"--peek8=0x100000000"}, "--peek8: stoul argument out of range: \"0x100000000\""},
      {{"--commercial-continuation-limit=q"}, "--commercial-continuation-limit: invalid stoull argument: \"q\""},
      {{"--commercial-boot-stage=Plain"}, "Unknown --commercial-boot-stage mode: Plain"},
      {{"--external-raw-base=nope"}, "--external-raw-base: invalid stoul argument: \"nope\""},
      // a value is a number as a whole, or it is refused
      {{"--external-raw-base=0xZZ"}, "--external-raw-base: not a number: \"0xZZ\""},
      {{"--external-raw-base", "12abc"}, "--external-raw-base: not a number: \"12abc\""},
      {{"--mem32=0x8C010000:0x1q"}, "--mem32: not a number: \"0x1q\""},
      {{"--mem8=0x8C01000g:1"}, "--mem8: not a number: \"0x8C01000g\""},
      {{"--aica-timer-rate=3/1x"}, "--aica-timer-rate: not a number: \"1x\""},
      {{"--fr1=1.5junk"}, "--fr1: not a number: \"1.5junk\""},
      {{"--pvr-dump=f%u.ppm", "--pvr-dump-frames=1,2x"}, "--pvr-dump-frames: not a number: \"2x\""},
      {{"--diag-heartbeat-ms", "08"}, "--diag-heartbeat-ms: not a number: \"08\""},
      {{"--aica-timer-rate=3/0"}, "--aica-timer-rate requires non-zero N/D"},
      {{"--aica-timer-rate=0"}, "--aica-timer-rate requires non-zero N/D"},
      {{"--device-clock-host-max-catchup=0"}, "--device-clock-host-max-catchup must be > 0"},
      {{"--direct-game-entry=0x8C010000"}, "--direct-game-entry requires --commercial-boot"},
      {{"--controller-profile=pad.txt"}, "No se pudo cargar controller profile: pad.txt"},
  };
  for (const FailureCase& c : cases) {
    // A case may throw after earlier steps have already changed the runtime or opts, so each one
    // starts from fresh state.
    SetUp();
    opts = RunnerOptions{};
    EXPECT_EQ(run(c.args), c.message) << c.args[0];
  }
}

TEST_F(RunnerOptionsTest, ImmediateMemoryWritesInBothValueForms) {
  // the text's memory is filled first, so its closing zero byte shows
  ASSERT_EQ(run({"--mem32", "0x8C010000:0x1", "--mem32=0x8C010004:0x2", "--mem32=0x8C010010:0xFFFFFFFF",
                 "--mem32=0x8C010014:0xFFFFFFFF", "--memstr=0x8C010010:abc", "--mem16=0x8C010020:0x12345",
                 "--mem8=0x8C010030:0x1FF"}),
            "");
  EXPECT_EQ(dc_read32(*rt, 0x8C010000u), 1u);
  EXPECT_EQ(dc_read32(*rt, 0x8C010004u), 2u);
  // Little-endian: 'a' (0x61) is the lowest byte, then 0x62, 0x63 and the closing zero.
  EXPECT_EQ(dc_read32(*rt, 0x8C010010u), 0x00636261u);
  EXPECT_EQ(dc_read32(*rt, 0x8C010014u), 0xFFFFFFFFu) << "one zero byte after the text, no more";
  // Values too wide for the access are cut to their low bits, not refused: 0x12345 leaves 0x2345,
  // and 0x1FF below leaves 0xFF.
  EXPECT_EQ(dc_read16(*rt, 0x8C010020u), 0x2345u);
  EXPECT_EQ(dc_read8(*rt, 0x8C010030u), 0xFFu);
}

// Only the first colon separates address from path. With a path such as C:\img.bin, splitting at
// the last one would cut the path in two.
TEST_F(RunnerOptionsTest, MembinSplitsAtTheFirstColon) {
  runner_test::TempCwd cwd("membin");
  runner_test::write_bytes("img.bin", {1, 2, 3, 4, 5});
  const std::string path = (cwd.dir() / "img.bin").string();  // may hold a drive letter
  ASSERT_EQ(run({"--membin", "0x8C020000:" + path}), "");
  EXPECT_EQ(dc_read32(*rt, 0x8C020000u), 0x04030201u);
  // The fifth byte lies past the last whole 32-bit word, so this shows that an odd tail is loaded
  // as well.
  EXPECT_EQ(dc_read8(*rt, 0x8C020004u), 5u);
}

TEST_F(RunnerOptionsTest, RegisterPresets) {
  ASSERT_EQ(
      run({"--sr=0xFFFFFFFF", "--r3=0x55", "--r15", "0x8C001000", "--fr3", "0.5", "--gbr=0x8C000000", "--vbr",
           "0x8C000100", "--fpul=9", "--ssr=1", "--spc=2", "--sgr=3", "--dbr=4", "--fpscr=0x00200000", "--fr1=2"}),
      "");
  EXPECT_EQ(ctx.r[3], 0x55u);
  EXPECT_EQ(ctx.r[15], 0x8C001000u);
  EXPECT_EQ(ctx.gbr, 0x8C000000u);
  EXPECT_EQ(ctx.vbr, 0x8C000100u);
  EXPECT_EQ(ctx.fpul, 9u);
  EXPECT_EQ(ctx.ssr, 1u);
  EXPECT_EQ(ctx.spc, 2u);
  EXPECT_EQ(ctx.sgr, 3u);
  EXPECT_EQ(ctx.dbr, 4u);
  // All ones were asked for; only the bits that SH-4 defines in SR remain, and the reserved ones
  // read as zero.
  EXPECT_EQ(ctx.sr, 0x700083F3u);
  EXPECT_EQ(ctx.fpscr, 0x00200000u);
  // The bank depends on option order: --fr3 comes before --fpscr=0x00200000, which sets bit 21
  // (FR), and --fr1 comes after it. Moving --fpscr in the list changes where the floats land.
  EXPECT_EQ(ctx.fr_bank[0][3], 0x3F000000u);  // 0.5 went to bank 0, selected at the time
  EXPECT_EQ(ctx.fr_bank[1][1], 0x40000000u);  // 2.0 to bank 1 after FPSCR.FR was set
}

// The direct entry's start state is laid over the user's presets: --gbr=7 ends up as 0x8C000000,
// although it was given explicitly.
TEST_F(RunnerOptionsTest, DirectGameEntryPresetsWin) {
  ASSERT_EQ(run({"--commercial-boot", "--r4=0x1234", "--gbr=7", "--direct-game-entry", "0x8C010000"}), "");
  EXPECT_EQ(entry, 0x8C010000u);
  EXPECT_EQ(ctx.pc, 0x8C010000u);
  EXPECT_EQ(ctx.r[15], 0x8C00F400u);
  EXPECT_EQ(ctx.pr, 0x8C00E0B2u);
  EXPECT_EQ(ctx.gbr, 0x8C000000u);
  // Privileged mode, register bank 1, exceptions blocked and interrupt mask 15.
  EXPECT_EQ(ctx.sr, 0x700000F0u);
  EXPECT_EQ(ctx.fpscr, 0x40000u);
  EXPECT_NE(console.err().find("[MLV DIRECT-GAME] bypass bootstrap; entry=0x8C010000\n"), std::string::npos);
  // A missing disc map is only a warning here; run() still returned an empty string.
  EXPECT_NE(console.err().find("[GDROM] warning: no --disc-map supplied"), std::string::npos);
}

TEST_F(RunnerOptionsTest, AppliedFieldsAndDefaults) {
  ASSERT_EQ(run({"--sh4-tick-batch=0", "--perf-profile", "--perf-sample-stride", "0", "--fast-dispatch",
                 "--device-clock-host-max-catchup=77", "--pvr-gpu-readback", "--pvr-mt", "--trace-calls",
                 "--aica-stop-after-starts=5", "--pvr-stop-after-packets=9", "--pvr-dump=frame.ppm",
                 "--probe-wdmr-newgame", "--zr7-compat", "--commercial-boot-stage", "scramble"}),
            "");
  // The entry used when no --direct-game-entry is given.
  EXPECT_EQ(entry, 0x8C008300u);
  // Zero is raised to 1, for the tick batch and for the sample stride below alike.
  EXPECT_EQ(rt->tick_quantum, 1u);
  EXPECT_EQ(rt->perf_stride, 1u);
  EXPECT_EQ(rt->perf_enabled, 1);
  EXPECT_EQ(rt->fast_dispatch_requested, 1);
  EXPECT_EQ(rt->inline_dispatch_enabled, 0);  // call tracing keeps dispatch on the slow path
  EXPECT_EQ(rt->dispatch_flag_updates, 1u);
  EXPECT_EQ(rt->host_max_catchup, 77u);
  // Only --pvr-gpu-readback was passed, so it switches on the GPU path as well.
  EXPECT_EQ(rt->pvr_gpu, 1);
  EXPECT_EQ(rt->pvr_gpu_readback, 1);
  EXPECT_EQ(rt->pvr_mt, 1);
  EXPECT_EQ(rt->aica_stop_after_starts, 5u);
  EXPECT_EQ(rt->pvr_stop_after_packets, 9u);
  EXPECT_EQ(rt->pvr_dump_path, "frame.ppm");
  // The single --probe-wdmr-newgame option accounts for both probe fields.
  EXPECT_EQ(rt->probe_start_burst, 1);
  EXPECT_EQ(rt->probe_a_then_start, 1);
  EXPECT_EQ(rt->zr7_compat, 1);
  EXPECT_EQ(rt->boot_image_stage, 2);
}

// Counterpart to the test above: without --trace-calls, the same --fast-dispatch does turn inline
// dispatch on.
TEST_F(RunnerOptionsTest, DispatchFlagsWhenClear) {
  ASSERT_EQ(run({"--fast-dispatch", "--direct-dispatch", "--sh4-tick-batch=256"}), "");
  EXPECT_EQ(rt->inline_dispatch_enabled, 1);
  EXPECT_EQ(rt->direct_link_enabled, 1);
  EXPECT_EQ(rt->tick_quantum, 256u);
}

// Pass 1 must step over what it doesn't know: --bogus raises nothing here, though a full run
// refuses it. The boot options around it are still found, in either value form.
TEST_F(RunnerOptionsTest, PassOneReadsOnlyBootOptions) {
  std::vector<std::string> args = {"hollisend",
                                   "--disc-map",
                                   "map.txt",
                                   "--bogus",
                                   "--external-raw-base=0x8C010000",
                                   "--commercial-boot",
                                   "--external-raw-image=img.bin",
                                   "--commercial-boot-stage",
                                   "passthrough",
                                   "--disc-map"};
  // No closing null is added this time, so pass 1 has to stay within argc, also when it looks for
  // the value of the last argument.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  runner_options_pass1(static_cast<int>(args.size()), argv.data(), opts, *rt);
  EXPECT_EQ(opts.disc_map, "map.txt");  // the trailing --disc-map has no value and is skipped
  EXPECT_EQ(opts.external_raw_image, "img.bin");
  EXPECT_EQ(opts.external_raw_base, 0x8C010000u);
  EXPECT_TRUE(opts.commercial_boot);
  EXPECT_EQ(rt->commercial_boot, 1);
  EXPECT_EQ(rt->boot_image_stage, 1);
}

// These numbers are what the runtime keeps in boot_image_stage. Names match by exact case, so
// "AUTO" throws instead of falling back to 0.
TEST(RunnerBootStage, Names) {
  EXPECT_EQ(parse_commercial_boot_stage("auto"), 0);
  for (const char* s : {"plain", "pass-through", "passthrough"}) EXPECT_EQ(parse_commercial_boot_stage(s), 1) << s;
  for (const char* s : {"scrambled", "scramble"}) EXPECT_EQ(parse_commercial_boot_stage(s), 2) << s;
  EXPECT_THROW(parse_commercial_boot_stage("AUTO"), std::runtime_error);
}

}  // namespace
