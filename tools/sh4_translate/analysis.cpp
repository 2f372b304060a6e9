#include "tools/sh4_translate/analysis.h"

#include <algorithm>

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

// Values of general registers known from PC-relative literals within a run.
struct Tracker {
  i64 known[16];
  // a table entry loaded from @(R0,Rm) with R0 = this table address, and how
  // the entry becomes the offset (width, sign, doubling)
  i64 table_base[16];
  TableForm table_form[16];
  i64 bound = -1;  // entries of a table whose index a compare or a mask with a constant limited
  Tracker() { reset(); }
  void reset() {
    for (int i = 0; i < 16; ++i) clear(i);
    bound = -1;
  }
  void clear(unsigned r) {
    known[r] = table_base[r] = -1;
    table_form[r] = TableForm{};
  }
  void step(const GuestImage& img, u32 a, u16 op) {
    const SH4Op k = sh4_decode(op);
    const unsigned n = sh4_n(op), m = sh4_m(op);
    switch (k) {
      case SH4Op::MovLI: {
        const u32 la = sh4_pc_long_address(a, op);
        clear(n);
        if (img.contains(la, 4)) known[n] = img.read32(la);
        return;
      }
      case SH4Op::MovWI: {
        const u32 la = sh4_pc_word_address(a, op);
        clear(n);
        if (img.contains(la, 2)) known[n] = static_cast<u32>(static_cast<i32>(static_cast<int16_t>(img.read16(la))));
        return;
      }
      case SH4Op::Mova:
        clear(0);
        known[0] = sh4_pc_long_address(a, op);
        return;
      case SH4Op::MovI:
        clear(n);
        known[n] = static_cast<u32>(sh4_simm8(op));
        return;
      case SH4Op::CmpHi:
        if (known[m] >= 0 && known[m] < 256) bound = known[m] + 1;
        return;
      case SH4Op::CmpHs:
        if (known[m] > 0 && known[m] <= 256) bound = known[m];
        return;
      case SH4Op::AndI: {
        // an index masked to the low bits of a power of two
        const u32 mask = sh4_imm8(op);
        if ((mask & (mask + 1)) == 0) bound = mask + 1;
        clear(0);
        return;
      }
      case SH4Op::And:
        if (known[m] >= 0 && known[m] < 256 && (known[m] & (known[m] + 1)) == 0) bound = known[m] + 1;
        clear(n);
        return;
      case SH4Op::MovRR:
        known[n] = known[m];
        table_base[n] = table_base[m];
        table_form[n] = table_form[m];
        return;
      case SH4Op::MovWL0:
      case SH4Op::MovBL0: {
        const i64 base = known[0];
        clear(n);
        table_base[n] = base;
        table_form[n].width = k == SH4Op::MovWL0 ? 2 : 1;
        return;
      }
      case SH4Op::ExtuB:
      case SH4Op::ExtuW: {
        // an unsigned table entry of the loaded width
        const i64 base = table_base[m];
        TableForm f = table_form[m];
        clear(n);
        if (base >= 0 && f.width == (k == SH4Op::ExtuB ? 1 : 2) && !f.doubled) {
          f.is_unsigned = true;
          table_base[n] = base;
          table_form[n] = f;
        }
        return;
      }
      case SH4Op::Add:
        // an entry that counts halfwords, doubled
        if (n == m && table_base[n] >= 0 && !table_form[n].doubled) {
          known[n] = -1;
          table_form[n].doubled = true;
          return;
        }
        clear(n);
        return;
      case SH4Op::LdcSr:
      case SH4Op::LdcmSr: reset(); return;
      default: break;
    }
    const SH4OpInfo* e = sh4_op_info(k);
    if (!e) return;
    // The general registers each operand form writes.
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
      case SH4Form::IncNToBank: clear(n); return;
      case SH4Form::IncMN:
      case SH4Form::IncMIncN:
        clear(n);
        clear(m);
        return;
      case SH4Form::FIncMN: clear(m); return;
      case SH4Form::ImmR0:
      case SH4Form::SImmR0:
      case SH4Form::DispMR0:
      case SH4Form::DispGbrR0:
      case SH4Form::PcR0: clear(0); return;
      default: return;  // stores, the FPU group, system-register loads, branches
    }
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
            read_table(a, static_cast<u32>(tr.table_base[n]), tr.table_form[n], tr.bound);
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

  void run() {
    starts.insert(start);
    work.push_back(start);
    while (!work.empty()) {
      const u32 a = work.back();
      work.pop_back();
      walk(a);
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

// The registers a callee keeps (R8-R15 in gcc's SH-4 calls): what the
// caller knew of them holds after the call returns, as far as a guess goes.
void forget_across_call(Tracker& tr) {
  for (unsigned i = 0; i < 8; ++i) tr.clear(i);
  tr.bound = -1;
}

void cut_blocks(const GuestImage& img, const Explorer& ex, Routine& r) {
  // Values known at the end of a block carry into the block it falls into or
  // returns to (blocks in address order). They serve only as JSR's expected
  // targets, which the call compares with the register at run time, so a
  // value that another way into the block changes costs a miss, never a
  // wrong call.
  Tracker carry;
  u32 carry_to = 0;
  for (u32 b : ex.starts) {
    Block blk;
    blk.start = b;
    u32 a = b;
    Tracker tr;
    if (carry_to == b) tr = carry;
    carry_to = 0;
    for (;;) {
      if (a != b && ex.starts.count(a)) {
        carry = tr;
        carry_to = a;
        break;
      }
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
      if (k == SH4Op::Jsr || k == SH4Op::Jmp || k == SH4Op::Bsrf) {
        const unsigned n = sh4_n(op);
        if (tr.known[n] >= 0) blk.expected[a] = static_cast<u32>(tr.known[n]) + (k == SH4Op::Bsrf ? a + 4 : 0u);
      }
      if (is_delayed(k)) {
        blk.insns.push_back(a + 2);
        blk.cost += insn_cost(img.read16(a + 2));
        if (k == SH4Op::Bra && sh4_branch12_target(a, op) == b && blk.insns.size() == 2 && img.read16(a + 2) == 0x0009)
          blk.self_spin = true;
        if (k == SH4Op::Jsr || k == SH4Op::Bsr || k == SH4Op::Bsrf || k == SH4Op::Bts || k == SH4Op::Bfs) {
          tr.step(img, a + 2, img.read16(a + 2));
          if (k != SH4Op::Bts && k != SH4Op::Bfs) forget_across_call(tr);
          carry = tr;
          carry_to = a + 4;
        }
        break;
      }
      if (k == SH4Op::Bt || k == SH4Op::Bf) {
        carry = tr;
        carry_to = a + 2;
        break;
      }
      tr.step(img, a, op);
      a += 2;
    }
    r.blocks.emplace(b, std::move(blk));
  }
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
    Explorer ex{image, options, s, {}, {}, {}, {}, {}, {}, p.warnings, {}, {}};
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
  assign_fpu_modes(p);
  return p;
}

LeftToInterpreter left_to_interpreter(const Program& p) {
  const GuestImage& img = *p.image;
  LeftToInterpreter out;
  std::set<u32> covered, indirect, tables, handoffs;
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
          (tr.table_base[n] >= 0 ? tables : indirect).insert(a);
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
