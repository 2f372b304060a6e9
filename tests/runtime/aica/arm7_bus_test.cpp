// The sound CPU's bus: sound RAM byte order and wrap, the register window's
// lane merges and splits, and the missing-RAM fault.
#include "runtime/aica/arm7_bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/aica/aica_services.h"
#include "runtime/core/dc_runtime.h"

using namespace maltavane_generated;

namespace {

// Makes the fresh runtime over which each test sets up a bus and drives it with byte, halfword and
// word accesses. Low addresses reach sound RAM and those from 0x00800000 reach the registers.
// Results are checked against the RAM array or aica_reg_read as well, so reads and writes that
// share one mistake still fail.
std::unique_ptr<DCRuntime> make() { return std::make_unique<DCRuntime>(); }

}  // namespace

TEST(Arm7Bus, SoundRamIsLittleEndianAndWrapsPerByte) {
  auto rt = make();
  ASSERT_EQ(rt->aica_ram.size(), 0x200000u);
  AICAARM7Bus bus(*rt);
  ARM7Bus& base = bus;  // the interpreter only sees the interface
  base.write32(0x100, 0x11223344u);
  EXPECT_EQ(rt->aica_ram[0x100], 0x44);
  EXPECT_EQ(rt->aica_ram[0x103], 0x11);
  EXPECT_EQ(base.read16(0x101), 0x2233u);
  EXPECT_EQ(base.read8(0x103), 0x11u);
  // The four bytes lie across the end of the RAM: the word takes AA from the last byte, then BB,
  // CC and DD from addresses 0 to 2.
  rt->aica_ram[0x1FFFFF] = 0xAA;
  rt->aica_ram[0] = 0xBB;
  rt->aica_ram[1] = 0xCC;
  rt->aica_ram[2] = 0xDD;
  EXPECT_EQ(base.read32(0x1FFFFF), 0xDDCCBBAAu);
  EXPECT_EQ(base.read8(0x3FFFFF), 0xAAu) << "2 MiB mirror";
  base.write16(0x1FFFFF, 0x1234);
  EXPECT_EQ(rt->aica_ram[0x1FFFFF], 0x34);
  EXPECT_EQ(rt->aica_ram[0], 0x12);
}

TEST(Arm7Bus, NarrowRegisterWritesMergeTheWholeWord) {
  auto rt = make();
  AICAARM7Bus bus(*rt);
  aica_reg_write(*rt, 0x2800, 0x000F);
  // The other bytes of the word must survive a narrow write: 0x12 in byte 1 turns 0x000F into
  // 0x120F.
  bus.write8(0x00802801, 0x12);  // second byte of the master-volume word
  EXPECT_EQ(aica_reg_read(*rt, 0x2800), 0x120Fu);
  bus.write16(0x00802802, 0xBEEF);
  EXPECT_EQ(aica_reg_read(*rt, 0x2800), 0xBEEF120Fu);
  EXPECT_EQ(bus.read8(0x00802803), 0xBEu);
  EXPECT_EQ(bus.read16(0x00802802), 0xBEEFu);
  EXPECT_EQ(bus.read32(0x00802800), 0xBEEF120Fu);
  bus.write32(0x00802800, 0x5);
  EXPECT_EQ(aica_reg_read(*rt, 0x2800), 0x5u);
  EXPECT_EQ(rt->aica_ram[0x2800], 0) << "register writes never reach sound RAM";
}

TEST(Arm7Bus, StraddlingRegisterAccessesSplitIntoBytes) {
  auto rt = make();
  AICAARM7Bus bus(*rt);
  aica_reg_write(*rt, 0x10, 0x44332211u);
  aica_reg_write(*rt, 0x14, 0x88776655u);
  EXPECT_EQ(bus.read16(0x00800013), 0x5544u);
  EXPECT_EQ(bus.read32(0x00800012), 0x66554433u);
  // AA, BB and CC land at 0x11 to 0x13 and DD at 0x14, so the low byte of the first word and the
  // upper three of the second stay.
  bus.write32(0x00800011, 0xDDCCBBAAu);
  EXPECT_EQ(aica_reg_read(*rt, 0x10), 0xCCBBAA11u);
  EXPECT_EQ(aica_reg_read(*rt, 0x14), 0x887766DDu);
  bus.write16(0x00800013, 0x0201);
  EXPECT_EQ(aica_reg_read(*rt, 0x10), 0x01BBAA11u);
  EXPECT_EQ(aica_reg_read(*rt, 0x14), 0x88776602u);
  // The register window is 32 KiB: offsets wrap inside it.
  EXPECT_EQ(bus.read32(0x00808010), 0x01BBAA11u);
}

TEST(Arm7Bus, MissingSoundRamFaults) {
  auto rt = make();
  // 0xABC still lies inside the shortened array, yet reading it must fault: a RAM of the wrong
  // size counts as missing altogether.
  rt->aica_ram.resize(0x1000);
  AICAARM7Bus bus(*rt);
  try {
    bus.read32(0xABC);
    FAIL() << "no fault";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "AICA ARM7 unmapped access @ 0xABC");
  }
  EXPECT_THROW(bus.write8(0x10, 1), std::runtime_error);
  aica_reg_write(*rt, 0x2800, 3);
  EXPECT_EQ(bus.read32(0x00802800), 3u) << "registers need no sound RAM";
}
