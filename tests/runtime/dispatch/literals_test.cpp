/*
 * Checks where a PC-relative literal comes from: the constant baked into the call or the bytes now
 * in guest RAM. The tests pass the load functions a routine address, a literal address and a baked
 * value, and mostly give RAM a different value so that the result names its source. The choice
 * rests on state in the runtime: the per-page written flags, commercial_boot and the
 * code_reloc_from/code_reloc_to pair. literal_reloads tells whether a load took the page-flag
 * path. The last test goes through call_recompiled, with one routine run at its own address and at
 * a copy.
 */
#include <gtest/gtest.h>

#include "dispatch_fixture.h"

using namespace dispatch_test;

using LiteralsTest = DispatchTest;

namespace {
// Stores low byte first and straight into rt.ram, so it leaves ram_page_written alone, unlike
// dc_write32.
void put32(DCRuntime& rt, u32 addr, u32 v) {
  for (int i = 0; i < 4; ++i) rt.ram[dc_ram_offset(addr) + i] = static_cast<u8>(v >> (8 * i));
}
}  // namespace

TEST_F(LiteralsTest, BakedUntilThePageIsWrittenThenLive) {
  put32(*rt, 0x8C020100u, 0x11223344u);  // loaded before the guest starts: no page flag
  EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C020000u, 0x8C020100u, 0xAABBCCDDu), 0xAABBCCDDu);
  EXPECT_EQ(rt->literal_reloads, 0u);

  // The flag covers a 4 KiB page: 0x8C020FFC and the literal at 0x8C020100 share page 0x20 though
  // their bytes do not overlap.
  dc_write32(*rt, 0x8C020FFCu, 0x55667788u);  // the guest writes somewhere in the page
  EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C020000u, 0x8C020100u, 0xAABBCCDDu), 0x11223344u);
  EXPECT_EQ(rt->literal_reloads, 1u);
  // RAM holds 44 33 22 11 from 0x8C020100, so the halfword two bytes in is 0x1122.
  EXPECT_EQ(dc_load_pc_literal16(*rt, 0x8C020000u, 0x8C020102u, 0x0001u), 0x1122u);
  EXPECT_EQ(rt->literal_reloads, 2u);
  // another page stays baked
  EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C020000u, 0x8C021100u, 0x01020304u), 0x01020304u);
  EXPECT_EQ(rt->literal_reloads, 2u);
}

TEST_F(LiteralsTest, SixteenBitLiteralsAreSignExtended) {
  EXPECT_EQ(dc_load_pc_literal16(*rt, 0x8C020000u, 0x8C020100u, 0x8000u), 0xFFFF8000u);
  EXPECT_EQ(dc_load_pc_literal16(*rt, 0x8C020000u, 0x8C020100u, 0x7FFFu), 0x00007FFFu);
  // Bytes 34 92 read as 0x9234; bit 15 is set, so a live halfword is extended to 0xFFFF9234 just
  // like a baked one.
  rt->ram[0x020100] = 0x34;
  rt->ram[0x020101] = 0x92;
  rt->ram_page_written[0x20] = 1;
  EXPECT_EQ(dc_load_pc_literal16(*rt, 0x8C020000u, 0x8C020100u, 0x0000u), 0xFFFF9234u);
}

TEST_F(LiteralsTest, LiteralStraddlingTwoPagesIsLiveWhenEitherIsWritten) {
  // Two bytes fall at the end of page 7 and two at the start of page 8.
  put32(*rt, 0x8C007FFEu, 0xCAFEF00Du);
  for (int page : {7, 8}) {
    // Drops the flag of the previous pass, so each page is tried alone.
    std::fill(std::begin(rt->ram_page_written), std::end(rt->ram_page_written), u8{0});
    EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C020000u, 0x8C007FFEu, 1u), 1u);
    rt->ram_page_written[page] = 1;
    EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C020000u, 0x8C007FFEu, 1u), 0xCAFEF00Du) << page;
  }
}

TEST_F(LiteralsTest, LiteralsOutsideRamOrPastItsEndStayBaked) {
  // With all pages flagged, the address alone can keep a literal baked.
  std::fill(std::begin(rt->ram_page_written), std::end(rt->ram_page_written), u8{1});
  EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C020000u, 0x00001000u, 7u), 7u);  // boot ROM
  EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C020000u, 0xFF000020u, 8u), 8u);  // registers
  // Four bytes from 0x8CFFFFFD would need one byte past the end of RAM, as would the halfword at
  // 0x8CFFFFFF below.
  EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C020000u, 0x8CFFFFFDu, 9u), 9u);
  EXPECT_EQ(dc_load_pc_literal16(*rt, 0x8C020000u, 0x8CFFFFFFu, 0x10u), 0x10u);
  // The last word that fits whole is live, and it is the single reload counted in this test.
  put32(*rt, 0x8CFFFFFCu, 0x0BADF00Du);
  EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C020000u, 0x8CFFFFFCu, 9u), 0x0BADF00Du);
  EXPECT_EQ(rt->literal_reloads, 1u);
}

