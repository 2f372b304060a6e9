/*
 * Checks how the beam position is worked out from a cycle count, and how a guest that polls it in
 * a loop is moved ahead in time. The first tests write the timing registers and ask for the status
 * at chosen cycles, counted from a base that a rebase sets to the current time. The fast-forward
 * tests repeat status reads at one PC until the skip fires, then measure it by the growth of
 * tick_cycles. A skip needs several conditions at once and stops at the end of the line or at an
 * earlier event.
 */
#include <gtest/gtest.h>

#include "runtime/core/time_test_util.h"

using namespace maltavane_generated;
using time_test::make_runtime;

namespace {

// Stores straight into the register map, so only the stored value matters and no action tied to a
// guest write takes place.
void set_pvr(DCRuntime& rt, u32 offset, u32 value) { rt.mmio_regs[0x005F8000u + offset] = value; }

}  // namespace

TEST(VideoTiming, Defaults) {
  auto rt = make_runtime();
  rt->mmio_regs.erase(0x005F80D8u);  // never written: the default applies
  rt->mmio_regs.erase(0x005F80DCu);
  rt->spg_base_cycles = 1000;
  const SpgStatus s = pvr_spg_status(*rt, 1000 + 12711ull * 261);
  EXPECT_EQ(s.cycles_per_line, 12711u);
  EXPECT_EQ(s.cycles_per_frame, 3342993u);
  EXPECT_EQ(s.lines, 263u);
  EXPECT_EQ(s.line, 261u);
  EXPECT_EQ(s.field, 0u);
  EXPECT_EQ(s.status, 0x2905u);
}

TEST(VideoTiming, VblankLinesWithDefaults) {
  auto rt = make_runtime();
  struct Case {
    u64 line;
    bool vblank;
  } cases[] = {{0, false}, {259, false}, {260, true}, {262, true}, {263, false}, {263 + 261, true}};
  for (const Case& c : cases) {
    const SpgStatus s = pvr_spg_status(*rt, c.line * 12711 + 5);
    EXPECT_EQ((s.status >> 13) & 1, c.vblank ? 1u : 0u) << c.line;
    EXPECT_EQ((s.status >> 11) & 1, c.vblank ? 1u : 0u) << c.line;
    EXPECT_EQ(s.status & (1u << 12), 0u);
    EXPECT_EQ(s.line, c.line % 263);
  }
}

// Value 0x10 halves the line to 6355 cycles and makes the field alternate from frame to frame,
// shown in status bit 10. Value 0x20 holds the field at 1 and by itself keeps the full line
// length.
TEST(VideoTiming, InterlaceAndForcedField) {
  auto rt = make_runtime();
  set_pvr(*rt, 0x0D0, 0x10);
  SpgStatus s = pvr_spg_status(*rt, 0);
  EXPECT_EQ(s.cycles_per_line, 6355u);
  EXPECT_EQ(s.cycles_per_frame, 6355u * 263);
  EXPECT_EQ(s.field, 0u);
  s = pvr_spg_status(*rt, 6355ull * 263 + 1);
  EXPECT_EQ(s.field, 1u);
  EXPECT_EQ(s.line, 0u);
  EXPECT_EQ(s.status & 0x400, 0x400u);
  s = pvr_spg_status(*rt, 2 * 6355ull * 263);
  EXPECT_EQ(s.field, 0u);

  set_pvr(*rt, 0x0D0, 0x30);
  // Frames 0 and 2 would report field 0 if the field still alternated.
  for (u64 frame = 0; frame < 4; ++frame) EXPECT_EQ(pvr_spg_status(*rt, frame * 6355 * 263).field, 1u);
  set_pvr(*rt, 0x0D0, 0x20);
  EXPECT_EQ(pvr_spg_status(*rt, 0).field, 1u);
  EXPECT_EQ(pvr_spg_status(*rt, 0).cycles_per_line, 12711u);
}

// The blanking starts at 520 and ends at 21, so it runs over the frame's end: a line is blank when
// it is at least 520 or below 21. A plain start-to-end range test would find no blank line at all.
TEST(VideoTiming, WrappingVblankInterval) {
  auto rt = make_runtime();
  set_pvr(*rt, 0x0DC, 0x00150208);           // vbstart 520, vbend 21
  set_pvr(*rt, 0x0D8, (524u << 16) | 857u);  // 525 lines
  struct Case {
    u64 line;
    bool vblank;
  } cases[] = {{519, false}, {520, true}, {524, true}, {0, true}, {20, true}, {21, false}, {300, false}};
  for (const Case& c : cases) {
    const SpgStatus s = pvr_spg_status(*rt, c.line * 12711);
    EXPECT_EQ(s.line, c.line);
    EXPECT_EQ((s.status >> 13) & 1, c.vblank ? 1u : 0u) << c.line;
  }
}

