// The translator's analysis and output on small hand-assembled programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tools/sh4_translate/emit.h"

using namespace sh4_translate;

namespace {

GuestImage image(std::initializer_list<u16> code, u32 base = 0x8C010000u) {
  GuestImage img;
  img.base = base;
  for (u16 op : code) {
    img.bytes.push_back(static_cast<u8>(op));
    img.bytes.push_back(static_cast<u8>(op >> 8));
  }
  return img;
}

GuestImage image(const std::vector<u16>& code) {
  GuestImage img;
  img.base = 0x8C010000u;
  for (u16 op : code) img.bytes.insert(img.bytes.end(), {static_cast<u8>(op), static_cast<u8>(op >> 8)});
  return img;
}

// n routines of the same size, rts | nop each, every one an entry.
GuestImage rts_routines(u32 n, std::vector<u32>& entries) {
  std::vector<u16> code;
  for (u32 i = 0; i < n; ++i) {
    code.insert(code.end(), {0x000B, 0x0009});
    entries.push_back(0x8C010000u + 4 * i);
  }
  return image(code);
}

std::string strf_for_test(const char* fmt, u32 v) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

std::string all_text(const Program& p) {
  std::string s;
  for (const OutputFile& f : emit_module(p, ModuleOutput{"t", "t", 2})) s += f.text;
  return s;
}

}  // namespace

TEST(Translator, LoopIsCutIntoBlocksWithTheirCosts) {
  // 0: mov #3,r1 | 2: dt r1 | 4: bf 2 | 6: rts | 8: nop
  const GuestImage img = image({0xE103, 0x4110, 0x8BFD, 0x000B, 0x0009});
  const Program p = analyse(img, {0x8C010000u}, Options{});
  ASSERT_EQ(p.routines.size(), 1u);
  const Routine& r = p.routines.at(0x8C010000u);
  ASSERT_EQ(r.blocks.size(), 3u);
  EXPECT_EQ(r.blocks.at(0x8C010000u).cost, 1u);  // falls into the loop head
  EXPECT_EQ(r.blocks.at(0x8C010002u).cost, 2u);  // dt, bf
  EXPECT_EQ(r.blocks.at(0x8C010006u).cost, 3u);  // rts counts two, its slot one
}

TEST(Translator, CallTargetsAndBranchesBelowTheStartBeginRoutines) {
  // 0: bsr 8 | 2: nop | 4: rts | 6: nop | 8: bra 4 (below 8: leaves) | A: nop
  const GuestImage img = image({0xB002, 0x0009, 0x000B, 0x0009, 0xAFFC, 0x0009});
  const Program p = analyse(img, {0x8C010000u}, Options{});
  EXPECT_TRUE(p.has_routine(0x8C010008u));
  EXPECT_TRUE(p.has_routine(0x8C010004u));
  EXPECT_TRUE(p.routines.at(0x8C010000u).blocks.count(0x8C010004u));  // the return point
  const std::string text = all_text(p);
  // the routine at 8, called, hands its countdown on to the one at 4 and back
  EXPECT_NE(text.find("return jump_direct_c(L, ctx, rt, 0x8C010004u, &r_8C010004_c);"), std::string::npos) << text;
  EXPECT_NE(text.find("Countdown r_8C010008_c("), std::string::npos);
  Options plain;
  plain.counted_branches = false;
  const std::string off = all_text(analyse(img, {0x8C010000u}, plain));
  EXPECT_NE(off.find("return jump_direct(ctx, rt, 0x8C010004u, &r_8C010004);"), std::string::npos) << off;
  EXPECT_EQ(off.find("Countdown r_8C010008_c("), std::string::npos);
  EXPECT_NE(text.find("rt.register_target(0x8C010004u, &r_8C010000);"), std::string::npos);
  // routines in ascending order: the one starting at 4 registers after the first
  EXPECT_LT(text.find("rt.register_target(0x8C010004u, &r_8C010000);"),
            text.find("rt.register_target(0x8C010004u, &r_8C010004);"));
}

TEST(Translator, RuntimeOwnedTargetIsNeverLinkedDirectly) {
  // at 0x8C01003C: bsr 0x8C010040 | nop | rts | nop ; 0x8C010040: rts | nop
  const GuestImage img = image({0xB000, 0x0009, 0x000B, 0x0009}, 0x8C01003Cu);
  Options o;
  o.runtime_owned.emplace_back(0x8C010040u, 0x8C010040u);
  const Program p = analyse(img, {0x8C01003Cu, 0x8C010040u}, o);
  const std::string text = all_text(p);
  EXPECT_EQ(text.find("r_8C010040(ctx, rt);"), std::string::npos);
  EXPECT_NE(text.find("call_recompiled(ctx, rt, 0x8C010040u);"), std::string::npos);
}

// A jump out through a register that a literal loaded with a routine's
// address takes that routine inline while the register holds it, except in
// the first 64 KiB of main RAM, whose code the dispatcher judges for
// staleness; anything else goes to the dispatcher.
TEST(Translator, AJumpOutToTheRoutineItsLiteralNamesIsWrittenInline) {
  for (const u32 base : {0x8C010000u, 0x8C000100u}) {
    SCOPED_TRACE(base);
    const u32 target = base + 0xC;
    // 0: mov.l @(8),r0 | 2: jmp @r0 | 4: nop | 6: nop | 8: .long target | C: rts | E: nop
    const GuestImage img = image(
        {0xD001, 0x402B, 0x0009, 0x0009, static_cast<u16>(target), static_cast<u16>(target >> 16), 0x000B, 0x0009},
        base);
    const Program p = analyse(img, {base, target}, Options{});
    const std::string text = all_text(p);
    const std::string inl = strf_for_test("jump_expected(ctx, rt, t_, 0x%08Xu", target);
    EXPECT_EQ(text.find(inl) != std::string::npos, base == 0x8C010000u) << text;
    EXPECT_NE(text.find("return call_recompiled(ctx, rt, jt);"), std::string::npos);
  }
}

