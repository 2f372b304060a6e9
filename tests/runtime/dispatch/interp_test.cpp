#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/memory/utlb.h"
#include "runtime/orsomar.h"
#include "test_env.h"

using namespace maltavane_generated;

namespace {

constexpr u32 kCode = 0x8C010000u;

struct CleanEnv : ScopedEnv {
  CleanEnv() {
    set("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
    for (const char* v : {"MLV_SH4_INTERP", "MLV_SH4_INTERP_TRACE", "MLV_SH4_INTERP_SEEDS", "MLV_SH4_DYNAMIC_AOT",
                          "MLV_SH4_DYNAMIC_DIR"})
      set(v, std::nullopt);
  }
};

class InterpTest : public testing::Test {
 protected:
  void SetUp() override {
    rt_ = std::make_unique<DCRuntime>();
    ctx_ = SH4Context{};
  }
  void TearDown() override { dc_sh4_interp_reset(*rt_); }

  void load(u32 at, const std::vector<u16>& code) {
    for (std::size_t i = 0; i < code.size(); ++i) dc_write16(*rt_, at + 2 * static_cast<u32>(i), code[i]);
  }
  void run() {
    ctx_.pc = kCode;
    ctx_.pr = kHostSentinel;
    if (!ctx_.r[15]) ctx_.r[15] = 0x8C800000u;
    dc_sh4_interp_function(ctx_, *rt_);
  }
  std::string run_error() {
    try {
      run();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  CleanEnv env_;
  std::unique_ptr<DCRuntime> rt_;
  SH4Context ctx_{};
};

TEST_F(InterpTest, RunsToRtsAndCountsInstructions) {
  load(kCode, {0xE105, 0x7103, 0x000B, 0x7101});  // mov #5,r1; add #3,r1; rts; add #1,r1
  run();
  EXPECT_EQ(ctx_.r[1], 9u);
  EXPECT_EQ(ctx_.pc, kHostSentinel);
  const DCSh4InterpStats s = dc_sh4_interp_stats(*rt_);
  EXPECT_EQ(s.calls, 1u);
  EXPECT_EQ(s.instructions, 4u);
}

TEST_F(InterpTest, ARefusedInstructionStillCounts) {
  load(kCode, {0xE105, 0x7103, 0x0000});  // mov #5,r1; add #3,r1; (illegal)
  EXPECT_FALSE(run_error().empty());
  EXPECT_EQ(ctx_.r[1], 8u);
  EXPECT_EQ(dc_sh4_interp_stats(*rt_).instructions, 3u);
}

struct RefusalCase {
  std::vector<u16> code;
  const char* text;
};

TEST_F(InterpTest, RefusedInstructionsCarryTheirTexts) {
  const RefusalCase cases[] = {
      {{0x0000},
       "[MLV SH4-INTERP] unsupported or illegal SH-4 instruction 0x0000 at 0x8C010000 | entry 0x8C010000 "
       "reached from 0x00000000 (interpreted; the guest may have jumped through a corrupted pointer)"},
      {{0x0009, 0xA000, 0xA000}, "[MLV SH4-INTERP] illegal slot instruction 0xA000 at 0x8C010004 | entry 0x8C010000"},
      {{0xA000, 0x0000}, "[MLV SH4-INTERP] illegal slot instruction 0x0000 at 0x8C010002 | entry"},
      {{0x000B, 0xC320}, "[MLV SH4-INTERP] illegal slot instruction 0xC320 at 0x8C010002"},
      {{0x000B, 0x001B}, "[MLV SH4-INTERP] illegal slot instruction 0x001B at 0x8C010002"},
      {{0xFFFD}, "[MLV SH4-INTERP] unsupported FPU instruction 0xFFFD at 0x8C010000 | entry"},
      {{0xF10F}, "[MLV SH4-INTERP] unsupported FPU instruction 0xF10F at 0x8C010000"},
      {{0x0038}, "Unimplemented DCIR/SH-4 operation at 0x8C010000: LDTLB requires MMU/TLB model"},
  };
  for (const RefusalCase& c : cases) {
    SetUp();
    load(kCode, c.code);
    const std::string err = run_error();
    EXPECT_EQ(err.rfind(c.text, 0), 0u) << err;
    if (std::string(c.text).rfind("Unimplemented", 0) == 0) EXPECT_EQ(err, c.text);
  }
}

TEST_F(InterpTest, PrecisionErrorsAndTheReservedRoundingMode) {
  struct Case {
    u32 fpscr;
    u16 op;
    const char* what;
  } cases[] = {
      {0x00080000, 0xF19D, "FLDI1 requires FPSCR.PR=0"},
      {0x00080000, 0xF18D, "FLDI0 requires FPSCR.PR=0"},
      {0x00080000, 0xF0FD, "FSCA requires FPSCR.PR=0"},
      {0x00080000, 0xF17D, "FSRRA requires FPSCR.PR=0"},
      {0x00080000, 0xF0ED, "FIPR requires FPSCR.PR=0"},
      {0x00080000, 0xF1FD, "FTRV requires FPSCR.PR=0"},
      {0x00080000, 0xF12E, "FMAC is only available when FPSCR.PR=0"},
      {0x00000000, 0xF0AD, "FCNVSD requires FPSCR.PR=1"},
      {0x00000000, 0xF0BD, "FCNVDS requires FPSCR.PR=1"},
      {0x00000002, 0xF120, "FPU arithmetic with reserved FPSCR.RM"},
  };
  for (const Case& c : cases) {
    SetUp();
    ctx_.fpscr = c.fpscr;
    load(kCode, {c.op});
    const std::string err = run_error();
    EXPECT_NE(err.find(c.what), std::string::npos) << err;
    EXPECT_EQ(err.find(" | entry "), std::string::npos) << err;
  }
  dc_sync_host_fpu_mode(0);
}

TEST_F(InterpTest, NestedInterpretedCallsAddTheEntryContextOnce) {
  load(kCode, {0x410B, 0x0009});  // jsr @r1; nop
  load(0x8C010100u, {0x0000});
  rt_->register_target(0x8C010100u, dc_sh4_interp_function);
  ctx_.r[1] = 0x8C010100u;
  const std::string err = run_error();
  EXPECT_NE(err.find(" | entry "), std::string::npos) << err;
  EXPECT_EQ(err.find(" | entry "), err.rfind(" | entry ")) << err;
  EXPECT_NE(err.find("at 0x8C010100 | entry 0x8C010100"), std::string::npos) << err;
}

TEST_F(InterpTest, PcRelativeLoadsInADelaySlotUseTheirOwnAddress) {
  // 0x8C010000 bra 0x8C010004; slot mov.l @(0,PC),r2 -> (0x8C010006 & ~3) = 0x8C010004
  // 0x8C010004 rts; slot mova @(4,PC),r0 -> (0x8C01000A & ~3) + 4 = 0x8C01000C
  load(kCode, {0xA000, 0xD200, 0x000B, 0xC701, 0x1234, 0x5678});
  run();
  EXPECT_EQ(ctx_.r[2], 0xC701000Bu);
  EXPECT_EQ(ctx_.r[0], 0x8C01000Cu);
  EXPECT_EQ(dc_sh4_interp_stats(*rt_).slot_pc_relative, 2u);
}

TEST_F(InterpTest, SameRegisterForms) {
  // mov.l r1,@-r1; mov.l @r2+,r2; div0u; div1 r3,r3; rts; nop
  load(kCode, {0x2116, 0x6226, 0x0019, 0x3334, 0x000B, 0x0009});
  ctx_.r[1] = 0x8C200010u;
  ctx_.r[2] = 0x8C200100u;
  dc_write32(*rt_, 0x8C200100u, 0xCAFEBABEu);
  ctx_.r[3] = 0x40000001u;
  run();
  EXPECT_EQ(ctx_.r[1], 0x8C20000Cu);
  EXPECT_EQ(dc_read32(*rt_, 0x8C20000Cu), 0x8C20000Cu);
  EXPECT_EQ(ctx_.r[2], 0xCAFEBABEu);
  EXPECT_EQ(ctx_.r[3], 0u);  // the shifted r3 minus itself
}

// Loads and stores of every width land where the memory map puts them: with
// translation off at the address itself, with it on at the UTLB's page, even
// where the untranslated address is main RAM too.
TEST_F(InterpTest, LoadsAndStoresFollowTranslationAndMarkPages) {
  struct Case {
    bool translate;
    u32 base;  // main-RAM offset the virtual page 0x0C400000 reaches
  };
  for (const Case& k : {Case{false, 0x400000u}, Case{true, 0x1000u}}) {
    SCOPED_TRACE(k.translate);
    dc_sh4_interp_reset(*rt_);
    rt_ = std::make_unique<DCRuntime>();
    ctx_ = SH4Context{};
    // mov.l @r1,r2; mov.w r3,@r4; mov.b r3,@r5; fmov.s @r1,fr0; fmov.s fr0,@r6; mov.w @r4,r7; rts; nop
    load(kCode, {0x6212, 0x2431, 0x2530, 0xF018, 0xF60A, 0x6741, 0x000B, 0x0009});
    for (u32 i = 0; i < 4; ++i) rt_->ram[k.base + 0x10 + i] = static_cast<u8>(0x11 * (i + 1));
    ctx_.r[1] = 0x0C400010u;
    ctx_.r[3] = 0x1234BEEFu;
    ctx_.r[4] = 0x0C400020u;
    ctx_.r[5] = 0x0C400FFFu;
    ctx_.r[6] = 0x0C400030u;
    if (k.translate) {
      dc_write32(*rt_, 0xF6000000u, 0x0C400000u | 0x100u);  // VPN, valid
      dc_write32(*rt_, 0xF7000000u, 0x0C001000u | 0x10u);   // PPN, 4 KiB
      dc_write32(*rt_, 0xFF000010u, 1u);                    // MMUCR.AT
    }
    std::fill(std::begin(rt_->ram_page_written), std::end(rt_->ram_page_written), u8{0});
    run();
    const u8* ram = rt_->ram.data();
    EXPECT_EQ(ctx_.r[2], 0x44332211u);
    EXPECT_EQ(ram[k.base + 0x20], 0xEF);
    EXPECT_EQ(ram[k.base + 0x21], 0xBE);
    EXPECT_EQ(ram[k.base + 0xFFF], 0xEF);
    EXPECT_EQ(ram[k.base + 0x30], 0x11);
    EXPECT_EQ(ram[k.base + 0x33], 0x44);
    EXPECT_EQ(ctx_.r[7], 0xFFFFBEEFu);
    EXPECT_EQ(rt_->ram_page_written[k.base >> 12], 1);
    const u32 other = k.translate ? 0x400000u : 0x1000u;
    EXPECT_EQ(ram[other + 0x20], 0);
    EXPECT_EQ(ram[other + 0x30], 0);
    EXPECT_EQ(rt_->ram_page_written[other >> 12], 0);
    if (k.translate) EXPECT_EQ(dc_utlb_thread_hits(), 6u);
  }
}

TEST_F(InterpTest, MacWordAndLongWithAndWithoutSaturation) {
  struct Case {
    bool s;
    u16 op;
    u32 a, b;
    u32 mach, macl;
    u32 want_mach, want_macl;
  } cases[] = {
      {false, 0x454F, 0x7FFF, 0x7FFF, 0, 5, 0, 0x3FFF0006},
      {false, 0x454F, 0xFFFF, 0x0002, 0, 0, 0xFFFFFFFF, 0xFFFFFFFE},
      {true, 0x454F, 0x7FFF, 0x7FFF, 0x10, 0x7FFF0000, 0x11, 0x7FFFFFFF},
      {true, 0x454F, 0x8000, 0x7FFF, 0, 0x80000000, 1, 0x80000000},
      {true, 0x454F, 0x0003, 0x0004, 0, 10, 0, 22},
      {false, 0x054F, 0x7FFFFFFF, 0x7FFFFFFF, 0, 1, 0x3FFFFFFF, 0x00000002},
      {true, 0x054F, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0x00007FFF, 0xFFFFFFFF},
      {true, 0x054F, 0x80000000, 0x7FFFFFFF, 0, 0, 0xFFFF8000, 0x00000000},
      {true, 0x054F, 0x00000010, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0xFFFFFFF0},
  };
  for (const Case& c : cases) {
    SetUp();
    ctx_.sr = c.s ? 2u : 0u;
    ctx_.mach = c.mach;
    ctx_.macl = c.macl;
    ctx_.r[4] = 0x8C200000u;
    ctx_.r[5] = 0x8C200100u;
    const bool word = c.op == 0x454F;
    if (word) {
      dc_write16(*rt_, ctx_.r[4], static_cast<u16>(c.a));
      dc_write16(*rt_, ctx_.r[5], static_cast<u16>(c.b));
    } else {
      dc_write32(*rt_, ctx_.r[4], c.a);
      dc_write32(*rt_, ctx_.r[5], c.b);
    }
    load(kCode, {c.op, 0x000B, 0x0009});  // mac @r5+,@r4+; rts; nop
    run();
    EXPECT_EQ(ctx_.mach, c.want_mach) << std::hex << c.op << " " << c.a;
    EXPECT_EQ(ctx_.macl, c.want_macl) << std::hex << c.op << " " << c.a;
    EXPECT_EQ(ctx_.r[4], 0x8C200000u + (word ? 2u : 4u));
    EXPECT_EQ(ctx_.r[5], 0x8C200100u + (word ? 2u : 4u));
  }
}

TEST_F(InterpTest, TrapaEntersTheGeneralVector) {
  load(kCode, {0x0009, 0xC320});  // nop; trapa #0x20
  ctx_.vbr = 0x8C000000u;
  ctx_.r[15] = 0x8C7FFF00u;
  ctx_.sr = 0x00000001u;
  run();
  EXPECT_EQ(ctx_.pc, 0x8C000100u);
  EXPECT_EQ(ctx_.spc, 0x8C010004u);
  EXPECT_EQ(ctx_.ssr, 0x00000001u);
  EXPECT_EQ(ctx_.sgr, 0x8C7FFF00u);
  EXPECT_EQ(ctx_.sr & 0x70000000u, 0x70000000u);
  EXPECT_EQ(rt_->exception_taken, 1);
  EXPECT_EQ(dc_read32(*rt_, 0xFF000020u), 0x80u);
  EXPECT_EQ(dc_read32(*rt_, 0xFF000024u), 0x160u);
  EXPECT_EQ(dc_sh4_interp_stats(*rt_).trapa, 1u);
}

// The slot of RTE runs with SR and the bank as they were before it (an
// interrupt handler's last pop lands in its own bank); the return then takes
// SPC and SSR as the slot left them.
TEST_F(InterpTest, RteSlotRunsBeforeTheReturnRestoresSr) {
  load(kCode, {0x002B, 0x6103});  // rte; mov r0,r1
  ctx_.sr = 0x40000000u;          // bank 0
  ctx_.ssr = 0x60000000u;         // bank 1
  ctx_.spc = kHostSentinel;
  ctx_.r[0] = 111;
  ctx_.r_bank[0] = 222;
  ctx_.r_bank[1] = 333;
  run();
  EXPECT_EQ(ctx_.pc, kHostSentinel);
  EXPECT_EQ(ctx_.sr, 0x60000000u);
  EXPECT_EQ(ctx_.r[0], 222u);  // bank 1 selected after the return
  EXPECT_EQ(ctx_.r[1], 333u);
  EXPECT_EQ(ctx_.r_bank[1], 111u);  // the slot wrote bank 0's R1
  EXPECT_EQ(ctx_.r_bank[0], 111u);

  SetUp();
  load(kCode, {0x002B, 0x413E});  // rte; ldc r1,ssr
  ctx_.sr = 0x40000000u;
  ctx_.ssr = 0x40000001u;
  ctx_.spc = kHostSentinel;
  ctx_.r[1] = 0x400000F1u;
  run();
  EXPECT_EQ(ctx_.sr, 0x400000F1u);

  SetUp();
  load(kCode, {0x002B, 0x414E});  // rte; ldc r1,spc
  ctx_.sr = 0x40000000u;
  ctx_.ssr = 0x40000000u;
  ctx_.spc = 0x8C020000u;
  ctx_.r[1] = kHostSentinel;
  run();
  EXPECT_EQ(ctx_.pc, kHostSentinel);
  EXPECT_EQ(rt_->cur_block_pc, kHostSentinel);
}

TEST_F(InterpTest, BlocksEndAfterSixtyFourInstructions) {
  std::vector<u16> code(70, 0x0009);
  code.push_back(0x000B);
  code.push_back(0x0009);
  load(kCode, code);
  rt_->tick_quantum = 1000000;
  run();
  EXPECT_EQ(rt_->blocks_entered, 2u);          // the entry, and before the 65th instruction
  EXPECT_EQ(rt_->tick_cycles, 1u + 64u + 8u);  // empty entry block charges 1
}

// T lives in SR wherever anything outside the interpreter can look: when a
// load, a store or a fetch faults, when a slot is refused, and at the return.
TEST_F(InterpTest, TIsInSrWhereverTheRunStops) {
  struct Case {
    const char* what;
    std::vector<u16> code;
    u32 sr;
    u32 r1;
    bool throws;
    u32 t;
  };
  const Case cases[] = {
      {"sett, then a load that faults", {0x0018, 0x6122}, 0x40000000u, 0, true, 1},
      {"cmp/eq clears, then a store that faults", {0x3100, 0x2212}, 0x40000001u, 5, true, 0},
      {"shll sets, then a refused slot", {0x4100, 0xA000, 0xA000}, 0x40000000u, 0x80000000u, true, 1},
      {"sett, then a jump whose fetch faults", {0x0018, 0x422B, 0x0009}, 0x40000000u, 0, true, 1},
      {"dt reaches zero, then rts", {0x4110, 0x000B, 0x0009}, 0x40000000u, 1, false, 1},
      {"clrt, then rts", {0x0008, 0x000B, 0x0009}, 0x40000001u, 0, false, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    load(kCode, c.code);
    ctx_.sr = c.sr;
    ctx_.r[1] = c.r1;
    ctx_.r[2] = 0xA2000000u;  // outside every mapped window
    ::testing::internal::CaptureStderr();
    const std::string err = run_error();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(!err.empty(), c.throws) << c.what << ": " << err;
    EXPECT_EQ(ctx_.sr & 1u, c.t) << c.what;
    EXPECT_EQ(ctx_.sr & ~1u, c.sr & ~1u) << c.what;
  }
}

// Loads and stores follow this machine's own address translation, even when
// another machine was the last one to touch the MMU on this thread.
TEST_F(InterpTest, AccessesFollowThisMachinesTranslationAfterAnotherMachine) {
  constexpr u32 kMmucr = 0xFF000010u;
  dc_write32(*rt_, 0x8C001000u, 0x11223344u);                // the physical page the window maps to
  dc_write32(*rt_, 0x8C400000u, 0x55667788u);                // what the untranslated address would read
  mmio_write32(*rt_, 0xF6000000u, 0x0C400000u | (1u << 8));  // valid, VPN 0x0C400000
  mmio_write32(*rt_, 0xF7000000u, 0x0C001000u | (1u << 4));  // 4 KiB page at 0x0C001000
  mmio_write32(*rt_, kMmucr, 1);
  auto other = std::make_unique<DCRuntime>();
  EXPECT_EQ(mmio_read32(*other, kMmucr), 0u);     // the other machine now holds this thread's copy
  load(kCode, {0x6012, 0x2132, 0x000B, 0x0009});  // mov.l @r1,r0; mov.l r3,@r1; rts; nop
  ctx_.r[1] = 0x0C400000u;
  ctx_.r[3] = 0xCAFEF00Du;
  run();
  EXPECT_EQ(ctx_.r[0], 0x11223344u);
  mmio_write32(*rt_, kMmucr, 0);
  EXPECT_EQ(dc_read32(*rt_, 0x8C001000u), 0xCAFEF00Du);
  EXPECT_EQ(dc_read32(*rt_, 0x8C400000u), 0x55667788u);
  dc_sh4_interp_reset(*other);
}

// A block that runs off the end of a main-RAM window fetches its next
// instruction through the memory map, not from the start of the RAM buffer.
TEST_F(InterpTest, ABlockLeavingAMainRamWindowFetchesThroughTheMemoryMap) {
  load(0x8C000000u, {0x000B, 0x0009});          // rts; nop at the buffer's start
  load(0x8FFFFFFAu, {0x0018, 0x0009, 0x0009});  // sett; nop; nop, then 0x90000000
  ctx_.sr = 0x40000000u;
  ctx_.pc = 0x8FFFFFFAu;
  ctx_.pr = kHostSentinel;
  ctx_.r[15] = 0x8C800000u;
  ::testing::internal::CaptureStderr();
  std::string err;
  try {
    dc_sh4_interp_function(ctx_, *rt_);
  } catch (const std::exception& e) {
    err = e.what();
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("0x90000000"), std::string::npos) << err;
  EXPECT_NE(ctx_.pc, kHostSentinel);
  EXPECT_EQ(ctx_.sr & 1u, 1u);
  EXPECT_EQ(dc_sh4_interp_stats(*rt_).instructions, 3u);
}

// A callee sees the T bit the caller left and the caller goes on with the T
// bit the callee left.
u32 g_callee_saw_t = 2;
void clear_t_and_return(SH4Context& ctx, DCRuntime&) {
  g_callee_saw_t = ctx.sr & 1u;
  ctx.sr &= ~1u;
  ctx.pc = ctx.pr;
}

TEST_F(InterpTest, TCrossesCallsBothWays) {
  load(kCode, {0x0018, 0x420B, 0x0009, 0x0329, 0x000B, 0x0009});  // sett; jsr @r2; nop; movt r3; rts; nop
  rt_->register_target(0x8C010100u, clear_t_and_return);
  ctx_.r[2] = 0x8C010100u;
  ctx_.r[3] = 7;
  run();
  EXPECT_EQ(g_callee_saw_t, 1u);
  EXPECT_EQ(ctx_.r[3], 0u);
  EXPECT_EQ(ctx_.pc, 0x8C010006u);  // rts went back through the PR the call set
}

TEST_F(InterpTest, SeedFileFormatAndReadBack) {
  const std::string path = testing::TempDir() + "interp_seeds.txt";
  std::remove(path.c_str());
  std::vector<u8> image(0x100, 0x09);
  dc_load_bytes(*rt_, 0x8C010000u, image.data(), image.size());
  dc_sh4_interp_set_reference_image(*rt_, 0x8C010000u, image.data(), image.size());
  dc_sh4_interp_configure(*rt_, true, path, false);
  dc_write8(*rt_, 0x8C010080u, 0x55);
  dc_sh4_interp_note_entry(*rt_, 0xAC010020u, 0x8C001234u);  // boot code through its P2 mirror
  dc_sh4_interp_note_entry(*rt_, 0x8C010080u, 0x8C010020u);  // changed since the image
  dc_sh4_interp_note_entry(*rt_, 0x8C0100FEu, 0x8C010020u);  // two bytes left to compare
  dc_sh4_interp_note_entry(*rt_, 0xAC010020u, 0x8C001234u);  // known: counted, not written
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "# Maltavane - SH-4 entrypoints learned by the interpreter fallback.");
  EXPECT_EQ(lines[3], "# exist in memory at runtime (overlays/generated code) and stay interpreted.");
  EXPECT_EQ(lines[4], "0x8C010020  # caller=0x8C001234");
  EXPECT_EQ(lines[5], "# runtime-code 0x8C010080 caller=0x8C010020 (bytes differ from boot image)");
  EXPECT_EQ(lines[6], "0x8C0100FE  # caller=0x8C010020");
  DCSh4InterpStats s = dc_sh4_interp_stats(*rt_);
  EXPECT_EQ(s.entries, 4u);
  EXPECT_EQ(s.seeds_written, 2u);
  EXPECT_EQ(s.runtime_code, 1u);

  std::FILE* f = std::fopen(path.c_str(), "a");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "0x123456789  # too wide\n0xZZ\n");
  std::fclose(f);
  dc_sh4_interp_reset(*rt_);
  dc_sh4_interp_configure(*rt_, true, path, false);
  dc_sh4_interp_note_entry(*rt_, 0x8C010080u, 0);  // a runtime-code line of the earlier run
  dc_sh4_interp_note_entry(*rt_, 0x8C010020u, 0);
  dc_sh4_interp_note_entry(*rt_, 0x00000000u, 0);  // "0x" without digits
  s = dc_sh4_interp_stats(*rt_);
  EXPECT_EQ(s.entries, 3u);
  EXPECT_EQ(s.seeds_written + s.runtime_code, 0u);
  dc_sh4_interp_note_entry(*rt_, 0x23456788u, 0);  // the too-wide line made nothing known
  EXPECT_EQ(dc_sh4_interp_stats(*rt_).runtime_code, 1u);
  std::remove(path.c_str());
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  return names;
}

void remove_files(const std::string& dir) {
  for (const std::string& f : files_in(dir)) std::filesystem::remove(dir + "/" + f);
}

TEST_F(InterpTest, SnapshotIsWrittenOnceAndReadsBack) {
  const std::string dir = testing::TempDir() + "interp_snapshots";
  remove_files(dir);
  std::vector<u8> page(4096);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<u8>(i * 7 + 3);
  dc_load_bytes(*rt_, 0x8C0AB000u, page.data(), page.size());
  dc_sh4_interp_configure_dynamic(*rt_, true, dir);
  dc_sh4_interp_note_entry(*rt_, 0x8C0AB124u, 0x8C010000u);
  dc_sh4_interp_note_entry(*rt_, 0x8C0AB124u, 0x8C010000u);  // same content: written once
  const auto files = files_in(dir);
  ASSERT_EQ(files.size(), 1u);
  u64 h = 0xCBF29CE484222325ull;
  for (u8 b : page) h = (h ^ b) * 0x100000001B3ull;
  char name[96];
  std::snprintf(name, sizeof name, "snapshot_8C0AB124_8C0AB000_%016llX.bin", static_cast<unsigned long long>(h));
  EXPECT_EQ(files[0], name);
  {
    std::ifstream bin(dir + "/" + files[0], std::ios::binary);
    const std::vector<u8> back((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, page);
  }
  for (int k = 1; k <= 5; ++k) {  // changed content: captured again, four times per entry at most
    dc_write8(*rt_, 0x8C0AB800u, static_cast<u8>(k));
    dc_sh4_interp_note_entry(*rt_, 0x8C0AB124u, 0x8C010000u);
  }
  EXPECT_EQ(files_in(dir).size(), 4u);
  remove_files(dir);
}

TEST_F(InterpTest, EnvironmentSwitches) {
  struct Case {
    const char* value;
    bool enabled;
  } cases[] = {{"false", false}, {"No", false}, {"0", false}, {"yes", true}, {"1", true}, {"", true}};
  for (const Case& c : cases) {
    ScopedEnv e("MLV_SH4_INTERP", std::string(c.value));
    dc_sh4_interp_reset(*rt_);
    EXPECT_EQ(dc_sh4_interp_enabled(*rt_), c.enabled) << c.value;
    EXPECT_EQ(dc_sh4_interp_accepts(*rt_, 0x8C010000u), c.enabled);
  }
  dc_sh4_interp_reset(*rt_);
  EXPECT_FALSE(dc_sh4_interp_accepts(*rt_, 0x8C010001u));
  EXPECT_FALSE(dc_sh4_interp_accepts(*rt_, 0x00001000u));
  EXPECT_TRUE(dc_sh4_interp_accepts(*rt_, 0x0C010000u));
}

}  // namespace
