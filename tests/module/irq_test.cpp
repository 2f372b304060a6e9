// An interrupt accepted in a block prologue of a translated callee: the
// translated callers unwind, the translated handler runs and returns by RTE,
// and the interrupted block runs again from its start.
#if defined(MLV_HAVE_TEST_MODULES)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest_harness.h"
#include "tr_irq_branch_leaf_called_decls.h"
#include "tr_irq_branch_leaf_decls.h"
#include "tr_irq_branch_leaf_plain_decls.h"
#include "tr_irq_decls.h"
#include "tr_irq_jump_leaf_called_decls.h"
#include "tr_irq_jump_leaf_decls.h"
#include "tr_irq_jump_leaf_plain_decls.h"
#include "tr_irq_leaf_called_decls.h"
#include "tr_irq_leaf_decls.h"

using namespace guest_harness;

namespace {

constexpr u32 kCount = 0x8C0F0000u;
constexpr u32 kSpinBlock = 0x8C010028u;  // the worker's countdown loop

// An interrupt program, translated with the given attach, or interpreted.
struct IrqMachine : Machine {
  IrqMachine(const unsigned char* image, u32 size, bool (*attach)(DCRuntime*)) : Machine(image, size) {
    if (attach) {
      EXPECT_TRUE(attach(rt.get()));
    }
    rt->tick_quantum = 1;
    rt->direct_dispatch_requested = rt->direct_link_enabled = 1;
    rt->holly_irq_masks[6] = 0x8u;    // level 6
    rt->holly_irq_pending[0] = 0x8u;  // pending from the start, masked by SR.IMASK = 15
  }
  // the first program
  explicit IrqMachine(bool translate)
      : IrqMachine(tr_irq::kImage, tr_irq::kImageSize, translate ? &tr_irq::attach : nullptr) {}
};

// The programs with a leaf the interrupt is accepted in: the main loop calls
// it, or calls a routine that jumps to it through a register or branches to
// it (the leaf lying before that routine's start); each translated
// with the leaf written in where it is called or jumped to, and without (and
// the jumping and the branching routine also on the machine's countdown).
struct LeafProgram {
  const char* what;
  const unsigned char* image;
  u32 size;
  bool (*written_in)(DCRuntime*);
  bool (*called)(DCRuntime*);
  u32 leaf;
  bool (*plain)(DCRuntime*) = nullptr;
};
const LeafProgram kLeafPrograms[] = {
    {"called", tr_irq_leaf::kImage, tr_irq_leaf::kImageSize, &tr_irq_leaf::attach, &tr_irq_leaf_called::attach,
     0x8C010032u},
    {"jumped to", tr_irq_jump_leaf::kImage, tr_irq_jump_leaf::kImageSize, &tr_irq_jump_leaf::attach,
     &tr_irq_jump_leaf_called::attach, 0x8C01003Cu, &tr_irq_jump_leaf_plain::attach},
    {"branched to", tr_irq_branch_leaf::kImage, tr_irq_branch_leaf::kImageSize, &tr_irq_branch_leaf::attach,
     &tr_irq_branch_leaf_called::attach, 0x8C010022u, &tr_irq_branch_leaf_plain::attach},
};

// The program from its entry to the accepted interrupt, where the dispatch
// returns with the handler's address.
void run_to_the_interrupt(IrqMachine& m) {
  m.ctx.pc = kBase;
  m.ctx.pr = kHostSentinel;
  call_recompiled(m.ctx, *m.rt, kBase);
  EXPECT_EQ(m.rt->exception_taken, 1u);
  EXPECT_EQ(m.ctx.pc, 0x8C011600u);
}

}  // namespace

