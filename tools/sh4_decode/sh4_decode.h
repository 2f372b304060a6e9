// The SH-4 instruction set as one table: every defined 16-bit encoding,
// its mnemonic, its operand form, its memory operand size and an issue cost.
// The interpreter, the translator and trace disassembly all read this table.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace maltavane_generated {

// One value per instruction; the order is the order of kSH4OpTable.
// clang-format off
enum class SH4Op : std::uint8_t {
  // Holds value zero, ahead of the first table row, which is why row i describes op i + 1. Moving
  // it or putting another value before Nop would shift every lookup that turns an op into a row.
  Invalid,
  // system and status
  Nop, Clrt, Sett, Clrs, Sets, Clrmac, Div0u, Rts, Rte, Sleep, Ldtlb,
  // integer arithmetic and logic, Rm,Rn forms
  MovRR, Add, Addc, Addv, Sub, Subc, Subv, And, Or, Xor, Tst, Not, Neg, Negc,
  // CmpHs and CmpHi compare unsigned, CmpGe and CmpGt signed. The register tracker in analysis.cpp
  // takes index bounds from the unsigned pair, because a signed test would let a negative index
  // through. The other MN compares reach form_written_registers, which counts Rn as written, so
  // the tracker forgets Rn there.
  CmpEq, CmpHs, CmpGe, CmpHi, CmpGt, CmpStr, Div0s, Div1, Dmuls, Dmulu, MulL, Muls, Mulu,
  // ExtuB and ExtuW also matter to jump table recovery: applied to a loaded table entry of the
  // same width, before any doubling, they make the tracker read that table's entries as unsigned.
  ExtsB, ExtsW, ExtuB, ExtuW, SwapB, SwapW, Xtrct, Shad, Shld,
  // immediates
  MovI, AddI, CmpEqI, AndI, OrI, TstI, XorI, AndB, OrB, TstB, XorB,
  // single register
  Dt, Movt, CmpPz, CmpPl, Shll, Shlr, Shal, Shar, Rotl, Rotr, Rotcl, Rotcr,
  // The shifts by 2, 8 and 16 leave T alone, unlike the one-bit shifts, so the tracker can keep a
  // range test alive across them. TasB does set T from the byte it reads.
  Shll2, Shlr2, Shll8, Shlr8, Shll16, Shlr16, TasB,
  // cache and prefetch
  Pref, Ocbi, Ocbp, Ocbwb, MovcaL,
  // loads and stores
  MovBS, MovWS, MovLS, MovBL, MovWL, MovLL, MovBM, MovWM, MovLM, MovBP, MovWP, MovLP,
  // Byte and word moves here go through R0 and have a base register in bits 4-7, while the long
  // moves name two registers. That is why they use different operand forms.
  MovBS4, MovWS4, MovLS4, MovBL4, MovWL4, MovLL4,
  // MovBL0 and MovWL0 are what the tracker looks for as jump table reads, with the table address
  // in R0 and the index in the other register.
  MovBS0, MovWS0, MovLS0, MovBL0, MovWL0, MovLL0,
  // MovLSG ends the backward search for a group of stores before a Pref, whereas the other long
  // stores join the group.
  MovBSG, MovWSG, MovLSG, MovBLG, MovWLG, MovLLG,
  // MovWI sign-extends its 16-bit literal. Mova yields the address itself and reads no memory, so
  // the tracker knows its result without consulting the image.
  MovWI, MovLI, Mova, MacW, MacL,
  // branches and traps
  Bt, Bf, Bts, Bfs, Bra, Bsr, Braf, Bsrf, Jmp, Jsr, Trapa,
  // control and system registers
  LdcSr, LdcGbr, LdcVbr, LdcSsr, LdcSpc, LdcSgr, LdcDbr, LdcBank,
  // A write to SR can switch the R0-R7 bank, so the tracker drops everything it knows at LdcmSr,
  // as it does at LdcSr.
  LdcmSr, LdcmGbr, LdcmVbr, LdcmSsr, LdcmSpc, LdcmSgr, LdcmDbr, LdcmBank,
  StcSr, StcGbr, StcVbr, StcSsr, StcSpc, StcSgr, StcDbr, StcBank,
  // These push to memory, so each of them must also be listed in stops_group, or a search for
  // grouped stores would run past an unrelated write.
  StcmSr, StcmGbr, StcmVbr, StcmSsr, StcmSpc, StcmSgr, StcmDbr, StcmBank,
  // LdsPr, LdsMach and LdsMacl have their own bits in insn_written_registers, above the sixteen
  // general registers and SR. LdsFpul and LdsFpscr set no bit there. LdsFpscr instead keeps its
  // block from the fast FPU form.
  LdsMach, LdsMacl, LdsPr, LdsFpul, LdsFpscr,
  LdsmMach, LdsmMacl, LdsmPr, LdsmFpul, LdsmFpscr,
  StsMach, StsMacl, StsPr, StsFpul, StsFpscr,
  StsmMach, StsmMacl, StsmPr, StsmFpul, StsmFpscr,
  // floating point
  Fadd, Fsub, Fmul, Fdiv, FcmpEq, FcmpGt,
  // The transfer width depends on FPSCR.SZ at run time: with SZ set, these move a pair of
  // registers, 8 bytes for the memory forms. The table can only record the single-precision case.
  FmovIdxLoad, FmovIdxStore, FmovLoad, FmovLoadInc, FmovStore, FmovStoreDec, FmovRR,
  // Fsts and Flds copy raw bits through FPUL, while Float and Ftrc convert between integer and
  // floating point.
  Fsts, Flds, Float, Ftrc, Fneg, Fabs, Fsqrt, Fsrra, Fldi0, Fldi1,
  // Fschg and Frchg flip mode bits in FPSCR, so what the FPU instructions after them mean depends
  // on the path taken. A block holding either is never given the fast FPU form.
  Fcnvsd, Fcnvds, Fipr, Ftrv, Fsca, Fschg, Frchg, Fmac,
  Count
};
// clang-format on