// Both halves of the load register hold a count less one: 0x0106 gives 263 lines and 0x0359 gives
// 858 pixels. Zero therefore still means one pixel and one line, 14 cycles at 13.5 MHz. The line
// length never drops below one cycle, even for a clock of 0 Hz, as the line number comes from
// dividing by it.
TEST(VideoTiming, PixelClockAndClamps) {
  struct Case {
    u32 load, fb_r_ctrl;
    u64 sh4_hz;
    u32 cycles_per_line, lines;
  } cases[] = {
      {0x01060359, 1u << 23, 200000000, 6355, 263},  // 27 MHz pixel clock
      {0, 0, 200000000, 14, 1},                      // one pixel, one line
      {0x01060359, 0, 1, 1, 263},                    // absurd clock: at least one cycle a line
      {0x01060359, 0, 0, 1, 263},
  };
  for (const Case& c : cases) {
    auto rt = make_runtime();
    set_pvr(*rt, 0x0D8, c.load);
    set_pvr(*rt, 0x044, c.fb_r_ctrl);
    rt->sh4_clock_hz = c.sh4_hz;
    const SpgStatus s = pvr_spg_status(*rt, 123456789);
    EXPECT_EQ(s.cycles_per_line, c.cycles_per_line) << std::hex << c.load;
    EXPECT_EQ(s.lines, c.lines);
    EXPECT_EQ(s.cycles_per_frame, c.cycles_per_line * c.lines);
    EXPECT_LT(s.line, c.lines);
  }
}

// An unsigned subtraction of the base would wrap to a huge time here and give some arbitrary line.
TEST(VideoTiming, TimeBeforeTheBaseIsLineZero) {
  auto rt = make_runtime();
  rt->spg_base_cycles = 1000000;
  EXPECT_EQ(pvr_spg_status(*rt, 5).line, 0u);
}

// The current time includes the running quantum: 50000 + 40 gives a base of 50040. With the device
// clock on, a rebase also drops the scheduled vblank and sets its due time to the present device
// time, 777, so the old due time of 99999 no longer counts.
TEST(VideoTiming, RebaseRestartsAtTheCurrentTime) {
  auto rt = make_runtime();
  rt->sh4_cycles = 50000;
  rt->tick_cycles = 40;
  pvr_spg_rebase(*rt);
  EXPECT_EQ(rt->spg_base_cycles, 50040u);
  EXPECT_EQ(rt->spg_rebases, 1u);
  EXPECT_EQ(pvr_spg_status_read(*rt) & 0x3FF, 0u);

  rt->device_clock_enabled = 1;
  rt->device_sh4_cycles = 777;
  rt->device_vblank_scheduled = 1;
  rt->device_vblank_due = 99999;
  pvr_spg_rebase(*rt);
  EXPECT_EQ(rt->device_vblank_due, 777u);
  EXPECT_EQ(rt->device_vblank_scheduled, 0);
}

TEST(VideoTiming, StatusReadCountsAndRecords) {
  auto rt = make_runtime();
  rt->sh4_cycles = 12711ull * 10;
  rt->tick_cycles = 12711;  // cycles of the current quantum count
  const u32 status = pvr_spg_status_read(*rt);
  EXPECT_EQ(status, 11u);
  EXPECT_EQ(rt->spg_status_reads, 1u);
  EXPECT_EQ(rt->spg_last[0], 11u);
  EXPECT_EQ(rt->spg_last[1], 11u);
  EXPECT_EQ(rt->spg_last[2], 0u);
  EXPECT_EQ(rt->spg_last[3], 12711u);
  EXPECT_EQ(rt->spg_last[4], 3342993u);
}

namespace {

// A guest spinning on SPG_STATUS at one PC, a few cycles between reads.
struct Spinner {
  DCRuntime& rt;
  void poll(int times, u64 gap = 20) {
    for (int i = 0; i < times; ++i) {
      // Time moves before the read, so the nth poll happens at n times the gap.
      rt.sh4_cycles += gap;
      pvr_spg_status_read(rt);
    }
  }
};

// The device clock and a non-zero PC are both needed before any skip, as the gate test shows by
// removing each in turn.
std::unique_ptr<DCRuntime> spinning_runtime() {
  auto rt = make_runtime();
  rt->device_clock_enabled = 1;
  rt->cur_block_pc = 0x8C0100A0u;
  return rt;
}

}  // namespace

TEST(SpgFastForward, FourRepeatsSkipToTheNextLine) {
  ScopedEnv env("MLV_SPG_WAIT_FF", std::nullopt);
  auto rt = spinning_runtime();
  Spinner spin{*rt};
  spin.poll(4);  // the first read, then three repeats
  EXPECT_EQ(rt->tick_cycles, 0u);
  spin.poll(1);  // the fourth repeat
  EXPECT_EQ(rt->tick_cycles, 12711u - 100);
  const SpgPollState& p = pvr_spg_poll_state(*rt);
  EXPECT_EQ(p.skips, 1u);
  EXPECT_EQ(p.skipped_cycles, 12711u - 100);
  EXPECT_EQ(p.max_skip, 12711u - 100);
  EXPECT_EQ(p.last_skip_pc, 0x8C0100A0u);
  EXPECT_EQ(p.repeats, 0u);
  // the next read sees the later time
  EXPECT_EQ(pvr_spg_status_read(*rt) & 0x3FF, 1u);
}

