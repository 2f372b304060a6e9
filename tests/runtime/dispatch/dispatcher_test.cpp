/*
 * Tests how call_recompiled finds and runs the routine for a guest address. A lookup goes through
 * a direct-mapped cache slot first, then through registered addresses and their RAM mirrors, code
 * copied elsewhere, and the interpreter or an error. The fixture gives each test a new machine,
 * and its small guest routines record the PC and relocation window they saw. The tests then
 * compare these records with the cache slots, the counters, the final PC and the log text. Flags
 * set by hand take effect once dc_dispatch_update_flags has run.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "dispatch_fixture.h"

using namespace dispatch_test;

namespace {

// Turns the outcome into text, so that a call that wrongly succeeds fails the comparison with a
// readable "(no error)". Exceptions of other types pass through to the test.
std::string error_of(SH4Context& ctx, DCRuntime& rt, u32 target) {
  try {
    call_recompiled(ctx, rt, target);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(DispatchTest, RegistrationReplacesEarlierRoutineAndEmptiesItsSlot) {
  rt->register_target(0x8C010000u, &routine_a);
  // This call fills the slot; without it there would be no stale entry for the second registration
  // to remove.
  call_recompiled(ctx, *rt, 0x8C010000u);
  ASSERT_EQ(slot_of(*rt, 0x8C010000u).fn, &routine_a);

  rt->register_target(0x8C010000u, &routine_b);
  EXPECT_EQ(rt->target_map.at(0x8C010000u), &routine_b);
  EXPECT_EQ(rt->target_map.size(), 1u);
  // Were the slot left filled, the next call would hit it and still run routine_a.
  EXPECT_TRUE(slot_is_empty(slot_of(*rt, 0x8C010000u)));
  call_recompiled(ctx, *rt, 0x8C010000u);
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[1].routine, 'B');

  // a slot that served the address as its canonical target is emptied too
  call_recompiled(ctx, *rt, 0xAC010000u);
  // The slot is keyed by the address as called, 0xAC010000, but remembers the registered one.
  // Registration has to compare both, or this entry would keep the old routine.
  ASSERT_EQ(slot_of(*rt, 0xAC010000u).canonical_pc, 0x8C010000u);
  rt->register_target(0x8C010000u, &routine_a);
  EXPECT_TRUE(slot_is_empty(slot_of(*rt, 0xAC010000u)));
}

// With no routine at 0x8C010000, the call to 0x0C010000 is served by the one at 0xAC010000.
// Registering 0x8C010000 maps to the same slot index, yet matches neither address in the entry, so
// the entry stays.
TEST_F(DispatchTest, RegistrationLeavesSlotOfAnotherMirrorAlone) {
  rt->register_target(0xAC010000u, &routine_a);
  call_recompiled(ctx, *rt, 0x0C010000u);
  ASSERT_EQ(slot_of(*rt, 0x0C010000u).canonical_pc, 0xAC010000u);
  rt->register_target(0x8C010000u, &routine_b);
  EXPECT_EQ(slot_of(*rt, 0x0C010000u).guest_pc, 0x0C010000u);
  EXPECT_EQ(slot_of(*rt, 0x0C010000u).fn, &routine_a);
}

TEST_F(DispatchTest, CacheHitMissAndCollisionOnBitsOneToTwelve) {
  // 0x8C010000 and 0x8C012000 differ only above bit 12: one slot
  rt->register_target(0x8C010000u, &routine_a);
  rt->register_target(0x8C012000u, &routine_b);
  rt->register_target(0x8C010002u, &routine_rts);
  // The index is (address >> 1) & 0xFFF, so bit 0 and the bits above 12 do not count: 0x8C010000
  // and 0x8C012000 both give 0, 0x8C011FFE gives 0xFFF.
  EXPECT_EQ(&slot_of(*rt, 0x8C010000u), &rt->dispatch_cache[0]);
  EXPECT_EQ(&slot_of(*rt, 0x8C012000u), &rt->dispatch_cache[0]);
  EXPECT_EQ(&slot_of(*rt, 0x8C010002u), &rt->dispatch_cache[1]);
  EXPECT_EQ(&slot_of(*rt, 0x8C011FFEu), &rt->dispatch_cache[0xFFF]);

  call_recompiled(ctx, *rt, 0x8C010000u);
  EXPECT_EQ(rt->dispatch_cache_misses, 1u);
  EXPECT_EQ(rt->dispatch_cache_hits, 0u);
  // A reference to the slot itself, so it would also show later refills.
  const DispatchCacheEntry& s = rt->dispatch_cache[0];
  EXPECT_EQ(s.guest_pc, 0x8C010000u);
  EXPECT_EQ(s.canonical_pc, 0x8C010000u);
  EXPECT_EQ(s.reloc_from, 0u);
  EXPECT_EQ(s.reloc_to, 0u);
  EXPECT_EQ(s.fn, &routine_a);

  call_recompiled(ctx, *rt, 0x8C010000u);
  EXPECT_EQ(rt->dispatch_cache_hits, 1u);
  EXPECT_EQ(rt->dispatch_cache_misses, 1u);

  call_recompiled(ctx, *rt, 0x8C010002u);  // its own slot: the first stays
  EXPECT_EQ(rt->dispatch_cache[0].guest_pc, 0x8C010000u);

  call_recompiled(ctx, *rt, 0x8C012000u);  // collision: refills slot 0
  EXPECT_EQ(rt->dispatch_cache_misses, 3u);
  EXPECT_EQ(rt->dispatch_cache[0].guest_pc, 0x8C012000u);
  EXPECT_EQ(rt->dispatch_cache[0].fn, &routine_b);
  call_recompiled(ctx, *rt, 0x8C010000u);
  // The collision threw the first routine out, so calling it again misses. The four misses are the
  // first call, 0x8C010002, 0x8C012000 and this one.
  EXPECT_EQ(rt->dispatch_cache_misses, 4u);
  EXPECT_EQ(rt->dispatch_cache_hits, 1u);

  ASSERT_EQ(calls().size(), 5u);
  EXPECT_EQ(
      std::string({calls()[0].routine, calls()[1].routine, calls()[2].routine, calls()[3].routine, calls()[4].routine}),
      "AARBA");
}

TEST_F(DispatchTest, FastPathServesCachedSlotsWhenInlineDispatchIsOn) {
  rt->register_target(0x8C010000u, &routine_a);
  rt->fast_dispatch_requested = 1;
  dc_dispatch_update_flags(*rt);
  ASSERT_EQ(rt->inline_dispatch_enabled, 1);
  // Setup already moved this counter, so the checks work from a base value.
  const u64 updates = rt->dispatch_flag_updates;

  call_recompiled(ctx, *rt, 0x8C010000u);  // miss: slow path recomputes the flags twice
  EXPECT_EQ(rt->dispatch_flag_updates, updates + 2);
  EXPECT_EQ(rt->dispatch_fast_hits, 0u);
  call_recompiled(ctx, *rt, 0x8C010000u);
  EXPECT_EQ(rt->dispatch_fast_hits, 1u);
  // A fast hit is also counted as an ordinary cache hit.
  EXPECT_EQ(rt->dispatch_cache_hits, 1u);
  EXPECT_EQ(rt->dispatch_flag_updates, updates + 2);  // the fast path recomputes nothing
  EXPECT_EQ(ctx.pc, ctx.pr);

  rt->trace_calls = 1;
  dc_dispatch_update_flags(*rt);
  EXPECT_EQ(rt->inline_dispatch_enabled, 0);
  testing::internal::CaptureStderr();
  call_recompiled(ctx, *rt, 0x8C010000u);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(rt->dispatch_fast_hits, 1u);
  // Tracing switches the fast path off but not the cache: the slow path still finds the slot, so
  // this total grows while the fast count stays at 1.
  EXPECT_EQ(rt->dispatch_cache_hits, 2u);
}

TEST_F(DispatchTest, DispatchFlagsFollowRequestsAndQuietness) {
  struct Case {
    u8 fast, direct, trace, audit;
    u32 from, to;
    u8 want_inline, want_direct;
  };
  // A flag comes on when it is requested and the machine is quiet. Tracing, the ABI audit or
  // either relocation address being non-zero is enough to turn both off, as the last four rows
  // show one at a time.
  const Case cases[] = {
      {1, 1, 0, 0, 0, 0, 1, 1},           {1, 0, 0, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 0, 0, 0, 1},
      {1, 1, 1, 0, 0, 0, 0, 0},           {1, 1, 0, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0x8C050000u, 0, 0, 0},
      {1, 1, 0, 0, 0, 0x8C150000u, 0, 0},
  };
  for (const Case& c : cases) {
    rt->fast_dispatch_requested = c.fast;
    rt->direct_dispatch_requested = c.direct;
    rt->trace_calls = c.trace;
    rt->sh4_abi_audit = c.audit;
    rt->code_reloc_from = c.from;
    rt->code_reloc_to = c.to;
    const u64 before = rt->dispatch_flag_updates;
    dc_dispatch_update_flags(*rt);
    EXPECT_EQ(rt->inline_dispatch_enabled, c.want_inline);
    EXPECT_EQ(rt->direct_link_enabled, c.want_direct);
    // The counter counts recomputations, whether or not a flag changed.
    EXPECT_EQ(rt->dispatch_flag_updates, before + 1);
  }
}

TEST_F(DispatchTest, MainRamMirrorsReachOneRoutine) {
  rt->register_target(0x8C010000u, &routine_a);
  // These differ in the top three address bits alone; each has the physical address 0x0C010000.
  for (u32 target : {0xAC010000u, 0x0C010000u, 0xEC010000u, 0x8C010000u}) {
    call_recompiled(ctx, *rt, target);
    ASSERT_FALSE(calls().empty());
    EXPECT_EQ(calls().back().routine, 'A');
    // The routine sees the registered address as its PC, not the mirror that was called.
    EXPECT_EQ(calls().back().pc, 0x8C010000u) << std::hex << target;
    EXPECT_EQ(ctx.pc, ctx.pr);
  }
  EXPECT_EQ(calls().size(), 4u);

  calls().clear();
  // The four addresses share slot 0, and the loop ended on 0x8C010000, so this call misses and
  // refills the slot for the mirror.
  call_recompiled(ctx, *rt, 0xAC010000u);
  const DispatchCacheEntry& s = slot_of(*rt, 0xAC010000u);
  EXPECT_EQ(s.guest_pc, 0xAC010000u);
  EXPECT_EQ(s.canonical_pc, 0x8C010000u);
  EXPECT_EQ(s.reloc_from, 0u);
  EXPECT_EQ(s.reloc_to, 0u);
  EXPECT_EQ(s.fn, &routine_a);
  const u64 hits = rt->dispatch_cache_hits;
  call_recompiled(ctx, *rt, 0xAC010000u);
  EXPECT_EQ(rt->dispatch_cache_hits, hits + 1);
}

TEST_F(DispatchTest, ReturnAddressRules) {
  struct Case {
    GuestRoutineFn fn;
    u32 want_pc;
    u8 exception;
  };
  // The first and last routines both leave the PC on their own address. What separates them is
  // exception_taken: without it the dispatcher moves the PC to PR, with it the PC is kept.
  const Case cases[] = {
      {&routine_a, 0x8C0000A4u, 0},          // left alone: back to PR
      {&routine_rts, 0x8C0000A4u, 0},        // RTS: the same
      {&routine_jump, 0x8C0ABCD0u, 0},       // left for elsewhere: kept
      {&routine_interrupt, 0x8C010000u, 1},  // interrupt taken: PC stays where the runtime put it
  };
  for (const Case& c : cases) {
    // A new machine also clears exception_taken, which an earlier case could have left set.
    rt = std::make_unique<DCRuntime>();
    rt->register_target(0x8C010000u, c.fn);
    ctx.pc = 0x8C0000A0u;
    ctx.pr = 0x8C0000A4u;
    call_recompiled(ctx, *rt, 0x8C010000u);
    EXPECT_EQ(ctx.pc, c.want_pc);
    EXPECT_EQ(rt->exception_taken, c.exception);
  }
  // a root call with the host sentinel in PR ends at the sentinel
  rt = std::make_unique<DCRuntime>();
  rt->register_target(0x8C008300u, &routine_rts);
  ctx.pr = kHostSentinel;
  call_recompiled(ctx, *rt, 0x8C008300u);
  EXPECT_EQ(ctx.pc, kHostSentinel);
}

TEST_F(DispatchTest, OddTargetIsRejectedWithRegisters) {
  rt->register_target(0x8C010000u, &routine_a);
  ctx.pc = 0x8C0000AAu;
  ctx.pr = 0x8C0000B0u;
  ctx.sr = 0x400000F0u;
  ctx.r[0] = 0x11u;
  ctx.r[4] = 0x44u;
  ctx.r[8] = 0x88u;
  ctx.r[15] = 0x8C00FF00u;
  // The dump starts at the odd address, so it shows A1 to AF and then the zero byte after this
  // pattern.
  for (u32 i = 0; i < 16; ++i) rt->ram[0x010000 + i] = static_cast<u8>(0xA0 + i);

  testing::internal::CaptureStderr();
  const std::string err = error_of(ctx, *rt, 0x8C010001u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[MLV SH4 GUARD] rejected odd instruction target 0x8C010001 from 0x8C0000AA\n"),
            std::string::npos);
  EXPECT_EQ(err,
            "No recompiled/native target registered for Dreamcast address 0x8C010001"
            " (guest_pc=0x8C0000AA pr=0x8C0000B0 sp=0x8C00FF00 sr=0x400000F0 r0=0x00000011 r4=0x00000044"
            " r8=0x00000088) | physical=0x0C010001 | canonical-p1=0x8C010001 | canonical-p2=0xAC010001"
            " | p1-native=no | p2-native=no | main-ram=yes | nearest-native=0x8C010000/delta=0x1"
            " | target-bytes=A1:A2:A3:A4:A5:A6:A7:A8:A9:AA:AB:AC:AD:AE:AF:00"
            " | target-align=odd-invalid-sh4");
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(ctx.pc, 0x8C0000AAu);
  // 0x8C010001 would share this slot, as bit 0 is not part of the index. The rejection comes
  // before the cache, so neither the slot nor the miss counter changes.
  EXPECT_TRUE(slot_is_empty(slot_of(*rt, 0x8C010000u)));
  EXPECT_EQ(rt->dispatch_cache_misses, 0u);
}

TEST_F(DispatchTest, NonRamTargetWithNothingToServeItIsAnError) {
  rt->register_target(0x8C010000u, &routine_a);
  ctx.pc = 0x8C020000u;
  ctx.pr = 0x8C020004u;
  ctx.r[15] = 0x8C00F000u;
  const std::string err = error_of(ctx, *rt, 0x00001234u);
  // The distance is taken between physical addresses: 0x0C010000 - 0x1234 = 0xC00EDCC. There are
  // no target bytes, since the address is not in main RAM.
  EXPECT_EQ(err,
            "No recompiled/native target registered for Dreamcast address 0x00001234"
            " (guest_pc=0x8C020000 pr=0x8C020004 sp=0x8C00F000 sr=0x00000000 r0=0x00000000 r4=0x00000000"
            " r8=0x00000000) | physical=0x00001234 | canonical-p1=0x80001234 | canonical-p2=0xA0001234"
            " | p1-native=no | p2-native=no | main-ram=no | nearest-native=0x8C010000/delta=0xC00EDCC");
  EXPECT_TRUE(slot_is_empty(slot_of(*rt, 0x00001234u)));
  EXPECT_EQ(ctx.pc, 0x8C020000u);
}

TEST_F(DispatchTest, UnservedRamTargetWithInterpreterOffIsAnError) {
  env.set("MLV_SH4_INTERP", std::string("0"));
  rt->register_target(0x8C050000u, &routine_a);
  call_recompiled(ctx, *rt, 0x8C050000u);
  // A copy, not a reference, because the failed call below must be compared with the state before
  // it.
  const DispatchCacheEntry before = slot_of(*rt, 0x8C052000u);  // same slot
  put_code(*rt, 0x8C052000u, 0x30);                             // code that matches no registered routine
  const std::string err = error_of(ctx, *rt, 0x8C052000u);
  // rfind with position 0 matches only at the start of the text, so this is a prefix check.
  EXPECT_EQ(err.rfind("No recompiled/native target registered for Dreamcast address 0x8C052000 (", 0), 0u) << err;
  EXPECT_NE(err.find(" | main-ram=yes | nearest-native=0x8C050000/delta=0x2000 | target-bytes=30:37:3E:45:"),
            std::string::npos)
      << err;
  const DispatchCacheEntry& after = slot_of(*rt, 0x8C052000u);
  // The slot is shared with 0x8C050000, so a failed lookup must not evict the working entry.
  EXPECT_EQ(after.guest_pc, before.guest_pc);
  EXPECT_EQ(after.fn, before.fn);
  EXPECT_EQ(rt->code_template_map.count(0x8C052000u), 0u);
}

TEST_F(DispatchTest, UnservedRamTargetGoesToTheInterpreter) {
  // RTS; NOP, so an interpreter returns at once
  rt->ram[0x060000] = 0x0B;
  // Guest code is little-endian: bytes 0B 00 form the RTS opcode 0x000B, and 09 00 the NOP in its
  // delay slot.
  rt->ram[0x060001] = 0x00;
  rt->ram[0x060002] = 0x09;
  rt->ram[0x060003] = 0x00;
  try {
    call_recompiled(ctx, *rt, 0x8C060000u);
  } catch (const std::runtime_error&) {
    // an interpreter that cannot run yet raises; the slot is filled before the call either way
  }
  const DispatchCacheEntry& s = slot_of(*rt, 0x8C060000u);
  EXPECT_EQ(s.guest_pc, 0x8C060000u);
  EXPECT_EQ(s.canonical_pc, 0x8C060000u);
  EXPECT_EQ(s.reloc_from, 0u);
  // The interpreter is cached like any routine, so later calls to this address need no new search.
  EXPECT_EQ(s.fn, &dc_sh4_interp_function);
  // Interpreted code runs at its own address, so no relocation window may remain.
  EXPECT_EQ(rt->code_reloc_from, 0u);
  EXPECT_EQ(rt->code_reloc_to, 0u);
}

TEST_F(DispatchTest, CallTraceLines) {
  rt->register_target(0x8C010000u, &routine_a);
  rt->trace_calls = 1;
  ctx.pc = 0x8C0000A0u;
  ctx.r[8] = 0x1234u;
  ctx.r[15] = 0x8C00F000u;
  testing::internal::CaptureStderr();
  call_recompiled(ctx, *rt, 0xAC010000u);
  call_recompiled(ctx, *rt, 0x8C010000u);
  const std::string log = testing::internal::GetCapturedStderr();
  // The ALIAS line appears just for the mirror call. The second caller is 0x8C0000A4 because the
  // first call returned to PR.
  EXPECT_EQ(log,
            "[CALL] 0x8C0000A0 -> 0xAC010000 R8=0x00001234 SP=0x8C00F000\n"
            "[ALIAS] 0xAC010000 -> P1 0x8C010000\n"
            "[RET ] 0x8C010000 -> caller 0x8C0000A0 R8=0x00001234 SP=0x8C00F000\n"
            "[CALL] 0x8C0000A4 -> 0x8C010000 R8=0x00001234 SP=0x8C00F000\n"
            "[RET ] 0x8C010000 -> caller 0x8C0000A4 R8=0x00001234 SP=0x8C00F000\n");
}

namespace {
// Changes two registers that the SH-4 calling convention tells a callee to preserve, so the audit
// has a choice of which to report.
void routine_clobber_r9_r12(SH4Context& ctx, DCRuntime&) {
  ctx.r[9] += 1;
  ctx.r[12] += 1;
}
}  // namespace

TEST_F(DispatchTest, AbiAuditReportsFirstChangedRegisterUpTo64Lines) {
  rt->register_target(0x8C010000u, &routine_clobber_r9_r12);
  rt->register_target(0x8C020000u, &routine_a);
  rt->sh4_abi_audit = 1;
  ctx.pc = 0x8C0000A0u;
  ctx.r[9] = 0x90u;
  testing::internal::CaptureStderr();
  call_recompiled(ctx, *rt, 0x8C010000u);
  std::string log = testing::internal::GetCapturedStderr();
  // R12 changed as well, but a call counts as one mismatch and names the lowest register.
  EXPECT_EQ(log, "[SH4 ABI] caller=0x8C0000A0 target=0x8C010000 R9 0x00000090 -> 0x00000091\n");
  EXPECT_EQ(rt->abi_audit_checks, 1u);
  EXPECT_EQ(rt->abi_audit_mismatches, 1u);

  call_recompiled(ctx, *rt, 0x8C020000u);  // preserves everything
  EXPECT_EQ(rt->abi_audit_checks, 2u);
  EXPECT_EQ(rt->abi_audit_mismatches, 1u);

  testing::internal::CaptureStderr();
  for (int i = 0; i < 69; ++i) call_recompiled(ctx, *rt, 0x8C010000u);
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rt->abi_audit_mismatches, 70u);
  // The limit is 64 lines in total and one was printed above, so 69 more bad calls add 63. The
  // mismatch counter goes on to 70.
  EXPECT_EQ(count_of(log, "[SH4 ABI]"), 63);
}

TEST_F(DispatchTest, CallsAreRecordedInTheTraceRing) {
  rt->trace_ring_enabled = 1;
  rt->register_target(0x8C010000u, &routine_a);
  ctx.pc = 0x8C0000A0u;
  ctx.r[8] = 0x88u;
  ctx.r[15] = 0x8C00F000u;
  call_recompiled(ctx, *rt, 0xAC010000u);
  rt->fast_dispatch_requested = 1;
  dc_dispatch_update_flags(*rt);
  call_recompiled(ctx, *rt, 0xAC010000u);  // fast path records too
  ASSERT_EQ(rt->trace_ring_count, 2u);
  EXPECT_EQ(rt->dispatch_fast_hits, 1u);
  EXPECT_EQ(rt->trace_ring[0].from_pc, 0x8C0000A0u);
  // The ring keeps the address as called, not the registered one it resolved to.
  EXPECT_EQ(rt->trace_ring[0].to_pc, 0xAC010000u);
  EXPECT_EQ(rt->trace_ring[0].r8, 0x88u);
  EXPECT_EQ(rt->trace_ring[0].r15, 0x8C00F000u);
  EXPECT_EQ(rt->trace_ring[1].from_pc, 0x8C0000A4u);
}

TEST_F(DispatchTest, RoutineErrorPassesThroughWithWindowAndFlagsRestored) {
  rt->fast_dispatch_requested = 1;
  dc_dispatch_update_flags(*rt);
  rt->register_target(0x8C050000u, &routine_throw);
  put_code(*rt, 0x8C050000u, 0x51);
  // The dispatcher recognises the copy by its bytes and runs the routine registered for the
  // original, with a window from 0x8C050000 to 0x8C150000.
  copy_code(*rt, 0x8C050000u, 0x8C150000u);
  EXPECT_THROW(call_recompiled(ctx, *rt, 0x8C150000u), std::runtime_error);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].reloc_from, 0x8C050000u);
  EXPECT_EQ(calls()[0].reloc_to, 0x8C150000u);
  EXPECT_EQ(calls()[0].inline_enabled, 0);  // no inline probes while relocated
  EXPECT_EQ(rt->code_reloc_from, 0u);
  EXPECT_EQ(rt->code_reloc_to, 0u);
  // The flags depend on the window, so clearing it after the exception has to be followed by a
  // recomputation, or inline dispatch would stay off.
  EXPECT_EQ(rt->inline_dispatch_enabled, 1);
  EXPECT_EQ(ctx.pc, 0x8C050000u);  // no PC restore on the error path
}

namespace {
// A relocated routine that calls a plain one and records the windows around it.
void routine_nested_caller(SH4Context& ctx, DCRuntime& rt) {
  record('N', ctx, rt);
  // The inner call returns through PR, so the outer return address must be saved and put back, as
  // guest code does on its stack.
  const u32 pr = ctx.pr;
  ctx.pr = 0x8C150010u;
  call_recompiled(ctx, rt, 0x8C020000u);
  ctx.pr = pr;
  record('n', ctx, rt);
  ctx.pc = ctx.pr;  // RTS
}
}  // namespace

TEST_F(DispatchTest, NestedCallsSeeTheirOwnWindow) {
  rt->register_target(0x8C050000u, &routine_nested_caller);
  rt->register_target(0x8C020000u, &routine_a);
  put_code(*rt, 0x8C050000u, 0x61);
  copy_code(*rt, 0x8C050000u, 0x8C150000u);
  call_recompiled(ctx, *rt, 0x8C150000u);
  ASSERT_EQ(calls().size(), 3u);
  EXPECT_EQ(calls()[0].reloc_from, 0x8C050000u);
  EXPECT_EQ(calls()[1].routine, 'A');
  // The inner routine is not a copy. If it inherited the outer window, its addresses would be
  // shifted although it runs in place.
  EXPECT_EQ(calls()[1].reloc_from, 0u);
  EXPECT_EQ(calls()[1].reloc_to, 0u);
  // The outer window is back after the inner call, so the rest of the relocated routine sees the
  // right addresses.
  EXPECT_EQ(calls()[2].reloc_from, 0x8C050000u);
  EXPECT_EQ(calls()[2].reloc_to, 0x8C150000u);
  EXPECT_EQ(calls()[2].pc, 0x8C150010u);  // the inner call returned to its PR
  EXPECT_EQ(rt->code_reloc_from, 0u);
  EXPECT_EQ(ctx.pc, 0x8C0000A4u);
}

TEST_F(DispatchTest, BadTargetDumpShowsRegistersAndCodeAroundTheCaller) {
  // Each value names its register: R10 holds 0xA00. This also overwrites the stack pointer, hence
  // SP=F00 in the dump.
  for (u32 i = 0; i < 16; ++i) ctx.r[i] = 0x100u * i;
  ctx.pc = 0x8C000004u;  // the code before it lies below main RAM and is skipped
  ctx.pr = 0x8C0000B0u;
  ctx.sr = 0x700000F0u;
  ctx.gbr = 0x8C7F0000u;
  ctx.vbr = 0x8C000000u;
  // Fills every second 16-bit word, low byte first: at offset 4 the bytes 14 A4 read as A414. The
  // words between stay 0, which the dump prints without padding.
  for (u32 a = 0; a < 0x12; a += 4) {
    rt->ram[a] = static_cast<u8>(0x10 + a);
    rt->ram[a + 1] = static_cast<u8>(0xA0 + a);
  }
  EXPECT_EQ(dc_bad_target_dump(ctx, *rt, 0x8C010001u),
            "[MLV SH4 BAD-TARGET] caller=8C000004 target=8C010001 PR=8C0000B0 SR=700000F0 SP=F00 GBR=8C7F0000 "
            "VBR=8C000000\n"
            "[MLV SH4 BAD-TARGET] R0..R3 0 100 200 300\n"
            "[MLV SH4 BAD-TARGET] R4..R7 400 500 600 700\n"
            "[MLV SH4 BAD-TARGET] R8..R11 800 900 A00 B00\n"
            "[MLV SH4 BAD-TARGET] R12..R15 C00 D00 E00 F00\n"
            "[MLV SH4 BAD-TARGET] 8C000000: A010\n"
            "[MLV SH4 BAD-TARGET] 8C000002: 0\n"
            "[MLV SH4 BAD-TARGET] 8C000004: A414\n"
            "[MLV SH4 BAD-TARGET] 8C000006: 0\n"
            "[MLV SH4 BAD-TARGET] 8C000008: A818\n"
            "[MLV SH4 BAD-TARGET] 8C00000A: 0\n"
            "[MLV SH4 BAD-TARGET] 8C00000C: AC1C\n"
            "[MLV SH4 BAD-TARGET] 8C00000E: 0\n"
            "[MLV SH4 BAD-TARGET] 8C000010: B020\n");
}
