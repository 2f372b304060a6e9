/*
 * Checks the guard that copies a 32 KiB bootstrap area back from a shadow when guest code jumps
 * into it again after the main program has taken over. The fixture fills the area with a known
 * pattern, captures the shadow, then drives the guard with ticks at chosen guest PCs. A tick in
 * the program area after a flipped frame arms the guard, and a confirmed reentry keeps it quiet
 * until the next such tick. The shadow is read through an accessor that takes no runtime, yet it
 * belongs to one owner.
 */
#include "runtime/core/bios/ipbin_guard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "runtime/core/host_stack.h"
#include "runtime/orsomar.h"
#include "test_env.h"

using namespace maltavane_generated;

namespace {

constexpr u32 kArea = 0x8C008000u;

struct CaptureOut {
  // buf is declared before saved, so it already exists when its buffer is handed to std::cout. The
  // destructor puts the old buffer back before buf is destroyed.
  CaptureOut() : saved(std::cout.rdbuf(buf.rdbuf())) {}
  ~CaptureOut() { std::cout.rdbuf(saved); }
  std::string take() {
    std::string s = buf.str();
    buf.str("");
    return s;
  }
  std::ostringstream buf;
  std::streambuf* saved;
};

// RAM is indexed by the low 24 address bits, so 0x8C008000 becomes offset 0x8000, the start of 4
// KiB page 8.
u8* area(DCRuntime& rt) { return &rt.ram[kArea & 0xFFFFFFu]; }

class IpBinGuard : public testing::Test {
 protected:
  void SetUp() override {
    rt = std::make_unique<DCRuntime>();
    // The pattern has to be in place before the shadow is captured. Its first byte is 1, so a look
    // at byte 0 is enough to tell it from the 0xEE of overwrite_area.
    for (u32 i = 0; i < 32768; ++i) area(*rt)[i] = static_cast<u8>(i * 7 + 1);
    dc_ipbin_capture_shadow(*rt);
    ctx = SH4Context{};
  }
  void tick_at(u32 pc) {
    ctx.pc = pc;
    dc_ipbin_guard_tick(ctx, *rt);
  }
  // Enters the program area and flips a frame, which arms the guard.
  void leave_bootstrap() {
    tick_at(0x8C010000u);
    rt->pvr_flips = 1;
    tick_at(0x8C010000u);
  }
  void overwrite_area() {
    std::memset(area(*rt), 0xEE, 32768);
    // The memset goes straight into the array, so the written flags of the eight pages, 0x8000 /
    // 4096 = 8 up to 15, are set by hand.
    for (u32 p = 8; p < 16; ++p) rt->ram_page_written[p] = 1;
  }
  ScopedEnv env{"MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin")};
  CaptureOut out;
  std::unique_ptr<DCRuntime> rt;
  SH4Context ctx{};
};

TEST_F(IpBinGuard, InertBeforeTheFirstFlippedFrame) {
  tick_at(0x8C010000u);
  EXPECT_EQ(dc_ipbin_shadow().entered, 1);
  EXPECT_EQ(dc_ipbin_shadow().left, 0);
  EXPECT_TRUE(dc_ipbin_guard_wanted(*rt, 0x8C008300u));
  overwrite_area();
  // The wanted check above already says yes, but without a flipped frame the full check refuses
  // and the overwritten bytes stay.
  EXPECT_FALSE(ipbin_reentry_guard(*rt, 0x8C008300u, "dispatch", 0x8C00F800u, 0));
  EXPECT_EQ(area(*rt)[0], 0xEE);
}

TEST_F(IpBinGuard, TickArmsOnlyInTheProgramArea) {
  rt->pvr_flips = 3;
  tick_at(0x8C008300u);
  EXPECT_EQ(dc_ipbin_shadow().entered, 0);
  tick_at(0x8D000000u);  // a mirror of main RAM, not the program area
  EXPECT_EQ(dc_ipbin_shadow().entered, 0);
  tick_at(0x8C010000u);
  EXPECT_EQ(dc_ipbin_shadow().left, 1);
  EXPECT_NE(out.take().find("[MLV IPBIN] reentry guard armed | pc=0x"), std::string::npos);
}

