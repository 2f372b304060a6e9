// The live window's settings, sizes, lines and picture, the message pump,
// closing, and the order of the vblank-in event.
#include "runtime/pvr/present/pvr_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/window.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/core/time_test_util.h"
#include "runtime/pvr/present/pvr_host.h"
#include "runtime/pvr/pvr_renderer.h"
#include "runtime/pvr/ta/pvr_ta.h"
#include "tests/runtime/pvr/window_test_util.h"

using namespace maltavane_generated;
using time_test::make_context;
using time_test::make_runtime;

namespace {

// The picture size that the patterns below are built for. At window scale 2 the client area is
// 1280x960, and each of these pixels covers a 2x2 block of it.
constexpr int kW = 640;
constexpr int kH = 480;

// Each pixel tells where it came from.
std::vector<u32> frame_pattern(u32 tag) {
  std::vector<u32> f(static_cast<std::size_t>(kW) * kH);
  // The three parts never overlap: x stays below 640 and fits in bits 0 to 9, y stays below 480
  // and fits in bits 10 to 18, and the tags used here sit in the top four bits. With tag
  // 0x10000000 the pixel at x = 5, y = 3 is 0x10000C05, so a shifted row, a shifted column and a
  // wrong buffer each give a different value.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) f[static_cast<std::size_t>(y) * kW + x] = tag | (static_cast<u32>(y) << 10) | x;
  return f;
}

// Only the first character is read: an empty reason means this build can show windows. Tests that
// read the client picture back skip themselves in that case.
bool headless() { return platform::Window::unavailable_reason()[0] != '\0'; }

}  // namespace

// Both strings may be null, which stands for a setting that is not made. A size of 0x0 means no
// preset. The wide widths are not rounded in one fixed direction: 480 * 16 / 9 is 853.3 and gives
// 854, while 960 * 16 / 9 is 1706.7 and gives 1706, so always rounding up or always cutting off
// would fail one of the rows.
TEST(PvrVideoConfig, EnvironmentCases) {
  struct Case {
    const char* resolution;
    const char* aspect;
    int desk_w, desk_h;
    int width, height;
    bool widescreen;
  } cases[] = {
      {nullptr, nullptr, 0, 0, 0, 0, false},
      {"960p", nullptr, 0, 0, 1280, 960, false},
      {"1080p", nullptr, 0, 0, 1920, 1080, false},
      {"1440p", nullptr, 0, 0, 2560, 1440, false},
      {nullptr, "16:9", 0, 0, 854, 480, true},
      {"960p", "16:9", 0, 0, 1706, 960, true},
      {"1080p", "16:9", 0, 0, 1920, 1080, true},
      {"1080P", nullptr, 0, 0, 0, 0, false},        // exact and case-sensitive
      {"720p", nullptr, 0, 0, 0, 0, false},         // unknown
      {"1080p", "16:10", 0, 0, 1920, 1080, false},  // only "16:9" is wide
      {nullptr, "16:9 ", 0, 0, 0, 0, false},
      {"desktop", nullptr, 3840, 2160, 3840, 2160, false},
      {"desktop", nullptr, 7680, 4320, 7680, 4320, false},
      {"desktop", nullptr, 7681, 1080, 0, 0, false},  // wider than 7680
      {"desktop", nullptr, 1920, 4321, 0, 0, false},  // taller than 4320
      {"desktop", nullptr, -1, 1080, 0, 0, false},
      {"desktop", nullptr, 1920, -1, 0, 0, false},
      {"desktop", nullptr, 0, 0, 0, 0, false},  // no screen: no size
      {"desktop", "16:9", 0, 0, 854, 480, true},
      {"desktop", "16:9", 7681, 4320, 0, 0, true},  // the flag stays
  };
  for (const Case& c : cases) {
    const PVRVideoOutputConfig got = parse_video_output_config(c.resolution, c.aspect, c.desk_w, c.desk_h);
    // A std::string cannot be built from a null pointer, so unset settings get a placeholder
    // before they go into the failure text.
    const std::string what = std::string(c.resolution ? c.resolution : "(unset)") + " " + (c.aspect ? c.aspect : "-") +
                             " " + std::to_string(c.desk_w) + "x" + std::to_string(c.desk_h);
    EXPECT_EQ(got.width, c.width) << what;
    EXPECT_EQ(got.height, c.height) << what;
    EXPECT_EQ(got.widescreen, c.widescreen) << what;
  }
}

