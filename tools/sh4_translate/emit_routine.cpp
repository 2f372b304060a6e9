// The routine frame: entry selection, block prologues, the FPU forms of a
// block (fast, for the mode it expects, general), branches, calls, returns
// and the ways control leaves a routine.
#include <algorithm>
#include <cstdio>
#include <set>

#include "tools/sh4_translate/emit_internal.h"
#include "tools/sh4_translate/fpu_mode.h"

namespace sh4_translate {

using namespace maltavane_generated;

std::string strf(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  const int len = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (len < static_cast<int>(sizeof buf)) return std::string(buf, len > 0 ? len : 0);
  std::string big(static_cast<std::size_t>(len) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<std::size_t>(len));
  return big;
}

namespace {

std::string H(u32 v) { return strf("0x%08Xu", v); }
std::string label(u32 a) { return strf("b_%08X", a); }

}  // namespace

std::string routine_name(u32 start) { return strf("r_%08X", start); }

void RoutineWriter::fail(u32 a, const std::string& what) const {
  throw TranslateError("routine " + hex8(r_.start) + ": " + hex8(a) + ": " + what);
}

void RoutineWriter::comment(u32 a) { raw(strf("// %08X: %s", a, sh4_disassemble(img_.read16(a), a).c_str())); }

void RoutineWriter::spill() {
  if (r_.has_cache) line("fr_cache_spill();");
}

bool RoutineWriter::direct_target(u32 t) const { return p_.has_routine(t) && !p_.options.runtime_owned_at(t); }

void RoutineWriter::handoff(u32 t) {
  raw("// not translatable here: the dispatcher takes it");
  spill();
  tail_dispatch(H(t));
}

// Control leaves the routine for the dispatcher: the routine's last action, so
// the host can release the routine's frame first (a jump is not a call).
void RoutineWriter::tail_dispatch(const std::string& target) {
  if (r_.hands_back) {
    no_jump_out(r_.start);
    line("return jump_out_c(L, ctx, rt, " + target + ");");
    return;
  }
  call_out(
      true, [&] { line("return call_recompiled(ctx, rt, " + target + ");"); }, true);
}

void RoutineWriter::exit_to(u32 t) {
  const bool counted = r_.hands_back && counted_branch(p_, r_, t);
  if (!counted) no_jump_out(t);
  if (jump_leaf_at(t)) branch_leaf(t);
  spill();
  if (counted) {
    line("return jump_direct_c(L, ctx, rt, " + H(t) + ", &" + routine_name(t) + "_c);");
    return;
  }
  if (direct_target(t)) {
    call_out(
        true, [&] { line("return jump_direct(ctx, rt, " + H(t) + ", &" + routine_name(t) + ");"); }, true);
    return;
  }
  tail_dispatch(H(t));
}

std::vector<u32> routine_pieces(const Program& p, const Routine& r) {
  std::vector<u32> starts{r.start};
  const std::size_t n = p.options.piece_blocks;
  if (!p.options.register_locals || n == 0 || r.blocks.size() <= n) return starts;
  // Control going from one piece to another hands the frame over (a
  // write-back, a call and a reload), so a cut goes where no loop crosses it
  // when there is such a place within half a piece of every n-th block: at
  // crossing[k], the branches back from block k or later to a block before k.
  std::vector<u32> order;
  std::map<u32, std::size_t> index;
  for (const auto& [s, b] : r.blocks) {
    index[s] = order.size();
    order.push_back(s);
  }
  std::vector<int> crossing(order.size() + 1, 0);
  for (const auto& [s, b] : r.blocks)
    for (const u32 t : block_successors(*p.image, r, b)) {
      const std::size_t from = index[s], to = index.at(t);
      if (to > from) continue;
      crossing[to + 1] += 1;
      crossing[from + 1] -= 1;
    }
  for (std::size_t k = 1; k < crossing.size(); ++k) crossing[k] += crossing[k - 1];
  std::size_t from = 0;
  while (order.size() - from > n) {
    std::size_t cut = from + n;
    for (std::size_t d = 1; d <= n / 2 && crossing[cut]; ++d)
      for (const std::size_t k : {from + n + d, from + n - d})
        if (k < order.size() && !crossing[k]) {
          cut = k;
          break;
        }
    starts.push_back(order[cut]);
    from = cut;
  }
  return starts;
}

bool routine_reenters(const Program& p, const Routine& r) {
  const unsigned n = p.options.shared_tick_blocks;
  return p.options.register_locals && n && r.blocks.size() >= n;
}

bool routine_syncs(const Program& p, const Routine& r) {
  const unsigned n = p.options.sync_blocks;
  return p.options.register_locals && n && r.blocks.size() >= n;
}

u32 RoutineWriter::synced_writes(u32 a) const {
  unsigned reg = 16;
  if (register_only(img_.read16(a), reg)) return reg < 16 ? 1u << reg : 0u;
  return insn_written_registers(img_, a) & kSynced;
}

void RoutineWriter::sync() {
  if (!sync_ || !pending_) return;
  static const char* const kSystem[] = {"gbr", "pr", "mach", "macl"};
  std::string s;
  for (unsigned i = 0; i < 21; ++i) {
    if (!(pending_ & (1u << i))) continue;
    if (!s.empty()) s += " ";
    if (i < 16)
      s += strf("ctx.r[%u] = L.r[%u];", i, i);
    else if (i > 16)
      s += strf("ctx.%s = L.%s;", kSystem[i - 17], kSystem[i - 17]);
  }
  pending_ = 0;
  if (!s.empty()) line(s);
}

void RoutineWriter::set_dirty(u32 d) {
  if (!sync_ || d == dirty_set_) return;
  line(strf("L.dirty = 0x%06Xu;", d));
  dirty_set_ = d;
}

void RoutineWriter::sync_before(const std::vector<u32>& insns, std::size_t i) {
  if (!sync_) return;
  unsigned reg = 0;
  if (register_only(img_.read16(insns[i]), reg)) return;
  sync();
  u32 d = kSr;
  for (std::size_t j = i; j < insns.size(); ++j) d |= synced_writes(insns[j]);
  set_dirty(d);
}

void RoutineWriter::slot(u32 a, bool fast) {
  insn(a + 2, fast);
  // a branch writes no general register (a call writes PR)
  if (sync_) pending_ |= synced_writes(a) & ~0xFFFFu;
  note_written(a + 2);
  sync();
  set_dirty(kSr);
}

bool counted_branch(const Program& p, const Routine& r, u32 t) {
  return p.options.counted_branches && t < r.start && p.has_routine(t) && !p.options.runtime_owned_at(t) &&
         (!p.options.tick_path_blocks || r.blocks.size() < p.options.tick_path_blocks) && p.routines.at(t).hands_back;
}

bool jumps_hand_back(const Program& p, const Routine& r) {
  return p.options.counted_jumps && (!p.options.tick_path_blocks || r.blocks.size() < p.options.tick_path_blocks);
}

bool routine_hands_back(const Program& p, const Routine& r) {
  const bool jumps = jumps_hand_back(p, r);
  if (!p.options.register_locals || !p.options.counted_calls || routine_reenters(p, r) ||
      routine_pieces(p, r).size() > 1 || (r.uses_jmp_dispatch && !jumps) || r.uses_rte_dispatch)
    return false;
  if (p.options.shared_tick_blocks && r.blocks.size() >= p.options.shared_tick_blocks) return false;
  const GuestImage& img = *p.image;
  auto inside = [&](u32 t) { return r.blocks.count(t) != 0; };
  // a branch's target: a block, or a routine below that hands back
  auto branch = [&](u32 t) { return inside(t) || counted_branch(p, r, t); };
  for (const auto& [s, b] : r.blocks) {
    if (b.self_spin) continue;
    if (b.ends_in_handoff) return false;
    // where the block's body goes on, as the writer lowers it
    bool ended = false;
    for (u32 a : b.insns) {
      const u16 op = img.read16(a);
      const SH4Op k = sh4_decode(op);
      if (k == SH4Op::Bt || k == SH4Op::Bf) {
        if (!branch(sh4_branch8_target(a, op)) || !inside(a + 2)) return false;
        ended = true;
        break;
      }
      if (!is_delayed(k)) continue;
      switch (k) {
        case SH4Op::Bra:
          if (!branch(sh4_branch12_target(a, op))) return false;
          break;
        case SH4Op::Bts:
        case SH4Op::Bfs:
          if (!branch(sh4_branch8_target(a, op)) || !inside(a + 4)) return false;
          break;
        case SH4Op::Rts: break;
        case SH4Op::Bsr:
        case SH4Op::Jsr:
        case SH4Op::Bsrf:
          if (!inside(a + 4)) return false;
          break;
        case SH4Op::Jmp:
        case SH4Op::Braf:
          if (!jumps) return false;
          break;
        default: return false;  // Rte
      }
      ended = true;
      break;
    }
    if (!ended && !inside(b.insns.back() + 2)) return false;
  }
  return true;
}

bool routine_tick_path(const Program& p, const Routine& r) {
  if (!p.options.register_locals) return false;
  if (routine_reenters(p, r) || routine_pieces(p, r).size() > 1) return true;
  const std::size_t n = r.blocks.size();
  return (p.options.shared_tick_blocks && n >= p.options.shared_tick_blocks) ||
         (!r.hands_back && p.options.tick_path_blocks && n >= p.options.tick_path_blocks);
}

bool leaf_inlinable(const Program& p, const Routine& r, bool jumped) {
  const unsigned most = p.options.inline_leaves;
  // a routine only jumped to is not written to hand its countdown back, but
  // its shape is the one that would be
  if (!most || !(jumped ? routine_hands_back(p, r) : r.hands_back) || r.has_cache || !r.fused.empty() ||
      !r.tables.empty() || !r.jumps.empty() || r.uses_jmp_dispatch || r.uses_rte_dispatch)
    return false;
  const GuestImage& img = *p.image;
  std::size_t n = 0;
  for (const auto& [s, b] : r.blocks) {
    if (b.self_spin || b.ends_in_handoff || b.fast || b.mode_form) return false;
    n += b.insns.size();
    if (n > most) return false;
    for (const u32 a : b.insns) {
      const u16 op = img.read16(a);
      if (!leaf_instruction(op) || is_fpu_group(op)) return false;
      // a branch out of its blocks (to a routine that hands back)
      if (const u32 t = branch_target(img, a); t && !r.blocks.count(t)) return false;
      switch (sh4_decode(op)) {
        case SH4Op::LdsFpscr:
        case SH4Op::LdsmFpscr:
        case SH4Op::StsFpscr:
        case SH4Op::StsmFpscr: return false;
        default: break;
      }
    }
  }
  // a loop runs on its own frame: in the caller's, every register the
  // caller holds would go around it (its tick reloads them all)
  std::map<u32, int> state;  // 1 on the path being walked, 2 done
  auto cycle = [&](auto&& self, u32 s) -> bool {
    state[s] = 1;
    for (const u32 t : block_successors(img, r, r.blocks.at(s))) {
      const int st = state[t];
      if (st == 1 || (st == 0 && self(self, t))) return true;
    }
    state[s] = 2;
    return false;
  };
  return !cycle(cycle, r.start);
}

u32 RoutineWriter::leaf_at(const Block& b, u32 a) const {
  if (!leaves_ || leaf_) return 0;
  const u16 op = img_.read16(a);
  const SH4Op k = sh4_decode(op);
  u32 t = 0;
  if (k == SH4Op::Bsr) {
    t = sh4_branch12_target(a, op);
  } else if (k == SH4Op::Jsr || k == SH4Op::Bsrf) {
    const auto e = b.expected.find(a);
    if (e == b.expected.end()) return 0;
    t = e->second;
  } else {
    return 0;
  }
  if (t == r_.start || !direct_target(t)) return 0;
  return leaf_inlinable(p_, p_.routines.at(t)) ? t : 0;
}

bool RoutineWriter::jump_leaf_at(u32 t) const {
  return leaves_ && !leaf_ && t != r_.start && direct_target(t) && leaf_inlinable(p_, p_.routines.at(t), true);
}

// The call as call_direct_c or call_expected_c makes it, with the leaf's
// blocks on this frame in place of the hand-over: the same counters and trace
// record; the leaf's blocks set the PC and the current block, charge and tick
// as its own function does (a tick that accepts an interrupt leaves this
// routine with the frame written back, at the leaf's block, as the leaf's
// return and this routine's check after the call would); its return sets the
// PC as the call's return does. Without direct links, or with another target
// in the register, the call goes as it went.
void RoutineWriter::call_leaf(u32 t, u32 ret, bool expected) {
  AsLeaf as;
  as.target = t;
  as.ret = ret;
  open(expected ? "if (rt.direct_link_enabled && t_ == " + H(t) + ") {" : "if (rt.direct_link_enabled) {");
  line(expected ? "rt.dispatch_hint_hits += 1;" : "rt.direct_calls += 1;");
  // the record reads the registers in the context, as the call's does
  line("if (rt.trace_ring_enabled) { L.store_but_countdown(ctx, rt); trace_inline(rt, rt.cur_block_pc, " + H(t) +
       ", ctx.r[8], ctx.r[15]); }");
  leaf_in(t, as);
  close("} else {");
  indent_ += "  ";
  const std::string fn = "&" + routine_name(t) + "_c, " + H(ret) + ");";
  line(expected ? "call_expected_c(L, ctx, rt, t_, " + H(t) + ", " + fn
                : "call_direct_c(L, ctx, rt, " + H(t) + ", " + fn);
  close();
  out_ += as.after + ":;\n";
}

// The jump as jump_expected makes it on its cache path, with the leaf's
// blocks on this frame in place of the call of its routine: the same counters
// and trace record; the leaf's blocks go as they go in a call (call_leaf), and
// its return sets the PC as jump_expected's return does (the PR of the jump
// while the return comes back to the leaf's start), after which this routine
// leaves as that jump's return did. Only where the cache slot's routine is
// entered at the leaf's own start; every other case takes the jump as it went.
void RoutineWriter::jump_leaf(u32 t) {
  AsLeaf as;
  as.target = t;
  as.ret_expr = "jr_";
  open("if (jump_expected_cached(rt, t_, " + H(t) + ", &" + routine_name(t) + ") && rt.dispatch_cache[" +
       strf("0x%03Xu", (t >> 1) & 0xFFFu) + "].canonical_pc == " + H(t) + ") {");
  line("rt.dispatch_cache_hits += 1;");
  line("rt.dispatch_fast_hits += 1;");
  line("const u32 jr_ = L.pr;");
  jumped_leaf("ctx.pc", as);
}

// The branch into another routine's code as jump_direct makes it, with the
// leaf there on this frame in place of the call of its routine: the same
// counter and trace record; the leaf's blocks go as they go in a call
// (call_leaf), its return sets the PC to PR as its own function's does, after
// which this routine leaves as the jump's return did. Without direct links the
// jump goes to the dispatcher as it went.
void RoutineWriter::branch_leaf(u32 t) {
  AsLeaf as;
  as.target = t;
  as.call = false;
  open("if (rt.direct_link_enabled) {");
  line("rt.direct_tail_jumps += 1;");
  jumped_leaf("rt.cur_block_pc", as);
}

// The rest of jump_leaf and branch_leaf: the trace record from `from` with
// the context's registers, the leaf's blocks, then this routine's way out.
void RoutineWriter::jumped_leaf(const char* from, AsLeaf& as) {
  line(std::string("if (rt.trace_ring_enabled) { L.store_but_countdown(ctx, rt); dc_trace_record(rt, ") + from + ", " +
       H(as.target) + ", ctx.r[8], ctx.r[15]); }");
  leaf_in(as.target, as);
  out_ += as.after + ":;\n";
  spill();
  line(leave());
  close();
}

// The leaf at t on this frame (call_leaf, jump_leaf): its blocks under their
// own labels, entered as this routine's blocks are, its returns going to
// as.after.
void RoutineWriter::leaf_in(u32 t, AsLeaf& as) {
  const Routine& c = p_.routines.at(t);
  as.prefix = strf("l%u_", leaf_count_);
  as.after = strf("l%u_back", leaf_count_);
  ++leaf_count_;
  as.entry = strf("MLV_TR_BLOCK%s%s", r_.has_cache ? "_FR" : "", r_.hands_back ? "_C" : "");
  // the leaf's write-backs store what it may change too
  if (dirty_ && !dirty_->empty())
    line(strf("L.dirty = 0x%06Xu;", dirty_->at(blk_->start) | routine_written_registers(img_, c)));
  RoutineWriter w(p_, c);
  w.leaf_ = &as;
  w.indent_ = indent_;
  w.write_leaf();
  out_ += w.out_;
  leaf_written_ |= routine_written_registers(img_, c);
}

void RoutineWriter::write_leaf() {
  unsigned group_counter = 0;
  const std::vector<const FusedGroup*> none;
  for (auto it = r_.blocks.begin(); it != r_.blocks.end(); ++it) {
    const Block& b = it->second;
    blk_ = &b;
    const auto nx = std::next(it);
    next_block_ = nx == r_.blocks.end() ? 0 : nx->first;
    out_ += leaf_->prefix + label(b.start) + ":\n";
    line(strf("%s(%s, %u);", leaf_->entry.c_str(), H(b.start).c_str(), b.cost));
    block_body(b, none, group_counter, false);
  }
}

std::string routine_declarations(const Program& p, const Routine& r) {
  std::string s = "void " + routine_name(r.start) + "(SH4Context& ctx, DCRuntime& rt);\n";
  if (r.hands_back)
    s += "translated::Countdown " + routine_name(r.start) + "_c(SH4Context& ctx, DCRuntime& rt, i64 word, i64 rest);\n";
  const std::size_t pieces = routine_pieces(p, r).size();
  const bool reenters = routine_reenters(p, r);
  for (std::size_t k = reenters ? 0 : 1; k < pieces; ++k)
    s += strf("void r_%08X_p%zu(SH4Context& ctx, DCRuntime& rt%s);\n", r.start, k, reenters ? ", u32 at" : "");
  return s;
}

std::string piece_name(u32 start, std::size_t piece) {
  return piece ? strf("r_%08X_p%zu", start, piece) : routine_name(start);
}

std::size_t RoutineWriter::piece_of(u32 block) const {
  return static_cast<std::size_t>(std::upper_bound(pieces_.begin(), pieces_.end(), block) - pieces_.begin()) - 1;
}

std::string RoutineWriter::jump_to_block(u32 t) {
  const std::size_t k = piece_of(t);
  if (k == piece_) return "goto " + (leaf_ ? leaf_->prefix : std::string()) + label(t) + ";";
  handovers_.insert(k);
  return strf("{ L.pc = %s; goto to_p%zu; }", H(t).c_str(), k);
}

void RoutineWriter::go_to(u32 t) {
  if (r_.blocks.count(t)) {
    if (t != next_block_ || !last_form_) line(jump_to_block(t));
    return;
  }
  if (leaf_) fail(t, "a leaf written into its caller goes outside its blocks");
  if (t >= r_.start) {
    // inside the routine's range but not a block: an address the explorer handed off
    return handoff(t);
  }
  exit_to(t);
}

void RoutineWriter::continuation(u32 ret) {
  line("if (rt.exception_taken || " + F("pc") + " != " + H(ret) + ") " + leave() + "");
  go_to(ret);
}

void RoutineWriter::delayed(u32 a, bool fast) {
  const u16 op = img_.read16(a);
  const SH4Op k = sh4_decode(op);
  const unsigned n = sh4_n(op);
  const std::string rn = R(n);
  const u32 ret = a + 4;
  comment(a);
  switch (k) {
    case SH4Op::Bra: {
      slot(a, fast);
      return go_to(sh4_branch12_target(a, op));
    }
    case SH4Op::Bts:
    case SH4Op::Bfs: {
      open("{");
      line("const bool taken_ = (" + T() + (k == SH4Op::Bts ? ") != 0;" : ") == 0;"));
      slot(a, fast);
      open("if (taken_) {");
      const bool keep = last_form_;
      last_form_ = false;
      go_to(sh4_branch8_target(a, op));
      last_form_ = keep;
      close();
      close();
      return go_to(ret);
    }
    case SH4Op::Rts: {
      if (leaf_) {
        // back in the caller: the PC as the call's return sets it
        open("{");
        line("const u32 pr_ = L.pr;");
        slot(a, fast);
        line("L.pc = pr_;");
        if (leaf_->call)
          line(strf("if (L.pc == %s && !rt.exception_taken) L.pc = %s;", H(leaf_->target).c_str(),
                    leaf_->ret_expr.empty() ? H(leaf_->ret).c_str() : leaf_->ret_expr.c_str()));
        line("goto " + leaf_->after + ";");
        close();
        return;
      }
      open("{");
      line("const u32 t_ = " + F("pr") + ";");
      slot(a, fast);
      spill();
      line(F("pc") + " = t_;");
      line(leave());
      close();
      return;
    }
    case SH4Op::Rte: {
      open("{");
      slot(a, fast);
      line("rte_t = ctx.spc;");
      call_out(true, [&] { line("dc_write_sr(ctx, ctx.ssr);"); });
      line("goto rte_dispatch;");
      rte_used_ = true;
      close();
      return;
    }
    case SH4Op::Jmp: {
      open("{");
      line("const u32 t_ = " + rn + ";");
      slot(a, fast);
      // a routine the register held when translated, away from the code
      // the dispatcher judges for staleness
      auto ex = blk_->expected.find(a);
      if (ex != blk_->expected.end() && !r_.blocks.count(ex->second) && direct_target(ex->second) &&
          (ex->second & 0x1FFFFFFFu) - 0x0C000000u > 0xFFFFu) {
        const u32 e = ex->second;
        no_jump_out(a);
        if (jump_leaf_at(e)) jump_leaf(e);
        open("if (t_ == " + H(e) + ") {");
        spill();
        if (!r_.hands_back)
          call_out(
              true, [&] { line("return jump_expected(ctx, rt, t_, " + H(e) + ", &" + routine_name(e) + ");"); }, true);
        else if (p_.routines.at(e).hands_back)
          line("return jump_expected_c(L, ctx, rt, t_, " + H(e) + ", &" + routine_name(e) + ", &" + routine_name(e) +
               "_c);");
        else
          line("return jump_expected_on_machine(L, ctx, rt, t_, " + H(e) + ", &" + routine_name(e) + ");");
        close();
      }
      line("jt = t_;");
      line("goto jmp_dispatch;");
      jmp_used_ = true;
      close();
      return;
    }
    case SH4Op::Braf: {
      open("{");
      line("const u32 off_ = " + rn + ";");
      slot(a, fast);
      auto tab = r_.tables.find(a);
      if (tab != r_.tables.end()) {
        open("switch (off_) {");
        // shared case bodies repeat an offset: each offset is one case
        std::set<u32> written;
        for (const auto& c : tab->second.cases)
          if (r_.blocks.count(c.second) && written.insert(static_cast<u32>(c.first)).second)
            line(strf("case 0x%08Xu: %s", static_cast<u32>(c.first), jump_to_block(c.second).c_str()));
        line("default: break;");
        close();
        spill();
        tail_dispatch(H(ret) + " + off_");
      } else {
        if (auto j = r_.jumps.find(a); j != r_.jumps.end() && r_.blocks.count(j->second))
          line(strf("if (off_ == 0x%08Xu) %s", j->second - ret, jump_to_block(j->second).c_str()));
        line("jt = " + H(ret) + " + off_;");
        line("goto jmp_dispatch;");
        jmp_used_ = true;
      }
      close();
      return;
    }
    case SH4Op::Bsr: {
      const u32 t = sh4_branch12_target(a, op);
      line(F("pr") + " = " + H(ret) + ";");
      slot(a, fast);
      spill();
      if (leaf_at(*blk_, a)) {
        call_leaf(t, ret, false);
      } else if (direct_target(t) && loc_ && p_.routines.at(t).hands_back) {
        line("call_direct_c(L, ctx, rt, " + H(t) + ", &" + routine_name(t) + "_c, " + H(ret) + ");");
      } else if (direct_target(t)) {
        call_out(
            true, [&] { line("call_direct(ctx, rt, " + H(t) + ", &" + routine_name(t) + ", " + H(ret) + ");"); }, true);
      } else {
        call_out(
            true, [&] { line("call_recompiled(ctx, rt, " + H(t) + ");"); }, true);
      }
      return continuation(ret);
    }
    case SH4Op::Jsr:
    case SH4Op::Bsrf: {
      open("{");
      if (k == SH4Op::Jsr)
        line("const u32 t_ = " + rn + ";");
      else
        line("const u32 t_ = " + rn + " + " + H(ret) + ";");
      line(F("pr") + " = " + H(ret) + ";");
      slot(a, fast);
      spill();
      auto ex = blk_->expected.find(a);
      if (const u32 leaf = leaf_at(*blk_, a)) {
        call_leaf(leaf, ret, true);
      } else if (ex != blk_->expected.end() && direct_target(ex->second) && loc_ &&
                 p_.routines.at(ex->second).hands_back) {
        const u32 e = ex->second;
        line("call_expected_c(L, ctx, rt, t_, " + H(e) + ", &" + routine_name(e) + "_c, " + H(ret) + ");");
      } else if (ex != blk_->expected.end() && direct_target(ex->second)) {
        const u32 e = ex->second;
        call_out(
            true, [&] { line("call_expected(ctx, rt, t_, " + H(e) + ", &" + routine_name(e) + ", " + H(ret) + ");"); },
            true);
      } else {
        call_out(
            true, [&] { line("call_indirect(ctx, rt, t_);"); }, true);
      }
      close();
      return continuation(ret);
    }
    default: break;
  }
  fail(a, "no lowering for this branch");
}

void RoutineWriter::block_body(const Block& b, const std::vector<const FusedGroup*>& groups, unsigned& group_counter,
                               bool fast) {
  const FusedGroup* pending = nullptr;
  std::size_t gi = 0;
  // every form starts from the block's entry
  pending_ = 0;
  dirty_set_ = sync_ ? kSr : ~0u;
  for (std::size_t i = 0; i < b.insns.size(); ++i) {
    const u32 a = b.insns[i];
    const u16 op = img_.read16(a);
    const SH4Op k = sh4_decode(op);
    sync_before(b.insns, i);
    if (!fast && gi < groups.size() && groups[gi]->stores.front() == a) {
      pending = groups[gi++];
      group_ = pending;
      group_index_ = 0;
      group_no_ = group_counter++;
      open("{");
      line(strf("SQTAFusedCapture caps%u_[%zu];", group_no_, pending->stores.size()));
      line(strf("bool cap%u_ = true;", group_no_));
    }
    if (is_delayed(k)) {
      delayed(a, fast);
      return;
    }
    if (k == SH4Op::Bt || k == SH4Op::Bf) {
      comment(a);
      open(k == SH4Op::Bt ? "if (" + T() + ") {" : "if (!(" + T() + ")) {");
      const bool keep = last_form_;
      last_form_ = false;
      go_to(sh4_branch8_target(a, op));
      last_form_ = keep;
      close();
      return go_to(a + 2);
    }
    if (groups.empty()) {
      if (const std::size_t used = mem_group(b.insns, i, fast)) {
        for (std::size_t x = i; x < i + used; ++x) note_written(b.insns[x]);
        i += used - 1;
        continue;
      }
    }
    if (k == SH4Op::Div1 && sh4_n(op) != sh4_m(op)) {
      if (const std::size_t used = div1_across_stores(b.insns, i, fast)) {
        for (std::size_t x = i; x < i + used; ++x) note_written(b.insns[x]);
        i += used - 1;
        continue;
      }
      // a division's steps with one divisor: one statement for the run
      std::size_t j = i + 1;
      while (j < b.insns.size() && b.insns[j] == b.insns[j - 1] + 2 && img_.read16(b.insns[j]) == op) ++j;
      if (j - i > 1) {
        for (std::size_t x = i; x < j; ++x) comment(b.insns[x]);
        line(strf("sh4_div1_run(%s, %u, %u, %zu);", X().c_str(), sh4_n(op), sh4_m(op), j - i));
        note_written(a);
        i = j - 1;
        continue;
      }
    }
    insn(a, fast);
    note_written(a);
    // a write of FPSCR ends what a form for a known mode knows
    if (k == SH4Op::LdsFpscr || k == SH4Op::LdsmFpscr) mode_known_ = false;
    if (pending && a == pending->pref) {
      close();
      pending = nullptr;
      group_ = nullptr;
    }
  }
  sync();
  if (b.ends_in_handoff) return handoff(b.handoff);
  go_to(b.insns.back() + 2);
}

std::vector<std::string> RoutineWriter::run() {
  std::vector<std::string> fns;
  if (reenter_) {
    // the routine's own function starts the first piece
    std::string w =
        strf("// Routine %s: %zu block%s", hex8(r_.start).c_str(), r_.blocks.size(), r_.blocks.size() > 1 ? "s" : "");
    if (pieces_.size() > 1) w += strf(", in %zu pieces", pieces_.size());
    w += "\nvoid " + routine_name(r_.start) + "(SH4Context& ctx, DCRuntime& rt) { return " + fn_name(0) +
         "(ctx, rt, 0); }\n\n";
    fns.push_back(w);
  }
  for (std::size_t k = 0; k < pieces_.size(); ++k) fns.push_back(run_piece(k));
  return fns;
}

std::string RoutineWriter::fn_name(std::size_t piece) const {
  return reenter_ ? strf("r_%08X_p%zu", r_.start, piece) : piece_name(r_.start, piece);
}

std::string RoutineWriter::call_piece(std::size_t piece, const char* at) const {
  return fn_name(piece) + (reenter_ ? strf("(ctx, rt, %s)", at) : std::string("(ctx, rt)"));
}

std::string RoutineWriter::run_piece(std::size_t piece) {
  out_.clear();
  handovers_.clear();
  jmp_used_ = rte_used_ = false;
  piece_ = piece;
  const auto first = r_.blocks.find(pieces_[piece]);
  const auto last = piece + 1 < pieces_.size() ? r_.blocks.find(pieces_[piece + 1]) : r_.blocks.end();
  const std::size_t count = static_cast<std::size_t>(std::distance(first, last));
  const bool multi = count > 1;
  // every block is an entry: the switch below names them
  if (piece == 0 && !reenter_)
    out_ += strf("// Routine %s: %zu block%s", hex8(r_.start).c_str(), r_.blocks.size(), multi ? "s" : "");
  else
    out_ += strf("// Routine %s, piece %zu: %zu block%s", hex8(r_.start).c_str(), piece, count, multi ? "s" : "");
  if (piece == 0 && !reenter_ && pieces_.size() > 1) out_ += strf(", in %zu pieces", pieces_.size());
  if (r_.hands_back)
    out_ += "\nCountdown " + fn_name(piece) + "_c(SH4Context& ctx, DCRuntime& rt, i64 word_, i64 rest_) {\n";
  else
    out_ += "\nvoid " + fn_name(piece) +
            (reenter_ ? "(SH4Context& ctx, DCRuntime& rt, u32 at) {\n" : "(SH4Context& ctx, DCRuntime& rt) {\n");
  if (piece == 0 && pieces_.size() > 1) {
    // an entry at a block of a later piece runs that piece
    if (reenter_) open("if (at == 0) {");
    open("switch (ctx.pc) {");
    for (auto it = last; it != r_.blocks.end(); ++it)
      line(strf("case %s: return %s;", H(it->first).c_str(), call_piece(piece_of(it->first), "0").c_str()));
    line("default: break;");
    close();
    if (reenter_) close();
  }
  const bool locals = p_.options.register_locals;
  // a routine of many blocks runs every tick but a quiet one in one place
  const bool shared_tick =
      reenter_ || (locals && p_.options.shared_tick_blocks && count >= p_.options.shared_tick_blocks) ||
      (locals && !r_.hands_back && p_.options.tick_path_blocks && count >= p_.options.tick_path_blocks);
  std::size_t frame_at = std::string::npos;
  if (locals) {
    frame_at = out_.size();
    line(r_.hands_back ? "L.enter_counted(ctx, rt, word_, rest_);" : "L.enter(ctx, rt);");
  }
  if (r_.uses_jmp_dispatch) line("u32 jt = 0;");
  if (r_.uses_rte_dispatch) line("u32 rte_t = 0;");
  if (r_.has_cache) {
    line("FrCache cache;");
    line(strf("auto fr_cache_reload = [&] { translated::fr_cache_reload(ctx, cache, 0x%04Xu); };", r_.cache_mask));
    line(strf("auto fr_cache_spill = [&] { translated::fr_cache_spill(ctx, cache, 0x%04Xu); };", r_.cache_mask));
    // the block charge with the cache spilled before the tick
    if (locals) line("auto before_tick_ = [&] { if (rt.fpu_mode == 2) fr_cache_spill(); };");
    if (!locals)
      line(
          "auto charge_cycles_and_tick = [&](u64 n) -> bool { return sh4_charge_block(ctx, rt, n, fr_cache_spill); };");
  }
  // the switch to the point right after the entry of the block at L.pc
  auto after_entry = [&] {
    open("switch (L.pc) {");
    for (auto it = first; it != last; ++it)
      line(strf("case %s: goto t_%s;", H(it->first).c_str(), H(it->first).c_str()));
    line("default: break;");
    close();
  };
  if (reenter_) {
    // back after the tick (2, or 3 once a quiet tick has run through the
    // call): right after the entry of the block it came from
    open("if (at >= 2) {");
    line("L.settled = at == 3;");
    after_entry();
    close();
  }
  if (piece > 0) {
    // a later piece is entered at one of its blocks, or by a jump path at
    // an address of its range that is none of them: that one is the
    // dispatcher's
    open("switch (" + F("pc") + ") {");
    for (auto it = first; it != last; ++it)
      line(strf("case %s: goto %s;", H(it->first).c_str(), label(it->first).c_str()));
    open("default:");
    tail_dispatch(F("pc"));
    close("");
    close();
  } else if (multi) {
    // most entries are at the start (every call's): one test for them
    open(strf("if (%s != %s) [[unlikely]] {", F("pc").c_str(), H(r_.start).c_str()));
    open("switch (" + F("pc") + ") {");
    for (auto it = std::next(first); it != last; ++it)
      line(strf("case %s: goto %s;", H(it->first).c_str(), label(it->first).c_str()));
    line("default: break;");
    close();
    close();
    // a jump path's address that is none of the blocks is the dispatcher's
    if (reenter_ && r_.uses_jmp_dispatch) {
      open(strf("if (at == 1 && %s != %s) {", F("pc").c_str(), H(r_.start).c_str()));
      tail_dispatch(F("pc"));
      close();
    }
  }

  // what each block may hold changed since the frame last reloaded: the
  // write-backs in it store only that (not for routines that go back into
  // their blocks from a tick path or another piece: there every write-back
  // stores whatever the routine writes)
  std::map<u32, u32> dirty;
  // (a call of a leaf written in reloads nothing: what the leaf may change
  // goes on to the call's return)
  std::map<u32, std::pair<u32, u32>> kept;
  for (auto it = first; it != last; ++it)
    for (const u32 a : it->second.insns)
      if (const u32 leaf = leaf_at(it->second, a))
        kept[it->first] = {a + 4, routine_written_registers(img_, p_.routines.at(leaf))};
  if (locals && !reenter_ && !sync_ && pieces_.size() == 1) dirty = block_dirty_registers(img_, r_, kept);
  dirty_ = &dirty;
  // with the context kept current, only SR at a block's entry
  auto block_dirty = [&](u32 s) {
    if (sync_) {
      dirty_set_ = ~0u;
      return set_dirty(kSr);
    }
    if (auto d = dirty.find(s); d != dirty.end()) line(strf("L.dirty = 0x%06Xu;", d->second));
  };

  unsigned group_counter = 0;
  for (auto it = first; it != last; ++it) {
    const Block& b = it->second;
    blk_ = &b;
    auto nx = std::next(it);
    next_block_ = nx == last ? 0 : nx->first;
    // with the frame: PC, block, charge and tick as one statement of the support header
    std::string pro_charge;
    if (locals)
      pro_charge = strf("%s%s%s(%s, %u);", shared_tick ? "MLV_TR_BLOCK_T" : "MLV_TR_BLOCK", r_.has_cache ? "_FR" : "",
                        r_.hands_back ? "_C" : "", H(b.start).c_str(), b.cost);
    else if (r_.has_cache)
      pro_charge = strf(
          "if (rt.fpu_mode == 2) { if (charge_cycles_and_tick(%u)) return; "
          "} else if (sh4_charge_block(ctx, rt, %u)) return;",
          b.cost, b.cost);
    else
      pro_charge = strf("if (sh4_charge_block(ctx, rt, %u)) return;", b.cost);
    // the block's address and cycles are those of its entry statement
    out_ += label(b.start) + ":\n";
    if (!(sync_ && shared_tick)) block_dirty(b.start);
    if (b.self_spin) {
      comment(b.insns[0]);
      comment(b.insns[1]);
      open("for (;;) {  // a branch to itself: only the tick can end it");
      if (!locals) {
        line(F("pc") + " = " + H(b.start) + ";");
        line("rt.cur_block_pc = " + H(b.start) + ";");
      }
      line(pro_charge);
      close();
      continue;
    }
    if (!locals) {
      line(F("pc") + " = " + H(b.start) + ";");
      line("rt.cur_block_pc = " + H(b.start) + ";");
    }
    line(pro_charge);
    // back from the one tick path, after the entry
    if (shared_tick) block_dirty(b.start);

    // Which instructions belong to fused groups of this block.
    std::vector<const FusedGroup*> groups;
    for (const FusedGroup& g : r_.fused)
      if (std::find(b.insns.begin(), b.insns.end(), g.pref) != b.insns.end()) groups.push_back(&g);

    bool has_fpu = false;
    for (u32 a : b.insns) {
      const SH4Op k = sh4_decode(img_.read16(a));
      if (is_fpu_group(img_.read16(a)) || k == SH4Op::LdsFpscr || k == SH4Op::LdsmFpscr) has_fpu = true;
    }
    if (b.fast) {
      open("if ((ctx.fpscr & 0x00180003u) == 0) {");
      line(
          "u32* const F = rt.fpu_mode == 2 ? (cache.valid ? cache.w : (fr_cache_reload(), cache.w)) : "
          "ctx.fr_bank[(ctx.fpscr >> 21) & 1u];");
      line("const u32* const XF = ctx.fr_bank[((ctx.fpscr >> 21) & 1u) ^ 1u];");
      line("(void)XF;");
      last_form_ = false;
      block_body(b, groups, group_counter, true);
      last_form_ = true;
      close();
    }
    if (r_.has_cache && has_fpu) line("fr_cache_spill();");
    if (b.mode_form) {
      // the form for the mode the block expects, when the run-time mode is that one
      open(strf("if ((ctx.fpscr & 0x%08Xu) == 0x%08Xu) {", kFpuModeBits, b.mode));
      mode_known_ = true;
      mode_ = b.mode;
      last_form_ = false;
      block_body(b, groups, group_counter, false);
      last_form_ = true;
      mode_known_ = false;
      group_ = nullptr;
      close();
    }
    block_body(b, groups, group_counter, false);
    group_ = nullptr;
  }

  // The tick path and the jump path of a function that starts again: in an
  // optimised build a tail call, with no edge back into the blocks, whose
  // values the host compiler would otherwise follow around every block; an
  // unoptimised build makes no tail calls (every tick would nest a host
  // frame), so it goes back through a switch as a routine of few blocks does.
  const char* kOptimised = "#if defined(__OPTIMIZE__)\n";
  auto tick_back = [&] {
    after_entry();
    spill();
    tail_dispatch(F("pc"));
  };
  if (shared_tick) {
    // the one tick path: a block's entry comes here with the tick due, the
    // frame writes back, and the routine goes on right after that entry
    out_ += "tick_:\n";
    // every block's entry has its registers in the context
    if (sync_) line(strf("L.dirty = 0x%06Xu;", kSr));
    line("L.store(ctx, rt);");
    line(strf("if (frame_tick_written(L, ctx, rt, %s, ctx.pc)) { L.store(ctx, rt); return; }",
              r_.has_cache ? "before_tick_" : "NoBeforeTick{}"));
    if (reenter_) {
      out_ += kOptimised;
      line("L.store(ctx, rt);");
      line("return " + call_piece(piece_, "L.settled ? 3u : 2u") + ";");
      out_ += "#else\n";
      tick_back();
      out_ += "#endif\n";
    } else {
      tick_back();
    }
  }
  // a piece holds the jump paths its own blocks take
  const bool whole = pieces_.size() == 1;
  auto jump_back = [&] {
    open("switch (jt) {");
    // the blocks of this piece and of the first; a later piece takes any
    // address of its range, and its entry hands one that is no block of
    // it to the dispatcher as this path would
    for (const auto& [s, b] : r_.blocks)
      if (whole || piece_of(s) == piece_ || piece_of(s) == 0)
        line(strf("case %s: %s", H(s).c_str(), jump_to_block(s).c_str()));
    line("default: break;");
    close();
    for (std::size_t k = 1; k < pieces_.size(); ++k) {
      if (k == piece_) continue;
      handovers_.insert(k);
      const u32 end = k + 1 < pieces_.size() ? pieces_[k + 1] : r_.blocks.rbegin()->first + 1;
      line(strf("if (jt >= %s && jt < %s) { L.pc = jt; goto to_p%zu; }", H(pieces_[k]).c_str(), H(end).c_str(), k));
    }
    spill();
    tail_dispatch("jt");
  };
  if (r_.uses_jmp_dispatch && reenter_ && jmp_used_) {
    // a jump through a register starts the piece that holds its address
    // again at it, whose entry gives an address that is none of its blocks
    // to the dispatcher
    out_ += "jmp_dispatch:\n";
    out_ += kOptimised;
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      const u32 end = k + 1 < pieces_.size() ? pieces_[k + 1] : r_.blocks.rbegin()->first + 1;
      open(strf("if (jt >= %s && jt < %s) {", H(pieces_[k]).c_str(), H(end).c_str()));
      spill();
      line("L.pc = jt;");
      line("L.store(ctx, rt);");
      line("return " + call_piece(k, "1") + ";");
      close();
    }
    spill();
    tail_dispatch("jt");
    out_ += "#else\n";
    jump_back();
    out_ += "#endif\n";
  } else if (r_.uses_jmp_dispatch && (whole || jmp_used_)) {
    out_ += "jmp_dispatch:\n";
    jump_back();
  }
  if (r_.uses_rte_dispatch && (whole || rte_used_)) {
    out_ += "rte_dispatch:\n";
    open("switch (rte_t) {");
    for (const auto& [s, b] : r_.blocks) line(strf("case %s: %s", H(s).c_str(), jump_to_block(s).c_str()));
    line("default: break;");
    close();
    spill();
    line(F("pc") + " = rte_t;");
    line(leave());
  }
  for (std::size_t k : handovers_) {
    // control going on in another piece: the frame goes back to the context,
    // and that piece takes it up at L.pc as the last action (a jump is not a call)
    out_ += strf("to_p%zu:\n", k);
    spill();
    line("L.store(ctx, rt);");
    line("return " + call_piece(k, "0") + ";");
  }
  out_ += "}\n\n";
  if (locals) {
    const u32 use = frame_use_mask(out_);
    // a routine with the one tick path makes its slow paths calls out of line
    out_.insert(frame_at,
                strf("  Frame<0x%06Xu, 0x%06Xu%s> L;\n", use,
                     use & (routine_written_registers(img_, r_) | leaf_written_), shared_tick ? ", true" : ""));
  }
  // the registered function: the countdown from the machine and back to it
  if (r_.hands_back)
    out_ += "void " + fn_name(piece) + "(SH4Context& ctx, DCRuntime& rt) { run_counted(ctx, rt, &" + fn_name(piece) +
            "_c); }\n\n";
  return out_;
}

std::vector<std::string> emit_routine_functions(const Program& p, const Routine& r) {
  RoutineWriter w(p, r);
  return w.run();
}

std::string emit_routine(const Program& p, const Routine& r) {
  std::string s;
  for (const std::string& f : emit_routine_functions(p, r)) s += f;
  return s;
}

}  // namespace sh4_translate
