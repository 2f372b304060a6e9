// The AICA register file: master volume and mono, the interrupt controller's
// level codes and FIQ line, timers A-C with their rate and prescale, the
// prediction of the next timer event, the play-position read and the driver
// defaults.
#include <gtest/gtest.h>

#include <memory>

#include "runtime/aica/aica_control.h"
#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

using namespace maltavane_generated;

namespace {

// Each test, and each row of a table, starts from a fresh runtime made here, so no register state
// carries over. Settings go in through register writes and the dc_aica_* setters,
// aica_advance_timers moves time on by a number of cycles, and results come back from register
// reads or straight from the runtime's fields. Pending and enable bits meet at the FIQ line, which
// has to follow a write to either of them as well as a timer overflow.
std::unique_ptr<DCRuntime> make() { return std::make_unique<DCRuntime>(); }

}  // namespace

// Bit 15 is mono. The low four bits n set the gain: 0 is silence, otherwise 2^((n - 15) / 2), so
// 0xD gives 2^-1 = 0.5 and 1 gives 2^-7. Row 0x00F7 shows that bits 4 to 7 leave the gain alone: 7
// gives 2^-4.
TEST(AicaRegisterFile, MasterVolumeGainAndMono) {
  struct Row {
    u32 value;
    double gain;
    bool mono;
  };
  // clang-format off
  const Row rows[] = {
      {0x0000, 0.0, false}, {0x000F, 1.0, false}, {0x800F, 1.0, true},
      {0x000D, 0.5, false}, {0x0001, 0.0078125, false}, {0x00F7, 0.0625, false},
  };
  // clang-format on
  for (const Row& row : rows) {
    auto rt = make();
    aica_reg_write(*rt, 0x2800, row.value);
    EXPECT_DOUBLE_EQ(rt->aica_master_gain, row.gain) << std::hex << row.value;
    EXPECT_EQ(rt->aica_mono, row.mono) << std::hex << row.value;
    EXPECT_EQ(rt->aica_master_volume, row.value);
    EXPECT_EQ(aica_reg_read(*rt, 0x2800), row.value) << "stored word reads back";
  }
}

TEST(AicaRegisterFile, LevelCodeComesFromTheLowestPendingEnabledBit) {
  // lv0, lv1 and lv2 are bit planes: the chosen interrupt bit, looked up in each, makes bits 0, 1
  // and 2 of the level. In the second row only lv1 holds 0x80, so the level is 2.
  struct Row {
    u32 pending, enabled, lv0, lv1, lv2;
    u32 level;
    bool fiq;
  };
  // clang-format off
  const Row rows[] = {
      {0x0C0, 0x0C0, 0x40, 0x80, 0x00, 1, true},   // bit 6 is the lowest
      {0x0C0, 0x080, 0x40, 0x80, 0x00, 2, true},   // bit 6 not enabled: bit 7
      {0x100, 0x100, 0x00, 0x00, 0x100, 4, true},  // bits above 7 use their own plane bit
      {0x008, 0x008, 0x08, 0x08, 0x08, 7, true},
      {0x040, 0x000, 0x40, 0x40, 0x40, 0, false},  // nothing enabled
      {0x000, 0x7FF, 0x7FF, 0x7FF, 0x7FF, 0, false},
  };
  // clang-format on
  for (const Row& row : rows) {
    auto rt = make();
    aica_reg_write(*rt, 0x28A8, row.lv0);
    aica_reg_write(*rt, 0x28AC, row.lv1);
    aica_reg_write(*rt, 0x28B0, row.lv2);
    aica_reg_write(*rt, 0x289C, row.enabled);
    // Pending goes in last, so this write itself has to bring the FIQ line up to date.
    aica_reg_write(*rt, 0x28A0, row.pending);
    EXPECT_EQ(aica_reg_read(*rt, 0x2D00), row.level) << std::hex << row.pending << "/" << row.enabled;
    EXPECT_EQ(rt->arm7.fiq_line, row.fiq) << std::hex << row.pending << "/" << row.enabled;
  }
}

