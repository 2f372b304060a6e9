#include "tools/sh4_translate/analysis.h"

#include <algorithm>

#include "tools/sh4_translate/emit.h"
#include "tools/sh4_translate/fpu_mode.h"

namespace sh4_translate {

using namespace maltavane_generated;

namespace {

SH4Op op_at(const GuestImage& img, u32 a) { return sh4_decode(img.read16(a)); }

bool is_slot_illegal(SH4Op k) {
  switch (k) {
    case SH4Op::Invalid:
    case SH4Op::Bt:
    case SH4Op::Bf:
    case SH4Op::Bts:
    case SH4Op::Bfs:
    case SH4Op::Bra:
    case SH4Op::Bsr:
    case SH4Op::Braf:
    case SH4Op::Bsrf:
    case SH4Op::Jmp:
    case SH4Op::Jsr:
    case SH4Op::Rts:
    case SH4Op::Rte:
    case SH4Op::Trapa:
    case SH4Op::Sleep: return true;
    default: return false;
  }
}

// Values of general registers known from PC-relative literals within a run,
// and upper bounds of registers that a range test or a mask limited.
struct Tracker {
  static constexpr i64 kBoundCap = 0xFFFF;  // larger bounds count as none
  static constexpr i64 kMaxEntries = 1024;  // the longest table a bound reads
  i64 known[16];
  i64 ub[16];  // unsigned upper bound of the value, or -1
  // a table entry loaded from @(R0,Rm) with R0 = this table address, and how
  // the entry becomes the offset (width, sign, doubling); the number of
  // entries the index's bound allows, or -1
  i64 table_base[16];
  TableForm table_form[16];
  i64 table_entries[16];
  // the last range test: while T and the register keep their values, T equal
  // to when_t means the register is at most cond_ub
  int cond_reg = -1;
  i64 cond_ub = -1;
  bool cond_when_t = false;
  i64 bound = -1;  // entries of a table whose index a compare or a mask with a constant limited
  Tracker() { reset(); }
  void reset() {
    for (int i = 0; i < 16; ++i) clear(i);
    bound = -1;
    cond_reg = -1;
  }
  void clear(unsigned r) {
    known[r] = ub[r] = table_base[r] = table_entries[r] = -1;
    table_form[r] = TableForm{};
    if (cond_reg == static_cast<int>(r)) cond_reg = -1;
  }
  static i64 capped(i64 v) { return v >= 0 && v <= kBoundCap ? v : -1; }
  void range_test(int reg, i64 at_most, bool when_t) {
    cond_reg = at_most >= 0 ? reg : -1;
    cond_ub = at_most;
    cond_when_t = when_t;
  }
  // The side of a conditional branch where T is t.
  void take_side(bool t) {
    if (cond_reg < 0 || t != cond_when_t) return;
    i64& u = ub[cond_reg];
    if (u < 0 || u > cond_ub) u = cond_ub;
  }
  // Knowledge that holds on both ways into a block; true if this changed.
  bool meet(const Tracker& o) {
    bool changed = false;
    auto set = [&](i64& x, i64 v) {
      if (x != v) {
        x = v;
        changed = true;
      }
    };
    for (int i = 0; i < 16; ++i) {
      if (known[i] != o.known[i]) set(known[i], -1);
      if (ub[i] >= 0 && (o.ub[i] < 0 || o.ub[i] > ub[i])) set(ub[i], o.ub[i]);
      const TableForm &f = table_form[i], &g = o.table_form[i];
      if (table_base[i] >= 0 && (table_base[i] != o.table_base[i] || f.width != g.width ||
                                 f.is_unsigned != g.is_unsigned || f.doubled != g.doubled)) {
        set(table_base[i], -1);
        table_form[i] = TableForm{};
      }
      if (table_entries[i] >= 0 && (o.table_entries[i] < 0 || o.table_entries[i] > table_entries[i]))
        set(table_entries[i], o.table_entries[i]);
    }
    if (cond_reg >= 0 && (cond_reg != o.cond_reg || cond_ub != o.cond_ub || cond_when_t != o.cond_when_t)) {
      cond_reg = -1;
      changed = true;
    }
    if (bound != o.bound) set(bound, -1);
    return changed;
  }
  // Instructions between a range test and its branch that keep T.
  static bool keeps_t(SH4Op k, const SH4OpInfo* e) {
    switch (k) {
      case SH4Op::Nop:
      case SH4Op::MovRR:
      case SH4Op::MovI:
      case SH4Op::MovLI:
      case SH4Op::MovWI:
      case SH4Op::Mova:
      case SH4Op::Add:
      case SH4Op::AddI:
      case SH4Op::ExtuB:
      case SH4Op::ExtuW:
      case SH4Op::ExtsB:
      case SH4Op::ExtsW:
      case SH4Op::Shll2:
      case SH4Op::Shll8:
      case SH4Op::Shll16:
      case SH4Op::Shlr2:
      case SH4Op::Shlr8:
      case SH4Op::Shlr16: return true;
      default: break;
    }
    if (!e || !e->mnemonic || e->mnemonic[0] != 'm' || e->mnemonic[1] != 'o' || e->mnemonic[2] != 'v') return false;
    switch (e->form) {
      case SH4Form::AtMN:
      case SH4Form::DispMN:
      case SH4Form::IdxMN:
      case SH4Form::DispMR0:
      case SH4Form::DispGbrR0:
      case SH4Form::IncMN:
      case SH4Form::MAtN:
      case SH4Form::MDispN:
      case SH4Form::R0DispM:
      case SH4Form::MIdxN:
      case SH4Form::R0DispGbr:
      case SH4Form::MDecN: return true;
      default: return false;
    }
  }
  void step(const GuestImage& img, u32 a, u16 op) {
    const SH4Op k0 = sh4_decode(op);
    if (cond_reg >= 0 && !keeps_t(k0, sh4_op_info(k0))) cond_reg = -1;
    step_regs(img, a, op);
  }
  void step_regs(const GuestImage& img, u32 a, u16 op) {
    const SH4Op k = sh4_decode(op);
    const unsigned n = sh4_n(op), m = sh4_m(op);
    switch (k) {
      case SH4Op::MovLI: {
        const u32 la = sh4_pc_long_address(a, op);
        clear(n);
        if (img.contains(la, 4)) known[n] = img.read32(la);
        ub[n] = capped(known[n]);
        return;
      }
      case SH4Op::MovWI: {
        const u32 la = sh4_pc_word_address(a, op);
        clear(n);
        if (img.contains(la, 2)) known[n] = static_cast<u32>(static_cast<i32>(static_cast<int16_t>(img.read16(la))));
        ub[n] = capped(known[n]);
        return;
      }
      case SH4Op::Mova:
        clear(0);
        known[0] = sh4_pc_long_address(a, op);
        return;
      case SH4Op::MovI:
        clear(n);
        known[n] = static_cast<u32>(sh4_simm8(op));
        ub[n] = capped(known[n]);
        return;
      // Rn > Rm: at most Rm's bound where T is clear; below Rn's where T is set.
      case SH4Op::CmpHi:
        if (known[m] >= 0 && known[m] < 256) bound = known[m] + 1;
        if (ub[m] >= 0 && (known[m] >= 0 || known[n] < 0))
          range_test(static_cast<int>(n), ub[m], false);
        else if (ub[n] > 0)
          range_test(static_cast<int>(m), ub[n] - 1, true);
        return;
      // Rn >= Rm: below Rm's bound where T is clear; at most Rn's where T is set.
      case SH4Op::CmpHs:
        if (known[m] > 0 && known[m] <= 256) bound = known[m];
        if (ub[m] > 0 && (known[m] >= 0 || known[n] < 0))
          range_test(static_cast<int>(n), ub[m] - 1, false);
        else if (ub[n] >= 0)
          range_test(static_cast<int>(m), ub[n], true);
        return;
      case SH4Op::AndI: {
        // an index masked to the low bits of a power of two
        const u32 mask = sh4_imm8(op);
        if ((mask & (mask + 1)) == 0) bound = mask + 1;
        clear(0);
        ub[0] = mask;
        return;
      }
      case SH4Op::And: {
        if (known[m] >= 0 && known[m] < 256 && (known[m] & (known[m] + 1)) == 0) bound = known[m] + 1;
        i64 u = ub[m];
        if (ub[n] >= 0 && (u < 0 || ub[n] < u)) u = ub[n];
        clear(n);
        ub[n] = u;
        return;
      }
      case SH4Op::MovRR:
        if (cond_reg == static_cast<int>(n) && n != m) cond_reg = -1;
        known[n] = known[m];
        ub[n] = ub[m];
        table_base[n] = table_base[m];
        table_form[n] = table_form[m];
        table_entries[n] = table_entries[m];
        return;
      case SH4Op::MovWL0:
      case SH4Op::MovBL0: {
        const i64 base = known[0];
        const u32 w = k == SH4Op::MovWL0 ? 2 : 1;
        const i64 entries = ub[m] >= 0 && ub[m] / w < kMaxEntries ? ub[m] / w + 1 : -1;
        clear(n);
        table_base[n] = base;
        table_form[n].width = w;
        table_entries[n] = base >= 0 ? entries : -1;
        return;
      }
      case SH4Op::ExtuB:
      case SH4Op::ExtuW:
      case SH4Op::ExtsB:
      case SH4Op::ExtsW: {
        // an unsigned table entry of the loaded width
        const i64 base = table_base[m], entries = table_entries[m];
        TableForm f = table_form[m];
        const i64 top = k == SH4Op::ExtuB ? 0xFF : k == SH4Op::ExtuW ? 0xFFFF : k == SH4Op::ExtsB ? 0x7F : 0x7FFF;
        const i64 u = ub[m] <= top ? ub[m] : -1;
        clear(n);
        ub[n] = u;
        if ((k == SH4Op::ExtuB || k == SH4Op::ExtuW) && base >= 0 && f.width == (k == SH4Op::ExtuB ? 1 : 2) &&
            !f.doubled) {
          f.is_unsigned = true;
          table_base[n] = base;
          table_form[n] = f;
          table_entries[n] = entries;
        }
        return;
      }
      case SH4Op::Add:
        // an entry that counts halfwords, doubled
        // (or an index doubled: what looked like an entry may be one)
        if (n == m && table_base[n] >= 0 && !table_form[n].doubled) {
          known[n] = -1;
          ub[n] = ub[n] >= 0 ? capped(ub[n] * 2) : -1;
          table_form[n].doubled = true;
          return;
        }
        if (n == m) {
          const i64 u = ub[n] >= 0 ? capped(ub[n] * 2) : -1;
          clear(n);
          ub[n] = u;
          return;
        }
        if (known[n] >= 0 && known[m] >= 0) {
          // (a table address from MOVA and a literal offset, say)
          const i64 v = static_cast<u32>(known[n] + known[m]);
          clear(n);
          known[n] = v;
          ub[n] = capped(v);
          return;
        }
        clear(n);
        return;
      case SH4Op::AddI:
        if (known[n] >= 0) {
          const i64 v = static_cast<u32>(known[n] + sh4_simm8(op));
          clear(n);
          known[n] = v;
          ub[n] = capped(v);
          return;
        }
        break;
      case SH4Op::Shll:
      case SH4Op::Shll2:
      case SH4Op::Shll8:
      case SH4Op::Shll16:
      case SH4Op::Shlr:
      case SH4Op::Shlr2:
      case SH4Op::Shlr8:
      case SH4Op::Shlr16: {
        const int by = k == SH4Op::Shll || k == SH4Op::Shlr     ? 1
                       : k == SH4Op::Shll2 || k == SH4Op::Shlr2 ? 2
                       : k == SH4Op::Shll8 || k == SH4Op::Shlr8 ? 8
                                                                : 16;
        const bool left = k == SH4Op::Shll || k == SH4Op::Shll2 || k == SH4Op::Shll8 || k == SH4Op::Shll16;
        const i64 u = ub[n] < 0 ? -1 : left ? capped(ub[n] << by) : ub[n] >> by;
        clear(n);
        ub[n] = u;
        return;
      }
      case SH4Op::LdcSr:
      case SH4Op::LdcmSr: reset(); return;
      default: break;
    }
    const u32 written = form_written_registers(k, n, m);
    for (unsigned r = 0; r < 16; ++r)
      if (written & (1u << r)) clear(r);
  }
};

struct Explorer {
  const GuestImage& img;
  const Options& opt;
  u32 start;
  std::set<u32> starts;
  std::set<u32> visited;
  std::set<u32> handoffs;
  std::set<u32> candidates;  // new routine starts
  std::map<u32, JumpTable> tables;
  std::map<u32, u32> jumps;  // BRAF sites -> constant target inside the routine
  std::vector<std::string>& warnings;

