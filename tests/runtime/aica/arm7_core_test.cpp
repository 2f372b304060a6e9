// The sound CPU's interpreter on a flat little-endian bus: reset, interrupt
// entry and return, banking, the shifter and flags, transfers and the
// encodings that stop the core.
#include "runtime/aica/arm7_core.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "arm7_byte_bus.h"

using namespace maltavane;

namespace {

class FlatBus final : public arm7_test::ByteBus {
 public:
  explicit FlatBus(std::size_t bytes = 0x10000) : mem(bytes, 0) {}
  std::uint32_t read8(std::uint32_t a) override { return at(a); }
  void write8(std::uint32_t a, std::uint8_t v) override { ref(a) = v; }
  void put(std::uint32_t a, std::vector<std::uint32_t> words) {
    for (std::uint32_t w : words) write32(a, w), a += 4;
  }

  std::vector<std::uint8_t> mem;

 private:
  std::uint8_t& ref(std::uint32_t a) {
    if (a >= mem.size()) throw std::runtime_error("test bus: no memory at " + std::to_string(a));
    return mem[a];
  }
  std::uint32_t at(std::uint32_t a) { return ref(a); }
};

constexpr std::uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;

// A context in `mode` with IRQ and FIQ masked and R15 at `pc`.
ARM7Context in_mode(std::uint32_t mode, std::uint32_t pc) {
  ARM7Context c;
  arm7_reset(c, pc);
  arm7_set_cpsr(c, 0xC0 | mode, 1);
  return c;
}

}  // namespace

TEST(Arm7Core, ResetAlignsPcAndFiqWaitsForTheMask) {
  ARM7Context c;
  c.halted = true;
  c.r[3] = 7;
  arm7_reset(c, 0x102);
  EXPECT_EQ(c.r[15], 0x100u);
  EXPECT_EQ(c.cpsr, 0xD3u);
  EXPECT_FALSE(c.halted);
  EXPECT_EQ(c.r[3], 0u);
  FlatBus bus;
  bus.put(0x100, {0xE1A00000u, 0xE1A00000u});  // MOV R0, R0
  arm7_set_fiq_line(c, true);
  ARM7StepResult r = arm7_step(c, bus);
  EXPECT_EQ(r.status, kARM7StepOk);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(c.r[15], 0x104u) << "F set: no interrupt";
  EXPECT_EQ(c.fiq_entries, 0u);
}

TEST(Arm7Core, FiqEntryAndSubsPcReturn) {
  FlatBus bus;
  bus.put(0x1C, {0xE25EF004u});  // SUBS PC, R14, #4
  bus.put(0x200, {0xE1A00000u});
  ARM7Context c;
  arm7_reset(c, 0x200);
  arm7_set_cpsr(c, 0x13, 1);  // SVC with both masks clear
  const std::uint32_t old = c.cpsr;
  c.r[13] = 0x1111;
  c.r[8] = 0x88;
  arm7_set_fiq_line(c, true);
  ARM7StepResult r = arm7_step(c, bus);
  EXPECT_EQ(r.status, kARM7StepOk);
  EXPECT_EQ(r.message, "FIQ");
  EXPECT_EQ(r.pc, 0x200u);
  EXPECT_EQ(r.opcode, 0u);
  EXPECT_EQ(c.r[14], 0x204u);
  EXPECT_EQ(c.r[15], 0x1Cu);
  EXPECT_EQ(c.cpsr & 0xFF, 0xD1u);
  EXPECT_EQ(arm7_get_spsr(c), old);
  EXPECT_EQ(c.r[8], 0u) << "FIQ has its own R8";
  EXPECT_EQ(c.fiq_entries, 1u);
  EXPECT_EQ(c.instructions, 0u) << "no instruction in an entry step";
  arm7_set_fiq_line(c, false);
  r = arm7_step(c, bus);
  EXPECT_EQ(r.status, kARM7StepOk);
  EXPECT_EQ(c.r[15], 0x200u);
  EXPECT_EQ(c.cpsr, old);
  EXPECT_EQ(c.r[8], 0x88u);
  EXPECT_EQ(c.r[13], 0x1111u);
}

