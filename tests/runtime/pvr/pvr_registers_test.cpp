// The PowerVR2 register table: power-on values in the register store,
// read-only rows, and the masks of the renderer's mirrors.
#include "runtime/pvr/pvr_registers.h"

#include <gtest/gtest.h>

#include <memory>

#include "runtime/core/time_test_util.h"

using namespace maltavane_generated;
using time_test::make_runtime;

// A fresh runtime must hold each row flagged kPvrRegReset with its reset value, and must hold no
// entry for the other rows; a stored zero would fail as well.
TEST(PvrRegisters, ConstructorStoresExactlyTheResetRows) {
  auto rt = make_runtime();
  for (const PVRRegisterRow& r : kPvrRegisters) {
    SCOPED_TRACE(r.name);
    const u32 p = kPvrRegisterBase + r.offset;
    if (r.flags & kPvrRegReset) {
      ASSERT_EQ(rt->mmio_regs.count(p), 1u);
      EXPECT_EQ(rt->mmio_regs.at(p), r.reset);
    } else {
      EXPECT_EQ(rt->mmio_regs.count(p), 0u);
    }
  }
}

TEST(PvrRegisters, ReadOnlyRowsIgnoreWrites) {
  auto rt = make_runtime();
  for (const PVRRegisterRow& r : kPvrRegisters) {
    if (!(r.flags & kPvrRegReadOnly)) continue;
    SCOPED_TRACE(r.name);
    const u32 p = kPvrRegisterBase + r.offset;
    const auto before = rt->mmio_regs.find(p);
    const bool had = before != rt->mmio_regs.end();
    // The old value is copied before the write, because the iterator would afterwards show
    // whatever the write left in the entry.
    const u32 old = had ? before->second : 0;
    mmio_write32(*rt, p, 0xDEADBEEFu);
    EXPECT_EQ(rt->mmio_regs.count(p), had ? 1u : 0u);
    if (had) EXPECT_EQ(rt->mmio_regs.at(p), old);
  }
  // The loop sent 0xDEADBEEF to the read-only rows, so a zero here shows that this mirror did not
  // follow a rejected write either.
  EXPECT_EQ(rt->ta_itp_current, 0u);
}

TEST(PvrRegisters, MirrorsKeepTheMaskedBits) {
  auto rt = make_runtime();
  mmio_write32(*rt, kPvrRegisterBase + pvr_reg::kPalRamCtrl, 0xFFFFFFFFu);
  mmio_write32(*rt, kPvrRegisterBase + pvr_reg::kPtAlphaRef, 0xFFFFFFFFu);
  mmio_write32(*rt, kPvrRegisterBase + pvr_reg::kTextControl, 0xFFFFFFFFu);
  EXPECT_EQ(rt->pal_ram_ctrl, pvr_register_mask(pvr_reg::kPalRamCtrl));
  EXPECT_EQ(rt->pt_alpha_ref, pvr_register_mask(pvr_reg::kPtAlphaRef));
  EXPECT_EQ(rt->tex_stride, pvr_register_mask(pvr_reg::kTextControl) << 5);
  // The checks above take their masks from the table itself. These literals pin the masks: 3 for
  // the palette control, and 0x1F shifted by 5, or 992, for the stride.
  EXPECT_EQ(rt->pal_ram_ctrl, 3u);
  EXPECT_EQ(rt->tex_stride, 0x1Fu << 5);
}
