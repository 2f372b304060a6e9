// Lowering of single SH-4 instructions to C++ statements on the context.
#include <cctype>
#include <cstdio>

#include "tools/sh4_translate/emit_internal.h"

namespace sh4_translate {

using namespace maltavane_generated;

namespace {

std::string R(unsigned n) { return strf("ctx.r[%u]", n); }
std::string H(u32 v) { return strf("0x%08Xu", v); }

// The system register field of an LDC/STC/LDS/STS entry.
std::string sysreg_field(const char* name) {
  std::string f;
  for (const char* c = name; *c; ++c) f += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c + 32 : *c);
  return "ctx." + f;
}

// The runtime calls of an instruction's text and the inline forms of
// module/translated_support.h that take the same arguments and keep the same
// effects: main RAM, literals and the FR/DR accessors.
void use_inline_forms(std::string& text) {
  static constexpr const char* kForms[][2] = {
      {"dc_read8(", "load8("},
      {"dc_read16(", "load16("},
      {"dc_read32_hot(", "load32("},
      {"dc_write8(", "store8("},
      {"dc_write16(", "store16("},
      {"store32(rt, ", "store32_ram(rt, "},
      {"dc_load_pc_literal16(", "literal16("},
      {"dc_load_pc_literal32(", "literal32("},
      {"dc_relocate_pc_address(", "relocate_pc_address("},
      {"dc_get_fr_bits(", "reg_get_fr_bits("},
      {"dc_set_fr_bits(", "reg_set_fr_bits("},
      {"dc_get_fr_float(", "reg_get_fr_float("},
      {"dc_set_fr_float(", "reg_set_fr_float("},
      {"dc_get_dr_bits(", "reg_get_dr_bits("},
      {"dc_set_dr_bits(", "reg_set_dr_bits("},
      {"dc_get_dr_double(", "reg_get_dr_double("},
      {"dc_set_dr_double(", "reg_set_dr_double("},
      {"dc_get_fmov64_bits(", "reg_get_fmov64_bits("},
      {"dc_set_fmov64_bits(", "reg_set_fmov64_bits("},
  };
  for (const auto& f : kForms) {
    const std::string from = f[0], to = f[1];
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
      // whole names only: a longer identifier ending in the same letters stays
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) {
        at += from.size();
        continue;
      }
      text.replace(at, from.size(), to);
      at += to.size();
    }
  }
}

}  // namespace

void RoutineWriter::insn(u32 a, bool fast) {
  const std::size_t begin = out_.size();
  insn_body(a, fast);
  if (!p_.options.inline_memory) return;
  std::string text = out_.substr(begin);
  use_inline_forms(text);
  out_.resize(begin);
  out_ += text;
}

