/*
 * Pins down the text of missing_target_report, built for a guest address that has no routine to
 * run. Each test fills target_map and RAM directly, asks for the report and compares either the
 * whole string or the fields that matter. The optional fields depend on that state: the nearest
 * routine on usable entries in target_map, the byte dump on the address lying in main RAM.
 */
#include <gtest/gtest.h>

#include <memory>

#include "runtime/orsomar.h"

using namespace maltavane_generated;

namespace {

void noop(SH4Context&, DCRuntime&) {}

SH4Context regs() {
  SH4Context ctx{};
  // The values all differ, so a report that swaps two registers cannot match kRegs.
  ctx.pr = 0x8C001234;
  ctx.r[15] = 0x8CFFFF00;
  ctx.sr = 0x600000F0;
  ctx.r[0] = 1;
  ctx.r[4] = 4;
  ctx.r[8] = 8;
  return ctx;
}

// guest_pc is the address handed to the report, not ctx.pc, and sp is r15.
const char* kRegs =
    " (guest_pc=0x8C000100 pr=0x8C001234 sp=0x8CFFFF00 sr=0x600000F0 r0=0x00000001 r4=0x00000004 r8=0x00000008)";

}  // namespace

TEST(MissingTargetReport, NearestRoutine) {
  auto rt = std::make_unique<DCRuntime>();
  // Lies 0x100 below the address asked for, against 0x200 above for the next one, so it is named
  // with delta=0x100.
  rt->target_map[0x8C7EFF00] = noop;
  rt->target_map[0x8C7F0200] = noop;
  rt->target_map[0x8C7F0010] = nullptr;  // registered without a routine: not a candidate
  for (int i = 0; i < 16; ++i) rt->ram[0x7F0000 + i] = static_cast<u8>(0xA0 + i);
  const std::string s = missing_target_report(*rt, 0x8C7F0000, 0x8C000100, regs());
  EXPECT_EQ(s, std::string("No recompiled/native target registered for Dreamcast address 0x8C7F0000") + kRegs +
                   " | physical=0x0C7F0000 | canonical-p1=0x8C7F0000 | canonical-p2=0xAC7F0000"
                   " | p1-native=no | p2-native=no | main-ram=yes | nearest-native=0x8C7EFF00/delta=0x100"
                   " | target-bytes=A0:A1:A2:A3:A4:A5:A6:A7:A8:A9:AA:AB:AC:AD:AE:AF");
}

TEST(MissingTargetReport, MirrorRegisteredWithoutRoutine) {
  auto rt = std::make_unique<DCRuntime>();
  rt->target_map[0x8C010000] = nullptr;
  // Asks through the other mirror of 0x8C010000. p1-native reports that the key exists, even with
  // a null routine, while the nearest search skips it.
  const std::string s = missing_target_report(*rt, 0xAC010000, 0x8C000100, regs());
  EXPECT_NE(s.find(" | p1-native=yes | p2-native=no | main-ram=yes | "
                   "target-bytes=00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00"),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("nearest-native"), std::string::npos);
}

TEST(MissingTargetReport, OutsideMainRamAndRamEnd) {
  auto rt = std::make_unique<DCRuntime>();
  std::string s = missing_target_report(*rt, 0x00001234, 0, SH4Context{});
  EXPECT_NE(s.find("canonical-p1=0x80001234 | canonical-p2=0xA0001234"), std::string::npos);
  EXPECT_NE(s.find("main-ram=no"), std::string::npos);
  EXPECT_EQ(s.find("target-bytes"), std::string::npos);
  // The last letter is that of "main-ram=no", which ends the report when no later field applies.
  EXPECT_EQ(s.back(), 'o');  // no trailing newline

  // Eight bytes remain before the end of RAM, so the dump stops there: eight digit pairs and seven
  // colons make the 23 characters checked.
  s = missing_target_report(*rt, 0x8CFFFFF8, 0, SH4Context{});
  EXPECT_NE(s.find(" | target-bytes=00:00:00:00:00:00:00:00"), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 23), "00:00:00:00:00:00:00:00");
  EXPECT_EQ(s.find("00:00:00:00:00:00:00:00:00"), std::string::npos);
}

TEST(MissingTargetReport, RoutineAtAddressZeroIsNotNamed) {
  auto rt = std::make_unique<DCRuntime>();
  rt->target_map[0x00000000] = noop;
  const std::string s = missing_target_report(*rt, 0x00000010, 0, SH4Context{});
  // The routine is 0x10 away, yet an entry at address zero counts as no result.
  EXPECT_EQ(s.find("nearest-native"), std::string::npos);
}