TEST(Arm7Core, IrqEntryWhenFiqIsQuiet) {
  FlatBus bus;
  ARM7Context c;
  arm7_reset(c, 0x40);
  arm7_set_cpsr(c, 0x53, 1);  // I clear, F set
  arm7_set_fiq_line(c, true);
  arm7_set_irq_line(c, true);
  ARM7StepResult r = arm7_step(c, bus);
  EXPECT_EQ(r.message, "IRQ");
  EXPECT_EQ(c.r[15], 0x18u);
  EXPECT_EQ(c.r[14], 0x44u);
  EXPECT_EQ(c.cpsr & 0xFF, 0xD2u);
  EXPECT_EQ(c.irq_entries, 1u);
}

TEST(Arm7Core, SkippedConditionsStillCount) {
  FlatBus bus;
  // MOVEQ R0, #1 with Z clear; condition 15; MOVNE R1, #2 with Z clear.
  bus.put(0, {0x03A00001u, 0xF3A00001u, 0x13A01002u});
  ARM7Context c;
  arm7_reset(c, 0);
  EXPECT_EQ(arm7_run(c, bus, 3, nullptr), 3u);
  EXPECT_EQ(c.r[0], 0u);
  EXPECT_EQ(c.r[1], 2u);
  EXPECT_EQ(c.r[15], 12u);
  EXPECT_EQ(c.instructions, 3u);
}

TEST(Arm7Core, ConditionCodesAgainstFlags) {
  struct Row {
    std::uint32_t cond;
    std::uint32_t flags;
    bool taken;
  };
  // clang-format off
  const Row rows[] = {
      {0x0, kZ, true},  {0x0, 0, false},  {0x1, 0, true},    {0x2, kC, true},   {0x3, kC, false},
      {0x4, kN, true},  {0x5, kN, false}, {0x6, kV, true},   {0x7, 0, true},    {0x8, kC, true},
      {0x8, kC | kZ, false}, {0x9, kZ, true}, {0xA, kN | kV, true}, {0xA, kN, false}, {0xB, kN, true},
      {0xC, 0, true},   {0xC, kZ, false}, {0xD, kN, true},   {0xE, 0, true},    {0xF, kN | kZ | kC | kV, false},
  };
  // clang-format on
  for (const Row& row : rows) {
    FlatBus bus;
    bus.put(0, {(row.cond << 28) | 0x03A00005u});  // MOVcc R0, #5
    ARM7Context c;
    arm7_reset(c, 0);
    c.cpsr |= row.flags;
    arm7_step(c, bus);
    EXPECT_EQ(c.r[0], row.taken ? 5u : 0u) << "cond " << row.cond << " flags " << std::hex << row.flags;
  }
}

TEST(Arm7Core, DataProcessingFlagsTable) {
  struct Row {
    const char* name;
    std::uint32_t word;  // operates on R1 and R2 into R0
    std::uint32_t r1, r2, flags_in;
    std::uint32_t result, flags_out;
  };
  // clang-format off
  const Row rows[] = {
      {"ADDS carry+zero",   0xE0910002u, 0xFFFFFFFFu, 1u,          0,  0u,          kZ | kC},
      {"ADDS overflow",     0xE0910002u, 0x7FFFFFFFu, 1u,          0,  0x80000000u, kN | kV},
      {"SUBS no borrow",    0xE0510002u, 5u,          3u,          0,  2u,          kC},
      {"SUBS borrow",       0xE0510002u, 3u,          5u,          0,  0xFFFFFFFEu, kN},
      {"RSBS",              0xE0710002u, 3u,          5u,          0,  2u,          kC},
      {"ADCS carry in",     0xE0B10002u, 1u,          1u,          kC, 3u,          0},
      {"SBCS 0-0x7FFFFFFF", 0xE0D10002u, 0u,          0x7FFFFFFFu, 0,  0x80000000u, kN},
      {"RSCS",              0xE0F10002u, 1u,          5u,          0,  3u,          kC},
      {"ANDS",              0xE0110002u, 0xF0u,       0x0Fu,       kC, 0u,          kZ | kC},
      {"EORS",              0xE0310002u, 0xFFu,       0x0Fu,       0,  0xF0u,       0},
      {"ORRS",              0xE1910002u, 0x80000000u, 1u,          0,  0x80000001u, kN},
      {"BICS",              0xE1D10002u, 0xFFu,       0x0Fu,       kV, 0xF0u,       kV},
      {"MVNS",              0xE1F00002u, 0u,          0u,          0,  0xFFFFFFFFu, kN},
      {"MOVS LSL#1 carry",  0xE1B00082u, 0u,          0x80000001u, 0,  2u,          kC},
      {"MOVS LSR#32 (imm0)",0xE1B00022u, 0u,          0x80000000u, 0,  0u,          kZ | kC},
      {"MOVS ASR#32 (imm0)",0xE1B00042u, 0u,          0x80000000u, 0,  0xFFFFFFFFu, kN | kC},
      {"MOVS RRX",          0xE1B00062u, 0u,          3u,          kC, 0x80000001u, kN | kC},
      {"MOVS ROR#4",        0xE1B00262u, 0u,          0x1Fu,       0,  0xF0000001u, kN | kC},
      {"ADD no S keeps",    0xE0810002u, 0xFFFFFFFFu, 1u,          kN, 0u,          kN},
      {"MOV imm ror",       0xE3A004FFu, 0u,          0u,          0,  0xFF000000u, 0},
      {"MOVS imm ror carry",0xE3B004FFu, 0u,          0u,          0,  0xFF000000u, kN | kC},
  };
  // clang-format on
  for (const Row& row : rows) {
    FlatBus bus;
    bus.put(0, {row.word});
    ARM7Context c;
    arm7_reset(c, 0);
    c.cpsr |= row.flags_in;
    c.r[1] = row.r1;
    c.r[2] = row.r2;
    ASSERT_EQ(arm7_step(c, bus).status, kARM7StepOk) << row.name;
    EXPECT_EQ(c.r[0], row.result) << row.name;
    EXPECT_EQ(c.cpsr & 0xF0000000u, row.flags_out) << row.name;
    EXPECT_EQ(c.r[15], 4u) << row.name;
  }
}