TEST_F(LiteralsTest, CommercialBootKeepsIpBinLiteralsBaked) {
  rt->commercial_boot = 1;
  put32(*rt, 0x8C020100u, 0x11223344u);
  rt->ram_page_written[0x20] = 1;
  // The routine's address decides here, not the literal's: the literal and its page stay the same
  // in all four loads.
  EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C00A000u, 0x8C020100u, 5u), 5u);
  EXPECT_EQ(dc_load_pc_literal32(*rt, 0xAC00FFFEu, 0x8C020100u, 5u), 5u);  // any mirror of the area
  EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C010000u, 0x8C020100u, 5u), 0x11223344u);
  rt->commercial_boot = 0;
  EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C00A000u, 0x8C020100u, 5u), 0x11223344u);
}

TEST_F(LiteralsTest, RelocationWindowReadsTheCopy) {
  put32(*rt, 0x8C150100u, 0x12345678u);
  put32(*rt, 0x8C050100u, 0x9ABCDEF0u);
  rt->code_reloc_from = 0x8C050000u;
  rt->code_reloc_to = 0x8C150000u;
  // whatever the page flags say
  EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C050000u, 0x8C050100u, 1u), 0x12345678u);
  // The shift is 0x8C150000 - 0x8C050000 = 0x100000, so 0x8C050102 is read at 0x8C150102, the
  // upper half of 0x12345678.
  EXPECT_EQ(dc_load_pc_literal16(*rt, 0x8C050000u, 0x8C050102u, 1u), 0x1234u);
  EXPECT_EQ(dc_relocate_pc_address(*rt, 0x8C050000u, 0x8C050104u), 0x8C150104u);
  EXPECT_EQ(rt->literal_reloads, 0u);

  // a copy below its template: the difference wraps
  rt->code_reloc_from = 0x8C150000u;
  // The shift is 0xFFF00000 modulo 2^32; added to 0x8C150100 it gives 0x8C050100.
  rt->code_reloc_to = 0x8C050000u;
  EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C150000u, 0x8C150100u, 1u), 0x9ABCDEF0u);

  // a window with one side zero is inactive
  for (auto [from, to] : {std::pair<u32, u32>{0x8C050000u, 0}, {0, 0x8C150000u}}) {
    rt->code_reloc_from = from;
    rt->code_reloc_to = to;
    // The page was never flagged, so the baked 3 returns and not the 0x9ABCDEF0 in RAM.
    EXPECT_EQ(dc_load_pc_literal32(*rt, 0x8C050000u, 0x8C050100u, 3u), 3u);
    EXPECT_EQ(dc_relocate_pc_address(*rt, 0x8C050000u, 0x8C050104u), 0x8C050104u);
  }
}

namespace {
// The routine returns nothing, so it leaves what it read in these globals for the test.
u32 g_literal_seen = 0;
u32 g_mova_seen = 0;
// A translated routine whose literal sits 0x100 bytes after its entry.
void routine_with_literal(SH4Context& ctx, DCRuntime& rt) {
  g_literal_seen = dc_load_pc_literal32(rt, ctx.pc, 0x8C050100u, 0xB4B4B4B4u);
  g_mova_seen = dc_relocate_pc_address(rt, ctx.pc, 0x8C050100u);
}
}  // namespace

TEST_F(LiteralsTest, RelocatedRoutineReadsLiteralsOfItsCopy) {
  rt->register_target(0x8C050000u, &routine_with_literal);
  put_code(*rt, 0x8C050000u, 0x11, 0x104);
  // Written after put_code, and the copy's constant after copy_code, so that neither is
  // overwritten by the code bytes.
  put32(*rt, 0x8C050100u, 0xB4B4B4B4u);
  copy_code(*rt, 0x8C050000u, 0x8C150000u, 0x104);
  put32(*rt, 0x8C150100u, 0x0C0FFEE0u);  // the copy carries another constant
  // No routine is registered at the copy's address; the template's routine runs, with its literals
  // shifted to the copy.
  call_recompiled(ctx, *rt, 0x8C150000u);
  EXPECT_EQ(g_literal_seen, 0x0C0FFEE0u);
  EXPECT_EQ(g_mova_seen, 0x8C150100u);
  // A direct call must see the template's own constant again, so the shift may not outlive the
  // call before it.
  call_recompiled(ctx, *rt, 0x8C050000u);
  EXPECT_EQ(g_literal_seen, 0xB4B4B4B4u);
  EXPECT_EQ(g_mova_seen, 0x8C050100u);
}