// The scale counts only without a preset: 0x0 at scale 3 gives 1920x1440, but 854x480 at scale 4
// stays 854x480. A 4:3 preset outside GDI narrows the window itself to the picture, 1080 * 4 / 3 =
// 1440, and says so in an extra first line. Under GDI the window keeps the full 1920x1080.
TEST(PvrVideoConfig, WindowSizeAndOutputLines) {
  const std::string tail = " (PVR internal remains 640x480; no VSync; presentation=v8.4)\n";
  // The GDI line comes last, after any preset line, and is printed even when no preset is set.
  const std::string gdi = "[VIDEO OUTPUT] presentation=v8.4/GDI (GPU readback per frame; slower)\n";
  struct Case {
    PVRVideoOutputConfig cfg;
    bool gdi;
    u32 scale;
    int width, height;
    std::string lines;
  } cases[] = {
      {{0, 0, false}, false, 1, 640, 480, ""},
      {{0, 0, false}, false, 3, 1920, 1440, ""},
      {{0, 0, false}, true, 2, 1280, 960, gdi},
      {{1920, 1080, false},
       false,
       1,
       1440,
       1080,
       "[VIDEO OUTPUT] 4:3 DXGI compatibility window=1440x1080 (original preset 1920x1080)\n"
       "[VIDEO OUTPUT] 1920x1080 aspect=4:3 preserved" +
           tail},
      {{1920, 1080, false}, true, 1, 1920, 1080, "[VIDEO OUTPUT] 1920x1080 aspect=4:3 preserved" + tail + gdi},
      {{1920, 1080, true}, false, 1, 1920, 1080, "[VIDEO OUTPUT] 1920x1080 aspect=16:9 stretched" + tail},
      {{854, 480, true}, false, 4, 854, 480, "[VIDEO OUTPUT] 854x480 aspect=16:9 stretched" + tail},
      {{1706, 960, true}, false, 1, 1706, 960, "[VIDEO OUTPUT] 1706x960 aspect=16:9 stretched" + tail},
      {{1280, 960, false}, false, 2, 1280, 960, "[VIDEO OUTPUT] 1280x960 aspect=4:3 preserved" + tail},  // 4:3 already
      {{2560, 1440, false},
       false,
       1,
       1920,
       1440,
       "[VIDEO OUTPUT] 4:3 DXGI compatibility window=1920x1440 (original preset 2560x1440)\n"
       "[VIDEO OUTPUT] 2560x1440 aspect=4:3 preserved" +
           tail},
  };
  for (const Case& c : cases) {
    const PVRWindowPlan p = pvr_window_plan(c.cfg, c.gdi, c.scale);
    EXPECT_EQ(p.width, c.width) << c.cfg.width << " gdi=" << c.gdi;
    EXPECT_EQ(p.height, c.height) << c.cfg.width << " gdi=" << c.gdi;
    EXPECT_EQ(p.lines, c.lines) << c.cfg.width << " gdi=" << c.gdi;
  }
}

