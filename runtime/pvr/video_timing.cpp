// The sync pulse generator as arithmetic over guest time, and the
// fast-forward of SPG_STATUS polling loops.
#include "runtime/pvr/video_timing.h"

#include <algorithm>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/env_flag.h"
#include "runtime/core/side_table.h"
#include "runtime/core/time/time_math.h"

namespace maltavane_generated {
namespace {

using namespace pvr_reg;

// Works out the raster position from guest cycle counts whenever the status is read, instead of
// stepping a counter line by line. A status read takes the current time, computes and records the
// status, then passes the same sample to the poll detector. That detector keeps its history per
// machine and may advance the tick count when the guest is only waiting. Rebasing moves the point
// that the raster position is measured from.
constexpr u64 kPollWindowCycles = 256;
// The first read of a loop counts as zero repeats, so the fifth matching read is the earliest that
// can skip.
constexpr u32 kPollRepeatsToSkip = 4;
constexpr u64 kMaxSkip = 0x40000;
constexpr u64 kMinSkip = 32;

struct SpgPollTag {};
using SpgPollStates = RuntimeSideTable<SpgPollState, SpgPollTag>;

// The machine's poll state; the first use reads MLV_SPG_WAIT_FF.
SpgPollState& bound_poll_state(DCRuntime& rt) {
  SpgPollState& p = SpgPollStates::get(rt);
  // An owner mismatch means that the record was not set up for this machine, so its history is
  // cleared and the flag is read again.
  if (p.owner != &rt) {
    p = SpgPollState{};
    p.owner = &rt;
    p.enabled = dc_env_flag_default_on("MLV_SPG_WAIT_FF") ? 1 : 0;
  }
  return p;
}

u64 time_since_base(const DCRuntime& rt, u64 now) { return now < rt.spg_base_cycles ? 0 : now - rt.spg_base_cycles; }

}  // namespace

u32 pvr_register_value(DCRuntime& rt, u32 offset, u32 default_value) {
  auto it = rt.mmio_regs.find(kPvrRegisterBase + offset);
  return it == rt.mmio_regs.end() ? default_value : it->second;
}

SpgStatus pvr_spg_status(DCRuntime& rt, u64 now) {
  const u32 load = pvr_register_value(rt, kSpgLoad, kSpgLoadDefault);
  const u32 control = pvr_register_value(rt, kSpgControl, 0);
  const u32 vblank_reg = pvr_register_value(rt, kSpgVblank, kSpgVblankDefault);
  const u32 fb_r_ctrl = pvr_register_value(rt, kFbRCtrl, 0);

  const u64 hcount = load & 0x3FF;
  const u64 vcount = (load >> 16) & 0x3FF;
  const bool interlace = (control & 0x10) != 0;
  const u64 lines = vcount + 1;
  const u64 pixel_clock = (fb_r_ctrl & (1u << 23)) ? 27000000 : 13500000;

  // Cycles per line: a 200,000,000 Hz clock, 858 pixels and 13.5 MHz give about 12,711, and half
  // of that when interlaced. The lower limit of 1 keeps the divisions below from dividing by zero.
  u64 cpl = at_least_1(mul_div(at_least_1(rt.sh4_clock_hz), hcount + 1, pixel_clock));
  if (interlace) cpl = at_least_1(cpl >> 1);
  const u64 cpf = at_least_1(sat_mul(lines, cpl));

  const u64 t = time_since_base(rt, now);
  const u64 frame = t / cpf;
  const u64 line = std::min((t % cpf) / cpl, lines - 1);

  u32 field = 0;
  // This control bit fixes the field at 1 and takes precedence over the interlaced alternation by
  // frame.
  if (control & 0x20) {
    field = 1;
  } else if (interlace) {
    field = static_cast<u32>(frame & 1);
  }

  const u64 vbstart = vblank_reg & 0x3FF;
  const u64 vbend = (vblank_reg >> 16) & 0x3FF;
  const bool vblank = vbstart <= vbend ? (line >= vbstart && line < vbend) : (line >= vbstart || line < vbend);

  SpgStatus s;
  s.line = static_cast<u32>(line);
  s.field = field;
  s.status = (vblank ? (1u << 13) | (1u << 11) : 0u) | (field << 10) | (s.line & 0x3FF);
  s.cycles_per_line = sat_u32(cpl);
  s.cycles_per_frame = sat_u32(cpf);
  s.lines = static_cast<u32>(lines);
  return s;
}

void pvr_spg_rebase(DCRuntime& rt) {
  rt.spg_base_cycles = rt.tick_cycles + rt.sh4_cycles;
  rt.spg_rebases += 1;
  if (rt.device_clock_enabled) {
    // A vblank time worked out from the old base no longer holds, so it is marked as unscheduled.
    rt.device_vblank_due = rt.device_sh4_cycles;
    rt.device_vblank_scheduled = 0;
    rt.tick_quiet_until = 0;
  }
}

void pvr_spg_poll_fast_forward(DCRuntime& rt, const SpgStatus& s, u64 now) {
  SpgPollState& p = bound_poll_state(rt);
  const u32 pc = rt.cur_block_pc;
  // Time that runs backwards becomes the largest distance, which fails the window test and
  // restarts the count.
  const u64 d = now < p.last_cycles ? kU64Max : now - p.last_cycles;
  if (pc != 0 && pc == p.last_pc && s.status == p.last_status && d <= kPollWindowCycles) {
    p.repeats += 1;
  } else {
    p.repeats = 0;
  }
  p.last_pc = pc;
  p.last_status = s.status;
  p.last_cycles = now;

  const bool nothing_pending = (rt.holly_irq_pending[0] | rt.holly_irq_pending[1] | rt.holly_irq_pending[2]) == 0;
  if (!p.enabled || p.repeats < kPollRepeatsToSkip || !rt.device_clock_enabled || !nothing_pending ||
      rt.tick_cycles >= kPollWindowCycles)
    return;

  // To the start of the next line, bounded by every event that falls earlier.
  const u64 cpl = at_least_1(s.cycles_per_line);
  // With 6,355 cycles per line and 6,000 of them gone, 355 remain. Exactly on a line start the
  // whole line is skipped.
  u64 skip = std::min(cpl - time_since_base(rt, now) % cpl, kMaxSkip);
  if (rt.pvr_render_done_pending) {
    // An event already due sets the skip to 0. The later minimums cannot raise it, so the kMinSkip
    // test then returns.
    skip = rt.pvr_render_done_due <= now ? 0 : std::min(skip, rt.pvr_render_done_due - now);
  }
  // Vblank and host sync times are on the device clock, so they are compared with this sum and not
  // with now.
  const u64 dev = rt.device_sh4_cycles + rt.tick_cycles;
  if (rt.device_vblank_scheduled) {
    skip = rt.device_vblank_due <= dev ? 0 : std::min(skip, rt.device_vblank_due - dev);
  }
  if (rt.device_clock_host && rt.host_next_sync != 0) {
    if (rt.host_next_sync <= dev) return;
    skip = std::min(skip, rt.host_next_sync - dev);
  }
  // Returns without clearing the repeats, so the next matching read can try again at once.
  if (skip < kMinSkip) return;

  // Only the tick count moves; the next status read includes it in now and so sees the later
  // raster position.
  rt.tick_cycles += skip;
  p.skips += 1;
  p.skipped_cycles += skip;
  p.max_skip = std::max(p.max_skip, skip);
  p.last_skip_pc = pc;
  p.repeats = 0;
}

u32 pvr_spg_status_read(DCRuntime& rt) {
  const u64 now = rt.tick_cycles + rt.sh4_cycles;
  rt.spg_status_reads += 1;
  const SpgStatus s = pvr_spg_status(rt, now);
  rt.spg_last[0] = s.status;
  rt.spg_last[1] = s.line;
  rt.spg_last[2] = s.field;
  rt.spg_last[3] = s.cycles_per_line;
  rt.spg_last[4] = s.cycles_per_frame;
  // Runs after the status is computed, so the guest gets the value from before the skip and meets
  // the new line on its next read.
  pvr_spg_poll_fast_forward(rt, s, now);
  return s.status;
}

const SpgPollState& pvr_spg_poll_state(DCRuntime& rt) { return bound_poll_state(rt); }

}  // namespace maltavane_generated