  bool inside(u32 t) const { return t >= start; }

  void candidate(u32 t) {
    if (t & 1u) return;
    if (!img.contains(t, 2)) return;
    if (opt.runtime_owned_at(t)) return;
    candidates.insert(t);
  }

  // A table of offsets from the BRAF's PC + 4 (8- or 16-bit entries, signed
  // or unsigned, counting bytes or halfwords). Without a known bound it ends
  // where code begins or at the first offset that leads nowhere.
  void read_table(u32 braf, u32 base, const TableForm& form, i64 bound) {
    JumpTable jt;
    u32 lowest = 0xFFFFFFFFu;
    const u32 limit = bound > 0 ? static_cast<u32>(bound) : 64;
    const u32 w = form.width;
    for (u32 i = 0; i < limit; ++i) {
      const u32 at = base + w * i;
      if (!img.contains(at, w)) break;
      if (bound <= 0 && lowest > base && at >= lowest) break;
      const u32 raw = w == 2 ? img.read16(at) : img.bytes[at - img.base];
      const i32 entry = form.is_unsigned ? static_cast<i32>(raw)
                        : w == 2         ? static_cast<i32>(static_cast<int16_t>(raw))
                                         : static_cast<i32>(static_cast<int8_t>(raw));
      const i32 v = form.doubled ? entry * 2 : entry;
      const u32 target = braf + 4 + static_cast<u32>(v);
      if (!img.contains(target, 2) || (target & 1u) || (target >= base && target < at + w)) break;
      if (bound <= 0 && target <= braf) break;
      jt.cases.emplace_back(v, target);
      lowest = std::min(lowest, target);
    }
    if (jt.cases.empty()) return;
    for (const auto& c : jt.cases) {
      candidate(c.second);
      if (inside(c.second)) branch_to(c.second);
    }
    tables[braf] = std::move(jt);
  }