// Scale is held to 1 through 4 and the frame rate to at most 240, so 0 becomes 1, 9 becomes 4 and
// 1000 becomes 240. A frame rate of 0 is kept as a setting of its own, and interval and throttle
// pass through unchanged, 0 included.
TEST(PvrWindow, EnableClampsItsSettings) {
  struct Case {
    u32 scale;
    u64 interval;
    u32 throttle, fps;
    u32 want_scale;
    u64 want_interval;
    u32 want_fps;
  } cases[] = {
      {0, 0, 0, 1000, 1, 1, 240}, {9, 256, 16, 60, 4, 256, 60}, {2, 1, 3, 0, 2, 1, 0}, {4, 9999, 0, 240, 4, 9999, 240}};
  for (const Case& c : cases) {
    auto rt = make_runtime();
    OPEN_OR_SKIP(*rt, c.scale, c.interval, c.throttle, c.fps);
    EXPECT_EQ(rt->video_output.window_scale, c.want_scale) << c.scale;
    EXPECT_EQ(rt->video_output.present_interval, c.want_interval) << c.interval;
    EXPECT_EQ(rt->video_output.throttle_ms, c.throttle);
    EXPECT_EQ(rt->video_output.frame_rate, c.want_fps) << c.fps;
    EXPECT_EQ(rt->video_output.window_open, 1);
    EXPECT_EQ(rt->video_output.window_closed_by_user, 0);
    // Zero in this field means never pumped, so opening the window has to leave a real time here
    // for the pump's throttle to count from.
    EXPECT_NE(rt->ui_pump_last_ns, 0u);
    int w = 0, h = 0;
    if (headless()) {
      ASSERT_NE(pvr_window_client_pixels(*rt, w, h), nullptr);
      EXPECT_EQ(w, 640 * static_cast<int>(c.want_scale));
      EXPECT_EQ(h, 480 * static_cast<int>(c.want_scale));
    }
    // A second enable changes nothing.
    OPEN_OR_SKIP(*rt, 1, 7, 0, 30);
    // The second call asked for scale 1 and 30 frames per second. No row expects 30, so settings
    // taken over from a repeated enable would show up here.
    EXPECT_EQ(rt->video_output.window_scale, c.want_scale);
    EXPECT_EQ(rt->video_output.frame_rate, c.want_fps);
  }
}

TEST(PvrWindow, HeadlessBuildSaysSoOnce) {
  if (!headless()) GTEST_SKIP() << "this build shows windows";
  auto rt = make_runtime();
  // The capture has to start before the window is enabled, because the message is printed during
  // that call.
  testing::internal::CaptureStdout();
  dc_pvr_enable_window(*rt, "test", 1, 256, 0, 60);
  const std::string out = testing::internal::GetCapturedStdout();
  // The whole output is compared, not searched, so a second copy of the message or any other line
  // printed while enabling fails as well.
  EXPECT_EQ(out, std::string("[VIDEO OUTPUT] ") + platform::Window::unavailable_reason() + "\n");
}

// The result is an index into soft_fb. Buffer 2 is chosen after a read-back, or under frame sync
// once a flip has put a finished frame there. Before the first flip it holds no such frame, so
// frame sync falls back to buffer 0 just as the mode without frame sync does.
TEST(PvrWindow, PresentSource) {
  struct Case {
    bool read_back, frame_sync;
    u64 flips;
    int want;
  } cases[] = {{false, false, 0, 0}, {false, false, 5, 0}, {false, true, 0, 0},
               {false, true, 1, 2},  {true, false, 0, 2},  {true, true, 0, 2}};
  for (const Case& c : cases) {
    auto rt = make_runtime();
    rt->video_output.frame_sync = c.frame_sync;
    rt->pvr_flips = c.flips;
    EXPECT_EQ(pvr_present_source(*rt, c.read_back), c.want) << c.read_back << c.frame_sync << c.flips;
  }
}

