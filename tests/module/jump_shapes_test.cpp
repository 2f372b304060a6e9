// Jump shapes of compiled C that real code is full of, run translated and
// interpreted against the host build and qemu-sh4 of the same source: switch
// statements whose tables repeat offsets for shared case bodies (8- and
// 16-bit tables), and a routine longer than 4 KiB whose loop takes gcc's far
// jumps (a 16-bit literal offset and BRAF) out and back on every trip. Both
// call routines through registers loaded in another block: the call goes to
// the routine the register held when translated while it still holds it, and
// through the dispatcher once a store of another routine changed it. And
// tables whose index bound is set up away from the table (a limit loaded in
// an earlier block, a range test behind bt.s/bf.s with the index copied in
// the slot) continue in translated code on every entry.
#if defined(MLV_HAVE_TEST_MODULES)
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "guest_harness.h"
#include "runtime/dispatch/interp.h"
#include "tr_bounds_decls.h"
#include "tr_farjump_decls.h"
#include "tr_farjump_pieces_decls.h"
#include "tr_switch_decls.h"
#include "tr_switch_pieces_decls.h"

using namespace guest_harness;

namespace {

struct Program {
  const char* name;  // of the program and its reference results
  const char* form;  // of the translation
  const unsigned char* image;
  u32 size;
  bool (*attach)(DCRuntime*);
  unsigned words;
  bool target_changes;  // a register call whose routine changes on the way
};

const Program kPrograms[] = {
    {"switch", "", tr_switch::kImage, tr_switch::kImageSize, &tr_switch::attach, 31, true},
    {"farjump", "", tr_farjump::kImage, tr_farjump::kImageSize, &tr_farjump::attach, 4, false},
    // every routine of more than a few blocks written as several functions:
    // the loops, tables and far jumps go from one to another
    {"switch", "InPieces", tr_switch_pieces::kImage, tr_switch_pieces::kImageSize, &tr_switch_pieces::attach, 31, true},
    {"farjump", "InPieces", tr_farjump_pieces::kImage, tr_farjump_pieces::kImageSize, &tr_farjump_pieces::attach, 4,
     false},
};

std::vector<u32> reference(const Program& p, const char* side) {
  std::ifstream f(std::string(MLV_CALC_REFERENCE_DIR) + "/" + p.name + "_" + side + ".txt");
  std::vector<u32> out;
  std::string line;
  while (std::getline(f, line) && out.size() < p.words) out.push_back(static_cast<u32>(std::stoul(line, nullptr, 16)));
  return out;
}

class JumpShapes : public ::testing::TestWithParam<Program> {};

TEST_P(JumpShapes, InterpretedAndTranslatedMatchTheHostAndQemu) {
  const Program& p = GetParam();
  const std::vector<u32> host = reference(p, "host");
  const std::vector<u32> qemu = reference(p, "qemu");
  ASSERT_EQ(host.size(), p.words) << "no host results in " << MLV_CALC_REFERENCE_DIR;
  if (!qemu.empty()) {
    EXPECT_EQ(qemu, host);
  }

  Machine interp(p.image, p.size);
  interp.run(kBase);
  EXPECT_EQ(interp.results(p.words), host);

  for (const u32 quantum : {1u, 256u}) {
    SCOPED_TRACE(quantum);
    Machine m(p.image, p.size);
    ASSERT_TRUE(p.attach(m.rt.get()));
    m.rt->direct_dispatch_requested = m.rt->direct_link_enabled = 1;
    m.rt->fast_dispatch_requested = m.rt->inline_dispatch_enabled = 1;
    m.rt->tick_quantum = quantum;
    m.run(kBase);
    EXPECT_EQ(m.results(p.words), host);
    // every table entry and every far jump continues in translated code
    EXPECT_EQ(dc_sh4_interp_stats(*m.rt).calls, 0u);
    // the register calls go straight to the routine they were translated for
    EXPECT_GT(m.rt->dispatch_hint_hits, 0u);
    if (p.target_changes) {
      EXPECT_GT(m.rt->dispatch_hint_misses, 0u);
    } else {
      EXPECT_EQ(m.rt->dispatch_hint_misses, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, JumpShapes, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& i) {
                           return std::string(i.param.name) + i.param.form;
                         });

// What guest/translate/bounds.S computes: each routine runs over the index
// bytes with a count going down from 24 and returns its sum.
std::vector<u32> bounds_results() {
  const u8 indices[] = {0, 5, 3, 1, 7, 2, 4, 6, 5, 5, 0, 3, 2, 1, 4, 9, 3, 3, 0, 2, 5, 1, 4, 8};
  u32 a = 0, b = 0, c = 0, count = 24;
  for (const u8 i : indices) {
    switch (i) {
      case 0: a += 1; break;
      case 1: a += 3; break;
      case 2: a = (a << 1) + 5; break;
      case 3: a ^= count; break;
      case 4: a -= 7; break;
      case 5: a += count; break;
      default: break;
    }
    switch (i) {
      case 0: b += 11; break;
      case 1: b = (b << 2) + 1; break;
      case 2: b -= count; break;
      case 3: b = ~b; break;
      default: break;
    }
    switch (i) {
      case 0: c += 2; break;
      case 1: c += count; break;
      case 2: c = (c << 1) - 3; break;
      case 3: c = 0u - c; break;
      case 4: c += 100; break;
      default: break;
    }
    --count;
  }
  return {a, b, c};
}

TEST(JumpShapes, TablesBoundedAwayFromTheTableStayTranslated) {
  const std::vector<u32> expected = bounds_results();
  Machine interp(tr_bounds::kImage, tr_bounds::kImageSize);
  interp.run(kBase);
  EXPECT_EQ(interp.results(3), expected);

  for (const u8 direct : {0, 1}) {
    SCOPED_TRACE(int(direct));
    Machine m(tr_bounds::kImage, tr_bounds::kImageSize);
    ASSERT_TRUE(tr_bounds::attach(m.rt.get()));
    m.rt->direct_dispatch_requested = m.rt->direct_link_enabled = direct;
    m.rt->fast_dispatch_requested = m.rt->inline_dispatch_enabled = direct;
    m.run(kBase);
    EXPECT_EQ(m.results(3), expected);
    // every entry of the three tables continues in translated code
    EXPECT_EQ(dc_sh4_interp_stats(*m.rt).calls, 0u);
  }
}

}  // namespace
#endif
