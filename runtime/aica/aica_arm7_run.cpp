// The sound CPU's run loop: steps the interpreter on the machine's bus, charges
// every instruction to the AICA timers as one cycle, and recognises polling
// loops (load, compare, branch back) so that idle time can be skipped to the
// next timer event in one jump.
#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>

#include "runtime/aica/aica_services.h"
#include "runtime/aica/arm7_bus.h"
#include "runtime/aica/arm7_core.h"
#include "runtime/aica/arm7_exec.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/time/arm7_view.h"
#include "runtime/pvr/pvr_services.h"

namespace maltavane_generated {
namespace {

using maltavane::arm7_exec::block_at;
using maltavane::arm7_exec::block_can_run;
using maltavane::arm7_exec::block_table;
using maltavane::arm7_exec::BlockTable;
using maltavane::arm7_exec::kBlockMax;
using maltavane::arm7_exec::run_block;

constexpr u64 kSliceSteps = 4096;
constexpr u32 kNoLoop = 0xFFFFFFFFu;
constexpr u64 kPumpEverySlices = 32;

bool lines_high(const ARM7Context& a) { return a.fiq_line || a.irq_line; }

// The highest instruction address inside sound RAM among the words from
// `first` to `last` (a straight run of at least one).
void note_pc_high(DCRuntime& rt, u32 first, u32 last) {
  if (first > kARM7SoundRamMask) return;
  const u32 top = last > kARM7SoundRamMask ? kARM7SoundRamMask & ~3u : last;
  if (top > rt.arm7_pc_high) rt.arm7_pc_high = top;
}

u32 ram_word(const DCRuntime& rt, u32 at) {
  const u8* p = rt.aica_ram.data() + at;
  return u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24);
}

// LDR Rd, [Rn]; CMP with Rd as an operand; Bcc back to the load.
bool is_polling_loop(const DCRuntime& rt, u32 e) {
  if (rt.aica_ram.size() <= kARM7SoundRamMask || e > kARM7SoundRamMask - 11) return false;
  const u32 load = ram_word(rt, e);
  const u32 cmp = ram_word(rt, e + 4);
  const u32 branch = ram_word(rt, e + 8);
  if ((load & 0x03700FFFu) != 0x01100000u || ((load >> 26) & 3) != 1) return false;
  const u32 rd = (load >> 12) & 15;
  if (((cmp >> 26) & 3) != 0 || ((cmp >> 21) & 15) != 10 || (cmp & 0x02100010u) != 0x00100000u) return false;
  if (((cmp >> 16) & 15) != rd && (cmp & 15) != rd) return false;
  const u32 cond = branch >> 28;
  return cond < 14 && (branch & 0x0F000000u) == 0x0A000000u && (branch & 0x00FFFFFFu) == 0x00FFFFFCu;
}

void check_polling_loop(DCRuntime& rt, u32 b, u32 e, bool executed) {
  if (executed && e < b && is_polling_loop(rt, e)) {
    if (static_cast<i32>(e) == rt.arm7_idle_loop_pc) {
      if (rt.arm7_idle_hits >= 1) arm7_set_idle(rt, arm7_sh4_write_count(rt));
      rt.arm7_idle_hits += 1;
    } else {
      rt.arm7_idle_loop_pc = static_cast<i32>(e);
      rt.arm7_idle_hits = 1;
    }
    return;
  }
  if (rt.arm7_idle_loop_pc != -1) {
    const u32 head = static_cast<u32>(rt.arm7_idle_loop_pc);
    if (e < head || e > head + 8) arm7_clear_idle(rt);
  }
}

// Skips idle time up to the next timer event within `budget`; returns the
// cycles skipped.
u64 skip_idle(DCRuntime& rt, u64 budget) {
  if (!rt.arm7_idle_flag || lines_high(rt.arm7) || budget == 0) return 0;
  const u64 m = std::min(aica_cycles_to_timer_event(rt), budget);
  if (m == 0) return 0;
  aica_advance_timers(rt, m);
  rt.arm7_idle_skipped += m;
  aica_update_fiq(rt);
  if (lines_high(rt.arm7)) arm7_clear_idle(rt);
  return m;
}

// Runs the sound CPU for `budget` AICA cycles: idle stretches are skipped, the
// rest goes in slices of at most 4,096 steps. With `pump`, the live window's
// messages are pumped after every 32nd slice.
void run_budget(DCRuntime& rt, u64 budget, bool pump) {
  u64 slices = 0;
  while (budget > 0 && arm7_can_run(rt)) {
    aica_update_fiq(rt);
    if (rt.arm7_idle_flag && arm7_sh4_write_count(rt) != rt.arm7_idle_write_mark) arm7_clear_idle(rt);
    if (const u64 m = skip_idle(rt, budget); m > 0) {
      budget -= m;
      continue;
    }
    const u64 r = aica_run_arm7(rt, std::min(budget, kSliceSteps));
    if (r == 0) break;
    budget -= std::min(r, budget);
    if (pump && ++slices % kPumpEverySlices == 0) pvr_pump_window_messages(rt, false);
  }
}

// The run loop's bus. Aligned sound-RAM accesses are made here; everything
// else goes to the machine's bus, and a register access first charges the
// timers with the instructions run so far in the batch (the register then
// reads and acts on the time it would have had) and ends the batch.
static_assert(std::endian::native == std::endian::little, "sound RAM words are copied as host words");

class RunBus {
 public:
  explicit RunBus(DCRuntime& rt)
      : rt_(rt),
        slow_(rt),
        ram_(rt.aica_ram.size() == std::size_t{kARM7SoundRamMask} + 1 ? rt.aica_ram.data() : nullptr) {}