TEST(PvrWindow, PresentDrawsTheSourceScaled) {
  if (!headless()) GTEST_SKIP() << "no client picture to read on this build";
  struct Case {
    bool frame_sync;
    u64 flips;
    u32 want_tag;
  } cases[] = {{false, 0, 0x10000000u}, {true, 0, 0x10000000u}, {true, 1, 0x30000000u}};
  for (const Case& c : cases) {
    auto rt = make_runtime();
    // Each buffer gets its own tag, so a present from the wrong one mismatches at every pixel
    // instead of passing by chance.
    rt->soft_fb[0] = frame_pattern(0x10000000u);
    rt->soft_fb[1] = frame_pattern(0x20000000u);
    rt->soft_fb[2] = frame_pattern(0x30000000u);
    rt->video_output.frame_sync = c.frame_sync;
    rt->pvr_flips = c.flips;
    rt->ta_packets = 1234;
    // Opening the window already presents once, which is why the buffers, the flip count and the
    // packet count are set before this line and why exactly one present is expected below.
    OPEN_OR_SKIP(*rt, 2);
    int w = 0, h = 0;
    const std::vector<u32>* px = pvr_window_client_pixels(*rt, w, h);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 960);
    const std::vector<u32> want = frame_pattern(c.want_tag);
    // Mismatches are added up and checked once, so a wrong picture reports one number and not up
    // to 1228800 separate failures. The window pixel at x = 5, y = 3 has to equal the source pixel
    // at x = 2, y = 1, since both halves are cut to whole numbers.
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((*px)[static_cast<std::size_t>(y) * w + x] != want[static_cast<std::size_t>(y / 2) * kW + x / 2]) ++bad;
    EXPECT_EQ(bad, 0) << c.frame_sync << c.flips;
    // A present records the packet count at which it happened.
    EXPECT_EQ(rt->video_output.present_packets, 1234u);
    EXPECT_EQ(rt->video_output.presents, 1u);
  }
}

TEST(PvrWindow, ShortFrameBufferShowsBlack) {
  if (!headless()) GTEST_SKIP() << "no client picture to read on this build";
  auto rt = make_runtime();
  // Ten pixels are far fewer than the 307200 of a full frame. They are white so that a partial
  // copy would be visible: the whole client area has to be opaque black, the first ten pixels
  // included.
  rt->soft_fb[0].assign(10, 0xFFFFFFFFu);
  OPEN_OR_SKIP(*rt);
  int w = 0, h = 0;
  const std::vector<u32>* px = pvr_window_client_pixels(*rt, w, h);
  ASSERT_NE(px, nullptr);
  for (u32 p : *px) ASSERT_EQ(p, 0xFF000000u);
}

// While profiling, each present's time counts into the profile's present
// figure; without profiling nothing is counted.
TEST(PvrWindow, PresentTimeCountsWhileProfiling) {
  // A present that reads the clock before and after its work sees at least 1000 ns go by, so the
  // lower bound below does not depend on the speed of the machine.
  const time_test::FakeClock clock(1000, 1000);  // every reading 1 us later
  for (bool profiling : {false, true}) {
    auto rt = make_runtime();
    OPEN_OR_SKIP(*rt);
    // Switched on and zeroed only after opening, since the present made while opening the window
    // must not enter the figure.
    rt->pvr_prof.on = profiling ? 1 : 0;
    rt->pvr_prof.present_ns = 0;
    dc_pvr_present_window(*rt);
    if (profiling) {
      EXPECT_GE(rt->pvr_prof.present_ns, 1000u);
    } else {
      EXPECT_EQ(rt->pvr_prof.present_ns, 0u);
    }
  }
}

// Through the parser, which presents after the packet that completes an
// interval: `packets` is the count after the step's packet.
TEST(PvrWindow, ProgressivePresentEveryInterval) {
  auto rt = make_runtime();
  OPEN_OR_SKIP(*rt, 1, 100);
  // Opening has already presented, so the steps count from this base.
  const u64 base = rt->video_output.presents;
  const u32 user_clip[8] = {0x20000000u, 0, 0, 0, 0, 0, 0, 0};
  struct Step {
    u64 packets;
    bool frame_sync;
    u64 interval;
    u64 presents;
  } steps[] = {{99, false, 100, 0},  {100, false, 100, 1}, {150, false, 100, 1}, {199, false, 100, 1},
               {200, false, 100, 2}, {400, true, 100, 2},  {401, false, 0, 3},   {402, false, 0, 4}};
  // The steps share one runtime and their expected presents add up. Packet 400 is a multiple of
  // 100 but presents nothing, because frame sync leaves presenting to the vblank. An interval of 0
  // presents after every packet, so it must not be used as a divisor.
  for (const Step& s : steps) {
    // The parser counts the packet it is given, so the counter starts one lower: 99 becomes 100,
    // which completes an interval of 100 and presents.
    rt->ta_packets = s.packets - 1;
    rt->video_output.frame_sync = s.frame_sync;
    rt->video_output.present_interval = s.interval;
    pvr_ta_process_parameter(*rt, user_clip, 1, 0x8C001000u);
    EXPECT_EQ(rt->ta_packets, s.packets);
    EXPECT_EQ(rt->video_output.presents - base, s.presents) << s.packets;
  }
}

