// Jump shapes of compiled C that real code is full of, run translated and
// interpreted against the host build and qemu-sh4 of the same source: switch
// statements whose tables repeat offsets for shared case bodies (8- and
// 16-bit tables), and a routine longer than 4 KiB whose loop takes gcc's far
// jumps (a 16-bit literal offset and BRAF) out and back on every trip. Both
// call routines through registers loaded in another block: the call goes to
// the routine the register held when translated while it still holds it, and
// through the dispatcher once a store of another routine changed it.
#if defined(MLV_HAVE_TEST_MODULES)
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "guest_harness.h"
#include "runtime/dispatch/interp.h"
#include "tr_farjump_decls.h"
#include "tr_switch_decls.h"

using namespace guest_harness;

namespace {

struct Program {
  const char* name;
  const unsigned char* image;
  u32 size;
  bool (*attach)(DCRuntime*);
  unsigned words;
  bool target_changes;  // a register call whose routine changes on the way
};

const Program kPrograms[] = {
    {"switch", tr_switch::kImage, tr_switch::kImageSize, &tr_switch::attach, 31, true},
    {"farjump", tr_farjump::kImage, tr_farjump::kImageSize, &tr_farjump::attach, 4, false},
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
                         [](const ::testing::TestParamInfo<Program>& i) { return std::string(i.param.name); });

}  // namespace
#endif
