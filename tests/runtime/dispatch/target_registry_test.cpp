#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "dispatch_fixture.h"

using namespace dispatch_test;

using TargetRegistryTest = DispatchTest;

TEST_F(TargetRegistryTest, CanonicalTargetRules) {
  struct Case {
    std::vector<std::pair<u32, GuestRoutineFn>> registered;
    u32 addr;
    u32 want;
  };
  const Case cases[] = {
      {{{0x8C010000u, &routine_a}}, 0xAC010000u, 0x8C010000u},
      {{{0x8C010000u, &routine_a}}, 0x0C010000u, 0x8C010000u},
      {{{0x8C010000u, &routine_a}}, 0xEC010000u, 0x8C010000u},
      {{{0x8C010000u, &routine_a}, {0xAC010000u, &routine_b}}, 0xAC010000u, 0xAC010000u},
      {{{0x8C010000u, &routine_a}, {0xAC010000u, &routine_b}}, 0x0C010000u, 0x8C010000u},
      {{{0xAC010000u, &routine_b}}, 0x0C010000u, 0xAC010000u},
      {{{0x8C010000u, &routine_a}}, 0x8C010002u, 0x8C010002u},
      {{{0x80123456u, &routine_a}}, 0x00123456u, 0x00123456u},  // no mirror rule outside main RAM
      {{}, 0x00123456u, 0x00123456u},
      // a key with a null routine still stops the mirror rules
      {{{0x8C020000u, &routine_a}, {0xAC020000u, nullptr}}, 0xAC020000u, 0xAC020000u},
      {{{0x8C020000u, nullptr}}, 0x0C020000u, 0x8C020000u},
  };
  for (const Case& c : cases) {
    auto fresh = std::make_unique<DCRuntime>();
    for (const auto& [addr, fn] : c.registered) fresh->register_target(addr, fn);
    EXPECT_EQ(dc_canonical_code_target(*fresh, c.addr), c.want) << std::hex << c.addr;
  }
  rt->register_target(0x8C050000u, &routine_a);
  rt->code_template_map[0x8C150000u] = 0x8C050000u;
  EXPECT_EQ(dc_canonical_code_target(*rt, 0x8C150000u), 0x8C050000u);
  rt->register_target(0x8C150000u, &routine_b);  // a registration comes first
  EXPECT_EQ(dc_canonical_code_target(*rt, 0x8C150000u), 0x8C150000u);
}

