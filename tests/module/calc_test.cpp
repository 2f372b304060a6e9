// The integer test program run translated, interpreted, under qemu-sh4 and
// as a host program: every result word agrees, whatever call strategy the
// runtime's switches select.
#if defined(MLV_HAVE_TEST_MODULES)
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "guest_harness.h"
#include "runtime/dispatch/interp.h"
#include "tr_calc_ctx_decls.h"
#include "tr_calc_decls.h"
#include "tr_calc_noleaves_decls.h"
#include "tr_calc_pieces_decls.h"
#include "tr_calc_sync_decls.h"
#include "tr_calc_tickpath_decls.h"
#include "tr_calc_ticks_decls.h"
#include "tr_calc_uncounted_decls.h"

using namespace guest_harness;

namespace {

constexpr unsigned kWords = 12;

std::vector<u32> interpreted() {
  Machine m(tr_calc::kImage, tr_calc::kImageSize);
  m.run(kBase);
  return m.results(kWords);
}

struct Strategy {
  u8 direct;
  u8 inline_dispatch;
  u32 quantum;
};

std::vector<u32> run_translated(const Strategy& s, Machine& m, bool (*attach)(DCRuntime*) = &tr_calc::attach) {
  EXPECT_TRUE(attach(m.rt.get()));
  m.rt->direct_dispatch_requested = m.rt->direct_link_enabled = s.direct;
  m.rt->fast_dispatch_requested = m.rt->inline_dispatch_enabled = s.inline_dispatch;
  m.rt->tick_quantum = s.quantum;
  m.run(kBase);
  return m.results(kWords);
}

std::vector<u32> reference(const char* file) {
  std::ifstream f(std::string(MLV_CALC_REFERENCE_DIR) + "/" + file);
  std::vector<u32> out;
  std::string line;
  while (std::getline(f, line) && out.size() < kWords) out.push_back(static_cast<u32>(std::stoul(line, nullptr, 16)));
  return out;
}

}  // namespace

TEST(TranslatedCalc, InterpreterAgreesWithQemuAndHost) {
  const std::vector<u32> interp = interpreted();
  const std::vector<u32> qemu = reference("calc_qemu.txt");
  const std::vector<u32> host = reference("calc_host.txt");
  // the build records both; an empty pair means that step is broken
  ASSERT_FALSE(qemu.empty() && host.empty()) << "no reference results in " << MLV_CALC_REFERENCE_DIR;
  if (!qemu.empty()) {
    EXPECT_EQ(interp, qemu);
  }
  if (!host.empty()) {
    EXPECT_EQ(interp, host);
  }
  EXPECT_EQ(interp[0], 6765u);
  EXPECT_EQ(interp[1], 303u);
  EXPECT_EQ(interp[9], 111u);
}

class TranslatedCalcStrategy : public ::testing::TestWithParam<Strategy> {};

TEST_P(TranslatedCalcStrategy, ResultWordsMatchTheInterpreter) {
  Machine m(tr_calc::kImage, tr_calc::kImageSize);
  EXPECT_EQ(run_translated(GetParam(), m), interpreted());
}

INSTANTIATE_TEST_SUITE_P(Switches, TranslatedCalcStrategy,
                         ::testing::Values(Strategy{1, 1, 256}, Strategy{0, 0, 256}, Strategy{1, 0, 1},
                                           Strategy{0, 1, 0}, Strategy{1, 1, 100000}));