TEST(PvrWindow, PumpIsThrottledUnlessForced) {
  auto rt = make_runtime();
  pvr_pump_window_messages(*rt, true);  // no window: not even counted
  EXPECT_EQ(rt->ui_pump_calls, 0u);
  OPEN_OR_SKIP(*rt);
  const u64 calls = rt->ui_pump_calls, runs = rt->ui_pump_runs;
  // One hour in nanoseconds, more than can pass during the test. Together with the last pump time
  // set to now, the unforced call that follows is certain to be held back.
  rt->ui_pump_min_ns = 3600ull * 1000000000ull;
  rt->ui_pump_last_ns = platform::steady_ns();
  pvr_pump_window_messages(*rt, false);
  // A call that is held back still counts as a call but not as a run. The two counters part here,
  // and by the end there are four calls and three runs.
  EXPECT_EQ(rt->ui_pump_calls, calls + 1);
  EXPECT_EQ(rt->ui_pump_runs, runs);
  pvr_pump_window_messages(*rt, true);
  EXPECT_EQ(rt->ui_pump_runs, runs + 1);
  rt->ui_pump_last_ns = 0;  // never pumped: the first pump runs
  pvr_pump_window_messages(*rt, false);
  EXPECT_EQ(rt->ui_pump_runs, runs + 2);
  // With a minimum gap of 0 the throttle never holds, even directly after another pump.
  rt->ui_pump_min_ns = 0;
  pvr_pump_window_messages(*rt, false);
  EXPECT_EQ(rt->ui_pump_runs, runs + 3);
  EXPECT_EQ(rt->ui_pump_calls, calls + 4);
}

TEST(PvrWindow, TickPumpsOncePerPeriod) {
  auto rt = make_runtime();
  OPEN_OR_SKIP(*rt);
  rt->ui_pump_min_ns = 0;
  SH4Context ctx = make_context();
  const u64 calls = rt->ui_pump_calls;
  struct Step {
    u64 cycles;
    u64 pumps;
  } steps[] = {{1999999, 0}, {1, 1}, {1500000, 1}, {2500000, 2}};
  // The steps add up: 1999999 cycles stop one short of the period and the next cycle completes
  // 2000000. The last step goes from 3500000 to 6000000, past two multiples of the period, and
  // still adds only one pump, so a long tick does not catch up on missed ones.
  for (const Step& s : steps) {
    dc_runtime_tick_full(ctx, *rt, s.cycles);
    EXPECT_EQ(rt->ui_pump_calls - calls, s.pumps) << s.cycles;
  }
}