TEST_F(TargetRegistryTest, NullRoutineKeyCountsAsRegisteredInTheReport) {
  env.set("MLV_SH4_INTERP", std::string("0"));
  rt->register_target(0x8C010000u, nullptr);
  put_code(*rt, 0x8C010000u, 0x10);
  std::string err;
  try {
    call_recompiled(ctx, *rt, 0xAC010000u);
  } catch (const std::runtime_error& e) {
    err = e.what();
  }
  EXPECT_NE(err.find(" | p1-native=yes | p2-native=no | main-ram=yes | target-bytes=10:17:1E:25:2C:33:3A:41:48:4F:"
                     "56:5D:64:6B:72:79"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("nearest-native"), std::string::npos);
}

TEST_F(TargetRegistryTest, OverwriteDetectionNeedsCommercialBoot) {
  rt->register_target(0x8C00C000u, &routine_a);
  put_code(*rt, 0x8C00C000u, 0x21);
  dc_capture_static_code_signatures(*rt);
  dc_write8(*rt, 0x8C00C004u, 0xEE);
  EXPECT_FALSE(dc_registered_static_code_overwritten(*rt, 0x8C00C000u));
}

TEST_F(TargetRegistryTest, OverwriteDetectionWithCommercialBoot) {
  rt->commercial_boot = 1;
  rt->register_target(0x8C00C000u, &routine_a);
  rt->register_target(0x8C00D000u, nullptr);     // no routine: no signature
  rt->register_target(0x8C020000u, &routine_b);  // above the first 64 KiB: no signature
  put_code(*rt, 0x8C00C000u, 0x21);
  put_code(*rt, 0x8C00D000u, 0x22);
  put_code(*rt, 0x8C020000u, 0x23);
  dc_capture_static_code_signatures(*rt);
  EXPECT_FALSE(dc_registered_static_code_overwritten(*rt, 0x8C00C000u));

  const u8 earlier = rt->ram[0x00C01F];
  dc_write8(*rt, 0x8C00C01Fu, static_cast<u8>(earlier ^ 0xFF));  // last byte of the window
  EXPECT_TRUE(dc_registered_static_code_overwritten(*rt, 0x8C00C000u));
  EXPECT_FALSE(dc_registered_static_code_overwritten(*rt, 0xAC00C000u));  // no mirror folding
  dc_write8(*rt, 0x8C00C01Fu, earlier);
  EXPECT_FALSE(dc_registered_static_code_overwritten(*rt, 0x8C00C000u));

  dc_write8(*rt, 0x8C00C020u, 0x99);  // past the window
  EXPECT_FALSE(dc_registered_static_code_overwritten(*rt, 0x8C00C000u));

  for (u32 addr : {0x8C00D000u, 0x8C020000u}) {
    dc_write32(*rt, addr, 0xDEADBEEFu);
    EXPECT_FALSE(dc_registered_static_code_overwritten(*rt, addr)) << std::hex << addr;
  }

  // a new capture takes the code as it is now
  dc_write8(*rt, 0x8C00C000u, 0x00);
  EXPECT_TRUE(dc_registered_static_code_overwritten(*rt, 0x8C00C000u));
  dc_capture_static_code_signatures(*rt);
  EXPECT_FALSE(dc_registered_static_code_overwritten(*rt, 0x8C00C000u));
}

TEST_F(TargetRegistryTest, DestroyedRuntimeLeavesNoSignatures) {
  rt->commercial_boot = 1;
  rt->register_target(0x8C00C000u, &routine_a);
  put_code(*rt, 0x8C00C000u, 0x21);
  dc_capture_static_code_signatures(*rt);
  dc_write8(*rt, 0x8C00C000u, 0x00);
  ASSERT_TRUE(dc_registered_static_code_overwritten(*rt, 0x8C00C000u));
  dc_detach_runtime(rt.get());  // what the destructor does
  EXPECT_FALSE(dc_registered_static_code_overwritten(*rt, 0x8C00C000u));
}

TEST_F(TargetRegistryTest, StaleTargetIsReboundToTheRoutineItsCodeNowMatches) {
  rt->commercial_boot = 1;
  rt->register_target(0x8C00C000u, &routine_a);
  rt->register_target(0x8C050000u, &routine_b);
  put_code(*rt, 0x8C00C000u, 0x31);
  put_code(*rt, 0x8C050000u, 0x41);
  dc_capture_static_code_signatures(*rt);
  call_recompiled(ctx, *rt, 0x8C00C000u);
  ASSERT_EQ(calls().back().routine, 'A');

  // the guest copies B's code over A's
  for (u32 i = 0; i < 32; i += 4) dc_write32(*rt, 0x8C00C000u + i, dc_read32(*rt, 0x8C050000u + i));
  ASSERT_TRUE(dc_registered_static_code_overwritten(*rt, 0x8C00C000u));
  const u64 misses = rt->dispatch_cache_misses;
  call_recompiled(ctx, *rt, 0x8C00C000u);
  call_recompiled(ctx, *rt, 0x8C00C000u);
  EXPECT_EQ(rt->dispatch_cache_misses, misses + 2);  // a stale target is never served from the cache
  ASSERT_EQ(calls().size(), 3u);
  EXPECT_EQ(calls()[1].routine, 'B');
  EXPECT_EQ(calls()[1].pc, 0x8C050000u);
  EXPECT_EQ(calls()[1].reloc_from, 0x8C050000u);
  EXPECT_EQ(calls()[1].reloc_to, 0x8C00C000u);
  EXPECT_EQ(rt->code_template_map.at(0x8C00C000u), 0x8C050000u);
  EXPECT_EQ(rt->code_reloc_binds, 2u);
  EXPECT_EQ(ctx.pc, ctx.pr);

  // A's code written back: A runs again, not the template learned meanwhile
  put_code(*rt, 0x8C00C000u, 0x31);
  ASSERT_FALSE(dc_registered_static_code_overwritten(*rt, 0x8C00C000u));
  call_recompiled(ctx, *rt, 0x8C00C000u);
  EXPECT_EQ(calls().back().routine, 'A');
  EXPECT_EQ(calls().back().reloc_from, 0u);
}

TEST_F(TargetRegistryTest, SearchFindsTheOneRegisteredRoutineWithTheSameCode) {
  rt->register_target(0x8C050000u, &routine_a);
  rt->register_target(0x8C060000u, &routine_b);
  put_code(*rt, 0x8C050000u, 0x11);
  put_code(*rt, 0x8C060000u, 0x12);
  copy_code(*rt, 0x8C060000u, 0x8C150000u);
  u32 out = 0xCAFEu;
  ASSERT_TRUE(find_relocated_target(*rt, 0x8C150000u, out));
  EXPECT_EQ(out, 0x8C060000u);
  EXPECT_TRUE(find_relocated_target(*rt, 0xAC150000u, out));  // any mirror of the copy
  EXPECT_EQ(out, 0x8C060000u);

  // no copy anywhere, outside RAM, or a window past the end of RAM: not found, out untouched
  put_code(*rt, 0x8C170000u, 0x13);
  for (u32 pc : {0x8C170000u, 0x00001000u, 0x8CFFFFF0u}) {
    out = 0xCAFEu;
    EXPECT_FALSE(find_relocated_target(*rt, pc, out)) << std::hex << pc;
    EXPECT_EQ(out, 0xCAFEu);
  }
}

TEST_F(TargetRegistryTest, SearchFailsWhenTwoRoutinesShareTheCode) {
  rt->register_target(0x8C050000u, &routine_a);
  rt->register_target(0x8C060000u, &routine_b);
  put_code(*rt, 0x8C050000u, 0x11);
  copy_code(*rt, 0x8C050000u, 0x8C060000u);
  copy_code(*rt, 0x8C050000u, 0x8C150000u);
  u32 out = 0;
  EXPECT_FALSE(find_relocated_target(*rt, 0x8C150000u, out));
}

// Two routines of the loaded program that begin with the same bytes (a
// compiler's prologue), only one of them translated: the other is the
// program's own code where it was loaded, not a copy of the translated one.
TEST_F(TargetRegistryTest, BootImageCodeThatBeginsLikeARoutineIsNoCopyOfIt) {
  rt->register_target(0x8C050000u, &routine_a);
  put_code(*rt, 0x8C050000u, 0x11, 48);
  copy_code(*rt, 0x8C050000u, 0x8C060000u);  // the same first 32 bytes
  put_code(*rt, 0x8C060020u, 0x5A, 16);      // then its own
  put_code(*rt, 0x8C068000u, 0x33);
  std::vector<u8> image(rt->ram.begin() + 0x50000, rt->ram.begin() + 0x70000);
  dc_sh4_interp_set_reference_image(*rt, 0x8C050000u, image.data(), image.size());
  ASSERT_TRUE(dc_sh4_interp_boot_image_code(*rt, 0x8C060000u));

  for (u32 pc : {0x8C060000u, 0xAC060000u}) {
    u32 out = 0xCAFEu;
    EXPECT_FALSE(find_relocated_target(*rt, pc, out)) << std::hex << pc;
    EXPECT_EQ(out, 0xCAFEu);
  }

  // copies the program makes at run time are still found: outside the
  // image, and over image code that the copy has replaced
  u32 out = 0;
  copy_code(*rt, 0x8C050000u, 0x8C150000u);
  ASSERT_TRUE(find_relocated_target(*rt, 0x8C150000u, out));
  EXPECT_EQ(out, 0x8C050000u);
  copy_code(*rt, 0x8C050000u, 0x8C068000u);
  EXPECT_FALSE(dc_sh4_interp_boot_image_code(*rt, 0x8C068000u));
  out = 0;
  ASSERT_TRUE(find_relocated_target(*rt, 0x8C068000u, out));
  EXPECT_EQ(out, 0x8C050000u);

  // without a reference image the search is as before
  dc_sh4_interp_set_reference_image(*rt, 0, nullptr, 0);
  out = 0;
  EXPECT_TRUE(find_relocated_target(*rt, 0x8C060000u, out));
}

TEST_F(TargetRegistryTest, FoundCopiesAreRememberedUntilTheirCodeChangesOrACapture) {
  rt->register_target(0x8C050000u, &routine_a);
  put_code(*rt, 0x8C050000u, 0x11);
  copy_code(*rt, 0x8C050000u, 0x8C150000u);
  u32 out = 0;
  ASSERT_TRUE(find_relocated_target(*rt, 0x8C150000u, out));

  // the registered copy changes: the remembered result still stands for unchanged code at the copy
  put_code(*rt, 0x8C050000u, 0x77);
  out = 0;
  EXPECT_TRUE(find_relocated_target(*rt, 0x8C150000u, out));
  EXPECT_EQ(out, 0x8C050000u);

  dc_capture_static_code_signatures(*rt);  // clears what was remembered
  EXPECT_FALSE(find_relocated_target(*rt, 0x8C150000u, out));

  copy_code(*rt, 0x8C050000u, 0x8C150000u);
  ASSERT_TRUE(find_relocated_target(*rt, 0x8C150000u, out));
  rt->ram[0x150000] ^= 0xFF;  // the copy changes: forgotten, and nothing else matches
  EXPECT_FALSE(find_relocated_target(*rt, 0x8C150000u, out));
}

TEST_F(TargetRegistryTest, NeighbouringAliasesPointAtTheCopiedBlock) {
  rt->register_target(0x8C050800u, &routine_a);
  put_code(*rt, 0x8C050800u, 0x11);
  put_code(*rt, 0x8C100800u, 0x5A);  // different bytes
  rt->code_template_map[0x8C100000u] = 0x8C050000u;
  u32 out = 0;
  // one alias: the bytes must agree
  EXPECT_FALSE(find_relocated_target(*rt, 0x8C100800u, out));
  copy_code(*rt, 0x8C050800u, 0x8C100800u);
  EXPECT_TRUE(find_relocated_target(*rt, 0x8C100800u, out));
  EXPECT_EQ(out, 0x8C050800u);

  // two agreeing aliases: accepted without comparing bytes
  auto two_rt = std::make_unique<DCRuntime>();
  DCRuntime& two = *two_rt;
  two.register_target(0x8C050800u, &routine_a);
  put_code(two, 0x8C050800u, 0x11);
  put_code(two, 0x8C100800u, 0x5A);
  two.code_template_map[0x8C100000u] = 0x8C050000u;
  two.code_template_map[0x8C100400u] = 0x8C050400u;
  out = 0;
  EXPECT_TRUE(find_relocated_target(two, 0x8C100800u, out));
  EXPECT_EQ(out, 0x8C050800u);

  // disagreeing aliases: a conflict, left to the byte search
  auto conflict_rt = std::make_unique<DCRuntime>();
  DCRuntime& conflict = *conflict_rt;
  conflict.register_target(0x8C050800u, &routine_a);
  conflict.register_target(0x8C060800u, &routine_b);
  put_code(conflict, 0x8C100800u, 0x5A);
  conflict.code_template_map[0x8C100000u] = 0x8C050000u;
  conflict.code_template_map[0x8C100400u] = 0x8C060400u;
  EXPECT_FALSE(find_relocated_target(conflict, 0x8C100800u, out));
  copy_code(conflict, 0x8C100800u, 0x8C060800u);
  EXPECT_TRUE(find_relocated_target(conflict, 0x8C100800u, out));
  EXPECT_EQ(out, 0x8C060800u);
}

TEST_F(TargetRegistryTest, CopiedRoutineRunsRelocatedAndIsCached) {
  rt->register_target(0x8C050000u, &routine_a);
  put_code(*rt, 0x8C050000u, 0x11);
  copy_code(*rt, 0x8C050000u, 0x8C150000u);
  call_recompiled(ctx, *rt, 0x8C150000u);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].pc, 0x8C050000u);
  EXPECT_EQ(calls()[0].reloc_from, 0x8C050000u);
  EXPECT_EQ(calls()[0].reloc_to, 0x8C150000u);
  EXPECT_EQ(ctx.pc, ctx.pr);
  EXPECT_EQ(rt->code_template_map.at(0x8C150000u), 0x8C050000u);
  EXPECT_EQ(rt->code_reloc_binds, 1u);
  const DispatchCacheEntry& s = slot_of(*rt, 0x8C150000u);
  EXPECT_EQ(s.guest_pc, 0x8C150000u);
  EXPECT_EQ(s.canonical_pc, 0x8C050000u);
  EXPECT_EQ(s.reloc_from, 0x8C050000u);
  EXPECT_EQ(s.reloc_to, 0x8C150000u);
  EXPECT_EQ(s.fn, &routine_a);

  const u64 hits = rt->dispatch_cache_hits;
  call_recompiled(ctx, *rt, 0x8C150000u);
  EXPECT_EQ(rt->dispatch_cache_hits, hits + 1);
  EXPECT_EQ(calls().back().reloc_to, 0x8C150000u);

  // evicted from the cache, the learned alias serves it without a search
  rt->register_target(0x8C152000u, &routine_b);
  call_recompiled(ctx, *rt, 0x8C152000u);
  call_recompiled(ctx, *rt, 0x8C150000u);
  EXPECT_EQ(calls().back().routine, 'A');
  EXPECT_EQ(calls().back().reloc_from, 0x8C050000u);
  EXPECT_EQ(rt->code_reloc_binds, 1u);
}

