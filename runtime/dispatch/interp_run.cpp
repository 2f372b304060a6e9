// The interpreter's run loop: blocks, the tick, delay slots, and the ways
// control leaves for translated code, the dispatcher or an exception.
//
// One loop reaches every instruction. The common integer, memory and branch
// instructions run inline with the PC, the T bit, the instruction counts and
// a pending delayed branch held in locals; the rest go to their named handlers
// with T written back first. T is in SH4Context::sr at every point anything
// outside the loop can look at it: before each call out (memory slow paths,
// handlers, the tick, the dispatcher) and at every exit.
#include <atomic>
#include <cstddef>
#include <mutex>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/memory_inline.h"
#include "runtime/core/memory/utlb.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/core/time/tick.h"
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

// True when every main-path instruction of the block starting at address
// (up to the limit) is read straight from the RAM buffer: both ends lie in
// the same window, which is contiguous.
constexpr bool block_in_main_ram(u32 address) {
  return p1_p2_main_ram(address) && p1_p2_main_ram(address + 2 * (kMaxBlockInstructions - 1));
}
static_assert(block_in_main_ram(0x8C010000u) && block_in_main_ram(0xAFFFFF80u));
static_assert(!block_in_main_ram(0x8FFFFF82u) && !block_in_main_ram(0xAFFFFFFEu) && !block_in_main_ram(0x0C010000u));

inline void put_t(SH4Context& ctx, u32 t) { ctx.sr = (ctx.sr & ~kSrT) | t; }

inline u32 sext8(u8 v) { return static_cast<u32>(static_cast<i8>(v)); }
inline u32 sext16(u16 v) { return static_cast<u32>(static_cast<i16>(v)); }

// A tick at the start of the block at address accepted an interrupt: the
// block is where the guest comes back to.
[[gnu::noinline]] void interrupt_accepted(SH4InterpState& st, u32 address) {
  st.resume_points.insert(address);
  st.stats.irq += 1;
}

// Starts a block at address and charges n cycles (at least 1); true when the
// tick accepted an interrupt. T is in ctx.sr.
bool block_boundary(SH4Context& ctx, DCRuntime& rt, SH4InterpState& st, u32 address, u64 pending) {
  ctx.pc = address;
  rt.cur_block_pc = address;
  st.stats.instructions += pending;
  if (!sh4_charge_block(ctx, rt, pending ? pending : 1)) return false;
  interrupt_accepted(st, address);
  return true;
}

void charge(DCRuntime& rt, SH4InterpState& st, u64 pending) {
  rt.tick_cycles += pending;
  st.stats.instructions += pending;
}

// Jump rule, translated target: a tail call through the dispatcher.
void tail_call(SH4Context& ctx, DCRuntime& rt, SH4InterpState& st, u32 pc, u32 target, u64 pending) {
  st.stats.aot_tail += 1;
  charge(rt, st, pending);
  ctx.pc = pc;
  call_recompiled(ctx, rt, target);
}

// Call rule: every call goes through the dispatcher; true when the callee
// came back normally to ret.
bool call_out(SH4Context& ctx, DCRuntime& rt, SH4InterpState& st, u32 pc, u32 target, u32 ret, u64 pending) {
  st.resume_points.insert(ret);
  charge(rt, st, pending);
  if (interp_target_is_translated(st, rt, target)) st.stats.aot_calls += 1;
  ctx.pc = pc;
  ctx.pr = ret;
  call_recompiled(ctx, rt, target);
  return !rt.exception_taken && ctx.pc == ret;
}

// SLEEP: let device time run in idle steps; true when an interrupt was
// accepted.
bool sleep_steps(SH4Context& ctx, DCRuntime& rt, SH4InterpState& st, u32 next, u64 pending) {
  st.stats.sleep += 1;
  charge(rt, st, pending);
  st.resume_points.insert(next);
  for (u32 i = 0; i < kSleepIdleSteps; ++i) {
    ctx.pc = next;
    rt.cur_block_pc = next;
    if (sh4_charge_block(ctx, rt, kSleepIdleCycles)) {
      st.stats.irq += 1;
      return true;
    }
  }
  return false;
}

