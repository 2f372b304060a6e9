// The inline main-RAM window test and the inline literal forms of a routine
// that keeps its registers in a frame, against the memory map and the
// runtime's literal entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "module/translated_support.h"

using namespace maltavane_generated;
using namespace maltavane_generated::translated;

namespace {

constexpr u32 kAll = 0x1FFFFFu;  // R0-R15, SR, GBR, PR, MACH, MACL

TEST(FrameMemory, WindowTestAgreesWithTheMemoryMapAndShutsWithTranslationOn) {
  auto rt = std::make_unique<DCRuntime>();
  SH4Context ctx{};
  Frame<kAll> open;
  open.enter(ctx, *rt);
  rt->mmu_translation_on = 1;
  Frame<kAll> shut;
  shut.enter(ctx, *rt);
  const u32 bases[] = {0x0C000000u, 0x0D000000u, 0x0E000000u, 0x0F000000u, 0x0B000000u,
                       0x10000000u, 0x00000000u, 0x04000000u, 0x1C000000u, 0x1F000000u};
  const u32 regions[] = {0x00000000u, 0x20000000u, 0x60000000u, 0x80000000u, 0xA0000000u, 0xC0000000u, 0xE0000000u};
  const u32 offsets[] = {0u, 1u, 3u, 0xFFFu, 0x1000u, 0x123456u, 0xFFFFFBu, 0xFFFFFCu, 0xFFFFFDu, 0xFFFFFEu, 0xFFFFFFu};
  for (u32 region : regions)
    for (u32 base : bases)
      for (u32 off : offsets)
        for (u32 n : {1u, 2u, 4u}) {
          const u32 a = region | base | off;
          u32 d = 0x5555u;
          EXPECT_EQ(open.ram_at(a, n, d), ram_direct(a, n)) << std::hex << a << " n=" << n;
          if (ram_direct(a, n)) {
            EXPECT_EQ(d, ram_offset(a)) << std::hex << a;
          }
          EXPECT_FALSE(shut.ram_at(a, n, d)) << std::hex << a << " n=" << n;
        }
}

// A span is in the window exactly when every 4-byte access in it is, each
// at its own distance from the span's offset; a group's marks are the pages
// its stores mark one by one, across a page boundary too.
TEST(FrameMemory, ASpanIsWhatEachOfItsAccessesIs) {
  auto rt = std::make_unique<DCRuntime>();
  SH4Context ctx{};
  Frame<kAll> open;
  open.enter(ctx, *rt);
  const u32 starts[] = {0x8C000000u, 0x8C000FF8u, 0x8CFFFFE0u, 0x8CFFFFF0u, 0x8CFFFFF4u,
                        0xAD123454u, 0x8BFFFFF8u, 0x0C000FFCu, 0x7FFFFFF8u, 0xFFFFFFF8u};
  for (const u32 a : starts)
    for (const u32 n : {4u, 8u, 16u, 20u, 64u}) {
      bool each = true;
      u32 first = 0;
      for (u32 k = 0; k < n; k += 4) {
        u32 d = 0;
        if (!open.ram_at(a + k, 4, d)) each = false;
        if (k == 0) first = d;
        if (each && d != first + k) each = false;
      }
      u32 g = 0;
      EXPECT_EQ(open.ram_span(a, n, g), each) << std::hex << a << " n=" << n;
      if (each) EXPECT_EQ(g, first) << std::hex << a;
    }
  rt->mmu_translation_on = 1;
  Frame<kAll> shut;
  shut.enter(ctx, *rt);
  u32 g = 0;
  EXPECT_FALSE(shut.ram_span(0x8C000000u, 8, g));

  // four stores from 0x8C000FF8: the two pages, as the stores mark them
  auto one_by_one = std::make_unique<DCRuntime>();
  for (u32 k = 0; k < 16; k += 4) ram_mark_pages(*one_by_one, 0xFF8u + k, 4);
  ram_mark_pages(*rt, 0xFF8u, 16);
  EXPECT_EQ(std::memcmp(rt->ram_page_written, one_by_one->ram_page_written, sizeof rt->ram_page_written), 0);
  EXPECT_EQ(rt->ram_page_written[0], 1u);
  EXPECT_EQ(rt->ram_page_written[1], 1u);
}

// Both forms of a frame's slow paths: in place, and one call out of line.
template <class F>
class FrameSlowPath : public ::testing::Test {};
using SlowPathForms = ::testing::Types<Frame<kAll>, Frame<kAll, kAll, true>>;
TYPED_TEST_SUITE(FrameSlowPath, SlowPathForms);

struct LiteralCase {
  const char* what;
  u32 pc, la;
  bool written, relocated, boot;
};

// Two machines with the same memory: one reads the literal through the
// runtime's entry point, the other through the frame's inline form.
TYPED_TEST(FrameSlowPath, LiteralsReadAndCountAsTheRuntimeReadsThem) {
  const LiteralCase cases[] = {
      {"page unwritten", 0x8C010000u, 0x8C020100u, false, false, false},
      {"page written", 0x8C010000u, 0x8C020100u, true, false, false},
      {"page written, uncached mirror", 0xAC010000u, 0xAC020100u, true, false, false},
      {"page written, second mirror", 0x8D010000u, 0x8D020100u, true, false, false},
      {"page written, relocation active", 0x8C010000u, 0x8C020100u, true, true, false},
      {"page written, boot stage code", 0x8C008100u, 0x8C008200u, true, false, true},
      {"page written, other code under a commercial boot", 0x8C010000u, 0x8C020100u, true, false, true},
      {"page written, past the end of RAM", 0x8C010000u, 0x8CFFFFFEu, true, false, false},
  };
  auto ref = std::make_unique<DCRuntime>();
  auto rt = std::make_unique<DCRuntime>();
  for (const LiteralCase& c : cases)
    for (u32 n : {2u, 4u}) {
      for (DCRuntime* m : {ref.get(), rt.get()}) {
        std::memset(m->ram_page_written, 0, sizeof m->ram_page_written);
        m->literal_reloads = 0;
        m->code_reloc_from = m->code_reloc_to = 0;
        // the bytes around the literal and around its relocated copy, inside RAM
        const auto put = [m](u32 offset, u8 v) {
          if (offset < kRamSize) m->ram[offset] = v;
        };
        for (u32 i = 0; i < 8; ++i) {
          put((c.la & 0xFFFFFFu) + i - 4, static_cast<u8>(0xA1 + 0x11 * i));
          put((c.la & 0xFFFFFFu) + i - 4 + 0x10000, static_cast<u8>(0x80 + i));
        }
        if (c.written) m->ram_page_written[(c.la & 0xFFFFFFu) >> 12] = 1;
        if (c.relocated) {
          m->code_reloc_from = 0x8C000000u;
          m->code_reloc_to = 0x8C010000u;
        }
        m->commercial_boot = c.boot ? 1 : 0;
      }
      SH4Context ctx{};
      for (u32 i = 0; i < 16; ++i) ctx.r[i] = 0x100u + i;
      ctx.pc = c.pc;
      TypeParam f;
      f.enter(ctx, *rt);
      for (u32 i = 0; i < 16; ++i) f.r[i] = 0x200u + i;  // the frame holds newer values than the context
      const u32 want = n == 2 ? dc_load_pc_literal16(*ref, c.pc, c.la, 0x8765u)
                              : dc_load_pc_literal32(*ref, c.pc, c.la, 0x87654321u);
      const u32 got =
          n == 2 ? literal16(f, ctx, *rt, c.pc, c.la, 0x8765u) : literal32(f, ctx, *rt, c.pc, c.la, 0x87654321u);
      EXPECT_EQ(got, want) << c.what << " n=" << n;
      EXPECT_EQ(rt->literal_reloads, ref->literal_reloads) << c.what << " n=" << n;
      EXPECT_EQ(f.pc, c.pc) << c.what;
      for (u32 i = 0; i < 16; ++i) EXPECT_EQ(f.r[i], 0x200u + i) << c.what << " R" << i;
    }
}

// A slow path writes the frame back and keeps its registers, PC and block
// (the memory map changes none of them), but takes back what the access did
// change: the cycles a polling loop's read skipped ahead, and the window an
// MMUCR store shut.
TYPED_TEST(FrameSlowPath, KeepsTheFrameAndTakesBackWhatTheAccessChanged) {
  constexpr u32 kSpgStatus = 0xA05F810Cu, kMmucr = 0xFF000010u, kPc = 0x8C0100A0u;
  auto rt = std::make_unique<DCRuntime>();
  rt->tick_quantum = 1u << 20;
  rt->device_clock_enabled = 1;
  rt->cur_block_pc = kPc;
  SH4Context ctx{};
  for (u32 i = 0; i < 16; ++i) ctx.r[i] = 0x100u + i;
  ctx.pc = kPc;
  TypeParam f;
  f.enter(ctx, *rt);
  for (u32 i = 0; i < 16; ++i) f.r[i] = 0x200u + i;
  f.charge(7);
  f.fold_blocks();
  f.charge(7);  // one block folded out of the word, one counted in it
  // the same status read at one PC, again and again, until a read skips on
  u64 before = 0;
  for (int i = 0; i < 8 && rt->tick_cycles == before; ++i) {
    before = static_cast<u64>(f.base - f.left());
    load32(f, ctx, *rt, kSpgStatus);
  }
  ASSERT_GT(rt->tick_cycles, before) << "no read skipped ahead";
  EXPECT_EQ(f.left(), f.base - static_cast<i64>(rt->tick_cycles));
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(f.r[i], 0x200u + i) << "R" << i;
    EXPECT_EQ(ctx.r[i], 0x200u + i) << "R" << i;
  }
  EXPECT_EQ(f.pc, kPc);
  EXPECT_EQ(f.block, kPc);
  EXPECT_EQ(rt->blocks_entered, 2u);
  const u64 skipped = rt->tick_cycles;
  f.charge(3);
  f.store(ctx, *rt);
  EXPECT_EQ(rt->tick_cycles, skipped + 3);
  EXPECT_EQ(rt->blocks_entered, 3u);

