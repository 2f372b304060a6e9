// Tile-accelerator intake: flush targets, tags, the list-state machine and
// fused packets.
#include "runtime/pvr/ta/ta_intake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory.h"
#include "runtime/pvr/pvr_services.h"

using namespace maltavane_generated;

namespace {

// Both QACR registers get 0x10, whose area bits put the external address at 0x10000000, so either
// store queue flushes to the TA until a test overwrites its register.
std::unique_ptr<DCRuntime> make() {
  auto rt = std::make_unique<DCRuntime>();
  rt->qacr[0] = rt->qacr[1] = 0x10;
  return rt;
}

// Only word 0 varies and the other 28 bytes stay zero, so whatever a test sees in tags or list
// state comes from that word, the source and the packets before it.
void packet(DCRuntime& rt, u32 w0, u8 source = 1) {
  u8 p[32] = {};
  std::memcpy(p, &w0, 4);
  pvr_ta_fifo_write(rt, p, source, 0x1000);
}

}  // namespace

TEST(TaIntake, TagsComeFromWordZero) {
  auto rt = make();
  packet(*rt, 0xF0000000u);
  packet(*rt, 0xE0000000u);
  packet(*rt, 0x80000000u);
  packet(*rt, 0xE0000000u, 3);
  // The low bits carry the source, 0x40 marks a vertex and 0x80 its end-of-strip bit: 0xF0000000
  // from source 1 gives 0xC1, and 0xE0000000 from source 3 gives 0x43.
  EXPECT_EQ(rt->ta_stream_tags, (std::vector<u8>{0xC1, 0x41, 0x01, 0x43}));
}

// The words go to one fresh machine in order, and the other fields are what it must hold after the
// last one. A list of 7 means none is open.
struct StateCase {
  std::vector<u32> words;
  u8 state;
  u8 list;
  u32 irq_bits;
};

class TaListState : public ::testing::TestWithParam<StateCase> {};

TEST_P(TaListState, FollowsParameterBoundaries) {
  auto rt = make();
  for (u32 w : GetParam().words) packet(*rt, w);
  EXPECT_EQ(rt->ta_list_state[0], GetParam().state);
  EXPECT_EQ(rt->ta_list_state[1], GetParam().list);
  EXPECT_EQ(rt->holly_irq_pending[0], GetParam().irq_bits);
}

// A packet that completes a 64-byte parameter is not read as a control word. After 0x82000018
// (textured, float colour) a vertex moves state 2 to 6, and the zero word that follows is its
// second half, so the list stays open in state 2. With no list open, an end of list uses its own
// type: type 2 raises 0x200, while type 5 raises nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaListState,
    ::testing::Values(StateCase{{0x80000000u}, 1, 0, 0}, StateCase{{0x80000000u, 0x00000000u}, 0, 7, 0x80},
                      StateCase{{0x8200002Cu}, 4, 2, 0}, StateCase{{0x8200002Cu, 0xF0000000u}, 1, 2, 0},
                      StateCase{{0x82000018u}, 2, 2, 0}, StateCase{{0x82000018u, 0xE0000000u}, 6, 2, 0},
                      StateCase{{0x82000018u, 0xE0000000u, 0x00000000u}, 2, 2, 0}, StateCase{{0x81000000u}, 3, 1, 0},
                      StateCase{{0x81000000u, 0xE0000000u}, 7, 1, 0},
                      StateCase{{0x81000000u, 0xE0000000u, 0xE0000000u}, 3, 1, 0},
                      StateCase{{0x02000000u}, 0, 7, 0x200}, StateCase{{0x05000000u}, 0, 7, 0},
                      StateCase{{0x84000000u, 0x00000000u}, 0, 7, 0x200000}));

TEST(TaIntake, FlushTargets) {
  auto rt = make();
  // Byte 32 is the first byte of SQ1, which address bit 5 selects in 0xE0000020.
  rt->sq[32] = 0xAB;
  dc_pref(*rt, 0xE0000020u, 0x2000);  // SQ1 to the TA
  ASSERT_EQ(rt->ta_stream.size(), 1u);
  EXPECT_EQ(rt->ta_stream[0].bytes[0], 0xABu);
  rt->qacr[1] = 0x0C;  // main RAM
  dc_pref(*rt, 0xE0000020u, 0x2000);
  EXPECT_EQ(rt->ram[0x20], 0xABu);
  rt->qacr[0] = 0x10;
  rt->sq[0] = 0x5A;
  // Address bits 25-5 pass through to the target, so with QACR0 at 0x10 this becomes 0x11000000,
  // the start of texture memory, and not the TA FIFO.
  dc_pref(*rt, 0xE1000000u, 0x2000);  // texture window
  EXPECT_EQ(rt->vram[0], 0x5Au);
  TAIntakeCounters c{*rt};
  EXPECT_EQ(c.sq_flushes_ta(), 1u);
  EXPECT_EQ(c.sq_flushes_other(), 1u);
  EXPECT_EQ(c.sq_flushes_tex(), 1u);
  const u64 before = rt->pref_count;
  // An address outside the store-queue region flushes nothing: the prefetch is counted and the
  // stream keeps its single packet.
  dc_pref(*rt, 0x8C001000u, 0x2000);
  EXPECT_EQ(rt->pref_count, before + 1);
  EXPECT_EQ(rt->ta_stream.size(), 1u);
}

