// The two cores against each other: every instruction form of the ops test
// program runs translated and interpreted from the same seeded random
// machine states, and the whole context, the memory the form can touch, the
// pages it marks written and the error it raises must agree. The module is
// translated five times: with the inline memory forms and without them, each
// with the registers in host locals and with them in the context, and once
// without the FPU forms for the mode a block expects.
#if defined(MLV_HAVE_TEST_MODULES)
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "guest_harness.h"
#include "runtime/core/memory/memory.h"
#include "runtime/dispatch/interp.h"
#include "tools/sh4_decode/sh4_decode.h"
#include "tr_ops_ctx_decls.h"
#include "tr_ops_decls.h"
#include "tr_ops_nomode_decls.h"
#include "tr_ops_plain_ctx_decls.h"
#include "tr_ops_plain_decls.h"
#include "tr_ops_sync_decls.h"
#include "tr_ops_tickpath_decls.h"

using namespace guest_harness;

namespace {

constexpr u32 kStride = 16;           // one routine per 16 bytes after _start
constexpr u32 kWindow = 0x8C100000u;  // the data every memory form reaches
constexpr u32 kWindowSize = 0x1000u;
constexpr u32 kTra = 0xFF000020u;
constexpr u32 kExpevt = 0xFF000024u;
constexpr u32 kMmucr = 0xFF000010u;
// With address translation on, a 1 MiB page at this user address maps the window.
constexpr u32 kMappedWindow = 0x0C300000u;
constexpr unsigned kStatesPerForm = 2000;
constexpr unsigned kSleepStates = 6;  // each SLEEP idles 262,144 steps

u16 op_at(u32 a) {
  const u32 off = a - kBase;
  return static_cast<u16>(tr_ops::kImage[off] | (tr_ops::kImage[off + 1] << 8));
}

struct Form {
  u32 addr;
  u16 op;
  SH4Op k;
  const SH4OpInfo* info;
};

std::vector<Form> all_forms() {
  std::vector<Form> out;
  for (u32 off = kStride; off + 2 <= tr_ops::kImageSize; off += kStride) {
    const u16 op = op_at(kBase + off);
    const SH4Op k = sh4_decode(op);
    if (k == SH4Op::Invalid) continue;
    out.push_back({kBase + off, op, k, sh4_op_info(k)});
  }
  return out;
}

// The forms whose register fields hold addresses: Rn, Rm or both.
struct Bases {
  bool n = false, m = false, gbr = false, r0_index = false;
};

Bases bases_of(const Form& f) {
  Bases b;
  switch (f.info->form) {
    case SH4Form::AtN:
    case SH4Form::MAtN:
    case SH4Form::MDecN:
    case SH4Form::MDispN:
    case SH4Form::R0AtN:
    case SH4Form::FMAtN:
    case SH4Form::FMDecN:
    case SH4Form::IncNToSys:
    case SH4Form::SysToDecN:
    case SH4Form::IncNToBank:
    case SH4Form::BankToDecN: b.n = true; break;
    case SH4Form::MIdxN:
    case SH4Form::FMIdxN: b.n = b.r0_index = true; break;
    case SH4Form::AtMN:
    case SH4Form::IncMN:
    case SH4Form::R0DispM:
    case SH4Form::DispMR0:
    case SH4Form::DispMN:
    case SH4Form::FAtMN:
    case SH4Form::FIncMN: b.m = true; break;
    case SH4Form::IdxMN:
    case SH4Form::FIdxMN: b.m = b.r0_index = true; break;
    case SH4Form::IncMIncN: b.n = b.m = true; break;
    case SH4Form::ImmGbr: b.gbr = b.r0_index = true; break;
    case SH4Form::R0DispGbr:
    case SH4Form::DispGbrR0: b.gbr = true; break;
    default: break;
  }
  return b;
}

struct State {
  SH4Context ctx{};
  i32 fpu_mode = 2;
  std::vector<u8> mem = std::vector<u8>(kWindowSize);
};

u32 random_fr(std::mt19937& g) {
  static constexpr u32 kSpecial[] = {0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x7F800000u,
                                     0xFF800000u, 0x7FC00000u, 0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu,
                                     0x4B000000u, 0x4F000000u, 0xCF000001u, 0x40490FDBu};
  switch (g() % 4) {
    case 0: return kSpecial[g() % (sizeof kSpecial / sizeof kSpecial[0])];
    case 1: {
      const float f = static_cast<float>(static_cast<i32>(g() % 2001) - 1000) / 8.0f;
      return sh4_float_bits(f);
    }
    default: return static_cast<u32>(g());
  }
}

u32 random_mach(std::mt19937& g) {
  switch (g() % 4) {
    case 0: return 0;
    case 1: return 0xFFFFFFFFu;
    case 2: return static_cast<u32>(static_cast<i32>(g() % 0x10000) - 0x8000);
    default: return static_cast<u32>(g());
  }
}

u32 window_address(std::mt19937& g) { return kWindow + 0x400u + ((g() % 0x800u) & ~7u); }

State random_state(std::mt19937& g, const Form& f, unsigned index) {
  State s;
  SH4Context& c = s.ctx;
  for (u32& r : c.r) r = static_cast<u32>(g());
  for (u32& r : c.r_bank) r = static_cast<u32>(g());
  c.gbr = static_cast<u32>(g());
  c.vbr = static_cast<u32>(g());
  c.ssr = static_cast<u32>(g());
  c.spc = static_cast<u32>(g());
  c.sgr = static_cast<u32>(g());
  c.dbr = static_cast<u32>(g());
  c.mach = random_mach(g);
  c.macl = static_cast<u32>(g());
  c.fpul = static_cast<u32>(g());
  c.sr = static_cast<u32>(g()) & kSrWriteMask;
  // Mostly round to nearest; now and then round to zero or one of the two
  // reserved modes, which stop the FPU arithmetic with the context as it stands.
  c.fpscr = (static_cast<u32>(g()) & (kFpscrDN | kFpscrPR | kFpscrSZ | kFpscrFR)) |
            (g() % 16 == 0 ? static_cast<u32>(1 + g() % 3) : 0u);
  if (g() % 4 == 0) c.fpscr &= ~(kFpscrPR | kFpscrSZ);
  for (auto& bank : c.fr_bank)
    for (u32& w : bank) w = random_fr(g);
  do c.pr = static_cast<u32>(g());
  while (c.pr == f.addr);
  u64 x = (static_cast<u64>(g()) << 32) | g();  // splitmix64 for the bytes: cheap and seeded
  for (std::size_t a = 0; a < kWindowSize; a += 8) {
    u64 z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    std::memcpy(&s.mem[a], &z, 8);
  }
  static constexpr i32 kModes[] = {1, 2, 3};
  s.fpu_mode = kModes[g() % 3];

  // Two fixed states: every word zero, and signed zeros laid out so that each
  // product of FIPR FV4,FV8 and FTRV XMTRX,FV4 is -0.
  if (index < 2) {
    c = SH4Context{};
    c.pr = kHostSentinel;
    if (index == 1)
      for (unsigned i = 0; i < 16; ++i) c.fr_bank[0][i] = (i & 4u) ? 0x80000000u : 0u;
  }

  const Bases b = bases_of(f);
  if (b.n) c.r[sh4_n(f.op)] = window_address(g);
  if (b.m) c.r[sh4_m(f.op)] = window_address(g);
  if (b.gbr) c.gbr = window_address(g);
  if (b.r0_index) c.r[0] = (g() % 0x100u) & ~7u;
  if (f.k == SH4Op::Trapa) c.vbr = kWindow;
  // The register-indirect jumps and calls of the branch forms reach _start.
  for (u32 a = f.addr; a < f.addr + kStride; a += 2) {
    const u16 op = op_at(a);
    const SH4Op k = sh4_decode(op);
    if (k == SH4Op::Jmp || k == SH4Op::Jsr) c.r[sh4_n(op)] = kBase;
    if (k == SH4Op::Braf || k == SH4Op::Bsrf) c.r[sh4_n(op)] = kBase - (a + 4);
  }
  return s;
}

struct Outcome {
  SH4Context ctx;
  std::vector<u8> mem;
  std::vector<u8> pages_written;
  u64 literal_reloads;
  std::string error;
  u8 exception_taken;
  u64 pref_count;
  u32 tra, expevt;
};

// last_user, when given, is the machine that uses this thread's MMU copy
// right before the form runs.
Outcome run(Machine& m, const State& s, u32 entry, bool translated, Machine* last_user = nullptr) {
  DCRuntime& rt = *m.rt;
  std::memcpy(rt.ram.data() + (kWindow & 0xFFFFFFu), s.mem.data(), kWindowSize);
  std::memset(rt.ram_page_written, 0, sizeof rt.ram_page_written);
  rt.literal_reloads = 0;
  dc_write32(rt, kTra, 0);
  dc_write32(rt, kExpevt, 0);
  rt.fpu_mode = s.fpu_mode;
  rt.tick_quantum = 0xFFFFFFFFu;  // no tick inside a form
  rt.tick_cycles = 0;
  rt.exception_taken = 0;
  rt.pref_count = 0;
  m.ctx = s.ctx;
  dc_write_fpscr(m.ctx, s.ctx.fpscr);  // the host FPU mode of this state
  m.ctx.pc = entry;
  if (last_user) dc_read32(*last_user->rt, kMmucr);
  Outcome o;
  try {
    if (translated)
      call_recompiled(m.ctx, rt, entry);
    else
      dc_sh4_interp_function(m.ctx, rt);
  } catch (const std::exception& e) {
    o.error = e.what();
    // The interpreter names the entry it was reached through; the instruction's own text must agree.
    const std::size_t cut = o.error.find(" | entry ");
    if (cut != std::string::npos) o.error.resize(cut);
  }
  o.ctx = m.ctx;
  o.mem.assign(rt.ram.data() + (kWindow & 0xFFFFFFu), rt.ram.data() + (kWindow & 0xFFFFFFu) + kWindowSize);
  o.pages_written.assign(rt.ram_page_written, rt.ram_page_written + sizeof rt.ram_page_written);
  o.literal_reloads = rt.literal_reloads;
  o.exception_taken = rt.exception_taken;
  o.pref_count = rt.pref_count;
  o.tra = dc_read32(rt, kTra);
  o.expevt = dc_read32(rt, kExpevt);
  return o;
}

// The first difference, named, or an empty text.
std::string difference(const Outcome& t, const Outcome& i) {
  if (std::memcmp(&t.ctx, &i.ctx, sizeof t.ctx) == 0 && t.error == i.error && t.exception_taken == i.exception_taken &&
      t.pref_count == i.pref_count && t.tra == i.tra && t.expevt == i.expevt && t.pages_written == i.pages_written &&
      t.literal_reloads == i.literal_reloads && std::memcmp(t.mem.data(), i.mem.data(), kWindowSize) == 0)
    return "";
  char b[160];
  auto field = [&](const char* name, u32 a, u32 c) -> std::string {
    if (a == c) return "";
    std::snprintf(b, sizeof b, "%s translated 0x%08X interpreted 0x%08X", name, a, c);
    return b;
  };
  if (t.error != i.error) return "error: translated \"" + t.error + "\" interpreted \"" + i.error + "\"";
  for (unsigned n = 0; n < 16; ++n) {
    const std::string d = field(("R" + std::to_string(n)).c_str(), t.ctx.r[n], i.ctx.r[n]);
    if (!d.empty()) return d;
  }
  for (unsigned n = 0; n < 8; ++n) {
    const std::string d = field(("R" + std::to_string(n) + "_BANK").c_str(), t.ctx.r_bank[n], i.ctx.r_bank[n]);
    if (!d.empty()) return d;
  }
  const struct {
    const char* name;
    u32 a, c;
  } regs[] = {{"PC", t.ctx.pc, i.ctx.pc},
              {"PR", t.ctx.pr, i.ctx.pr},
              {"GBR", t.ctx.gbr, i.ctx.gbr},
              {"VBR", t.ctx.vbr, i.ctx.vbr},
              {"SSR", t.ctx.ssr, i.ctx.ssr},
              {"SPC", t.ctx.spc, i.ctx.spc},
              {"SGR", t.ctx.sgr, i.ctx.sgr},
              {"DBR", t.ctx.dbr, i.ctx.dbr},
              {"MACH", t.ctx.mach, i.ctx.mach},
              {"MACL", t.ctx.macl, i.ctx.macl},
              {"SR", t.ctx.sr, i.ctx.sr},
              {"FPUL", t.ctx.fpul, i.ctx.fpul},
              {"FPSCR", t.ctx.fpscr, i.ctx.fpscr},
              {"TRA", t.tra, i.tra},
              {"EXPEVT", t.expevt, i.expevt},
              {"exception_taken", t.exception_taken, i.exception_taken},
              {"pref_count", static_cast<u32>(t.pref_count), static_cast<u32>(i.pref_count)},
              {"literal_reloads", static_cast<u32>(t.literal_reloads), static_cast<u32>(i.literal_reloads)}};
  for (const auto& r : regs) {
    const std::string d = field(r.name, r.a, r.c);
    if (!d.empty()) return d;
  }
  for (unsigned k = 0; k < 2; ++k)
    for (unsigned n = 0; n < 16; ++n) {
      const std::string d = field(("bank " + std::to_string(k) + " FR" + std::to_string(n)).c_str(),
                                  t.ctx.fr_bank[k][n], i.ctx.fr_bank[k][n]);
      if (!d.empty()) return d;
    }
  for (u32 p = 0; p < t.pages_written.size(); ++p)
    if (t.pages_written[p] != i.pages_written[p]) {
      std::snprintf(b, sizeof b, "page-written mark of RAM page 0x%03X translated %u interpreted %u", p,
                    t.pages_written[p], i.pages_written[p]);
      return b;
    }
  if (std::memcmp(t.mem.data(), i.mem.data(), kWindowSize) == 0) return "";
  for (u32 a = 0; a < kWindowSize; ++a)
    if (t.mem[a] != i.mem[a]) {
      std::snprintf(b, sizeof b, "memory 0x%08X translated 0x%02X interpreted 0x%02X", kWindow + a, t.mem[a], i.mem[a]);
      return b;
    }
  return "";
}

std::string describe(const State& s) {
  char b[200];
  const SH4Context& c = s.ctx;
  std::snprintf(b, sizeof b,
                "R0=0x%08X R1=0x%08X R2=0x%08X SR=0x%08X FPSCR=0x%08X MACH=0x%08X MACL=0x%08X GBR=0x%08X "
                "fpu_mode=%d",
                c.r[0], c.r[1], c.r[2], c.sr, c.fpscr, c.mach, c.macl, c.gbr, s.fpu_mode);
  return b;
}

// One translation of the ops program.
struct OpsModule {
  const char* name;
  bool (*attach)(DCRuntime*);
};
void PrintTo(const OpsModule& m, std::ostream* os) { *os << m.name; }
constexpr OpsModule kInlineForms{"inline_memory", &tr_ops::attach};
constexpr OpsModule kRuntimeCalls{"runtime_calls", &tr_ops_plain::attach};
constexpr OpsModule kInlineFormsContext{"inline_memory_context_registers", &tr_ops_ctx::attach};
constexpr OpsModule kRuntimeCallsContext{"runtime_calls_context_registers", &tr_ops_plain_ctx::attach};
constexpr OpsModule kNoModeForms{"no_mode_forms", &tr_ops_nomode::attach};
constexpr OpsModule kSyncedContext{"context_kept_current", &tr_ops_sync::attach};
constexpr OpsModule kTickPath{"tick_path_back_through_a_switch", &tr_ops_tickpath::attach};

struct Cores {
  Machine translated{tr_ops::kImage, tr_ops::kImageSize};
  Machine interpreted{tr_ops::kImage, tr_ops::kImageSize};
  explicit Cores(const OpsModule& module = kInlineForms) { EXPECT_TRUE(module.attach(translated.rt.get())); }
};

// Address translation on in a machine, one 1 MiB page mapping kMappedWindow
// onto the window's physical address.
void map_window(Machine& m) {
  DCRuntime& rt = *m.rt;
  dc_write32(rt, 0xF6000000u, kMappedWindow | 0x100u);                    // VPN, valid
  dc_write32(rt, 0xF7000000u, (kWindow & 0x1FFFFFFFu) | 0x100u | 0x90u);  // PPN, valid, 1 MiB
  dc_write32(rt, kMmucr, 1u);
}

// A window address of a state as the mapped user address.
u32 mapped(u32 a) { return a - kWindow + kMappedWindow; }

// Random state `i` of a memory form with its base registers (`b`) moved to
// the mapped addresses of the window.
State mapped_state(std::mt19937& g, const Form& f, const Bases& b, unsigned i) {
  State s = random_state(g, f, i);
  if (b.n) s.ctx.r[sh4_n(f.op)] = mapped(s.ctx.r[sh4_n(f.op)]);
  if (b.m && (!b.n || sh4_m(f.op) != sh4_n(f.op))) s.ctx.r[sh4_m(f.op)] = mapped(s.ctx.r[sh4_m(f.op)]);
  if (b.gbr) s.ctx.gbr = mapped(s.ctx.gbr);
  return s;
}

// Where a difference showed: the form, its address, the state's number and
// the state itself.
std::string where(const Form& f, unsigned i, const State& s) {
  std::ostringstream o;
  o << sh4_disassemble(f.op, f.addr) << " at 0x" << std::hex << f.addr << std::dec << ", state " << i << " ("
    << describe(s) << "): ";
  return o.str();
}

class SemanticsDiffModules : public ::testing::TestWithParam<OpsModule> {};

}  // namespace