TEST(Arm7Core, RegisterShiftAmountsTable) {
  struct Row {
    std::uint32_t type, amount, value, flags_in;
    std::uint32_t result, flags_out;
  };
  // MOVS R0, R2, <type> R3
  // clang-format off
  const Row rows[] = {
      {0, 0,   0x80000000u, kC, 0x80000000u, kN | kC},  // amount 0: value and C untouched
      {0, 32,  1u,          0,  0u,          kZ | kC},
      {0, 33,  1u,          kC, 0u,          kZ},
      {1, 32,  0x80000000u, 0,  0u,          kZ | kC},
      {1, 40,  0x80000000u, kC, 0u,          kZ},
      {2, 200, 0x80000000u, 0,  0xFFFFFFFFu, kN | kC},
      {3, 32,  0x80000000u, 0,  0x80000000u, kN | kC},
      {3, 36,  0x10u,       0,  1u,          0},
      {0, 256, 5u,          0,  5u,          0},  // only the low byte counts
  };
  // clang-format on
  for (const Row& row : rows) {
    FlatBus bus;
    bus.put(0, {0xE1B00012u | (row.type << 5) | (3u << 8)});
    ARM7Context c;
    arm7_reset(c, 0);
    c.cpsr |= row.flags_in;
    c.r[2] = row.value;
    c.r[3] = row.amount;
    arm7_step(c, bus);
    EXPECT_EQ(c.r[0], row.result) << row.type << "/" << row.amount;
    EXPECT_EQ(c.cpsr & 0xF0000000u, row.flags_out) << row.type << "/" << row.amount;
  }
}

TEST(Arm7Core, TestOpsWriteNoRegisterEvenWithRd15) {
  FlatBus bus;
  bus.put(0, {0xE15F0000u});  // CMP PC, R0
  bus.put(4, {0xE113F002u});  // TST R3, R2 with Rd field 15
  ARM7Context c;
  arm7_reset(c, 0);
  c.r[0] = 8;  // PC reads as 8: equal
  arm7_step(c, bus);
  EXPECT_TRUE(c.cpsr & kZ);
  EXPECT_EQ(c.r[15], 4u);
  c.r[3] = 1;
  c.r[2] = 2;
  arm7_step(c, bus);
  EXPECT_TRUE(c.cpsr & kZ);
  EXPECT_EQ(c.r[15], 8u);
}

TEST(Arm7Core, MovsPcInUserModeKeepsTheMode) {
  FlatBus bus;
  bus.put(0x10, {0xE1B0F00Eu});  // MOVS PC, R14
  ARM7Context c = in_mode(kARM7ModeUsr, 0x10);
  c.r[14] = 0x80000203u;
  arm7_step(c, bus);
  EXPECT_EQ(c.cpsr & 0x1F, kARM7ModeUsr);
  EXPECT_EQ(c.r[15], 0x80000200u);
  EXPECT_TRUE(c.cpsr & kN);
  EXPECT_FALSE(c.cpsr & kZ);
}

