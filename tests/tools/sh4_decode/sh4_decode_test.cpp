/*
 * Checks the SH-4 decoder over all 65536 encodings and the disassembler on chosen ones. Two tests
 * split the space at 0xF000, pinning a count of undefined encodings below it and the exact set
 * from there up. Another goes from the opcode table back to the decoder, so the two must agree,
 * and the last compares the printed text.
 */
#include "tools/sh4_decode/sh4_decode.h"

#include <gtest/gtest.h>

#include <set>

using namespace maltavane_generated;

namespace {

TEST(SH4Decode, UndefinedEncodingsBelowTheFpuGroup) {
  unsigned undefined = 0;
  for (unsigned op = 0; op < 0xF000; ++op)
    if (sh4_decode(static_cast<std::uint16_t>(op)) == SH4Op::Invalid) ++undefined;
  // Of the 61440 encodings below 0xF000, 55243 therefore decode, and giving one more a meaning
  // lowers this count.
  EXPECT_EQ(undefined, 6197u);
}

TEST(SH4Decode, UndefinedFpuEncodings) {
  std::set<unsigned> expected;
  for (unsigned hi = 0; hi < 256; ++hi) expected.insert(0xF00F | (hi << 4));  // FxxF
  for (unsigned n = 0; n < 16; ++n) {
    expected.insert(0xF0CD | (n << 8));
    expected.insert(0xF0DD | (n << 8));
  }
  for (unsigned n = 1; n < 16; n += 2) {
    expected.insert(0xF0AD | (n << 8));  // fcnvsd with an odd register
    expected.insert(0xF0BD | (n << 8));  // fcnvds with an odd register
  }
  // In FnFD, fsca takes the even n, ftrv 1, 5, 9 and 13, fschg 3 and frchg 11, which leaves 7 and
  // 15.
  expected.insert(0xF7FD);
  expected.insert(0xFFFD);
  std::set<unsigned> undefined;
  // A 16-bit counter would wrap from 0xFFFF to 0 and never end the loop.
  for (unsigned op = 0xF000; op <= 0xFFFF; ++op)
    if (sh4_decode(static_cast<std::uint16_t>(op)) == SH4Op::Invalid) undefined.insert(op);
  EXPECT_EQ(undefined, expected);
}

TEST(SH4Decode, EveryEntryDecodesToItself) {
  for (std::size_t i = 0; i < kSH4OpTableSize; ++i) {
    const SH4OpInfo& e = kSH4OpTable[i];
    EXPECT_EQ(sh4_decode(e.pattern), e.op) << e.mnemonic;
    // Sets every bit the mask leaves free: pattern 0x300C with mask 0xF00F gives 0x3FFC. An entry
    // limited to even registers must keep the low register bit in its mask, or this probe hits an
    // undefined encoding.
    EXPECT_EQ(sh4_decode(static_cast<std::uint16_t>(e.pattern | static_cast<std::uint16_t>(~e.mask))), e.op)
        << e.mnemonic;
    // Compares addresses, so an op can have only one entry in the table.
    EXPECT_EQ(sh4_op_info(e.op), &e);
  }
  EXPECT_EQ(sh4_op_info(SH4Op::Invalid), nullptr);
}

struct DisasmCase {
  std::uint16_t op;
  std::uint32_t pc;
  const char* text;
};

TEST(SH4Decode, Disassembly) {
  // PC-relative operands print as absolute addresses. For 0xD102 at 0x8C010002 the PC is first
  // rounded down to a multiple of 4: 0x8C010000 + 4 + 2 * 4 = 0x8C01000C. The word load 0x9102
  // does not round: 0x8C010002 + 4 + 2 * 2 = 0x8C01000A.
  const DisasmCase cases[] = {
      {0x0009, 0, "nop"},
      {0x312C, 0, "add r2,r1"},
      {0xE1FF, 0, "mov #-1,r1"},
      {0x5142, 0, "mov.l @(8,r4),r1"},
      {0x1F12, 0, "mov.l r1,@(8,r15)"},
      {0x8512, 0, "mov.w @(4,r1),r0"},
      {0x8023, 0, "mov.b r0,@(3,r2)"},
      {0x2F16, 0, "mov.l r1,@-r15"},
      {0x6156, 0, "mov.l @r5+,r1"},
      {0x014E, 0, "mov.l @(r0,r4),r1"},
      {0xC602, 0, "mov.l @(8,gbr),r0"},
      {0xC102, 0, "mov.w r0,@(4,gbr)"},
      {0xD102, 0x8C010002, "mov.l @(0x8C01000C),r1"},
      {0x9102, 0x8C010002, "mov.w @(0x8C01000A),r1"},
      {0xC701, 0x8C010000, "mova @(0x8C010008),r0"},
      {0x8BFE, 0x8C010000, "bf 0x8C010000"},
      {0xAFFE, 0x8C010010, "bra 0x8C010010"},
      {0xB001, 0x8C010000, "bsr 0x8C010006"},
      {0x412B, 0, "jmp @r1"},
      {0x000B, 0, "rts"},
      {0x4F22, 0, "sts.l pr,@-r15"},
      {0x4F26, 0, "lds.l @r15+,pr"},
      {0x401E, 0, "ldc r0,gbr"},
      {0x41AE, 0, "ldc r1,r2_bank"},
      {0x0392, 0, "stc r1_bank,r3"},
      {0xCD0F, 0, "and.b #15,@(r0,gbr)"},
      {0x8801, 0, "cmp/eq #1,r0"},
      {0xC320, 0, "trapa #32"},
      {0x4F1F, 0, "mac.w @r1+,@r15+"},
      {0xF12C, 0, "fmov fr2,fr1"},
      {0xF10E, 0, "fmac fr0,fr0,fr1"},
      {0xF1FD, 0, "ftrv xmtrx,fv0"},
      {0xF8ED, 0, "fipr fv0,fv8"},
      {0xF6ED, 0, "fipr fv8,fv4"},
      {0xF2FD, 0, "fsca fpul,dr2"},
      {0xF3FD, 0, "fschg"},
      {0xF52D, 0, "float fpul,fr5"},
      {0xF41D, 0, "flds fr4,fpul"},
      {0xF0BD, 0, "fcnvds dr0,fpul"},
      {0xF118, 0, "fmov.s @r1,fr1"},
      {0xF21B, 0, "fmov.s fr1,@-r2"},
      {0xFFFD, 0, ".word 0xFFFD"},
      {0x0000, 0, ".word 0x0000"},
  };
  for (const DisasmCase& c : cases) EXPECT_EQ(sh4_disassemble(c.op, c.pc), c.text) << std::hex << c.op;
}

}  // namespace
