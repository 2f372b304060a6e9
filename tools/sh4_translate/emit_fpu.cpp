// Lowering of the floating-point group: the generic form through the FPU
// accessors with run-time precision and size tests (none when the block's
// form for its expected mode is being written), and the fast form on the FR
// words of the block (F) for the usual FPU state.
#include <functional>

#include "tools/sh4_translate/emit_internal.h"
#include "tools/sh4_translate/fpu_mode.h"

namespace sh4_translate {

using namespace maltavane_generated;

namespace {

// PR, SZ and FR are bits 19, 20 and 21 of FPSCR. The tests carry their own parentheses because
// they are pasted straight after "if " and after "!".
constexpr const char* kPrTest = "(ctx.fpscr & 0x00080000u)";
constexpr const char* kSzTest = "(ctx.fpscr & 0x00100000u)";
constexpr const char* kBankTest = "ctx.fr_bank[(ctx.fpscr >> 21) & 1u]";

std::string H(u32 v) { return strf("0x%08Xu", v); }

}  // namespace

// Writes the C++ for one FPU instruction at a. With fast set, most cases work directly on the
// words of F as single-precision values and 32-bit moves, with no mode test. Otherwise the text
// goes through the accessors, with the PR or SZ choice made at run time or, in a known mode, here.
// Instructions must be passed in guest order, because FSCHG and FRCHG change mode_ and grouped
// stores advance group_index_.
void RoutineWriter::fpu_insn(u32 a, u16 op, bool fast) {
  const SH4Op k = sh4_decode(op);
  const unsigned n = sh4_n(op), m = sh4_m(op);
  const std::string pc = H(a);
  // statements through the FR/DR accessors call out when those are runtime calls
  const bool acc = !inl_;
  // PR, SZ and FR as constants in a form for a known mode, else as run-time tests
  const bool known = mode_known_;
  // The constants keep the exact form "(true)" or "(false)", since acc_pair recognises a decided
  // test by that text.
  const char* const kPr = !known ? kPrTest : (mode_ & kModePr) ? "(true)" : "(false)";
  const char* const kSz = !known ? kSzTest : (mode_ & kModeSz) ? "(true)" : "(false)";
  const char* const kBank = !known ? kBankTest : (mode_ & kModeFr) ? "ctx.fr_bank[1]" : "ctx.fr_bank[0]";
  // On the frame the check is one test that writes the frame back only before
  // its error; inside a statement that already runs on the context, the
  // runtime's check.
  auto rm_check = [&] {
    if (known) return;  // the block's test excluded the reserved modes
    if (loc_ && !callout_) return line("fpu_require_round_nearest(L, ctx, rt, " + pc + ");");
    call_out(true, [&] { line("dc_require_fpu_round_nearest(ctx, " + pc + ");"); });
  };
  // For instructions that exist only with PR=0. A known mode with PR clear needs no check. A known
  // mode with PR set still writes the error, as "if (true) ...", so it is raised when the
  // instruction runs and not while translating.
  auto pr_only0 = [&](const char* text) {
    if (known && !(mode_ & kModePr)) return;
    call_out(true, [&] { line(strf("if %s dc_unimplemented(%s, \"%s\");", kPr, pc.c_str(), text)); });
  };
  // The mirror image, for instructions that need PR=1: in a known mode with PR clear the written
  // test is "if (!(false))", which always takes the error.
  auto pr_only1 = [&](const char* text) {
    if (known && (mode_ & kModePr)) return;
    call_out(true, [&] { line(strf("if (!%s) dc_unimplemented(%s, \"%s\");", kPr, pc.c_str(), text)); });
  };
  // F holds raw 32-bit words, so Fn names the bits for moves and sign changes, while fl
  // reinterprets them as a float for arithmetic.
  auto Fn = [&](unsigned r) { return strf("F[%u]", r); };
  auto fl = [&](unsigned r) { return strf("sh4_as_float(F[%u])", r); };
  // The text from M is a call left open after its parenthesis and any leading arguments, so each
  // use appends the remaining arguments and the closing parenthesis.
  auto A = [&](Mem f) { return M(f); };
  // one statement through the accessors
  auto acc_line = [&](const std::function<std::string()>& text) { call_out(acc, [&] { line(text()); }); };
  // a statement of each mode under the run-time test ("if ... else ..."), or
  // the known mode's alone
  auto acc_pair = [&](const std::function<std::string()>& a1, const std::function<std::string()>& b1) {
    // Both texts are built inside call_out, so register and accessor names are asked for while it
    // is in force. The first must begin with "if " and the test, the second with "else ". With PR
    // known to be 0, FADD's first text starts with "if (false) ", so the second is written without
    // its five characters "else ".
    call_out(acc, [&] {
      const std::string x = a1(), y = b1();
      if (x.rfind("if (true) ", 0) == 0) return line(x.substr(10));
      if (x.rfind("if (false) ", 0) == 0) return line(y.substr(5));
      if_else(x, y);
    });
  };

  // FMOV between registers and memory.
  const bool grouped = group_ && group_index_ < group_->stores.size() && group_->stores[group_index_] == a;
  // Writes an FMOV store. In the pre-decrement form the register is lowered first and its new
  // value is the address. The fast form stores one 32-bit word; the others choose between pair and
  // single by SZ.
  auto fstore = [&](const std::function<std::string()>& addr_expr, bool predec) {
    const std::string rn = R(n), st32 = M(Mem::Store32);
    if (fast) {
      if (predec) return line(strf("%s -= 4; %s%s, F[%u]);", rn.c_str(), st32.c_str(), rn.c_str(), m));
      return line(strf("%s%s, F[%u]);", st32.c_str(), addr_expr().c_str(), m));
    }
    // The slot number is taken once, before either size is written, so the pair and single
    // branches agree on how many captures came before this store.
    const unsigned j = grouped ? group_index_++ : 0;
    // While capturing is on, a store that fits in the store queue is recorded instead of
    // performed. The first one that does not fit replays the j earlier captures, turns capturing
    // off and then performs itself, so the stores still take effect in guest order.
    auto capture = [&](const char* width, const char* limit, const std::string& perform) {
      if (!grouped) return line(perform);
      // The limit keeps a capture inside its 32-byte queue: with width 8 and limit 24, offset 24
      // ends exactly at 32, while offset 28 would run over and takes the other branch.
      open(strf("if (cap%u_ && in_store_queue(a_) && (a_ & 0x1Fu) <= %s) {", group_no_, limit));
      line(strf("caps%u_[%u] = SQTAFusedCapture{a_, v_, %s};", group_no_, j, width));
      close("} else {");
      indent_ += "  ";
      // The first store of a group has nothing before it to replay.
      if (j > 0)
        call_out(true, [&] {
          line(strf("if (cap%u_) dc_sq_ta_replay_captures(rt, caps%u_, %u);", group_no_, group_no_, j));
        });
      line(strf("cap%u_ = false;", group_no_));
      line(perform);
      close();
    };
    auto pair = [&] {
      acc_line([&] { return strf("const u64 v_ = %s%u);", A(Mem::GetFmov64).c_str(), m); });
      if (predec) line(rn + " -= 8;");
      line("const u32 a_ = " + (predec ? rn : addr_expr()) + ";");
      capture("8", "24u", M(Mem::Store64) + "a_, v_);");
    };
    // A 32-bit store is not captured. In a group it replays what was recorded so far and ends the
    // capture, then stores as usual.
    auto single = [&] {
      acc_line([&] { return strf("const u32 v_ = %s%u);", A(Mem::GetFrBits).c_str(), m); });
      if (predec) line(rn + " -= 4;");
      line("const u32 a_ = " + (predec ? rn : addr_expr()) + ";");
      if (grouped) {
        line(strf("if (cap%u_) {", group_no_));
        if (j > 0) call_out(true, [&] { line(strf("  dc_sq_ta_replay_captures(rt, caps%u_, %u);", group_no_, j)); });
        line(strf("  cap%u_ = false;", group_no_));
        line("}");
      }
      line(st32 + "a_, v_);");
    };
    if (known) {
      // The braces give v_ and a_ a scope of their own, so that the next store in the block can
      // declare them again.
      open("{");
      (mode_ & kModeSz) ? pair() : single();
      close();
      return;
    }
    open(strf("if %s {", kSz));
    pair();
    close("} else {");
    indent_ += "  ";
    single();
    close();
  };
  // Writes an FMOV load. The post-increment follows the load in the same branch, because its step
  // depends on the transfer size: 8 with SZ set, 4 without.
  auto fload = [&](const std::function<std::string()>& addr_expr, bool postinc) {
    if (fast) {
      call_out(acc, [&] { line(strf("F[%u] = %s%s);", n, M(Mem::Read32).c_str(), addr_expr().c_str())); });
      if (postinc) line(R(m) + " += 4;");
      return;
    }
    open("{");
    // The address is held in a_ so that both sizes load from the same value, taken before the
    // increment.
    line("const u32 a_ = " + addr_expr() + ";");
    acc_pair(
        [&] {
          return strf("if %s { %s%u, %sa_));%s }", kSz, A(Mem::SetFmov64).c_str(), n, M(Mem::Load64).c_str(),
                      postinc ? (" " + R(m) + " += 8;").c_str() : "");
        },
        [&] {
          return strf("else { %s%u, %sa_));%s }", A(Mem::SetFrBits).c_str(), n, M(Mem::Read32).c_str(),
                      postinc ? (" " + R(m) + " += 4;").c_str() : "");
        });
    close();
  };
  auto rmx = [&] { return R(m); };
  auto rnx = [&] { return R(n); };
  auto r0m = [&] { return R(0) + " + " + R(m); };
  auto r0n = [&] { return R(0) + " + " + R(n); };

  // Arithmetic with a double and a single form.
  auto binary = [&](const char* o) {
    if (fast) return line(strf("F[%u] = sh4_float_bits(%s %s %s);", n, fl(n).c_str(), o, fl(m).c_str()));
    rm_check();
    acc_pair(
        [&] {
          return strf("if %s %s%u, %s%u) %s %s%u));", kPr, A(Mem::SetDrDouble).c_str(), n, A(Mem::GetDrDouble).c_str(),
                      n, o, A(Mem::GetDrDouble).c_str(), m);
        },
        [&] {
          return strf("else %s%u, %s%u) %s %s%u));", A(Mem::SetFrFloat).c_str(), n, A(Mem::GetFrFloat).c_str(), n, o,
                      A(Mem::GetFrFloat).c_str(), m);
        });
  };
  // Only T changes. By C++ rules a NaN operand makes both == and > false.
  auto compare = [&](const char* o) {
    if (fast) return line(strf("sh4_set_t(%s, %s %s %s);", X().c_str(), fl(n).c_str(), o, fl(m).c_str()));
    rm_check();
    acc_pair(
        [&] {
          return strf("if %s sh4_set_t(%s, %s%u) %s %s%u));", kPr, X().c_str(), A(Mem::GetDrDouble).c_str(), n, o,
                      A(Mem::GetDrDouble).c_str(), m);
        },
        [&] {
          return strf("else sh4_set_t(%s, %s%u) %s %s%u));", X().c_str(), A(Mem::GetFrFloat).c_str(), n, o,
                      A(Mem::GetFrFloat).c_str(), m);
        });
  };
  // A vector number sits in two opcode bits, and masking with 0xC leaves it already multiplied by
  // 4, as the index of its first register. For 0xF6ED, vn is 4 and vm is 8.
  const unsigned vn = (op >> 8) & 0xC, vm = (op >> 6) & 0xC;

  switch (k) {
    case SH4Op::Fadd: return binary("+");
    case SH4Op::Fsub: return binary("-");
    case SH4Op::Fmul: return binary("*");
    case SH4Op::Fdiv: return binary("/");
    case SH4Op::FcmpEq: return compare("==");
    case SH4Op::FcmpGt: return compare(">");
    case SH4Op::FmovLoad: return fload(rmx, false);
    case SH4Op::FmovLoadInc: return fload(rmx, true);
    case SH4Op::FmovIdxLoad: return fload(r0m, false);
    case SH4Op::FmovStore: return fstore(rnx, false);
    case SH4Op::FmovStoreDec: return fstore(rnx, true);
    case SH4Op::FmovIdxStore: return fstore(r0n, false);
    case SH4Op::FmovRR:
      if (fast) return line(Fn(n) + " = " + Fn(m) + ";");
      // The move copies bits without conversion: 64 of them with SZ set, 32 without.
      return acc_pair(
          [&] { return strf("if %s %s%u, %s%u));", kSz, A(Mem::SetFmov64).c_str(), n, A(Mem::GetFmov64).c_str(), m); },
          [&] { return strf("else %s%u, %s%u));", A(Mem::SetFrBits).c_str(), n, A(Mem::GetFrBits).c_str(), m); });
    case SH4Op::Fsts:
      if (fast) return line(Fn(n) + " = ctx.fpul;");
      return acc_line([&] { return strf("%s%u, ctx.fpul);", A(Mem::SetFrBits).c_str(), n); });
    case SH4Op::Flds:
      if (fast) return line("ctx.fpul = " + Fn(n) + ";");
      return acc_line([&] { return strf("ctx.fpul = %s%u);", A(Mem::GetFrBits).c_str(), n); });
    // FPUL is read as a signed integer, so 0xFFFFFFFF becomes -1.0.
    case SH4Op::Float:
      if (fast) return line(Fn(n) + " = sh4_float_bits(static_cast<float>(static_cast<i32>(ctx.fpul)));");
      rm_check();
      return acc_pair(
          [&] {
            return strf("if %s %s%u, static_cast<double>(static_cast<i32>(ctx.fpul)));", kPr,
                        A(Mem::SetDrDouble).c_str(), n);
          },
          [&] {
            return strf("else %s%u, static_cast<float>(static_cast<i32>(ctx.fpul)));", A(Mem::SetFrFloat).c_str(), n);
          });
    case SH4Op::Ftrc:
      if (fast) return line("ctx.fpul = ftrc_to_u32(static_cast<double>(" + fl(n) + "));");
      rm_check();
      // Both precisions are widened to double, which is exact for a float, so one conversion
      // helper serves both.
      return acc_line([&] {
        return strf("ctx.fpul = ftrc_to_u32(%s ? %s%u) : static_cast<double>(%s%u)));", kPr,
                    A(Mem::GetDrDouble).c_str(), n, A(Mem::GetFrFloat).c_str(), n);
      });
    case SH4Op::Fneg:
    case SH4Op::Fabs: {
      // Only the sign bit is changed, in integer arithmetic, so no rounding check is needed:
      // 0x3F800000 (1.0) negated is 0xBF800000. For a double the sign is bit 63.
      const bool neg = k == SH4Op::Fneg;
      if (fast) return line(Fn(n) + (neg ? " ^= 0x80000000u;" : " &= 0x7FFFFFFFu;"));
      return acc_pair(
          [&] {
            return strf("if %s %s%u, %s%u) %s);", kPr, A(Mem::SetDrBits).c_str(), n, A(Mem::GetDrBits).c_str(), n,
                        neg ? "^ (u64{1} << 63)" : "& ~(u64{1} << 63)");
          },
          [&] {
            return strf("else %s%u, %s%u) %s);", A(Mem::SetFrBits).c_str(), n, A(Mem::GetFrBits).c_str(), n,
                        neg ? "^ 0x80000000u" : "& 0x7FFFFFFFu");
          });
    }
    case SH4Op::Fsqrt:
      if (fast) return line(Fn(n) + " = sh4_float_bits(std::sqrt(" + fl(n) + "));");
      rm_check();
      return acc_pair(
          [&] {
            return strf("if %s %s%u, std::sqrt(%s%u)));", kPr, A(Mem::SetDrDouble).c_str(), n,
                        A(Mem::GetDrDouble).c_str(), n);
          },
          [&] {
            return strf("else %s%u, std::sqrt(%s%u)));", A(Mem::SetFrFloat).c_str(), n, A(Mem::GetFrFloat).c_str(), n);
          });
    case SH4Op::Fsrra:
      if (fast) return line(Fn(n) + " = sh4_fsrra(" + Fn(n) + ");");
      rm_check();
      pr_only0("FSRRA requires FPSCR.PR=0");
      // Works on the words of the current bank itself, not through the accessors; the braces keep
      // b_ local to this statement.
      return line(strf("{ u32* b_ = %s; b_[%u] = sh4_fsrra(b_[%u]); }", kBank, n, n));
    case SH4Op::Fldi0:
    case SH4Op::Fldi1: {
      const bool one = k == SH4Op::Fldi1;
      if (fast) return line(Fn(n) + (one ? " = 0x3F800000u;" : " = 0u;"));
      pr_only0(one ? "FLDI1 requires FPSCR.PR=0" : "FLDI0 requires FPSCR.PR=0");
      return acc_line([&] { return strf("%s%u, %s);", A(Mem::SetFrBits).c_str(), n, one ? "0x3F800000u" : "0u"); });
    }
    case SH4Op::Fcnvsd:
      // Both conversions between precisions ignore fast, because they need PR=1 while the fast
      // forms treat registers as singles.
      rm_check();
      pr_only1("FCNVSD requires FPSCR.PR=1");
      return acc_line(
          [&] { return strf("%s%u, static_cast<double>(sh4_as_float(ctx.fpul)));", A(Mem::SetDrDouble).c_str(), n); });
    case SH4Op::Fcnvds:
      rm_check();
      pr_only1("FCNVDS requires FPSCR.PR=1");
      return acc_line([&] {
        return strf("ctx.fpul = sh4_float_bits(static_cast<float>(%s%u)));", A(Mem::GetDrDouble).c_str(), n);
      });
    case SH4Op::Fipr:
      if (fast) return line(strf("sh4_fipr(F, %u, %u);", vn, vm));
      rm_check();
      pr_only0("FIPR requires FPSCR.PR=0");
      return line(strf("sh4_fipr(%s, %u, %u);", kBank, vn, vm));
    case SH4Op::Ftrv:
      if (fast) return line(strf("sh4_ftrv(F + %u, XF);", vn));
      rm_check();
      pr_only0("FTRV requires FPSCR.PR=0");
      // The matrix is in the bank that FR does not select: with FR=1 the vector is in fr_bank[1]
      // and the matrix in fr_bank[0].
      if (known) return line(strf("sh4_ftrv(%s + %u, ctx.fr_bank[%u]);", kBank, vn, ((mode_ >> 21) & 1u) ^ 1u));
      // With the mode unknown, the bank number is read once at run time and flipped to find the
      // matrix.
      return line(strf(
          "{ const unsigned fr_ = (ctx.fpscr >> 21) & 1u; sh4_ftrv(ctx.fr_bank[fr_] + %u, ctx.fr_bank[fr_ ^ 1u]); }",
          vn));
    case SH4Op::Fsca:
      if (fast)
        return line(
            strf("F[%u] = sh4_float_bits(sh4_fsca_sin(ctx.fpul)); F[%u] = sh4_float_bits(sh4_fsca_cos(ctx.fpul));", n,
                 n + 1));
      rm_check();
      pr_only0("FSCA requires FPSCR.PR=0");
      return acc_line([&] {
        // One angle in FPUL gives two results, the sine in FRn and the cosine in the register
        // after it.
        return strf("%s%u, sh4_fsca_sin(ctx.fpul)); %s%u, sh4_fsca_cos(ctx.fpul));", A(Mem::SetFrFloat).c_str(), n,
                    A(Mem::SetFrFloat).c_str(), n + 1);
      });
    case SH4Op::Fmac:
      // FR0 is an implied factor, so word 0 is passed besides FRm and the addend FRn, which also
      // receives the result.
      if (fast) return line(strf("F[%u] = sh4_fmac(F[0], F[%u], F[%u]);", n, m, n));
      rm_check();
      pr_only0("FMAC is only available when FPSCR.PR=0");
      return line(strf("{ u32* b_ = %s; b_[%u] = sh4_fmac(b_[0], b_[%u], b_[%u]); }", kBank, n, m, n));
    case SH4Op::Fschg:
      spill();
      // mode_ follows the FPSCR write, so instructions written after this one use the new size: in
      // a form known to have SZ=0, a later FMOV is written as the 64-bit move.
      mode_ ^= kModeSz;
      return line("ctx.fpscr ^= 0x00100000u;");
    case SH4Op::Frchg:
      spill();
      // Likewise for the bank: later instructions that name a bank directly in a known mode pick
      // the other one.
      mode_ ^= kModeFr;
      return line("ctx.fpscr ^= 0x00200000u;");
    default: break;
  }
  // Reached only by an opcode without a case above, since every case returns.
  fail(a, "no lowering for this FPU instruction");
}

}  // namespace sh4_translate