TEST(Arm7Core, LoadsAndStoresTable) {
  FlatBus bus;
  bus.put(0x1000, {0x44332211u, 0x88776655u});
  struct Row {
    const char* name;
    std::uint32_t word;
    std::uint32_t r0, r1;
    std::uint32_t want_r0, want_r1;
  };
  // clang-format off
  const Row rows[] = {
      {"LDR rotates unaligned", 0xE5910000u, 0,      0x1001, 0x11443322u, 0x1001},
      {"LDRB",                  0xE5D10002u, 0,      0x1000, 0x33u,       0x1000},
      {"LDR pre-index !",       0xE5B10004u, 0,      0x1000, 0x88776655u, 0x1004},
      {"LDR post-index",        0xE4910004u, 0,      0x1000, 0x44332211u, 0x1004},
      {"LDR down",              0xE5110004u, 0,      0x1008, 0x88776655u, 0x1008},
      {"LDR reg offset LSL#2",  0xE7910102u, 0,      0x1000, 0x88776655u, 0x1000},
      {"LDRH",                  0xE1D100B2u, 0,      0x1000, 0x4433u,     0x1000},
      {"LDRSB",                 0xE1D100D7u, 0,      0x1000, 0xFFFFFF88u, 0x1000},
      {"LDRSH",                 0xE1D100F6u, 0,      0x1000, 0xFFFF8877u, 0x1000},
      {"LDRH post !",           0xE0D100B2u, 0,      0x1000, 0x2211u,     0x1002},
      {"LDR loaded base wb",    0xE5B11004u, 0,      0x1000, 0,           0x1004},
  };
  // clang-format on
  for (const Row& row : rows) {
    bus.put(0, {row.word});
    ARM7Context c;
    arm7_reset(c, 0);
    c.r[0] = row.r0;
    c.r[1] = row.r1;
    c.r[2] = 1;  // register offset for the shifted form
    ASSERT_EQ(arm7_step(c, bus).status, kARM7StepOk) << row.name;
    EXPECT_EQ(c.r[0], row.want_r0) << row.name;
    EXPECT_EQ(c.r[1], row.want_r1) << row.name;
  }
}

TEST(Arm7Core, StoresOfPcAndBlockTransfers) {
  FlatBus bus;
  bus.put(0x100, {0xE580F000u,    // STR PC, [R0]
                  0xE92D8001u,    // STMDB R13!, {R0, PC}
                  0xE8B00003u,    // LDMIA R0!, {R0, R1}
                  0xE1C010B4u});  // STRH R1, [R0, #4]
  ARM7Context c;
  arm7_reset(c, 0x100);
  c.r[0] = 0x2000;
  c.r[13] = 0x3000;
  bus.put(0x2000, {0xAAAAAAAAu, 0xBBBBBBBBu});
  arm7_step(c, bus);
  EXPECT_EQ(bus.read32(0x2000), 0x108u) << "STR PC stores a + 8";
  bus.write32(0x2000, 0xAAAAAAAAu);
  arm7_step(c, bus);
  EXPECT_EQ(c.r[13], 0x2FF8u);
  EXPECT_EQ(bus.read32(0x2FF8), 0x2000u);
  EXPECT_EQ(bus.read32(0x2FFC), 0x104u + 12) << "STM stores PC as a + 12";
  arm7_step(c, bus);
  EXPECT_EQ(c.r[0], 0x2008u) << "writeback wins over the loaded base";
  EXPECT_EQ(c.r[1], 0xBBBBBBBBu);
  arm7_step(c, bus);
  EXPECT_EQ(bus.read16(0x200C), 0xBBBBu);
  EXPECT_EQ(bus.read16(0x200E), 0u);
}

