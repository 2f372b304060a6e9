// The real-code suite: every program at every optimisation level runs
// interpreted and translated, and every result word agrees with qemu-sh4 and
// with the host build of the same source. A program translated after one
// seed round leaves at most 5% of its instructions to the interpreter.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "module/guest_harness.h"
#include "platform/crash.h"
#include "realcode_programs.h"
#include "runtime/dispatch/interp.h"

using namespace guest_harness;

namespace {

constexpr unsigned kWords = 32;

struct GuestRun {
  std::vector<u32> results;
  u64 interpreted;  // guest instructions the interpreter carried out
};

struct RunRequest {
  const RealCodeProgram* program;
  bool translated;
  u8 direct;
  u32 quantum;
  GuestRun result;
};

int run_request(void* arg) {
  RunRequest& q = *static_cast<RunRequest*>(arg);
  Machine m(q.program->image, q.program->image_size);
  if (q.translated) {
    EXPECT_TRUE(q.program->attach(m.rt.get()));
    m.rt->direct_dispatch_requested = m.rt->direct_link_enabled = q.direct;
    m.rt->fast_dispatch_requested = m.rt->inline_dispatch_enabled = q.direct;
  }
  m.rt->tick_quantum = q.quantum;
  const u64 before = dc_sh4_interp_stats(*m.rt).instructions;
  m.run(kBase, 10000000);
  q.result = GuestRun{m.results(kWords), dc_sh4_interp_stats(*m.rt).instructions - before};
  return 0;
}

// Guest jumps that leave translated code for the interpreter and come back
// nest host frames, as they do in the runner: the runs get the runner's stack.
GuestRun run(const RealCodeProgram& p, bool translated, u8 direct, u32 quantum) {
  RunRequest q{&p, translated, direct, quantum, {}};
  platform::run_with_large_stack(256u << 20, run_request, &q);
  return q.result;
}

std::vector<u32> reference(const RealCodeProgram& p, const char* file) {
  std::ifstream f(std::string(p.dir) + "/" + file);
  std::vector<u32> out;
  std::string line;
  while (std::getline(f, line) && out.size() < kWords) out.push_back(static_cast<u32>(std::stoul(line, nullptr, 16)));
  return out;
}

std::string name_of(const ::testing::TestParamInfo<RealCodeProgram>& info) {
  return std::string(info.param.name) + "_" + info.param.level;
}

class RealCode : public ::testing::TestWithParam<RealCodeProgram> {};

TEST_P(RealCode, InterpretedAndTranslatedAgreeWithQemuAndTheHost) {
  const RealCodeProgram& p = GetParam();
  const std::vector<u32> host = reference(p, "host.txt");
  const std::vector<u32> qemu = reference(p, "qemu.txt");
  ASSERT_EQ(host.size(), kWords) << "no host results in " << p.dir;
  ASSERT_EQ(qemu.size(), kWords) << "no qemu-sh4 results in " << p.dir;
  EXPECT_EQ(qemu, host) << "qemu-sh4 and the host build disagree: settle by hand which is right";

  const GuestRun interp = run(p, false, 0, 256);
  EXPECT_EQ(interp.results, host) << "interpreted";
  ASSERT_GT(interp.interpreted, 100u);
  struct Strategy {
    u8 direct;
    u32 quantum;
  };
  for (const Strategy s : {Strategy{1, 256}, Strategy{0, 1}}) {
    const GuestRun tr = run(p, true, s.direct, s.quantum);
    EXPECT_EQ(tr.results, host) << "translated, direct " << int(s.direct) << ", quantum " << s.quantum;
    if (p.seeded) {
      EXPECT_LE(tr.interpreted * 20, interp.interpreted)
          << tr.interpreted << " of " << interp.interpreted << " instructions left to the interpreter";
    } else {
      // the routine reached only through a pointer runs interpreted
      EXPECT_GT(tr.interpreted, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, RealCode, ::testing::ValuesIn(kRealCodePrograms), name_of);

}  // namespace