constexpr std::size_t kSH4OpCount = static_cast<std::size_t>(SH4Op::Count);

// Operand forms. Letters name the encoding fields: n = bits 8-11, m = bits 4-7,
// d = displacement, i = immediate. Disassembly prints each form in manual syntax.
enum class SH4Form : std::uint8_t {
  None,        // nop
  // For braf and bsrf the register is a byte offset from the branch address plus 4, not a target
  // address. form_written_registers reports Rn as written for this whole form, including those
  // two, which just read it.
  N,           // dt Rn; braf Rn
  AtN,         // tas.b @Rn; jmp @Rn
  MN,          // add Rm,Rn
  // The immediate is sign-extended: 0xE3FF has n = 3 and immediate byte 0xFF, so it sets r3 to -1,
  // not 255.
  ImmN,        // mov #simm,Rn
  // The immediate is zero-extended, so and #0xFF,R0 clears the upper 24 bits. The same byte under
  // SImmR0 would mean -1.
  ImmR0,       // and #uimm,R0
  SImmR0,      // cmp/eq #simm,R0
  ImmGbr,      // and.b #uimm,@(R0,GBR)
  // The displacement is signed and counts halfwords from the branch address plus 4, giving a reach
  // of -256 to +254 bytes from that point.
  Br8,         // bt label
  // The 12-bit signed displacement reaches -4096 to +4094 bytes from the branch address plus 4.
  Br12,        // bra label
  Trap,        // trapa #uimm
  MAtN,        // mov.l Rm,@Rn
  AtMN,        // mov.l @Rm,Rn
  MDecN,       // mov.l Rm,@-Rn
  // Both registers change, so form_written_registers returns two bits for this form, where the
  // plain load AtMN returns one.
  IncMN,       // mov.l @Rm+,Rn
  // The displacement has 4 bits and is scaled by the entry's size, so a byte store reaches 15
  // bytes past Rm and a word store 30.
  R0DispM,     // mov.b R0,@(disp,Rm)   (base register in bits 4-7)
  MDispN,      // mov.l Rm,@(disp,Rn)
  DispMR0,     // mov.b @(disp,Rm),R0
  DispMN,      // mov.l @(disp,Rm),Rn
  MIdxN,       // mov.l Rm,@(R0,Rn)
  IdxMN,       // mov.l @(R0,Rm),Rn
  // The 8-bit displacement is unsigned and scaled by size: at most 255, 510 or 1020 bytes above
  // GBR for byte, word and long.
  R0DispGbr,   // mov.l R0,@(disp,GBR)
  DispGbrR0,   // mov.l @(disp,GBR),R0
  PcN,         // mov.l @(disp,PC),Rn
  // Uses the same aligned address as a long PcN load but puts the address in R0, which suits a
  // table base for a later indexed load.
  PcR0,        // mova @(disp,PC),R0
  R0AtN,       // movca.l R0,@Rn
  IncMIncN,    // mac.l @Rm+,@Rn+
  NToSys,      // ldc Rn,GBR     (system register named by the entry)
  IncNToSys,   // ldc.l @Rn+,GBR
  SysToN,      // stc GBR,Rn
  SysToDecN,   // stc.l GBR,@-Rn
  // Bit 7 is a fixed part of the encoding, so the bank number is sh4_m(op) & 7. For 0x43AE, sh4_m
  // gives 10, which leaves bank register 2, and Rn is r3.
  NToBank,     // ldc Rn,Rm_BANK (bank register in bits 4-6)
  IncNToBank,  // ldc.l @Rn+,Rm_BANK
  BankToN,     // stc Rm_BANK,Rn
  BankToDecN,  // stc.l Rm_BANK,@-Rn
  // The fields can name double registers or pairs, depending on the FPSCR mode at run time. No
  // general register is written, so form_written_registers returns 0 for this form.
  FMN,         // fadd FRm,FRn
  // FR0 is an operand that no encoding field names, so fr_mask has to add bit 0 by hand.
  FR0MN,       // fmac FR0,FRm,FRn
  FAtMN,       // fmov.s @Rm,FRn
  // The load lands in an FR register, but Rm is a general register and is stepped, so
  // form_written_registers must report m and not n.
  FIncMN,      // fmov.s @Rm+,FRn
  FIdxMN,      // fmov.s @(R0,Rm),FRn
  FMAtN,       // fmov.s FRm,@Rn
  FMDecN,      // fmov.s FRm,@-Rn
  FMIdxN,      // fmov.s FRm,@(R0,Rn)
  FN,          // fneg FRn
  FpulFN,      // fsts FPUL,FRn
  FNFpul,      // flds FRn,FPUL  (register in bits 8-11)
  // Bit 8 belongs to the opcode and is zero, so n is even and stands for the pair FRn, FRn+1. For
  // 0xF4FD, fsca, n is 4 and fr_mask gives 3 << 4, meaning FR4 and FR5.
  FpulDN,      // fcnvsd FPUL,DRn
  DNFpul,      // fcnvds DRn,FPUL
  // Both vector numbers sit in bits 8-11: n in the upper two, m in the lower two, each times 4 for
  // its first FR register. 0xF6ED has bits 0110, so it is fipr fv8,fv4.
  Fipr,        // fipr FVm,FVn
  // The vector number is in bits 10-11, while bits 8-9 are fixed at 01. 0xF5FD therefore names
  // fv4, and using sh4_n directly would give 5.
  Ftrv,        // ftrv XMTRX,FVn
};