TEST(Arm7Core, BlockTransferAddressingModes) {
  struct Row {
    std::uint32_t word;  // R0 base, list {R1, R2}
    std::uint32_t first_address, base_after;
  };
  // clang-format off
  const Row rows[] = {
      {0xE8B00006u, 0x1000, 0x1008},  // LDMIA !
      {0xE9B00006u, 0x1004, 0x1008},  // LDMIB !
      {0xE8300006u, 0x0FFC, 0x0FF8},  // LDMDA !
      {0xE9300006u, 0x0FF8, 0x0FF8},  // LDMDB !
      {0xE8900006u, 0x1000, 0x1000},  // LDMIA, no writeback
  };
  // clang-format on
  for (const Row& row : rows) {
    FlatBus bus;
    bus.put(0, {row.word});
    bus.put(0xFF0, {0xF0, 0xF4, 0xF8, 0xFC, 0x100, 0x104, 0x108, 0x10C});
    ARM7Context c;
    arm7_reset(c, 0);
    c.r[0] = 0x1000;
    arm7_step(c, bus);
    EXPECT_EQ(c.r[1], row.first_address - 0xF00) << std::hex << row.word;
    EXPECT_EQ(c.r[2], row.first_address - 0xF00 + 4) << std::hex << row.word;
    EXPECT_EQ(c.r[0], row.base_after) << std::hex << row.word;
  }
}

TEST(Arm7Core, UserBankTransfersAndExceptionReturn) {
  FlatBus bus;
  bus.put(0x1C, {0xE8C06000u,    // STMIA R0, {R13, R14}^
                 0xE8D08000u});  // LDMIA R0, {PC}^
  ARM7Context c;
  arm7_reset(c, 0x1C);
  arm7_set_cpsr(c, 0xD0, 1);  // USR
  c.r[13] = 0x5555;
  c.r[14] = 0x6666;
  arm7_set_cpsr(c, 0xD1, 1);  // FIQ
  arm7_set_spsr(c, 0x10, 0xF);
  c.r[0] = 0x800;
  c.r[13] = 0x1313;
  ASSERT_EQ(arm7_step(c, bus).status, kARM7StepOk);
  EXPECT_EQ(bus.read32(0x800), 0x5555u) << "user R13";
  EXPECT_EQ(bus.read32(0x804), 0x6666u) << "user R14";
  bus.write32(0x800, 0x403u);
  ASSERT_EQ(arm7_step(c, bus).status, kARM7StepOk);
  EXPECT_EQ(c.cpsr, 0x10u);
  EXPECT_EQ(c.r[15], 0x400u);
  EXPECT_EQ(c.r[13], 0x5555u) << "USR bank back in";
}

TEST(Arm7Core, MsrSwitchesBanksAndRefusesBadModes) {
  FlatBus bus;
  bus.put(0, {0xE321F011u,    // MSR CPSR_c, #0x11
              0xE321F005u,    // MSR CPSR_c, #0x05
              0xE10F3000u,    // MRS R3, CPSR
              0xE14F4000u});  // MRS R4, SPSR
  ARM7Context c;
  arm7_reset(c, 0);
  for (int i = 8; i <= 14; ++i) c.r[i] = 0x100u + i;
  arm7_step(c, bus);
  EXPECT_EQ(c.cpsr, 0x11u) << "MSR in a mode rewrites the control byte";
  for (int i = 8; i <= 14; ++i) EXPECT_EQ(c.r[i], 0u) << i;
  EXPECT_EQ(c.user_r8_r12[0], 0x108u);
  EXPECT_EQ(c.svc_r13_r14[1], 0x10Eu);
  arm7_step(c, bus);
  EXPECT_EQ(c.cpsr & 0x1F, kARM7ModeFiq) << "mode 0x05 is no mode";
  arm7_set_spsr(c, 0xABCD0010u, 0xF);
  arm7_step(c, bus);
  arm7_step(c, bus);
  EXPECT_EQ(c.r[3], c.cpsr);
  EXPECT_EQ(c.r[4], 0xABCD0010u);
  arm7_set_cpsr(c, 0x10, 1);  // USR: SPSR reads as CPSR, writes do nothing
  arm7_set_spsr(c, 0xFFFFFFFFu, 0xF);
  EXPECT_EQ(arm7_get_spsr(c), c.cpsr);
}

