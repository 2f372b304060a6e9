// Display-list packets through the store queues: fused, unfused and
// interpreted runs stage the same packets with the same tags, guest PCs and
// list-end interrupt.
#if defined(MLV_HAVE_TEST_MODULES)
#include <gtest/gtest.h>

#include "guest_harness.h"
#include "runtime/pvr/ta/ta_intake.h"
#include "tr_sq_decls.h"
#include "tr_sq_plain_decls.h"

using namespace guest_harness;

namespace {

// Puts one guest program through three execution modes and compares the packets, tags and counters
// left in the runtime. SqRun does everything in its constructor, so the tests only read finished
// state. The first test fixes exact values for the fused run, and the second uses that run as the
// reference for the other two. The last test runs no guest code and checks only how attach counts.
enum class Mode { Fused, Plain, Interpreted };

// Interpreted attaches neither module. Attaching and setting the runtime fields must precede
// run(), since the guest executes there.
struct SqRun : Machine {
  explicit SqRun(Mode mode) : Machine(tr_sq::kImage, tr_sq::kImageSize) {
    if (mode == Mode::Fused) {
      EXPECT_TRUE(tr_sq::attach(rt.get()));
    }
    if (mode == Mode::Plain) {
      EXPECT_TRUE(tr_sq_plain::attach(rt.get()));
    }
    rt->qacr[0] = rt->qacr[1] = 0x10;
    rt->ta_provenance_enabled = 1;
    rt->perf_enabled = 1;
    run(kBase);
  }
};

// Copying with memcpy avoids alignment and aliasing trouble. The index is unchecked, so callers
// assert the stream size first.
u32 word0(const DCRuntime& rt, std::size_t i) {
  u32 w;
  std::memcpy(&w, rt.ta_stream[i].bytes, 4);
  return w;
}

}  // namespace

TEST(TranslatedStoreQueues, FusedRunStagesTheProgramsPackets) {
  SqRun r(Mode::Fused);
  ASSERT_EQ(r.rt->ta_stream.size(), 4u);
  EXPECT_EQ(r.rt->ta_stream_tags, (std::vector<u8>{0x01, 0x41, 0xC1, 0x01}));
  EXPECT_EQ(word0(*r.rt, 0), 0x80000000u);
  EXPECT_EQ(word0(*r.rt, 1), 0xE0000000u);
  EXPECT_EQ(word0(*r.rt, 2), 0xF0000000u);
  u32 w7;
  // Bytes 28 to 31 are the last long of a 32-byte packet, so this shows the tail arrived too.
  std::memcpy(&w7, r.rt->ta_stream[0].bytes + 28, 4);
  EXPECT_EQ(w7, 7u);
  EXPECT_EQ(r.rt->ta_provenance.size(), 4u);
  EXPECT_EQ(r.rt->holly_irq_pending[0] & 0x80u, 0x80u);
  TAIntakeCounters c{*r.rt};
  EXPECT_EQ(c.list_end_irqs(), 1u);
  EXPECT_EQ(r.rt->ta_list_state[0], 0u);
  EXPECT_EQ(r.rt->ta_list_state[1], 7u);
  EXPECT_EQ(c.sq_fused_packets(), 4u);
  EXPECT_EQ(c.sq_fused_fallbacks(), 0u);
  EXPECT_EQ(r.rt->fused_sq_ta_sites, 4u);
  // the store at queue offset 61 was dropped
  EXPECT_EQ(r.rt->sq[61], 0u);
}

TEST(TranslatedStoreQueues, FusedPlainAndInterpretedStageTheSameStream) {
  SqRun fused(Mode::Fused), plain(Mode::Plain), interp(Mode::Interpreted);
  for (const SqRun* r : {&plain, &interp}) {
    ASSERT_EQ(r->rt->ta_stream.size(), fused.rt->ta_stream.size());
    for (std::size_t i = 0; i < fused.rt->ta_stream.size(); ++i)
      EXPECT_EQ(std::memcmp(r->rt->ta_stream[i].bytes, fused.rt->ta_stream[i].bytes, 32), 0) << "packet " << i;
    EXPECT_EQ(r->rt->ta_stream_tags, fused.rt->ta_stream_tags);
    EXPECT_EQ(r->rt->ta_provenance, fused.rt->ta_provenance);
    EXPECT_EQ(r->rt->holly_irq_pending[0], fused.rt->holly_irq_pending[0]);
    EXPECT_EQ(TAIntakeCounters{*r->rt}.list_end_irqs(), 1u);
    // every store into a queue counts once per long, fused or not
    EXPECT_EQ(r->rt->sq_writes, fused.rt->sq_writes);
  }
  EXPECT_EQ(interp.rt->sq_writes, plain.rt->sq_writes);
  // Without this, equal counts of zero would satisfy the comparison above.
  EXPECT_GT(interp.rt->sq_writes, 0u);
  EXPECT_EQ(plain.rt->fused_sq_ta_sites, 0u);
  EXPECT_EQ(TAIntakeCounters{*plain.rt}.sq_fused_packets(), 0u);
  // Both cores count a prefetch of ordinary memory.
  EXPECT_EQ(plain.rt->pref_count, interp.rt->pref_count);
}

TEST(TranslatedStoreQueues, FusedSitesAreAddedOncePerAttach) {
  auto rt = std::make_unique<DCRuntime>();
  // Starting at 10 shows that attach adds rather than assigns: 10 + 4 = 14, then 14 + 4 = 18.
  rt->fused_sq_ta_sites = 10;
  ASSERT_TRUE(tr_sq::attach(rt.get()));
  EXPECT_EQ(rt->fused_sq_ta_sites, 14u);
  ASSERT_TRUE(tr_sq::attach(rt.get()));
  EXPECT_EQ(rt->fused_sq_ta_sites, 18u);
  EXPECT_FALSE(tr_sq::attach(nullptr));
}
#endif
