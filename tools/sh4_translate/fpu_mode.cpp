#include "tools/sh4_translate/fpu_mode.h"

#include <map>
#include <set>
#include <vector>

namespace sh4_translate {

using namespace maltavane_generated;

namespace {

// An expectation: not reached yet (top), a known mode, or no single mode.
struct Mode {
  enum Kind : u8 { Top, Known, Unknown } kind = Top;
  u32 bits = 0;
  bool operator==(const Mode& o) const { return kind == o.kind && (kind != Known || bits == o.bits); }
  static Mode known(u32 b) { return Mode{Known, b & kFpuModeBits}; }
  static Mode unknown() { return Mode{Unknown, 0}; }
};

Mode join(const Mode& a, const Mode& b) {
  if (a.kind == Mode::Top) return b;
  if (b.kind == Mode::Top) return a;
  if (a == b) return a;
  return Mode::unknown();
}

// What a general register holds as far as the mode goes: a constant, or
// FPSCR as read with the mode bits it had then (changed by constants since).
struct Val {
  enum Kind : u8 { None, Const, Fpscr } kind = None;
  u32 v = 0;
};

struct State {
  Mode mode;
  Val r[16];
};

Val combine(SH4Op k, const Val& a, const Val& b) {
  auto op = [&](u32 x, u32 y) { return k == SH4Op::Xor ? x ^ y : k == SH4Op::And ? x & y : x | y; };
  if (a.kind == Val::Const && b.kind == Val::Const) return {Val::Const, op(a.v, b.v)};
  if (a.kind == Val::Fpscr && b.kind == Val::Const) return {Val::Fpscr, op(a.v, b.v) & kFpuModeBits};
  if (a.kind == Val::Const && b.kind == Val::Fpscr) return {Val::Fpscr, op(a.v, b.v) & kFpuModeBits};
  return {};
}

// The general registers an instruction writes (beside the ones step follows).
void clear_written(State& s, SH4Op k, unsigned n, unsigned m) {
  const u32 written = form_written_registers(k, n, m);
  for (unsigned r = 0; r < 16; ++r)
    if (written & (1u << r)) s.r[r] = {};
}

void step(State& s, const GuestImage& img, u32 a, u16 op) {
  const SH4Op k = sh4_decode(op);
  const unsigned n = sh4_n(op), m = sh4_m(op);
  auto shift = [&](int by) {
    if (s.r[n].kind == Val::Const)
      s.r[n].v = by > 0 ? s.r[n].v << by : s.r[n].v >> -by;
    else
      s.r[n] = {};
  };
  switch (k) {
    case SH4Op::StsFpscr: s.r[n] = s.mode.kind == Mode::Known ? Val{Val::Fpscr, s.mode.bits} : Val{}; return;
    case SH4Op::MovI: s.r[n] = {Val::Const, static_cast<u32>(sh4_simm8(op))}; return;
    case SH4Op::MovLI: {
      const u32 la = sh4_pc_long_address(a, op);
      s.r[n] = img.contains(la, 4) ? Val{Val::Const, img.read32(la)} : Val{};
      return;
    }
    case SH4Op::MovWI: {
      const u32 la = sh4_pc_word_address(a, op);
      s.r[n] = img.contains(la, 2)
                   ? Val{Val::Const, static_cast<u32>(static_cast<i32>(static_cast<int16_t>(img.read16(la))))}
                   : Val{};
      return;
    }
    case SH4Op::MovRR: s.r[n] = s.r[m]; return;
    case SH4Op::Xor:
    case SH4Op::And:
    case SH4Op::Or: s.r[n] = combine(k, s.r[n], s.r[m]); return;
    case SH4Op::XorI:
    case SH4Op::AndI:
    case SH4Op::OrI: {
      const SH4Op base = k == SH4Op::XorI ? SH4Op::Xor : k == SH4Op::AndI ? SH4Op::And : SH4Op::Or;
      s.r[0] = combine(base, s.r[0], Val{Val::Const, sh4_imm8(op)});
      return;
    }
    case SH4Op::Not:
      if (s.r[m].kind == Val::Const)
        s.r[n] = {Val::Const, ~s.r[m].v};
      else if (s.r[m].kind == Val::Fpscr)
        s.r[n] = {Val::Fpscr, ~s.r[m].v & kFpuModeBits};
      else
        s.r[n] = {};
      return;
    case SH4Op::Shll2: return shift(2);
    case SH4Op::Shll8: return shift(8);
    case SH4Op::Shll16: return shift(16);
    case SH4Op::Shlr2: return shift(-2);
    case SH4Op::Shlr8: return shift(-8);
    case SH4Op::Shlr16: return shift(-16);
    case SH4Op::LdsFpscr:
      s.mode = s.r[n].kind == Val::Const   ? Mode::known(s.r[n].v)
               : s.r[n].kind == Val::Fpscr ? Mode::known(s.r[n].v)
                                           : Mode::unknown();
      return;
    case SH4Op::LdsmFpscr:
      s.mode = Mode::unknown();
      s.r[n] = {};
      return;
    case SH4Op::Fschg:
      if (s.mode.kind == Mode::Known) s.mode.bits ^= kModeSz;
      return;
    case SH4Op::Frchg:
      if (s.mode.kind == Mode::Known) s.mode.bits ^= kModeFr;
      return;
    case SH4Op::LdcSr:
    case SH4Op::LdcmSr:
      // may switch the register bank
      for (Val& v : s.r) v = {};
      return;
    default: break;
  }
  clear_written(s, k, n, m);
}

// Whether the block has an FPU instruction whose form depends on the mode
// before its first write of FPSCR.
bool wants_mode_form(const GuestImage& img, const Block& b) {
  for (u32 a : b.insns) {
    const u16 op = img.read16(a);
    const SH4Op k = sh4_decode(op);
    if (k == SH4Op::LdsFpscr || k == SH4Op::LdsmFpscr) return false;
    if (is_fpu_group(op) && k != SH4Op::Fschg && k != SH4Op::Frchg) return true;
  }
  return false;
}

struct RoutineFlow {
  std::map<u32, Mode> in;  // by block start
  // modes at the calls and jumps of the routine into routine starts
  std::vector<std::pair<u32, Mode>> sites;
};

// Forward flow over the blocks of one routine from its start's expectation.
RoutineFlow flow(const Program& p, const Routine& r, const Mode& entry, bool changes) {
  const GuestImage& img = *p.image;
  RoutineFlow f;
  for (const auto& [s, b] : r.blocks) f.in[s] = Mode{};
  f.in[r.start] = entry;
  std::vector<u32> work{r.start};
  std::map<u32, bool> queued{{r.start, true}};
  auto reach = [&](u32 t, const Mode& m) {
    auto it = f.in.find(t);
    if (it == f.in.end()) return;
    const Mode j = join(it->second, m);
    if (j == it->second) return;
    it->second = j;
    if (!queued[t]) {
      queued[t] = true;
      work.push_back(t);
    }
  };
  while (!work.empty()) {
    const u32 s = work.back();
    work.pop_back();
    queued[s] = false;
    const Block& b = r.blocks.at(s);
    State st;
    st.mode = f.in[s];
    if (st.mode.kind == Mode::Top) continue;
    if (changes)
      for (u32 a : b.insns) step(st, img, a, img.read16(a));
    if (b.ends_in_handoff) continue;
    // the instruction that decides the successors: the last, or the branch before its slot
    const u32 last = b.insns.back();
    u32 br = last;
    if (b.insns.size() >= 2 && is_delayed(sh4_decode(img.read16(b.insns[b.insns.size() - 2]))))
      br = b.insns[b.insns.size() - 2];
    const u16 bop = img.read16(br);
    const SH4Op k = sh4_decode(bop);
    switch (k) {
      case SH4Op::Bt:
      case SH4Op::Bf:
        reach(sh4_branch8_target(br, bop), st.mode);
        reach(br + 2, st.mode);
        break;
      case SH4Op::Bts:
      case SH4Op::Bfs:
        reach(sh4_branch8_target(br, bop), st.mode);
        reach(br + 4, st.mode);
        break;
      case SH4Op::Bra: {
        const u32 t = sh4_branch12_target(br, bop);
        if (r.blocks.count(t))
          reach(t, st.mode);
        else if (p.has_routine(t))
          f.sites.emplace_back(t, st.mode);
        break;
      }
      case SH4Op::Bsr:
        f.sites.emplace_back(sh4_branch12_target(br, bop), st.mode);
        reach(br + 4, st.mode);
        break;
      case SH4Op::Jsr:
      case SH4Op::Bsrf:
        if (auto e = b.expected.find(br); e != b.expected.end()) f.sites.emplace_back(e->second, st.mode);
        reach(br + 4, st.mode);
        break;
      case SH4Op::Jmp:
        if (auto e = b.expected.find(br); e != b.expected.end()) f.sites.emplace_back(e->second, st.mode);
        break;
      case SH4Op::Braf:
        if (auto t = r.tables.find(br); t != r.tables.end())
          for (const auto& c : t->second.cases) reach(c.second, st.mode);
        if (auto j = r.jumps.find(br); j != r.jumps.end()) reach(j->second, st.mode);
        break;
      case SH4Op::Rts:
      case SH4Op::Rte: break;
      default:
        // the block ends where another begins
        reach(last + 2, st.mode);
        break;
    }
    // a conditional branch out of the routine's range
    if (k == SH4Op::Bt || k == SH4Op::Bf || k == SH4Op::Bts || k == SH4Op::Bfs) {
      const u32 t = sh4_branch8_target(br, bop);
      if (!r.blocks.count(t) && p.has_routine(t)) f.sites.emplace_back(t, st.mode);
    }
  }
  return f;
}

}  // namespace

// Whether the routine can change the mode at all (else every block it reaches
// expects the mode of its start, and the flow needs no instruction steps).
bool changes_mode(const GuestImage& img, const Routine& r) {
  for (const auto& [s, b] : r.blocks)
    for (u32 a : b.insns) {
      const SH4Op k = sh4_decode(img.read16(a));
      if (k == SH4Op::LdsFpscr || k == SH4Op::LdsmFpscr || k == SH4Op::Fschg || k == SH4Op::Frchg) return true;
    }
  return false;
}

void assign_fpu_modes(Program& p) {
  if (!p.options.mode_forms) return;
  // Each routine start expects what its direct callers agree on. A routine
  // that nothing calls or jumps to directly expects no mode; the others start
  // from "not reached", and a routine's flow is made again whenever its
  // expectation changes, until none does (each one only rises: not reached,
  // then a mode, then none; so a routine's flow is made at most three times).
  const GuestImage& img = *p.image;
  std::map<u32, Mode> seed, entry;
  std::map<u32, RoutineFlow> flows;
  std::map<u32, bool> changes;
  std::map<u32, std::set<u32>> callers, callees;
  for (const auto& [s, r] : p.routines) {
    seed[s] = Mode::unknown();
    changes[s] = changes_mode(img, r);
  }
  for (const auto& [s, r] : p.routines)
    for (const auto& [t, m] : flow(p, r, Mode::unknown(), changes[s]).sites)
      if (p.has_routine(t)) {
        seed[t] = Mode{};
        callers[t].insert(s);
        callees[s].insert(t);
      }
  entry = seed;
  std::set<u32> work;
  for (const auto& [s, r] : p.routines) work.insert(s);
  while (!work.empty()) {
    const u32 s = *work.begin();
    work.erase(work.begin());
    flows[s] = flow(p, p.routines.at(s), entry[s], changes[s]);
    for (u32 t : callees[s]) {
      Mode e = seed[t];
      for (u32 c : callers[t]) {
        auto f = flows.find(c);
        if (f == flows.end()) continue;  // not made yet: nothing reached there
        for (const auto& [to, m] : f->second.sites)
          if (to == t) e = join(e, m);
      }
      if (!(e == entry[t])) {
        entry[t] = e;
        work.insert(t);
      }
    }
  }
  for (auto& [s, r] : p.routines) {
    const RoutineFlow& f = flows[s];
    for (auto& [bs, b] : r.blocks) {
      const Mode& m = f.in.at(bs);
      if (m.kind != Mode::Known || (m.bits & 2u) || b.fast || b.self_spin) continue;
      if (!wants_mode_form(img, b)) continue;
      b.mode_form = true;
      b.mode = m.bits;
    }
  }
}

}  // namespace sh4_translate