TEST_F(TargetRegistryTest, ReplacedCopyNoLongerRunsItsTemplate) {
  env.set("MLV_SH4_INTERP", std::string("0"));
  rt->register_target(0x8C050000u, &routine_a);
  put_code(*rt, 0x8C050000u, 0x11);
  copy_code(*rt, 0x8C050000u, 0x8C150000u);
  call_recompiled(ctx, *rt, 0x8C150000u);
  ASSERT_EQ(calls().size(), 1u);

  // the guest loads other code where the copy was
  for (u32 i = 0; i < 32; i += 4) dc_write32(*rt, 0x8C150000u + i, 0x00090009u + i);
  EXPECT_THROW(call_recompiled(ctx, *rt, 0x8C150000u), std::runtime_error);  // from the cache slot
  rt->dispatch_cache[(0x8C150000u >> 1) & 0xFFF] = DispatchCacheEntry{0xFFFFFFFFu, 0, 0, 0, nullptr};
  EXPECT_THROW(call_recompiled(ctx, *rt, 0x8C150000u), std::runtime_error);  // from the learned alias
  EXPECT_EQ(calls().size(), 1u);

  // the copy put back: the template serves it again
  copy_code(*rt, 0x8C050000u, 0x8C150000u);
  call_recompiled(ctx, *rt, 0x8C150000u);
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[1].reloc_to, 0x8C150000u);
}