TEST(Arm7Core, BranchesAndExchange) {
  FlatBus bus;
  bus.put(0x100, {0xEB000002u});  // BL +8 (to 0x110)
  bus.put(0x110, {0xEAFFFFFEu});  // B . (to itself)
  bus.put(0x200, {0xE12FFF11u});  // BX R1
  ARM7Context c;
  arm7_reset(c, 0x100);
  arm7_step(c, bus);
  EXPECT_EQ(c.r[15], 0x110u);
  EXPECT_EQ(c.r[14], 0x104u);
  arm7_step(c, bus);
  EXPECT_EQ(c.r[15], 0x110u);
  c.r[15] = 0x200;
  c.r[1] = 0x301;
  arm7_step(c, bus);
  EXPECT_EQ(c.r[15], 0x300u);
  EXPECT_TRUE(c.cpsr & 0x20);
  ARM7StepResult r = arm7_step(c, bus);
  EXPECT_EQ(r.status, kARM7StepUnsupported);
  EXPECT_EQ(r.message, "Thumb state is not implemented in the bootstrap ARM7 core");
  EXPECT_TRUE(c.halted);
}

TEST(Arm7Core, MultiplyAndAccumulate) {
  FlatBus bus;
  bus.put(0, {0xE0000291u,    // MUL R0, R1, R2
              0xE0335291u});  // MLAS R3, R1, R2, R5
  ARM7Context c;
  arm7_reset(c, 0);
  c.r[1] = 0x10000;
  c.r[2] = 0x10001;
  c.r[5] = 0xFFFF0000u;
  c.cpsr |= kC | kV;
  arm7_step(c, bus);
  EXPECT_EQ(c.r[0], 0x10000u);
  arm7_step(c, bus);
  EXPECT_EQ(c.r[3], 0u);
  EXPECT_EQ(c.cpsr & 0xF0000000u, kZ | kC | kV) << "C and V unchanged";
}

TEST(Arm7Core, StoppingEncodingsTable) {
  struct Row {
    std::uint32_t word;
    const char* message;
  };
  // clang-format off
  const Row rows[] = {
      {0xE1010092u, "unsupported ARMv4T opcode 0xe1010092"},  // SWP
      {0xE1410092u, "unsupported ARMv4T opcode 0xe1410092"},  // SWPB
      {0xE0810392u, "unsupported ARMv4T opcode 0xe0810392"},  // UMULL
      {0xE0C10392u, "unsupported ARMv4T opcode 0xe0c10392"},  // SMULL
      {0xEF000000u, "unsupported ARMv4T opcode 0xef000000"},  // SWI
      {0xEE010F10u, "unsupported ARMv4T opcode 0xee010f10"},  // MCR
      {0xED900100u, "unsupported ARMv4T opcode 0xed900100"},  // LDC
      {0xE00F0291u, "MUL/MLA with R15 destination"},
      {0xE7910312u, "register-shifted register offset in LDR/STR"},
      {0xE8900000u, "empty LDM/STM register list"},
      {0xE89F0001u, "LDM/STM base R15"},
      {0xE1C000D0u, "signed halfword store encoding"},
      {0xE4BF0004u, "writeback to R15"},
      {0xE8D08000u, "LDM^ PC exception return without SPSR"},
  };
  // clang-format on
  for (const Row& row : rows) {
    FlatBus bus;
    bus.put(0x40, {row.word});
    ARM7Context c = in_mode(kARM7ModeSys, 0x40);
    c.r[0] = 0x800;
    ARM7StepResult r = arm7_step(c, bus);
    EXPECT_EQ(r.status, kARM7StepUnsupported) << row.message;
    EXPECT_EQ(r.message, row.message);
    EXPECT_EQ(r.pc, 0x40u);
    EXPECT_EQ(r.opcode, row.word);
    EXPECT_TRUE(c.halted);
    r = arm7_step(c, bus);
    EXPECT_EQ(r.status, kARM7StepHalted);
    EXPECT_EQ(r.message, "ARM7 halted");
  }
}

TEST(Arm7Core, BusFaultsHaltWithTheMessage) {
  FlatBus bus(0x100);
  bus.put(0, {0xE5901000u});  // LDR R1, [R0]
  ARM7Context c;
  arm7_reset(c, 0);
  c.r[0] = 0x4000;
  ARM7StepResult r = arm7_step(c, bus);
  EXPECT_EQ(r.status, kARM7StepBusFault);
  EXPECT_EQ(r.opcode, 0xE5901000u);
  EXPECT_EQ(r.message, "test bus: no memory at 16384");
  EXPECT_TRUE(c.halted);
  ARM7Context d;
  arm7_reset(d, 0x1000);
  r = arm7_step(d, bus);
  EXPECT_EQ(r.status, kARM7StepBusFault);
  EXPECT_EQ(r.opcode, 0u) << "failed fetch";
  EXPECT_EQ(d.instructions, 0u);
}

