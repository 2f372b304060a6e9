/*
 * Checks two diagnostics tied to a DCRuntime: the ring of recent calls and the hot-PC sampler.
 * Calls go into the ring inside the machine object and are printed oldest first to a stream. The
 * sampler belongs to the thread and is bound to one machine object at a time; it takes a sample
 * once per stride of ticks and writes its report to stderr on certain heartbeats. Both take their
 * settings from the environment, so each test that builds a machine object sets up the variables
 * before it does so.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

#include "platform/fpu.h"
#include "runtime/orsomar.h"
#include "test_env.h"

using namespace maltavane_generated;

namespace {

// Removes the settings these tests depend on, so values from the surrounding shell cannot change a
// result, and names a boot ROM path that is not meant to exist. Declare it before the DCRuntime,
// whose constructor reads the history variable; a test then sets its own values on top.
struct CleanTraceEnv : ScopedEnv {
  CleanTraceEnv() {
    for (const char* v : {"MLV_TRACE_HISTORY", "MLV_CPP38D_HOTPC", "MLV_CPP38D_HOTPC_STRIDE", "MLV_CPP38D_HOTPC_WARMUP",
                          "MLV_CPP38D_HOTPC_REPORT", "MLV_NETWORK_MODE"})
      set(v, std::nullopt);
    set("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
  }
};

// Gives eight upper-case digits, so 0x1A becomes 0000001A. The local stream keeps the hex and fill
// settings away from the stream under test.
std::string hex8(u32 v) {
  std::ostringstream s;
  s << std::uppercase << std::hex << std::setw(8) << std::setfill('0') << v;
  return s.str();
}

}  // namespace

TEST(CallTrace, RingWrapsAtThirtyTwoAndPrintsOldestFirst) {
  CleanTraceEnv env;
  auto rt = std::make_unique<DCRuntime>();
  rt->trace_ring_enabled = 1;
  // Forty records go into 32 slots: the count stops at 32, the total goes on to 40, and the next
  // write position is 40 mod 32 = 8.
  for (u32 k = 1; k <= 40; ++k) dc_trace_record(*rt, 0x8C000000u + k, 0x8C100000u + k, k, 0x8C00F000u - k);
  EXPECT_EQ(rt->trace_ring_count, 32u);
  EXPECT_EQ(rt->trace_ring_pos, 8u);
  EXPECT_EQ(rt->trace_ring_total, 40u);
  // Record k lands in slot (k - 1) mod 32, so the 40th is in slot 7, and 0x28 is 40.
  EXPECT_EQ(rt->trace_ring[7].from_pc, 0x8C000028u);  // the 40th record

  std::ostringstream os;
  dc_trace_print_history(*rt, os);
  std::string want = "[TRACE] Last 32 calls (of 40):\n";
  // Records 1 to 8 were overwritten. The oldest survivor, record 9, sits at the next write
  // position, which is where printing has to start.
  for (u32 k = 9; k <= 40; ++k)
    want += "  [CALL] 0x" + hex8(0x8C000000u + k) + " -> 0x" + hex8(0x8C100000u + k) + " R8=0x" + hex8(k) + " SP=0x" +
            hex8(0x8C00F000u - k) + "\n";
  EXPECT_EQ(os.str(), want);

  // left in decimal with zero fill
  os.str("");
  // 255 printed as 255 shows that the hex flag was put back; the zero fill stays behind, so 7 in a
  // width of four comes out as 0007.
  os << 255 << ' ' << std::setw(4) << 7;
  EXPECT_EQ(os.str(), "255 0007");
}

TEST(CallTrace, PartialRingAndExactLineFormat) {
  CleanTraceEnv env;
  auto rt = std::make_unique<DCRuntime>();
  rt->trace_ring_enabled = 1;
  // Before the ring wraps, the oldest record is in slot 0 and the count equals the total.
  dc_trace_record(*rt, 0x8C0000A0u, 0xAC010000u, 0x1Au, 0x8C00F000u);
  dc_trace_record(*rt, 0x8C010004u, 0x8C020000u, 0xFFFFFFFFu, 0u);
  std::ostringstream os;
  dc_trace_print_history(*rt, os);
  EXPECT_EQ(os.str(),
            "[TRACE] Last 2 calls (of 2):\n"
            "  [CALL] 0x8C0000A0 -> 0xAC010000 R8=0x0000001A SP=0x8C00F000\n"
            "  [CALL] 0x8C010004 -> 0x8C020000 R8=0xFFFFFFFF SP=0x00000000\n");
}

TEST(CallTrace, OffRecordsNothingAndEmptyPrintsNothing) {
  CleanTraceEnv env;
  auto rt = std::make_unique<DCRuntime>();
  ASSERT_EQ(rt->trace_ring_enabled, 0);
  dc_trace_record(*rt, 1, 2, 3, 4);
  EXPECT_EQ(rt->trace_ring_count, 0u);
  EXPECT_EQ(rt->trace_ring_total, 0u);
  EXPECT_EQ(rt->trace_ring_pos, 0u);
  EXPECT_EQ(rt->trace_ring[0].to_pc, 0u);
  std::ostringstream os;
  dc_trace_print_history(*rt, os);
  // With no records even the header line is left out.
  EXPECT_EQ(os.str(), "");
}

TEST(CallTrace, HistoryVariableTurnsTheRingOn) {
  for (auto [value, on] : {std::pair<const char*, u8>{"1", 1}, {"yes", 1}, {"True", 1}, {"0", 0}, {"no", 0}, {"", 0}}) {
    CleanTraceEnv env;
    env.set("MLV_TRACE_HISTORY", std::string(value));
    auto rt = std::make_unique<DCRuntime>();
    EXPECT_EQ(rt->trace_ring_enabled, on) << value;
  }
}

// Each row changes one variable. Numbers outside the range are clamped: stride to 128..65536,
// warm-up to 0..120, report to 1..120. Text that is not wholly a plain number, such as 12abc, -5
// or a 3 with a trailing space, gives the default instead.
TEST(HotPc, EnvironmentSettings) {
  struct Case {
    const char* var;
    std::optional<std::string> value;
    bool enabled;
    u32 stride, warmup, report;
  };
  const Case cases[] = {
      {"MLV_CPP38D_HOTPC", std::nullopt, false, 2048, 5, 5},
      {"MLV_CPP38D_HOTPC", std::string("false"), false, 2048, 5, 5},
      {"MLV_CPP38D_HOTPC", std::string("no"), false, 2048, 5, 5},
      {"MLV_CPP38D_HOTPC", std::string("0"), false, 2048, 5, 5},
      {"MLV_CPP38D_HOTPC", std::string("yes"), true, 2048, 5, 5},
      {"MLV_CPP38D_HOTPC", std::string("on"), true, 2048, 5, 5},
      {"MLV_CPP38D_HOTPC", std::string(""), true, 2048, 5, 5},
      {"MLV_CPP38D_HOTPC_STRIDE", std::string("12abc"), true, 2048, 5, 5},
      {"MLV_CPP38D_HOTPC_STRIDE", std::string("10"), true, 128, 5, 5},
      {"MLV_CPP38D_HOTPC_STRIDE", std::string("100000"), true, 65536, 5, 5},
      {"MLV_CPP38D_HOTPC_STRIDE", std::string("99999999999999999999999"), true, 65536, 5, 5},
      {"MLV_CPP38D_HOTPC_STRIDE", std::string("4096"), true, 4096, 5, 5},
      {"MLV_CPP38D_HOTPC_STRIDE", std::string(""), true, 2048, 5, 5},
      {"MLV_CPP38D_HOTPC_STRIDE", std::string("-5"), true, 2048, 5, 5},
      {"MLV_CPP38D_HOTPC_WARMUP", std::string("0"), true, 2048, 0, 5},
      {"MLV_CPP38D_HOTPC_WARMUP", std::string("500"), true, 2048, 120, 5},
      {"MLV_CPP38D_HOTPC_REPORT", std::string("0"), true, 2048, 5, 1},
      {"MLV_CPP38D_HOTPC_REPORT", std::string("200"), true, 2048, 5, 120},
      {"MLV_CPP38D_HOTPC_REPORT", std::string("3 "), true, 2048, 5, 5},
  };
  for (const Case& c : cases) {
    CleanTraceEnv env;
    // Rows for the other variables need the main switch on; the switch's own rows must not have it
    // preset.
    if (std::string(c.var) != "MLV_CPP38D_HOTPC") env.set("MLV_CPP38D_HOTPC", std::string("1"));
    env.set(c.var, c.value);
    auto rt = std::make_unique<DCRuntime>();
    cpp38d_hotpc_configure(*rt);
    const HotPcSampler& s = cpp38d_hotpc_state(*rt);
    const std::string what = std::string(c.var) + "=" + c.value.value_or("(unset)");
    EXPECT_EQ(s.runtime, rt.get()) << what;
    EXPECT_EQ(s.enabled, c.enabled) << what;
    EXPECT_EQ(s.stride, c.stride) << what;
    // The countdown starts at a full stride, so the first sample comes after that many ticks and
    // not at once.
    EXPECT_EQ(s.countdown, c.stride) << what;
    EXPECT_EQ(s.warmup, c.warmup) << what;
    EXPECT_EQ(s.report, c.report) << what;
    EXPECT_EQ(s.samples, 0u) << what;
  }
}

TEST(HotPc, SamplesEveryStrideTicksAfterWarmup) {
  CleanTraceEnv env;
  env.set("MLV_CPP38D_HOTPC", std::string("1"));
  env.set("MLV_CPP38D_HOTPC_STRIDE", std::string("128"));
  env.set("MLV_CPP38D_HOTPC_WARMUP", std::string("2"));
  auto rt = std::make_unique<DCRuntime>();
  SH4Context ctx{};
  ctx.pc = 0x8C010000u;
  ctx.pr = 0x8C000100u;
  rt->cur_block_pc = 0x8C00FFF0u;

  rt->heartbeat_count = 1;  // still warming up
  // Without the warm-up check, 300 ticks at stride 128 would have given two samples. The countdown
  // must not move either, so warm-up ticks do not bring the first sample forward.
  for (int i = 0; i < 300; ++i) dc_hotpc_sample(ctx, *rt);
  EXPECT_EQ(cpp38d_hotpc_state(*rt).samples, 0u);
  EXPECT_EQ(cpp38d_hotpc_state(*rt).countdown, 128u);

  rt->heartbeat_count = 2;
  // A heartbeat count equal to the warm-up is enough. 127 ticks leave the countdown at 1 and the
  // next one samples.
  for (int i = 0; i < 127; ++i) dc_hotpc_sample(ctx, *rt);
  EXPECT_EQ(cpp38d_hotpc_state(*rt).samples, 0u);
  dc_hotpc_sample(ctx, *rt);
  EXPECT_EQ(cpp38d_hotpc_state(*rt).samples, 1u);
  ctx.pc = 0x8C020000u;
  // Two more strides give two samples at the new pc, while the block and pr tables keep adding to
  // their single entries.
  for (int i = 0; i < 256; ++i) dc_hotpc_sample(ctx, *rt);
  const HotPcSampler& s = cpp38d_hotpc_state(*rt);
  EXPECT_EQ(s.samples, 3u);
  EXPECT_EQ(s.pc_hits.at(0x8C010000u), 1u);
  EXPECT_EQ(s.pc_hits.at(0x8C020000u), 2u);
  EXPECT_EQ(s.block_hits.at(0x8C00FFF0u), 3u);
  EXPECT_EQ(s.pr_hits.at(0x8C000100u), 3u);

  // reports after heartbeat lines that are multiples of the report interval
  rt->heartbeat_count = 11;
  testing::internal::CaptureStderr();
  dc_hotpc_report_if_due(*rt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  rt->heartbeat_count = 10;
  // the same text whatever rounding the guest's FPSCR has put the thread in
  for (const u32 fpscr : {0x00040001u, 0x00040000u, 0x00000001u}) {
    SCOPED_TRACE(testing::Message() << "fpscr=0x" << std::hex << fpscr);
    // Two samples of three is 66.7% rounded to nearest, but formatting under the guest's round
    // toward zero could give 66.6%. The report therefore needs its own mode and must put the
    // guest's back.
    dc_write_fpscr(ctx, fpscr);
    testing::internal::CaptureStderr();
    dc_hotpc_report_if_due(*rt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[MLV38D HOTPC] samples=3 stride=128 warmup-hb=2 | ctx=0x8C020000:2@66.7%,0x8C010000:1@33.3%"
              " | func=0x8C00FFF0:3@100.0% | pr=0x8C000100:3@100.0%\n");
    // and the guest's mode is still in force afterwards
    EXPECT_EQ(dc_host_fpu_mode_cached(), static_cast<int>((fpscr & 3) | ((fpscr >> 17) & 2)));
    // Rounding mode 1 in FPSCR is round toward zero, which MXCSR encodes as 3 in bits 13 and 14.
    // The cached mode above packs bit 18 next to the rounding bits: 0x00040001 gives 1 | 2 = 3.
    EXPECT_EQ((platform::read_mxcsr() >> 13) & 3u, (fpscr & 3) == 1 ? 3u : 0u);
  }
  // The mode belongs to the thread, so it is reset here lest later tests run with the guest's
  // rounding.
  dc_sync_host_fpu_mode(0);
}

TEST(HotPc, ListOrderLimitAndEmptyTable) {
  HotPcHits hits;
  for (u32 i = 0; i < 10; ++i) hits[0x8C000000u + 0x10 * i] = 1 + i % 3;  // 1,2,3,1,2,3,...
  std::ostringstream os;
  // Most hits come first, ties go by rising address, and the list stops at eight, which leaves out
  // 0x8C000060 and 0x8C000090. Percentages use the total passed in: 3 of 20 is 15.0%.
  cpp38d_hotpc_report(os, "ctx", hits, 20);
  EXPECT_EQ(os.str(),
            " | ctx=0x8C000020:3@15.0%,0x8C000050:3@15.0%,0x8C000080:3@15.0%,0x8C000010:2@10.0%,"
            "0x8C000040:2@10.0%,0x8C000070:2@10.0%,0x8C000000:1@5.0%,0x8C000030:1@5.0%");
  os.str("");
  cpp38d_hotpc_report(os, "pr", HotPcHits{}, 20);
  EXPECT_EQ(os.str(), " | pr=none");
  os.str("");
  // A total of zero must print 0.0% and not divide by it. The address is not padded to eight
  // digits.
  cpp38d_hotpc_report(os, "func", HotPcHits{{0x1234u, 4}}, 0);
  EXPECT_EQ(os.str(), " | func=0x1234:4@0.0%");
}

TEST(HotPc, SamplerFollowsItsMachineObject) {
  CleanTraceEnv env;
  env.set("MLV_CPP38D_HOTPC", std::string("1"));
  env.set("MLV_CPP38D_HOTPC_STRIDE", std::string("128"));
  env.set("MLV_CPP38D_HOTPC_WARMUP", std::string("0"));
  auto rt1 = std::make_unique<DCRuntime>();
  auto rt2 = std::make_unique<DCRuntime>();
  SH4Context ctx{};
  for (int i = 0; i < 128; ++i) dc_hotpc_sample(ctx, *rt1);
  ASSERT_EQ(cpp38d_hotpc_state(*rt1).samples, 1u);

  // another machine object: the thread's sampler starts over for it
  EXPECT_EQ(cpp38d_hotpc_state(*rt2).samples, 0u);
  EXPECT_EQ(cpp38d_hotpc_state(*rt2).runtime, rt2.get());

  // a destroyed machine object leaves nothing for one built at its address
  for (int i = 0; i < 128; ++i) dc_hotpc_sample(ctx, *rt2);
  ASSERT_EQ(cpp38d_hotpc_state(*rt2).samples, 1u);
  dc_detach_runtime(rt1.get());  // someone else's machine object: ours keeps its tables
  EXPECT_EQ(cpp38d_hotpc_state(*rt2).samples, 1u);
  // Detaching the bound machine object clears the samples and tables; detaching rt1 above, which
  // was no longer bound, had to change nothing.
  dc_detach_runtime(rt2.get());
  EXPECT_EQ(cpp38d_hotpc_state(*rt2).samples, 0u);
  EXPECT_TRUE(cpp38d_hotpc_state(*rt2).pc_hits.empty());
}