  void begin() {
    pending_ = 0;
    touched_ = false;
  }
  void charge(u64 cycles) { pending_ += cycles; }
  u64 pending() const { return pending_; }
  bool touched() const { return touched_; }
  // The timers' charge runs the sample clock and so the mixer, whose errors
  // (the capture limit, a failed output worker) end the run, not the core.
  void flush() {
    const u64 c = pending_;
    pending_ = 0;
    try {
      aica_advance_timers(rt_, c);
    } catch (...) {
      throw maltavane::ARM7HostError{std::current_exception()};
    }
  }

  u32 read8(u32 a) {
    if (ram_ && !arm7_bus_is_register(a)) return ram_[arm7_bus_ram_index(a)];
    return reg([&] { return slow_.read8(a); });
  }
  u32 read16(u32 a) {
    if (ram_ && (a & 1) == 0 && !arm7_bus_is_register(a)) {
      const u8* p = ram_ + arm7_bus_ram_index(a);
      return u32{p[0]} | (u32{p[1]} << 8);
    }
    return reg([&] { return slow_.read16(a); });
  }
  u32 read32(u32 a) {
    if (ram_ && (a & 3) == 0 && !arm7_bus_is_register(a)) {
      u32 v;
      std::memcpy(&v, ram_ + arm7_bus_ram_index(a), 4);
      return v;
    }
    return reg([&] { return slow_.read32(a); });
  }
  void write8(u32 a, u8 v) {
    if (ram_ && !arm7_bus_is_register(a)) {
      ram_[arm7_bus_ram_index(a)] = v;
      return;
    }
    reg([&] {
      slow_.write8(a, v);
      return 0u;
    });
  }
  void write16(u32 a, u16 v) {
    if (ram_ && (a & 1) == 0 && !arm7_bus_is_register(a)) {
      u8* p = ram_ + arm7_bus_ram_index(a);
      p[0] = static_cast<u8>(v);
      p[1] = static_cast<u8>(v >> 8);
      return;
    }
    reg([&] {
      slow_.write16(a, v);
      return 0u;
    });
  }
  void write32(u32 a, u32 v) {
    if (ram_ && (a & 3) == 0 && !arm7_bus_is_register(a)) {
      std::memcpy(ram_ + arm7_bus_ram_index(a), &v, 4);
      return;
    }
    reg([&] {
      slow_.write32(a, v);
      return 0u;
    });
  }

 private:
  // Unaligned RAM accesses (each byte wraps on its own) and registers; a
  // register reached by such an access also charges the timers first.
  template <class Access>
  u32 reg(Access access) {
    if (pending_ != 0) flush();
    touched_ = true;
    return access();
  }

  DCRuntime& rt_;
  AICAARM7Bus slow_;
  u8* ram_;
  u64 pending_ = 0;
  bool touched_ = false;
};

}  // namespace

