// The runner's final WAV flush: it writes the sound CPU's capture and stops
// the live output, with or without the sound CPU; a strict publish that fails
// there is reported once and the run exits 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner_test_util.h"
#include "runtime/aica/aica_audio_out.h"
#include "runtime/aica/aica_services.h"
#include "runtime/aica/instant_audio_device.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;
using runner_test::count_of;
using runner_test::run_in_process;
using runner_test::RunResult;
using runner_test::TempCwd;

namespace {

// Both attach hooks register their host function at this address, so the run mixes frames there
// instead of executing guest code.
constexpr u32 kBoot = 0x8C008300u;

// 600 frames through the mixer, as the sound clock would mix them.
void mix_and_return(SH4Context& ctx, DCRuntime& rt) {
  for (int i = 0; i < 600; ++i) aica_mix_native_frame(rt);
  // Setting pc to the sentinel hands control back to the host, so the run ends normally and
  // reaches the final flush.
  ctx.pc = kHostSentinel;
}
void mix_until_complete(SH4Context&, DCRuntime& rt) {
  rt.aica_capture_limit = 300;
  // The loop has no exit of its own: the mixer call must not return once the limit of 300 frames,
  // set before the first frame, is reached.
  for (;;) aica_mix_native_frame(rt);
}
bool attach_mix(DCRuntime* rt) {
  rt->register_target(kBoot, mix_and_return);
  return true;
}
bool attach_complete(DCRuntime* rt) {
  rt->register_target(kBoot, mix_until_complete);
  return true;
}

class RunnerAudioFlush : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so env exists before the body runs and outlives
  // the body's TempCwd.
  runner_test::RunnerEnv env;
};

}  // namespace

TEST_F(RunnerAudioFlush, TheSoundCpusCaptureIsWrittenAtTheEnd) {
  TempCwd cwd("audio_flush_plain");
  const RunResult r = run_in_process({"--aica-arm7", "--aica-wav=out.wav"}, attach_mix);
  EXPECT_EQ(r.code, 0) << r.console;
  // A 44-byte header plus 4 bytes per 16-bit stereo frame: 44 + 600 * 4 = 2444.
  EXPECT_EQ(std::filesystem::file_size(cwd.dir() / "out.wav"), 44u + 600 * 4);
  EXPECT_FALSE(std::filesystem::exists(cwd.dir() / "out.wav.tmp"));
}

TEST_F(RunnerAudioFlush, AFailingStrictPublishAtTheEndExitsTwoOnce) {
  TempCwd cwd("audio_flush_bad");
  // Nothing creates the folder "missing", so opening the temporary file in it fails.
  const RunResult r = run_in_process({"--aica-arm7", "--aica-wav=missing/out.wav"}, attach_mix);
  EXPECT_EQ(r.code, 2) << r.console;
  // Counting, rather than finding, catches a second flush attempt that repeats the error.
  EXPECT_EQ(count_of(r.console, "[Maltavane ERROR] Unable to create AICA WAV snapshot: missing/out.wav.tmp\n"), 1u)
      << r.console;
}

TEST_F(RunnerAudioFlush, ACaptureCompleteWhoseFlushFailsIsNotReportedComplete) {
  TempCwd cwd("audio_flush_complete");
  const RunResult ok = run_in_process({"--aica-arm7", "--aica-wav=out.wav"}, attach_complete);
  EXPECT_EQ(ok.code, 0) << ok.console;
  EXPECT_NE(ok.console.find("[Maltavane] AICA native capture complete.\n"), std::string::npos) << ok.console;
  EXPECT_EQ(std::filesystem::file_size(cwd.dir() / "out.wav"), 44u + 300 * 4);

  const RunResult bad = run_in_process({"--aica-arm7", "--aica-wav=missing/out.wav"}, attach_complete);
  EXPECT_EQ(bad.code, 2) << bad.console;
  // The completion message may appear only after a successful flush, although the mixer did reach
  // its limit.
  EXPECT_EQ(bad.console.find("capture complete."), std::string::npos) << bad.console;
  EXPECT_EQ(count_of(bad.console, "[Maltavane ERROR] Unable to create AICA WAV snapshot: missing/out.wav.tmp\n"), 1u)
      << bad.console;
}

TEST_F(RunnerAudioFlush, LivePlaybackWithoutTheSoundCpuStopsItsWorker) {
  mlv_test::InstantAudioScope device;
  TempCwd cwd("audio_flush_play");
  const RunResult r = run_in_process({"--aica-play"}, attach_mix);
  EXPECT_EQ(r.code, 0) << r.console;
  // The run shares this process, so a worker left running would be visible here and could carry
  // over into later tests.
  EXPECT_FALSE(aica_audio_ring().started());
  EXPECT_EQ(count_of(r.console, "[AICA WinMM] chunks=2 | "), 1u) << r.console;
  EXPECT_NE(r.console.find("[AICA WinMM] live playback enabled (44.1 kHz stereo; host-paced native mixer)\n"),
            std::string::npos)
      << r.console;
}