TEST(PvrWindow, ClosedByUserEndsTheRun) {
  // Noticed by the pump and by a present alike.
  for (bool by_present : {false, true}) {
    auto rt = make_runtime();
    OPEN_OR_SKIP(*rt);
    ASSERT_NE(rt->video_output.window_handle, 0u);
    pvr_window_destroy_by_user(*rt);
    // A plain try block is used so that the message can be compared too; whoever catches this
    // error can tell the closed window from other runtime errors only by its text.
    try {
      if (by_present)
        dc_pvr_present_window(*rt);
      else
        pvr_pump_window_messages(*rt, true);
      ADD_FAILURE() << "no error from the closed window";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "PVR live window closed by user");
    }
    // The window state is already cleaned up when the error leaves the call. Without that, each
    // later pump or present would find the closed window and throw again.
    EXPECT_EQ(rt->video_output.window_open, 0);
    EXPECT_EQ(rt->video_output.window_closed_by_user, 1);
    EXPECT_EQ(rt->video_output.window_handle, 0u);
    // Closed: later pumps, presents and vblanks do nothing with it.
    EXPECT_NO_THROW(pvr_pump_window_messages(*rt, true));
    EXPECT_NO_THROW(dc_pvr_present_window(*rt));
    // A ready frame with frame sync on is the combination that makes a vblank present, so this is
    // the case in which a leftover window would be touched.
    rt->pvr_vblank_sync = 1;
    rt->video_output.frame_sync = 1;
    EXPECT_NO_THROW(pvr_vblank(*rt));
  }
}

TEST(PvrWindow, CloseReturnsToNoWindow) {
  auto rt = make_runtime();
  OPEN_OR_SKIP(*rt);
  dc_pvr_close_window(*rt);
  EXPECT_EQ(rt->video_output.window_open, 0);
  // This flag tells the two ways of closing apart: it stays 0 when the program closes the window
  // and becomes 1 when the user does.
  EXPECT_EQ(rt->video_output.window_closed_by_user, 0);
  EXPECT_EQ(rt->video_output.window_handle, 0u);
  EXPECT_NO_THROW(pvr_pump_window_messages(*rt, true));
  int w = 0, h = 0;
  EXPECT_EQ(pvr_window_client_pixels(*rt, w, h), nullptr);
  // It can be opened again.
  OPEN_OR_SKIP(*rt);
  EXPECT_EQ(rt->video_output.window_open, 1);
}

// The 30 ms throttle is left out only when frame sync is on and a frame rate is set, because
// pacing then comes from the frame rate. Frame sync with a rate of 0 has no pacing of its own and
// still sleeps.
TEST(PvrWindow, ThrottleSleepsOnlyWithoutFrameSync) {
  struct Case {
    bool frame_sync;
    u32 fps;
    bool sleeps;
  } cases[] = {{false, 60, true}, {true, 0, true}, {true, 60, false}};
  for (const Case& c : cases) {
    auto rt = make_runtime();
    OPEN_OR_SKIP(*rt, 1, 256, 30, c.fps);
    rt->video_output.frame_sync = c.frame_sync;
    const u64 t0 = platform::steady_ns();
    dc_pvr_present_window(*rt);
    const u64 took = platform::steady_ns() - t0;
    // Only a lower limit is checked, since a busy machine can stretch any present.
    if (c.sleeps) {
      EXPECT_GE(took, 30ull * 1000000ull) << c.frame_sync << c.fps;
    }
  }
}

namespace {

// The first four flags set up the machine; the last three are the effects expected from a single
// vblank.
struct VblankCase {
  const char* what;
  bool ready, frame_sync, window, backend;
  bool flips, latches, presents;
};

}  // namespace