// TRAPA: enter the general exception vector; the dispatcher unwinds to it.
void trapa(SH4Context& ctx, DCRuntime& rt, SH4InterpState& st, u32 pc, u32 imm, u64 pending) {
  const u32 next = pc + 2;
  st.stats.trapa += 1;
  charge(rt, st, pending);
  ctx.ssr = ctx.sr;
  ctx.spc = next;
  ctx.sgr = ctx.r[15];
  dc_write32(rt, 0xFF000020u, imm << 2);  // TRA
  dc_write32(rt, 0xFF000024u, 0x160u);    // EXPEVT
  dc_write_sr(ctx, ctx.sr | 0x70000000u);
  ctx.pc = ctx.vbr + 0x100;
  rt.cur_block_pc = ctx.pc;
  rt.exception_taken = 1;
  st.resume_points.insert(next);
}

[[noreturn]] void refuse_slot(SH4Context& ctx, u32 t, u32 pc, u16 op) {
  put_t(ctx, t);
  interp_raise_illegal(pc, op, kIllegalSlot);
}

// The instructions that run inline, name and effect: integer arithmetic,
// logic, shifts and compares with T in a local; loads and stores of every
// addressing mode (@-Rn decrements first, then Rm is read; @Rm+ with m = n
// keeps the loaded value); PC-relative loads from the instruction's own
// address, read at execution time; PR and MAC moves.
#define MLV_INTERP_INLINE_OPS(X)                                                                                       \
  X(Nop)                                                                                                               \
  X(Clrt, t = 0)                                                                                                       \
  X(Sett, t = 1)                                                                                                       \
  X(MovRR, r[n] = r[m])                                                                                                \
  X(Add, r[n] += r[m])                                                                                                 \
  X(Addc, const u32 a = r[n]; const u32 sum = a + r[m]; const u32 res = sum + t; t = (a > sum || sum > res) ? 1u : 0u; \
    r[n] = res)                                                                                                        \
  X(Sub, r[n] -= r[m])                                                                                                 \
  X(Subc, const u32 a = r[n]; const u32 diff = a - r[m]; const u32 res = diff - t;                                     \
    t = (a < diff || diff < res) ? 1u : 0u; r[n] = res)                                                                \
  X(And, r[n] &= r[m])                                                                                                 \
  X(Or, r[n] |= r[m])                                                                                                  \
  X(Xor, r[n] ^= r[m])                                                                                                 \
  X(Tst, t = (r[n] & r[m]) == 0)                                                                                       \
  X(Not, r[n] = ~r[m])                                                                                                 \
  X(Neg, r[n] = 0u - r[m])                                                                                             \
  X(CmpEq, t = r[n] == r[m])                                                                                           \
  X(CmpHs, t = r[n] >= r[m])                                                                                           \
  X(CmpGe, t = static_cast<i32>(r[n]) >= static_cast<i32>(r[m]))                                                       \
  X(CmpHi, t = r[n] > r[m])                                                                                            \
  X(CmpGt, t = static_cast<i32>(r[n]) > static_cast<i32>(r[m]))                                                        \
  X(MulL, ctx.macl = r[n] * r[m])                                                                                      \
  X(ExtsB, r[n] = static_cast<u32>(static_cast<i8>(r[m])))                                                             \
  X(ExtsW, r[n] = static_cast<u32>(static_cast<i16>(r[m])))                                                            \
  X(ExtuB, r[n] = r[m] & 0xFFu)                                                                                        \
  X(ExtuW, r[n] = r[m] & 0xFFFFu)                                                                                      \
  X(MovI, r[n] = static_cast<u32>(sh4_simm8(op)))                                                                      \
  X(AddI, r[n] += static_cast<u32>(sh4_simm8(op)))                                                                     \
  X(CmpEqI, t = r[0] == static_cast<u32>(sh4_simm8(op)))                                                               \
  X(AndI, r[0] &= sh4_imm8(op))                                                                                        \
  X(OrI, r[0] |= sh4_imm8(op))                                                                                         \
  X(TstI, t = (r[0] & sh4_imm8(op)) == 0)                                                                              \
  X(XorI, r[0] ^= sh4_imm8(op))                                                                                        \
  X(Dt, t = --r[n] == 0)                                                                                               \
  X(Movt, r[n] = t)                                                                                                    \
  X(CmpPz, t = static_cast<i32>(r[n]) >= 0)                                                                            \
  X(CmpPl, t = static_cast<i32>(r[n]) > 0)                                                                             \
  X(Shll, t = r[n] >> 31; r[n] <<= 1)                                                                                  \
  X(Shal, t = r[n] >> 31; r[n] <<= 1)                                                                                  \
  X(Shlr, t = r[n] & 1u; r[n] >>= 1)                                                                                   \
  X(Shar, t = r[n] & 1u; r[n] = static_cast<u32>(static_cast<i32>(r[n]) >> 1))                                         \
  X(Rotl, t = r[n] >> 31; r[n] = (r[n] << 1) | t)                                                                      \
  X(Rotr, t = r[n] & 1u; r[n] = (r[n] >> 1) | (t << 31))                                                               \
  X(Rotcl, const u32 v = r[n]; r[n] = (v << 1) | t; t = v >> 31)                                                       \
  X(Rotcr, const u32 v = r[n]; r[n] = (v >> 1) | (t << 31); t = v & 1u)                                                \
  X(Shll2, r[n] <<= 2)                                                                                                 \
  X(Shlr2, r[n] >>= 2)                                                                                                 \
  X(Shll8, r[n] <<= 8)                                                                                                 \
  X(Shlr8, r[n] >>= 8)                                                                                                 \
  X(Shll16, r[n] <<= 16)                                                                                               \
  X(Shlr16, r[n] >>= 16)                                                                                               \
  X(MovBS, st8(r[n], r[m]))                                                                                            \
  X(MovWS, st16(r[n], r[m]))                                                                                           \
  X(MovLS, st32(r[n], r[m]))                                                                                           \
  X(MovBL, r[n] = ld8(r[m]))                                                                                           \
  X(MovWL, r[n] = ld16(r[m]))                                                                                          \
  X(MovLL, r[n] = ld32(r[m]))                                                                                          \
  X(MovBM, r[n] -= 1; st8(r[n], r[m]))                                                                                 \
  X(MovWM, r[n] -= 2; st16(r[n], r[m]))                                                                                \
  X(MovLM, r[n] -= 4; st32(r[n], r[m]))                                                                                \
  X(MovBP, const u32 v = ld8(r[m]); if (m != n) r[m] += 1; r[n] = v)                                                   \
  X(MovWP, const u32 v = ld16(r[m]); if (m != n) r[m] += 2; r[n] = v)                                                  \
  X(MovLP, const u32 v = ld32(r[m]); if (m != n) r[m] += 4; r[n] = v)                                                  \
  X(MovBS4, st8(r[m] + sh4_disp4(op), r[0]))                                                                           \
  X(MovWS4, st16(r[m] + sh4_disp4(op) * 2, r[0]))                                                                      \
  X(MovLS4, st32(r[n] + sh4_disp4(op) * 4, r[m]))                                                                      \
  X(MovBL4, r[0] = ld8(r[m] + sh4_disp4(op)))                                                                          \
  X(MovWL4, r[0] = ld16(r[m] + sh4_disp4(op) * 2))                                                                     \
  X(MovLL4, r[n] = ld32(r[m] + sh4_disp4(op) * 4))                                                                     \
  X(MovBS0, st8(r[n] + r[0], r[m]))                                                                                    \
  X(MovWS0, st16(r[n] + r[0], r[m]))                                                                                   \
  X(MovLS0, st32(r[n] + r[0], r[m]))                                                                                   \
  X(MovBL0, r[n] = ld8(r[m] + r[0]))                                                                                   \
  X(MovWL0, r[n] = ld16(r[m] + r[0]))                                                                                  \
  X(MovLL0, r[n] = ld32(r[m] + r[0]))                                                                                  \
  X(MovBSG, st8(ctx.gbr + sh4_imm8(op), r[0]))                                                                         \
  X(MovWSG, st16(ctx.gbr + sh4_imm8(op) * 2, r[0]))                                                                    \
  X(MovLSG, st32(ctx.gbr + sh4_imm8(op) * 4, r[0]))                                                                    \
  X(MovBLG, r[0] = ld8(ctx.gbr + sh4_imm8(op)))                                                                        \
  X(MovWLG, r[0] = ld16(ctx.gbr + sh4_imm8(op) * 2))                                                                   \
  X(MovLLG, r[0] = ld32(ctx.gbr + sh4_imm8(op) * 4))                                                                   \
  X(MovWI, if (in_slot) st.stats.slot_pc_relative += 1; r[n] = ld16(sh4_pc_word_address(ipc, op)))                     \
  X(MovLI, if (in_slot) st.stats.slot_pc_relative += 1; r[n] = ld32(sh4_pc_long_address(ipc, op)))                     \
  X(Mova, if (in_slot) st.stats.slot_pc_relative += 1; r[0] = sh4_pc_long_address(ipc, op))                            \
  X(StsMacl, r[n] = ctx.macl)                                                                                          \
  X(StsMach, r[n] = ctx.mach)                                                                                          \
  X(StsPr, r[n] = ctx.pr)                                                                                              \
  X(LdsPr, ctx.pr = r[n])                                                                                              \
  X(StsmPr, r[n] -= 4; st32(r[n], ctx.pr))                                                                             \
  X(LdsmPr, const u32 v = ld32(r[n]); r[n] += 4; ctx.pr = v)

