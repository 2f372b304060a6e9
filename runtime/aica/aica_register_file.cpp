// The AICA's register file as both processors see it: every word is stored in
// the register map, and the registers with behaviour act on the chip's state
// (master volume, monitor select, timers A, B and C, the sound CPU's interrupt
// controller). The timers count AICA input cycles and drive the FIQ line.
#include <algorithm>
#include <bit>
#include <cmath>

#include "runtime/aica/aica_registers.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

namespace maltavane_generated {
namespace {

using u128 = unsigned __int128;

constexpr u32 kIrqBits = 0x7FF;
constexpr u32 kTimerBit[3] = {0x40, 0x80, 0x100};
constexpr u64 kNever = ~0ull;

// clang-format off
namespace off {
constexpr u32 kMasterVolume = 0x2800;
constexpr u32 kMonitorSelect = 0x280C;
constexpr u32 kPlayPosition = 0x2814;
constexpr u32 kTimerA = 0x2890, kTimerB = 0x2894, kTimerC = 0x2898;
constexpr u32 kScieb = 0x289C, kScipd = 0x28A0, kScire = 0x28A4;
constexpr u32 kScilv0 = 0x28A8, kScilv1 = 0x28AC, kScilv2 = 0x28B0;
constexpr u32 kMcieb = 0x28B4, kMcipd = 0x28B8, kMcire = 0x28BC;
constexpr u32 kIrqLevel = 0x2D00, kIntClear = 0x2D04;
}  // namespace off
// clang-format on

u64 at_least_1(u64 v) { return v == 0 ? 1 : v; }
u64 saturate(u128 v) { return v > kNever ? kNever : static_cast<u64>(v); }

// Input-cycle units per timer tick; saturates instead of wrapping, so a huge
// divider gives a timer that never ticks rather than one that never stops.
u64 timer_threshold(const DCRuntime& rt, const AICATimerState& t) {
  const u128 base = u128{at_least_1(rt.aica_timer_rate_den)} * at_least_1(rt.aica_timer_div);
  const u128 limit = u128{kNever} >> (t.prescale & 7);
  return base > limit ? kNever : static_cast<u64>(base << (t.prescale & 7));
}

u32 stored(const DCRuntime& rt, u32 offset) {
  const auto it = rt.mmio_regs.find((kAicaRegisterBase + offset) & ~3u);
  return it == rt.mmio_regs.end() ? 0 : it->second;
}

// The host-paced mixer clock is in charge: host playback on, the device clock
// host-paced and the host audio clock selected.
bool mixer_host_paced(const DCRuntime& rt) { return rt.audio_play && rt.device_clock_host && rt.audio_clock_host; }

// No channel keyed on, no disc audio, no capture, no live output and no
// capture limit: a mixed frame would be silence that nobody takes.
bool silent_frames_only(const DCRuntime& rt) {
  return rt.aica_active_mask == 0 && !rt.gd.cdda_playing && rt.aica_wav_path.empty() && !rt.audio_play &&
         rt.aica_capture_limit == 0;
}

int timer_index(u32 word) {
  switch (word) {
    case off::kTimerA: return 0;
    case off::kTimerB: return 1;
    case off::kTimerC: return 2;
    default: return -1;
  }
}

}  // namespace

u32 aica_reg_read(DCRuntime& rt, u32 offset) {
  const u32 word = offset & 0xFFFCu;
  if (const int t = timer_index(word); t >= 0)
    return u32{rt.aica_timers[t].count} | (u32{rt.aica_timers[t].prescale} << 8);
  switch (word) {
    case off::kPlayPosition: {
      const double p = rt.aica_slots[rt.aica_monitor_channel & 0x3F].position;
      return p > 0 ? static_cast<u32>(static_cast<u64>(std::min(p, 4294967295.0))) & 0xFFFFu : 0;
    }
    case off::kScieb: return rt.aica_scieb;
    case off::kScipd: return rt.aica_scipd;
    case off::kScilv0: return rt.aica_scilv[0];
    case off::kScilv1: return rt.aica_scilv[1];
    case off::kScilv2: return rt.aica_scilv[2];
    case off::kMcieb: return rt.aica_mcieb;
    case off::kMcipd: return rt.aica_mcipd;
    case off::kIrqLevel: return rt.aica_irq_level;
    case off::kScire:
    case off::kMcire:
    case off::kIntClear: return 0;
    default: return stored(rt, offset);
  }
}

void aica_reg_write(DCRuntime& rt, u32 offset, u32 value) {
  rt.mmio_regs[(kAicaRegisterBase + offset) & ~3u] = value;
  if (offset < aica_reg::kChannelRegsEnd) aica_channel_reg_write(rt, offset, value);
  const u32 word = offset & 0xFFFCu;
  const u32 bits = value & kIrqBits;
  if (const int t = timer_index(word); t >= 0) {
    AICATimerState& timer = rt.aica_timers[t];
    timer.count = static_cast<u8>(value);
    timer.prescale = static_cast<u8>((value >> 8) & 7);
    timer.phase = 0;
  } else {
    switch (word) {
      case off::kMasterVolume: {
        rt.aica_master_volume = value;
        const u32 mvol = value & 0xF;
        rt.aica_master_gain = mvol ? std::exp2(-(15.0 - mvol) / 2.0) : 0.0;
        rt.aica_mono = (value >> 15) & 1;
        break;
      }
      case off::kMonitorSelect: rt.aica_monitor_channel = static_cast<u8>((value >> 8) & 0x3F); break;
      case off::kScieb: rt.aica_scieb = bits; break;
      case off::kScipd: rt.aica_scipd |= bits; break;
      case off::kScire: rt.aica_scipd &= ~bits; break;
      case off::kScilv0: rt.aica_scilv[0] = bits; break;
      case off::kScilv1: rt.aica_scilv[1] = bits; break;
      case off::kScilv2: rt.aica_scilv[2] = bits; break;
      case off::kMcieb: rt.aica_mcieb = bits; break;
      case off::kMcipd: rt.aica_mcipd |= bits; break;
      case off::kMcire: rt.aica_mcipd &= ~bits; break;
      case off::kIntClear: rt.aica_intclr_writes += 1; break;
      default: break;
    }
  }
  aica_update_fiq(rt);
}

void aica_update_fiq(DCRuntime& rt) {
  const u32 pending = rt.aica_scipd & rt.aica_scieb;
  if (pending == 0) {
    rt.aica_irq_level = 0;
    arm7_set_fiq_line(rt.arm7, false);
    return;
  }
  const unsigned b = static_cast<unsigned>(std::countr_zero(pending));
  rt.aica_irq_level =
      4 * ((rt.aica_scilv[2] >> b) & 1) + 2 * ((rt.aica_scilv[1] >> b) & 1) + ((rt.aica_scilv[0] >> b) & 1);
  arm7_set_fiq_line(rt.arm7, true);
}

void aica_advance_timers(DCRuntime& rt, u64 cycles) {
  if (cycles == 0) return;
  const u64 scaled = saturate(u128{cycles} * at_least_1(rt.aica_timer_rate_num));
  for (int i = 0; i < 3; ++i) {
    AICATimerState& t = rt.aica_timers[i];
    const u64 threshold = timer_threshold(rt, t);
    if (t.phase < threshold && scaled < threshold - t.phase) {
      t.phase += scaled;  // no tick: the common case, one instruction at a time
      continue;
    }
    const u128 phase = u128{t.phase} + scaled;
    const u128 ticks = phase / threshold;
    t.phase = static_cast<u64>(phase % threshold);
    if (ticks == 0) continue;
    const u128 total = u128{t.count} + ticks;
    t.count = static_cast<u8>(total & 0xFF);
    const u128 wraps = total >> 8;
    if (wraps == 0) continue;
    t.overflows = saturate(u128{t.overflows} + wraps);
    rt.aica_scipd |= kTimerBit[i];
    aica_update_fiq(rt);
  }
  if (mixer_host_paced(rt)) return;
  const u64 div = at_least_1(rt.aica_sample_div);
  const u128 accum = u128{rt.aica_sample_accum} + cycles;
  if (silent_frames_only(rt)) {
    // Every frame due would be zero and go nowhere: count them at once.
    rt.aica_frames = saturate(u128{rt.aica_frames} + accum / div);
    rt.aica_sample_accum = static_cast<u64>(accum % div);
    return;
  }
  rt.aica_sample_accum = saturate(accum);
  while (rt.aica_sample_accum >= div) {
    rt.aica_sample_accum -= div;
    aica_mix_native_frame(rt);
  }
}

u64 aica_cycles_to_timer_event(DCRuntime& rt) {
  u64 best = kNever;
  const u64 num = at_least_1(rt.aica_timer_rate_num);
  for (int i = 0; i < 3; ++i) {
    if (!(rt.aica_scieb & kTimerBit[i])) continue;
    const AICATimerState& t = rt.aica_timers[i];
    const u64 threshold = timer_threshold(rt, t);
    const u128 units = u128{256u - t.count} * threshold - std::min(threshold - 1, t.phase);
    const u128 c = (units + num - 1) / num;
    best = std::min(best, c >= kNever ? kNever - 1 : static_cast<u64>(c));
  }
  return best;
}

u64 aica_cycles_to_next_event(DCRuntime& rt) {
  u64 best = aica_cycles_to_timer_event(rt);
  if (!mixer_host_paced(rt)) {
    const u64 div = at_least_1(rt.aica_sample_div);
    best = std::min(best, rt.aica_sample_accum >= div ? u64{1} : div - rt.aica_sample_accum);
  }
  return best == 0 ? 1 : best;
}

void dc_aica_seed_kos_defaults(DCRuntime& rt) {
  // clang-format off
  static constexpr u32 kDefaults[][2] = {
      {off::kScieb, 0},    {off::kScire, 0x7FF},  {off::kScilv0, 0x18}, {off::kScilv1, 0x50},
      {off::kScilv2, 0x08}, {off::kMonitorSelect, 0}, {off::kMasterVolume, 0x000F},
      {off::kTimerA, 0x00F6}, {off::kScieb, 0x40},
  };
  // clang-format on
  for (const auto& d : kDefaults) aica_reg_write(rt, d[0], d[1]);
}

// The timers, the interrupt registers, the output gain, the monitor select and
// the sample clock as the chip comes out of reset.
void aica_clear_chip_state(DCRuntime& rt) {
  for (AICATimerState& t : rt.aica_timers) t = AICATimerState{};
  rt.aica_scieb = rt.aica_scipd = 0;
  rt.aica_scilv[0] = rt.aica_scilv[1] = rt.aica_scilv[2] = 0;
  rt.aica_mcieb = rt.aica_mcipd = 0;
  rt.aica_irq_level = 0;
  rt.aica_master_volume = 0;
  rt.aica_master_gain = 0.0;
  rt.aica_mono = false;
  rt.aica_monitor_channel = 0;
  rt.aica_sample_accum = 0;
  arm7_set_fiq_line(rt.arm7, false);
}

}  // namespace maltavane_generated