// The module with registers, T and the cycle countdown in host locals against
// the one that keeps them in the context: the same ticks at the same blocks
// (the profile samples the current block at every tick), the same counts and
// the same machine afterwards, at every tick quantum; with the tick in every
// block, with every routine's one tick path, with every routine written as
// functions of two blocks each, with no countdown handed from routine to
// routine, with every routine's one tick path keeping the context's
// registers current, with the tick path that goes back into the block
// through a switch in every routine that does not hand its countdown back,
// and with no leaf written into its callers (the first form writes the
// walk's step into its loop).
TEST(TranslatedCalc, RegistersInLocalsKeepEveryTickAndCount) {
  const struct {
    const char* what;
    bool (*attach)(DCRuntime*);
  } forms[] = {{"tick in every block", &tr_calc::attach},
               {"one tick path per routine", &tr_calc_ticks::attach},
               {"routines in pieces of two blocks", &tr_calc_pieces::attach},
               {"no countdown handed over", &tr_calc_uncounted::attach},
               {"one tick path, context kept current", &tr_calc_sync::attach},
               {"one tick path going back through a switch", &tr_calc_tickpath::attach},
               {"no leaf written into its callers", &tr_calc_noleaves::attach}};
  for (const auto& form : forms)
    for (const u32 quantum : {1u, 7u, 256u, 100000u}) {
      SCOPED_TRACE(form.what);
      SCOPED_TRACE(quantum);
      Machine locals(tr_calc::kImage, tr_calc::kImageSize), context(tr_calc::kImage, tr_calc::kImageSize);
      for (Machine* m : {&locals, &context}) {
        m->rt->perf_enabled = 1;
        m->rt->perf_stride = 1;
        m->rt->perf_countdown = 1;
      }
      const Strategy s{1, 1, quantum};
      const std::vector<u32> a = run_translated(s, locals, form.attach);
      const std::vector<u32> b = run_translated(s, context, &tr_calc_ctx::attach);
      EXPECT_EQ(a, interpreted());
      EXPECT_EQ(a, b);
      const DCRuntime &l = *locals.rt, &c = *context.rt;
      // (a quantum beyond what one countdown word holds ticks a few times only)
      EXPECT_GT(l.ticks, quantum < 1000 ? 10u : 1u);
      EXPECT_EQ(l.ticks, c.ticks);
      EXPECT_EQ(l.blocks_entered, c.blocks_entered);
      EXPECT_EQ(l.tick_cycles, c.tick_cycles);
      EXPECT_EQ(l.sh4_cycles, c.sh4_cycles);
      EXPECT_EQ(l.perf_hot_pcs, c.perf_hot_pcs);
      EXPECT_EQ(l.direct_calls, c.direct_calls);
      EXPECT_EQ(l.direct_tail_jumps, c.direct_tail_jumps);
      EXPECT_EQ(l.dispatch_hint_hits, c.dispatch_hint_hits);
      EXPECT_EQ(l.dispatch_hint_misses, c.dispatch_hint_misses);
      EXPECT_EQ(l.dispatch_cache_hits + l.dispatch_cache_misses, c.dispatch_cache_hits + c.dispatch_cache_misses);
      EXPECT_EQ(std::memcmp(&locals.ctx, &context.ctx, sizeof locals.ctx), 0);
    }
}

TEST(TranslatedCalc, DirectLinkingCountsDirectCalls) {
  Machine m(tr_calc::kImage, tr_calc::kImageSize);
  run_translated({1, 0, 256}, m);
  EXPECT_GT(m.rt->direct_calls + m.rt->direct_tail_jumps, 0u);
  EXPECT_EQ(m.rt->direct_fallbacks, 0u);
  EXPECT_GT(m.rt->dispatch_hint_hits, 0u);
  EXPECT_EQ(m.rt->dispatch_hint_misses, 0u);
}

TEST(TranslatedCalc, WithoutDirectLinkingKnownTargetsFallBack) {
  Machine m(tr_calc::kImage, tr_calc::kImageSize);
  run_translated({0, 0, 256}, m);
  EXPECT_EQ(m.rt->direct_calls, 0u);
  EXPECT_GT(m.rt->direct_fallbacks, 0u);
  EXPECT_EQ(m.rt->dispatch_hint_hits, 0u);
  EXPECT_GT(m.rt->dispatch_hint_misses, 0u);
  EXPECT_EQ(m.rt->dispatch_inline_hits, 0u);
  EXPECT_GT(m.rt->dispatch_inline_misses, 0u);
}

TEST(TranslatedCalc, InlineProbeServesCallsThroughFunctionPointers) {
  Machine m(tr_calc::kImage, tr_calc::kImageSize);
  run_translated({1, 1, 256}, m);
  EXPECT_GT(m.rt->dispatch_inline_hits, 0u);
  EXPECT_LE(m.rt->dispatch_inline_hits, m.rt->dispatch_fast_hits);
}

TEST(TranslatedCalc, NothingFallsToTheInterpreter) {
  Machine m(tr_calc::kImage, tr_calc::kImageSize);
  run_translated({1, 1, 256}, m);
  for (const auto& [addr, fn] : m.rt->target_map) EXPECT_NE(fn, &dc_sh4_interp_function) << std::hex << addr;
  EXPECT_EQ(dc_sh4_interp_stats(*m.rt).calls, 0u);
}

TEST(TranslatedCalc, EveryRegisteredAddressReachesARoutineHoldingIt) {
  Machine m(tr_calc::kImage, tr_calc::kImageSize);
  ASSERT_TRUE(tr_calc::attach(m.rt.get()));
  // A routine entered at one of its block starts runs from there: the entry
  // of program_main's caller, entered at its return point, returns at once.
  const u32 ret = 0x8C01000Cu;
  ASSERT_NE(m.routine_at(ret), nullptr);
  m.ctx.r[15] = kStack - 4;
  m.set_word(kStack - 4, kHostSentinel);
  m.run(ret);
  EXPECT_EQ(m.ctx.r[15], kStack);
  EXPECT_EQ(m.rt->blocks_entered, 1u);
}
#endif