// A division's steps with stores off another base between them are one run
// after the stores where those are plain stores to main RAM, each instruction
// as it stands anywhere else; a store of the dividend, a store off the
// divisor's or the dividend's register and any other instruction between the
// steps end the run there, and stores after the last step are not in it.
TEST(Translator, DivisionStepsAcrossStoresAreOneRun) {
  const struct {
    const char* what;
    std::vector<u16> body;
    const char* run;  // the run after the stores, or null
  } cases[] = {
      // div1 r5,r0 | mov.l r1,@-r15 | div1 r5,r0 | div1 r5,r0
      {"a push between", {0x3054, 0x2F16, 0x3054, 0x3054}, "sh4_div1_run(L, 0, 5, 3);"},
      // div1 r5,r0 | sts.l pr,@-r15 | mov.l r4,@-r15 | div1 r5,r0 | mov.l r2,@-r15
      {"two pushes between, one after", {0x3054, 0x4F22, 0x2F46, 0x3054, 0x2F26}, "sh4_div1_run(L, 0, 5, 2);"},
      {"a push of the dividend", {0x3054, 0x2F06, 0x3054}, nullptr},  // mov.l r0,@-r15
      {"a push off the divisor", {0x3054, 0x2516, 0x3054}, nullptr},  // mov.l r1,@-r5
      {"a test between", {0x3054, 0x2118, 0x3054}, nullptr},          // tst r1,r1
      {"no store between", {0x3054, 0x3054}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u16> code = c.body;
    code.insert(code.end(), {0x000B, 0x0009});
    const GuestImage img = image(code);
    for (const bool inline_memory : {true, false}) {
      Options o;
      o.inline_memory = inline_memory;
      const std::string text = all_text(analyse(img, {0x8C010000u}, o));
      const bool merged = c.run && inline_memory;
      EXPECT_EQ(text.find(c.run ? c.run : "no run") != std::string::npos, merged) << text;
      // the steps one by one, and the stores as they stand, where the window is shut
      EXPECT_EQ(text.find("} else {\n      // 8C010000: div1 r5,r0\n      sh4_div1(L, 0, 5);") != std::string::npos,
                merged)
          << text;
    }
  }
}

// The leaves of the jump and the branch below: written in, or not with the
// option off or for a leaf with a loop.
const struct {
  const char* what;
  std::vector<u16> leaf;
  unsigned inline_leaves;
  bool written_in;
} kJumpedLeaves[] = {
    {"a leaf", {0x000B, 0x7201}, 160, true},                               // rts | add #1,r2
    {"the option off", {0x000B, 0x7201}, 0, false},                        //
    {"a leaf with a loop", {0x4210, 0x8BFD, 0x000B, 0x0009}, 160, false},  // dt r2 | bf -2 | rts | nop
};

// A leaf that a jump out through a register goes to is written in at the
// jump, on the jumping routine's frame, while the dispatch cache holds it as
// jump_expected's cache path takes it; its return sets the PC as that path's
// does, and the routine then leaves. Every other case goes as the jump went.
TEST(Translator, ALeafAJumpOutGoesToIsWrittenIn) {
  const u32 base = 0x8C010000u, target = base + 0xC;
  for (const auto& c : kJumpedLeaves) {
    SCOPED_TRACE(c.what);
    // 0: mov.l @(8),r0 | 2: jmp @r0 | 4: nop | 6: nop | 8: .long target | C: the leaf
    std::vector<u16> code{0xD001, 0x402B, 0x0009, 0x0009, static_cast<u16>(target), static_cast<u16>(target >> 16)};
    code.insert(code.end(), c.leaf.begin(), c.leaf.end());
    Options o;
    o.inline_leaves = c.inline_leaves;
    const GuestImage img = image(code);
    const Program p = analyse(img, {base, target}, o);
    const std::string jumper = emit_routine(p, p.routines.at(base));
    EXPECT_EQ(jumper.find("if (jump_expected_cached(rt, t_, 0x8C01000Cu, &r_8C01000C) && "
                          "rt.dispatch_cache[0x006u].canonical_pc == 0x8C01000Cu) {\n      "
                          "rt.dispatch_cache_hits += 1;\n      rt.dispatch_fast_hits += 1;") != std::string::npos,
              c.written_in)
        << jumper;
    EXPECT_EQ(jumper.find("if (L.pc == 0x8C01000Cu && !rt.exception_taken) L.pc = jr_;") != std::string::npos,
              c.written_in);
    // the jump as it went, for every other case
    EXPECT_NE(jumper.find("return jump_expected(ctx, rt, t_, 0x8C01000Cu, &r_8C01000C);"), std::string::npos);
    EXPECT_NE(all_text(p).find("void r_8C01000C("), std::string::npos);
  }
}

// A leaf that a branch goes to in another routine's code (before the
// branching routine's start) is written in at the branch while direct links
// are on, as jump_direct would run it: its return leaves PC at PR, and the
// routine then leaves. Every other case goes as the branch went.
TEST(Translator, ALeafABranchOutGoesToIsWrittenIn) {
  const u32 base = 0x8C010000u;
  for (const auto& c : kJumpedLeaves) {
    SCOPED_TRACE(c.what);
    // the leaf from the base, then the branching routine: bra base | nop
    std::vector<u16> code = c.leaf;
    const u32 brancher = base + 2 * static_cast<u32>(code.size());
    code.push_back(static_cast<u16>(0xA000u | (((base - (brancher + 4)) / 2) & 0xFFFu)));
    code.push_back(0x0009);
    Options o;
    o.inline_leaves = c.inline_leaves;
    const GuestImage img = image(code);
    const Program p = analyse(img, {brancher}, o);
    ASSERT_TRUE(p.routines.count(base)) << "the branch target is a routine of its own";
    const std::string text = emit_routine(p, p.routines.at(brancher));
    EXPECT_EQ(text.find("if (rt.direct_link_enabled) {\n    rt.direct_tail_jumps += 1;") != std::string::npos,
              c.written_in)
        << text;
    EXPECT_EQ(text.find("l0_b_8C010000:") != std::string::npos, c.written_in);
    EXPECT_EQ(text.find("if (L.pc == 0x8C010000u"), std::string::npos) << "no call's return to fix";
    // the branch as it went, for every other case
    EXPECT_NE(text.find("return jump_direct(ctx, rt, 0x8C010000u, &r_8C010000);"), std::string::npos);
  }
}

// Adjacent 32-bit stores off one base are one window test and one page mark
// for the span; with the inline memory forms off each is the runtime's.
// Instructions that change only other registers may stand between them.
TEST(Translator, AdjacentStoresOffOneBaseShareTheirWindowTest) {
  // 0: mov.l r8,@-r15 | 2: mov.l r9,@-r15 | 4: sts.l pr,@-r15 | 6: mov.l r1,@r2 | 8: rts | A: nop
  const GuestImage img = image({0x2F86, 0x2F96, 0x4F22, 0x2212, 0x000B, 0x0009});
  for (const bool inline_memory : {true, false}) {
    SCOPED_TRACE(inline_memory);
    Options o;
    o.inline_memory = inline_memory;
    const std::string text = all_text(analyse(img, {0x8C010000u}, o));
    EXPECT_EQ(text.find("if (L.ram_span(L.r[15] - 12u, 12u, g_)) {") != std::string::npos, inline_memory) << text;
    EXPECT_EQ(text.find("ram_mark_pages(rt, g_, 12u);") != std::string::npos, inline_memory);
    EXPECT_EQ(text.find("L.ram_put<u32>(g_ + 0u, L.pr);") != std::string::npos, inline_memory);
    EXPECT_EQ(text.find("ram_span(L.r[2]"), std::string::npos) << "one store off another base stays alone";
  }
  // 0: mov.l r8,@-r15 | 2: mov r4,r8 | 4: mov.l r9,@-r15 | 6: add #-4,r15 | 8: mov.l r10,@-r15 | A: rts | C: nop
  // an instruction that changes another register stands between two; one that changes the base ends it
  const std::string text =
      all_text(analyse(image({0x2F86, 0x6843, 0x2F96, 0x7FFC, 0x2FA6, 0x000B, 0x0009}), {0x8C010000u}, Options{}));
  EXPECT_NE(text.find("if (L.ram_span(L.r[15] - 8u, 8u, g_)) {"), std::string::npos) << text;
  EXPECT_EQ(text.find("g_ + 8u"), std::string::npos) << "the third store is alone";
  EXPECT_NE(text.find("L.r[15] += 0xFFFFFFFCu;"), std::string::npos);
  // a long run of pushes: groups of at most 256 bytes, so that the two ends' pages are all it marks
  std::vector<u16> pushes(100, 0x2F86);
  pushes.insert(pushes.end(), {0x000B, 0x0009});
  const std::string many = all_text(analyse(image(pushes), {0x8C010000u}, Options{}));
  EXPECT_NE(many.find("ram_span(L.r[15] - 256u, 256u, g_)"), std::string::npos);
  EXPECT_NE(many.find("ram_span(L.r[15] - 144u, 144u, g_)"), std::string::npos) << "the 36 left";
  EXPECT_EQ(many.find("ram_span(L.r[15] - 400u"), std::string::npos);
}

// A call into other guest code leaves that code's block current: the frame
// takes it back with the registers; an entry point's call reloads alone. A
// routine that only returns and has a direct caller takes the countdown from
// that caller and hands it back; its registered function runs it on the
// machine's. A routine no translated routine calls directly stays as it is.
TEST(Translator, CallsIntoGuestCodeTakeBackTheCurrentBlock) {
  // at 0x8C01003C: bsr 0x8C010040 | nop ; 0x8C010040: mov.l @r1,r2 | rts | nop
  const GuestImage img = image({0xB000, 0x0009, 0x6212, 0x000B, 0x0009}, 0x8C01003Cu);
  for (const bool counted : {false, true}) {
    Options o;
    o.register_locals = true;
    o.inline_memory = false;
    o.counted_calls = counted;
    const Program p = analyse(img, {0x8C01003Cu, 0x8C010040u}, o);
    const std::string text = all_text(p);
    // the direct call and its fallback in one statement
    const std::string on_ctx =
        "L.store(ctx, rt); call_direct(ctx, rt, 0x8C010040u, &r_8C010040, 0x8C010040u); L.resume(ctx, rt);";
    const std::string handed = "call_direct_c(L, ctx, rt, 0x8C010040u, &r_8C010040_c, 0x8C010040u);";
    EXPECT_EQ(text.find(on_ctx) != std::string::npos, !counted) << text;
    EXPECT_EQ(text.find(handed) != std::string::npos, counted) << text;
    EXPECT_EQ(text.find("void r_8C010040(SH4Context& ctx, DCRuntime& rt) { run_counted(ctx, rt, &r_8C010040_c); }") !=
                  std::string::npos,
              counted);
    EXPECT_EQ(text.find("L.enter_counted(ctx, rt, word_, rest_);") != std::string::npos, counted);
    EXPECT_EQ(text.find("MLV_TR_BLOCK_C(0x8C010040u, ") != std::string::npos, counted);
    EXPECT_EQ(text.find("return L.hand_back(ctx, rt);") != std::string::npos, counted);
    EXPECT_NE(text.find("MLV_TR_BLOCK(0x8C01003Cu, "), std::string::npos);
    EXPECT_EQ(text.find("r_8C01003C_c"), std::string::npos);
    EXPECT_NE(text.find("dc_read32_hot(rt, ctx.r[1]); L.load(ctx, rt);"), std::string::npos);
    EXPECT_EQ(text.find("0x8C010040u); L.load("), std::string::npos);
  }
}

// A leaf (a routine that calls nothing, has no loop and only returns) is
// written into its caller at a direct call, on the caller's frame, with the
// call as it was for the machine without direct links; a leaf with a loop,
// a routine that calls another and any leaf with the option off are called.
// A called routine that leaves by a jump through a register hands back the
// countdown the routine it jumps to leaves: the register's routine takes it
// over, any other target goes to the dispatcher and the countdown comes back
// from the machine. Without counted jumps the routine runs on the machine's.
TEST(Translator, ARoutineLeavingByAJumpHandsBackItsTargetsCountdown) {
  // 0: bsr 8 | 2: nop | 4: rts | 6: nop
  // 8: mov.l @(0x10),r0 | A: jmp @r0 | C: nop | E: nop | 10: .long 0x8C010014 | 14: rts | 16: nop
  const GuestImage img =
      image({0xB002, 0x0009, 0x000B, 0x0009, 0xD001, 0x402B, 0x0009, 0x0009, 0x0014, 0x8C01, 0x000B, 0x0009});
  const Program p = analyse(img, {0x8C010000u}, Options{});
  ASSERT_TRUE(p.has_routine(0x8C010014u));
  EXPECT_TRUE(p.routines.at(0x8C010008u).hands_back);
  EXPECT_TRUE(p.routines.at(0x8C010014u).hands_back);  // a jump's target takes the countdown too
  const std::string text = all_text(p);
  EXPECT_NE(text.find("return jump_expected_c(L, ctx, rt, t_, 0x8C010014u, &r_8C010014, &r_8C010014_c);"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("return jump_out_c(L, ctx, rt, jt);"), std::string::npos);
  EXPECT_NE(text.find("call_direct_c(L, ctx, rt, 0x8C010008u, &r_8C010008_c, 0x8C010004u);"), std::string::npos);

  Options off;
  off.counted_jumps = false;
  const Program q = analyse(img, {0x8C010000u}, off);
  EXPECT_FALSE(q.routines.at(0x8C010008u).hands_back);
  EXPECT_FALSE(q.routines.at(0x8C010014u).hands_back);
  EXPECT_NE(all_text(q).find("return jump_expected(ctx, rt, t_, 0x8C010014u, &r_8C010014);"), std::string::npos);

  // a routine of the tick path's size keeps the one tick path and runs on the machine's countdown
  Options small;
  small.tick_path_blocks = 1;
  EXPECT_FALSE(analyse(img, {0x8C010000u}, small).routines.at(0x8C010008u).hands_back);
}

TEST(Translator, SmallLeavesAreWrittenIntoTheirCallers) {
  // at 0x8C01003C: bsr 0x8C010040 | nop ; 0x8C010040: the callee
  const struct {
    const char* what;
    std::vector<u16> callee;
    unsigned inline_leaves;
    bool written_in;
  } cases[] = {
      {"a leaf", {0x6212, 0x000B, 0x0009}, 160, true},                       // mov.l @r1,r2 | rts | nop
      {"the option off", {0x6212, 0x000B, 0x0009}, 0, false},                //
      {"a leaf above the size", {0x6212, 0x000B, 0x0009}, 2, false},         //
      {"a leaf with a loop", {0x4110, 0x8BFD, 0x000B, 0x0009}, 160, false},  // dt r1 | bf -2 | rts | nop
      // bsr 0x8C010048 | nop | rts | nop | 48: rts | nop
      {"a routine that calls", {0xB002, 0x0009, 0x000B, 0x0009, 0x000B, 0x0009}, 160, false},
      {"a leaf that changes SR", {0x410E, 0x000B, 0x0009}, 160, false},  // ldc r1,sr | rts | nop
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u16> code{0xB000, 0x0009};
    code.insert(code.end(), c.callee.begin(), c.callee.end());
    GuestImage img = image(code);
    img.base = 0x8C01003Cu;
    Options o;
    o.inline_leaves = c.inline_leaves;
    const Program p = analyse(img, {0x8C01003Cu, 0x8C010040u}, o);
    const std::string caller = emit_routine(p, p.routines.at(0x8C01003Cu));
    // its write-backs store what the leaf changes (R2) beside the caller's PR
    EXPECT_EQ(caller.find("L.dirty = 0x040004u;\nl0_b_8C010040:\n    MLV_TR_BLOCK(0x8C010040u, ") != std::string::npos,
              c.written_in)
        << caller;
    EXPECT_EQ(
        caller.find("rt.direct_calls += 1;\n    if (rt.trace_ring_enabled) { L.store_but_countdown(ctx, rt); "
                    "trace_inline(rt, rt.cur_block_pc, 0x8C010040u, ctx.r[8], ctx.r[15]); }") != std::string::npos,
        c.written_in);
    EXPECT_EQ(caller.find("if (L.pc == 0x8C010040u && !rt.exception_taken) L.pc = 0x8C010040u;") != std::string::npos,
              c.written_in);
    // the call as it was, for a machine without direct links
    EXPECT_NE(caller.find("call_direct_c(L, ctx, rt, 0x8C010040u, &r_8C010040_c, 0x8C010040u);"), std::string::npos);
    // the leaf keeps its own routine for every other way in
    EXPECT_NE(all_text(p).find("Countdown r_8C010040_c("), std::string::npos);
  }
}

// A second call through a register that a callee calling nothing left as
// it was expects the same routine; a callee that writes the register, or one
// that calls another, leaves the second call to the run-time probe.
TEST(Translator, ACallAfterALeafThatKeptTheRegisterExpectsItsRoutine) {
  const struct {
    const char* what;
    std::vector<u16> callee;  // at 0x8C010018
    bool expected;
  } cases[] = {
      {"the callee writes R0 alone", {0xE001, 0x000B, 0x0009}, true},  // mov #1,r0 | rts | nop
      {"the callee writes R7", {0xE701, 0x000B, 0x0009}, false},       // mov #1,r7 | rts | nop
      // bsr 0x8C010020 | nop | rts | nop | 20: rts | nop
      {"the callee calls another", {0xB002, 0x0009, 0x000B, 0x0009, 0x000B, 0x0009}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u16> code{
        0x4F22, 0xD704,          // 00: sts.l pr,@-r15 | mov.l @(0x14),r7
        0x470B, 0x0009,          // 04: jsr @r7 | nop
        0x470B, 0x0009,          // 08: jsr @r7 | nop
        0x4F26, 0x000B, 0x0009,  // 0C: lds.l @r15+,pr | rts | nop
        0x0009,                  // 12
        0x0018, 0x8C01,          // 14: the callee's address
    };
    code.insert(code.end(), c.callee.begin(), c.callee.end());
    const Program p = analyse(image(code), {0x8C010000u}, Options{});
    ASSERT_TRUE(p.has_routine(0x8C010018u));
    const Routine& r = p.routines.at(0x8C010000u);
    ASSERT_EQ(r.blocks.at(0x8C010000u).expected.at(0x8C010004u), 0x8C010018u);
    const auto& second = r.blocks.at(0x8C010008u).expected;
    EXPECT_EQ(second.count(0x8C010008u) != 0, c.expected);
    if (c.expected) {
      EXPECT_EQ(second.at(0x8C010008u), 0x8C010018u);
    }
  }
}

// A call through a register computed from the pointer a prologue set up
// blocks before (position-independent code's global-table pointer in R12):
// the call in a block reached only by a branch expects the routine that
// pointer gives, and calls it directly while the register holds it.
TEST(Translator, ACallFromTheProloguesPointerExpectsItsRoutine) {
  const GuestImage img = image({
      0xC700, 0xDC06, 0x3C0C,  // 00: mova @(4),r0 | mov.l @(0x1C),r12 | add r0,r12 (R12 = 0x8C010104)
      0x2448, 0x8902,          // 06: tst r4,r4 | bt 0x10
      0x000B, 0x0009, 0x0009,  // 0A: rts | nop | (nop)
      0xD103, 0x31CC,          // 10: mov.l @(0x20),r1 | add r12,r1
      0x410B, 0x0009,          // 14: jsr @r1 | nop
      0x000B, 0x0009,          // 18: rts | nop
      0x0100, 0x0000,          // 1C: 0x00000100
      0xFF2C, 0xFFFF,          // 20: -0xD4
      0x0009, 0x0009, 0x0009, 0x0009, 0x0009, 0x0009, 0x000B, 0x0009,  // 30: rts | nop
  });
  const Program p = analyse(img, {0x8C010000u, 0x8C010030u}, Options{});
  const Routine& r = p.routines.at(0x8C010000u);
  ASSERT_TRUE(r.blocks.count(0x8C010010u));
  const auto& expected = r.blocks.at(0x8C010010u).expected;
  ASSERT_TRUE(expected.count(0x8C010014u));
  EXPECT_EQ(expected.at(0x8C010014u), 0x8C010030u);
  const std::string text = emit_routine(p, r);
  EXPECT_NE(text.find("call_expected_c(L, ctx, rt, t_, 0x8C010030u, &r_8C010030_c, 0x8C010018u);"), std::string::npos)
      << text;
}

TEST(Translator, UndefinedInstructionIsHandedToTheDispatcher) {
  const GuestImage img = image({0xE101, 0xFFFD});  // mov #1,r1 | undefined
  const Program p = analyse(img, {0x8C010000u}, Options{});
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_NE(p.warnings[0].find("0x8C010002"), std::string::npos);
  EXPECT_NE(all_text(p).find("call_recompiled(ctx, rt, 0x8C010002u);"), std::string::npos);
}

TEST(Translator, BadEntriesNameTheAddress) {
  const GuestImage img = image({0x000B, 0x0009});
  try {
    analyse(img, {0x8C020000u}, Options{});
    FAIL();
  } catch (const TranslateError& e) {
    EXPECT_NE(std::string(e.what()).find("0x8C020000"), std::string::npos);
  }
  EXPECT_THROW(analyse(img, {0x8C010001u}, Options{}), TranslateError);
}

TEST(Translator, OutputIsDeterministic) {
  // Two routines, a loop and a call: 0: mov #3,r1 | 2: dt r1 | 4: bf 2 | 6: bsr 0x10 | 8: nop | A: rts | C: nop
  // | E: nop | 10: add #1,r2 | 12: rts | 14: nop
  const GuestImage img =
      image({0xE103, 0x4110, 0x8BFD, 0xB003, 0x0009, 0x000B, 0x0009, 0x0009, 0x7201, 0x000B, 0x0009});
  auto translate = [&] {
    // a fresh analysis and a fresh output each time
    const Program p = analyse(img, {0x8C010000u}, Options{});
    return emit_module(p, ModuleOutput{"t", "t", 2});
  };
  const std::vector<OutputFile> first = translate();
  const std::vector<OutputFile> second = translate();
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].name, second[i].name);
    EXPECT_EQ(first[i].text, second[i].text) << first[i].name;
  }
  std::string text;
  for (const OutputFile& f : first) text += f.text;
  EXPECT_NE(text.find("// 8C010002: dt r1"), std::string::npos);
  EXPECT_NE(text.find("void r_8C010010(SH4Context& ctx, DCRuntime& rt) {"), std::string::npos);
}

