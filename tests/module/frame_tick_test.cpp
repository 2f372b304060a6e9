// The block charge of a routine that keeps its registers in a frame: what the
// machine holds at each kind of tick, and what the frame takes back after it.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "module/translated_support.h"
#include "runtime/core/host_stack.h"

using namespace maltavane_generated;
using namespace maltavane_generated::translated;

namespace {

constexpr u32 kAll = 0x1FFFFFu;  // R0-R15, SR, GBR, PR, MACH, MACL
constexpr u32 kQuantum = 16;
constexpr u32 kVbr = 0x8C011000u;
constexpr u32 kHandler = kVbr + 0x600u;

struct TickMachine {
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  SH4Context ctx{};
  Frame<kAll> f;

  TickMachine() {
    rt->tick_quantum = kQuantum;
    ctx.sr = 0x400000F0u;
    ctx.vbr = kVbr;
    ctx.pc = 0x8C010000u;
    for (u32 i = 0; i < 16; ++i) ctx.r[i] = i;
    f.enter(ctx, *rt);
  }
  // Gives the frame registers the context does not have.
  void scribble(u32 base) {
    for (u32 i = 0; i < 16; ++i) f.r[i] = base + i;
    f.gbr = base + 16;
    f.pr = base + 17;
    f.mach = base + 18;
    f.macl = base + 19;
    f.t = 1;
  }
  // A block of a whole quantum entered at pc: the tick is due.
  bool block(u32 pc) {
    f.pc = f.block = pc;
    EXPECT_TRUE(f.charge(kQuantum));
    return frame_tick(f, ctx, *rt, [] {});
  }
  // Two quiet ticks: the first after the reload goes through the call.
  void settle() {
    block(0x8C010000u);  // the first tick of a machine has everything due
    block(0x8C010010u);
    ASSERT_TRUE(f.settled);
    ASSERT_EQ(rt->ticks, 2u);
  }
  void expect_context_holds_frame(u32 base) const {
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(ctx.r[i], base + i) << "R" << i;
    EXPECT_EQ(ctx.gbr, base + 16);
    EXPECT_EQ(ctx.pr, base + 17);
    EXPECT_EQ(ctx.mach, base + 18);
    EXPECT_EQ(ctx.macl, base + 19);
    EXPECT_EQ(ctx.sr & 1u, 1u);
  }
};

}  // namespace

// An interrupt accepted at a tick after quiet ones: it saves the frame's SR
// (with T), PC and R15, switches the bank holding the frame's R0-R7, and the
// frame takes back every register, the handler's PC and its block.
TEST(FrameTick, AcceptedInterruptSeesAndGivesBackEveryRegister) {
  TickMachine m;
  m.settle();
  m.scribble(0x100);
  m.f.sr = 0x40000000u;             // privileged, interrupt mask 0
  m.rt->holly_irq_masks[6] = 0x8u;  // level 6
  m.rt->holly_irq_pending[0] = 0x8u;
  ASSERT_TRUE(m.block(0x8C010040u));
  EXPECT_EQ(m.ctx.spc, 0x8C010040u);
  EXPECT_EQ(m.ctx.ssr, 0x40000001u);
  EXPECT_EQ(m.ctx.sgr, 0x10Fu);
  EXPECT_EQ(m.ctx.pc, kHandler);
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(m.ctx.r_bank[i], 0x100u + i) << "bank R" << i;
  for (u32 i = 8; i < 16; ++i) EXPECT_EQ(m.ctx.r[i], 0x100u + i) << "R" << i;
  EXPECT_EQ(m.ctx.pr, 0x111u);
  EXPECT_EQ(m.ctx.macl, 0x113u);
  // the frame holds the new bank, SR and PC
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(m.f.r[i], m.ctx.r[i]) << "R" << i;
  EXPECT_EQ(m.f.sr_t(), m.ctx.sr);
  EXPECT_EQ(m.f.pc, kHandler);
  // the routine returns: the handler stays the current block
  m.f.store(m.ctx, *m.rt);
  EXPECT_EQ(m.rt->cur_block_pc, kHandler);
  EXPECT_EQ(m.ctx.pc, kHandler);
  EXPECT_EQ(m.rt->exception_taken, 1u);
}

// Every tick that has something due, after quiet ones, finds the frame's
// registers in the context (devices and reports read them there).
TEST(FrameTick, EveryTickWithSomethingDueFindsTheRegistersInTheContext) {
  const struct {
    const char* what;
    void (*due)(DCRuntime&);
  } cases[] = {
      {"masked interrupt pending", [](DCRuntime& rt) { rt.holly_irq_pending[1] = 0x1u; }},
      {"timer started", [](DCRuntime& rt) { rt.tmu_tstr = 1; }},
      {"deadline reached", [](DCRuntime& rt) { rt.tick_quiet_until = rt.sh4_cycles + 1; }},
      {"host synchronisation due",
       [](DCRuntime& rt) {
         rt.device_clock_enabled = 1;
         rt.host_next_sync = rt.device_sh4_cycles;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TickMachine m;
    m.settle();
    m.scribble(0x200);
    c.due(*m.rt);
    const u64 cycles = m.rt->sh4_cycles;
    EXPECT_FALSE(m.block(0x8C010080u));
    m.expect_context_holds_frame(0x200);
    EXPECT_EQ(m.ctx.pc, 0x8C010080u);
    EXPECT_EQ(m.f.pc, 0x8C010080u);
    EXPECT_EQ(m.rt->sh4_cycles, cycles + kQuantum);
    EXPECT_EQ(m.rt->blocks_entered, 3u);
  }
}

// Quiet ticks count as the tick counts them, whether or not they call it.
TEST(FrameTick, QuietTicksCountAsTheTickDoes) {
  TickMachine m;
  m.rt->heartbeat_enabled = 1;
  m.settle();
  const u64 cycles = m.rt->sh4_cycles, pump = m.rt->ui_pump_cycles, beat = m.rt->heartbeat_cycles;
  for (u32 i = 0; i < 5; ++i) EXPECT_FALSE(m.block(0x8C010100u + 4 * i));
  EXPECT_EQ(m.rt->ticks, 7u);
  EXPECT_EQ(m.rt->sh4_cycles, cycles + 5 * kQuantum);
  EXPECT_EQ(m.rt->ui_pump_cycles, pump + 5 * kQuantum);
  EXPECT_EQ(m.rt->heartbeat_cycles, beat + 5 * kQuantum);
  EXPECT_EQ(m.rt->cur_block_pc, 0x8C010110u);
  m.f.store(m.ctx, *m.rt);
  EXPECT_EQ(m.rt->blocks_entered, 7u);
  EXPECT_EQ(m.rt->tick_cycles, 0u);
}

// The first quiet tick after a reload checks the host stack through the call,
// with every register written back for whoever reports the failure.
TEST(FrameTick, HostStackCheckAfterAReloadSeesTheWholeContext) {
  TickMachine m;
  m.block(0x8C010000u);  // everything due: no stack check
  m.scribble(0x300);
  dc_host_stack_set_reserve(~0ull);
  std::string what;
  try {
    m.block(0x8C010020u);
  } catch (const std::runtime_error& e) {
    what = e.what();
  }
  dc_host_stack_set_reserve(0);
  EXPECT_EQ(what.rfind("Guest call chain too deep", 0), 0u) << what;
  m.expect_context_holds_frame(0x300);
  EXPECT_EQ(m.ctx.pc, 0x8C010020u);
  EXPECT_FALSE(m.f.settled);
}
