// Registers in host locals: the pass over a finished routine that moves the
// general registers, SR, GBR, PR, MACH, MACL and the PC from the context into
// the routine's Frame (module/translated_support.h). A statement that calls
// out of the routine runs on the context as written, between a write-back of
// the frame and its reload; every other statement runs on the frame, and
// every return writes the frame back first.
#include <regex>
#include <sstream>

#include "tools/sh4_translate/emit_internal.h"

namespace sh4_translate {

namespace {

// The frame's use bits beside R0-R15 (as module/translated_support.h names them).
constexpr u32 kUseSr = 1u << 16, kUseGbr = 1u << 17, kUsePr = 1u << 18, kUseMach = 1u << 19, kUseMacl = 1u << 20;

std::string trim_left(const std::string& s) {
  const std::size_t i = s.find_first_not_of(' ');
  return i == std::string::npos ? std::string() : s.substr(i);
}

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }
bool ends_with(const std::string& s, char c) { return !s.empty() && s.back() == c; }

// Runtime entry points (all but the pure float conversion), the dispatcher,
// other routines, the store-queue prefetch and anything reading the current
// block from the machine.
const std::regex& call_out() {
  static const std::regex re(
      R"(\bdc_(?!ftrc_to_u32\b)\w+\(|\bfused_packet\(|\bcall_recompiled\(|\bcall_indirect\(|\br_[0-9A-F]{8}\(|\bsh4_pref\(|\btrace_inline\(|rt\.cur_block_pc)");
  return re;
}

std::string on_frame(std::string s) {
  static const std::regex regs(R"(\bctx\.r\[)");
  static const std::regex fields(R"(\bctx\.(sr|gbr|pr|mach|macl|pc)\b)");
  static const std::regex helpers(R"(\b(sh4_\w+)\(ctx(?=[,)]))");
  static const std::regex forms(
      R"(\b(load8|load16|load32|load64|store8|store16|store32|store32_ram|store64|literal16|literal32|relocate_pc_address)\(rt, )");
  static const std::regex dr(R"(\b(reg_(?:get|set)_dr_(?:bits|double))\(ctx, )");
  static const std::regex ret(R"(\breturn;)");
  s = std::regex_replace(s, regs, "L.r[");
  s = std::regex_replace(s, fields, "L.$1");
  // T lives apart from SR in the frame: its tests and writes, then every
  // other read of SR with T merged in (the S, Q and M writes stay on sr)
  static const std::regex t_test(R"(\bL\.sr & 1u\b)");
  static const std::regex t_clear(R"(\bL\.sr &= ~1u;)");
  static const std::regex t_set(R"(\bL\.sr \|= 1u;)");
  static const std::regex div0u(R"(\bL\.sr &= ~0x301u;)");
  static const std::regex sr_read(R"(\bL\.sr\b(?!\s*[&|]=))");
  s = std::regex_replace(s, t_test, "L.t");
  s = std::regex_replace(s, t_clear, "L.t = 0u;");
  s = std::regex_replace(s, t_set, "L.t = 1u;");
  s = std::regex_replace(s, div0u, "L.sr &= ~0x300u; L.t = 0u;");
  s = std::regex_replace(s, sr_read, "L.sr_t()");
  s = std::regex_replace(s, helpers, "$1(L");
  s = std::regex_replace(s, forms, "$1(L, ctx, rt, ");
  s = std::regex_replace(s, dr, "$1(L, ctx, rt, ");
  s = std::regex_replace(s, ret, "{ L.store(ctx, rt); return; }");
  return s;
}

// What of the context a statement on the frame may still name: the FPU
// state, the banks and the registers the frame does not hold.
void check_frame_statement(const std::string& s, const std::string& routine) {
  static const std::regex allowed(
      R"(\bctx\.(fpscr|fpul|fr_bank|ssr|spc|vbr|sgr|dbr|r_bank)\b|\(L, ctx, rt\b|\bL\.\w+\(ctx, rt\)|\bframe_tick\(L, ctx, rt\b|\breg_\w+\(ctx\b|\bfr_cache_\w+\(ctx\b)");
  const std::string rest = std::regex_replace(s, allowed, "");
  if (std::regex_search(rest, std::regex(R"(\bctx\b)")))
    throw TranslateError("routine " + routine + ": a statement names the context outside the frame: " + s);
}

u32 use_mask(const std::string& text) {
  u32 use = 0;
  static const std::regex reg(R"(\bL\.r\[(\d+)\])");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), reg); it != std::sregex_iterator(); ++it)
    use |= 1u << std::stoul((*it)[1].str());
  static const std::regex field(R"(\bL\.(sr|sr_t|t|gbr|pr|mach|macl)\b)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), field); it != std::sregex_iterator(); ++it) {
    const std::string f = (*it)[1].str();
    use |= f == "sr" || f == "sr_t" || f == "t" ? kUseSr
           : f == "gbr"                         ? kUseGbr
           : f == "pr"                          ? kUsePr
           : f == "mach"                        ? kUseMach
                                                : kUseMacl;
  }
  // the shared helpers take register indices and may touch SR, MACH and MACL
  static const std::regex helper(R"(\bsh4_\w+\(L(?:, (\d+))?(?:, (\d+))?)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), helper); it != std::sregex_iterator(); ++it) {
    use |= kUseSr | kUseMach | kUseMacl;
    for (int g = 1; g <= 2; ++g)
      if ((*it)[g].matched) use |= 1u << std::stoul((*it)[g].str());
  }
  return use;
}

}  // namespace

std::string use_register_locals(const std::string& text, u32 routine_start) {
  const std::string routine = hex8(routine_start);
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string l = lines[i];
    const std::size_t ind = l.find_first_not_of(' ');
    if (ind == std::string::npos) {
      out += l + "\n";
      continue;
    }
    const std::string indent = l.substr(0, ind);
    std::string s = l.substr(ind);
    if (starts_with(s, "//") || starts_with(s, "void ") || (ind == 0 && ends_with(s, ':'))) {
      out += l + "\n";
      continue;
    }
    // a one-line if with its one-line else is one statement
    if (starts_with(s, "if ") && !ends_with(s, '{') && i + 1 < lines.size()) {
      const std::string next = trim_left(lines[i + 1]);
      if (starts_with(next, "else ") && !ends_with(next, '{')) {
        s += " " + next;
        ++i;
      }
    }
    if (std::regex_search(s, call_out())) {
      if (ends_with(s, '{') || starts_with(s, "else") || starts_with(s, "}"))
        throw TranslateError("routine " + routine + ": a call out opens a block: " + s);
      // a call into other guest code leaves its own block current
      static const std::regex guest_call(R"(\bcall_recompiled\(|\bcall_indirect\(|\br_[0-9A-F]{8}\()");
      const char* reload = std::regex_search(s, guest_call) ? " L.resume(ctx, rt);" : " L.load(ctx, rt);";
      if (s.find("return") != std::string::npos)
        out += indent + "L.store(ctx, rt); " + s + "\n";
      else
        out += indent + "L.store(ctx, rt); " + s + reload + "\n";
      continue;
    }
    s = on_frame(s);
    check_frame_statement(s, routine);
    out += indent + s + "\n";
  }
  const std::size_t at = out.find("@USE@");
  if (at == std::string::npos) throw TranslateError("routine " + routine + ": no frame");
  out.replace(at, 5, strf("0x%06Xu", use_mask(out)));
  return out;
}

}  // namespace sh4_translate