// Every instruction the decode table knows appears in some routine.
TEST(SemanticsDiff, EveryInstructionHasAForm) {
  std::set<SH4Op> seen;
  for (const Form& f : all_forms())
    for (u32 a = f.addr; a < f.addr + kStride && a - kBase + 2 <= tr_ops::kImageSize; a += 2)
      seen.insert(sh4_decode(op_at(a)));
  for (std::size_t i = 1; i < kSH4OpCount; ++i) {
    const SH4Op k = static_cast<SH4Op>(i);
    EXPECT_TRUE(seen.count(k)) << "no form for " << sh4_op_info(k)->mnemonic << " (entry " << i << ")";
  }
}

TEST_P(SemanticsDiffModules, TranslatedAndInterpretedAgreeOnRandomStates) {
  Cores cores(GetParam());
  const std::vector<Form> forms = all_forms();
  ASSERT_GT(forms.size(), 200u);
  unsigned translated_forms = 0;
  unsigned reserved_mode_stops = 0;  // translated FPU arithmetic stopped by a reserved rounding mode
  for (const Form& f : forms) {
    if (cores.translated.routine_at(f.addr)) translated_forms += 1;
    std::mt19937 g(0x5EED0000u ^ f.addr);
    const bool sleeps = f.k == SH4Op::Sleep || op_at(f.addr + 2) == 0x001Bu;
    const unsigned states = sleeps ? kSleepStates : kStatesPerForm;
    unsigned failures = 0;
    for (unsigned i = 0; i < states && failures < 3; ++i) {
      const State s = random_state(g, f, i);
      const Outcome t = run(cores.translated, s, f.addr, true);
      const Outcome in = run(cores.interpreted, s, f.addr, false);
      if (cores.translated.routine_at(f.addr) && t.error.find("reserved FPSCR.RM") != std::string::npos)
        reserved_mode_stops += 1;
      const std::string d = difference(t, in);
      if (d.empty()) continue;
      ++failures;
      ADD_FAILURE() << where(f, i, s) << d;
    }
  }
  // Only the forms the translator leaves to the interpreter are missing from the module.
  EXPECT_EQ(translated_forms, forms.size() - 3u);
  EXPECT_GT(reserved_mode_stops, 100u);
}

