// The SH-4 on-chip and Holly register tables agree with the machine object's
// power-on values and with what a write keeps.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "runtime/core/mmio/mmio_rows.h"

using namespace maltavane_generated;

namespace {

class RegisterTables : public mlv_test::MachineTest {};

// Each row's reset value is read before all ones is written, since that write replaces it. Row i
// is also held against dmac_ch2[i], so the table's order must follow the array's.
TEST_F(RegisterTables, DmacRowsGiveResetValuesAndMasks) {
  DCRuntime& m = rt();
  for (unsigned i = 0; i < 5; ++i) {
    const RegisterRow& r = kDmacRegisters[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(m.dmac_ch2[i], r.reset);
    EXPECT_EQ(mmio_read32(m, r.addr | 0xE0000000u), r.reset);
    mmio_write32(m, r.addr | 0xE0000000u, 0xFFFFFFFFu);
    EXPECT_EQ(mmio_read32(m, r.addr | 0xE0000000u), r.mask);
  }
}

TEST_F(RegisterTables, TmuRowsGiveResetValuesAndMasks) {
  for (const RegisterRow& r : kTmuRegisters) {
    SCOPED_TRACE(r.name);
    // Rows from kTmuBase + 8 on exist once per channel, 12 bytes apart: the row at base + 8 is
    // tried at + 8, + 20 and + 32. Lower rows are shared by the channels and tried once.
    for (u32 channel = 0; channel < (r.addr >= reg::kTmuBase + 8 ? 3u : 1u); ++channel) {
      const u32 a = (r.addr + 12 * channel) | 0xE0000000u;
      EXPECT_EQ(mmio_read32(rt(), a), r.reset) << channel;
      mmio_write32(rt(), a, 0xFFFFFFFFu);
      EXPECT_EQ(mmio_read32(rt(), a), r.mask) << channel;
    }
  }
}

TEST_F(RegisterTables, G2DmaRowsKeepTheirMasks) {
  for (unsigned channel = 0; channel < 4; ++channel) {
    for (const RegisterRow& r : kG2DmaRegisters) {
      // The test uses the table address before the channel offset is added, so the row is skipped
      // in all four channels.
      if (r.addr == reg::kG2Base + 24) continue;  // SB_ADST would start a transfer
      SCOPED_TRACE(r.name);
      const u32 a = r.addr + 0x20 * channel;
      EXPECT_EQ(mmio_read32(rt(), a), r.reset);
      mmio_write32(rt(), a, 0xFFFFFFFFu);
      EXPECT_EQ(mmio_read32(rt(), a), r.mask);
    }
  }
}

}  // namespace