// A flush into main RAM leaves the machine as the queue's 32 byte stores
// through the memory map would, in every mirror of area 3.
TEST(TaIntake, MainRamFlushIsTheQueuesByteStores) {
  // The first four addresses hit the last 32 bytes of each 16 MB mirror, where a wrong mask would
  // run past the end of RAM. All five have bit 5 set and so use SQ1.
  for (const u32 sq : {0xE0FFFFE0u, 0xE1FFFFE0u, 0xE2FFFFE0u, 0xE3FFFFE0u, 0xE0000020u}) {
    SCOPED_TRACE(sq);
    auto flushed = make(), stored = make();
    for (u32 i = 0; i < 64; ++i) flushed->sq[i] = static_cast<u8>(0x30 + i);
    flushed->qacr[1] = 0x0C;
    dc_pref(*flushed, sq, 0x2000);  // SQ1
    const u32 ext = 0x0C000000u | (sq & 0x03FFFFE0u);
    // SQ1 starts at byte 32, so its pattern starts at 0x30 + 32 = 0x50.
    for (u32 i = 0; i < 32; ++i) dc_write8(*stored, ext + i, static_cast<u8>(0x50 + i));
    // Comparing all of RAM and the whole page table also catches a write that lands outside the 32
    // bytes.
    EXPECT_EQ(std::memcmp(flushed->ram.data(), stored->ram.data(), flushed->ram.size()), 0);
    EXPECT_EQ(std::memcmp(flushed->ram_page_written, stored->ram_page_written, sizeof flushed->ram_page_written), 0);
    EXPECT_EQ(flushed->ram[(sq & 0xFFFFE0u)], 0x50u);
    EXPECT_EQ(flushed->ram_page_written[(sq & 0xFFFFE0u) >> 12], 1u);
    EXPECT_EQ(TAIntakeCounters{*flushed}.sq_flushes_other(), 1u);
  }
}

TEST(TaIntake, FusedPacketsDeliverOrFallBack) {
  auto rt = make();
  SQTAFusedCapture fwd[4], rev[4];
  for (u32 i = 0; i < 4; ++i) {
    fwd[i] = SQTAFusedCapture{0xE0000000u + 8 * i, 0x1111111111111111ull * (i + 1), 8};
    rev[3 - i] = fwd[i];
  }
  EXPECT_TRUE(dc_pref_ta_fused_packet(*rt, 0xE0000000u, 0x3000, fwd, 4));
  EXPECT_TRUE(dc_pref_ta_fused_packet(*rt, 0xE0000000u, 0x3000, rev, 4));
  ASSERT_EQ(rt->ta_stream.size(), 2u);
  EXPECT_EQ(std::memcmp(rt->ta_stream[0].bytes, rt->ta_stream[1].bytes, 32), 0);
  // Offset 0 appears twice and offset 8 not at all, so the four captures no longer cover the
  // packet and the call falls back to replaying them into the queue in order.
  SQTAFusedCapture twice[4] = {fwd[0], fwd[0], fwd[2], fwd[3]};
  twice[1].value = 0x99;
  EXPECT_FALSE(dc_pref_ta_fused_packet(*rt, 0xE0000000u, 0x3000, twice, 4));
  EXPECT_EQ(rt->sq[0], 0x99u);  // the replay leaves the later value
  EXPECT_EQ(TAIntakeCounters{*rt}.sq_fused_fallbacks(), 1u);
  EXPECT_FALSE(dc_pref_ta_fused_packet(*rt, 0xE0000000u, 0x3000, fwd, 3));
  // Complete captures are not enough: queue 0 now aims at main RAM, so the fused path must refuse.
  rt->qacr[0] = 0x0C;
  EXPECT_FALSE(dc_pref_ta_fused_packet(*rt, 0xE0000000u, 0x3000, fwd, 4));
}