  std::vector<u32> work;
  std::map<u32, i64> inherited_bound;
  void branch_to(u32 t) {
    if (inside(t)) {
      if (starts.insert(t).second) work.push_back(t);
    } else {
      candidate(t);
    }
  }

  void walk(u32 a) {
    Tracker tr;
    if (auto b = inherited_bound.find(a); b != inherited_bound.end()) tr.bound = b->second;
    for (;;) {
      if (visited.count(a)) return;
      if (const char* why = untranslatable_reason(img, a)) {
        if (handoffs.insert(a).second)
          warnings.push_back("routine " + hex8(start) + ": " + hex8(a) + ": " + why + "; handed to the interpreter");
        return;
      }
      visited.insert(a);
      const u16 op = img.read16(a);
      const SH4Op k = sh4_decode(op);
      const unsigned n = sh4_n(op);
      switch (k) {
        case SH4Op::Bt:
        case SH4Op::Bf:
          // the in-range side of a range test is either successor
          if (tr.bound > 0) {
            inherited_bound.emplace(a + 2, tr.bound);
            inherited_bound.emplace(sh4_branch8_target(a, op), tr.bound);
          }
          branch_to(sh4_branch8_target(a, op));
          branch_to(a + 2);
          return;
        case SH4Op::Bts:
        case SH4Op::Bfs:
          branch_to(sh4_branch8_target(a, op));
          branch_to(a + 4);
          return;
        case SH4Op::Bra: branch_to(sh4_branch12_target(a, op)); return;
        case SH4Op::Bsr:
          candidate(sh4_branch12_target(a, op));
          branch_to(a + 4);
          return;
        case SH4Op::Jsr:
        case SH4Op::Jmp:
          if (tr.known[n] >= 0) candidate(static_cast<u32>(tr.known[n]));
          if (k == SH4Op::Jsr) branch_to(a + 4);
          return;
        case SH4Op::Bsrf:
          // a position-independent call: a literal offset from the call
          if (tr.known[n] >= 0) candidate(a + 4 + static_cast<u32>(tr.known[n]));
          branch_to(a + 4);
          return;
        case SH4Op::Braf:
          if (tr.table_base[n] >= 0) {
            // read once the flow over the routine knows the index's bound
            open_tables.emplace(a, OpenTable{static_cast<u32>(tr.table_base[n]), tr.table_form[n], tr.bound});
          } else if (tr.known[n] >= 0) {
            // gcc's far jump: a 16-bit literal offset
            const u32 t = a + 4 + static_cast<u32>(tr.known[n]);
            if (!(t & 1u) && img.contains(t, 2)) {
              if (inside(t)) jumps[a] = t;
              branch_to(t);
            }
          }
          return;
        case SH4Op::Rts:
        case SH4Op::Rte: return;
        default: break;
      }
      tr.step(img, a, op);
      a += 2;
    }
  }

  // A table whose BRAF the walk reached. The flow over the routine gives the
  // index's bound; code that the table's entries lead to may raise it, so a
  // table is read again while its bound grows.
  struct OpenTable {
    u32 base;
    TableForm form;
    i64 guess;     // entries a constant compare or mask on the way suggested, or -1
    i64 read = 0;  // entries read with a bound; kGuessed once read without one
  };
  static constexpr i64 kGuessed = -1;
  std::map<u32, OpenTable> open_tables;

  // Follows the block at b from the knowledge at its start: `edge` gets each
  // block it leads to in this routine with the knowledge there, `at` sees
  // each instruction with the knowledge before it.
  template <class Edge, class At>
  void follow(u32 b, Tracker tr, Edge&& edge, At&& at) const {
    for (u32 a = b;; a += 2) {
      if (a != b && starts.count(a)) return edge(a, tr);
      if (handoffs.count(a) || !visited.count(a)) return;
      const u16 op = img.read16(a);
      const SH4Op k = sh4_decode(op);
      at(a, tr);
      auto to = [&](u32 t, const Tracker& s) {
        if (inside(t) && starts.count(t)) edge(t, s);
      };
      if (k == SH4Op::Bt || k == SH4Op::Bf || k == SH4Op::Bts || k == SH4Op::Bfs) {
        const bool on_t = k == SH4Op::Bt || k == SH4Op::Bts, delayed = k == SH4Op::Bts || k == SH4Op::Bfs;
        Tracker taken = tr, not_taken = tr;
        taken.take_side(on_t);
        not_taken.take_side(!on_t);
        if (delayed) {
          taken.step(img, a + 2, img.read16(a + 2));
          not_taken.step(img, a + 2, img.read16(a + 2));
        }
        to(sh4_branch8_target(a, op), taken);
        to(a + (delayed ? 4 : 2), not_taken);
        return;
      }
      if (is_delayed(k)) {
        tr.step(img, a, op);
        tr.step(img, a + 2, img.read16(a + 2));
        switch (k) {
          case SH4Op::Bra: to(sh4_branch12_target(a, op), tr); return;
          case SH4Op::Bsr:
          case SH4Op::Jsr:
          case SH4Op::Bsrf:
            for (unsigned i = 0; i < 8; ++i) tr.clear(i);
            tr.bound = -1;
            to(a + 4, tr);
            return;
          case SH4Op::Braf:
            if (auto t = tables.find(a); t != tables.end())
              for (const auto& c : t->second.cases) to(c.second, tr);
            if (auto j = jumps.find(a); j != jumps.end()) to(j->second, tr);
            return;
          default: return;
        }
      }
      tr.step(img, a, op);
    }
  }

