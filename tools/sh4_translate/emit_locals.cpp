// Registers in host locals: how a statement is written on the routine's Frame
// (module/translated_support.h), which holds the general registers, SR (with
// T apart), GBR, PR, MACH, MACL and the PC. A statement that calls out of the
// routine runs on the context as written, between a write-back of the frame
// and its reload; every other statement runs on the frame, and every return
// writes the frame back first.
#include <cctype>

#include "tools/sh4_translate/emit_internal.h"

namespace sh4_translate {

namespace {

// The frame's use bits beside R0-R15 (as module/translated_support.h names them).
constexpr u32 kUseSr = 1u << 16, kUseGbr = 1u << 17, kUsePr = 1u << 18, kUseMach = 1u << 19, kUseMacl = 1u << 20;

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Reads a decimal number at i; true when one was there.
bool number_at(const std::string& s, std::size_t& i, unsigned& v) {
  const std::size_t b = i;
  v = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
    v = v * 10 + static_cast<unsigned>(s[i++] - '0');
  return i > b;
}

}  // namespace

void RoutineWriter::line(const std::string& s) {
  if (!(loc_ && callout_)) return raw(s);
  // the write-back goes after the statement's own indentation
  const std::size_t at = s.find_first_not_of(' ');
  std::string t = s;
  if (s.find("return") != std::string::npos) {
    t.insert(at, "L.store(ctx, rt); ");
  } else {
    t.insert(at, "L.store(ctx, rt); ");
    // the reload goes before a trailing comment
    const std::size_t note = t.find(" // ");
    t.insert(note == std::string::npos ? t.size() : note, guest_ ? " L.resume(ctx, rt);" : " L.load(ctx, rt);");
  }
  raw(t);
}

bool RoutineWriter::calls_out(Mem m) const {
  switch (m) {
    case Mem::Store32:
    case Mem::Store64:
    case Mem::Load64: return false;
    default: return !inl_;
  }
}

std::string RoutineWriter::M(Mem m) const {
  // the runtime's name, the inline form's name, and whether the inline form
  // takes the frame when the statement is on it
  const char* runtime = nullptr;
  const char* form = nullptr;
  bool frame = true;
  switch (m) {
    case Mem::Read8: runtime = "dc_read8(rt, ", form = "load8"; break;
    case Mem::Read16: runtime = "dc_read16(rt, ", form = "load16"; break;
    case Mem::Read32: runtime = "dc_read32_hot(rt, ", form = "load32"; break;
    case Mem::Write8: runtime = "dc_write8(rt, ", form = "store8"; break;
    case Mem::Write16: runtime = "dc_write16(rt, ", form = "store16"; break;
    case Mem::Store32: form = inl_ ? "store32_ram" : "store32"; break;
    case Mem::Store64: form = "store64"; break;
    case Mem::Load64: form = "load64"; break;
    case Mem::Lit16: runtime = "dc_load_pc_literal16(rt, ", form = "literal16"; break;
    case Mem::Lit32: runtime = "dc_load_pc_literal32(rt, ", form = "literal32"; break;
    case Mem::Reloc: runtime = "dc_relocate_pc_address(rt, ", form = "relocate_pc_address"; break;
    case Mem::GetFrBits: runtime = "dc_get_fr_bits(ctx, ", form = "reg_get_fr_bits", frame = false; break;
    case Mem::SetFrBits: runtime = "dc_set_fr_bits(ctx, ", form = "reg_set_fr_bits", frame = false; break;
    case Mem::GetFrFloat: runtime = "dc_get_fr_float(ctx, ", form = "reg_get_fr_float", frame = false; break;
    case Mem::SetFrFloat: runtime = "dc_set_fr_float(ctx, ", form = "reg_set_fr_float", frame = false; break;
    case Mem::GetDrBits: runtime = "dc_get_dr_bits(ctx, ", form = "reg_get_dr_bits"; break;
    case Mem::SetDrBits: runtime = "dc_set_dr_bits(ctx, ", form = "reg_set_dr_bits"; break;
    case Mem::GetDrDouble: runtime = "dc_get_dr_double(ctx, ", form = "reg_get_dr_double"; break;
    case Mem::SetDrDouble: runtime = "dc_set_dr_double(ctx, ", form = "reg_set_dr_double"; break;
    case Mem::GetFmov64: runtime = "dc_get_fmov64_bits(ctx, ", form = "reg_get_fmov64_bits", frame = false; break;
    case Mem::SetFmov64: runtime = "dc_set_fmov64_bits(ctx, ", form = "reg_set_fmov64_bits", frame = false; break;
  }
  if (runtime && !inl_) return runtime;
  // single registers of the bank a form for a known mode has fixed
  if (mode_known_ && m >= Mem::GetFrBits && m <= Mem::SetFrFloat)
    return strf("%s(ctx.fr_bank[%u], ", form, (mode_ >> 21) & 1u);
  const bool fpu = m >= Mem::GetFrBits;
  if (frame && !on_ctx()) return std::string(form) + "(L, ctx, rt, ";
  return std::string(form) + (fpu ? "(ctx, " : "(rt, ");
}

u32 frame_use_mask(const std::string& text) {
  u32 use = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i + 2 < n; ++i) {
    if (i > 0 && word_char(text[i - 1])) continue;
    if (text[i] == 'L' && text[i + 1] == '.') {
      std::size_t j = i + 2;
      if (text.compare(j, 2, "r[") == 0) {
        j += 2;
        unsigned r = 0;
        if (number_at(text, j, r) && j < n && text[j] == ']' && r < 16) use |= 1u << r;
        continue;
      }
      std::size_t e = j;
      while (e < n && word_char(text[e])) ++e;
      const std::string f = text.substr(j, e - j);
      if (f == "sr" || f == "sr_t" || f == "t") use |= kUseSr;
      if (f == "gbr") use |= kUseGbr;
      if (f == "pr") use |= kUsePr;
      if (f == "mach") use |= kUseMach;
      if (f == "macl") use |= kUseMacl;
      continue;
    }
    // the shared helpers take register indices and may touch SR, MACH and MACL
    if (text.compare(i, 4, "sh4_") == 0) {
      std::size_t j = i + 4;
      while (j < n && word_char(text[j])) ++j;
      if (j == i + 4 || text.compare(j, 2, "(L") != 0) continue;
      use |= kUseSr | kUseMach | kUseMacl;
      j += 2;
      for (int g = 0; g < 2; ++g) {
        if (text.compare(j, 2, ", ") != 0) break;
        std::size_t k = j + 2;
        unsigned r = 0;
        if (!number_at(text, k, r)) break;
        if (r < 16) use |= 1u << r;
        j = k;
      }
    }
  }
  return use;
}

}  // namespace sh4_translate
