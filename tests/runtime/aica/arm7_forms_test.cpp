// The interpreter's decoded forms against its full decoder: random words of
// every class the form cache serves (data processing with an immediate or an
// immediately shifted register, single transfers, branches), each executed
// both ways on the same registers, flags and memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "arm7_byte_bus.h"
#include "runtime/aica/arm7_exec.h"

using namespace maltavane;

namespace {

struct Memory final : arm7_test::ByteBus {
  std::vector<std::uint8_t> mem = std::vector<std::uint8_t>(0x1000, 0);
  std::uint32_t read8(std::uint32_t a) override { return mem[a & 0xFFF]; }
  void write8(std::uint32_t a, std::uint8_t v) override { mem[a & 0xFFF] = v; }
};

}  // namespace

TEST(Arm7Forms, EveryServedFormEqualsTheFullDecoder) {
  std::mt19937 rng(20261219);
  int served = 0;
  Memory fill;
  for (auto& b : fill.mem) b = static_cast<std::uint8_t>(rng());
  for (int i = 0; i < 60000; ++i) {
    // Condition AL; the class bits 25-27 among data processing (0, 1),
    // single transfers (2, 3) and branches (5); everything else random.
    static constexpr std::uint32_t kClasses[] = {0, 1, 2, 3, 5};
    const std::uint32_t cls = kClasses[rng() % 5];
    const std::uint32_t w = 0xE0000000u | (cls << 25) | (rng() & 0x01FFFFFFu);
    if (arm7_exec::form_of(w) == 0) continue;
    served += 1;

    ARM7Context start;
    arm7_reset(start, 0x800);
    start.cpsr = (rng() & 0xF0000000u) | 0xD3;
    for (int r = 0; r < 15; ++r) start.r[r] = (rng() & 1) ? rng() : rng() & 0xFFFF;
    Memory bus_a = fill;
    Memory bus_b = fill;
    bus_a.write32(0x800, w);
    bus_b.write32(0x800, w);

    ARM7Context a = start;
    ARM7StepResult ra;
    const std::uint32_t sa = arm7_exec::step_into(a, bus_a, ra);

    ARM7Context b = start;
    std::uint32_t sb = kARM7StepOk;
    b.instructions += 1;
    try {
      arm7_exec::Step<ARM7Bus>(b, bus_b, 0x800).execute(w);
    } catch (const arm7_exec::Stop&) {
      sb = kARM7StepUnsupported;
    }
    ASSERT_EQ(sa, sb) << std::hex << w;
    for (int r = 0; r < 16; ++r) ASSERT_EQ(a.r[r], b.r[r]) << std::hex << w << " r" << std::dec << r;
    ASSERT_EQ(a.cpsr, b.cpsr) << std::hex << w;
    ASSERT_EQ(a.instructions, b.instructions);
    ASSERT_TRUE(bus_a.mem == bus_b.mem) << std::hex << w;
  }
  EXPECT_GT(served, 30000);
}