// Each setup spoils one condition of a machine that would otherwise skip at the fifth poll. Eight
// polls give it ample chance.
TEST(SpgFastForward, Gates) {
  enum Setup {
    ClockOff,
    Pending,
    LateInQuantum,
    ZeroPc,
    FarApart,
    StatusChanges,
    RenderDue,
    VblankNear,
    HostSyncPassed
  };
  for (Setup setup :
       {ClockOff, Pending, LateInQuantum, ZeroPc, FarApart, StatusChanges, RenderDue, VblankNear, HostSyncPassed}) {
    ScopedEnv env("MLV_SPG_WAIT_FF", std::nullopt);
    auto rt = spinning_runtime();
    u64 gap = 20;
    switch (setup) {
      case ClockOff: rt->device_clock_enabled = 0; break;
      case Pending: rt->holly_irq_pending[2] = 1; break;
      case LateInQuantum: rt->tick_cycles = 256; break;
      case ZeroPc: rt->cur_block_pc = 0; break;
      case FarApart: gap = 257; break;
      // A gap of a whole line changes the line number at every read, so no status repeats.
      case StatusChanges: gap = 12711; break;
      case RenderDue:
        rt->pvr_render_done_pending = 1;
        rt->pvr_render_done_due = 50;  // already due
        break;
      case VblankNear:
        rt->device_vblank_scheduled = 1;
        rt->device_vblank_due = 10;  // 10 cycles ahead: below the 32-cycle minimum
        break;
      case HostSyncPassed:
        rt->device_clock_host = 1;
        rt->device_sh4_cycles = 100;
        rt->host_next_sync = 50;
        break;
    }
    // Taken after the setup because one case starts with 256 cycles already in the quantum.
    const u64 before = rt->tick_cycles;
    Spinner{*rt}.poll(8, gap);
    EXPECT_EQ(rt->tick_cycles, before) << "setup " << setup;
    EXPECT_EQ(pvr_spg_poll_state(*rt).skips, 0u) << "setup " << setup;
  }
}

// Device time is 100 at the fifth poll, so the skips are 4900, 5900 and 6900 cycles. All are
// shorter than the 12611 left in the line, so the event sets the limit.
TEST(SpgFastForward, BoundedByTheNextEvent) {
  struct Case {
    int bound;  // 0 render done, 1 vblank, 2 host sync
    u64 at;
  } cases[] = {{0, 5000}, {1, 6000}, {2, 7000}};
  for (const Case& c : cases) {
    ScopedEnv env("MLV_SPG_WAIT_FF", std::nullopt);
    auto rt = spinning_runtime();
    rt->device_sh4_cycles = 100;  // device time keeps pace with the polls below
    if (c.bound == 0) {
      rt->pvr_render_done_pending = 1;
      rt->pvr_render_done_due = c.at;
    } else if (c.bound == 1) {
      rt->device_vblank_scheduled = 1;
      rt->device_vblank_due = c.at;
    } else {
      rt->device_clock_host = 1;
      rt->host_next_sync = c.at;
    }
    Spinner{*rt}.poll(5);
    EXPECT_EQ(rt->tick_cycles, c.at - 100) << c.bound;
  }
}

// At 20 GHz a line of 1024 pixels lasts about 1.5 million cycles, far above the cap of 0x40000.
TEST(SpgFastForward, SkipIsCappedForLongLines) {
  ScopedEnv env("MLV_SPG_WAIT_FF", std::nullopt);
  auto rt = spinning_runtime();
  set_pvr(*rt, 0x0D8, 0x03FF);  // 1024 pixels a line
  rt->sh4_clock_hz = 20000000000ull;
  Spinner{*rt}.poll(5);
  EXPECT_EQ(rt->tick_cycles, 0x40000u);
}

// The words that turn skipping off are 0, no, N, false and F. An empty value and "off" leave it
// on, like an unset variable.
TEST(SpgFastForward, Switch) {
  struct Case {
    std::optional<std::string> value;
    bool skips;
  } cases[] = {{std::nullopt, true}, {"off", true}, {"", true},       {"1", true}, {"0", false},
               {"no", false},        {"N", false},  {"false", false}, {"F", false}};
  for (const Case& c : cases) {
    ScopedEnv env("MLV_SPG_WAIT_FF", c.value);
    auto rt = spinning_runtime();  // a new machine object rebinds the poll state
    Spinner{*rt}.poll(5);
    EXPECT_EQ(rt->tick_cycles != 0, c.skips) << c.value.value_or("<unset>");
  }
}