// The memory forms with the machine's address translation on: every access
// goes through the page the translation gives, never straight to the RAM the
// untranslated address would name, and both cores agree.
TEST_P(SemanticsDiffModules, MemoryFormsAgreeWithAddressTranslationOn) {
  Cores cores(GetParam());
  map_window(cores.translated);
  map_window(cores.interpreted);
  ASSERT_EQ(cores.translated.rt->mmu_translation_on, 1u);
  unsigned memory_forms = 0;
  for (const Form& f : all_forms()) {
    const Bases b = bases_of(f);
    if (!b.n && !b.m && !b.gbr) continue;
    memory_forms += 1;
    std::mt19937 g(0xA7000000u ^ f.addr);
    unsigned failures = 0;
    for (unsigned i = 2; i < 200 && failures < 3; ++i) {
      const State s = mapped_state(g, f, b, i);
      const Outcome t = run(cores.translated, s, f.addr, true);
      const Outcome in = run(cores.interpreted, s, f.addr, false);
      std::string d = difference(t, in);
      // The window holds what the form stored; the RAM behind the untranslated
      // address stays as it was.
      if (d.empty() && t.pages_written[(kMappedWindow & 0xFFFFFFu) >> 12] != 0) d = "the unmapped page was written";
      if (d.empty()) continue;
      ++failures;
      ADD_FAILURE() << where(f, i, s) << d;
    }
  }
  EXPECT_GT(memory_forms, 40u);
}