TEST_F(TargetRegistryTest, ReplacedCopiedBlockDoesNotVoteForItsTemplates) {
  env.set("MLV_SH4_INTERP", std::string("0"));
  rt->register_target(0x8C050000u, &routine_a);
  rt->register_target(0x8C050400u, &routine_b);
  put_code(*rt, 0x8C050000u, 0x11);
  put_code(*rt, 0x8C050400u, 0x12);
  copy_code(*rt, 0x8C050000u, 0x8C150000u, 0x420);
  call_recompiled(ctx, *rt, 0x8C150000u);
  call_recompiled(ctx, *rt, 0x8C150400u);
  ASSERT_EQ(rt->code_template_map.size(), 2u);

  // a different overlay over the whole block
  for (u32 i = 0; i < 0x420; i += 4) dc_write32(*rt, 0x8C150000u + i, 0x20000000u + i);
  EXPECT_THROW(call_recompiled(ctx, *rt, 0x8C150000u), std::runtime_error);
  EXPECT_THROW(call_recompiled(ctx, *rt, 0x8C150400u), std::runtime_error);
  EXPECT_EQ(calls().size(), 2u);
}

// Routines with the bytes they were made from recorded (their instructions
// and literals): code elsewhere is a copy of one only when every recorded
// byte is equal there at the same distance.
namespace {
constexpr u32 kRoutine = 0x8C050000u;  // code 0x60 bytes, a loop head at +0x40, a literal at +0x80
constexpr u32 kOther = 0x8C060000u;    // another routine with the same first 32 bytes (one prologue)

void record_routines(DCRuntime& rt, bool with_other = true) {
  rt.register_target(kRoutine, &routine_a);
  rt.register_target(kRoutine + 0x40u, &routine_a);
  dc_register_code_range(rt, &routine_a, kRoutine, kRoutine + 0x60u);
  dc_register_code_range(rt, &routine_a, kRoutine + 0x80u, kRoutine + 0x88u);
  put_code(rt, kRoutine, 0x11, 0x60);
  put_code(rt, kRoutine + 0x80u, 0x77, 8);
  if (!with_other) return;
  rt.register_target(kOther, &routine_b);
  dc_register_code_range(rt, &routine_b, kOther, kOther + 0x40u);
  copy_code(rt, kRoutine, kOther, 32);
  put_code(rt, kOther + 0x20u, 0x3C, 0x20);
}
}  // namespace