// One row of the table. The mask strips the operand bits before the compare: 0x321C & 0xF00F is
// 0x300C, the pattern of add, and the stripped fields m = 1 and n = 2 make it add r1,r2.
struct SH4OpInfo {
  std::uint16_t pattern;  // opcode & mask == pattern
  // Set bits are fixed by the encoding and clear bits carry operands. The pattern must have no bit
  // outside the mask, or the row could never match.
  std::uint16_t mask;
  SH4Op op;
  // Not unique: "mov.l" names many rows that differ in form, so identify an instruction by op. The
  // tracker's keeps_t does test for the prefix "mov", so spelling affects analysis as well as
  // printed text.
  const char* mnemonic;
  SH4Form form;
  // Nonzero does not prove a memory access: mova has 4 purely to scale its displacement. Zero does
  // not rule out an address operand either, as pref shows.
  std::uint8_t size;    // memory operand size in bytes (0 = none); scales displacements
  // insn_cost in analysis.cpp overrides this for most branches and counts every opcode from 0xF000
  // up as 1, so the 12 given for fdiv does not reach a block's cost there.
  std::uint8_t cycles;  // issue cost in cycles, for block cost estimates
  // The bank forms leave this null too, since their register number comes from the opcode.
  const char* sysreg;   // system register of the LDC/STC/LDS/STS forms, else nullptr
};