void RoutineWriter::insn_body(u32 a, bool fast) {
  const u16 op = img_.read16(a);
  const SH4Op k = sh4_decode(op);
  const SH4OpInfo* e = sh4_op_info(k);
  const unsigned n = sh4_n(op), m = sh4_m(op);
  const std::string rn = R(n), rm = R(m), r0 = R(0);
  comment(a);
  if (!e) fail(a, "undefined instruction reached the lowering");
  if (is_fpu_group(op)) return fpu_insn(a, op, fast);

  // A store of the fused group being emitted is captured instead of performed.
  const bool grouped = group_ && group_index_ < group_->stores.size() && group_->stores[group_index_] == a;
  auto store32 = [&](const std::string& addr, const std::string& value) {
    if (!grouped) return line("store32(rt, " + addr + ", " + value + ");");
    const unsigned j = group_index_++;
    open("{");
    line("const u32 a_ = " + addr + ", v_ = " + value + ";");
    open(strf("if (cap%u_ && in_store_queue(a_) && (a_ & 0x1Fu) <= 28u) {", group_no_));
    line(strf("caps%u_[%u] = SQTAFusedCapture{a_, v_, 4};", group_no_, j));
    close("} else {");
    indent_ += "  ";
    if (j > 0) line(strf("if (cap%u_) dc_sq_ta_replay_captures(rt, caps%u_, %u);", group_no_, group_no_, j));
    line(strf("cap%u_ = false;", group_no_));
    line("store32(rt, a_, v_);");
    close();
    close();
  };

  switch (k) {
    // --- system and status ------------------------------------------------
    case SH4Op::Nop: return line(";");
    case SH4Op::Clrt: return line("ctx.sr &= ~1u;");
    case SH4Op::Sett: return line("ctx.sr |= 1u;");
    case SH4Op::Clrs: return line("ctx.sr &= ~2u;");
    case SH4Op::Sets: return line("ctx.sr |= 2u;");
    case SH4Op::Clrmac: return line("ctx.mach = 0; ctx.macl = 0;");
    case SH4Op::Div0u: return line("ctx.sr &= ~0x301u;");

    // --- integer arithmetic and logic ---------------------------------------
    case SH4Op::MovRR: return line(rn + " = " + rm + ";");
    case SH4Op::Add: return line(rn + " += " + rm + ";");
    case SH4Op::Addc: return line(strf("sh4_addc(ctx, %u, %u);", n, m));
    case SH4Op::Addv: return line(strf("sh4_addv(ctx, %u, %u);", n, m));
    case SH4Op::Sub: return line(rn + " -= " + rm + ";");
    case SH4Op::Subc: return line(strf("sh4_subc(ctx, %u, %u);", n, m));
    case SH4Op::Subv: return line(strf("sh4_subv(ctx, %u, %u);", n, m));
    case SH4Op::And: return line(rn + " &= " + rm + ";");
    case SH4Op::Or: return line(rn + " |= " + rm + ";");
    case SH4Op::Xor: return line(rn + " ^= " + rm + ";");
    case SH4Op::Tst: return line("sh4_set_t(ctx, (" + rn + " & " + rm + ") == 0);");
    case SH4Op::Not: return line(rn + " = ~" + rm + ";");
    case SH4Op::Neg: return line(rn + " = 0u - " + rm + ";");
    case SH4Op::Negc: return line(strf("sh4_negc(ctx, %u, %u);", n, m));
    case SH4Op::CmpEq: return line("sh4_set_t(ctx, " + rn + " == " + rm + ");");
    case SH4Op::CmpHs: return line("sh4_set_t(ctx, " + rn + " >= " + rm + ");");
    case SH4Op::CmpGe: return line("sh4_set_t(ctx, static_cast<i32>(" + rn + ") >= static_cast<i32>(" + rm + "));");
    case SH4Op::CmpHi: return line("sh4_set_t(ctx, " + rn + " > " + rm + ");");
    case SH4Op::CmpGt: return line("sh4_set_t(ctx, static_cast<i32>(" + rn + ") > static_cast<i32>(" + rm + "));");
    case SH4Op::CmpStr: return line(strf("sh4_cmp_str(ctx, %u, %u);", n, m));
    case SH4Op::Div0s: return line(strf("sh4_div0s(ctx, %u, %u);", n, m));
    case SH4Op::Div1: return line(strf("sh4_div1(ctx, %u, %u);", n, m));
    case SH4Op::Dmuls: return line(strf("sh4_dmuls(ctx, %u, %u);", n, m));
    case SH4Op::Dmulu: return line(strf("sh4_dmulu(ctx, %u, %u);", n, m));
    case SH4Op::MulL: return line("ctx.macl = " + rn + " * " + rm + ";");
    case SH4Op::Muls: return line(strf("sh4_muls(ctx, %u, %u);", n, m));
    case SH4Op::Mulu: return line(strf("sh4_mulu(ctx, %u, %u);", n, m));
    case SH4Op::ExtsB: return line(rn + " = static_cast<u32>(static_cast<i8>(" + rm + "));");
    case SH4Op::ExtsW: return line(rn + " = static_cast<u32>(static_cast<i16>(" + rm + "));");
    case SH4Op::ExtuB: return line(rn + " = " + rm + " & 0xFFu;");
    case SH4Op::ExtuW: return line(rn + " = " + rm + " & 0xFFFFu;");
    case SH4Op::SwapB: return line(strf("sh4_swap_b(ctx, %u, %u);", n, m));
    case SH4Op::SwapW: return line(strf("sh4_swap_w(ctx, %u, %u);", n, m));
    case SH4Op::Xtrct: return line(strf("sh4_xtrct(ctx, %u, %u);", n, m));
    case SH4Op::Shad: return line(strf("sh4_shad(ctx, %u, %u);", n, m));
    case SH4Op::Shld: return line(strf("sh4_shld(ctx, %u, %u);", n, m));

    // --- immediates ---------------------------------------------------------
    case SH4Op::MovI: return line(rn + " = " + H(static_cast<u32>(sh4_simm8(op))) + ";");
    case SH4Op::AddI: return line(rn + " += " + H(static_cast<u32>(sh4_simm8(op))) + ";");
    case SH4Op::CmpEqI: return line("sh4_set_t(ctx, " + r0 + " == " + H(static_cast<u32>(sh4_simm8(op))) + ");");
    case SH4Op::AndI: return line(r0 + " &= " + H(sh4_imm8(op)) + ";");
    case SH4Op::OrI: return line(r0 + " |= " + H(sh4_imm8(op)) + ";");
    case SH4Op::TstI: return line("sh4_set_t(ctx, (" + r0 + " & " + H(sh4_imm8(op)) + ") == 0);");
    case SH4Op::XorI: return line(r0 + " ^= " + H(sh4_imm8(op)) + ";");
    case SH4Op::AndB:
    case SH4Op::OrB:
    case SH4Op::XorB: {
      const char* o = k == SH4Op::AndB ? "&" : k == SH4Op::OrB ? "|" : "^";
      return line(strf(
          "{ const u32 a_ = ctx.gbr + ctx.r[0]; dc_write8(rt, a_, static_cast<u8>(dc_read8(rt, a_) %s 0x%02Xu)); }", o,
          sh4_imm8(op)));
    }
    case SH4Op::TstB:
      return line(strf("sh4_set_t(ctx, (dc_read8(rt, ctx.gbr + ctx.r[0]) & 0x%02Xu) == 0);", sh4_imm8(op)));

    // --- single register ----------------------------------------------------
    case SH4Op::Dt: return line(strf("sh4_dt(ctx, %u);", n));
    case SH4Op::Movt: return line(rn + " = sh4_t(ctx);");
    case SH4Op::CmpPz: return line("sh4_set_t(ctx, static_cast<i32>(" + rn + ") >= 0);");
    case SH4Op::CmpPl: return line("sh4_set_t(ctx, static_cast<i32>(" + rn + ") > 0);");
    case SH4Op::Shll:
    case SH4Op::Shal: return line(strf("sh4_shll(ctx, %u);", n));
    case SH4Op::Shlr: return line(strf("sh4_shlr(ctx, %u);", n));
    case SH4Op::Shar: return line(strf("sh4_shar(ctx, %u);", n));
    case SH4Op::Rotl: return line(strf("sh4_rotl(ctx, %u);", n));
    case SH4Op::Rotr: return line(strf("sh4_rotr(ctx, %u);", n));
    case SH4Op::Rotcl: return line(strf("sh4_rotcl(ctx, %u);", n));
    case SH4Op::Rotcr: return line(strf("sh4_rotcr(ctx, %u);", n));
    case SH4Op::Shll2: return line(rn + " <<= 2;");
    case SH4Op::Shlr2: return line(rn + " >>= 2;");
    case SH4Op::Shll8: return line(rn + " <<= 8;");
    case SH4Op::Shlr8: return line(rn + " >>= 8;");
    case SH4Op::Shll16: return line(rn + " <<= 16;");
    case SH4Op::Shlr16: return line(rn + " >>= 16;");
    case SH4Op::TasB:
      return line(
          strf("sh4_tas_b(ctx, %u, [&](u32 a_) { return dc_read8(rt, a_); }, [&](u32 a_, u8 v_) { dc_write8(rt, a_, "
               "v_); });",
               n));

    // --- cache and prefetch ---------------------------------------------------
    case SH4Op::Pref: {
      if (group_ && group_->pref == a) {
        line(strf("if (cap%u_) fused_packet(rt, %s, %s, caps%u_, %zu);", group_no_, rn.c_str(), H(a).c_str(), group_no_,
                  group_->stores.size()));
        line(strf("else dc_pref_ta_native(rt, %s, %s, false);", rn.c_str(), H(a).c_str()));
        return;
      }
      auto native = r_.pref_native.find(a);
      if (native != r_.pref_native.end())
        return line(
            strf("dc_pref_ta_native(rt, %s, %s, %s);", rn.c_str(), H(a).c_str(), native->second ? "true" : "false"));
      return line("sh4_pref(rt, " + rn + ", " + H(a) + ");");
    }
    case SH4Op::Ocbi:
    case SH4Op::Ocbp:
    case SH4Op::Ocbwb: return line("; // no data cache");
    case SH4Op::MovcaL: return store32(rn, r0);

    // --- loads and stores -----------------------------------------------------
    case SH4Op::MovBS: return line("dc_write8(rt, " + rn + ", static_cast<u8>(" + rm + "));");
    case SH4Op::MovWS: return line("dc_write16(rt, " + rn + ", static_cast<u16>(" + rm + "));");
    case SH4Op::MovLS: return store32(rn, rm);
    case SH4Op::MovBL: return line(rn + " = sext8(dc_read8(rt, " + rm + "));");
    case SH4Op::MovWL: return line(rn + " = sext16(dc_read16(rt, " + rm + "));");
    case SH4Op::MovLL: return line(rn + " = dc_read32_hot(rt, " + rm + ");");
    // @-Rn: Rn is decremented first and Rm read afterwards (the new value when m = n).
    case SH4Op::MovBM: return line(rn + " -= 1; dc_write8(rt, " + rn + ", static_cast<u8>(" + rm + "));");
    case SH4Op::MovWM: return line(rn + " -= 2; dc_write16(rt, " + rn + ", static_cast<u16>(" + rm + "));");
    case SH4Op::MovLM:
      if (grouped) {
        open("{");
        line(rn + " -= 4;");
        store32(rn, rm);
        close();
        return;
      }
      return line(rn + " -= 4; store32(rt, " + rn + ", " + rm + ");");
    case SH4Op::MovBP:
    case SH4Op::MovWP:
    case SH4Op::MovLP: {
      const char* load = k == SH4Op::MovBP   ? "sext8(dc_read8(rt, "
                         : k == SH4Op::MovWP ? "sext16(dc_read16(rt, "
                                             : "(dc_read32_hot(rt, ";
      const unsigned size = k == SH4Op::MovBP ? 1 : k == SH4Op::MovWP ? 2 : 4;
      std::string s = "{ const u32 v_ = " + std::string(load) + rm + ")); ";
      if (m != n) s += rm + strf(" += %u; ", size);
      return line(s + rn + " = v_; }");
    }
    case SH4Op::MovBS4:
      return line(strf("dc_write8(rt, %s + %uu, static_cast<u8>(ctx.r[0]));", rm.c_str(), sh4_disp4(op)));
    case SH4Op::MovWS4:
      return line(strf("dc_write16(rt, %s + %uu, static_cast<u16>(ctx.r[0]));", rm.c_str(), sh4_disp4(op) * 2));
    case SH4Op::MovLS4: return store32(strf("%s + %uu", rn.c_str(), sh4_disp4(op) * 4), rm);
    case SH4Op::MovBL4: return line(strf("ctx.r[0] = sext8(dc_read8(rt, %s + %uu));", rm.c_str(), sh4_disp4(op)));
    case SH4Op::MovWL4: return line(strf("ctx.r[0] = sext16(dc_read16(rt, %s + %uu));", rm.c_str(), sh4_disp4(op) * 2));
    case SH4Op::MovLL4:
      return line(strf("%s = dc_read32_hot(rt, %s + %uu);", rn.c_str(), rm.c_str(), sh4_disp4(op) * 4));
    case SH4Op::MovBS0: return line("dc_write8(rt, ctx.r[0] + " + rn + ", static_cast<u8>(" + rm + "));");
    case SH4Op::MovWS0: return line("dc_write16(rt, ctx.r[0] + " + rn + ", static_cast<u16>(" + rm + "));");
    case SH4Op::MovLS0: return store32("ctx.r[0] + " + rn, rm);
    case SH4Op::MovBL0: return line(rn + " = sext8(dc_read8(rt, ctx.r[0] + " + rm + "));");
    case SH4Op::MovWL0: return line(rn + " = sext16(dc_read16(rt, ctx.r[0] + " + rm + "));");
    case SH4Op::MovLL0: return line(rn + " = dc_read32_hot(rt, ctx.r[0] + " + rm + ");");
    case SH4Op::MovBSG: return line(strf("dc_write8(rt, ctx.gbr + %uu, static_cast<u8>(ctx.r[0]));", sh4_imm8(op)));
    case SH4Op::MovWSG:
      return line(strf("dc_write16(rt, ctx.gbr + %uu, static_cast<u16>(ctx.r[0]));", sh4_imm8(op) * 2));
    case SH4Op::MovLSG: return line(strf("store32(rt, ctx.gbr + %uu, ctx.r[0]);", sh4_imm8(op) * 4));
    case SH4Op::MovBLG: return line(strf("ctx.r[0] = sext8(dc_read8(rt, ctx.gbr + %uu));", sh4_imm8(op)));
    case SH4Op::MovWLG: return line(strf("ctx.r[0] = sext16(dc_read16(rt, ctx.gbr + %uu));", sh4_imm8(op) * 2));
    case SH4Op::MovLLG: return line(strf("ctx.r[0] = dc_read32_hot(rt, ctx.gbr + %uu);", sh4_imm8(op) * 4));
    case SH4Op::MovWI: {
      const u32 la = sh4_pc_word_address(a, op);
      if (!img_.contains(la, 2))
        return line(rn + " = sext16(dc_read16(rt, " + H(la) + ")); // literal outside the image");
      return line(strf("%s = dc_load_pc_literal16(rt, %s, %s, 0x%04Xu);", rn.c_str(), H(a).c_str(), H(la).c_str(),
                       img_.read16(la)));
    }
    case SH4Op::MovLI: {
      const u32 la = sh4_pc_long_address(a, op);
      if (!img_.contains(la, 4)) return line(rn + " = dc_read32_hot(rt, " + H(la) + "); // literal outside the image");
      return line(strf("%s = dc_load_pc_literal32(rt, %s, %s, %s);", rn.c_str(), H(a).c_str(), H(la).c_str(),
                       H(img_.read32(la)).c_str()));
    }
    case SH4Op::Mova:
      return line(
          strf("ctx.r[0] = dc_relocate_pc_address(rt, %s, %s);", H(a).c_str(), H(sh4_pc_long_address(a, op)).c_str()));
    case SH4Op::MacW: return line(strf("sh4_mac_w(ctx, %u, %u, [&](u32 a_) { return dc_read16(rt, a_); });", n, m));
    case SH4Op::MacL: return line(strf("sh4_mac_l(ctx, %u, %u, [&](u32 a_) { return dc_read32_hot(rt, a_); });", n, m));

    // --- control and system registers ----------------------------------------
    case SH4Op::LdcSr: return line("dc_write_sr(ctx, " + rn + ");");
    case SH4Op::LdcmSr:
      return line("{ const u32 v_ = dc_read32_hot(rt, " + rn + "); " + rn + " += 4; dc_write_sr(ctx, v_); }");
    case SH4Op::LdcGbr:
    case SH4Op::LdcVbr:
    case SH4Op::LdcSsr:
    case SH4Op::LdcSpc:
    case SH4Op::LdcSgr:
    case SH4Op::LdcDbr:
    case SH4Op::LdsMach:
    case SH4Op::LdsMacl:
    case SH4Op::LdsPr:
    case SH4Op::LdsFpul: return line(sysreg_field(e->sysreg) + " = " + rn + ";");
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
    case SH4Op::LdsmFpul: return line(sysreg_field(e->sysreg) + " = dc_read32_hot(rt, " + rn + "); " + rn + " += 4;");
    case SH4Op::LdcmBank:
      return line(strf("ctx.r_bank[%u] = dc_read32_hot(rt, %s); %s += 4;", (op >> 4) & 7u, rn.c_str(), rn.c_str()));
    case SH4Op::LdsFpscr: return line("dc_write_fpscr(ctx, " + rn + ");");
    case SH4Op::LdsmFpscr:
      return line("{ const u32 v_ = dc_read32_hot(rt, " + rn + "); dc_write_fpscr(ctx, v_); " + rn + " += 4; }");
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
    case SH4Op::StsFpscr: return line(rn + " = " + sysreg_field(e->sysreg) + ";");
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
      return line("{ const u32 v_ = " + sysreg_field(e->sysreg) + "; " + rn + " -= 4; store32(rt, " + rn + ", v_); }");
    case SH4Op::StcmBank:
      return line(strf("{ const u32 v_ = ctx.r_bank[%u]; %s -= 4; store32(rt, %s, v_); }", (op >> 4) & 7u, rn.c_str(),
                       rn.c_str()));
    default: break;
  }
  fail(a, std::string("no lowering for ") + e->mnemonic);
}

}  // namespace sh4_translate
