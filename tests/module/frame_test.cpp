// The routine frame on the frame test program: entry selection, block costs
// and counts, a jump table, a routine entered one instruction in, a branch
// to itself and the operations that end the run.
#if defined(MLV_HAVE_TEST_MODULES)
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "guest_harness.h"
#include "runtime/core/memory/memory.h"
#include "tr_frame_decls.h"
#include "tr_frame_nojumps_decls.h"
#include "tr_frame_reenter_decls.h"
#include "tr_frame_sync_decls.h"
#include "tr_frame_sync_reenter_decls.h"

using namespace guest_harness;

namespace {

constexpr u32 kTableHolder = 0x8C010100u;
constexpr u32 kTable = 0x8C010110u;

struct FrameMachine : Machine {
  explicit FrameMachine(bool translate = true, bool (*attach)(DCRuntime*) = &tr_frame::attach)
      : Machine(tr_frame::kImage, tr_frame::kImageSize) {
    if (translate) {
      EXPECT_TRUE(attach(rt.get()));
    }
    rt->tick_quantum = 100000;
    dc_write_fpscr(ctx, 0);
    ctx.fr_bank[0][4] = 0x40000000u;  // FR4 = 2.0
  }
  u32 table_target(unsigned i) const {
    u16 w;
    std::memcpy(&w, rt->ram.data() + ((kTable + 2 * i) & 0xFFFFFFu), 2);
    return kTable + static_cast<u32>(static_cast<int16_t>(w));
  }
};

float fr(const Machine& m, unsigned n) {
  float f;
  std::memcpy(&f, &m.ctx.fr_bank[0][n], 4);
  return f;
}

}  // namespace

// The same program with every routine written as one that starts its
// function again after a tick and for a jump through a register, and both
// keeping the context's registers current.
constexpr struct {
  const char* what;
  bool (*attach)(DCRuntime*);
} kForms[] = {{"jump path in the routine", &tr_frame::attach},
              {"function started again", &tr_frame_reenter::attach},
              {"context kept current", &tr_frame_sync::attach},
              {"context kept current, function started again", &tr_frame_sync_reenter::attach},
              {"jumps on the machine's countdown", &tr_frame_nojumps::attach}};

// A read that faults after the routine has changed registers, one of them the
// stack pointer by a push, and the same read in the slot of a call (which has
// set PR): the context the fault leaves is the interpreter's, in every form.
TEST(TranslatedFrame, AFaultLeavesTheRegistersOfTheInstructionsBeforeIt) {
  constexpr u32 kUnmapped = 0xA2000000u;
  for (const u32 entry : {0x8C010400u, 0x8C010410u}) {
    FrameMachine interpreted(false);
    std::vector<FrameMachine*> all{&interpreted};
    std::vector<std::unique_ptr<FrameMachine>> translated;
    for (const auto& form : kForms) {
      translated.push_back(std::make_unique<FrameMachine>(true, form.attach));
      all.push_back(translated.back().get());
    }
    for (FrameMachine* m : all) {
      for (u32 n = 0; n < 16; ++n) m->ctx.r[n] = 0x100u * n;
      m->ctx.r[4] = kUnmapped;
      m->ctx.r[15] = 0x8C0F0000u;
      try {
        m->run(entry);
        ADD_FAILURE() << "the read did not fault";
      } catch (const std::runtime_error&) {
      }
    }
    if (entry == 0x8C010400u) {
      EXPECT_EQ(interpreted.ctx.r[1], 9u);
      EXPECT_EQ(interpreted.ctx.r[2], 0x203u);
      EXPECT_EQ(interpreted.ctx.r[15], 0x8C0EFFFCu);
      EXPECT_EQ(interpreted.word(0x8C0EFFFCu), 0x300u);
    } else {
      EXPECT_EQ(interpreted.ctx.r[1], 6u);
      EXPECT_EQ(interpreted.ctx.pr, 0x8C010416u);
    }
    for (std::size_t i = 0; i < translated.size(); ++i) {
      SCOPED_TRACE(kForms[i].what);
      SCOPED_TRACE(entry);
      const SH4Context& t = translated[i]->ctx;
      const SH4Context& in = interpreted.ctx;
      for (u32 n = 0; n < 16; ++n) EXPECT_EQ(t.r[n], in.r[n]) << "r" << n;
      EXPECT_EQ(t.pr, in.pr);
      EXPECT_EQ(t.sr, in.sr);
      EXPECT_EQ(t.pc, in.pc);
      EXPECT_EQ(translated[i]->word(0x8C0EFFFCu), interpreted.word(0x8C0EFFFCu));
    }
  }
}