// Every defined encoding. Entry i describes SH4Op(i + 1); no opcode matches two entries.
inline constexpr SH4OpInfo kSH4OpTable[] = {
    {0x0009, 0xFFFF, SH4Op::Nop, "nop", SH4Form::None, 0, 1, nullptr},
    {0x0008, 0xFFFF, SH4Op::Clrt, "clrt", SH4Form::None, 0, 1, nullptr},
    {0x0018, 0xFFFF, SH4Op::Sett, "sett", SH4Form::None, 0, 1, nullptr},
    {0x0048, 0xFFFF, SH4Op::Clrs, "clrs", SH4Form::None, 0, 1, nullptr},
    {0x0058, 0xFFFF, SH4Op::Sets, "sets", SH4Form::None, 0, 1, nullptr},
    {0x0028, 0xFFFF, SH4Op::Clrmac, "clrmac", SH4Form::None, 0, 1, nullptr},
    {0x0019, 0xFFFF, SH4Op::Div0u, "div0u", SH4Form::None, 0, 1, nullptr},
    {0x000B, 0xFFFF, SH4Op::Rts, "rts", SH4Form::None, 0, 2, nullptr},
    {0x002B, 0xFFFF, SH4Op::Rte, "rte", SH4Form::None, 0, 5, nullptr},
    {0x001B, 0xFFFF, SH4Op::Sleep, "sleep", SH4Form::None, 0, 4, nullptr},
    {0x0038, 0xFFFF, SH4Op::Ldtlb, "ldtlb", SH4Form::None, 0, 1, nullptr},

    {0x6003, 0xF00F, SH4Op::MovRR, "mov", SH4Form::MN, 0, 1, nullptr},
    {0x300C, 0xF00F, SH4Op::Add, "add", SH4Form::MN, 0, 1, nullptr},
    {0x300E, 0xF00F, SH4Op::Addc, "addc", SH4Form::MN, 0, 1, nullptr},
    {0x300F, 0xF00F, SH4Op::Addv, "addv", SH4Form::MN, 0, 1, nullptr},
    {0x3008, 0xF00F, SH4Op::Sub, "sub", SH4Form::MN, 0, 1, nullptr},
    {0x300A, 0xF00F, SH4Op::Subc, "subc", SH4Form::MN, 0, 1, nullptr},
    {0x300B, 0xF00F, SH4Op::Subv, "subv", SH4Form::MN, 0, 1, nullptr},
    {0x2009, 0xF00F, SH4Op::And, "and", SH4Form::MN, 0, 1, nullptr},
    {0x200B, 0xF00F, SH4Op::Or, "or", SH4Form::MN, 0, 1, nullptr},
    {0x200A, 0xF00F, SH4Op::Xor, "xor", SH4Form::MN, 0, 1, nullptr},
    {0x2008, 0xF00F, SH4Op::Tst, "tst", SH4Form::MN, 0, 1, nullptr},
    {0x6007, 0xF00F, SH4Op::Not, "not", SH4Form::MN, 0, 1, nullptr},
    {0x600B, 0xF00F, SH4Op::Neg, "neg", SH4Form::MN, 0, 1, nullptr},
    {0x600A, 0xF00F, SH4Op::Negc, "negc", SH4Form::MN, 0, 1, nullptr},
    {0x3000, 0xF00F, SH4Op::CmpEq, "cmp/eq", SH4Form::MN, 0, 1, nullptr},
    {0x3002, 0xF00F, SH4Op::CmpHs, "cmp/hs", SH4Form::MN, 0, 1, nullptr},
    {0x3003, 0xF00F, SH4Op::CmpGe, "cmp/ge", SH4Form::MN, 0, 1, nullptr},
    {0x3006, 0xF00F, SH4Op::CmpHi, "cmp/hi", SH4Form::MN, 0, 1, nullptr},
    {0x3007, 0xF00F, SH4Op::CmpGt, "cmp/gt", SH4Form::MN, 0, 1, nullptr},
    {0x200C, 0xF00F, SH4Op::CmpStr, "cmp/str", SH4Form::MN, 0, 1, nullptr},
    {0x2007, 0xF00F, SH4Op::Div0s, "div0s", SH4Form::MN, 0, 1, nullptr},
    {0x3004, 0xF00F, SH4Op::Div1, "div1", SH4Form::MN, 0, 1, nullptr},
    {0x300D, 0xF00F, SH4Op::Dmuls, "dmuls.l", SH4Form::MN, 0, 2, nullptr},
    {0x3005, 0xF00F, SH4Op::Dmulu, "dmulu.l", SH4Form::MN, 0, 2, nullptr},
    {0x0007, 0xF00F, SH4Op::MulL, "mul.l", SH4Form::MN, 0, 2, nullptr},
    {0x200F, 0xF00F, SH4Op::Muls, "muls.w", SH4Form::MN, 0, 2, nullptr},
    {0x200E, 0xF00F, SH4Op::Mulu, "mulu.w", SH4Form::MN, 0, 2, nullptr},
    {0x600E, 0xF00F, SH4Op::ExtsB, "exts.b", SH4Form::MN, 0, 1, nullptr},
    {0x600F, 0xF00F, SH4Op::ExtsW, "exts.w", SH4Form::MN, 0, 1, nullptr},
    {0x600C, 0xF00F, SH4Op::ExtuB, "extu.b", SH4Form::MN, 0, 1, nullptr},
    {0x600D, 0xF00F, SH4Op::ExtuW, "extu.w", SH4Form::MN, 0, 1, nullptr},
    {0x6008, 0xF00F, SH4Op::SwapB, "swap.b", SH4Form::MN, 0, 1, nullptr},
    {0x6009, 0xF00F, SH4Op::SwapW, "swap.w", SH4Form::MN, 0, 1, nullptr},
    {0x200D, 0xF00F, SH4Op::Xtrct, "xtrct", SH4Form::MN, 0, 1, nullptr},
    {0x400C, 0xF00F, SH4Op::Shad, "shad", SH4Form::MN, 0, 1, nullptr},
    {0x400D, 0xF00F, SH4Op::Shld, "shld", SH4Form::MN, 0, 1, nullptr},

    {0xE000, 0xF000, SH4Op::MovI, "mov", SH4Form::ImmN, 0, 1, nullptr},
    {0x7000, 0xF000, SH4Op::AddI, "add", SH4Form::ImmN, 0, 1, nullptr},
    {0x8800, 0xFF00, SH4Op::CmpEqI, "cmp/eq", SH4Form::SImmR0, 0, 1, nullptr},
    {0xC900, 0xFF00, SH4Op::AndI, "and", SH4Form::ImmR0, 0, 1, nullptr},
    {0xCB00, 0xFF00, SH4Op::OrI, "or", SH4Form::ImmR0, 0, 1, nullptr},
    {0xC800, 0xFF00, SH4Op::TstI, "tst", SH4Form::ImmR0, 0, 1, nullptr},
    {0xCA00, 0xFF00, SH4Op::XorI, "xor", SH4Form::ImmR0, 0, 1, nullptr},
    {0xCD00, 0xFF00, SH4Op::AndB, "and.b", SH4Form::ImmGbr, 1, 4, nullptr},
    {0xCF00, 0xFF00, SH4Op::OrB, "or.b", SH4Form::ImmGbr, 1, 4, nullptr},
    {0xCC00, 0xFF00, SH4Op::TstB, "tst.b", SH4Form::ImmGbr, 1, 3, nullptr},
    {0xCE00, 0xFF00, SH4Op::XorB, "xor.b", SH4Form::ImmGbr, 1, 4, nullptr},

    {0x4010, 0xF0FF, SH4Op::Dt, "dt", SH4Form::N, 0, 1, nullptr},
    {0x0029, 0xF0FF, SH4Op::Movt, "movt", SH4Form::N, 0, 1, nullptr},
    {0x4011, 0xF0FF, SH4Op::CmpPz, "cmp/pz", SH4Form::N, 0, 1, nullptr},
    {0x4015, 0xF0FF, SH4Op::CmpPl, "cmp/pl", SH4Form::N, 0, 1, nullptr},
    {0x4000, 0xF0FF, SH4Op::Shll, "shll", SH4Form::N, 0, 1, nullptr},
    {0x4001, 0xF0FF, SH4Op::Shlr, "shlr", SH4Form::N, 0, 1, nullptr},
    {0x4020, 0xF0FF, SH4Op::Shal, "shal", SH4Form::N, 0, 1, nullptr},
    {0x4021, 0xF0FF, SH4Op::Shar, "shar", SH4Form::N, 0, 1, nullptr},
    {0x4004, 0xF0FF, SH4Op::Rotl, "rotl", SH4Form::N, 0, 1, nullptr},
    {0x4005, 0xF0FF, SH4Op::Rotr, "rotr", SH4Form::N, 0, 1, nullptr},
    {0x4024, 0xF0FF, SH4Op::Rotcl, "rotcl", SH4Form::N, 0, 1, nullptr},
    {0x4025, 0xF0FF, SH4Op::Rotcr, "rotcr", SH4Form::N, 0, 1, nullptr},
    {0x4008, 0xF0FF, SH4Op::Shll2, "shll2", SH4Form::N, 0, 1, nullptr},
    {0x4009, 0xF0FF, SH4Op::Shlr2, "shlr2", SH4Form::N, 0, 1, nullptr},
    {0x4018, 0xF0FF, SH4Op::Shll8, "shll8", SH4Form::N, 0, 1, nullptr},
    {0x4019, 0xF0FF, SH4Op::Shlr8, "shlr8", SH4Form::N, 0, 1, nullptr},
    {0x4028, 0xF0FF, SH4Op::Shll16, "shll16", SH4Form::N, 0, 1, nullptr},
    {0x4029, 0xF0FF, SH4Op::Shlr16, "shlr16", SH4Form::N, 0, 1, nullptr},
    {0x401B, 0xF0FF, SH4Op::TasB, "tas.b", SH4Form::AtN, 1, 5, nullptr},

    {0x0083, 0xF0FF, SH4Op::Pref, "pref", SH4Form::AtN, 0, 1, nullptr},
    {0x0093, 0xF0FF, SH4Op::Ocbi, "ocbi", SH4Form::AtN, 0, 1, nullptr},
    {0x00A3, 0xF0FF, SH4Op::Ocbp, "ocbp", SH4Form::AtN, 0, 1, nullptr},
    {0x00B3, 0xF0FF, SH4Op::Ocbwb, "ocbwb", SH4Form::AtN, 0, 1, nullptr},
    {0x00C3, 0xF0FF, SH4Op::MovcaL, "movca.l", SH4Form::R0AtN, 4, 1, nullptr},

    {0x2000, 0xF00F, SH4Op::MovBS, "mov.b", SH4Form::MAtN, 1, 1, nullptr},
    {0x2001, 0xF00F, SH4Op::MovWS, "mov.w", SH4Form::MAtN, 2, 1, nullptr},
    {0x2002, 0xF00F, SH4Op::MovLS, "mov.l", SH4Form::MAtN, 4, 1, nullptr},
    {0x6000, 0xF00F, SH4Op::MovBL, "mov.b", SH4Form::AtMN, 1, 1, nullptr},
    {0x6001, 0xF00F, SH4Op::MovWL, "mov.w", SH4Form::AtMN, 2, 1, nullptr},
    {0x6002, 0xF00F, SH4Op::MovLL, "mov.l", SH4Form::AtMN, 4, 1, nullptr},
    {0x2004, 0xF00F, SH4Op::MovBM, "mov.b", SH4Form::MDecN, 1, 1, nullptr},
    {0x2005, 0xF00F, SH4Op::MovWM, "mov.w", SH4Form::MDecN, 2, 1, nullptr},
    {0x2006, 0xF00F, SH4Op::MovLM, "mov.l", SH4Form::MDecN, 4, 1, nullptr},
    {0x6004, 0xF00F, SH4Op::MovBP, "mov.b", SH4Form::IncMN, 1, 1, nullptr},
    {0x6005, 0xF00F, SH4Op::MovWP, "mov.w", SH4Form::IncMN, 2, 1, nullptr},
    {0x6006, 0xF00F, SH4Op::MovLP, "mov.l", SH4Form::IncMN, 4, 1, nullptr},
    {0x8000, 0xFF00, SH4Op::MovBS4, "mov.b", SH4Form::R0DispM, 1, 1, nullptr},
    {0x8100, 0xFF00, SH4Op::MovWS4, "mov.w", SH4Form::R0DispM, 2, 1, nullptr},
    {0x1000, 0xF000, SH4Op::MovLS4, "mov.l", SH4Form::MDispN, 4, 1, nullptr},
    {0x8400, 0xFF00, SH4Op::MovBL4, "mov.b", SH4Form::DispMR0, 1, 1, nullptr},
    {0x8500, 0xFF00, SH4Op::MovWL4, "mov.w", SH4Form::DispMR0, 2, 1, nullptr},
    {0x5000, 0xF000, SH4Op::MovLL4, "mov.l", SH4Form::DispMN, 4, 1, nullptr},
    {0x0004, 0xF00F, SH4Op::MovBS0, "mov.b", SH4Form::MIdxN, 1, 1, nullptr},
    {0x0005, 0xF00F, SH4Op::MovWS0, "mov.w", SH4Form::MIdxN, 2, 1, nullptr},
    {0x0006, 0xF00F, SH4Op::MovLS0, "mov.l", SH4Form::MIdxN, 4, 1, nullptr},
    {0x000C, 0xF00F, SH4Op::MovBL0, "mov.b", SH4Form::IdxMN, 1, 1, nullptr},
    {0x000D, 0xF00F, SH4Op::MovWL0, "mov.w", SH4Form::IdxMN, 2, 1, nullptr},
    {0x000E, 0xF00F, SH4Op::MovLL0, "mov.l", SH4Form::IdxMN, 4, 1, nullptr},
    {0xC000, 0xFF00, SH4Op::MovBSG, "mov.b", SH4Form::R0DispGbr, 1, 1, nullptr},
    {0xC100, 0xFF00, SH4Op::MovWSG, "mov.w", SH4Form::R0DispGbr, 2, 1, nullptr},
    {0xC200, 0xFF00, SH4Op::MovLSG, "mov.l", SH4Form::R0DispGbr, 4, 1, nullptr},
    {0xC400, 0xFF00, SH4Op::MovBLG, "mov.b", SH4Form::DispGbrR0, 1, 1, nullptr},
    {0xC500, 0xFF00, SH4Op::MovWLG, "mov.w", SH4Form::DispGbrR0, 2, 1, nullptr},
    {0xC600, 0xFF00, SH4Op::MovLLG, "mov.l", SH4Form::DispGbrR0, 4, 1, nullptr},
    {0x9000, 0xF000, SH4Op::MovWI, "mov.w", SH4Form::PcN, 2, 1, nullptr},
    {0xD000, 0xF000, SH4Op::MovLI, "mov.l", SH4Form::PcN, 4, 1, nullptr},
    {0xC700, 0xFF00, SH4Op::Mova, "mova", SH4Form::PcR0, 4, 1, nullptr},
    {0x400F, 0xF00F, SH4Op::MacW, "mac.w", SH4Form::IncMIncN, 2, 2, nullptr},
    {0x000F, 0xF00F, SH4Op::MacL, "mac.l", SH4Form::IncMIncN, 4, 2, nullptr},

    {0x8900, 0xFF00, SH4Op::Bt, "bt", SH4Form::Br8, 0, 1, nullptr},
    {0x8B00, 0xFF00, SH4Op::Bf, "bf", SH4Form::Br8, 0, 1, nullptr},
    {0x8D00, 0xFF00, SH4Op::Bts, "bt/s", SH4Form::Br8, 0, 1, nullptr},
    {0x8F00, 0xFF00, SH4Op::Bfs, "bf/s", SH4Form::Br8, 0, 1, nullptr},
    {0xA000, 0xF000, SH4Op::Bra, "bra", SH4Form::Br12, 0, 1, nullptr},
    {0xB000, 0xF000, SH4Op::Bsr, "bsr", SH4Form::Br12, 0, 1, nullptr},
    {0x0023, 0xF0FF, SH4Op::Braf, "braf", SH4Form::N, 0, 2, nullptr},
    {0x0003, 0xF0FF, SH4Op::Bsrf, "bsrf", SH4Form::N, 0, 2, nullptr},
    {0x402B, 0xF0FF, SH4Op::Jmp, "jmp", SH4Form::AtN, 0, 2, nullptr},
    {0x400B, 0xF0FF, SH4Op::Jsr, "jsr", SH4Form::AtN, 0, 2, nullptr},
    {0xC300, 0xFF00, SH4Op::Trapa, "trapa", SH4Form::Trap, 0, 7, nullptr},

    {0x400E, 0xF0FF, SH4Op::LdcSr, "ldc", SH4Form::NToSys, 0, 4, "SR"},
    {0x401E, 0xF0FF, SH4Op::LdcGbr, "ldc", SH4Form::NToSys, 0, 3, "GBR"},
    {0x402E, 0xF0FF, SH4Op::LdcVbr, "ldc", SH4Form::NToSys, 0, 1, "VBR"},
    {0x403E, 0xF0FF, SH4Op::LdcSsr, "ldc", SH4Form::NToSys, 0, 1, "SSR"},
    {0x404E, 0xF0FF, SH4Op::LdcSpc, "ldc", SH4Form::NToSys, 0, 1, "SPC"},
    {0x403A, 0xF0FF, SH4Op::LdcSgr, "ldc", SH4Form::NToSys, 0, 1, "SGR"},
    {0x40FA, 0xF0FF, SH4Op::LdcDbr, "ldc", SH4Form::NToSys, 0, 1, "DBR"},
    {0x408E, 0xF08F, SH4Op::LdcBank, "ldc", SH4Form::NToBank, 0, 1, nullptr},
    {0x4007, 0xF0FF, SH4Op::LdcmSr, "ldc.l", SH4Form::IncNToSys, 4, 4, "SR"},
    {0x4017, 0xF0FF, SH4Op::LdcmGbr, "ldc.l", SH4Form::IncNToSys, 4, 3, "GBR"},
    {0x4027, 0xF0FF, SH4Op::LdcmVbr, "ldc.l", SH4Form::IncNToSys, 4, 1, "VBR"},
    {0x4037, 0xF0FF, SH4Op::LdcmSsr, "ldc.l", SH4Form::IncNToSys, 4, 1, "SSR"},
    {0x4047, 0xF0FF, SH4Op::LdcmSpc, "ldc.l", SH4Form::IncNToSys, 4, 1, "SPC"},
    {0x4036, 0xF0FF, SH4Op::LdcmSgr, "ldc.l", SH4Form::IncNToSys, 4, 1, "SGR"},
    {0x40F6, 0xF0FF, SH4Op::LdcmDbr, "ldc.l", SH4Form::IncNToSys, 4, 1, "DBR"},
    {0x4087, 0xF08F, SH4Op::LdcmBank, "ldc.l", SH4Form::IncNToBank, 4, 1, nullptr},
    {0x0002, 0xF0FF, SH4Op::StcSr, "stc", SH4Form::SysToN, 0, 2, "SR"},
    {0x0012, 0xF0FF, SH4Op::StcGbr, "stc", SH4Form::SysToN, 0, 2, "GBR"},
    {0x0022, 0xF0FF, SH4Op::StcVbr, "stc", SH4Form::SysToN, 0, 2, "VBR"},
    {0x0032, 0xF0FF, SH4Op::StcSsr, "stc", SH4Form::SysToN, 0, 2, "SSR"},
    {0x0042, 0xF0FF, SH4Op::StcSpc, "stc", SH4Form::SysToN, 0, 2, "SPC"},
    {0x003A, 0xF0FF, SH4Op::StcSgr, "stc", SH4Form::SysToN, 0, 3, "SGR"},
    {0x00FA, 0xF0FF, SH4Op::StcDbr, "stc", SH4Form::SysToN, 0, 2, "DBR"},
    {0x0082, 0xF08F, SH4Op::StcBank, "stc", SH4Form::BankToN, 0, 2, nullptr},
    {0x4003, 0xF0FF, SH4Op::StcmSr, "stc.l", SH4Form::SysToDecN, 4, 2, "SR"},
    {0x4013, 0xF0FF, SH4Op::StcmGbr, "stc.l", SH4Form::SysToDecN, 4, 2, "GBR"},
    {0x4023, 0xF0FF, SH4Op::StcmVbr, "stc.l", SH4Form::SysToDecN, 4, 2, "VBR"},
    {0x4033, 0xF0FF, SH4Op::StcmSsr, "stc.l", SH4Form::SysToDecN, 4, 2, "SSR"},
    {0x4043, 0xF0FF, SH4Op::StcmSpc, "stc.l", SH4Form::SysToDecN, 4, 2, "SPC"},
    {0x4032, 0xF0FF, SH4Op::StcmSgr, "stc.l", SH4Form::SysToDecN, 4, 3, "SGR"},
    {0x40F2, 0xF0FF, SH4Op::StcmDbr, "stc.l", SH4Form::SysToDecN, 4, 2, "DBR"},
    {0x4083, 0xF08F, SH4Op::StcmBank, "stc.l", SH4Form::BankToDecN, 4, 2, nullptr},
    {0x400A, 0xF0FF, SH4Op::LdsMach, "lds", SH4Form::NToSys, 0, 1, "MACH"},
    {0x401A, 0xF0FF, SH4Op::LdsMacl, "lds", SH4Form::NToSys, 0, 1, "MACL"},
    {0x402A, 0xF0FF, SH4Op::LdsPr, "lds", SH4Form::NToSys, 0, 2, "PR"},
    {0x405A, 0xF0FF, SH4Op::LdsFpul, "lds", SH4Form::NToSys, 0, 1, "FPUL"},
    {0x406A, 0xF0FF, SH4Op::LdsFpscr, "lds", SH4Form::NToSys, 0, 1, "FPSCR"},
    {0x4006, 0xF0FF, SH4Op::LdsmMach, "lds.l", SH4Form::IncNToSys, 4, 1, "MACH"},
    {0x4016, 0xF0FF, SH4Op::LdsmMacl, "lds.l", SH4Form::IncNToSys, 4, 1, "MACL"},
    {0x4026, 0xF0FF, SH4Op::LdsmPr, "lds.l", SH4Form::IncNToSys, 4, 2, "PR"},
    {0x4056, 0xF0FF, SH4Op::LdsmFpul, "lds.l", SH4Form::IncNToSys, 4, 1, "FPUL"},
    {0x4066, 0xF0FF, SH4Op::LdsmFpscr, "lds.l", SH4Form::IncNToSys, 4, 1, "FPSCR"},
    {0x000A, 0xF0FF, SH4Op::StsMach, "sts", SH4Form::SysToN, 0, 1, "MACH"},
    {0x001A, 0xF0FF, SH4Op::StsMacl, "sts", SH4Form::SysToN, 0, 1, "MACL"},
    {0x002A, 0xF0FF, SH4Op::StsPr, "sts", SH4Form::SysToN, 0, 2, "PR"},
    {0x005A, 0xF0FF, SH4Op::StsFpul, "sts", SH4Form::SysToN, 0, 1, "FPUL"},
    {0x006A, 0xF0FF, SH4Op::StsFpscr, "sts", SH4Form::SysToN, 0, 1, "FPSCR"},
    {0x4002, 0xF0FF, SH4Op::StsmMach, "sts.l", SH4Form::SysToDecN, 4, 1, "MACH"},
    {0x4012, 0xF0FF, SH4Op::StsmMacl, "sts.l", SH4Form::SysToDecN, 4, 1, "MACL"},
    {0x4022, 0xF0FF, SH4Op::StsmPr, "sts.l", SH4Form::SysToDecN, 4, 2, "PR"},
    {0x4052, 0xF0FF, SH4Op::StsmFpul, "sts.l", SH4Form::SysToDecN, 4, 1, "FPUL"},
    {0x4062, 0xF0FF, SH4Op::StsmFpscr, "sts.l", SH4Form::SysToDecN, 4, 1, "FPSCR"},

    {0xF000, 0xF00F, SH4Op::Fadd, "fadd", SH4Form::FMN, 0, 1, nullptr},
    {0xF001, 0xF00F, SH4Op::Fsub, "fsub", SH4Form::FMN, 0, 1, nullptr},
    {0xF002, 0xF00F, SH4Op::Fmul, "fmul", SH4Form::FMN, 0, 1, nullptr},
    {0xF003, 0xF00F, SH4Op::Fdiv, "fdiv", SH4Form::FMN, 0, 12, nullptr},
    {0xF004, 0xF00F, SH4Op::FcmpEq, "fcmp/eq", SH4Form::FMN, 0, 1, nullptr},
    {0xF005, 0xF00F, SH4Op::FcmpGt, "fcmp/gt", SH4Form::FMN, 0, 1, nullptr},
    {0xF006, 0xF00F, SH4Op::FmovIdxLoad, "fmov.s", SH4Form::FIdxMN, 4, 1, nullptr},
    {0xF007, 0xF00F, SH4Op::FmovIdxStore, "fmov.s", SH4Form::FMIdxN, 4, 1, nullptr},
    {0xF008, 0xF00F, SH4Op::FmovLoad, "fmov.s", SH4Form::FAtMN, 4, 1, nullptr},
    {0xF009, 0xF00F, SH4Op::FmovLoadInc, "fmov.s", SH4Form::FIncMN, 4, 1, nullptr},
    {0xF00A, 0xF00F, SH4Op::FmovStore, "fmov.s", SH4Form::FMAtN, 4, 1, nullptr},
    {0xF00B, 0xF00F, SH4Op::FmovStoreDec, "fmov.s", SH4Form::FMDecN, 4, 1, nullptr},
    {0xF00C, 0xF00F, SH4Op::FmovRR, "fmov", SH4Form::FMN, 0, 1, nullptr},
    {0xF00D, 0xF0FF, SH4Op::Fsts, "fsts", SH4Form::FpulFN, 0, 1, nullptr},
    {0xF01D, 0xF0FF, SH4Op::Flds, "flds", SH4Form::FNFpul, 0, 1, nullptr},
    {0xF02D, 0xF0FF, SH4Op::Float, "float", SH4Form::FpulFN, 0, 1, nullptr},
    {0xF03D, 0xF0FF, SH4Op::Ftrc, "ftrc", SH4Form::FNFpul, 0, 1, nullptr},
    {0xF04D, 0xF0FF, SH4Op::Fneg, "fneg", SH4Form::FN, 0, 1, nullptr},
    {0xF05D, 0xF0FF, SH4Op::Fabs, "fabs", SH4Form::FN, 0, 1, nullptr},
    {0xF06D, 0xF0FF, SH4Op::Fsqrt, "fsqrt", SH4Form::FN, 0, 12, nullptr},
    {0xF07D, 0xF0FF, SH4Op::Fsrra, "fsrra", SH4Form::FN, 0, 1, nullptr},
    {0xF08D, 0xF0FF, SH4Op::Fldi0, "fldi0", SH4Form::FN, 0, 1, nullptr},
    {0xF09D, 0xF0FF, SH4Op::Fldi1, "fldi1", SH4Form::FN, 0, 1, nullptr},
    {0xF0AD, 0xF1FF, SH4Op::Fcnvsd, "fcnvsd", SH4Form::FpulDN, 0, 1, nullptr},
    {0xF0BD, 0xF1FF, SH4Op::Fcnvds, "fcnvds", SH4Form::DNFpul, 0, 1, nullptr},
    {0xF0ED, 0xF0FF, SH4Op::Fipr, "fipr", SH4Form::Fipr, 0, 1, nullptr},
    {0xF1FD, 0xF3FF, SH4Op::Ftrv, "ftrv", SH4Form::Ftrv, 0, 4, nullptr},
    {0xF0FD, 0xF1FF, SH4Op::Fsca, "fsca", SH4Form::FpulDN, 0, 3, nullptr},
    {0xF3FD, 0xFFFF, SH4Op::Fschg, "fschg", SH4Form::None, 0, 1, nullptr},
    {0xFBFD, 0xFFFF, SH4Op::Frchg, "frchg", SH4Form::None, 0, 1, nullptr},
    {0xF00E, 0xF00F, SH4Op::Fmac, "fmac", SH4Form::FR0MN, 0, 1, nullptr},
};