TEST(AicaRegisterFile, InterruptRegistersSetClearAndMask) {
  auto rt = make();
  aica_reg_write(*rt, 0x289C, 0xFFFFu);
  EXPECT_EQ(aica_reg_read(*rt, 0x289C), 0x7FFu) << "11 bits";
  aica_reg_write(*rt, 0x28A0, 0x0C0);
  aica_reg_write(*rt, 0x28A0, 0x001);
  EXPECT_EQ(aica_reg_read(*rt, 0x28A0), 0x0C1u) << "pending bits accumulate";
  EXPECT_TRUE(rt->arm7.fiq_line);
  // A 1 written here clears that pending bit, and the line must drop with the write, without any
  // timer advance.
  aica_reg_write(*rt, 0x28A4, 0x7FF);
  EXPECT_EQ(aica_reg_read(*rt, 0x28A0), 0u);
  EXPECT_FALSE(rt->arm7.fiq_line);
  EXPECT_EQ(aica_reg_read(*rt, 0x28A4), 0u);
  aica_reg_write(*rt, 0x28B4, 0x1234);
  aica_reg_write(*rt, 0x28B8, 0x0030);
  // 0x28B8 sets bits and this register clears them, which leaves 0x20. That bit is also in the
  // stored 0x234, so the FIQ check below runs with a matching pair in place.
  aica_reg_write(*rt, 0x28BC, 0x0010);
  EXPECT_EQ(aica_reg_read(*rt, 0x28B4), 0x234u);
  EXPECT_EQ(aica_reg_read(*rt, 0x28B8), 0x020u);
  EXPECT_EQ(aica_reg_read(*rt, 0x28BC), 0u);
  EXPECT_FALSE(rt->arm7.fiq_line) << "main-CPU bits are stored only";
  aica_reg_write(*rt, 0x2D04, 1);
  aica_reg_write(*rt, 0x2D04, 1);
  EXPECT_EQ(rt->aica_intclr_writes, 2u);
  EXPECT_EQ(aica_reg_read(*rt, 0x2D04), 0u);
  aica_reg_write(*rt, 0x3010, 0xCAFE);
  EXPECT_EQ(aica_reg_read(*rt, 0x3010), 0xCAFEu) << "DSP area is storage";
  EXPECT_EQ(aica_reg_read(*rt, 0x3014), 0u);
}

TEST(AicaRegisterFile, TimerOverflowSetsPendingAndWaitsForTheEnable) {
  auto rt = make();
  // The count starts at 0xFF, one tick from wrapping, and a tick takes 1024 cycles by default:
  // 1023 cycles change nothing and one more wraps it to 0.
  aica_reg_write(*rt, 0x2890, 0x00FF);
  EXPECT_EQ(aica_cycles_to_timer_event(*rt), ~0ull) << "no timer enabled";
  aica_advance_timers(*rt, 1023);
  EXPECT_EQ(rt->aica_timers[0].overflows, 0u);
  aica_advance_timers(*rt, 1);
  EXPECT_EQ(rt->aica_timers[0].overflows, 1u);
  EXPECT_EQ(rt->aica_timers[0].count, 0u);
  EXPECT_EQ(aica_reg_read(*rt, 0x28A0), 0x40u);
  EXPECT_FALSE(rt->arm7.fiq_line) << "timer A not enabled";
  // The pending bit outlives the time it was masked, so enabling it raises the line without a
  // second overflow.
  aica_reg_write(*rt, 0x289C, 0x40);
  EXPECT_TRUE(rt->arm7.fiq_line);
}

TEST(AicaRegisterFile, TimerRatesAndPrescalesTable) {
  // The phase gains num per cycle, a tick costs (div << prescale) * den, and the remainder stays
  // in the phase. Third row: a tick is 1024 << 7 = 131072, so the count goes from 0x10 to 0x13
  // with 5 left over. Fourth row: 0xF0 + 20 = 260 wraps to 4, so counting goes on from 0 and not
  // from the written value.
  struct Row {
    u64 div, num, den;
    u32 timer_word;  // written to timer B
    u64 cycles;
    u32 want_count;
    u64 want_phase, want_overflows;
  };
  // clang-format off
  const Row rows[] = {
      {1024, 3, 2, 0x0000, 2048,  3,   0,   0},  // 6144 phase units, three ticks
      {1024, 1, 1, 0x0100, 4096,  2,   0,   0},  // prescale 1: 2048 a tick
      {1024, 1, 1, 0x0710, 131072 * 3 + 5, 0x13, 5, 0},
      {1,    1, 1, 0x00F0, 20,    4,   0,   1},
      {1,    1, 1, 0x0000, 512,   0,   0,   2},  // two wraps in one call
      {0,    0, 0, 0x0000, 7,     7,   0,   0},  // zeros count as 1
      {1024, 1, 4, 0x0000, 4095,  0,   4095, 0},
  };
  // clang-format on
  for (const Row& row : rows) {
    auto rt = make();
    dc_aica_set_timer_div(*rt, row.div);
    dc_aica_set_timer_rate(*rt, row.num, row.den);
    aica_reg_write(*rt, 0x2894, row.timer_word);
    aica_advance_timers(*rt, row.cycles);
    const AICATimerState& t = rt->aica_timers[1];
    EXPECT_EQ(t.count, row.want_count) << row.cycles;
    EXPECT_EQ(t.phase, row.want_phase) << row.cycles;
    EXPECT_EQ(t.overflows, row.want_overflows) << row.cycles;
    // The low byte reads back the live count, while the prescale stays as written in bits 8 to 10.
    EXPECT_EQ(aica_reg_read(*rt, 0x2894), row.want_count | ((row.timer_word >> 8) & 7) << 8);
    EXPECT_EQ((rt->aica_scipd & 0x80) != 0, row.want_overflows > 0);
  }
}