TEST(Arm7Core, RunCountsSuccessfulSteps) {
  FlatBus bus;
  // R0 counts to 5, then SWP stops the core.
  bus.put(0, {0xE2800001u,    // ADD R0, R0, #1
              0xE3500005u,    // CMP R0, #5
              0x1AFFFFFCu,    // BNE 0
              0xE1010092u});  // SWP
  ARM7Context c;
  arm7_reset(c, 0);
  ARM7StepResult last;
  EXPECT_EQ(arm7_run(c, bus, 0, &last), 0u);
  EXPECT_EQ(arm7_run(c, bus, 1000, &last), 15u);
  EXPECT_EQ(c.r[0], 5u);
  EXPECT_EQ(last.status, kARM7StepUnsupported);
  EXPECT_EQ(last.pc, 12u);
  EXPECT_EQ(arm7_run(c, bus, 10, &last), 0u);
  EXPECT_EQ(last.status, kARM7StepHalted);
}

// Each pass of the loop stores into the word after the store, in the run of
// words the core has already decoded on a pass before, an ADD #3 and a SUB #1
// in turn: the word that runs is the one just stored, with its own operation
// (ten passes: 5 x 3 - 5 x 1), never the operation decoded from the word
// that was there before.
TEST(Arm7Core, AStoreIntoDecodedWordsRunsTheNewWord) {
  FlatBus bus;
  bus.put(0, {0xE3A00000u,    // MOV R0, #0
              0xE3A03010u,    // MOV R3, #0x10
              0xE3A0500Au,    // MOV R5, #10
              0xE5832000u,    // loop: STR R2, [R3]
              0xE2800003u,    // ADD R0, R0, #3 (rewritten by the store)
              0xE0222004u,    // EOR R2, R2, R4: ADD #3 <-> SUB #1
              0xE2555001u,    // SUBS R5, R5, #1
              0x1AFFFFFAu,    // BNE loop
              0xE1010092u});  // SWP: stops the core
  ARM7Context c;
  arm7_reset(c, 0);
  c.r[2] = 0xE2800003u;                // ADD R0, R0, #3
  c.r[4] = 0xE2800003u ^ 0xE2400001u;  // to SUB R0, R0, #1 and back
  ARM7StepResult last;
  arm7_run(c, bus, 10000, &last);
  EXPECT_EQ(last.status, kARM7StepUnsupported);
  EXPECT_EQ(last.pc, 0x20u);
  EXPECT_EQ(c.r[0], 10u);
  EXPECT_EQ(c.r[5], 0u);
  EXPECT_EQ(c.instructions, 3u + 10 * 5 + 1);
}

namespace {

struct Shifted {
  std::uint32_t value;
  bool carry;
};

// The shifter as the ARMv4T manual gives it, written apart from the core:
// value and carry-out of `type` (LSL, LSR, ASR, ROR) by `amount`, in the
// immediate form (5-bit amount) or the register form (low byte of Rs).
Shifted reference_shift(std::uint32_t v, std::uint32_t type, std::uint32_t amount, bool c, bool immediate) {
  if (immediate && amount == 0) {
    if (type == 0) return {v, c};
    if (type == 3) return {(static_cast<std::uint32_t>(c) << 31) | (v >> 1), (v & 1) != 0};  // RRX
    amount = 32;
  }
  if (!immediate) {
    amount &= 0xFF;
    if (amount == 0) return {v, c};
  }
  const bool top = (v >> 31) != 0;
  switch (type) {
    case 0:
      if (amount < 32) return {v << amount, ((v >> (32 - amount)) & 1) != 0};
      return {0, amount == 32 && (v & 1) != 0};
    case 1:
      if (amount < 32) return {v >> amount, ((v >> (amount - 1)) & 1) != 0};
      return {0, amount == 32 && top};
    case 2:
      if (amount < 32)
        return {static_cast<std::uint32_t>(static_cast<std::int32_t>(v) >> amount), ((v >> (amount - 1)) & 1) != 0};
      return {top ? 0xFFFFFFFFu : 0u, top};
    default: {
      const std::uint32_t n = amount & 31;
      const std::uint32_t r = n == 0 ? v : (v >> n) | (v << (32 - n));
      return {r, (r >> 31) != 0};
    }
  }
}

}  // namespace