// The memory forms of a machine whose thread's MMU copy another machine used
// last, with the opposite setting: translation on here and off there, then
// off here (the entry kept) and on there. Each core follows its own machine.
TEST_P(SemanticsDiffModules, MemoryFormsFollowTheirOwnMachinesTranslation) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "translation on, the other machine's off" : "translation off, the other machine's on");
    Cores cores(GetParam());
    Machine other{tr_ops::kImage, tr_ops::kImageSize};
    for (Machine* m : {&cores.translated, &cores.interpreted, &other}) {
      map_window(*m);
      if ((m == &other) == on) dc_write32(*m->rt, kMmucr, 0u);
    }
    ASSERT_EQ(cores.translated.rt->mmu_translation_on, on ? 1u : 0u);
    ASSERT_EQ(other.rt->mmu_translation_on, on ? 0u : 1u);
    for (const Form& f : all_forms()) {
      const Bases b = bases_of(f);
      if (!b.n && !b.m && !b.gbr) continue;
      std::mt19937 g(0xA7010000u ^ f.addr);
      unsigned failures = 0;
      for (unsigned i = 2; i < 40 && failures < 3; ++i) {
        const State s = mapped_state(g, f, b, i);
        const Outcome t = run(cores.translated, s, f.addr, true, &other);
        const Outcome in = run(cores.interpreted, s, f.addr, false, &other);
        std::string d = difference(t, in);
        if (d.empty() && on && t.pages_written[(kMappedWindow & 0xFFFFFFu) >> 12] != 0)
          d = "the unmapped page was written";
        if (d.empty() && !on && std::memcmp(t.mem.data(), s.mem.data(), kWindowSize) != 0 &&
            t.pages_written[(kWindow & 0xFFFFFFu) >> 12] != 0)
          d = "the window was written through the unused entry";
        if (d.empty()) continue;
        ++failures;
        ADD_FAILURE() << where(f, i, s) << d;
      }
    }
  }
}