inline constexpr std::size_t kSH4OpTableSize = sizeof(kSH4OpTable) / sizeof(kSH4OpTable[0]);
// The extra one stands for Invalid, which has no row. This checks the count alone, so a new
// instruction must be put at the same position in the enum and in the table.
static_assert(kSH4OpTableSize + 1 == kSH4OpCount, "one table entry per instruction");

// The instruction of an opcode (SH4Op::Invalid for undefined encodings).
extern const std::array<std::uint8_t, 65536> kSH4DecodeTable;
// Any 16-bit value is a valid index, operand bits included, so no range check or masking is
// needed. One byte per opcode suffices as long as the enum stays within 256 values.
inline SH4Op sh4_decode(std::uint16_t opcode) { return static_cast<SH4Op>(kSH4DecodeTable[opcode]); }
// The table entry of an instruction; nullptr for SH4Op::Invalid.
const SH4OpInfo* sh4_op_info(SH4Op op);

// Encoding fields.
constexpr unsigned sh4_n(std::uint16_t op) { return (op >> 8) & 0xF; }
// Besides the source register, this field holds the base register of R0DispM and DispMR0, where
// bits 8-11 belong to the opcode.
constexpr unsigned sh4_m(std::uint16_t op) { return (op >> 4) & 0xF; }
// Zero-extended, for logical immediates, trap numbers and displacements. Displacements come out
// unscaled.
constexpr std::uint32_t sh4_imm8(std::uint16_t op) { return op & 0xFF; }
// Narrowing to int8_t before widening is what extends the sign: 0xFE becomes -2, where sh4_imm8
// would give 254.
constexpr std::int32_t sh4_simm8(std::uint16_t op) { return static_cast<std::int8_t>(op & 0xFF); }
// Unscaled; multiply by the entry's size. For 0x5123 the field is 3 and the size 4, so it reads
// mov.l @(12,r2),r1.
constexpr std::uint32_t sh4_disp4(std::uint16_t op) { return op & 0xF; }
// Branch targets from the address of the branch.
constexpr std::uint32_t sh4_branch8_target(std::uint32_t pc, std::uint16_t op) {
  // Displacements count from two instructions past the branch. Converting to unsigned before
  // doubling keeps backward branches in defined modulo 2^32 arithmetic: at 0x1000, 0x89FE gives
  // 0x1004 - 4, the branch itself.
  return pc + 4 + static_cast<std::uint32_t>(sh4_simm8(op)) * 2u;
}
// Serves bra and bsr. It does not check the opcode, so callers must have decoded one of those
// first.
constexpr std::uint32_t sh4_branch12_target(std::uint32_t pc, std::uint16_t op) {
  // Bit 11 is the sign. No integer type is 12 bits wide, so the extension is done by subtraction:
  // 0xFFE - 0x1000 is -2.
  const std::int32_t d = (op & 0x800) ? static_cast<std::int32_t>(op & 0xFFF) - 0x1000 : (op & 0xFFF);
  // 0xAFFE has d = -2 and so targets its own address. With a nop in the delay slot, cut_blocks
  // marks such a block as a self spin.
  return pc + 4 + static_cast<std::uint32_t>(d) * 2u;
}
// PC-relative load addresses (long forms aligned down to 4).
constexpr std::uint32_t sh4_pc_word_address(std::uint32_t pc, std::uint16_t op) { return pc + 4 + sh4_imm8(op) * 2; }
// For mov.l literals and mova. The word form above needs no alignment step, because instruction
// addresses are even already.
constexpr std::uint32_t sh4_pc_long_address(std::uint32_t pc, std::uint16_t op) {
  // The base is aligned before the displacement is added, so the instructions at 0x1000 and 0x1002
  // share a base of 0x1004. 0xD101 at either one reads 0x1008; without the mask the second would
  // compute 0x100A, which is misaligned for a long.
  return ((pc + 4) & ~3u) + sh4_imm8(op) * 4;
}

// One instruction in manual syntax, for example "mov.l @(8,r4),r1"; pc-relative
// operands print their target address. Undefined encodings print ".word 0xXXXX".
std::string sh4_disassemble(std::uint16_t opcode, std::uint32_t pc);

}  // namespace maltavane_generated
