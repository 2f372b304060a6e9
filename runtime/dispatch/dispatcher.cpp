// The guest routine dispatcher: the dispatch cache in front of the target
// map, mirror and relocation resolution, patch libraries and the interpreter
// behind it.
#include "runtime/dispatch/dispatcher.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "runtime/core/bios/ipbin_guard.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/diag/trace.h"
#include "runtime/core/env_flag.h"
#include "runtime/core/log.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/missing_target.h"
#include "runtime/dispatch/native_patches.h"
#include "runtime/dispatch/target_registry.h"

namespace maltavane_generated {
namespace {

// Turns a guest address into a host routine, runs it and then settles the guest PC. A call first
// tries the runtime's direct-mapped cache, by a short path while tracing, audit and relocation are
// inactive and by a longer one otherwise. A miss goes through learned relocations, mirrors and
// patch libraries down to the interpreter, and the answer is cached. The relocation window in the
// runtime belongs to the routine now running, so the longer path saves it, sets it for the callee
// and restores it on return or throw, recomputing the dispatch flags each time.
std::atomic<u32> g_odd_target_dumps{0};

void bind_relocation(DCRuntime& rt, u32 target, u32 template_pc, const char* label) {
  dc_code_binding_remember(rt, target);
  rt.code_reloc_binds += 1;
  // try_emplace leaves an existing alias in place, so a repeated bind to the same template ends
  // here without a trace line, though it has already been counted in code_reloc_binds.
  auto [it, inserted] = rt.code_template_map.try_emplace(target, template_pc);
  if (!inserted && it->second == template_pc) return;
  it->second = template_pc;
  if (code_reloc_trace_enabled()) dc_log_eprintf("%s%08X -> template 0x%08X\n", label, target, template_pc);
}

// dc_canonical_code_target without the learned alias.
u32 mirror_target(const DCRuntime& rt, u32 addr) {
  if (rt.target_map.count(addr) || !dc_is_main_ram(addr)) return addr;
  // P1 is tried before P2: 0x0C010000 is looked up as 0x8C010000, then as 0xAC010000. If neither
  // has a routine the address comes back unchanged, so the result still needs a lookup.
  const u32 p1 = (addr & kAreaMask) | 0x80000000u;
  if (rt.target_map.count(p1)) return p1;
  const u32 p2 = (addr & kAreaMask) | 0xA0000000u;
  if (rt.target_map.count(p2)) return p2;
  return addr;
}

GuestRoutineFn routine_at(const DCRuntime& rt, u32 addr) {
  auto it = rt.target_map.find(addr);
  return it == rt.target_map.end() ? nullptr : it->second;
}

bool is_patch_address(const DCRuntime& rt, u32 addr) {
  const SH4PatchSignatureMap* sigs = dc_sh4_patch_signatures(rt);
  if (sigs && sigs->count(addr)) return true;
  const SH4DynamicPatchImageMap* images = dc_sh4_dynamic_patch_images(rt);
  return images && images->count(addr);
}

[[noreturn]] void reject_odd_target(const SH4Context& ctx, const DCRuntime& rt, u32 target) {
  if (bad_target_trace_enabled()) {
    // fetch_add returns the old count, so dumps 0 to 15 are written per process; the guard line
    // and the exception below are not limited.
    if (g_odd_target_dumps.fetch_add(1, std::memory_order_relaxed) < 16)
      dc_log_err(dc_bad_target_dump(ctx, rt, target).c_str());
  }
  dc_log_eprintf("[MLV SH4 GUARD] rejected odd instruction target 0x%08X from 0x%08X\n", target, ctx.pc);
  throw std::runtime_error(missing_target_report(rt, target, ctx.pc, ctx) + " | target-align=odd-invalid-sh4");
}

// The outcome of a lookup. from and to are both 0 without relocation; for a relocated target,
// canonical and from are the template address and to is the address that was called.
struct Resolved {
  u32 canonical;
  u32 from;
  u32 to;
  GuestRoutineFn routine;
};

// Finds the routine for a target that the cache did not serve.
Resolved resolve_target(SH4Context& ctx, DCRuntime& rt, u32 target, bool stale, u32 caller_pc) {
  rt.dispatch_cache_misses += 1;
  Resolved r{target, 0, 0, nullptr};
  u32 t = 0;
  // Overwritten code is matched against a fresh relocation before the learned alias is consulted,
  // so an alias from the earlier bytes cannot win.
  if (stale && find_relocated_target(rt, target, t)) {
    bind_relocation(rt, target, t, "[MLV code-rebind] 0x");
    r = Resolved{t, t, target, nullptr};
  } else if (auto it = rt.code_template_map.find(target); it != rt.code_template_map.end()) {
    if (dc_code_binding_unchanged(rt, target)) {
      r = Resolved{it->second, it->second, target, nullptr};
    } else {  // the guest has replaced the code this alias was learned from
      r.canonical = mirror_target(rt, target);
    }
  } else {
    r.canonical = dc_canonical_code_target(rt, target);
  }

  GuestRoutineFn fn = routine_at(rt, r.canonical);
  if (!fn && find_relocated_target(rt, target, t)) {
    bind_relocation(rt, target, t, "[MLV code-reloc] 0x");
    r = Resolved{t, t, target, nullptr};
    fn = routine_at(rt, t);
  }

  // A patch routine whose code has changed is not used.
  if (fn && stale && r.from == 0 && (r.canonical == target || r.canonical == dc_canonical_code_target(rt, target)) &&
      is_patch_address(rt, r.canonical))
    fn = nullptr;

  // The patch libraries get their turn only when no usable routine is left. Success is followed by
  // a new lookup, and a null result there still falls through to the interpreter.
  if (!fn && dc_sh4_dynamic_try_resolve(rt, target)) {
    r = Resolved{target, 0, 0, nullptr};
    fn = routine_at(rt, target);
  }

  if (fn) {
    r.routine = fn;
  } else {
    if (!dc_sh4_interp_accepts(rt, target)) throw std::runtime_error(missing_target_report(rt, target, ctx.pc, ctx));
    dc_sh4_interp_note_entry(rt, target, caller_pc);
    r = Resolved{target, 0, 0, &dc_sh4_interp_function};
  }
  // Interpreted targets are cached too, so a later hit skips the entry note. A throw above leaves
  // the slot as it was.
  rt.dispatch_cache[(target >> 1) & 0xFFFu] = DispatchCacheEntry{target, r.canonical, r.from, r.to, r.routine};
  return r;
}

}  // namespace

bool bad_target_trace_enabled() {
  static const bool on = dc_env_flag("MLV_SH4_BAD_TARGET_TRACE", kEnvOnOneYes);
  return on;
}

bool code_reloc_trace_enabled() {
  static const bool on = dc_env_flag("MLV_CODE_RELOC_TRACE", kEnvOnOneTrueYes);
  return on;
}

void dc_dispatch_update_flags(DCRuntime& rt) {
  // One nonzero input is enough to turn both shortcuts off, so this must run again after a change
  // to the trace, the audit or the window.
  const bool quiet = rt.trace_calls == 0 && rt.sh4_abi_audit == 0 && rt.code_reloc_from == 0 && rt.code_reloc_to == 0;
  rt.inline_dispatch_enabled = (rt.fast_dispatch_requested && quiet) ? 1 : 0;
  rt.direct_link_enabled = (rt.direct_dispatch_requested && quiet) ? 1 : 0;
  rt.dispatch_flag_updates += 1;
}

std::string dc_bad_target_dump(const SH4Context& ctx, const DCRuntime& rt, u32 target) {
  std::string s;
  char line[160];
  std::snprintf(line, sizeof line, "[MLV SH4 BAD-TARGET] caller=%X target=%X PR=%X SR=%X SP=%X GBR=%X VBR=%X\n", ctx.pc,
                target, ctx.pr, ctx.sr, ctx.r[15], ctx.gbr, ctx.vbr);
  s += line;
  for (int n = 0; n < 16; n += 4) {
    std::snprintf(line, sizeof line, "[MLV SH4 BAD-TARGET] R%d..R%d %X %X %X %X\n", n, n + 3, ctx.r[n], ctx.r[n + 1],
                  ctx.r[n + 2], ctx.r[n + 3]);
    s += line;
  }
  for (int d = -12; d <= 12; d += 2) {
    const u32 a = ctx.pc + static_cast<u32>(d);
    // Skips halfwords that lie outside main RAM or whose second byte would fall past its end.
    if (!dc_is_main_ram(a) || dc_ram_offset(a) > kRamSize - 2) continue;
    const u32 off = dc_ram_offset(a);
    const u32 half = rt.ram[off] | (static_cast<u32>(rt.ram[off + 1]) << 8);
    std::snprintf(line, sizeof line, "[MLV SH4 BAD-TARGET] %X: %X\n", a, half);
    s += line;
  }
  return s;
}

void call_recompiled(SH4Context& ctx, DCRuntime& rt, u32 target) {
  dc_sh4_native_patches_load(rt);
  if (target & 1u) reject_odd_target(ctx, rt, target);
  // The unsigned subtraction tests both bounds at once: offsets 0x0C008000 to 0x0C00FFFF pass, and
  // a lower address wraps to a large value and fails.
  if ((target & kAreaMask) - 0x0C008000u <= 0x7FFFu) ipbin_reentry_guard(rt, target, "dispatch", ctx.r[15], ctx.pr);

  const bool stale = dc_registered_static_code_overwritten(rt, target);
  // The index drops the zero low bit and keeps 12 bits, so targets 0x2000 apart share a slot, such
  // as 0x8C010000 and 0x8C012000. That is why guest_pc must be compared before a hit counts.
  DispatchCacheEntry& slot = rt.dispatch_cache[(target >> 1) & 0xFFFu];

  if (rt.inline_dispatch_enabled && !stale && slot.guest_pc == target && slot.fn && slot.reloc_from == 0 &&
      slot.reloc_to == 0) {
    rt.dispatch_cache_hits += 1;
    rt.dispatch_fast_hits += 1;
    const u32 return_pc = ctx.pr;
    if (rt.trace_ring_enabled) dc_trace_record(rt, ctx.pc, target, ctx.r[8], ctx.r[15]);
    // Copied out before the call, because a nested dispatch can refill this slot while fn runs.
    const u32 canonical = slot.canonical_pc;
    const GuestRoutineFn fn = slot.fn;
    ctx.pc = canonical;
    fn(ctx, rt);
    if (!rt.exception_taken && ctx.pc == canonical) ctx.pc = return_pc;
    return;
  }

  const u32 return_pc = ctx.pr;
  const u32 caller_pc = ctx.pc;
  if (rt.trace_ring_enabled) dc_trace_record(rt, caller_pc, target, ctx.r[8], ctx.r[15]);
  if (rt.trace_calls)
    dc_log_eprintf("[CALL] 0x%08X -> 0x%08X R8=0x%08X SP=0x%08X\n", caller_pc, target, ctx.r[8], ctx.r[15]);

  Resolved r;
  // A relocated entry is reused only while the guest code at target still matches what was bound;
  // otherwise the target is resolved again.
  if (!stale && slot.guest_pc == target && slot.fn && (slot.reloc_from == 0 || dc_code_binding_unchanged(rt, target))) {
    rt.dispatch_cache_hits += 1;
    r = Resolved{slot.canonical_pc, slot.reloc_from, slot.reloc_to, slot.fn};
  } else {
    r = resolve_target(ctx, rt, target, stale, caller_pc);
  }

  if (rt.trace_calls && r.canonical != target) dc_log_eprintf("[ALIAS] 0x%08X -> P1 0x%08X\n", target, r.canonical);
  u32 saved_regs[8];
  if (rt.sh4_abi_audit) std::memcpy(saved_regs, &ctx.r[8], sizeof saved_regs);

  const u32 saved_from = rt.code_reloc_from;
  const u32 saved_to = rt.code_reloc_to;
  rt.code_reloc_from = r.from;
  rt.code_reloc_to = r.to;
  dc_dispatch_update_flags(rt);
  ctx.pc = r.canonical;
  try {
    r.routine(ctx, rt);
  } catch (...) {
    rt.code_reloc_from = saved_from;
    rt.code_reloc_to = saved_to;
    dc_dispatch_update_flags(rt);
    throw;
  }

  if (rt.sh4_abi_audit && !rt.exception_taken && (ctx.pc == r.canonical || ctx.pc == return_pc)) {
    rt.abi_audit_checks += 1;
    // R8 to R15 must survive a call. The loop stops at the first changed register, so the mismatch
    // counter counts calls, not registers.
    for (int n = 8; n < 16; ++n) {
      if (ctx.r[n] == saved_regs[n - 8]) continue;
      rt.abi_audit_mismatches += 1;
      if (rt.abi_audit_mismatches <= 64)
        dc_log_eprintf("[SH4 ABI] caller=0x%08X target=0x%08X R%d 0x%08X -> 0x%08X\n", caller_pc, target, n,
                       saved_regs[n - 8], ctx.r[n]);
      break;
    }
  }

  rt.code_reloc_from = saved_from;
  rt.code_reloc_to = saved_to;
  dc_dispatch_update_flags(rt);
  // An unchanged PC means the routine set no destination of its own, so execution resumes at the
  // PR value taken on entry. Another PC, or a taken exception, is left alone.
  if (!rt.exception_taken && ctx.pc == r.canonical) ctx.pc = return_pc;
  if (rt.trace_calls)
    dc_log_eprintf("[RET ] 0x%08X -> caller 0x%08X R8=0x%08X SP=0x%08X\n", r.canonical, caller_pc, ctx.r[8], ctx.r[15]);
}

}  // namespace maltavane_generated