TEST(TranslatedFrame, JumpToOwnStartLoopsWithoutTheDispatcher) {
  for (const auto& form : kForms)
    for (const u32 quantum : {1u, 3u, 100000u}) {
      SCOPED_TRACE(form.what);
      SCOPED_TRACE(quantum);
      FrameMachine m(true, form.attach);
      m.rt->tick_quantum = quantum;
      m.ctx.r[2] = 5;
      m.run(0x8C010000u);
      EXPECT_EQ(m.ctx.r[2], 0u);
      EXPECT_EQ(m.ctx.r[3], 7u);  // the routine the last jump left for ran
      // one dispatch from the host and one for the jump that leaves
      EXPECT_EQ(m.rt->dispatch_cache_hits + m.rt->dispatch_cache_misses, 2u);
      // the same blocks, cycles, ticks and machine in both forms
      FrameMachine ref;
      ref.rt->tick_quantum = quantum;
      ref.ctx.r[2] = 5;
      ref.run(0x8C010000u);
      if (quantum < 100) {
        EXPECT_GT(m.rt->ticks, 0u);
      }
      EXPECT_EQ(m.rt->blocks_entered, ref.rt->blocks_entered);
      EXPECT_EQ(m.rt->tick_cycles, ref.rt->tick_cycles);
      EXPECT_EQ(m.rt->sh4_cycles, ref.rt->sh4_cycles);
      EXPECT_EQ(m.rt->ticks, ref.rt->ticks);
      EXPECT_EQ(std::memcmp(&m.ctx, &ref.ctx, sizeof m.ctx), 0);
    }
}

// The jump that leaves for the routine its literal names, taken inline once
// the dispatch cache holds that routine, counts and traces as the
// dispatcher's cache path does; with a patch library's address possible, or
// another value in the register, the dispatcher takes it.
TEST(TranslatedFrame, AJumpOutInlineIsTheDispatchersCachePath) {
  constexpr u32 kLeaveLiteral = 0x8C010014u;
  for (const bool other_value : {false, true}) {
    SCOPED_TRACE(other_value);
    auto run_twice = [&](bool patch_free, bool (*attach)(DCRuntime*) = &tr_frame::attach) {
      auto m = std::make_unique<FrameMachine>(true, attach);
      m->rt->fast_dispatch_requested = m->rt->direct_dispatch_requested = 1;
      m->rt->trace_ring_enabled = 1;
      if (other_value) dc_write32(*m->rt, kLeaveLiteral, m->table_target(0));
      for (int i = 0; i < 2; ++i) {
        m->ctx.r[2] = 1;
        m->run(0x8C010000u);
        if (!patch_free) m->rt->dispatch_patch_free = 0;
      }
      return m;
    };
    const auto inl = run_twice(true);
    EXPECT_EQ(inl->ctx.r[3], other_value ? 0u : 7u);
    EXPECT_EQ(inl->rt->dispatch_cache_hits, 2u);  // the second run's dispatch and jump (the first run's missed)
    // the dispatcher's path, and the jump on the machine's countdown
    for (const auto& ref : {run_twice(false), run_twice(true, &tr_frame_nojumps::attach)}) {
      EXPECT_EQ(inl->rt->dispatch_cache_hits, ref->rt->dispatch_cache_hits);
      EXPECT_EQ(inl->rt->dispatch_fast_hits, ref->rt->dispatch_fast_hits);
      EXPECT_EQ(inl->rt->dispatch_cache_misses, ref->rt->dispatch_cache_misses);
      EXPECT_EQ(inl->rt->blocks_entered, ref->rt->blocks_entered);
      EXPECT_EQ(inl->rt->tick_cycles, ref->rt->tick_cycles);
      EXPECT_EQ(inl->rt->trace_ring_total, ref->rt->trace_ring_total);
      EXPECT_EQ(std::memcmp(inl->rt->trace_ring, ref->rt->trace_ring, sizeof ref->rt->trace_ring), 0);
      EXPECT_EQ(std::memcmp(&inl->ctx, &ref->ctx, sizeof ref->ctx), 0);
    }
  }
}

