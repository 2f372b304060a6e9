// The interpreter's run loop: blocks, the tick, delay slots, and the ways
// control leaves for translated code, the dispatcher or an exception.
#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/core/tick.h"
#include "runtime/dispatch/dispatcher.h"
#include "runtime/dispatch/interp_internal.h"
#include "runtime/dispatch/sh4_semantics.h"
#include "runtime/dispatch/target_registry.h"

namespace maltavane_generated {
namespace {

constexpr u32 kMaxBlockInstructions = 64;
constexpr u32 kSleepIdleSteps = 0x40000;
constexpr u64 kSleepIdleCycles = 512;

// P1 and P2 code in main RAM is read straight from the RAM buffer: one test
// of bits 31-30 (P1 or P2) and 28-26 (main RAM in the 29-bit space).
constexpr bool p1_p2_main_ram(u32 pc) { return (pc & 0xDC000000u) == 0x8C000000u; }
static_assert(p1_p2_main_ram(0x8C000000u) && p1_p2_main_ram(0xAFFFFFFEu) && p1_p2_main_ram(0xAC010000u));
static_assert(!p1_p2_main_ram(0x0C010000u) && !p1_p2_main_ram(0xCC010000u) && !p1_p2_main_ram(0x8BFFFFFEu) &&
              !p1_p2_main_ram(0x90000000u) && !p1_p2_main_ram(0xEC000000u));

inline u16 fetch(DCRuntime& rt, const u8* ram, u32 pc) {
  if (p1_p2_main_ram(pc)) {
    const u8* p = ram + dc_ram_offset(pc);
    return static_cast<u16>(p[0] | (p[1] << 8));
  }
  return dc_read16(rt, pc);
}

class InterpRun {
 public:
  InterpRun(SH4Context& ctx, DCRuntime& rt, SH4InterpState& st) : ctx_(ctx), rt_(rt), st_(st) {}
  // An instruction that throws still counts as executed.
  ~InterpRun() { st_.stats.instructions += pending_; }
  InterpRun(const InterpRun&) = delete;
  InterpRun& operator=(const InterpRun&) = delete;

  void run();

 private:
  // Starts a block at address and charges the cycles since the last charge;
  // true when the tick accepted an interrupt.
  bool block_boundary(u32 address) {
    ctx_.pc = address;
    rt_.cur_block_pc = address;
    const u64 n = pending_ ? pending_ : 1;
    st_.stats.instructions += pending_;
    pending_ = 0;
    in_block_ = 0;
    if (!sh4_charge_block(ctx_, rt_, n)) return false;
    st_.resume_points.insert(address);
    st_.stats.irq += 1;
    return true;
  }

  void charge_pending() {
    rt_.tick_cycles += pending_;
    st_.stats.instructions += pending_;
    pending_ = 0;
  }

  // Jump rule: translated targets are tail calls through the dispatcher;
  // anything else goes on here. False when the run ends.
  bool jump(u32& pc, u32 target) {
    if (interp_target_is_translated(st_, rt_, target)) {
      st_.stats.aot_tail += 1;
      charge_pending();
      ctx_.pc = pc;
      call_recompiled(ctx_, rt_, target);
      return false;
    }
    pc = target;
    return !block_boundary(target);
  }

  // Call rule: every call goes through the dispatcher; false when the callee
  // did not come back normally or an interrupt was accepted on return.
  bool call(u32& pc, u32 target, u32 ret) {
    st_.resume_points.insert(ret);
    charge_pending();
    if (interp_target_is_translated(st_, rt_, target)) st_.stats.aot_calls += 1;
    ctx_.pc = pc;
    ctx_.pr = ret;
    call_recompiled(ctx_, rt_, target);
    if (rt_.exception_taken || ctx_.pc != ret) return false;
    pc = ret;
    return !block_boundary(ret);
  }

  // SLEEP: let device time run in idle steps until an interrupt is accepted.
  bool sleep(u32& pc) {
    const u32 next = pc + 2;
    st_.stats.sleep += 1;
    charge_pending();
    st_.resume_points.insert(next);
    for (u32 i = 0; i < kSleepIdleSteps; ++i) {
      ctx_.pc = next;
      rt_.cur_block_pc = next;
      if (sh4_charge_block(ctx_, rt_, kSleepIdleCycles)) {
        st_.stats.irq += 1;
        return false;
      }
    }
    pc = next;
    return !block_boundary(next);
  }