  // Reads the open tables whose index the flow over the routine bounds.
  bool read_bounded_tables() {
    std::map<u32, Tracker> in;
    in.emplace(start, Tracker{});
    std::vector<u32> todo{start};
    auto no_insn = [](u32, const Tracker&) {};
    while (!todo.empty()) {
      const u32 b = todo.back();
      todo.pop_back();
      follow(
          b, in.at(b),
          [&](u32 t, const Tracker& s) {
            auto [it, fresh] = in.emplace(t, s);
            if (fresh || it->second.meet(s)) todo.push_back(t);
          },
          no_insn);
    }
    std::map<u32, std::pair<i64, i64>> found;  // BRAF -> entries, table address
    for (const auto& [b, s] : in)
      follow(
          b, s, [](u32, const Tracker&) {},
          [&](u32 a, const Tracker& t) {
            const u16 op = img.read16(a);
            const unsigned n = sh4_n(op);
            if (sh4_decode(op) == SH4Op::Braf && open_tables.count(a) && t.table_entries[n] > 0)
              found[a] = {t.table_entries[n], t.table_base[n]};
          });
    bool any = false;
    for (const auto& [a, f] : found) {
      OpenTable& o = open_tables.at(a);
      if (f.second != static_cast<i64>(o.base) || o.read == kGuessed || f.first <= o.read) continue;
      read_table(a, o.base, o.form, f.first);
      o.read = f.first;
      any = true;
    }
    return any;
  }

  // Tables no bound reaches: the length a compare on the way suggested, or
  // where code begins.
  bool read_guessed_tables() {
    bool any = false;
    for (auto& [a, o] : open_tables)
      if (o.read == 0) {
        read_table(a, o.base, o.form, o.guess);
        o.read = kGuessed;
        any = true;
      }
    return any;
  }