  u32 d = 0;
  ASSERT_TRUE(f.ram_at(0x8C001000u, 4, d));
  store32(f, ctx, *rt, kMmucr, 1u);  // AT
  EXPECT_EQ(rt->mmu_translation_on, 1u);
  EXPECT_FALSE(f.ram_at(0x8C001000u, 4, d));
  store32(f, ctx, *rt, kMmucr, 0u);
  EXPECT_TRUE(f.ram_at(0x8C001000u, 4, d));

  // a fault reports the context: it holds the frame's registers and the
  // block's PC when the access throws
  f.r[6] = 0x6666u;
  f.pr = 0x8C0200B0u;
  dc_set_current_tick_context(&ctx);
  EXPECT_THROW(load32(f, ctx, *rt, 0xA4800000u), std::runtime_error);
  dc_set_current_tick_context(nullptr);
  EXPECT_EQ(ctx.r[6], 0x6666u);
  EXPECT_EQ(ctx.pr, 0x8C0200B0u);
  EXPECT_EQ(ctx.pc, kPc);
}

// The countdown and the block count share one word that holds only part of
// a long quantum: across many refills and the count's own width the machine
// still gets every block and cycle, and the tick comes on the cycle it is due.
TEST(FrameMemory, LongQuantumCountsEveryBlockAndCycle) {
  struct Case {
    u32 quantum, cost;
    u64 blocks;
  };
  const Case cases[] = {{1u << 20, 1, 100000}, {1u << 20, 3, 100000}, {4000000000u, 1, 70000},
                        {256, 7, 30},          {256, 7, 100},         {40000, 1, 100000}};
  auto rt = std::make_unique<DCRuntime>();
  for (const Case& c : cases) {
    rt->blocks_entered = 0;
    rt->tick_quantum = c.quantum;
    rt->tick_cycles = 5;
    SH4Context ctx{};
    Frame<kAll> f;
    f.enter(ctx, *rt);
    u64 cycles = 5, due_at = 0;
    for (u64 i = 0; i < c.blocks; ++i) {
      cycles += c.cost;
      if (f.charge(c.cost)) {
        due_at = i + 1;
        break;
      }
    }
    f.store(ctx, *rt);
    const u64 want_blocks = due_at ? due_at : c.blocks;
    EXPECT_EQ(rt->blocks_entered, want_blocks) << c.quantum << " cost " << c.cost;
    EXPECT_EQ(rt->tick_cycles, cycles) << c.quantum << " cost " << c.cost;
    // the tick is due exactly once the quantum is reached
    if (due_at) {
      EXPECT_GE(cycles, c.quantum);
      EXPECT_LT(cycles - c.cost, c.quantum);
    } else {
      EXPECT_LT(cycles, c.quantum);
    }
    // a reload goes on from what the machine holds
    f.load(ctx, *rt);
    EXPECT_EQ(f.left(), static_cast<i64>(c.quantum) - 1 - static_cast<i64>(cycles));
  }
}