// A fault on a slow path after the form has changed a register: the
// predecrement of MOV.L Rm,@-Rn and the first step of MAC.L happen before the
// faulting access, and the context the fault leaves (and reports) is the
// interpreter's in every translation.
TEST_P(SemanticsDiffModules, FaultsLeaveTheContextOfTheInterpreter) {
  constexpr u32 kUnmapped = 0xA8000000u;
  Cores cores(GetParam());
  const std::vector<Form> forms = all_forms();
  const Form* predec = nullptr;
  const Form* mac_l = nullptr;
  for (const Form& f : forms) {
    if (!predec && f.k == SH4Op::MovLM && sh4_n(f.op) != sh4_m(f.op) && sh4_n(f.op) != 15) predec = &f;
    if (!mac_l && f.k == SH4Op::MacL && sh4_n(f.op) != sh4_m(f.op)) mac_l = &f;
  }
  ASSERT_TRUE(predec && mac_l);
  for (const Form* f : {predec, mac_l}) {
    std::mt19937 g(0xFA000000u ^ f->addr);
    for (unsigned i = 2; i < 12; ++i) {
      State s = random_state(g, *f, i);
      if (f == predec) s.ctx.r[sh4_n(f->op)] = kUnmapped + 0x10u;
      if (f == mac_l) s.ctx.r[sh4_m(f->op)] = kUnmapped;
      const Outcome t = run(cores.translated, s, f->addr, true);
      const Outcome in = run(cores.interpreted, s, f->addr, false);
      ASSERT_NE(in.error, "") << sh4_disassemble(f->op, f->addr) << " did not fault";
      EXPECT_EQ(difference(t, in), "") << sh4_disassemble(f->op, f->addr) << ", state " << i;
      if (f == predec) {
        EXPECT_EQ(t.ctx.r[sh4_n(f->op)], kUnmapped + 0x0Cu);
      } else {
        EXPECT_EQ(t.ctx.r[sh4_n(f->op)], s.ctx.r[sh4_n(f->op)] + 4u);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, SemanticsDiffModules,
                         ::testing::Values(kInlineForms, kRuntimeCalls, kInlineFormsContext, kRuntimeCallsContext,
                                           kNoModeForms, kSyncedContext, kTickPath),
                         [](const ::testing::TestParamInfo<OpsModule>& info) { return std::string(info.param.name); });

// The saturation of MAC.W and MAC.L against worked results, in both cores
// (the random states cannot see a fault the two cores share).
TEST(SemanticsDiff, MacSaturationInBothCores) {
  const Form* mac_w = nullptr;
  const Form* mac_l = nullptr;
  const std::vector<Form> forms = all_forms();
  for (const Form& f : forms) {
    if (f.op == 0x412Fu) mac_w = &f;  // mac.w @r2+,@r1+
    if (f.op == 0x012Fu) mac_l = &f;  // mac.l @r2+,@r1+
  }
  ASSERT_TRUE(mac_w && mac_l);
  const struct Case {
    bool longs;
    bool s;
    u32 mach, macl;
    u32 at_rn, at_rm;
    u32 want_mach, want_macl;
  } cases[] = {
      // MAC.W, S = 1: MACL saturates to 32 bits and MACH bit 0 records it
      {false, true, 0x00000000u, 0x7FFFFFF0u, 0x0010u, 0x0010u, 0x00000001u, 0x7FFFFFFFu},
      {false, true, 0x12340000u, 0x80000010u, 0xFFF0u, 0x0010u, 0x12340001u, 0x80000000u},
      {false, true, 0x12340000u, 0x00000005u, 0x0003u, 0xFFFEu, 0x12340000u, 0xFFFFFFFFu},
      {false, true, 0x00000000u, 0x7FFFFEFFu, 0x0010u, 0x0010u, 0x00000000u, 0x7FFFFFFFu},  // just fits
      // MAC.W, S = 0: a 64-bit sum
      {false, false, 0x00000000u, 0xFFFFFFFFu, 0x0001u, 0x0001u, 0x00000001u, 0x00000000u},
      {false, false, 0x00000000u, 0x00000000u, 0x8000u, 0x7FFFu, 0xFFFFFFFFu, 0xC0008000u},
      // MAC.L, S = 1: the sum saturates to the signed 48-bit range
      {true, true, 0x00007FFFu, 0xFFFFFFF0u, 0x00000010u, 0x00000010u, 0x00007FFFu, 0xFFFFFFFFu},
      {true, true, 0xFFFF8000u, 0x00000010u, 0xFFFFFFF0u, 0x00000010u, 0xFFFF8000u, 0x00000000u},
      {true, true, 0x00000000u, 0x00000000u, 0x00010000u, 0x00010000u, 0x00000001u, 0x00000000u},
      // MAC.L, S = 0: wraps as 64 bits
      {true, false, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x00000001u, 0x00000001u, 0x80000000u, 0x00000000u},
  };
  Cores cores;
  for (const Case& c : cases) {
    const Form& f = c.longs ? *mac_l : *mac_w;
    State s;
    s.ctx.pr = kHostSentinel;
    s.ctx.sr = 0x400000F0u | (c.s ? kSrS : 0u);
    s.ctx.mach = c.mach;
    s.ctx.macl = c.macl;
    s.ctx.r[1] = kWindow + 0x100u;
    s.ctx.r[2] = kWindow + 0x200u;
    std::memcpy(&s.mem[0x100], &c.at_rn, 4);
    std::memcpy(&s.mem[0x200], &c.at_rm, 4);
    if (!c.longs) {  // the words sit at the addresses themselves
      const u16 wn = static_cast<u16>(c.at_rn), wm = static_cast<u16>(c.at_rm);
      std::memcpy(&s.mem[0x100], &wn, 2);
      std::memcpy(&s.mem[0x200], &wm, 2);
    }
    for (bool translated : {true, false}) {
      SCOPED_TRACE(std::string(c.longs ? "mac.l" : "mac.w") + (translated ? " translated" : " interpreted") +
                   " MACH=" + std::to_string(c.mach) + " MACL=" + std::to_string(c.macl));
      const Outcome o = run(translated ? cores.translated : cores.interpreted, s, f.addr, translated);
      EXPECT_EQ(o.error, "");
      EXPECT_EQ(o.ctx.mach, c.want_mach);
      EXPECT_EQ(o.ctx.macl, c.want_macl);
      EXPECT_EQ(o.ctx.r[1], kWindow + 0x100u + (c.longs ? 4u : 2u));
      EXPECT_EQ(o.ctx.r[2], kWindow + 0x200u + (c.longs ? 4u : 2u));
    }
  }
}

#endif