// The interrupt accepted at the entry of a leaf that the translator writes
// into its caller, or into the routine that jumps or branches to it: the
// leaf's block is the one interrupted (before it has run), the callers unwind, the handler
// returns into the leaf's own routine and the program ends as the interpreter
// ends it; the same with the leaf called, and with the same counts (the
// dispatch cache's for the jump, the blocks, cycles and ticks, the trace
// records) as the leaf called has, with direct links and without them.
TEST(TranslatedInterrupt, AcceptedAtTheEntryOfALeafWrittenIntoItsCaller) {
  for (const LeafProgram& p : kLeafPrograms) {
    for (const int run : {0, 1, 2}) {
      const bool trace = run == 1, direct = run != 2;
      SCOPED_TRACE(std::string(p.what) + (trace ? ", trace ring on" : "") + (direct ? "" : ", no direct links"));
      std::vector<std::vector<u64>> counts;
      for (auto* attach : {p.written_in, p.called, p.plain}) {
        if (!attach) continue;
        SCOPED_TRACE(attach == p.written_in ? "leaf written in" : attach == p.called ? "leaf called" : "plain");
        IrqMachine t(p.image, p.size, attach);
        IrqMachine i(p.image, p.size, nullptr);
        t.rt->direct_dispatch_requested = t.rt->direct_link_enabled = direct;
        // the jump's cache path, which the leaf written in takes the place of
        t.rt->fast_dispatch_requested = t.rt->inline_dispatch_enabled = 1;
        t.rt->dispatch_patch_free = 1;
        t.rt->trace_ring_enabled = trace;
        ASSERT_NE(t.routine_at(p.leaf), nullptr);
        run_to_the_interrupt(t);
        EXPECT_EQ(t.ctx.spc, p.leaf);
        EXPECT_EQ(t.ctx.r_bank[5], 4u);  // R5 of the interrupted bank: four calls done, the fifth not begun
        EXPECT_EQ(t.rt->cur_block_pc, 0x8C011600u);
        while (t.ctx.pc != kHostSentinel) {
          t.rt->exception_taken = 0;
          call_recompiled(t.ctx, *t.rt, t.ctx.pc);
        }
        i.run(kBase);
        EXPECT_EQ(t.ctx.r[0], 200u);
        EXPECT_EQ(t.ctx.r[5], 200u);
        EXPECT_EQ(t.ctx.r[6], 600u);
        EXPECT_EQ(t.word(kCount), 1u);
        EXPECT_EQ(t.rt->holly_irq_accepts, 1u);
        for (const u32 n : {0u, 1u, 2u, 5u, 6u, 7u, 15u}) EXPECT_EQ(t.ctx.r[n], i.ctx.r[n]) << "R" << n;
        EXPECT_EQ(t.ctx.spc, i.ctx.spc);
        EXPECT_EQ(t.ctx.ssr, i.ctx.ssr);
        EXPECT_EQ(t.ctx.sr, i.ctx.sr);
        EXPECT_EQ(t.word(kCount), i.word(kCount));
        const DCRuntime& rt = *t.rt;
        counts.push_back({rt.dispatch_cache_hits, rt.dispatch_cache_misses, rt.dispatch_fast_hits,
                          rt.dispatch_hint_hits, rt.direct_calls, rt.direct_tail_jumps, rt.direct_fallbacks,
                          rt.blocks_entered, rt.sh4_cycles, rt.ticks, rt.trace_ring_total});
      }
      for (std::size_t k = 1; k < counts.size(); ++k) EXPECT_EQ(counts[0], counts[k]);
      if (p.written_in == &tr_irq_jump_leaf::attach && direct) {
        EXPECT_GT(counts[0][0], 190u) << "the jumps after the first take the cache path";
      }
      if (p.written_in == &tr_irq_branch_leaf::attach) {
        if (direct) {
          EXPECT_EQ(counts[0][5], 200u) << "every branch to the leaf is a direct tail jump";
        } else {
          EXPECT_EQ(counts[0][6], 400u) << "the calls and the branches go to the dispatcher";
        }
      }
    }
  }
}

TEST(TranslatedInterrupt, HandlerRunsOnceAndTheProgramCompletes) {
  IrqMachine m(true);
  m.run(kBase);
  EXPECT_EQ(m.ctx.r[0], 200u);
  EXPECT_EQ(m.word(kCount), 1u);
  EXPECT_EQ(m.ctx.r[5], 200u);
  EXPECT_EQ(m.ctx.r[6], 10u);
  EXPECT_EQ(m.rt->holly_irq_accepts, 1u);
  EXPECT_EQ(m.ctx.spc, kSpinBlock);
  EXPECT_EQ(m.ctx.sr & 0xF0u, 0xF0u);
}

TEST(TranslatedInterrupt, SameResultAsTheInterpreter) {
  IrqMachine t(true), i(false);
  t.run(kBase);
  i.run(kBase);
  EXPECT_EQ(t.ctx.r[0], i.ctx.r[0]);
  EXPECT_EQ(t.ctx.r[5], i.ctx.r[5]);
  EXPECT_EQ(t.ctx.r[6], i.ctx.r[6]);
  EXPECT_EQ(t.word(kCount), i.word(kCount));
}

TEST(TranslatedInterrupt, AcceptanceUnwindsBeforeTheBlockRuns) {
  IrqMachine m(true);
  run_to_the_interrupt(m);
  EXPECT_EQ(m.ctx.spc, kSpinBlock);
  EXPECT_EQ(m.rt->tick_cycles, 0u);
  EXPECT_EQ(m.ctx.r_bank[3], 4u);  // R3 of the interrupted bank: the loop has not counted yet
  EXPECT_NE(m.routine_at(0x8C011600u), nullptr);
  // The handler returns to the interrupted block, which is charged again.
  const u64 blocks = m.rt->blocks_entered;
  m.rt->exception_taken = 0;
  call_recompiled(m.ctx, *m.rt, m.ctx.pc);
  EXPECT_EQ(m.ctx.pc, kSpinBlock);
  EXPECT_EQ(m.word(kCount), 1u);
  m.rt->exception_taken = 0;
  call_recompiled(m.ctx, *m.rt, m.ctx.pc);
  EXPECT_GT(m.rt->blocks_entered, blocks + 4);
  EXPECT_EQ(m.ctx.r[3], 0u);
}
#endif