// Exception entry, the idle wait and the TLB load are the interpreter's: the
// block before one ends in a hand-off to the dispatcher at its address, and
// the translated text never carries an instruction of its own for it.
TEST(Translator, InstructionsOfTheInterpreterAreHandedToTheDispatcher) {
  const struct {
    u16 op;
    const char* name;
  } cases[] = {{0xC305, "trapa"}, {0x001B, "sleep"}, {0x0038, "ldtlb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // mov #1,r1 | the instruction | rts | nop
    const GuestImage img = image({0xE101, c.op, 0x000B, 0x0009});
    const Program p = analyse(img, {0x8C010000u}, Options{});
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_NE(p.warnings[0].find("0x8C010002"), std::string::npos);
    const Routine& r = p.routines.at(0x8C010000u);
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_TRUE(r.blocks.at(0x8C010000u).ends_in_handoff);
    EXPECT_EQ(r.blocks.at(0x8C010000u).cost, 1u);
    const std::string text = all_text(p);
    EXPECT_NE(text.find("call_recompiled(ctx, rt, 0x8C010002u);"), std::string::npos);
    EXPECT_EQ(text.find("dc_unimplemented"), std::string::npos);
  }
  // as the first instruction of an entry the whole routine is left to the interpreter
  const GuestImage img = image({0xC301, 0x000B, 0x0009});
  const Program p = analyse(img, {0x8C010000u}, Options{});
  EXPECT_FALSE(p.has_routine(0x8C010000u));
}

TEST(Translator, SeedFileLines) {
  const std::string path = testing::TempDir() + "sh4_translate_seeds.txt";
  {
    std::ofstream f(path);
    f << "# header\n0x8C010000  # caller=0x8C008300\n\n# runtime-code 0x8C020000\n0x8C010010\n";
  }
  EXPECT_EQ(load_seed_file(path), (std::vector<u32>{0x8C010000u, 0x8C010010u}));
  {
    std::ofstream f(path);
    f << "0x8C010000\nnot an address\n";
  }
  try {
    load_seed_file(path);
    FAIL();
  } catch (const TranslateError& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos);
  }
  std::remove(path.c_str());
}