TEST(TranslatedFrame, TableEntryRunsTheHoldingRoutinesOwnBlocks) {
  FrameMachine m;
  m.ctx.r[4] = 3;
  m.run(kTableHolder);
  EXPECT_EQ(m.rt->blocks_entered, 8u);  // two blocks, then five FMUL blocks and the last run
  EXPECT_EQ(m.rt->tick_cycles, 3u + 6u + 1u + 1u + 1u + 1u + 1u + 5u);
  EXPECT_EQ(fr(m, 0), std::ldexp(1.0f, 96));
  FrameMachine interp(false);
  interp.ctx.r[4] = 3;
  interp.run(kTableHolder);
  EXPECT_EQ(interp.ctx.fr_bank[0][0], m.ctx.fr_bank[0][0]);
}

TEST(TranslatedFrame, DispatchToATableTargetRunsItsOwnRoutine) {
  FrameMachine m;
  const u32 t3 = m.table_target(3);
  ASSERT_NE(m.routine_at(t3), m.routine_at(kTableHolder));
  m.run(t3);
  EXPECT_EQ(m.rt->blocks_entered, 1u);
  EXPECT_EQ(m.rt->tick_cycles, 10u);
  EXPECT_EQ(m.ctx.pc, kHostSentinel);
}

TEST(TranslatedFrame, CascadeCostsFollowTheBlockRules) {
  FrameMachine probe;
  struct Case {
    unsigned index;
    u64 cycles;
  } cases[] = {{0, 3}, {1, 4}, {2, 5}, {3, 10}, {4, 9}, {8, 5}, {9, 11}, {16, 4}};
  for (const Case& c : cases) {
    FrameMachine m;
    m.run(probe.table_target(c.index));
    EXPECT_EQ(m.rt->tick_cycles, c.cycles) << "entry " << c.index;
    EXPECT_EQ(m.rt->blocks_entered, 1u) << "entry " << c.index;
  }
}

TEST(TranslatedFrame, UnknownTableValueLeavesThroughTheDispatcher) {
  FrameMachine m;
  const u32 out = 0x8C010100u + 0x6Au;  // jt_out: after the cascade
  ASSERT_NE(m.routine_at(out), nullptr);
  m.set_half(kTable, static_cast<u16>(out - kTable));
  m.ctx.r[4] = 0;
  m.run(kTableHolder);
  EXPECT_EQ(m.ctx.r[0], 0xFFFFFFFFu);
  EXPECT_EQ(m.rt->dispatch_cache_hits + m.rt->dispatch_cache_misses, 2u);
}

TEST(TranslatedFrame, SecondEntryWinsTheSharedBlocks) {
  FrameMachine m;
  GuestRoutineFn a = m.routine_at(0x8C010200u), b = m.routine_at(0x8C010202u);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(m.routine_at(0x8C010208u), b);  // the loop head both contain
  EXPECT_EQ(m.routine_at(0x8C01020Eu), b);  // the fall-through after the loop
}

TEST(TranslatedFrame, OverlappingRoutinesChargeTheirOwnFirstBlocks) {
  for (u32 entry : {0x8C010200u, 0x8C010202u}) {
    FrameMachine m;
    m.run(entry);
    EXPECT_EQ(m.ctx.r[0], 15u);
    EXPECT_EQ(m.rt->tick_cycles, (entry == 0x8C010200u ? 4u : 3u) + 5u * 3u + 4u) << std::hex << entry;
    EXPECT_EQ(m.rt->blocks_entered, 7u);
  }
}

TEST(TranslatedFrame, UnknownEntryPcStartsAtTheFirstBlock) {
  FrameMachine m;
  m.ctx.pc = 0x8C010204u;  // inside the first block
  m.ctx.pr = kHostSentinel;
  tr_frame::r_8C010202(m.ctx, *m.rt);
  EXPECT_EQ(m.ctx.r[0], 15u);
  EXPECT_EQ(m.rt->blocks_entered, 7u);
}