  void run() {
    starts.insert(start);
    work.push_back(start);
    for (;;) {
      while (!work.empty()) {
        const u32 a = work.back();
        work.pop_back();
        walk(a);
      }
      if (open_tables.empty() || (!read_bounded_tables() && !read_guessed_tables())) break;
    }
    for (u32 h : handoffs) starts.erase(h);
  }
};

bool writes_fpu_state(SH4Op k) {
  return k == SH4Op::Fschg || k == SH4Op::Frchg || k == SH4Op::LdsFpscr || k == SH4Op::LdsmFpscr ||
         k == SH4Op::Fcnvsd || k == SH4Op::Fcnvds;
}

bool is_heavy_fpu(SH4Op k) {
  return k == SH4Op::Fipr || k == SH4Op::Ftrv || k == SH4Op::Fmac || k == SH4Op::Fsrra || k == SH4Op::Fsca;
}

// FR registers an FPU instruction names.
u32 fr_mask(u16 op) {
  const SH4Op k = sh4_decode(op);
  const SH4OpInfo* e = sh4_op_info(k);
  const unsigned n = sh4_n(op), m = sh4_m(op);
  if (!e) return 0;
  switch (e->form) {
    case SH4Form::FMN: return (1u << n) | (1u << m);
    case SH4Form::FR0MN: return 1u | (1u << n) | (1u << m);
    case SH4Form::FN:
    case SH4Form::FpulFN:
    case SH4Form::FNFpul: return 1u << n;
    case SH4Form::FAtMN:
    case SH4Form::FIncMN:
    case SH4Form::FIdxMN: return 1u << n;
    case SH4Form::FMAtN:
    case SH4Form::FMDecN:
    case SH4Form::FMIdxN: return 1u << m;
    case SH4Form::FpulDN: return 3u << (n & 0xE);
    case SH4Form::Fipr: return (0xFu << ((op >> 8) & 0xC)) | (0xFu << ((op >> 6) & 0xC));
    case SH4Form::Ftrv: return 0xFu << ((op >> 8) & 0xC);
    default: return 0;
  }
}

bool is_call_or_exit(SH4Op k) {
  return k == SH4Op::Bsr || k == SH4Op::Jsr || k == SH4Op::Bsrf || k == SH4Op::Jmp || k == SH4Op::Braf ||
         k == SH4Op::Rte;
}

bool is_group_store(SH4Op k) {
  return k == SH4Op::MovLS || k == SH4Op::MovLM || k == SH4Op::MovLS4 || k == SH4Op::MovLS0 || k == SH4Op::FmovStore ||
         k == SH4Op::FmovStoreDec || k == SH4Op::FmovIdxStore;
}

bool stops_group(SH4Op k) {
  switch (k) {
    case SH4Op::MovBS:
    case SH4Op::MovWS:
    case SH4Op::MovBM:
    case SH4Op::MovWM:
    case SH4Op::MovBS4:
    case SH4Op::MovWS4:
    case SH4Op::MovBS0:
    case SH4Op::MovWS0:
    case SH4Op::MovBSG:
    case SH4Op::MovWSG:
    case SH4Op::MovLSG:
    case SH4Op::MovcaL:
    case SH4Op::TasB:
    case SH4Op::AndB:
    case SH4Op::OrB:
    case SH4Op::XorB:
    case SH4Op::MacW:
    case SH4Op::MacL:
    case SH4Op::Pref:
    case SH4Op::StcmSr:
    case SH4Op::StcmGbr:
    case SH4Op::StcmVbr:
    case SH4Op::StcmSsr:
    case SH4Op::StcmSpc:
    case SH4Op::StcmSgr:
    case SH4Op::StcmDbr:
    case SH4Op::StcmBank:
    case SH4Op::StsmMach:
    case SH4Op::StsmMacl:
    case SH4Op::StsmPr:
    case SH4Op::StsmFpul:
    case SH4Op::StsmFpscr:
    case SH4Op::LdcSr:
    case SH4Op::LdcmSr: return true;
    default: return false;  // size changes between stores are taken at run time, per store
  }
}

}  // namespace

bool leaf_instruction(u16 op) {
  switch (sh4_decode(op)) {
    case SH4Op::Bsr:
    case SH4Op::Jsr:
    case SH4Op::Bsrf:
    case SH4Op::Jmp:
    case SH4Op::Braf:
    case SH4Op::Rte:
    case SH4Op::Sleep:
    case SH4Op::Trapa:
    case SH4Op::Ldtlb:
    case SH4Op::LdcSr:
    case SH4Op::LdcmSr: return false;
    default: return true;
  }
}

namespace {

// The registers a callee keeps (R8-R15 in gcc's SH-4 calls): what the
// caller knew of them holds after the call returns, as far as a guess goes.
// A callee that calls nothing and leaves only by returning keeps whatever
// its own instructions do not write (helpers with calls of their own make,
// such as libgcc's division steps, keep more than the convention asks).
void forget_across_call(Tracker& tr, u32 written = 0xFFu) {
  for (unsigned i = 0; i < 16; ++i)
    if (written & (1u << i)) tr.clear(i);
  tr.bound = -1;
}

// The general registers a call of the routine at t may change, when the
// program holds it and it calls nothing and leaves only by returning; else
// those the calling convention gives up (R0-R7).
u32 call_written_registers(const Program* p, u32 t) {
  if (!p || !p->has_routine(t)) return 0xFFu;
  const Routine& c = p->routines.at(t);
  const GuestImage& img = *p->image;
  for (const auto& [s, b] : c.blocks) {
    if (b.ends_in_handoff) return 0xFFu;
    for (const u32 a : b.insns)
      if (!leaf_instruction(img.read16(a))) return 0xFFu;
  }
  return routine_written_registers(img, c) & 0xFFFFu;
}

// The targets calls and jumps through a register expect. Values known at the
// end of a block carry into the block it falls into or returns to (blocks in
// address order). A call through a register whose value the blocks before it
// do not give (position-independent code adds a literal to the global-table
// pointer it set up in the prologue, blocks away): where one of the
// registers a callee keeps (R8-R14) holds one and the same known value at the
// end of every block that knows it, blocks that start without what came
// before them take that value as a guess, and the calls they make through
// registers computed from it get expected targets. An expected target is
// compared with the register at run time, so a value that another way into
// the block changes, or a wrong guess, costs a miss, never a wrong call.
void expect_call_targets(const GuestImage& img, Routine& r, const Program* p = nullptr) {
  i64 seed[16];
  for (i64& v : seed) v = -1;
  bool mixed[16] = {};
  // the blocks in order with what each knows, from what the block before it
  // gave, or (guess) from the seeds where it gave nothing
  auto walk = [&](bool guess, auto&& at_call, auto&& at_end) {
    Tracker carry;
    u32 carry_to = 0;
    for (auto& [b, blk] : r.blocks) {
      Tracker tr;
      if (guess)
        for (unsigned n = 8; n < 15; ++n) tr.known[n] = seed[n];
      if (carry_to == b) tr = carry;
      carry_to = 0;
      bool ended = false;
      for (std::size_t i = 0; i < blk.insns.size(); ++i) {
        const u32 a = blk.insns[i];
        const u16 op = img.read16(a);
        const SH4Op k = sh4_decode(op);
        if (is_delayed(k)) {
          if (k == SH4Op::Jsr || k == SH4Op::Jmp || k == SH4Op::Bsrf) at_call(blk, a, k, tr.known[sh4_n(op)]);
          if (k == SH4Op::Jsr || k == SH4Op::Bsr || k == SH4Op::Bsrf || k == SH4Op::Bts || k == SH4Op::Bfs) {
            tr.step(img, a + 2, img.read16(a + 2));
            if (k == SH4Op::Bsr) {
              forget_across_call(tr, call_written_registers(p, sh4_branch12_target(a, op)));
            } else if (k != SH4Op::Bts && k != SH4Op::Bfs) {
              const auto e = blk.expected.find(a);
              forget_across_call(tr, e == blk.expected.end() ? 0xFFu : call_written_registers(p, e->second));
            }
            carry = tr;
            carry_to = a + 4;
          }
          ended = true;
          break;
        }
        if (k == SH4Op::Bt || k == SH4Op::Bf) {
          carry = tr;
          carry_to = a + 2;
          ended = true;
          break;
        }
        tr.step(img, a, op);
      }
      if (!ended && !blk.ends_in_handoff && !blk.insns.empty()) {
        carry = tr;
        carry_to = blk.insns.back() + 2;
      }
      at_end(tr);
    }
  };
  auto expect = [](Block& blk, u32 a, SH4Op k, i64 v) {
    if (v >= 0 && !blk.expected.count(a)) blk.expected[a] = static_cast<u32>(v) + (k == SH4Op::Bsrf ? a + 4 : 0u);
  };
  walk(false, expect, [&](const Tracker& tr) {
    for (unsigned n = 8; n < 15; ++n) {
      if (tr.known[n] < 0) continue;
      if (seed[n] >= 0 && seed[n] != tr.known[n]) mixed[n] = true;
      seed[n] = tr.known[n];
    }
  });
  bool any = false;
  for (unsigned n = 0; n < 16; ++n) {
    if (mixed[n]) seed[n] = -1;
    if (seed[n] >= 0) any = true;
  }
  if (!any) return;
  // the guesses, for calls alone
  walk(
      true,
      [&](Block& blk, u32 a, SH4Op k, i64 v) {
        if (k != SH4Op::Jmp) expect(blk, a, k, v);
      },
      [](const Tracker&) {});
}

void cut_blocks(const GuestImage& img, const Explorer& ex, Routine& r) {
  for (u32 b : ex.starts) {
    Block blk;
    blk.start = b;
    u32 a = b;
    for (;;) {
      if (a != b && ex.starts.count(a)) break;
      if (ex.handoffs.count(a)) {
        blk.ends_in_handoff = true;
        blk.handoff = a;
        break;
      }
      if (!ex.visited.count(a))
        throw TranslateError("routine " + hex8(r.start) + ": " + hex8(a) + ": block runs into unexplored code");
      const u16 op = img.read16(a);
      const SH4Op k = sh4_decode(op);
      blk.insns.push_back(a);
      blk.cost += insn_cost(op);
      if (is_delayed(k)) {
        blk.insns.push_back(a + 2);
        blk.cost += insn_cost(img.read16(a + 2));
        if (k == SH4Op::Bra && sh4_branch12_target(a, op) == b && blk.insns.size() == 2 && img.read16(a + 2) == 0x0009)
          blk.self_spin = true;
        break;
      }
      if (k == SH4Op::Bt || k == SH4Op::Bf) break;
      a += 2;
    }
    r.blocks.emplace(b, std::move(blk));
  }
  expect_call_targets(img, r);
}

void choose_fpu_forms(const GuestImage& img, Routine& r, const Options& opt) {
  if (!opt.fast_fpu) return;
  for (auto& [start, blk] : r.blocks) {
    bool heavy = false, ok = !blk.self_spin && !blk.ends_in_handoff;
    u32 mask = 0;
    for (u32 a : blk.insns) {
      const u16 op = img.read16(a);
      const SH4Op k = sh4_decode(op);
      if (is_heavy_fpu(k)) heavy = true;
      if (writes_fpu_state(k) || k == SH4Op::Pref || is_call_or_exit(k)) ok = false;
      if (k == SH4Op::Bra && sh4_branch12_target(a, op) < r.start) ok = false;
      if ((k == SH4Op::Bt || k == SH4Op::Bf || k == SH4Op::Bts || k == SH4Op::Bfs) &&
          sh4_branch8_target(a, op) < r.start)
        ok = false;
      if (is_fpu_group(op)) mask |= fr_mask(op);
    }
    if (heavy && ok) {
      blk.fast = true;
      r.has_cache = true;
      r.cache_mask |= mask;
    }
  }
}

void choose_store_queue_forms(const GuestImage& img, Routine& r, const Options& opt) {
  bool qacr_setup = false;
  std::vector<std::pair<u32, u32>> back_edges;
  for (const auto& [start, blk] : r.blocks)
    for (u32 a : blk.insns) {
      const u16 op = img.read16(a);
      const SH4Op k = sh4_decode(op);
      if (k == SH4Op::MovLI) {
        const u32 la = sh4_pc_long_address(a, op);
        if (img.contains(la, 4) && (img.read32(la) == 0xFF000038u || img.read32(la) == 0xFF00003Cu)) qacr_setup = true;
      }
      u32 t = 0;
      if (k == SH4Op::Bra) t = sh4_branch12_target(a, op);
      if (k == SH4Op::Bt || k == SH4Op::Bf || k == SH4Op::Bts || k == SH4Op::Bfs) t = sh4_branch8_target(a, op);
      if (t && t <= a && t >= r.start) back_edges.emplace_back(t, a);
    }
  for (const auto& [start, blk] : r.blocks) {
    for (std::size_t i = 0; i < blk.insns.size(); ++i) {
      const u32 a = blk.insns[i];
      if (sh4_decode(img.read16(a)) != SH4Op::Pref) continue;
      const bool in_slot = i > 0 && is_delayed(sh4_decode(img.read16(blk.insns[i - 1])));
      if (opt.fuse && !in_slot) {
        FusedGroup g;
        g.pref = a;
        for (std::size_t j = i; j-- > 0 && g.stores.size() < 8;) {
          const SH4Op k = sh4_decode(img.read16(blk.insns[j]));
          if (is_group_store(k))
            g.stores.push_back(blk.insns[j]);
          else if (stops_group(k))
            break;
        }
        if (g.stores.size() >= 4) {
          std::reverse(g.stores.begin(), g.stores.end());
          r.fused.push_back(std::move(g));
          continue;
        }
      }
      if (qacr_setup) {
        bool flow = false;
        for (const auto& e : back_edges)
          if (e.first <= a && e.second >= a) flow = true;
        r.pref_native[a] = flow;
      }
    }
  }
}

}  // namespace

u32 form_written_registers(SH4Op op, unsigned n, unsigned m) {
  const SH4OpInfo* e = sh4_op_info(op);
  if (!e) return 0;
  switch (e->form) {
    case SH4Form::MN:
    case SH4Form::ImmN:
    case SH4Form::N:
    case SH4Form::AtMN:
    case SH4Form::DispMN:
    case SH4Form::IdxMN:
    case SH4Form::MDecN:
    case SH4Form::FMDecN:
    case SH4Form::SysToN:
    case SH4Form::SysToDecN:
    case SH4Form::BankToN:
    case SH4Form::BankToDecN:
    case SH4Form::IncNToSys:
    case SH4Form::IncNToBank:
    case SH4Form::PcN: return 1u << n;
    case SH4Form::IncMN:
    case SH4Form::IncMIncN: return (1u << n) | (1u << m);
    case SH4Form::FIncMN: return 1u << m;
    case SH4Form::ImmR0:
    case SH4Form::SImmR0:
    case SH4Form::DispMR0:
    case SH4Form::DispGbrR0:
    case SH4Form::PcR0: return 1u;
    default: return 0;  // stores, the FPU group, system-register loads, branches
  }
}

u32 insn_written_registers(const GuestImage& img, u32 a) {
  const u16 op = img.read16(a);
  const SH4Op k = sh4_decode(op);
  u32 w = form_written_registers(k, sh4_n(op), sh4_m(op));
  switch (k) {
    // SR: T, S, Q, M or the whole register
    case SH4Op::Clrt:
    case SH4Op::Sett:
    case SH4Op::Clrs:
    case SH4Op::Sets:
    case SH4Op::Div0u:
    case SH4Op::Div0s:
    case SH4Op::Div1:
    case SH4Op::Addc:
    case SH4Op::Addv:
    case SH4Op::Subc:
    case SH4Op::Subv:
    case SH4Op::Negc:
    case SH4Op::Tst:
    case SH4Op::TstI:
    case SH4Op::TstB:
    case SH4Op::CmpEq:
    case SH4Op::CmpHs:
    case SH4Op::CmpGe:
    case SH4Op::CmpHi:
    case SH4Op::CmpGt:
    case SH4Op::CmpStr:
    case SH4Op::CmpEqI:
    case SH4Op::CmpPz:
    case SH4Op::CmpPl:
    case SH4Op::Dt:
    case SH4Op::Shll:
    case SH4Op::Shlr:
    case SH4Op::Shal:
    case SH4Op::Shar:
    case SH4Op::Rotl:
    case SH4Op::Rotr:
    case SH4Op::Rotcl:
    case SH4Op::Rotcr:
    case SH4Op::TasB:
    case SH4Op::FcmpEq:
    case SH4Op::FcmpGt:
    case SH4Op::LdcSr:
    case SH4Op::LdcmSr:
    case SH4Op::Rte:
    case SH4Op::Sleep:
    case SH4Op::Trapa:
    case SH4Op::Invalid: w |= 1u << 16; break;
    default: break;
  }
  switch (k) {
    case SH4Op::LdcGbr:
    case SH4Op::LdcmGbr: w |= 1u << 17; break;
    case SH4Op::Jsr:
    case SH4Op::Bsr:
    case SH4Op::Bsrf:
    case SH4Op::LdsPr:
    case SH4Op::LdsmPr: w |= 1u << 18; break;
    case SH4Op::LdsMach:
    case SH4Op::LdsmMach: w |= 1u << 19; break;
    case SH4Op::LdsMacl:
    case SH4Op::LdsmMacl: w |= 1u << 20; break;
    case SH4Op::MacL:
    case SH4Op::MacW:
    case SH4Op::Clrmac:
    case SH4Op::Dmuls:
    case SH4Op::Dmulu:
    case SH4Op::MulL:
    case SH4Op::Muls:
    case SH4Op::Mulu: w |= (1u << 19) | (1u << 20); break;
    default: break;
  }
  return w;
}

u32 routine_written_registers(const GuestImage& img, const Routine& r) {
  u32 w = 0;
  for (const auto& [start, b] : r.blocks)
    for (const u32 a : b.insns) w |= insn_written_registers(img, a);
  return w;
}

u32 branch_target(const GuestImage& img, u32 a) {
  const u16 op = img.read16(a);
  switch (sh4_decode(op)) {
    case SH4Op::Bt:
    case SH4Op::Bf:
    case SH4Op::Bts:
    case SH4Op::Bfs: return sh4_branch8_target(a, op);
    case SH4Op::Bra: return sh4_branch12_target(a, op);
    default: return 0;
  }
}

std::vector<u32> block_successors(const GuestImage& img, const Routine& r, const Block& b, bool* anywhere) {
  std::vector<u32> to;
  if (anywhere) *anywhere = false;
  if (b.ends_in_handoff || b.insns.empty()) return to;
  const u32 last = b.insns.back();
  u32 br = last;
  if (b.insns.size() >= 2 && is_delayed(sh4_decode(img.read16(b.insns[b.insns.size() - 2]))))
    br = b.insns[b.insns.size() - 2];
  const u16 bop = img.read16(br);
  auto add = [&](u32 t) {
    if (r.blocks.count(t)) to.push_back(t);
  };
  switch (sh4_decode(bop)) {
    case SH4Op::Bt:
    case SH4Op::Bf:
      add(sh4_branch8_target(br, bop));
      add(br + 2);
      break;
    case SH4Op::Bts:
    case SH4Op::Bfs:
      add(sh4_branch8_target(br, bop));
      add(br + 4);
      break;
    case SH4Op::Bra: add(sh4_branch12_target(br, bop)); break;
    case SH4Op::Bsr:
    case SH4Op::Jsr:
    case SH4Op::Bsrf:
    case SH4Op::Rts: break;
    case SH4Op::Jmp:
    case SH4Op::Rte:
      if (anywhere) *anywhere = true;
      break;
    case SH4Op::Braf:
      if (auto t = r.tables.find(br); t != r.tables.end())
        for (const auto& c : t->second.cases) add(c.second);
      if (auto j = r.jumps.find(br); j != r.jumps.end()) add(j->second);
      if (anywhere) *anywhere = true;
      break;
    default: add(last + 2); break;
  }
  return to;
}

std::map<u32, u32> block_dirty_registers(const GuestImage& img, const Routine& r,
                                         const std::map<u32, std::pair<u32, u32>>& kept) {
  // in: what may have changed since the last reload when the block is
  // entered from another block of the routine (an entry from outside, a call
  // returning and a tick's reload start from nothing)
  std::map<u32, u32> in, written, dirty;
  for (const auto& [s, b] : r.blocks) {
    in[s] = 0;
    u32 w = 0;
    for (const u32 a : b.insns) w |= insn_written_registers(img, a);
    written[s] = w;
  }
  // a jump or a return from an exception through the routine's own switch
  // can enter any block with the frame as it stands
  u32 anywhere = 0;
  bool changed = true;
  while (changed) {
    changed = false;
    for (const auto& [s, b] : r.blocks) {
      const u32 out = in[s] | written[s] | anywhere;
      bool to_anywhere = false;
      for (const u32 t : block_successors(img, r, b, &to_anywhere)) {
        u32& d = in[t];
        if ((d | out) == d) continue;
        d |= out;
        changed = true;
      }
      if (const auto k = kept.find(s); k != kept.end() && r.blocks.count(k->second.first)) {
        u32& d = in[k->second.first];
        const u32 o = out | k->second.second;
        if ((d | o) != d) {
          d |= o;
          changed = true;
        }
      }
      if (to_anywhere && (anywhere | out) != anywhere) {
        anywhere |= out;
        changed = true;
      }
    }
  }
  for (const auto& [s, b] : r.blocks) dirty[s] = in[s] | written[s] | anywhere;
  return dirty;
}

bool is_delayed(SH4Op k) {
  switch (k) {
    case SH4Op::Bts:
    case SH4Op::Bfs:
    case SH4Op::Bra:
    case SH4Op::Bsr:
    case SH4Op::Braf:
    case SH4Op::Bsrf:
    case SH4Op::Jmp:
    case SH4Op::Jsr:
    case SH4Op::Rts:
    case SH4Op::Rte: return true;
    default: return false;
  }
}

bool is_fpu_group(u16 opcode) { return opcode >= 0xF000; }

const char* untranslatable_reason(const GuestImage& img, u32 a) {
  if (a & 1u) return "odd address";
  if (!img.contains(a, 2)) return "outside the image";
  const SH4Op k = op_at(img, a);
  if (k == SH4Op::Invalid) return "undefined instruction";
  // Exception entry, the idle wait and the TLB load live in the interpreter only.
  if (k == SH4Op::Trapa || k == SH4Op::Sleep || k == SH4Op::Ldtlb) return "an instruction the interpreter runs";
  if (is_delayed(k)) {
    if (!img.contains(a + 2, 2)) return "delay slot outside the image";
    if (is_slot_illegal(op_at(img, a + 2))) return "illegal slot instruction";
  }
  return nullptr;
}

u32 insn_cost(u16 opcode) {
  const SH4Op k = sh4_decode(opcode);
  switch (k) {
    case SH4Op::Bsr:
    case SH4Op::Jsr:
    case SH4Op::Jmp:
    case SH4Op::Rts:
    case SH4Op::Braf:
    case SH4Op::Bsrf: return 2;
    case SH4Op::Bra:
    case SH4Op::Bt:
    case SH4Op::Bf:
    case SH4Op::Bts:
    case SH4Op::Bfs: return 1;
    default: break;
  }
  if (is_fpu_group(opcode)) return 1;
  const SH4OpInfo* e = sh4_op_info(k);
  return e ? e->cycles : 1;
}

Program analyse(const GuestImage& image, const std::vector<u32>& entries, const Options& options) {
  Program p;
  p.image = &image;
  p.options = options;
  std::set<u32> pending;
  for (u32 e : entries) {
    if (e & 1u) throw TranslateError("entry " + hex8(e) + " is odd");
    if (!image.contains(e, 2)) throw TranslateError("entry " + hex8(e) + " lies outside the image");
    if (const char* why = untranslatable_reason(image, e)) {
      p.warnings.push_back("entry " + hex8(e) + ": " + why + "; left to the interpreter");
      continue;
    }
    pending.insert(e);
  }
  while (!pending.empty()) {
    const u32 s = *pending.begin();
    pending.erase(pending.begin());
    if (p.routines.count(s)) continue;
    if (untranslatable_reason(image, s)) continue;
    Explorer ex{image, options, s, {}, {}, {}, {}, {}, {}, p.warnings, {}, {}, {}};
    ex.run();
    Routine r;
    r.start = s;
    r.tables = ex.tables;
    r.jumps = ex.jumps;
    cut_blocks(image, ex, r);
    choose_fpu_forms(image, r, options);
    choose_store_queue_forms(image, r, options);
    for (const auto& [b, blk] : r.blocks)
      for (u32 a : blk.insns) {
        const SH4Op k = sh4_decode(image.read16(a));
        if (k == SH4Op::Jmp || (k == SH4Op::Braf && !r.tables.count(a))) r.uses_jmp_dispatch = true;
        if (k == SH4Op::Rte) r.uses_rte_dispatch = true;
      }
    p.routines.emplace(s, std::move(r));
    for (u32 c : ex.candidates)
      if (!p.routines.count(c)) pending.insert(c);
  }
  // once every routine is known, what a call keeps carries on past the
  // calls of routines that call nothing (a guess, as above: the call
  // compares the register at run time)
  for (auto& [s, r] : p.routines) expect_call_targets(image, r, &p);
  assign_fpu_modes(p);
  // the routines some translated routine calls directly (through a register
  // that held it when translated, or by BSR): a routine reached only through
  // the dispatcher would pay its registered function's hand-over for nothing
  // (or branches into: a routine that branches below its start into another
  // routine's code hands its countdown back only where that routine does)
  std::set<u32> called;
  // (a routine of the tick path's size that hands back would tick in every block)
  auto small = [&](u32 t) {
    return !p.options.tick_path_blocks || p.routines.at(t).blocks.size() < p.options.tick_path_blocks;
  };
  for (const auto& [s, r] : p.routines)
    for (const auto& [bs, b] : r.blocks)
      for (u32 a : b.insns) {
        const u16 op = image.read16(a);
        const SH4Op k = sh4_decode(op);
        if (k == SH4Op::Bsr) called.insert(sh4_branch12_target(a, op));
        if (k == SH4Op::Jsr || k == SH4Op::Bsrf)
          if (auto e = b.expected.find(a); e != b.expected.end()) called.insert(e->second);
        if (p.options.counted_branches)
          if (const u32 t = branch_target(image, a); t && t < s && p.has_routine(t) && small(t)) called.insert(t);
        // and jumps to: a routine's jump hands their countdown back
        if (k == SH4Op::Jmp && p.options.counted_jumps)
          if (auto e = b.expected.find(a); e != b.expected.end() && p.has_routine(e->second) && small(e->second))
            called.insert(e->second);
      }
  // in the order of their starts: a routine's branches below its start go to
  // routines whose countdown is settled by then
  for (auto& [s, r] : p.routines) r.hands_back = called.count(s) && routine_hands_back(p, r);
  return p;
}

LeftToInterpreter left_to_interpreter(const Program& p) {
  const GuestImage& img = *p.image;
  LeftToInterpreter out;
  std::set<u32> covered, indirect, tables, handoffs, read;
  for (const auto& [start, r] : p.routines)
    for (const auto& [a, t] : r.tables) read.insert(a);
  for (const auto& [start, r] : p.routines)
    for (const auto& [b, blk] : r.blocks) {
      if (blk.ends_in_handoff) handoffs.insert(blk.handoff);
      Tracker tr;
      for (u32 a : blk.insns) {
        covered.insert(a);
        const u16 op = img.read16(a);
        const SH4Op k = sh4_decode(op);
        const unsigned n = sh4_n(op);
        if (r.jumps.count(a)) {
          // a jump to a constant block of the routine
        } else if (k == SH4Op::Jsr || k == SH4Op::Jmp || k == SH4Op::Bsrf) {
          auto e = blk.expected.find(a);
          if (e == blk.expected.end() || !p.has_routine(e->second)) indirect.insert(a);
        } else if (k == SH4Op::Braf && !r.tables.count(a)) {
          // A table that a routine entered inside its loop cannot bound
          // leaves for the dispatcher there; when another routine read it,
          // its targets are routines of their own.
          if (tr.table_base[n] < 0)
            indirect.insert(a);
          else if (!read.count(a))
            tables.insert(a);
        }
        tr.step(img, a, op);
      }
    }
  std::set<u32> pointers;
  for (u32 a = (img.base + 3u) & ~3u; img.contains(a, 4); a += 4) {
    if (covered.count(a) || covered.count(a + 2)) continue;
    const u32 v = img.read32(a);
    if ((v & 1u) || !img.contains(v, 2) || covered.count(v) || p.options.runtime_owned_at(v)) continue;
    if (untranslatable_reason(img, v)) continue;
    pointers.insert(v);
  }
  out.indirect.assign(indirect.begin(), indirect.end());
  out.tables.assign(tables.begin(), tables.end());
  out.pointers.assign(pointers.begin(), pointers.end());
  out.handoffs.assign(handoffs.begin(), handoffs.end());
  return out;
}

}  // namespace sh4_translate