TEST(TranslatorLeftovers, PointerOnlyCodeIsNamedUntilASeedTranslatesIt) {
  // 0: mov.l @(8),r1 | 2: jmp @r1 | 4: nop | 6: nop | 8: .long 0x8C010010 | C: .long 0x8C010014
  // 10: rts | 12: nop (the jump's target) | 14: rts | 16: nop (named only by the word at C)
  const GuestImage img =
      image({0xD101, 0x412B, 0x0009, 0x0009, 0x0010, 0x8C01, 0x0014, 0x8C01, 0x000B, 0x0009, 0x000B, 0x0009});
  const Program p = analyse(img, {0x8C010000u}, Options{});
  ASSERT_TRUE(p.has_routine(0x8C010010u));
  const LeftToInterpreter left = left_to_interpreter(p);
  EXPECT_EQ(left.pointers, std::vector<u32>{0x8C010014u});
  EXPECT_TRUE(left.indirect.empty());  // the jump's literal target is a routine
  // with the seed an interpreted run writes for it, nothing is left
  const Program seeded = analyse(img, {0x8C010000u, 0x8C010014u}, Options{});
  EXPECT_TRUE(left_to_interpreter(seeded).pointers.empty());
}

TEST(TranslatorLeftovers, IndirectSitesTablesAndHandoffs) {
  struct Case {
    const char* what;
    GuestImage img;
    std::vector<u32> indirect, tables, handoffs;
  };
  const Case cases[] = {
      // jsr @r2 | nop | braf r3 | nop: a register call and a jump with no table load
      {"register call, plain braf", image({0x420B, 0x0009, 0x0323, 0x0009}), {0x8C010000u, 0x8C010004u}, {}, {}},
      // bsrf r3 | nop | rts | nop
      {"bsrf", image({0x0303, 0x0009, 0x000B, 0x0009}), {0x8C010000u}, {}, {}},
      // mov.w @(0xA),r3 | bsrf r3 | nop | rts | nop | .word 6 | C: rts | nop: a call to a routine
      {"bsrf with a literal offset",
       image({0x9303, 0x0303, 0x0009, 0x000B, 0x0009, 0x0006, 0x000B, 0x0009}),
       {},
       {},
       {}},
      // mov.w @(8),r3 | braf r3 | nop | nop | .word 4 | A: rts | nop: gcc's far jump to a block
      {"far jump", image({0x9302, 0x0323, 0x0009, 0x0009, 0x0004, 0x000B, 0x0009}), {}, {}, {}},
      // mova @(8),r0 | mov.w @(r0,r1),r3 | braf r3 | nop | .word 0x7FFF (leads out of the image)
      {"unreadable table", image({0xC701, 0x031D, 0x0323, 0x0009, 0x7FFF}), {}, {0x8C010004u}, {}},
      // nop | .word 0xFFFF (undefined)
      {"undefined instruction", image({0x0009, 0xFFFF}), {}, {}, {0x8C010002u}},
  };
  for (const Case& c : cases) {
    const LeftToInterpreter left = left_to_interpreter(analyse(c.img, {0x8C010000u}, Options{}));
    EXPECT_EQ(left.indirect, c.indirect) << c.what;
    EXPECT_EQ(left.tables, c.tables) << c.what;
    EXPECT_EQ(left.handoffs, c.handoffs) << c.what;
  }
}