// A flip needs only a ready frame. A latch also needs a back end, and a present needs the flip,
// frame sync and a window together. The event, the vblank count and the clearing of the ready flag
// are the same in every row.
TEST(PvrVblank, Order) {
  const VblankCase cases[] = {
      {"no frame ready", false, true, true, true, false, false, false},
      {"ready, no frame sync", true, false, true, false, true, false, false},
      {"ready, frame sync, window", true, true, true, false, true, false, true},
      {"ready, frame sync, no window", true, true, false, false, true, false, false},
      {"ready, test back end", true, false, false, true, true, true, false},
      {"ready, test back end, frame sync, window", true, true, true, true, true, true, true},
  };
  for (const VblankCase& c : cases) {
    auto rt = make_runtime();
    // The window is opened before the local back end is installed, so skipping at this point
    // cannot leave a pointer to a dead object installed.
    if (c.window) {
      OPEN_OR_SKIP(*rt);
    }
    PVRNullRendererBackend backend;
    PVRRendererBackend* before = nullptr;
    if (c.backend) {
      rt->pvr_gpu = 1;
      before = pvr_install_renderer_backend(&backend);
    }
    rt->soft_fb[1] = frame_pattern(0x20000000u);
    rt->soft_fb[2] = frame_pattern(0x30000000u);
    rt->pvr_vblank_sync = c.ready;
    rt->video_output.frame_sync = c.frame_sync;
    // Cleared so that the vblank-in bit seen afterwards can only come from the call under test.
    rt->holly_irq_pending[0] = 0;
    const u64 presents = rt->video_output.presents;
    const u64 backend_presents = backend.presents;
    const u64 pumps = rt->ui_pump_calls;

    pvr_vblank(*rt);

    EXPECT_EQ(rt->video_output.vblanks, 1u) << c.what;
    EXPECT_EQ(rt->holly_irq_pending[0] & kHollyNrmVblankIn, kHollyNrmVblankIn) << c.what;
    EXPECT_EQ(rt->pvr_flips, c.flips ? 1u : 0u) << c.what;
    EXPECT_EQ(rt->pvr_vblank_sync, 0) << c.what;
    // The tag is read from the top four bits. A flip exchanges buffers 1 and 2, so buffer 1 goes
    // from tag 2 to tag 3 and buffer 2 the other way.
    EXPECT_EQ(rt->soft_fb[1][0] >> 28, c.flips ? 3u : 2u) << c.what;
    // A back end's read-back fills the displayed buffer when it presents.
    if (!(c.backend && c.presents)) {
      EXPECT_EQ(rt->soft_fb[2][0] >> 28, c.flips ? 2u : 3u) << c.what;
    }
    EXPECT_EQ(backend.latches, c.latches ? 1u : 0u) << c.what;
    EXPECT_EQ(rt->video_output.presents - presents, c.presents ? 1u : 0u) << c.what;
    if (c.backend) {
      EXPECT_EQ(backend.presents - backend_presents, c.presents ? 1u : 0u) << c.what;
    }
    EXPECT_GE(rt->ui_pump_calls, pumps + (c.window ? 1 : 0)) << c.what;
    // The back end lives on this iteration's stack, so the earlier one must be put back before the
    // iteration ends. The checks above are all EXPECT, which go on after a failure, so this line
    // is still reached.
    if (c.backend) pvr_install_renderer_backend(before);
  }
}

TEST(PvrVblank, FrameSyncShowsTheLatchedFrame) {
  if (!headless()) GTEST_SKIP() << "no client picture to read on this build";
  auto rt = make_runtime();
  rt->video_output.frame_sync = 1;
  OPEN_OR_SKIP(*rt);
  rt->soft_fb[0] = frame_pattern(0x10000000u);
  rt->soft_fb[1] = frame_pattern(0x20000000u);
  // The frame waits in buffer 1 and has to be flipped before the present inside the same vblank.
  // If the present came first, the flip count would still be 0 and the window would show buffer 0
  // with tag 1.
  rt->pvr_vblank_sync = 1;
  pvr_vblank(*rt);
  int w = 0, h = 0;
  const std::vector<u32>* px = pvr_window_client_pixels(*rt, w, h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(*px, frame_pattern(0x20000000u));
}

TEST(PvrVblank, StatisticsLineCountsVblanksAndFlips) {
  auto rt = make_runtime();
  pvr_vblank(*rt);
  rt->pvr_vblank_sync = 1;
  pvr_vblank(*rt);
  // No new frame was made ready, so this vblank is counted without a flip. It also shows that the
  // second one used up the ready flag.
  pvr_vblank(*rt);
  EXPECT_NE(dc_pvr_stats_line(*rt).find(" | vblanks=3 | page-flips=1 | "), std::string::npos) << dc_pvr_stats_line(*rt);
}
