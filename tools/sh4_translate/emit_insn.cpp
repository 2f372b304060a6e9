// Lowering of single SH-4 instructions to C++ statements on the context.
#include <algorithm>
#include <cstdio>

#include "tools/sh4_translate/emit_internal.h"

namespace sh4_translate {

using namespace maltavane_generated;

namespace {

// Writes a value as an eight-digit hex literal with the u suffix, so the generated expression
// stays unsigned: a sign-extended -2 comes out as 0xFFFFFFFEu.
std::string H(u32 v) { return strf("0x%08Xu", v); }

}  // namespace

void RoutineWriter::insn(u32 a, bool fast) {
  const u16 op = img_.read16(a);
  const SH4Op k = sh4_decode(op);
  // the whole instruction calls out: SR writes always, memory accesses when
  // the inline forms are off (an FPSCR write reads and changes no register of
  // a frame: it stays on the frame)
  bool whole = k == SH4Op::LdcSr || k == SH4Op::LdcmSr;
  // FPU-group opcodes skip this switch because insn_body passes them to fpu_insn. PREF is not
  // listed either: its case in insn_body opens a call_out of its own.
  if (!inl_ && !is_fpu_group(op)) switch (k) {
      case SH4Op::AndB:
      case SH4Op::OrB:
      case SH4Op::XorB:
      case SH4Op::TstB:
      case SH4Op::TasB:
      case SH4Op::MovBS:
      case SH4Op::MovWS:
      case SH4Op::MovBL:
      case SH4Op::MovWL:
      case SH4Op::MovLL:
      case SH4Op::MovBM:
      case SH4Op::MovWM:
      case SH4Op::MovBP:
      case SH4Op::MovWP:
      case SH4Op::MovLP:
      case SH4Op::MovBS4:
      case SH4Op::MovWS4:
      case SH4Op::MovBL4:
      case SH4Op::MovWL4:
      case SH4Op::MovLL4:
      case SH4Op::MovBS0:
      case SH4Op::MovWS0:
      case SH4Op::MovBL0:
      case SH4Op::MovWL0:
      case SH4Op::MovLL0:
      case SH4Op::MovBSG:
      case SH4Op::MovWSG:
      case SH4Op::MovBLG:
      case SH4Op::MovWLG:
      case SH4Op::MovLLG:
      case SH4Op::MovWI:
      case SH4Op::MovLI:
      case SH4Op::Mova:
      case SH4Op::MacW:
      case SH4Op::MacL:
      case SH4Op::LdcmGbr:
      case SH4Op::LdcmVbr:
      case SH4Op::LdcmSsr:
      case SH4Op::LdcmSpc:
      case SH4Op::LdcmSgr:
      case SH4Op::LdcmDbr:
      case SH4Op::LdsmMach:
      case SH4Op::LdsmMacl:
      case SH4Op::LdsmPr:
      case SH4Op::LdsmFpul:
      case SH4Op::LdsmFpscr:
      case SH4Op::LdcmBank: whole = true; break;
      default: break;
    }
  // The body has to be built inside call_out, not wrapped afterwards. R, F, X and M look at
  // callout_ when they are called, so the flag decides whether the text says ctx.r[n] or L.r[n].
  call_out(whole, [&] { insn_body(a, fast); });
}

namespace {

// A 32-bit load or store that can join a group: its base register, the
// register (or system register) it moves, how it moves the base.
struct GroupAccess {
  bool store = false;
  // A register number, 0 to 15. For post-increment and plain loads it comes from the opcode's m
  // field, for stores and the system-register loads from the n field.
  unsigned base = 0;
  unsigned reg = 0;  // the general register moved, when sys is null
  const char* sys = nullptr;
  u32 disp = 0;  // bytes from the base
  int step = 0;  // -4: decremented first; 4: incremented after
  // Stays false for an opcode that cannot join a group; the other fields then mean nothing.
  bool ok = false;
};

// Classifies one opcode. Loads that write their own base are refused, since later offsets are
// computed at translation time from the base's moves and a loaded value would make them
// meaningless. A plain store of the base itself is accepted: member_statement moves the base at
// each member, so the register holds the right value at that point.
GroupAccess group_access(u16 op) {
  GroupAccess g;
  const unsigned n = sh4_n(op), m = sh4_m(op);
  switch (sh4_decode(op)) {
    case SH4Op::MovLS: g = {true, n, m, nullptr, 0, 0, true}; break;
    case SH4Op::MovLS4: g = {true, n, m, nullptr, sh4_disp4(op) * 4, 0, true}; break;
    case SH4Op::MovLM: g = {true, n, m, nullptr, 0, -4, m != n}; break;
    case SH4Op::StsmPr: g = {true, n, 0, "pr", 0, -4, true}; break;
    case SH4Op::StsmMach: g = {true, n, 0, "mach", 0, -4, true}; break;
    case SH4Op::StsmMacl: g = {true, n, 0, "macl", 0, -4, true}; break;
    case SH4Op::MovLL: g = {false, m, n, nullptr, 0, 0, m != n}; break;
    case SH4Op::MovLL4: g = {false, m, n, nullptr, sh4_disp4(op) * 4, 0, m != n}; break;
    case SH4Op::MovLP: g = {false, m, n, nullptr, 0, 4, m != n}; break;
    case SH4Op::LdsmPr: g = {false, n, 0, "pr", 0, 4, true}; break;
    case SH4Op::LdsmMach: g = {false, n, 0, "mach", 0, 4, true}; break;
    case SH4Op::LdsmMacl: g = {false, n, 0, "macl", 0, 4, true}; break;
    default: break;
  }
  return g;
}

// A member of a group: its instruction, its access, and its byte offset from
// the base's value at the group's first access.
struct GroupMember {
  u32 addr;
  GroupAccess g;
  // Signed, because pre-decrement stores lie below the starting base: two pushes sit at -4 and -8.
  i64 at;
};

// A member's statement at offset off into the span g_ starts, with the base's
// move; reg is the register it moves, as the statement names it.
std::string member_statement(const GroupAccess& g, const std::string& base, const std::string& reg, u32 off) {
  // The access is addressed from g_, not from the base register. The base is still moved, before a
  // pre-decrement store and after a post-increment load, so that later instructions and the code
  // after the group see its proper value.
  const std::string where = strf("g_ + %uu", off);
  std::string s;
  if (g.step < 0) s += base + " -= 4; ";
  if (g.store)
    s += "L.ram_put<u32>(" + where + ", " + reg + ");";
  else
    s += reg + " = L.ram_load<u32>(" + where + ");";
  if (g.step > 0) s += " " + base + " += 4;";
  return s;
}

}  // namespace

// Leaves two blocks open, the outer scope of g_ and the true side of the test; close_span must
// follow to close both. The test has to come before any member statement, since lo and hi count
// from the base's value before it moves.
void RoutineWriter::open_span(const std::string& base, i64 lo, i64 hi) {
  open("{");
  line("u32 g_;");
  // The sign is written as an operator and the magnitude as unsigned. For two pushes on R15, lo =
  // -8 and hi = 0 give the start "L.r[15] - 8u" and the length 8u.
  const std::string start = lo < 0   ? strf("%s - %uu", base.c_str(), static_cast<u32>(-lo))
                            : lo > 0 ? strf("%s + %uu", base.c_str(), static_cast<u32>(lo))
                                     : base;
  open(strf("if (L.ram_span(%s, %uu, g_)) {", start.c_str(), static_cast<u32>(hi - lo)));
}

// Writes the instructions a second time, now through insn, as the else side. No member statement
// has run on that path, so the base and the other registers still hold their values from before
// the group.
void RoutineWriter::close_span(const std::vector<u32>& insns, std::size_t i, std::size_t end, bool fast) {
  close("} else {");
  // close() took one indent level off and then wrote "} else {" without adding one back, so it is
  // restored by hand. The two close() calls below then end the else side and the scope of g_.
  indent_ += "  ";
  for (std::size_t j = i; j < end; ++j) insn(insns[j], fast);
  close();
  close();
}

// An instruction that may stand between a group's accesses: it touches no
// memory, calls nothing and writes at most one general register (reg, 16 for
// none) and T.
bool register_only(u16 op, unsigned& reg) {
  const unsigned n = sh4_n(op);
  // 16 lies outside R0 to R15, so a caller comparing it with a base register finds no clash for
  // the instructions that change T alone or nothing.
  reg = 16;
  switch (sh4_decode(op)) {
    case SH4Op::Nop:
    case SH4Op::Clrt:
    case SH4Op::Sett:
    case SH4Op::Tst:
    case SH4Op::TstI:
    case SH4Op::CmpEq:
    case SH4Op::CmpHs:
    case SH4Op::CmpGe:
    case SH4Op::CmpHi:
    case SH4Op::CmpGt:
    case SH4Op::CmpEqI:
    case SH4Op::CmpPz:
    case SH4Op::CmpPl: return true;
    case SH4Op::AndI:
    case SH4Op::OrI:
    // The immediate logic forms have R0 as their implied destination; the opcode's n field is part
    // of the operation here, not a register.
    case SH4Op::XorI: reg = 0; return true;
    case SH4Op::MovRR:
    case SH4Op::MovI:
    case SH4Op::Add:
    case SH4Op::AddI:
    case SH4Op::Sub:
    case SH4Op::And:
    case SH4Op::Or:
    case SH4Op::Xor:
    case SH4Op::Not:
    case SH4Op::Neg:
    case SH4Op::ExtsB:
    case SH4Op::ExtsW:
    case SH4Op::ExtuB:
    case SH4Op::ExtuW:
    case SH4Op::Dt:
    case SH4Op::Shll:
    case SH4Op::Shlr:
    case SH4Op::Shar:
    case SH4Op::Shll2:
    case SH4Op::Shlr2:
    case SH4Op::Shll8:
    case SH4Op::Shlr8:
    case SH4Op::Shll16:
    case SH4Op::Shlr16: reg = n; return true;
    // Whatever is not listed ends a group. An opcode may be added above only if it keeps to one
    // general register and T: mem_group leaves it between accesses without looking at it further.
    default: return false;
  }
}

// Works in two passes: the first scans ahead and only collects members, the second writes text.
// Each return of 0 comes before anything is written, so the caller can still lower insns[i] in
// another way.
std::size_t RoutineWriter::mem_group(const std::vector<u32>& insns, std::size_t i, bool fast) {
  if (!loc_ || !inl_) return 0;
  const GroupAccess first = group_access(img_.read16(insns[i]));
  if (!first.ok) return 0;
  // the members: all loads or all stores off one base register, adjacent or
  // with instructions between them that only change other registers, within
  // 256 bytes (the span's page marks are those of its two ends)
  std::vector<GroupMember> members;
  // Moves only when a member is added, so register-only instructions after the last access stay
  // out of the group and are left to the caller.
  std::size_t end = i;  // one past the last member
  // cur is how far the base has moved since the first access; lo and hi bound the bytes touched,
  // hi exclusive. All three are relative to the base's value at the start.
  i64 cur = 0, lo = 0, hi = 0;
  for (std::size_t j = i; j < insns.size(); ++j) {
    // Instructions are two bytes long, so a larger gap means the list is not contiguous here and
    // the group stops.
    if (j > i && insns[j] != insns[j - 1] + 2) break;
    const u16 op = img_.read16(insns[j]);
    const GroupAccess g = group_access(op);
    if (!g.ok || g.store != first.store || g.base != first.base) {
      unsigned reg = 16;
      // A change of the base by anything but a member's own step would not be in cur, so it ends
      // the group.
      if (j > i && register_only(op, reg) && reg != first.base) continue;
      break;
    }
    if (!g.store && !g.sys && g.reg == g.base) break;  // a load into the base ends it
    // A pre-decrement counts before the access, a post-increment only through cur afterwards. Two
    // loads @R4+ get offsets 0 and 4 and leave cur at 8; two stores @-R15 get -4 and -8 and leave
    // cur at -8.
    const i64 o = cur + (g.step < 0 ? g.step : 0) + g.disp;
    const i64 nlo = members.empty() || o < lo ? o : lo, nhi = members.empty() || o + 4 > hi ? o + 4 : hi;
    // Tested on the trial bounds before cur, lo and hi are updated, so a refused access leaves the
    // group collected so far intact. Exactly 256 bytes is still accepted.
    if (nhi - nlo > 256) break;
    cur += g.step;
    lo = nlo;
    hi = nhi;
    members.push_back({insns[j], g, o});
    end = j + 1;
  }
  if (members.size() < 2) return 0;
  const std::string base = R(first.base);
  open_span(base, lo, hi);
  auto member = members.begin();
  for (std::size_t j = i; j < end; ++j) {
    // member cannot run past the end here: the loop stops at end, which is one past the last
    // member, so that member is the last instruction visited.
    if (insns[j] != member->addr) {
      insn(insns[j], fast);  // changes other registers only
      continue;
    }
    const GroupAccess& g = member->g;
    comment(insns[j]);
    // Subtracting lo makes the offset non-negative. With pushes at -4 and -8, lo is -8, so the
    // first store goes to g_ + 4 and the second to g_ + 0.
    line(member_statement(g, base, g.sys ? F(g.sys) : R(g.reg), static_cast<u32>(member->at - lo)));
    ++member;
  }
  // One mark covers the whole span after all the stores, gaps included, because member_statement
  // writes no mark of its own. Loads change no memory and need none.
  if (first.store) line(strf("ram_mark_pages(rt, g_, %uu);", static_cast<u32>(hi - lo)));
  close_span(insns, i, end, fast);
  // Counts the instructions between the accesses too, since they have been written on both sides
  // of the test.
  return end - i;
}

// libgcc's division helpers put the pushes of their registers between a
// division's steps. A store off another base of a register that is neither
// the dividend nor the divisor reads and writes nothing the steps do (they
// change only the dividend and SR's Q and T), and the steps nothing it does,
// so where every store is a plain store to main RAM (no fault, no device, no
// other order anything can see) the stores go first and the steps follow as
// one run (one host division where the run allows it); anywhere else each
// instruction goes as it stands.
std::size_t RoutineWriter::div1_across_stores(const std::vector<u32>& insns, std::size_t i, bool fast) {
  // insns[i] is taken to be a DIV1; that is not checked here. Inside a fused group the stores must
  // go through store32's capture in insn_body, which member_statement bypasses, so such code is
  // left alone.
  if (!loc_ || !inl_ || sync_ || group_) return 0;
  const u16 div = img_.read16(insns[i]);
  const unsigned dn = sh4_n(div), dm = sh4_m(div);
  // members holds every store accepted so far, kept the ones that come before the latest step.
  // Stores after the last step are thereby dropped and stay with the caller.
  std::vector<GroupMember> members, kept;
  std::size_t end = i + 1;  // one past the last step
  unsigned steps = 1, base = 16;
  i64 cur = 0, lo = 0, hi = 0;
  for (std::size_t j = i + 1; j < insns.size() && insns[j] == insns[j - 1] + 2; ++j) {
    const u16 op = img_.read16(insns[j]);
    // Comparing whole opcodes means the same dividend and the same divisor register, as one
    // sh4_div1_run call requires.
    if (op == div) {
      ++steps;
      end = j + 1;
      kept = members;
      continue;
    }
    const GroupAccess g = group_access(op);
    // Moving the stores ahead of the steps is valid only if neither side feeds the other. The
    // dividend may be neither base nor stored value, since the steps change it. The divisor may
    // not be the base, which a push would move, but storing it is allowed because the steps only
    // read it. The first store accepted fixes the base for the rest.
    if (!g.ok || !g.store || g.base == dn || g.base == dm || (!g.sys && g.reg == dn) || (base != 16 && g.base != base))
      break;
    const i64 o = cur + (g.step < 0 ? g.step : 0) + g.disp;
    const i64 nlo = members.empty() || o < lo ? o : lo, nhi = members.empty() || o + 4 > hi ? o + 4 : hi;
    if (nhi - nlo > 256) break;
    base = g.base;
    cur += g.step;
    lo = nlo;
    hi = nhi;
    members.push_back({insns[j], g, o});
  }
  // With no store between two steps there is nothing to move out of the way.
  if (kept.empty()) return 0;
  // the span of the stores before the last step
  lo = hi = kept.front().at;
  // lo and hi were widened by every accepted store, including ones later dropped, so they are
  // rebuilt from kept alone. Stores at -4 and -8 give lo = -8 and hi = 0.
  for (const GroupMember& m : kept) {
    lo = std::min(lo, m.at);
    hi = std::max(hi, m.at + 4);
  }
  const std::string b = R(base);
  open_span(b, lo, hi);
  auto member = kept.begin();
  for (std::size_t j = i; j < end; ++j) {
    comment(insns[j]);
    // The last instruction of the range is a step, so kept is used up before the loop ends and the
    // end test must come before member is read.
    if (member == kept.end() || insns[j] != member->addr) continue;  // a step, in the run below
    const GroupAccess& g = member->g;
    line(member_statement(g, b, g.sys ? F(g.sys) : R(g.reg), static_cast<u32>(member->at - lo)));
    ++member;
  }
  line(strf("ram_mark_pages(rt, g_, %uu);", static_cast<u32>(hi - lo)));
  // For DIV1 R1,R0, a push of R8, then DIV1 R1,R0, the fast side holds the push, its page mark and
  // sh4_div1_run(L, 0, 1, 2), and the function returns 3. The other side keeps the original order.
  line(strf("sh4_div1_run(L, %u, %u, %u);", dn, dm, steps));
  close_span(insns, i, end, fast);
  return end - i;
}

void RoutineWriter::insn_body(u32 a, bool fast) {
  const u16 op = img_.read16(a);
  const SH4Op k = sh4_decode(op);
  const SH4OpInfo* e = sh4_op_info(k);
  const unsigned n = sh4_n(op), m = sh4_m(op);
  // These names are fixed for the state callout_ has on entry. Code that opens a call_out further
  // down must ask R again, as PREF does.
  const std::string rn = R(n), rm = R(m), r0 = R(0);
  comment(a);
  // fail does not return, so e can be dereferenced in the cases below.
  if (!e) fail(a, "undefined instruction reached the lowering");
  if (is_fpu_group(op)) return fpu_insn(a, op, fast);
  const std::string rd8 = M(Mem::Read8), rd16 = M(Mem::Read16), rd32 = M(Mem::Read32);
  const std::string wr8 = M(Mem::Write8), wr16 = M(Mem::Write16), st32 = M(Mem::Store32);
  // a system register field of the frame or of the context
  auto sysreg = [&](const char* name) {
    // Field names are lower case, so the table's name is folded first. SR needs SR() because the
    // frame keeps T apart in L.t. GBR, PR, MACH and MACL follow the current naming; the remaining
    // system registers are named on the context in both modes.
    std::string f;
    for (const char* c = name; *c; ++c) f += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c + 32 : *c);
    if (f == "sr") return SR();
    if (f == "gbr" || f == "pr" || f == "mach" || f == "macl") return F(f.c_str());
    return "ctx." + f;
  };