TEST(Translator, TableBoundsSetUpAwayFromTheTable) {
  // 0: mov #1,r6 (the limit, in the first block) | 2: bra 10 | 4: mov #0,r7
  // 6: rts | 8: add #1,r7 (case 0) | A: rts | C: add #2,r7 (case 1) | E: nop
  // 10: mov.b @r4+,r2 | 12: range test | 14: branch out to 2A, slot 16: mov r2,r3
  // 18: mova 24,r0 | 1A: add r3,r3 | 1C: mov.w @(r0,r3),r1 | 1E: braf r1 | 20: nop | 22: nop
  // 24: .word -0x1C, -0x18 (cases 0 and 1) | 28: .word -0x1C (past the table)
  // 2A: rts | 2C: mov r7,r0
  struct Case {
    const char* what;
    u16 limit, test, branch;
    std::size_t cases;  // 0: no bound, the table is left to run time
  };
  const Case cases[] = {
      {"cmp/hi limit,index; bt.s out", 0xE601, 0x3266, 0x8D09, 2},
      {"cmp/hi index,limit; bf.s out", 0xE602, 0x3626, 0x8F09, 2},
      {"cmp/hs limit,index; bt.s out", 0xE602, 0x3262, 0x8D09, 2},
      {"cmp/hs index,limit; bf.s out", 0xE601, 0x3622, 0x8F09, 2},
      {"the limit never set", 0x0009, 0x3266, 0x8D09, 0},
  };
  for (const Case& c : cases) {
    const GuestImage img =
        image({c.limit, 0xA005, 0xE700, 0x000B, 0x7701, 0x000B, 0x7702, 0x0009, 0x6244, c.test, c.branch, 0x6323,
               0xC702,  0x333C, 0x013D, 0x0123, 0x0009, 0x0009, 0xFFE4, 0xFFE8, 0xFFE4, 0x000B, 0x6073});
    const Program p = analyse(img, {0x8C010000u}, Options{});
    const Routine& r = p.routines.at(0x8C010000u);
    const auto t = r.tables.find(0x8C01001Eu);
    const LeftToInterpreter left = left_to_interpreter(p);
    if (c.cases == 0) {
      EXPECT_EQ(t, r.tables.end()) << c.what;
      EXPECT_EQ(left.tables, std::vector<u32>{0x8C01001Eu}) << c.what;
      continue;
    }
    ASSERT_NE(t, r.tables.end()) << c.what;
    const std::vector<std::pair<i32, u32>> want{{-0x1C, 0x8C010006u}, {-0x18, 0x8C01000Au}};
    EXPECT_EQ(t->second.cases, want) << c.what;
    EXPECT_TRUE(left.tables.empty()) << c.what;
  }
}

