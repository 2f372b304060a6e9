/*
 * Decodes and disassembles SH-4 opcodes from the single table kSH4OpTable. At compile time the
 * static_asserts check that table, and build_decode_table expands it into one byte for each of the
 * 65536 opcodes. At run time sh4_disassemble gets the operation from sh4_decode, its entry from
 * sh4_op_info, and the operand text from operands, which goes by the entry's form. A new entry has
 * to keep the enum order and overlap no other, or the build stops.
 */
#include "tools/sh4_decode/sh4_decode.h"

#include <cstdio>

#include "runtime/core/hex.h"

namespace maltavane_generated {
namespace {

constexpr bool entries_in_enum_order() {
  // Entry i must hold operation i + 1, since 0 is left for no operation. sh4_op_info depends on
  // this when it indexes with the operation minus one.
  for (std::size_t i = 0; i < kSH4OpTableSize; ++i)
    if (static_cast<std::size_t>(kSH4OpTable[i].op) != i + 1) return false;
  return true;
}
static_assert(entries_in_enum_order(), "kSH4OpTable entries must follow the SH4Op order");

constexpr bool patterns_within_masks() {
  for (const SH4OpInfo& e : kSH4OpTable)
    if ((e.pattern & e.mask) != e.pattern) return false;
  return true;
}
static_assert(patterns_within_masks(), "a pattern has bits outside its mask");

// Two entries claim a common opcode exactly when their patterns agree on the
// bits both masks fix.
constexpr bool no_opcode_claimed_twice() {
  for (std::size_t i = 0; i < kSH4OpTableSize; ++i)
    for (std::size_t j = i + 1; j < kSH4OpTableSize; ++j) {
      const SH4OpInfo& a = kSH4OpTable[i];
      const SH4OpInfo& b = kSH4OpTable[j];
      // Patterns 0x3000 and 0x300C under mask 0xF00F differ in 0x000C, which both masks fix, so
      // they do not clash. A zero here means that some opcode fits both.
      if (((a.pattern ^ b.pattern) & a.mask & b.mask) == 0) return false;
    }
  return true;
}
static_assert(no_opcode_claimed_twice(), "two entries of kSH4OpTable match one opcode");

// Fills the opcode table by walking the free bits of each entry's mask.
constexpr std::array<std::uint8_t, 65536> build_decode_table() {
  // Starts zeroed, so an opcode that no entry claims keeps 0, the value for which sh4_op_info
  // returns null.
  std::array<std::uint8_t, 65536> t{};
  for (const SH4OpInfo& e : kSH4OpTable) {
    const std::uint16_t free_bits = static_cast<std::uint16_t>(~e.mask);
    std::uint16_t sub = 0;
    do {
      t[e.pattern | sub] = static_cast<std::uint8_t>(e.op);
      // Steps to the next combination of the free bits, with the borrow running across the fixed
      // ones. For free_bits 0x0110, sub goes 0, 0x0010, 0x0100, 0x0110 and back to 0, which ends
      // the loop. The test comes last because 0 is also the first combination.
      sub = static_cast<std::uint16_t>((sub - free_bits) & free_bits);
    } while (sub != 0);
  }
  return t;
}

constexpr std::array<std::uint8_t, 65536> kTable = build_decode_table();

std::string hex(std::uint32_t v) { return maltavane_generated::dc_hex(v); }
std::string reg(unsigned r) { return "r" + std::to_string(r); }
std::string freg(unsigned r) { return "fr" + std::to_string(r); }
std::string dreg(unsigned r) { return "dr" + std::to_string(r); }
std::string imm(std::int32_t v) { return "#" + std::to_string(v); }

std::string operands(const SH4OpInfo& e, std::uint16_t op, std::uint32_t pc) {
  const unsigned n = sh4_n(op);
  const unsigned m = sh4_m(op);
  // An entry without a size counts as 1, so its displacement is printed unscaled.
  const unsigned sz = e.size ? e.size : 1;
  std::string sys;
  // sysreg may be null, which leaves sys empty. Only A to Z are lowered, independent of the
  // locale.
  for (const char* c = e.sysreg ? e.sysreg : ""; *c; ++c)
    sys += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c + 32 : *c);
  // Three bits select the banked register, so m = 10 gives r2_bank.
  const std::string bank = "r" + std::to_string(m & 7) + "_bank";
  // clang-format off
  switch (e.form) {
    case SH4Form::None: return "";
    case SH4Form::N: return reg(n);
    case SH4Form::AtN: return "@" + reg(n);
    case SH4Form::MN: return reg(m) + "," + reg(n);
    case SH4Form::ImmN: return imm(sh4_simm8(op)) + "," + reg(n);
    case SH4Form::ImmR0: return imm(static_cast<std::int32_t>(sh4_imm8(op))) + ",r0";
    case SH4Form::SImmR0: return imm(sh4_simm8(op)) + ",r0";
    case SH4Form::ImmGbr: return imm(static_cast<std::int32_t>(sh4_imm8(op))) + ",@(r0,gbr)";
    case SH4Form::Br8: return hex(sh4_branch8_target(pc, op));
    case SH4Form::Br12: return hex(sh4_branch12_target(pc, op));
    case SH4Form::Trap: return imm(static_cast<std::int32_t>(sh4_imm8(op)));
    case SH4Form::MAtN: return reg(m) + ",@" + reg(n);
    case SH4Form::AtMN: return "@" + reg(m) + "," + reg(n);
    case SH4Form::MDecN: return reg(m) + ",@-" + reg(n);
    case SH4Form::IncMN: return "@" + reg(m) + "+," + reg(n);
    // The opcode counts displacements in operand units and the text shows bytes: a field of 3 with
    // size 2 prints 6.
    case SH4Form::R0DispM: return "r0,@(" + std::to_string(sh4_disp4(op) * sz) + "," + reg(m) + ")";
    case SH4Form::MDispN: return reg(m) + ",@(" + std::to_string(sh4_disp4(op) * 4) + "," + reg(n) + ")";
    case SH4Form::DispMR0: return "@(" + std::to_string(sh4_disp4(op) * sz) + "," + reg(m) + "),r0";
    case SH4Form::DispMN: return "@(" + std::to_string(sh4_disp4(op) * 4) + "," + reg(m) + ")," + reg(n);
    case SH4Form::MIdxN: return reg(m) + ",@(r0," + reg(n) + ")";
    case SH4Form::IdxMN: return "@(r0," + reg(m) + ")," + reg(n);
    case SH4Form::R0DispGbr: return "r0,@(" + std::to_string(sh4_imm8(op) * sz) + ",gbr)";
    case SH4Form::DispGbrR0: return "@(" + std::to_string(sh4_imm8(op) * sz) + ",gbr),r0";
    case SH4Form::PcN:
      // Shows the address computed from pc instead of the raw displacement, so pc must be the
      // address of this instruction for the text to be right.
      return "@(" + hex(sz == 2 ? sh4_pc_word_address(pc, op) : sh4_pc_long_address(pc, op)) + ")," + reg(n);
    case SH4Form::PcR0: return "@(" + hex(sh4_pc_long_address(pc, op)) + "),r0";
    case SH4Form::R0AtN: return "r0,@" + reg(n);
    case SH4Form::IncMIncN: return "@" + reg(m) + "+,@" + reg(n) + "+";
    case SH4Form::NToSys: return reg(n) + "," + sys;
    case SH4Form::IncNToSys: return "@" + reg(n) + "+," + sys;
    case SH4Form::SysToN: return sys + "," + reg(n);
    case SH4Form::SysToDecN: return sys + ",@-" + reg(n);
    case SH4Form::NToBank: return reg(n) + "," + bank;
    case SH4Form::IncNToBank: return "@" + reg(n) + "+," + bank;
    case SH4Form::BankToN: return bank + "," + reg(n);
    case SH4Form::BankToDecN: return bank + ",@-" + reg(n);
    case SH4Form::FMN: return freg(m) + "," + freg(n);
    case SH4Form::FR0MN: return "fr0," + freg(m) + "," + freg(n);
    case SH4Form::FAtMN: return "@" + reg(m) + "," + freg(n);
    case SH4Form::FIncMN: return "@" + reg(m) + "+," + freg(n);
    case SH4Form::FIdxMN: return "@(r0," + reg(m) + ")," + freg(n);
    case SH4Form::FMAtN: return freg(m) + ",@" + reg(n);
    case SH4Form::FMDecN: return freg(m) + ",@-" + reg(n);
    case SH4Form::FMIdxN: return freg(m) + ",@(r0," + reg(n) + ")";
    case SH4Form::FN: return freg(n);
    case SH4Form::FpulFN: return "fpul," + freg(n);
    case SH4Form::FNFpul: return freg(n) + ",fpul";
    // Double registers carry even numbers, so the lowest bit is dropped from the name.
    case SH4Form::FpulDN: return "fpul," + dreg(n & 0xE);
    case SH4Form::DNFpul: return dreg(n & 0xE) + ",fpul";
    // Vectors are named after their first register, in steps of four. The shifts put each two-bit
    // field at bits 2 and 3: 0xF6ED gives fv8,fv4.
    case SH4Form::Fipr: return "fv" + std::to_string((op >> 6) & 0xC) + ",fv" + std::to_string((op >> 8) & 0xC);
    case SH4Form::Ftrv: return "xmtrx,fv" + std::to_string((op >> 8) & 0xC);
  }
  // clang-format on
  return "";
}

}  // namespace

const std::array<std::uint8_t, 65536> kSH4DecodeTable = kTable;

const SH4OpInfo* sh4_op_info(SH4Op op) {
  const std::size_t i = static_cast<std::size_t>(op);
  // Both 0 and values past the last operation give null, so callers have to test the result.
  if (i == 0 || i >= kSH4OpCount) return nullptr;
  return &kSH4OpTable[i - 1];
}

std::string sh4_disassemble(std::uint16_t opcode, std::uint32_t pc) {
  const SH4OpInfo* e = sh4_op_info(sh4_decode(opcode));
  if (!e) {
    char b[16];
    // An unclaimed opcode is shown as a data word, so a listing can run through data without a
    // gap.
    std::snprintf(b, sizeof b, ".word 0x%04X", opcode);
    return b;
  }
  std::string ops = operands(*e, opcode, pc);
  std::string s = e->mnemonic;
  if (!ops.empty()) s += " " + ops;
  return s;
}

}  // namespace maltavane_generated