struct SpinCase {
  u32 quantum;
  u64 turns;
  u64 first_tick;
};

class TranslatedSelfSpin : public ::testing::TestWithParam<SpinCase> {};

TEST_P(TranslatedSelfSpin, OnlyAnAcceptedInterruptEndsIt) {
  FrameMachine m;
  m.rt->tick_quantum = GetParam().quantum;
  m.ctx.sr = 0x40000000u;
  m.ctx.vbr = 0x8C020000u;
  m.rt->holly_irq_masks[6] = 0x8u;
  m.rt->holly_irq_pending[0] = 0x8u;
  m.ctx.pc = 0x8C010300u;
  call_recompiled(m.ctx, *m.rt, 0x8C010300u);
  EXPECT_EQ(m.rt->blocks_entered, GetParam().turns);
  EXPECT_EQ(m.rt->tick_cycles, 0u);
  EXPECT_EQ(m.rt->ticks, 1u);
  EXPECT_EQ(m.rt->sh4_cycles, GetParam().first_tick);
  EXPECT_EQ(m.ctx.spc, 0x8C010300u);
  EXPECT_EQ(m.ctx.pc, 0x8C020600u);
  EXPECT_EQ(m.rt->exception_taken, 1u);
}

INSTANTIATE_TEST_SUITE_P(Quanta, TranslatedSelfSpin,
                         ::testing::Values(SpinCase{1, 1, 2}, SpinCase{0, 1, 2}, SpinCase{100, 50, 100},
                                           SpinCase{101, 51, 102}));

// TRAPA is the interpreter's: the translated block before it charges its own
// instruction, then the dispatcher's interpreter enters the general vector.
TEST(TranslatedFrame, TrapaIsHandedToTheInterpreter) {
  FrameMachine m;
  ASSERT_NE(m.routine_at(0x8C010310u), nullptr);
  m.ctx.vbr = 0x8C000000u;
  m.ctx.sr = 0x400000F0u;
  m.ctx.pc = 0x8C010310u;
  m.ctx.pr = kHostSentinel;
  call_recompiled(m.ctx, *m.rt, 0x8C010310u);
  EXPECT_EQ(m.rt->exception_taken, 1);
  EXPECT_EQ(m.ctx.r_bank[0], 1u);  // the exception switched to bank 1
  EXPECT_EQ(m.ctx.pc, 0x8C000100u);
  EXPECT_EQ(m.ctx.spc, 0x8C010314u);
  EXPECT_EQ(m.ctx.ssr, 0x400000F0u);
  EXPECT_EQ(dc_read32(*m.rt, 0xFF000020u), 5u << 2);
  EXPECT_EQ(m.rt->blocks_entered, 2u);  // the translated block, then the interpreter's entry
  // mov #1,r0 translated; the interpreter's empty entry block and its TRAPA
  EXPECT_EQ(m.rt->tick_cycles, 1u + 1u + 1u);
}

TEST(TranslatedFrame, SinglePrecisionOnlyInstructionStopsInDoublePrecision) {
  FrameMachine m;
  const u32 t0 = m.table_target(0);
  dc_write_fpscr(m.ctx, 0x00080000u);
  m.ctx.fr_bank[0][0] = 0x12345678u;
  try {
    m.run(t0);
    FAIL() << "FLDI1 ran in double precision";
  } catch (const std::runtime_error& e) {
    char want[96];
    std::snprintf(want, sizeof want, "Unimplemented DCIR/SH-4 operation at 0x%08X: FLDI1 requires FPSCR.PR=0", t0 + 2);
    EXPECT_STREQ(e.what(), want);
  }
  EXPECT_EQ(m.ctx.fr_bank[0][0], 0x12345678u);
}

TEST(TranslatedFrame, QuantumZeroTicksEveryBlock) {
  FrameMachine m;
  m.rt->tick_quantum = 0;
  m.run(0x8C010202u);
  EXPECT_EQ(m.rt->ticks, m.rt->blocks_entered);
  EXPECT_EQ(m.rt->sh4_cycles, 3u + 5u * 3u + 4u);
}
#endif