  // TRAPA: enter the general exception vector; the dispatcher unwinds to it.
  void trapa(u32 pc, u32 imm) {
    const u32 next = pc + 2;
    st_.stats.trapa += 1;
    charge_pending();
    ctx_.ssr = ctx_.sr;
    ctx_.spc = next;
    ctx_.sgr = ctx_.r[15];
    dc_write32(rt_, 0xFF000020u, imm << 2);  // TRA
    dc_write32(rt_, 0xFF000024u, 0x160u);    // EXPEVT
    dc_write_sr(ctx_, ctx_.sr | 0x70000000u);
    ctx_.pc = ctx_.vbr + 0x100;
    rt_.cur_block_pc = ctx_.pc;
    rt_.exception_taken = 1;
    st_.resume_points.insert(next);
  }

  SH4Context& ctx_;
  DCRuntime& rt_;
  SH4InterpState& st_;
  // Instructions since the last charge: one cycle each, and the count of
  // executed instructions goes to the statistics with the charge.
  u64 pending_ = 0;
  u32 in_block_ = 0;
};

void InterpRun::run() {
  st_.stats.calls += 1;
  u32 pc = ctx_.pc;
  if (block_boundary(pc)) return;

  const InterpHandlerTable& handlers = interp_handler_table();
  const u8* ram = rt_.ram.data();
  BranchOutcome br;
  BranchOutcome slot_br;
  InterpCpu cpu{&ctx_, &rt_, &st_, 0, false, &br};

  for (;;) {
    if (in_block_ >= kMaxBlockInstructions && block_boundary(pc)) return;
    const u16 op = fetch(rt_, ram, pc);
    in_block_ += 1;
    pending_ += 1;
    cpu.pc = pc;
    const u32 result = handlers[kSH4DecodeTable[op]](cpu, op);
    if (result == kExecNext) {
      pc += 2;
      continue;
    }
    switch (result) {
      case kExecBranch:
        if (br.taken) {
          if (!jump(pc, br.target)) return;
        } else {
          pc += 2;
          if (block_boundary(pc)) return;
        }
        continue;
      case kExecSleep:
        if (!sleep(pc)) return;
        continue;
      case kExecTrapa: trapa(pc, br.trap_number); return;
      default: break;
    }

    // A delayed branch: the slot runs first, then the branch takes effect.
    const u32 slot_pc = pc + 2;
    const u16 slot_op = fetch(rt_, ram, slot_pc);
    pending_ += 1;
    InterpCpu slot{&ctx_, &rt_, &st_, slot_pc, true, &slot_br};
    if (handlers[kSH4DecodeTable[slot_op]](slot, slot_op) != kExecNext)
      interp_raise_illegal(slot_pc, slot_op, kIllegalSlot);
    switch (br.kind) {
      case kBranchJump:
        if (!jump(pc, br.target)) return;
        break;
      case kBranchConditional:
        if (br.taken) {
          if (!jump(pc, br.target)) return;
        } else {
          pc += 4;
          if (block_boundary(pc)) return;
        }
        break;
      case kBranchCall:
        if (!call(pc, br.target, br.return_address)) return;
        break;
      default:  // RTS, RTE
        charge_pending();
        ctx_.pc = br.target;
        rt_.cur_block_pc = br.target;
        return;
    }
  }
}

}  // namespace

bool interp_target_is_translated(SH4InterpState& st, DCRuntime& rt, u32 target) {
  SH4InterpTranslatedSlot& slot = st.translated_cache[(target >> 1) & 0xFFFu];
  if (slot.guest_pc == target) return slot.translated != 0;
  const auto it = rt.target_map.find(dc_canonical_code_target(rt, target));
  const bool translated = it != rt.target_map.end() && it->second != nullptr && it->second != dc_sh4_interp_function;
  slot.guest_pc = target;
  slot.translated = translated ? 1 : 0;
  return translated;
}

void dc_sh4_interp_function(SH4Context& ctx, DCRuntime& rt) {
  SH4InterpState& st = interp_state_for(rt);
  const u32 entry_pc = ctx.pc;
  const u32 entry_block_pc = rt.cur_block_pc;
  dc_sync_host_fpu_mode(ctx.fpscr);
  try {
    InterpRun(ctx, rt, st).run();
  } catch (const IllegalInstruction& e) {
    const std::string text = e.what();
    if (text.find(" | entry ") != std::string::npos) throw;
    throw IllegalInstruction(text + " | entry " + interp_hex8(entry_pc) + " reached from " +
                             interp_hex8(entry_block_pc) +
                             " (interpreted; the guest may have jumped through a corrupted pointer)");
  }
}

}  // namespace maltavane_generated