  // A store of the fused group being emitted is captured instead of performed.
  const bool grouped = group_ && group_index_ < group_->stores.size() && group_->stores[group_index_] == a;
  // Writes a 32-bit store. For a store of the fused group, the generated code records address and
  // value in the group's capture array while cap stays true, and otherwise performs the store at
  // once.
  auto store32 = [&](const std::string& addr, const std::string& value) {
    if (!grouped) return line(st32 + addr + ", " + value + ");");
    // The index moves on as text is written, so the group's stores must be lowered in the order of
    // group_->stores. After the last one, the index equals the size and later stores are ordinary
    // again.
    const unsigned j = group_index_++;
    open("{");
    // Both sides use the address and value, so they are evaluated once, before any replay.
    line("const u32 a_ = " + addr + ", v_ = " + value + ";");
    // A store queue is 32 bytes long, so a four-byte store fits only at offsets up to 28: 0x1C
    // passes, 0x1D would run over the end.
    open(strf("if (cap%u_ && in_store_queue(a_) && (a_ & 0x1Fu) <= 28u) {", group_no_));
    line(strf("caps%u_[%u] = SQTAFusedCapture{a_, v_, 4};", group_no_, j));
    close("} else {");
    indent_ += "  ";
    // Stores captured earlier have not reached memory yet, so they are replayed first to keep the
    // order. If the third store fails the test, the first two captures are replayed and then it is
    // stored. The first store has nothing before it to replay.
    if (j > 0)
      call_out(true,
               [&] { line(strf("if (cap%u_) dc_sq_ta_replay_captures(rt, caps%u_, %u);", group_no_, group_no_, j)); });
    // Once cleared, later stores of the group go straight to memory, nothing is replayed twice,
    // and PREF does not take the fused path.
    line(strf("cap%u_ = false;", group_no_));
    line(st32 + "a_, v_);");
    close();
    close();
  };
  auto set_t = [&](const std::string& cond) { line("sh4_set_t(" + X() + ", " + cond + ");"); };
  auto helper = [&](const char* name, unsigned a1) { line(strf("%s(%s, %u);", name, X().c_str(), a1)); };
  auto helper2 = [&](const char* name) { line(strf("%s(%s, %u, %u);", name, X().c_str(), n, m)); };
  const std::string gbr = F("gbr");