// The shifter's result and carry-out for every type and every amount class:
// immediate 0 (LSL keeps C, LSR and ASR mean 32, ROR is RRX) and 1 to 31;
// register 0 (C kept), 1 to 31, 32, above 32 and above 255 (only the low byte
// counts). Each through MOVS (result and N, Z, C) and TST (flags only), with
// C clear and set before, and V, which no logical operation changes, set.
// The value patterns put a 0 and a 1 at every bit the carry can come from.
TEST(Arm7Core, ShifterCarryOutForEveryTypeAndAmount) {
  const char* const kType[] = {"LSL", "LSR", "ASR", "ROR"};
  const std::uint32_t values[] = {0x80000001u, 0x7FFFFFFEu, 0xA5A5A5A5u, 0x5A5A5A5Au, 0u, 0xFFFFFFFFu, 0x00010000u};
  std::vector<std::uint32_t> register_amounts;
  for (std::uint32_t a = 0; a <= 33; ++a) register_amounts.push_back(a);
  for (std::uint32_t a : {63u, 64u, 65u, 255u, 256u, 257u, 288u, 0xFFFFFF20u}) register_amounts.push_back(a);
  // carry-outs seen per type, form and class: 0 zero, 1 one to 31, 2 exactly
  // 32, 3 above 32; each must have shown both values
  bool seen[4][2][4][2] = {};
  for (std::uint32_t type = 0; type < 4; ++type) {
    for (const bool immediate : {true, false}) {
      const std::vector<std::uint32_t> amounts =
          immediate ? std::vector<std::uint32_t>{0, 1, 2, 7, 8, 15, 16, 30, 31} : register_amounts;
      for (std::uint32_t amount : amounts) {
        if (immediate) amount &= 31;
        for (std::uint32_t v : values) {
          for (const bool c : {false, true}) {
            const Shifted want = reference_shift(v, type, amount, c, immediate);
            const std::uint32_t low = amount & 0xFF;
            const int cls = immediate ? (amount == 0 ? 0 : 1) : (low == 0 ? 0 : low < 32 ? 1 : low == 32 ? 2 : 3);
            seen[type][immediate][cls][want.carry] = true;
            // MOVS R0, R2, <type> #amount / R3; TST R1, R2, <type> #amount / R3
            const std::uint32_t shift = immediate ? (amount << 7) | (type << 5) : (3u << 8) | (type << 5) | 0x10u;
            const std::uint32_t movs = 0xE1B00002u | shift;
            const std::uint32_t tst = 0xE1110002u | shift;
            for (const std::uint32_t word : {movs, tst}) {
              FlatBus bus;
              bus.put(0, {word});
              ARM7Context ctx;
              arm7_reset(ctx, 0);
              ctx.cpsr |= kV | (c ? kC : 0);
              ctx.r[0] = 0x12345678u;
              ctx.r[1] = 0xFFFFFFFFu;
              ctx.r[2] = v;
              ctx.r[3] = amount;
              ASSERT_EQ(arm7_step(ctx, bus).status, kARM7StepOk);
              const std::uint32_t flags =
                  kV | (want.value >> 31 ? kN : 0) | (want.value == 0 ? kZ : 0) | (want.carry ? kC : 0);
              const std::string what = std::string(word == movs ? "MOVS " : "TST ") + kType[type] +
                                       (immediate ? " #" : " R3=") + std::to_string(amount) + " of " +
                                       testing::PrintToString(v) + (c ? " C set" : " C clear");
              EXPECT_EQ(ctx.r[0], word == movs ? want.value : 0x12345678u) << what;
              EXPECT_EQ(ctx.cpsr & 0xF0000000u, flags) << what;
            }
          }
        }
      }
    }
  }
  for (int type = 0; type < 4; ++type) {
    for (int cls = 0; cls < 4; ++cls) {
      SCOPED_TRACE(std::string(kType[type]) + " class " + std::to_string(cls));
      // the immediate form has classes 0 and 1 only; LSL and LSR above 32
      // always carry out 0
      if (cls < 2) EXPECT_TRUE(seen[type][1][cls][0] && seen[type][1][cls][1]);
      const bool only_zero = cls == 3 && type < 2;
      EXPECT_TRUE(seen[type][0][cls][0] && (seen[type][0][cls][1] || only_zero));
    }
  }
}