TEST(TranslatorLeftovers, ModuleNamesItsProgram) {
  const GuestImage img = image({0x000B, 0x0009}, 0x8C020000u);
  const std::string text = all_text(analyse(img, {0x8C020000u}, Options{}));
  // FNV-1a of the four bytes 0B 00 09 00
  std::uint32_t h = 0x811C9DC5u;
  for (unsigned char b : {0x0B, 0x00, 0x09, 0x00}) h = (h ^ b) * 0x01000193u;
  char want[160];
  std::snprintf(want, sizeof want, "  base = 0x8C020000u;\n  length = 4u;\n  fnv1a = 0x%08Xu;\n", h);
  EXPECT_NE(text.find(want), std::string::npos) << text;
}
// Main-RAM accesses and literals are written as the inline forms unless the
// switch turns them off; then every access is the runtime's entry point.
TEST(Translator, InlineMemoryFormsFollowTheSwitch) {
  // 0: mov.l @r1,r2 | 2: mov.b r2,@r3 | 4: mov.l r2,@r3 | 6: mov.l @(12,pc),r0 | 8: rts | A: nop | C: literal
  const GuestImage img = image({0x6212, 0x2320, 0x2322, 0xD001, 0x000B, 0x0009, 0x5678, 0x1234});
  struct Case {
    bool inline_memory;
    std::vector<std::string> present, absent;
  } cases[] = {
      {true,
       {"ctx.r[2] = load32(rt, ctx.r[1]);", "store8(rt, ctx.r[3], static_cast<u8>(ctx.r[2]));",
        "store32_ram(rt, ctx.r[3], ctx.r[2]);", "ctx.r[0] = literal32(rt, 0x8C010006u, 0x8C01000Cu, 0x12345678u);"},
       {"dc_read32_hot(", "dc_write8(", "store32(rt", "dc_load_pc_literal32("}},
      {false,
       {"ctx.r[2] = dc_read32_hot(rt, ctx.r[1]);", "dc_write8(rt, ctx.r[3], static_cast<u8>(ctx.r[2]));",
        "store32(rt, ctx.r[3], ctx.r[2]);",
        "ctx.r[0] = dc_load_pc_literal32(rt, 0x8C010006u, 0x8C01000Cu, 0x12345678u);"},
       {"load32(", "store8(", "store32_ram(", "= literal32("}},
  };
  for (const Case& c : cases) {
    Options o;
    o.inline_memory = c.inline_memory;
    o.register_locals = false;
    const Program p = analyse(img, {0x8C010000u}, o);
    ASSERT_TRUE(p.has_routine(0x8C010000u));
    const std::string text = emit_routine(p, p.routines.at(0x8C010000u));
    for (const std::string& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
  }
}

// With registers in locals the routine works on its frame, holding only the
// registers it uses; a statement that calls out runs on the context between a
// write-back and a reload, every return writes the frame back, and the block
// charge is the frame's countdown. The switch turns all of it off.
TEST(Translator, RegisterLocalsFollowTheSwitch) {
  // 0: mov.l @r1,r2 | 2: mov.b r2,@r3 | 4: mov.l r2,@r3 | 6: mov.l @(12,pc),r0 | 8: rts | A: nop | C: literal
  const GuestImage img = image({0x6212, 0x2320, 0x2322, 0xD001, 0x000B, 0x0009, 0x5678, 0x1234});
  struct Case {
    bool inline_memory, locals;
    std::vector<std::string> present, absent;
  } cases[] = {
      // R0-R3 and PR used; only R0 and R2 written (the write-back leaves out the rest)
      {true,
       true,
       {"Frame<0x04000Fu, 0x000005u> L;", "L.enter(ctx, rt);", "L.r[2] = load32(L, ctx, rt, L.r[1]);",
        "store8(L, ctx, rt, L.r[3], static_cast<u8>(L.r[2]));", "store32_ram(L, ctx, rt, L.r[3], L.r[2]);",
        "L.r[0] = literal32(L, ctx, rt, 0x8C010006u, 0x8C01000Cu, 0x12345678u);", "const u32 t_ = L.pr;", "L.pc = t_;",
        "{ L.store(ctx, rt); return; }", "MLV_TR_BLOCK(0x8C010000u, "},
       {"ctx.r[", "ctx.pr", "ctx.pc", "sh4_charge_block(", "rt.cur_block_pc", "_c("}},
      {false,
       true,
       {"L.store(ctx, rt); ctx.r[2] = dc_read32_hot(rt, ctx.r[1]); L.load(ctx, rt);",
        "L.store(ctx, rt); dc_write8(rt, ctx.r[3], static_cast<u8>(ctx.r[2])); L.load(ctx, rt);",
        "store32(L, ctx, rt, L.r[3], L.r[2]);"},
       {"sh4_charge_block("}},
      {true,
       false,
       {"ctx.r[2] = load32(rt, ctx.r[1]);", "sh4_charge_block(ctx, rt, ", "rt.cur_block_pc = 0x8C010000u;"},
       {"Frame<", "L.", "L.store("}},
  };
  for (const Case& c : cases) {
    Options o;
    o.inline_memory = c.inline_memory;
    o.register_locals = c.locals;
    const Program p = analyse(img, {0x8C010000u}, o);
    ASSERT_TRUE(p.has_routine(0x8C010000u));
    const std::string text = emit_routine(p, p.routines.at(0x8C010000u));
    for (const std::string& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
  }
}

// Each block's write-backs store what may have changed since the frame last
// reloaded on some path into it: a call reloads it, so the block after a call
// starts clean unless another block of the routine branches into it.
TEST(Translator, WriteBacksStoreWhatChangedSinceTheLastReload) {
  struct Case {
    const char* name;
    std::vector<u16> code;
    std::vector<std::string> present;
  } cases[] = {
      // 0: mov #1,r8 | 2: jsr @r9 | 4: nop | 6: mov #2,r10 | 8: rts | A: nop
      {"after a call",
       {0xE801, 0x490B, 0x0009, 0xEA02, 0x000B, 0x0009},
       {"Frame<0x040700u, 0x040500u> L;", "L.dirty = 0x040100u;", "L.dirty = 0x000400u;"}},
      // 0: mov #1,r8 | 2: cmp/eq #0,r0 | 4: bt 0xA | 6: jsr @r9 | 8: nop | A: mov #2,r10 | C: rts | E: nop
      // (a compare with R0 counts as writing it)
      {"after a call and a branch",
       {0xE801, 0x8800, 0x8901, 0x490B, 0x0009, 0xEA02, 0x000B, 0x0009},
       {"L.dirty = 0x010101u;", "L.dirty = 0x050101u;", "L.dirty = 0x010501u;"}},
  };
  for (const Case& c : cases) {
    const GuestImage img = image(c.code);
    const Program p = analyse(img, {0x8C010000u}, Options{});
    ASSERT_TRUE(p.has_routine(0x8C010000u)) << c.name;
    const std::string text = emit_routine(p, p.routines.at(0x8C010000u));
    for (const std::string& s : c.present)
      EXPECT_NE(text.find(s), std::string::npos) << c.name << ": " << s << "\n" << text;
  }
}

// The FPU mode a block expects: from a constant loaded into FPSCR, from the
// mode switch of gcc's code (FPSCR read, changed by a constant, written
// back), from what the direct callers of a routine agree on; none for a
// routine without direct callers or whose callers disagree. A block with an
// expected mode gets its form behind one test of the run-time mode, with no
// run-time precision test inside; the switch turns them off.
TEST(Translator, ModeFormsFollowTheModeTheBlocksExpect) {
  struct Case {
    const char* what;
    std::initializer_list<u16> code;
    std::vector<std::pair<u32, u32>> expected;  // block offset, mode
    std::vector<u32> none;                      // block offsets without a mode form
  } cases[] = {
      // 0: mov #8,r1 | 2: shll16 r1 | 4: lds r1,fpscr | 6: bt 8 | 8: fadd fr2,fr4 | A: rts | C: nop
      {"a constant", {0xE108, 0x4128, 0x416A, 0x89FF, 0xF420, 0x000B, 0x0009}, {{0x8, 0x00080000u}}, {0x0}},
      // 0: mov #0,r1 | 2: bsr C | 4: lds r1,fpscr (slot) | 6: rts | 8: nop | A: nop
      // C: fadd | E: sts fpscr,r1 | 10: mov #8,r2 | 12: shll16 r2 | 14: xor r2,r1 | 16: lds r1,fpscr
      // 18: bt 1A | 1A: fadd | 1C: rts | 1E: nop
      {"the caller's mode and a switch",
       {0xE100, 0xB003, 0x416A, 0x000B, 0x0009, 0x0009, 0xF420, 0x016A, 0xE208, 0x4228, 0x212A, 0x416A, 0x89FF, 0xF420,
        0x000B, 0x0009},
       {{0xC, 0x0u}, {0x1A, 0x00080000u}},
       {}},
      // 0: mov #0,r1 | 2: bsr 12 | 4: lds r1,fpscr | 6: mov #8,r1 | 8: shll16 r1 | A: bsr 12 | C: lds r1,fpscr
      // E: rts | 10: nop | 12: fadd | 14: rts | 16: nop
      {"callers that disagree",
       {0xE100, 0xB006, 0x416A, 0xE108, 0x4128, 0xB002, 0x416A, 0x000B, 0x0009, 0xF420, 0x000B, 0x0009},
       {},
       {0x12}},
      // 0: fadd | 2: frchg | 4: bt 6 | 6: fadd | 8: rts | A: nop: nothing known at the entry
      {"no direct caller", {0xF420, 0xFBFD, 0x89FF, 0xF420, 0x000B, 0x0009}, {}, {0x0, 0x6}},
  };
  constexpr u32 kBase = 0x8C010000u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GuestImage img = image(c.code);
    for (bool on : {true, false}) {
      Options o;
      o.mode_forms = on;
      const Program p = analyse(img, {kBase}, o);
      auto block = [&](u32 off) -> const Block* {
        for (const auto& [s, r] : p.routines)
          if (r.blocks.count(kBase + off)) return &r.blocks.at(kBase + off);
        return nullptr;
      };
      for (const auto& [off, mode] : c.expected) {
        const Block* b = block(off);
        ASSERT_NE(b, nullptr) << off;
        EXPECT_EQ(b->mode_form, on) << off;
        if (on) {
          EXPECT_EQ(b->mode, mode) << off;
        }
      }
      for (u32 off : c.none) {
        const Block* b = block(off);
        ASSERT_NE(b, nullptr) << off;
        EXPECT_FALSE(b->mode_form) << off;
      }
      const std::string text = all_text(p);
      EXPECT_EQ(text.find("(ctx.fpscr & 0x00380002u)") != std::string::npos, on && !c.expected.empty());
    }
  }
  // In the form for double precision the addition is the double one alone;
  // the general form after it keeps its run-time test.
  const GuestImage img = image({0xE108, 0x4128, 0x416A, 0x89FF, 0xF420, 0x000B, 0x0009});
  const Program p = analyse(img, {kBase}, Options{});
  const std::string text = emit_routine(p, p.routines.at(kBase));
  const std::size_t guard = text.find("if ((ctx.fpscr & 0x00380002u) == 0x00080000u) {");
  ASSERT_NE(guard, std::string::npos) << text;
  const std::size_t test = text.find("if (ctx.fpscr & 0x00080000u) reg_set_dr_double(");
  const std::size_t known = text.find("reg_set_dr_double(L, ctx, rt, 4, reg_get_dr_double(L, ctx, rt, 4) + ");
  EXPECT_LT(guard, known) << text;
  EXPECT_LT(known, test) << text;
  EXPECT_EQ(text.find("fpu_require_round_nearest"), text.rfind("fpu_require_round_nearest")) << text;
}

// 12 times bt +0 (to the next pair) | nop, then rts | nop: 25 blocks; with
// a pair given, that pair's bt goes back to the pair three before it instead.
namespace {
GuestImage branch_pairs(int back = -1) {
  std::vector<u16> code;
  for (int i = 0; i < 12; ++i) code.insert(code.end(), {u16(i == back ? 0x89F8 : 0x8900), 0x0009});
  code.insert(code.end(), {0x000B, 0x0009});
  return image(code);
}
}  // namespace

// A routine of more blocks than the piece size is written as several
// functions: the routine's own takes an entry at a later piece's block to that
// piece, and control going from one piece to another hands the frame over.
TEST(Translator, LongRoutinesAreWrittenInPieces) {
  const GuestImage img = branch_pairs();

  Options o;
  o.piece_blocks = 10;
  const Program p = analyse(img, {0x8C010000u}, o);
  const Routine& r = p.routines.at(0x8C010000u);
  ASSERT_EQ(r.blocks.size(), 25u);
  const std::vector<u32> pieces = routine_pieces(p, r);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], 0x8C010000u);
  EXPECT_EQ(emit_routine_functions(p, r).size(), 3u);
  const std::string text = all_text(p);
  for (const char* s :
       {"void r_8C010000_p1(SH4Context& ctx, DCRuntime& rt);", "void r_8C010000_p2(SH4Context& ctx, DCRuntime& rt);",
        "// Routine 0x8C010000: 25 blocks, in 3 pieces", "// Routine 0x8C010000, piece 2: 5 blocks"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
  // the last block of the first piece goes on in the second
  const u32 second = pieces[1];
  EXPECT_NE(text.find(strf_for_test("case 0x%08Xu: return r_8C010000_p1(ctx, rt);", second)), std::string::npos);
  EXPECT_NE(text.find(strf_for_test("{ L.pc = 0x%08Xu; goto to_p1; }", second)), std::string::npos);
  EXPECT_NE(text.find("to_p1:\n  L.store(ctx, rt);\n  return r_8C010000_p1(ctx, rt);"), std::string::npos);
  // the blocks are registered for the routine as before
  EXPECT_NE(text.find(strf_for_test("rt.register_target(0x%08Xu, &r_8C010000);", second)), std::string::npos);

  // with the registers in the context, or a piece as large as the routine, it stays whole
  for (const auto& [locals, size] : {std::pair{false, 10u}, std::pair{true, 25u}, std::pair{true, 0u}}) {
    Options whole;
    whole.register_locals = locals;
    whole.piece_blocks = size;
    const Program q = analyse(img, {0x8C010000u}, whole);
    EXPECT_EQ(routine_pieces(q, q.routines.at(0x8C010000u)).size(), 1u);
    EXPECT_EQ(all_text(q).find("_p1"), std::string::npos);
  }
}

// A cut between pieces goes where no loop crosses it, when there is such a
// place within half a piece of where it would go.
TEST(Translator, PiecesAreNotCutInsideALoop) {
  // the seventh pair's bt goes back to the fourth pair: a loop from
  // 0x8C01000C to 0x8C010018, which a cut every ten blocks would split (the
  // eleventh block starts at 0x8C010014)
  const GuestImage img = branch_pairs(6);
  Options o;
  o.piece_blocks = 10;
  const Program p = analyse(img, {0x8C010000u}, o);
  const Routine& r = p.routines.at(0x8C010000u);
  const std::vector<u32> pieces = routine_pieces(p, r);
  ASSERT_GE(pieces.size(), 2u);
  auto piece_of = [&](u32 a) { return std::upper_bound(pieces.begin(), pieces.end(), a) - pieces.begin(); };
  EXPECT_EQ(piece_of(0x8C01000Cu), piece_of(0x8C010018u));
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const auto blocks = std::distance(r.blocks.find(pieces[i - 1]), r.blocks.find(pieces[i]));
    EXPECT_GE(blocks, 5);
    EXPECT_LE(blocks, 15);
  }
  // the program still runs as one routine
  EXPECT_NE(all_text(p).find("r_8C010000_p1"), std::string::npos);
}