TEST_F(TargetRegistryTest, RecordedRoutineIsACopyOnlyWhereAllItsBytesAreEqual) {
  struct Case {
    const char* what;
    void (*make)(DCRuntime&);  // lays out code at 0x8C150000 (and around)
    u32 pc;
    bool found;
    u32 want;
  };
  const Case cases[] = {
      {"whole copy, at its start", [](DCRuntime& r) { copy_code(r, kRoutine, 0x8C150000u, 0x88); }, 0x8C150000u, true,
       kRoutine},
      {"whole copy, at its loop head", [](DCRuntime& r) { copy_code(r, kRoutine, 0x8C150000u, 0x88); }, 0x8C150040u,
       true, kRoutine + 0x40u},
      {"whole copy through a mirror", [](DCRuntime& r) { copy_code(r, kRoutine, 0x8C150000u, 0x88); }, 0xAC150000u,
       true, kRoutine},
      {"the other routine copied", [](DCRuntime& r) { copy_code(r, kOther, 0x8C150000u, 0x40); }, 0x8C150000u, true,
       kOther},
      {"only the prologue alike",
       [](DCRuntime& r) {
         copy_code(r, kRoutine, 0x8C150000u, 32);
         put_code(r, 0x8C150020u, 0x99, 0x68);
       },
       0x8C150000u, false, 0},
      {"code alike, its literal not",
       [](DCRuntime& r) {
         copy_code(r, kRoutine, 0x8C150000u, 0x88);
         r.ram[dc_ram_offset(0x8C150084u)] ^= 1;
       },
       0x8C150000u, false, 0},
      {"a loop head elsewhere that begins like the routine's",
       [](DCRuntime& r) { copy_code(r, kRoutine + 0x40u, 0x8C170040u, 32); }, 0x8C170040u, false, 0},
      {"bytes that would lie past the end of RAM", [](DCRuntime& r) { copy_code(r, kRoutine, 0x8CFFFFC0u, 32); },
       0x8CFFFFC0u, false, 0},
  };
  for (const Case& c : cases) {
    auto fresh = std::make_unique<DCRuntime>();
    record_routines(*fresh);
    c.make(*fresh);
    u32 out = 0xCAFEu;
    EXPECT_EQ(find_relocated_target(*fresh, c.pc, out), c.found) << c.what;
    EXPECT_EQ(out, c.found ? c.want : 0xCAFEu) << c.what;
  }
}

