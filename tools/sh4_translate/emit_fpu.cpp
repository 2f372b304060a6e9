// Lowering of the floating-point group: the generic form through the FPU
// accessors with run-time precision and size tests, and the fast form on the
// FR words of the block (F) for the usual FPU state.
#include "tools/sh4_translate/emit_internal.h"

namespace sh4_translate {

using namespace maltavane_generated;

namespace {

constexpr const char* kPr = "(ctx.fpscr & 0x00080000u)";
constexpr const char* kSz = "(ctx.fpscr & 0x00100000u)";
constexpr const char* kBank = "ctx.fr_bank[(ctx.fpscr >> 21) & 1u]";

std::string H(u32 v) { return strf("0x%08Xu", v); }

}  // namespace

void RoutineWriter::fpu_insn(u32 a, u16 op, bool fast) {
  const SH4Op k = sh4_decode(op);
  const unsigned n = sh4_n(op), m = sh4_m(op);
  const std::string pc = H(a);
  const std::string rn = strf("ctx.r[%u]", n), rm = strf("ctx.r[%u]", m);
  auto rm_check = [&] { line("dc_require_fpu_round_nearest(ctx, " + pc + ");"); };
  auto pr_only0 = [&](const char* text) { line(strf("if %s dc_unimplemented(%s, \"%s\");", kPr, pc.c_str(), text)); };
  auto pr_only1 = [&](const char* text) {
    line(strf("if (!%s) dc_unimplemented(%s, \"%s\");", kPr, pc.c_str(), text));
  };
  auto Fn = [&](unsigned r) { return strf("F[%u]", r); };
  auto fl = [&](unsigned r) { return strf("sh4_as_float(F[%u])", r); };

  // FMOV between registers and memory.
  const bool grouped = group_ && group_index_ < group_->stores.size() && group_->stores[group_index_] == a;
  auto fstore = [&](const std::string& addr_expr, bool predec) {
    if (fast) {
      if (predec) return line(strf("%s -= 4; store32(rt, %s, F[%u]);", rn.c_str(), rn.c_str(), m));
      return line(strf("store32(rt, %s, F[%u]);", addr_expr.c_str(), m));
    }
    const unsigned j = grouped ? group_index_++ : 0;
    auto capture = [&](const char* width, const char* limit, const char* perform) {
      if (!grouped) return line(perform);
      open(strf("if (cap%u_ && in_store_queue(a_) && (a_ & 0x1Fu) <= %s) {", group_no_, limit));
      line(strf("caps%u_[%u] = SQTAFusedCapture{a_, v_, %s};", group_no_, j, width));
      close("} else {");
      indent_ += "  ";
      if (j > 0) line(strf("if (cap%u_) dc_sq_ta_replay_captures(rt, caps%u_, %u);", group_no_, group_no_, j));
      line(strf("cap%u_ = false;", group_no_));
      line(perform);
      close();
    };
    open(strf("if %s {", kSz));
    line(strf("const u64 v_ = dc_get_fmov64_bits(ctx, %u);", m));
    if (predec) line(rn + " -= 8;");
    line("const u32 a_ = " + (predec ? rn : addr_expr) + ";");
    capture("8", "24u", "store64(rt, a_, v_);");
    close("} else {");
    indent_ += "  ";
    line(strf("const u32 v_ = dc_get_fr_bits(ctx, %u);", m));
    if (predec) line(rn + " -= 4;");
    line("const u32 a_ = " + (predec ? rn : addr_expr) + ";");
    if (grouped) {
      line(strf("if (cap%u_) {", group_no_));
      if (j > 0) line(strf("  dc_sq_ta_replay_captures(rt, caps%u_, %u);", group_no_, j));
      line(strf("  cap%u_ = false;", group_no_));
      line("}");
    }
    line("store32(rt, a_, v_);");
    close();
  };
  auto fload = [&](const std::string& addr_expr, bool postinc) {
    if (fast) {
      line(strf("F[%u] = dc_read32_hot(rt, %s);", n, addr_expr.c_str()));
      if (postinc) line(rm + " += 4;");
      return;
    }
    open("{");
    line("const u32 a_ = " + addr_expr + ";");
    line(strf("if %s { dc_set_fmov64_bits(ctx, %u, load64(rt, a_));%s }", kSz, n,
              postinc ? (" " + rm + " += 8;").c_str() : ""));
    line(strf("else { dc_set_fr_bits(ctx, %u, dc_read32_hot(rt, a_));%s }", n,
              postinc ? (" " + rm + " += 4;").c_str() : ""));
    close();
  };

  // Arithmetic with a double and a single form.
  auto binary = [&](const char* o) {
    if (fast) return line(strf("F[%u] = sh4_float_bits(%s %s %s);", n, fl(n).c_str(), o, fl(m).c_str()));
    rm_check();
    line(strf("if %s dc_set_dr_double(ctx, %u, dc_get_dr_double(ctx, %u) %s dc_get_dr_double(ctx, %u));", kPr, n, n, o,
              m));
    line(strf("else dc_set_fr_float(ctx, %u, dc_get_fr_float(ctx, %u) %s dc_get_fr_float(ctx, %u));", n, n, o, m));
  };
  auto compare = [&](const char* o) {
    if (fast) return line(strf("sh4_set_t(ctx, %s %s %s);", fl(n).c_str(), o, fl(m).c_str()));
    rm_check();
    line(strf("if %s sh4_set_t(ctx, dc_get_dr_double(ctx, %u) %s dc_get_dr_double(ctx, %u));", kPr, n, o, m));
    line(strf("else sh4_set_t(ctx, dc_get_fr_float(ctx, %u) %s dc_get_fr_float(ctx, %u));", n, o, m));
  };
  const unsigned vn = (op >> 8) & 0xC, vm = (op >> 6) & 0xC;

  switch (k) {
    case SH4Op::Fadd: return binary("+");
    case SH4Op::Fsub: return binary("-");
    case SH4Op::Fmul: return binary("*");
    case SH4Op::Fdiv: return binary("/");
    case SH4Op::FcmpEq: return compare("==");
    case SH4Op::FcmpGt: return compare(">");
    case SH4Op::FmovLoad: return fload(rm, false);
    case SH4Op::FmovLoadInc: return fload(rm, true);
    case SH4Op::FmovIdxLoad: return fload("ctx.r[0] + " + rm, false);
    case SH4Op::FmovStore: return fstore(rn, false);
    case SH4Op::FmovStoreDec: return fstore(rn, true);
    case SH4Op::FmovIdxStore: return fstore("ctx.r[0] + " + rn, false);
    case SH4Op::FmovRR:
      if (fast) return line(Fn(n) + " = " + Fn(m) + ";");
      line(strf("if %s dc_set_fmov64_bits(ctx, %u, dc_get_fmov64_bits(ctx, %u));", kSz, n, m));
      return line(strf("else dc_set_fr_bits(ctx, %u, dc_get_fr_bits(ctx, %u));", n, m));
    case SH4Op::Fsts:
      if (fast) return line(Fn(n) + " = ctx.fpul;");
      return line(strf("dc_set_fr_bits(ctx, %u, ctx.fpul);", n));
    case SH4Op::Flds:
      if (fast) return line("ctx.fpul = " + Fn(n) + ";");
      return line(strf("ctx.fpul = dc_get_fr_bits(ctx, %u);", n));
    case SH4Op::Float:
      if (fast) return line(Fn(n) + " = sh4_float_bits(static_cast<float>(static_cast<i32>(ctx.fpul)));");
      rm_check();
      line(strf("if %s dc_set_dr_double(ctx, %u, static_cast<double>(static_cast<i32>(ctx.fpul)));", kPr, n));
      return line(strf("else dc_set_fr_float(ctx, %u, static_cast<float>(static_cast<i32>(ctx.fpul)));", n));
    case SH4Op::Ftrc:
      if (fast) return line("ctx.fpul = dc_ftrc_to_u32(static_cast<double>(" + fl(n) + "));");
      rm_check();
      return line(strf(
          "ctx.fpul = dc_ftrc_to_u32(%s ? dc_get_dr_double(ctx, %u) : static_cast<double>(dc_get_fr_float(ctx, %u)));",
          kPr, n, n));
    case SH4Op::Fneg:
    case SH4Op::Fabs: {
      const bool neg = k == SH4Op::Fneg;
      if (fast) return line(Fn(n) + (neg ? " ^= 0x80000000u;" : " &= 0x7FFFFFFFu;"));
      line(strf("if %s dc_set_dr_bits(ctx, %u, dc_get_dr_bits(ctx, %u) %s);", kPr, n, n,
                neg ? "^ (u64{1} << 63)" : "& ~(u64{1} << 63)"));
      return line(strf("else dc_set_fr_bits(ctx, %u, dc_get_fr_bits(ctx, %u) %s);", n, n,
                       neg ? "^ 0x80000000u" : "& 0x7FFFFFFFu"));
    }
    case SH4Op::Fsqrt:
      if (fast) return line(Fn(n) + " = sh4_float_bits(std::sqrt(" + fl(n) + "));");
      rm_check();
      line(strf("if %s dc_set_dr_double(ctx, %u, std::sqrt(dc_get_dr_double(ctx, %u)));", kPr, n, n));
      return line(strf("else dc_set_fr_float(ctx, %u, std::sqrt(dc_get_fr_float(ctx, %u)));", n, n));
    case SH4Op::Fsrra:
      if (fast) return line(Fn(n) + " = sh4_fsrra(" + Fn(n) + ");");
      rm_check();
      pr_only0("FSRRA requires FPSCR.PR=0");
      return line(strf("{ u32* b_ = %s; b_[%u] = sh4_fsrra(b_[%u]); }", kBank, n, n));
    case SH4Op::Fldi0:
    case SH4Op::Fldi1: {
      const bool one = k == SH4Op::Fldi1;
      if (fast) return line(Fn(n) + (one ? " = 0x3F800000u;" : " = 0u;"));
      pr_only0(one ? "FLDI1 requires FPSCR.PR=0" : "FLDI0 requires FPSCR.PR=0");
      return line(strf("dc_set_fr_bits(ctx, %u, %s);", n, one ? "0x3F800000u" : "0u"));
    }
    case SH4Op::Fcnvsd:
      rm_check();
      pr_only1("FCNVSD requires FPSCR.PR=1");
      return line(strf("dc_set_dr_double(ctx, %u, static_cast<double>(sh4_as_float(ctx.fpul)));", n));
    case SH4Op::Fcnvds:
      rm_check();
      pr_only1("FCNVDS requires FPSCR.PR=1");
      return line(strf("ctx.fpul = sh4_float_bits(static_cast<float>(dc_get_dr_double(ctx, %u)));", n));
    case SH4Op::Fipr:
      if (fast) return line(strf("sh4_fipr(F, %u, %u);", vn, vm));
      rm_check();
      pr_only0("FIPR requires FPSCR.PR=0");
      return line(strf("sh4_fipr(%s, %u, %u);", kBank, vn, vm));
    case SH4Op::Ftrv:
      if (fast) return line(strf("sh4_ftrv(F + %u, XF);", vn));
      rm_check();
      pr_only0("FTRV requires FPSCR.PR=0");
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
      return line(
          strf("dc_set_fr_float(ctx, %u, sh4_fsca_sin(ctx.fpul)); dc_set_fr_float(ctx, %u, sh4_fsca_cos(ctx.fpul));", n,
               n + 1));
    case SH4Op::Fmac:
      if (fast) return line(strf("F[%u] = sh4_fmac(F[0], F[%u], F[%u]);", n, m, n));
      rm_check();
      pr_only0("FMAC is only available when FPSCR.PR=0");
      return line(strf("{ u32* b_ = %s; b_[%u] = sh4_fmac(b_[0], b_[%u], b_[%u]); }", kBank, n, m, n));
    case SH4Op::Fschg: spill(); return line("ctx.fpscr ^= 0x00100000u;");
    case SH4Op::Frchg: spill(); return line("ctx.fpscr ^= 0x00200000u;");
    default: break;
  }
  fail(a, "no lowering for this FPU instruction");
}

}  // namespace sh4_translate