TEST(AicaRegisterFile, HugeDividerSaturatesInsteadOfWrapping) {
  auto rt = make();
  // With prescale 7 and a denominator of 2^10 the tick length is 2^62 * 2^7 * 2^10 = 2^79, whose
  // low 64 bits are all zero. The phase gain, (2^64 - 1) squared, does not fit either.
  dc_aica_set_timer_div(*rt, 1ull << 62);
  dc_aica_set_timer_rate(*rt, ~0ull, 1ull << 10);
  aica_reg_write(*rt, 0x2898, 0x0700);  // timer C, prescale 7
  aica_reg_write(*rt, 0x289C, 0x100);
  aica_advance_timers(*rt, ~0ull);  // returns: the threshold is not 0
  EXPECT_LE(rt->aica_timers[2].count, 1u);
  EXPECT_EQ(rt->aica_timers[2].overflows, 0u);
  EXPECT_GT(aica_cycles_to_timer_event(*rt), 0u);
  EXPECT_NE(aica_cycles_to_timer_event(*rt), ~0ull) << "an enabled timer is predicted";
}

TEST(AicaRegisterFile, NextTimerEventTable) {
  // The answer is the smallest over the enabled timers of the phase still needed, divided by num
  // and rounded up. Third row: A needs two ticks of 1024, B with prescale 1 needs one of 2048.
  // With num 3, 341 cycles give only 1023, so it takes 342.
  struct Row {
    u32 word_a, word_b;
    u32 enabled;
    u64 num, advance_first;
    u64 want;
  };
  // clang-format off
  const Row rows[] = {
      {0x00FF, 0x0000, 0x040, 1, 0,    1024},
      {0x00FF, 0x0000, 0x040, 1, 1000, 24},
      {0x00FE, 0x01FF, 0x0C0, 1, 0,    2048},  // A and B tie at 2048
      {0x00F0, 0x01FF, 0x0C0, 1, 0,    2048},  // B first
      {0x00FF, 0x0000, 0x040, 3, 0,    342},   // ceil(1024 / 3)
      {0x00FF, 0x00FF, 0x080, 1, 0,    1024},  // only B enabled
  };
  // clang-format on
  for (const Row& row : rows) {
    auto rt = make();
    dc_aica_set_timer_rate(*rt, row.num, 1);
    aica_reg_write(*rt, 0x2890, row.word_a);
    aica_reg_write(*rt, 0x2894, row.word_b);
    aica_reg_write(*rt, 0x289C, row.enabled);
    aica_advance_timers(*rt, row.advance_first);
    const u64 e = aica_cycles_to_timer_event(*rt);
    EXPECT_EQ(e, row.want) << std::hex << row.word_a << "/" << row.word_b;
    // Summing both counters spares the check from knowing which timer is due. Both may wrap on the
    // same cycle, so the last check asks for more, not for exactly one more.
    const u64 before = rt->aica_timers[0].overflows + rt->aica_timers[1].overflows;
    aica_advance_timers(*rt, e - 1);
    EXPECT_EQ(rt->aica_timers[0].overflows + rt->aica_timers[1].overflows, before) << "not one cycle early";
    aica_advance_timers(*rt, 1);
    EXPECT_GT(rt->aica_timers[0].overflows + rt->aica_timers[1].overflows, before) << "exactly on time";
  }
}