TEST_F(TargetRegistryTest, CodeThatOnlyBeginsLikeARecordedRoutineRunsAsWhatItIs) {
  env.set("MLV_SH4_INTERP", std::string("0"));
  record_routines(*rt, false);
  copy_code(*rt, kRoutine, 0x8C150000u, 32);
  put_code(*rt, 0x8C150020u, 0x99, 0x68);
  EXPECT_THROW(call_recompiled(ctx, *rt, 0x8C150000u), std::runtime_error);  // nothing but the interpreter fits
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(rt->code_template_map.count(0x8C150000u), 0u);

  // two learned aliases agree on the template, but the bytes here differ
  rt->code_template_map[0x8C140000u] = kRoutine - 0x10000u;
  rt->code_template_map[0x8C140400u] = kRoutine - 0xFC00u;
  u32 out = 0xCAFEu;
  EXPECT_FALSE(find_relocated_target(*rt, 0x8C150000u, out));

  // the real copy runs the routine relocated, a second attach changes nothing
  dc_register_code_range(*rt, &routine_a, kRoutine, kRoutine + 0x60u);
  copy_code(*rt, kRoutine, 0x8C150000u, 0x88);
  call_recompiled(ctx, *rt, 0x8C150000u);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].routine, 'A');
  EXPECT_EQ(calls()[0].reloc_from, kRoutine);
  EXPECT_EQ(calls()[0].reloc_to, 0x8C150000u);
}