// Parts are of about equal size: each takes its share of what is left, so
// the last does not collect what the parts before it left below their share;
// they are numbered by their compile, longest first.
TEST(Translator, PartsShareTheRoutinesEvenly) {
  std::vector<u32> entries;
  const GuestImage img = rts_routines(10, entries);
  const Program p = analyse(img, entries, Options{});
  ASSERT_EQ(p.routines.size(), 10u);
  std::vector<std::size_t> counts;
  for (const OutputFile& f : emit_module(p, ModuleOutput{"t", "t", 4})) {
    if (f.name.find("_part") == std::string::npos) continue;
    std::size_t n = 0;
    for (std::size_t at = f.text.find("// Routine "); at != std::string::npos; at = f.text.find("// Routine ", at + 1))
      ++n;
    counts.push_back(n);
  }
  // the longer compiles first: the parts of three routines, then those of two
  EXPECT_EQ(counts, (std::vector<std::size_t>{3, 3, 2, 2}));
}

// Hundreds of thousands of registrations go in order into functions of a few
// thousand calls, which register_routines calls in order.
TEST(Translator, RegistrationsAreSplitIntoFunctionsInOrder) {
  std::vector<u32> entries;
  const GuestImage img = rts_routines(2100, entries);
  const Program p = analyse(img, entries, Options{});
  std::string reg;
  for (const OutputFile& f : emit_module(p, ModuleOutput{"t", "t", 2}))
    if (f.name == "t_register.cpp") reg = f.text;
  ASSERT_FALSE(reg.empty());
  EXPECT_NE(
      reg.find("void register_routines(DCRuntime& rt) {\n  register_routines_0(rt);\n  register_routines_1(rt);\n}"),
      std::string::npos);
  EXPECT_EQ(reg.find("register_routines_2"), std::string::npos);
  std::size_t last = 0, count = 0;
  for (u32 a : entries) {
    const std::size_t at = reg.find(strf_for_test("rt.register_target(0x%08Xu, ", a));
    ASSERT_NE(at, std::string::npos) << a;
    EXPECT_GT(at, last) << a;
    last = at;
    ++count;
  }
  EXPECT_EQ(count, 2100u);
  EXPECT_NE(reg.find("// 2100 routines, 2100 registrations"), std::string::npos);
}