// Two routines, the outer calling the inner directly, each charging blocks
// of three cycles: the countdown and the blocks go from frame to frame and
// back to the machine as one frame's write-back leaves them.
constexpr u64 kOuterBlocks = 30000, kInnerBlocks = 20000;
Countdown inner_routine(SH4Context& ctx, DCRuntime& rt, i64 word, i64 rest) {
  Frame<kAll> f;
  f.enter_counted(ctx, rt, word, rest);
  for (u64 i = 0; i < kInnerBlocks; ++i) f.charge(3);
  return f.hand_back(ctx, rt);
}
Countdown outer_routine(SH4Context& ctx, DCRuntime& rt, i64 word, i64 rest) {
  Frame<kAll> f;
  f.enter_counted(ctx, rt, word, rest);
  for (u64 i = 0; i < kOuterBlocks / 2; ++i) f.charge(3);
  call_direct_c(f, ctx, rt, 0x8C010100u, &inner_routine, 0x8C010004u);
  for (u64 i = 0; i < kOuterBlocks / 2; ++i) f.charge(3);
  return f.hand_back(ctx, rt);
}

TEST(FrameMemory, ACountdownHandedFromFrameToFrameCountsAsOneFrames) {
  for (const u32 quantum : {1u << 20, 4000000000u}) {
    auto one = std::make_unique<DCRuntime>(), two = std::make_unique<DCRuntime>();
    for (DCRuntime* rt : {one.get(), two.get()}) {
      rt->tick_quantum = quantum;
      rt->tick_cycles = 5;
      rt->direct_link_enabled = 1;
    }
    SH4Context a{}, b{};
    Frame<kAll> f;
    f.enter(a, *one);
    for (u64 i = 0; i < kOuterBlocks + kInnerBlocks; ++i) f.charge(3);
    f.store(a, *one);
    run_counted(b, *two, &outer_routine);
    EXPECT_EQ(one->blocks_entered, kOuterBlocks + kInnerBlocks) << quantum;
    EXPECT_EQ(two->blocks_entered, one->blocks_entered) << quantum;
    EXPECT_EQ(two->tick_cycles, one->tick_cycles) << quantum;
    EXPECT_EQ(two->tick_cycles, 5 + 3 * (kOuterBlocks + kInnerBlocks)) << quantum;
    EXPECT_EQ(two->direct_calls, 1u);
  }
}