void run(SH4Context& ctx, DCRuntime& rt, SH4InterpState& st) {
  st.stats.calls += 1;
  u32 pc = ctx.pc;
  if (block_boundary(ctx, rt, st, pc, 0)) return;

  const InterpHandlerTable& handlers = interp_handler_table();
  const u8* const ram = rt.ram.data();
  u32* const r = ctx.r;
  // Instructions since the last charge (one cycle each; they go to the
  // statistics with the charge). A block runs straight from its start, so
  // its limit of non-slot instructions is an address: block_end.
  u64 pending = 0;
  u32 block_end = pc + 2 * kMaxBlockInstructions;
  // A block that lies in main RAM fetches without a test per address; any
  // other block fetches every instruction at dispatch with the full test.
  // The inline instructions return to dispatch at check_at: the block's end,
  // or the next instruction.
  bool block_in_ram = block_in_main_ram(pc);
  u32 check_at = block_end;
  u32 t = ctx.sr & kSrT;
  // The delayed branch waiting for its slot.
  u32 br_kind = 0;
  u32 br_target = 0;
  u32 br_ret = 0;
  bool br_taken = true;
  BranchOutcome br;
  InterpCpu cpu{&ctx, &rt, &st, 0, false, &br};

  // Memory: main RAM inline; anything else calls out with T in place. Every
  // helper below is inlined, so none of the loop's locals has its address
  // taken and PC, T, the count and the pending branch stay in registers.
#define MLV_INTERP_INLINE __attribute__((always_inline))
  auto ld8 = [&](u32 a) MLV_INTERP_INLINE -> u32 {
    if (!rt.mmu_translation_on && ram_direct(a, 1)) [[likely]]
      return sext8(ram_load<u8>(rt, a));
    put_t(ctx, t);
    return sext8(dc_read8(rt, a));
  };
  auto ld16 = [&](u32 a) MLV_INTERP_INLINE -> u32 {
    if (!rt.mmu_translation_on && ram_direct(a, 2)) [[likely]]
      return sext16(ram_load<u16>(rt, a));
    put_t(ctx, t);
    return sext16(dc_read16(rt, a));
  };
  auto ld32 = [&](u32 a) MLV_INTERP_INLINE -> u32 {
    if (!rt.mmu_translation_on && ram_direct(a, 4)) [[likely]]
      return ram_load<u32>(rt, a);
    put_t(ctx, t);
    return dc_read32_hot(rt, a);
  };
  auto st8 = [&](u32 a, u32 v) MLV_INTERP_INLINE {
    if (!rt.mmu_translation_on && ram_direct(a, 1)) [[likely]]
      return ram_store<u8>(rt, a, static_cast<u8>(v));
    put_t(ctx, t);
    dc_write8(rt, a, static_cast<u8>(v));
  };
  auto st16 = [&](u32 a, u32 v) MLV_INTERP_INLINE {
    if (!rt.mmu_translation_on && ram_direct(a, 2)) [[likely]]
      return ram_store<u16>(rt, a, static_cast<u16>(v));
    put_t(ctx, t);
    dc_write16(rt, a, static_cast<u16>(v));
  };
  auto st32 = [&](u32 a, u32 v) MLV_INTERP_INLINE {
    if (!rt.mmu_translation_on && ram_direct(a, 4)) [[likely]]
      return ram_store<u32>(rt, a, v);
    put_t(ctx, t);
    dc_write32_hot(rt, a, v);
  };
  auto fetch = [&](u32 a) MLV_INTERP_INLINE -> u16 {
    if (p1_p2_main_ram(a)) [[likely]] {
      const u8* p = ram + dc_ram_offset(a);
      return static_cast<u16>(p[0] | (p[1] << 8));
    }
    put_t(ctx, t);
    return dc_read16(rt, a);
  };
  auto fetch_ram = [&](u32 a) MLV_INTERP_INLINE -> u16 {
    const u8* p = ram + dc_ram_offset(a);
    return static_cast<u16>(p[0] | (p[1] << 8));
  };

  // One instruction at ipc; the result codes of the handlers. A delayed
  // branch leaves its kind, target and condition in the br_ locals.
  // clang-format off
  auto exec = [&](u16 op, u32 ipc, bool in_slot) __attribute__((always_inline)) -> u32 {
    // clang-format on
    const unsigned n = sh4_n(op);
    const unsigned m = sh4_m(op);
    auto delayed = [&](u32 kind, u32 target, bool taken) MLV_INTERP_INLINE {
      if (in_slot) refuse_slot(ctx, t, ipc, op);
      br_kind = kind;
      br_target = target;
      br_taken = taken;
      return kExecDelayed;
    };
    auto call = [&](u32 target) MLV_INTERP_INLINE {
      if (in_slot) refuse_slot(ctx, t, ipc, op);
      br_kind = kBranchCall;
      br_target = target;
      br_ret = ipc + 4;
      br_taken = true;
      ctx.pr = br_ret;
      return kExecDelayed;
    };
    switch (static_cast<SH4Op>(kSH4DecodeTable[op])) {
#define MLV_INTERP_CASE(name, ...) \
  case SH4Op::name: {              \
    __VA_ARGS__;                   \
  }                                \
    return kExecNext;
      MLV_INTERP_INLINE_OPS(MLV_INTERP_CASE)
#undef MLV_INTERP_CASE

      // Branches: the condition and target are taken before any slot.
      case SH4Op::Bt:
        if (in_slot) refuse_slot(ctx, t, ipc, op);
        br_target = sh4_branch8_target(ipc, op);
        br_taken = t != 0;
        return kExecBranch;
      case SH4Op::Bf:
        if (in_slot) refuse_slot(ctx, t, ipc, op);
        br_target = sh4_branch8_target(ipc, op);
        br_taken = t == 0;
        return kExecBranch;
      case SH4Op::Bts: return delayed(kBranchConditional, sh4_branch8_target(ipc, op), t != 0);
      case SH4Op::Bfs: return delayed(kBranchConditional, sh4_branch8_target(ipc, op), t == 0);
      case SH4Op::Bra: return delayed(kBranchJump, sh4_branch12_target(ipc, op), true);
      case SH4Op::Braf: return delayed(kBranchJump, r[n] + ipc + 4, true);
      case SH4Op::Jmp: return delayed(kBranchJump, r[n], true);
      case SH4Op::Rts: return delayed(kBranchRts, ctx.pr, true);
      case SH4Op::Bsr: return call(sh4_branch12_target(ipc, op));
      case SH4Op::Bsrf: return call(r[n] + ipc + 4);
      case SH4Op::Jsr: return call(r[n]);

      default: {
        put_t(ctx, t);
        cpu.pc = ipc;
        cpu.in_slot = in_slot;
        const u32 res = handlers[kSH4DecodeTable[op]](cpu, op);
        t = ctx.sr & kSrT;
        if (res == kExecDelayed) {
          br_kind = br.kind;
          br_target = br.target;
          br_ret = br.return_address;
          br_taken = br.taken != 0;
        }
        return res;
      }
    }
  };

  // Block boundary at address, the steps of block_boundary inline; T goes
  // to SR just before a tick, the only thing here that can look at it. True
  // when the run ends.
  auto boundary = [&](u32 address) MLV_INTERP_INLINE {
    ctx.pc = address;
    rt.cur_block_pc = address;
    st.stats.instructions += pending;
    const u64 cycles = pending ? pending : 1;
    pending = 0;
    block_end = address + 2 * kMaxBlockInstructions;
    block_in_ram = block_in_main_ram(address);
    bool ticked = false;
    const bool taken = sh4_charge_block(ctx, rt, cycles, [&] {
      put_t(ctx, t);
      ticked = true;
    });
    if (!ticked) [[likely]]
      return false;
    t = ctx.sr & kSrT;
    if (taken) interrupt_accepted(st, address);
    return taken;
  };
  // The translated-target cache's hit inline, the rest out of line.
  auto translated = [&](u32 target) MLV_INTERP_INLINE {
    const SH4InterpTranslatedSlot& slot = st.translated_cache[(target >> 1) & 0xFFFu];
    if (slot.guest_pc == target) [[likely]]
      return slot.translated != 0;
    return interp_target_is_translated(st, rt, target);
  };
  // Jump rule; true when the run ends.
  auto jump = [&](u32 target) MLV_INTERP_INLINE {
    if (translated(target)) {
      put_t(ctx, t);
      const u64 p = pending;
      pending = 0;
      tail_call(ctx, rt, st, pc, target, p);
      return true;
    }
    pc = target;
    return boundary(target);
  };
  // Leaving the run: the instructions not yet charged still count as executed.
  auto leave = [&]() MLV_INTERP_INLINE {
    put_t(ctx, t);
    charge(rt, st, pending);
    pending = 0;
  };

  // The main path dispatches threaded: each inline instruction ends in its
  // own fetch and indirect jump, which the host predicts far better than one
  // jump shared by all, and the branches have their own entries. A delay
  // slot dispatches through its own table: the inline instructions have a
  // slot entry each, which ends in the branch. Everything else goes through
  // exec.
  static void* labels[kSH4OpCount];
  static void* slot_labels[kSH4OpCount];
  static std::atomic<bool> labels_ready{false};
  if (!labels_ready.load(std::memory_order_acquire)) {
    static std::mutex labels_lock;
    const std::lock_guard<std::mutex> hold(labels_lock);
    if (!labels_ready.load(std::memory_order_relaxed)) {
      for (void*& l : labels) l = &&generic;
      for (void*& l : slot_labels) l = &&slot_generic;
#define MLV_INTERP_LABEL_SET(name, ...) labels[static_cast<std::size_t>(SH4Op::name)] = &&op_##name;
#define MLV_INTERP_SLOT_LABEL_SET(name, ...) slot_labels[static_cast<std::size_t>(SH4Op::name)] = &&slot_##name;
      MLV_INTERP_INLINE_OPS(MLV_INTERP_LABEL_SET)
      MLV_INTERP_INLINE_OPS(MLV_INTERP_SLOT_LABEL_SET)
#undef MLV_INTERP_SLOT_LABEL_SET
      MLV_INTERP_LABEL_SET(Bt)
      MLV_INTERP_LABEL_SET(Bf)
      MLV_INTERP_LABEL_SET(Bts)
      MLV_INTERP_LABEL_SET(Bfs)
      MLV_INTERP_LABEL_SET(Bra)
      MLV_INTERP_LABEL_SET(Braf)
      MLV_INTERP_LABEL_SET(Jmp)
      MLV_INTERP_LABEL_SET(Rts)
      MLV_INTERP_LABEL_SET(Bsr)
      MLV_INTERP_LABEL_SET(Bsrf)
      MLV_INTERP_LABEL_SET(Jsr)
#undef MLV_INTERP_LABEL_SET
      labels_ready.store(true, std::memory_order_release);
    }
  }
  const bool in_slot = false;  // the main path, as the inline instructions read it
  u16 op = 0;

  try {
  dispatch:
    if (pc == block_end && boundary(pc)) return;
    op = fetch(pc);
    pending += 1;
    check_at = block_in_ram ? block_end : pc + 2;
    goto* labels[kSH4DecodeTable[op]];

#define MLV_INTERP_LABEL(name, ...)                \
  op_##name : {                                    \
    [[maybe_unused]] const unsigned n = sh4_n(op); \
    [[maybe_unused]] const unsigned m = sh4_m(op); \
    [[maybe_unused]] const u32 ipc = pc;           \
    __VA_ARGS__;                                   \
  }                                                \
  pc += 2;                                         \
  if (pc == check_at) goto dispatch;               \
  op = fetch_ram(pc);                              \
  pending += 1;                                    \
  goto* labels[kSH4DecodeTable[op]];
    MLV_INTERP_INLINE_OPS(MLV_INTERP_LABEL)
#undef MLV_INTERP_LABEL

    // Branches on the main path. BT and BF end the block at once; the
    // delayed ones take their condition and target (and a call its PR)
    // before the slot runs.
  op_Bt:
    if (t) {
      if (jump(sh4_branch8_target(pc, op))) return;
    } else {
      pc += 2;
      if (boundary(pc)) return;
    }
    goto dispatch;
  op_Bf:
    if (!t) {
      if (jump(sh4_branch8_target(pc, op))) return;
    } else {
      pc += 2;
      if (boundary(pc)) return;
    }
    goto dispatch;
  op_Bts:
    br_kind = kBranchConditional;
    br_target = sh4_branch8_target(pc, op);
    br_taken = t != 0;
    goto delayed;
  op_Bfs:
    br_kind = kBranchConditional;
    br_target = sh4_branch8_target(pc, op);
    br_taken = t == 0;
    goto delayed;
  op_Bra:
    br_kind = kBranchJump;
    br_target = sh4_branch12_target(pc, op);
    br_taken = true;
    goto delayed;
  op_Braf:
    br_kind = kBranchJump;
    br_target = r[sh4_n(op)] + pc + 4;
    br_taken = true;
    goto delayed;
  op_Jmp:
    br_kind = kBranchJump;
    br_target = r[sh4_n(op)];
    br_taken = true;
    goto delayed;
  op_Rts:
    br_kind = kBranchRts;
    br_target = ctx.pr;
    br_taken = true;
    goto delayed;
  op_Bsr:
    br_target = sh4_branch12_target(pc, op);
    goto call;
  op_Bsrf:
    br_target = r[sh4_n(op)] + pc + 4;
    goto call;
  op_Jsr:
    br_target = r[sh4_n(op)];
  call:
    br_kind = kBranchCall;
    br_ret = pc + 4;
    br_taken = true;
    ctx.pr = br_ret;
    goto delayed;

  generic : {
    const u32 result = exec(op, pc, false);
    if (result == kExecNext) [[likely]] {
      pc += 2;
      goto dispatch;
    }
    switch (result) {
      case kExecBranch:
        if (br_taken) {
          if (jump(br_target)) return;
        } else {
          pc += 2;
          if (boundary(pc)) return;
        }
        goto dispatch;
      case kExecSleep: {
        put_t(ctx, t);
        const u32 next = pc + 2;
        const u64 p = pending;
        pending = 0;
        const bool taken = sleep_steps(ctx, rt, st, next, p);
        t = ctx.sr & kSrT;
        if (taken) return;
        pc = next;
        if (boundary(next)) return;
        goto dispatch;
      }
      case kExecTrapa: {
        const u64 p = pending;
        pending = 0;
        trapa(ctx, rt, st, pc, br.trap_number, p);
        return;
      }
      default: break;
    }
    goto delayed;
  }

    // A delayed branch: the slot runs first, then the branch takes effect.
  delayed:
    op = fetch(pc + 2);
    pending += 1;
    goto* slot_labels[kSH4DecodeTable[op]];

#define MLV_INTERP_SLOT_LABEL(name, ...)            \
  slot_##name : {                                   \
    [[maybe_unused]] const unsigned n = sh4_n(op);  \
    [[maybe_unused]] const unsigned m = sh4_m(op);  \
    [[maybe_unused]] const u32 ipc = pc + 2;        \
    [[maybe_unused]] constexpr bool in_slot = true; \
    __VA_ARGS__;                                    \
  }                                                 \
  goto slot_done;
    MLV_INTERP_INLINE_OPS(MLV_INTERP_SLOT_LABEL)