  switch (k) {
    // --- system and status ------------------------------------------------
    case SH4Op::Nop: return line(";");
    // T is bit 0 of SR on the context but a separate field on the frame, so the two forms differ.
    // CLRS and SETS change bit 1, which stays in sr in both.
    case SH4Op::Clrt: return line(on_ctx() ? "ctx.sr &= ~1u;" : "L.t = 0u;");
    case SH4Op::Sett: return line(on_ctx() ? "ctx.sr |= 1u;" : "L.t = 1u;");
    case SH4Op::Clrs: return line(F("sr") + " &= ~2u;");
    case SH4Op::Sets: return line(F("sr") + " |= 2u;");
    case SH4Op::Clrmac: return line(F("mach") + " = 0; " + F("macl") + " = 0;");
    // Clears Q (bit 8), M (bit 9) and T (bit 0). On the frame, T is not part of the mask and is
    // cleared in L.t.
    case SH4Op::Div0u: return line(on_ctx() ? "ctx.sr &= ~0x301u;" : "L.sr &= ~0x300u; L.t = 0u;");

    // --- integer arithmetic and logic ---------------------------------------
    case SH4Op::MovRR: return line(rn + " = " + rm + ";");
    case SH4Op::Add: return line(rn + " += " + rm + ";");
    case SH4Op::Addc: return helper2("sh4_addc");
    case SH4Op::Addv: return helper2("sh4_addv");
    case SH4Op::Sub: return line(rn + " -= " + rm + ";");
    case SH4Op::Subc: return helper2("sh4_subc");
    case SH4Op::Subv: return helper2("sh4_subv");
    case SH4Op::And: return line(rn + " &= " + rm + ";");
    case SH4Op::Or: return line(rn + " |= " + rm + ";");
    case SH4Op::Xor: return line(rn + " ^= " + rm + ";");
    case SH4Op::Tst: return set_t("(" + rn + " & " + rm + ") == 0");
    case SH4Op::Not: return line(rn + " = ~" + rm + ";");
    case SH4Op::Neg: return line(rn + " = 0u - " + rm + ";");
    case SH4Op::Negc: return helper2("sh4_negc");
    case SH4Op::CmpEq: return set_t(rn + " == " + rm);
    // The HS and HI compares are unsigned, GE and GT signed: 0xFFFFFFFF is higher than 1 for CmpHi
    // but, as -1, not greater for CmpGt.
    case SH4Op::CmpHs: return set_t(rn + " >= " + rm);
    case SH4Op::CmpGe: return set_t("static_cast<i32>(" + rn + ") >= static_cast<i32>(" + rm + ")");
    case SH4Op::CmpHi: return set_t(rn + " > " + rm);
    case SH4Op::CmpGt: return set_t("static_cast<i32>(" + rn + ") > static_cast<i32>(" + rm + ")");
    case SH4Op::CmpStr: return helper2("sh4_cmp_str");
    case SH4Op::Div0s: return helper2("sh4_div0s");
    case SH4Op::Div1: return helper2("sh4_div1");
    case SH4Op::Dmuls: return helper2("sh4_dmuls");
    case SH4Op::Dmulu: return helper2("sh4_dmulu");
    case SH4Op::MulL: return line(F("macl") + " = " + rn + " * " + rm + ";");
    case SH4Op::Muls: return helper2("sh4_muls");
    case SH4Op::Mulu: return helper2("sh4_mulu");
    // The narrow signed cast truncates and the widening one copies the sign: 0x80 becomes
    // 0xFFFFFF80.
    case SH4Op::ExtsB: return line(rn + " = static_cast<u32>(static_cast<i8>(" + rm + "));");
    case SH4Op::ExtsW: return line(rn + " = static_cast<u32>(static_cast<i16>(" + rm + "));");
    case SH4Op::ExtuB: return line(rn + " = " + rm + " & 0xFFu;");
    case SH4Op::ExtuW: return line(rn + " = " + rm + " & 0xFFFFu;");
    case SH4Op::SwapB: return helper2("sh4_swap_b");
    case SH4Op::SwapW: return helper2("sh4_swap_w");
    case SH4Op::Xtrct: return helper2("sh4_xtrct");
    case SH4Op::Shad: return helper2("sh4_shad");
    case SH4Op::Shld: return helper2("sh4_shld");

    // --- immediates ---------------------------------------------------------
    case SH4Op::MovI: return line(rn + " = " + H(static_cast<u32>(sh4_simm8(op))) + ";");
    // The immediate is sign-extended, so subtraction is an addition that wraps: 0xFF adds
    // 0xFFFFFFFF, which is minus 1. The logic immediates below are zero-extended instead.
    case SH4Op::AddI: return line(rn + " += " + H(static_cast<u32>(sh4_simm8(op))) + ";");
    case SH4Op::CmpEqI: return set_t(r0 + " == " + H(static_cast<u32>(sh4_simm8(op))));
    case SH4Op::AndI: return line(r0 + " &= " + H(sh4_imm8(op)) + ";");
    case SH4Op::OrI: return line(r0 + " |= " + H(sh4_imm8(op)) + ";");
    case SH4Op::TstI: return set_t("(" + r0 + " & " + H(sh4_imm8(op)) + ") == 0");
    case SH4Op::XorI: return line(r0 + " ^= " + H(sh4_imm8(op)) + ";");
    case SH4Op::AndB:
    case SH4Op::OrB:
    case SH4Op::XorB: {
      const char* o = k == SH4Op::AndB ? "&" : k == SH4Op::OrB ? "|" : "^";
      // The address is held in a_ because it is used twice, for the read and for the write back.
      return line(strf("{ const u32 a_ = %s + %s; %sa_, static_cast<u8>(%sa_) %s 0x%02Xu)); }", gbr.c_str(), r0.c_str(),
                       wr8.c_str(), rd8.c_str(), o, sh4_imm8(op)));
    }
    case SH4Op::TstB:
      return set_t(strf("(%s%s + %s) & 0x%02Xu) == 0", rd8.c_str(), gbr.c_str(), r0.c_str(), sh4_imm8(op)));

    // --- single register ----------------------------------------------------
    case SH4Op::Dt: return helper("sh4_dt", n);
    case SH4Op::Movt: return line(rn + " = sh4_t(" + X() + ");");
    case SH4Op::CmpPz: return set_t("static_cast<i32>(" + rn + ") >= 0");
    case SH4Op::CmpPl: return set_t("static_cast<i32>(" + rn + ") > 0");
    case SH4Op::Shll:
    // An arithmetic left shift gives the same result and the same T as the logical one, so they
    // share a helper.
    case SH4Op::Shal: return helper("sh4_shll", n);
    case SH4Op::Shlr: return helper("sh4_shlr", n);
    case SH4Op::Shar: return helper("sh4_shar", n);
    case SH4Op::Rotl: return helper("sh4_rotl", n);
    case SH4Op::Rotr: return helper("sh4_rotr", n);
    case SH4Op::Rotcl: return helper("sh4_rotcl", n);
    case SH4Op::Rotcr: return helper("sh4_rotcr", n);
    case SH4Op::Shll2: return line(rn + " <<= 2;");
    case SH4Op::Shlr2: return line(rn + " >>= 2;");
    case SH4Op::Shll8: return line(rn + " <<= 8;");
    case SH4Op::Shlr8: return line(rn + " >>= 8;");
    case SH4Op::Shll16: return line(rn + " <<= 16;");
    case SH4Op::Shlr16: return line(rn + " >>= 16;");
    case SH4Op::TasB:
      return line(strf("sh4_tas_b(%s, %u, [&](u32 a_) { return %sa_); }, [&](u32 a_, u8 v_) { %sa_, v_); });",
                       X().c_str(), n, rd8.c_str(), wr8.c_str()));

    // --- cache and prefetch ---------------------------------------------------
    case SH4Op::Pref:
      // rn is named again inside because the outer one may refer to the frame, while this
      // statement runs on the context.
      return call_out(true, [&] {
        const std::string rn = R(n);
        // This PREF ends the fused group: if cap survived all the stores, the packet is sent from
        // the captures; otherwise the stores have already been performed and the ordinary path
        // follows.
        if (group_ && group_->pref == a)
          return if_else(strf("if (cap%u_) fused_packet(rt, %s, %s, caps%u_, %zu);", group_no_, rn.c_str(),
                              H(a).c_str(), group_no_, group_->stores.size()),
                         strf("else dc_pref_ta_native(rt, %s, %s, false);", rn.c_str(), H(a).c_str()));
        auto native = r_.pref_native.find(a);
        if (native != r_.pref_native.end())
          return line(
              strf("dc_pref_ta_native(rt, %s, %s, %s);", rn.c_str(), H(a).c_str(), native->second ? "true" : "false"));
        line("sh4_pref(rt, " + rn + ", " + H(a) + ");");
      });
    case SH4Op::Ocbi:
    case SH4Op::Ocbp:
    case SH4Op::Ocbwb: return line("; // no data cache");
    case SH4Op::MovcaL: return store32(rn, r0);

    // --- loads and stores -----------------------------------------------------
    case SH4Op::MovBS: return line(wr8 + rn + ", static_cast<u8>(" + rm + "));");
    case SH4Op::MovWS: return line(wr16 + rn + ", static_cast<u16>(" + rm + "));");
    case SH4Op::MovLS: return store32(rn, rm);
    case SH4Op::MovBL: return line(rn + " = sext8(" + rd8 + rm + "));");
    case SH4Op::MovWL: return line(rn + " = sext16(" + rd16 + rm + "));");
    case SH4Op::MovLL: return line(rn + " = " + rd32 + rm + ");");
    // @-Rn: Rn is decremented first and Rm read afterwards (the new value when m = n).
    case SH4Op::MovBM: return line(rn + " -= 1; " + wr8 + rn + ", static_cast<u8>(" + rm + "));");
    case SH4Op::MovWM: return line(rn + " -= 2; " + wr16 + rn + ", static_cast<u16>(" + rm + "));");
    case SH4Op::MovLM:
      // The decrement must be a statement of its own before store32, which takes the address from
      // rn after the move.
      if (grouped) {
        open("{");
        line(rn + " -= 4;");
        store32(rn, rm);
        close();
        return;
      }
      return line(rn + " -= 4; " + st32 + rn + ", " + rm + ");");
    case SH4Op::MovBP:
    case SH4Op::MovWP:
    case SH4Op::MovLP: {
      // The long form gets a bare opening parenthesis so that all three sizes end with the same
      // two closing ones.
      const std::string load = k == SH4Op::MovBP ? "sext8(" + rd8 : k == SH4Op::MovWP ? "sext16(" + rd16 : "(" + rd32;
      const unsigned size = k == SH4Op::MovBP ? 1 : k == SH4Op::MovWP ? 2 : 4;
      std::string s = "{ const u32 v_ = " + load + rm + ")); ";
      // When m = n the loaded value wins over the increment, so the increment is left out: MOV.L
      // @R3+,R3 leaves R3 with the word read.
      if (m != n) s += rm + strf(" += %u; ", size);
      return line(s + rn + " = v_; }");
    }
    case SH4Op::MovBS4:
      // In the byte and word forms with a displacement the base is in the m field, even for
      // stores, and R0 is the implied data register. Displacements scale with the size: up to 15
      // bytes, 30 for words and 60 for longs.
      return line(strf("%s%s + %uu, static_cast<u8>(%s));", wr8.c_str(), rm.c_str(), sh4_disp4(op), r0.c_str()));
    case SH4Op::MovWS4:
      return line(strf("%s%s + %uu, static_cast<u16>(%s));", wr16.c_str(), rm.c_str(), sh4_disp4(op) * 2, r0.c_str()));
    case SH4Op::MovLS4: return store32(strf("%s + %uu", rn.c_str(), sh4_disp4(op) * 4), rm);
    case SH4Op::MovBL4:
      return line(strf("%s = sext8(%s%s + %uu));", r0.c_str(), rd8.c_str(), rm.c_str(), sh4_disp4(op)));
    case SH4Op::MovWL4:
      return line(strf("%s = sext16(%s%s + %uu));", r0.c_str(), rd16.c_str(), rm.c_str(), sh4_disp4(op) * 2));
    case SH4Op::MovLL4: return line(strf("%s = %s%s + %uu);", rn.c_str(), rd32.c_str(), rm.c_str(), sh4_disp4(op) * 4));
    case SH4Op::MovBS0: return line(wr8 + r0 + " + " + rn + ", static_cast<u8>(" + rm + "));");
    case SH4Op::MovWS0: return line(wr16 + r0 + " + " + rn + ", static_cast<u16>(" + rm + "));");
    case SH4Op::MovLS0: return store32(r0 + " + " + rn, rm);
    case SH4Op::MovBL0: return line(rn + " = sext8(" + rd8 + r0 + " + " + rm + "));");
    case SH4Op::MovWL0: return line(rn + " = sext16(" + rd16 + r0 + " + " + rm + "));");
    case SH4Op::MovLL0: return line(rn + " = " + rd32 + r0 + " + " + rm + ");");
    case SH4Op::MovBSG:
      return line(strf("%s%s + %uu, static_cast<u8>(%s));", wr8.c_str(), gbr.c_str(), sh4_imm8(op), r0.c_str()));
    // The eight-bit GBR displacement is zero-extended and scaled too, so words reach 510 bytes and
    // longs 1020.
    case SH4Op::MovWSG:
      return line(strf("%s%s + %uu, static_cast<u16>(%s));", wr16.c_str(), gbr.c_str(), sh4_imm8(op) * 2, r0.c_str()));
    case SH4Op::MovLSG: return line(strf("%s%s + %uu, %s);", st32.c_str(), gbr.c_str(), sh4_imm8(op) * 4, r0.c_str()));
    case SH4Op::MovBLG:
      return line(strf("%s = sext8(%s%s + %uu));", r0.c_str(), rd8.c_str(), gbr.c_str(), sh4_imm8(op)));
    case SH4Op::MovWLG:
      return line(strf("%s = sext16(%s%s + %uu));", r0.c_str(), rd16.c_str(), gbr.c_str(), sh4_imm8(op) * 2));
    case SH4Op::MovLLG: return line(strf("%s = %s%s + %uu);", r0.c_str(), rd32.c_str(), gbr.c_str(), sh4_imm8(op) * 4));
    case SH4Op::MovWI: {
      const u32 la = sh4_pc_word_address(a, op);
      // Both bytes must lie in the image for the translated value to be known; otherwise the
      // literal is read when the code runs.
      if (!img_.contains(la, 2)) return line(rn + " = sext16(" + rd16 + H(la) + ")); // literal outside the image");
      // The form receives the instruction's address, the literal's address and the value the image
      // held at translation time.
      return line(strf("%s = %s%s, %s, 0x%04Xu);", rn.c_str(), M(Mem::Lit16).c_str(), H(a).c_str(), H(la).c_str(),
                       img_.read16(la)));
    }
    case SH4Op::MovLI: {
      const u32 la = sh4_pc_long_address(a, op);
      if (!img_.contains(la, 4)) return line(rn + " = " + rd32 + H(la) + "); // literal outside the image");
      return line(strf("%s = %s%s, %s, %s);", rn.c_str(), M(Mem::Lit32).c_str(), H(a).c_str(), H(la).c_str(),
                       H(img_.read32(la)).c_str()));
    }
    case SH4Op::Mova:
      return line(strf("%s = %s%s, %s);", r0.c_str(), M(Mem::Reloc).c_str(), H(a).c_str(),
                       H(sh4_pc_long_address(a, op)).c_str()));
    case SH4Op::MacW:
      return line(strf("sh4_mac_w(%s, %u, %u, [&](u32 a_) { return %sa_); });", X().c_str(), n, m, rd16.c_str()));
    case SH4Op::MacL:
      return line(strf("sh4_mac_l(%s, %u, %u, [&](u32 a_) { return %sa_); });", X().c_str(), n, m, rd32.c_str()));

    // --- control and system registers ----------------------------------------
    case SH4Op::LdcSr: return line("dc_write_sr(ctx, " + rn + ");");
    // The increment comes before the SR write because that write can switch the bank of R0 to R7;
    // afterwards, rn could name a different register. v_ keeps the value loaded through the old
    // pointer.
    case SH4Op::LdcmSr: return line("{ const u32 v_ = " + rd32 + rn + "); " + rn + " += 4; dc_write_sr(ctx, v_); }");
    case SH4Op::LdcGbr:
    case SH4Op::LdcVbr:
    case SH4Op::LdcSsr:
    case SH4Op::LdcSpc:
    case SH4Op::LdcSgr:
    case SH4Op::LdcDbr:
    case SH4Op::LdsMach:
    case SH4Op::LdsMacl:
    case SH4Op::LdsPr:
    case SH4Op::LdsFpul: return line(sysreg(e->sysreg) + " = " + rn + ";");
    // Bits 4 to 6 of the opcode choose the banked register, 0 to 7; the n field names the general
    // register.
    case SH4Op::LdcBank: return line(strf("ctx.r_bank[%u] = %s;", (op >> 4) & 7u, rn.c_str()));
    case SH4Op::LdcmGbr:
    case SH4Op::LdcmVbr:
    case SH4Op::LdcmSsr:
    case SH4Op::LdcmSpc:
    case SH4Op::LdcmSgr:
    case SH4Op::LdcmDbr:
    case SH4Op::LdsmMach:
    case SH4Op::LdsmMacl:
    case SH4Op::LdsmPr:
    case SH4Op::LdsmFpul: return line(sysreg(e->sysreg) + " = " + rd32 + rn + "); " + rn + " += 4;");
    case SH4Op::LdcmBank:
      return line(strf("ctx.r_bank[%u] = %s%s); %s += 4;", (op >> 4) & 7u, rd32.c_str(), rn.c_str(), rn.c_str()));
    case SH4Op::LdsFpscr: return line("dc_write_fpscr(ctx, " + rn + ");");
    case SH4Op::LdsmFpscr:
      return line("{ const u32 v_ = " + rd32 + rn + "); dc_write_fpscr(ctx, v_); " + rn + " += 4; }");
    case SH4Op::StcSr:
    case SH4Op::StcGbr:
    case SH4Op::StcVbr:
    case SH4Op::StcSsr:
    case SH4Op::StcSpc:
    case SH4Op::StcSgr:
    case SH4Op::StcDbr:
    case SH4Op::StsMach:
    case SH4Op::StsMacl:
    case SH4Op::StsPr:
    case SH4Op::StsFpul:
    case SH4Op::StsFpscr: return line(rn + " = " + sysreg(e->sysreg) + ";");
    case SH4Op::StcBank: return line(strf("%s = ctx.r_bank[%u];", rn.c_str(), (op >> 4) & 7u));
    case SH4Op::StcmSr:
    case SH4Op::StcmGbr:
    case SH4Op::StcmVbr:
    case SH4Op::StcmSsr:
    case SH4Op::StcmSpc:
    case SH4Op::StcmSgr:
    case SH4Op::StcmDbr:
    case SH4Op::StsmMach:
    case SH4Op::StsmMacl:
    case SH4Op::StsmPr:
    case SH4Op::StsmFpul:
    case SH4Op::StsmFpscr:
      // The system register is read into v_ first, then the base is decremented and used as the
      // address.
      return line("{ const u32 v_ = " + sysreg(e->sysreg) + "; " + rn + " -= 4; " + st32 + rn + ", v_); }");
    case SH4Op::StcmBank:
      return line(strf("{ const u32 v_ = ctx.r_bank[%u]; %s -= 4; %s%s, v_); }", (op >> 4) & 7u, rn.c_str(),
                       st32.c_str(), rn.c_str()));
    default: break;
  }
  // Reached by an opcode the table knows but this switch has no case for. Translation stops with
  // its mnemonic instead of leaving the instruction out of the output.
  fail(a, std::string("no lowering for ") + e->mnemonic);
}

}  // namespace sh4_translate