// One run of up to `count` units; aica_run_arm7 below checks the core can run.
static u64 run_arm7(DCRuntime& rt, u64 count) {
  ARM7Context& cpu = rt.arm7;
  RunBus bus(rt);
  ARM7StepResult step;
  BlockTable& blocks = block_table();
  u64 units = 0;
  bool ok = true;
  while (ok && units < count) {
    if (cpu.halted) break;
    aica_update_fiq(rt);
    if (lines_high(cpu)) arm7_clear_idle(rt);
    // A batch of steps in which nothing the timers or the mixer do can be
    // seen: they are charged together when it ends, or earlier when an
    // instruction reaches a register. Idle detection keeps to single steps.
    const u64 steps = count - units;
    const u64 horizon = rt.arm7_idle_flag ? 1 : std::min(steps, aica_cycles_to_next_event(rt));
    bus.begin();
    u64 n = 0;
    while (true) {
      if (!rt.arm7_idle_flag && block_can_run(cpu)) {
        // The same duties as after a single step, word by word.
        bool stop = false;
        const auto after = [&](u32 a, u32 w) {
          if (w == 0) [[unlikely]] {
            rt.arm7_zero_opcodes += 1;
            rt.arm7_zero_run += 1;
            rt.arm7_zero_run_max = std::max(rt.arm7_zero_run_max, rt.arm7_zero_run);
          } else if (rt.arm7_zero_run != 0) [[unlikely]] {
            rt.arm7_zero_run = 0;
          }
          bus.charge(1);
          stop = bus.touched();
          if (bus.pending() >= horizon) {
            bus.flush();
            stop = true;
          }
          // A word that runs on to the next, away from any loop seen, leaves
          // the loop detector as it is; only the detector sets the idle flag.
          const u32 e = cpu.r[15] & ~3u;
          if (e < a || rt.arm7_idle_loop_pc != -1) [[unlikely]] {
            check_polling_loop(rt, a, e, true);
            stop = stop || rt.arm7_idle_flag;
          }
          return stop;
        };
        const u64 left = steps - n;
        const u32 limit = left < kBlockMax ? static_cast<u32>(left) : kBlockMax;
        const u32 first = cpu.r[15] & ~3u;
        const u32 ran = run_block(cpu, bus, block_at(blocks, first), limit, step, after);
        n += ran;
        // The words were attempted at rising addresses from the first, the
        // one that stopped the core included (a block runs a word or stops).
        note_pc_high(rt, first, first + 4 * (ran + (cpu.halted ? 1 : 0) - 1));
        if (cpu.halted) {
          ok = false;
          break;
        }
        if (stop || n >= steps) break;
        continue;
      }
      const u32 b = cpu.r[15] & ~3u;
      if (b <= kARM7SoundRamMask && b > rt.arm7_pc_high) rt.arm7_pc_high = b;
      const u64 before = cpu.instructions;
      if (maltavane::arm7_exec::step_into(cpu, bus, step) != maltavane::kARM7StepOk) {
        ok = false;
        break;
      }
      const bool ran = cpu.instructions != before;
      if (ran) {
        if (step.opcode == 0) [[unlikely]] {
          rt.arm7_zero_opcodes += 1;
          rt.arm7_zero_run += 1;
          rt.arm7_zero_run_max = std::max(rt.arm7_zero_run_max, rt.arm7_zero_run);
        } else if (rt.arm7_zero_run != 0) [[unlikely]] {
          rt.arm7_zero_run = 0;
        }
        bus.charge(1);
      }
      if (bus.pending() >= horizon) bus.flush();
      check_polling_loop(rt, b, cpu.r[15] & ~3u, ran);
      n += 1;
      if (n >= steps || bus.pending() == 0 || bus.touched() || rt.arm7_idle_flag) break;
    }
    bus.flush();
    units += n;
    if (ok && rt.arm7_idle_flag) {
      if (units >= count) break;
      units += skip_idle(rt, count - units);
    }
  }
  rt.arm7_runs += 1;
  if (step.status == maltavane::kARM7StepUnsupported || step.status == maltavane::kARM7StepBusFault) {
    rt.arm7_faults += 1;
    rt.arm7_stop_reason = step.message;
  }
  return units;
}

u64 aica_run_arm7(DCRuntime& rt, u64 count) {
  if (!arm7_can_run(rt) || count == 0) return 0;
  try {
    return run_arm7(rt, count);
  } catch (const maltavane::ARM7HostError& e) {
    rt.arm7_runs += 1;
    std::rethrow_exception(e.error);
  }
}

u64 dc_aica_run_arm7(DCRuntime& rt, u64 count) { return aica_run_arm7(rt, count); }

// The host-paced clock's skip of idle time: the timers and the device clock
// advance, the sound CPU does not step.
void aica_host_fast_forward_timers(DCRuntime& rt, u64 aica_cycles) {
  rt.aica_cycles += aica_cycles;
  aica_advance_timers(rt, aica_cycles);
  rt.arm7_idle_skipped += aica_cycles;
  rt.host_aica_ff_cycles += aica_cycles;
}

void device_clock_run_arm7(DCRuntime& rt, u64 aica_cycles) {
  if (aica_cycles == 0) return;
  rt.aica_cycles += aica_cycles;
  run_budget(rt, aica_cycles, true);
}

void aica_tick_arm7(DCRuntime& rt, u64 sh4_cycles) {
  if (!arm7_can_run(rt)) return;
  const u64 d = rt.aica_sh4_div == 0 ? 1 : rt.aica_sh4_div;
  const unsigned __int128 acc = static_cast<unsigned __int128>(rt.aica_sh4_div_carry) + sh4_cycles;
  rt.aica_sh4_div_carry = static_cast<u64>(acc % d);
  const unsigned __int128 steps = acc / d;
  run_budget(rt, steps > ~0ull ? ~0ull : static_cast<u64>(steps), false);
}

}  // namespace maltavane_generated