#undef MLV_INTERP_SLOT_LABEL

  slot_generic:
    if (exec(op, pc + 2, true) != kExecNext) refuse_slot(ctx, t, pc + 2, op);
  slot_done : {
    switch (br_kind) {
      case kBranchJump:
        if (jump(br_target)) return;
        break;
      case kBranchConditional:
        if (br_taken) {
          if (jump(br_target)) return;
        } else {
          pc += 4;
          if (boundary(pc)) return;
        }
        break;
      case kBranchCall: {
        put_t(ctx, t);
        const u64 p = pending;
        pending = 0;
        const bool back = call_out(ctx, rt, st, pc, br_target, br_ret, p);
        t = ctx.sr & kSrT;
        if (!back) return;
        pc = br_ret;
        if (boundary(pc)) return;
        break;
      }
      case kBranchRte:
        // Target SPC, then SR := SSR (the bank exchange with it), both read
        // after the slot.
        leave();
        ctx.pc = ctx.spc;
        dc_write_sr(ctx, ctx.ssr);
        rt.cur_block_pc = ctx.pc;
        return;
      default:  // RTS
        leave();
        ctx.pc = br_target;
        rt.cur_block_pc = br_target;
        return;
    }
    goto dispatch;
  }
  } catch (...) {
    // An instruction that throws still counts as executed; T is in place.
    st.stats.instructions += pending;
    throw;
  }
}

#undef MLV_INTERP_INLINE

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
  // This thread's MMU copy becomes this machine's: the memory map's slow
  // paths translate with it, and another machine may have used it last.
  dc_mmu_bind(rt);
  dc_sync_host_fpu_mode(ctx.fpscr);
  try {
    run(ctx, rt, st);
  } catch (const IllegalInstruction& e) {
    const std::string text = e.what();
    if (text.find(" | entry ") != std::string::npos) throw;
    throw IllegalInstruction(text + " | entry " + interp_hex8(entry_pc) + " reached from " +
                             interp_hex8(entry_block_pc) +
                             " (interpreted; the guest may have jumped through a corrupted pointer)");
  }
}

}  // namespace maltavane_generated