TEST_F(IpBinGuard, ConfirmedReentryRestoresStaticPagesAndKeepsTheStackPage) {
  leave_bootstrap();
  EXPECT_NE(out.take().find("[MLV IPBIN] reentry guard armed | pc=0x8C010000 | flips=1 | reason=tick\n"),
            std::string::npos);
  overwrite_area();
  // This entry caches a PC outside the bootstrap area, so finding it emptied shows that the flush
  // is not limited to addresses inside the area.
  rt->dispatch_cache[5] = DispatchCacheEntry{0x8C01000Au, 0x8C01000Au, 0, 0, nullptr};
  // The stack pointer lies 0x7800 bytes into the area, which is page 7 and gives the mask 1 << 7 =
  // 0x80. That page holds live stack data, so just pages 0 to 6 are restored and have their
  // written flags cleared.
  EXPECT_TRUE(ipbin_reentry_guard(*rt, 0x8C008300u, "dispatch", 0x8C00F800u, 0x8C0100A0u));
  for (u32 i = 0; i < 7 * 4096; ++i) ASSERT_EQ(area(*rt)[i], static_cast<u8>(i * 7 + 1)) << i;
  for (u32 i = 7 * 4096; i < 32768; ++i) ASSERT_EQ(area(*rt)[i], 0xEE) << i;
  for (u32 p = 8; p < 15; ++p) EXPECT_EQ(rt->ram_page_written[p], 0) << p;
  EXPECT_EQ(rt->ram_page_written[15], 1);
  EXPECT_EQ(rt->dispatch_cache[5].guest_pc, 0xFFFFFFFFu);
  EXPECT_EQ(out.take(),
            "[MLV IPBIN] confirmed reentry | reason=dispatch | pc=0x8C008300 | sp=0x8C00F800 | pr=0x8C0100A0 | "
            "live-page-mask=0x80 | restored-static-pages=7/8 | static-pages=ok | dispatch-cache=flushed | "
            "live-pages-preserved=1 | reloc-aliases-preserved=0 | count=1\n");

  // quiet until a tick sees the guest back in the program area
  EXPECT_FALSE(dc_ipbin_guard_wanted(*rt, 0x8C008300u));
  EXPECT_FALSE(ipbin_reentry_guard(*rt, 0x8C008300u, "dispatch", 0, 0));
  // This PC is still inside the bootstrap area, so the tick does not rearm the guard.
  tick_at(0x8C008400u);
  EXPECT_FALSE(ipbin_reentry_guard(*rt, 0x8C008300u, "dispatch", 0, 0));
  tick_at(0x8C020000u);
  EXPECT_TRUE(ipbin_reentry_guard(*rt, 0xAC008300u, "dispatch", 0x8C100000u, 0));  // uncached mirror
  EXPECT_EQ(dc_ipbin_shadow().confirmed_count, 2u);
}

TEST_F(IpBinGuard, AliasInTheStackPageCountsOnce) {
  leave_bootstrap();
  // The alias key lies 0x7100 bytes into the area, in the same page 7 as the stack pointer. The
  // page mask therefore keeps one bit, while the alias is still counted on its own.
  rt->code_template_map[0x8C00F100u] = 0x8C020000u;
  overwrite_area();
  out.take();
  EXPECT_TRUE(ipbin_reentry_guard(*rt, 0x8C008300u, "dispatch", 0x8C00F800u, 0));
  const std::string line = out.take();
  EXPECT_NE(line.find("live-page-mask=0x80 | restored-static-pages=7/8"), std::string::npos) << line;
  EXPECT_NE(line.find("live-pages-preserved=1 | reloc-aliases-preserved=1 | count=1"), std::string::npos) << line;
  EXPECT_EQ(rt->code_template_map.size(), 1u);
}

TEST_F(IpBinGuard, LiveAliasTargetIsSuppressedWithCappedLogging) {
  leave_bootstrap();
  // Here the jump target itself is an alias key, so entering it is legitimate: the guard restores
  // nothing and counts a suppression instead.
  rt->code_template_map[0x8C009000u] = 0x8C030000u;
  overwrite_area();
  out.take();
  for (int i = 0; i < 1024; ++i) EXPECT_FALSE(ipbin_reentry_guard(*rt, 0x8C009000u, "dispatch", 0, 0));
  const std::string log = out.take();
  std::size_t lines = 0;
  for (std::size_t at = log.find("[MLV IPBIN] reentry suppressed"); at != std::string::npos;
       at = log.find("[MLV IPBIN] reentry suppressed", at + 1))
    ++lines;
  EXPECT_EQ(lines, 9u);  // the first 8 and the 1024th
  EXPECT_NE(log.find("[MLV IPBIN] reentry suppressed | pc=0x8C009000 | live-alias=0x8C030000 | reason=dispatch | "
                     "count=1024\n"),
            std::string::npos);
  EXPECT_EQ(area(*rt)[0], 0xEE);
  EXPECT_EQ(dc_ipbin_shadow().suppressed_count, 1024u);
}

TEST_F(IpBinGuard, AnotherRuntimeAndTargetsOutsideAreLeftAlone) {
  leave_bootstrap();
  overwrite_area();
  auto other = std::make_unique<DCRuntime>();
  EXPECT_FALSE(dc_ipbin_guard_wanted(*other, 0x8C008300u));
  EXPECT_FALSE(ipbin_reentry_guard(*other, 0x8C008300u, "dispatch", 0, 0));
  // 0x8C008000 + 0x8000 = 0x8C010000 is the first address past the area.
  EXPECT_FALSE(ipbin_reentry_guard(*rt, 0x8C010000u, "dispatch", 0, 0));
  EXPECT_EQ(area(*rt)[0], 0xEE);
  // destroying the owner detaches the shadow
  rt.reset();
  EXPECT_EQ(dc_ipbin_shadow().owner, nullptr);
  EXPECT_EQ(dc_ipbin_shadow().armed, 0);
}

TEST_F(IpBinGuard, TickStepEndsAGuestCallChainThatEatsTheStackReserve) {
  // No real stack has this many bytes left, so the next tick must throw. The reserve is set back
  // to 0 below, or later ticks would throw as well.
  dc_host_stack_set_reserve(~0ull);
  ctx.pc = 0x8C010000u;
  try {
    dc_ipbin_guard_tick(ctx, *rt);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Guest call chain too deep: host stack has fewer than ", 0), 0u);
    EXPECT_NE(std::string(e.what()).find("at guest PC 0x8C010000"), std::string::npos);
  }
  dc_host_stack_set_reserve(0);
  EXPECT_NO_THROW(dc_ipbin_guard_tick(ctx, *rt));
}

}  // namespace