// A write-back leaves the context with the frame's registers whatever the
// routine did in between: one changed and put back to what was loaded after an
// earlier write-back, one changed and kept, one never touched, and T.
TEST(FrameMemory, WriteBackLeavesTheFramesRegistersInTheContext) {
  auto rt = std::make_unique<DCRuntime>();
  SH4Context ctx{};
  for (u32 i = 0; i < 16; ++i) ctx.r[i] = 0x100u + i;
  ctx.sr = 0x700000F0u;
  ctx.pr = 0x8C001234u;
  Frame<kAll> f;
  f.enter(ctx, *rt);
  f.r[3] += 1;
  f.pr += 4;
  f.t = 1;
  f.store(ctx, *rt);
  EXPECT_EQ(ctx.r[3], 0x104u);
  EXPECT_EQ(ctx.pr, 0x8C001238u);
  EXPECT_EQ(ctx.sr, 0x700000F1u);
  // back to the loaded values, with no reload between the write-backs
  f.r[3] -= 1;
  f.pr -= 4;
  f.t = 0;
  f.r[5] = 7;
  f.store(ctx, *rt);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(ctx.r[i], i == 5 ? 7u : 0x100u + i) << "r" << i;
  EXPECT_EQ(ctx.pr, 0x8C001234u);
  EXPECT_EQ(ctx.sr, 0x700000F0u);
  // a reload takes what the context holds now
  ctx.r[5] = 9;
  f.load(ctx, *rt);
  f.r[5] += 1;
  f.store(ctx, *rt);
  EXPECT_EQ(ctx.r[5], 10u);
}

}  // namespace