TEST(AicaRegisterFile, PlayPositionOfTheMonitoredChannel) {
  auto rt = make();
  // Bits 8 to 13 pick the channel, so 0x0500 means 5 and 0xFF00 below keeps just 0x3F.
  aica_reg_write(*rt, 0x280C, 0x0500);
  EXPECT_EQ(rt->aica_monitor_channel, 5u);
  // The position is fractional and the read drops the fraction. A negative one must read as 0,
  // since its low 16 bits would look like a position near the top of the range.
  rt->aica_slots[5].position = 100.7;
  EXPECT_EQ(aica_reg_read(*rt, 0x2814), 100u);
  rt->aica_slots[5].position = -3.0;
  EXPECT_EQ(aica_reg_read(*rt, 0x2814), 0u);
  rt->aica_slots[5].position = 74565.0;  // 0x12345
  EXPECT_EQ(aica_reg_read(*rt, 0x2814), 0x2345u) << "low 16 bits";
  aica_reg_write(*rt, 0x280C, 0xFF00);
  EXPECT_EQ(rt->aica_monitor_channel, 0x3Fu);
}

TEST(AicaRegisterFile, DriverDefaultsAndTheArm7EnableClear) {
  auto rt = make();
  // Fills the pending bits first, so the zero checked after seeding shows that the defaults clear
  // them.
  aica_reg_write(*rt, 0x28A0, 0x7FF);
  dc_aica_seed_kos_defaults(*rt);
  EXPECT_EQ(rt->aica_scieb, 0x40u);
  EXPECT_EQ(rt->aica_scipd, 0u);
  EXPECT_EQ(rt->aica_scilv[0], 0x18u);
  EXPECT_EQ(rt->aica_scilv[1], 0x50u);
  EXPECT_EQ(rt->aica_scilv[2], 0x08u);
  EXPECT_DOUBLE_EQ(rt->aica_master_gain, 1.0);
  EXPECT_EQ(rt->aica_timers[0].count, 246u);
  // 256 - 246 = 10 ticks to the wrap.
  EXPECT_EQ(aica_cycles_to_timer_event(*rt), 10u * 1024);
  aica_advance_timers(*rt, 10 * 1024);
  EXPECT_TRUE(rt->arm7.fiq_line);
  EXPECT_EQ(aica_reg_read(*rt, 0x2D00), 2u) << "timer A: SCILV1 bit 6";
  // The enable wipes the seeded values too, so defaults that are to last must be seeded after it.
  dc_aica_enable_arm7(*rt, true, 64);
  EXPECT_EQ(rt->aica_scieb, 0u);
  EXPECT_EQ(rt->aica_scipd, 0u);
  EXPECT_EQ(rt->aica_timers[0].count, 0u);
  EXPECT_DOUBLE_EQ(rt->aica_master_gain, 0.0);
  EXPECT_FALSE(rt->arm7.fiq_line);
}

TEST(AicaRegisterFile, SettersClampToOneAndTheRateClearsThePhases) {
  auto rt = make();
  aica_reg_write(*rt, 0x2890, 0);
  aica_reg_write(*rt, 0x2894, 0);
  // These 1000 units are less than one tick of 1024, but with the divider at 1 they would be worth
  // 1000 ticks, so the rate change has to drop them.
  aica_advance_timers(*rt, 1000);
  ASSERT_EQ(rt->aica_timers[0].phase, 1000u);
  dc_aica_set_timer_div(*rt, 0);
  dc_aica_set_timer_rate(*rt, 0, 0);
  EXPECT_EQ(rt->aica_timer_div, 1u);
  EXPECT_EQ(rt->aica_timer_rate_num, 1u);
  EXPECT_EQ(rt->aica_timer_rate_den, 1u);
  for (const AICATimerState& t : rt->aica_timers) EXPECT_EQ(t.phase, 0u);
  EXPECT_EQ(rt->aica_timers[0].count, 0u) << "counts stay";
  // Stale values planted here show that the enable resets the core's context. It also raises a
  // slice of 0 to 1.
  rt->arm7_stop_reason = "old";
  rt->arm7.r[4] = 9;
  dc_aica_enable_arm7(*rt, true, 0);
  EXPECT_EQ(rt->arm7_slice, 1u);
  EXPECT_EQ(rt->arm7_stop_reason, "");
  EXPECT_EQ(rt->arm7.r[4], 0u);
  EXPECT_EQ(rt->arm7_in_reset, 1);
  EXPECT_EQ(rt->aica_timer_div, 1u) << "the enable leaves the dividers alone";
}
