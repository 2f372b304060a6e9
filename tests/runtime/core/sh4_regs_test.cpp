/*
 * Checks the helpers that read and write SH-4 registers through the bank and mode bits of SR and
 * FPSCR, and the guards that stop on modes they do not handle. Most register tests start from a
 * context whose values tell bank and index, so a wrong bank or a wrong half of a pair shows up as
 * a wrong number. Stops are compared by their full message text, caught as std::runtime_error. The
 * last part checks that an FPSCR write also changes the rounding and denormal handling of the host
 * thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/fpu.h"
#include "runtime/orsomar.h"

using namespace maltavane_generated;

namespace {

// Gives each register a value that names its place: r[i] is 0x100 + i, r_bank[i] is 0x200 + i, and
// fr_bank[1][3] is 0x2003. SR and FPSCR stay zero, so bank 0 of both register sets is the visible
// one.
SH4Context numbered_context() {
  SH4Context ctx{};
  for (u32 i = 0; i < 16; ++i) ctx.r[i] = 0x100 + i;
  for (u32 i = 0; i < 8; ++i) ctx.r_bank[i] = 0x200 + i;
  for (u32 b = 0; b < 2; ++b)
    for (u32 i = 0; i < 16; ++i) ctx.fr_bank[b][i] = (b + 1) * 0x1000 + i;
  return ctx;
}

// Returns the message of a std::runtime_error, or a fixed text when nothing was thrown. An
// exception of another type passes through and fails the calling test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace

// The steps share one context, so each starts from the bank the one before left visible. Steps two
// to four all stay in bank 0, which catches code that swaps on a write without a change of visible
// bank.
TEST(StatusRegister, BankSwapRules) {
  struct Step {
    u32 write;
    u32 stored;
    bool bank1_visible;
  };
  // from SR = 0: MD|RB|BL -> bank 1; RB cleared -> back to bank 0; MD alone -> no swap;
  // RB alone -> no swap; all bits -> masked and bank 1.
  const Step steps[] = {
      {0x700000F0, 0x700000F0, true},  {0x500000F0, 0x500000F0, false}, {0x40000000, 0x40000000, false},
      {0x20000000, 0x20000000, false}, {0xFFFFFFFF, 0x700083F3, true},  {0x00000001, 0x00000001, false},
  };
  SH4Context ctx = numbered_context();
  for (const Step& s : steps) {
    dc_write_sr(ctx, s.write);
    EXPECT_EQ(ctx.sr, s.stored) << std::hex << s.write;
    // The swap exchanges the two sets: whatever is not visible in r[0..7] must be found intact in
    // r_bank.
    for (u32 i = 0; i < 8; ++i) {
      EXPECT_EQ(ctx.r[i], (s.bank1_visible ? 0x200u : 0x100u) + i) << std::hex << s.write;
      EXPECT_EQ(ctx.r_bank[i], (s.bank1_visible ? 0x100u : 0x200u) + i) << std::hex << s.write;
    }
    // R8 to R15 have no second bank and keep their values through each step.
    for (u32 i = 8; i < 16; ++i) EXPECT_EQ(ctx.r[i], 0x100u + i);
  }
}

TEST(FpuRegisters, BankSelectionAndPairs) {
  SH4Context ctx = numbered_context();
  // With FR set the names trade banks: FR registers live in fr_bank[1] and XF registers in
  // fr_bank[0].
  ctx.fpscr = kFpscrFR;
  EXPECT_EQ(dc_get_fr_bits(ctx, 3), ctx.fr_bank[1][3]);
  EXPECT_EQ(dc_get_xf_bits(ctx, 3), ctx.fr_bank[0][3]);
  dc_set_fr_bits(ctx, 5, 0xDEADBEEF);
  EXPECT_EQ(ctx.fr_bank[1][5], 0xDEADBEEFu);
  dc_set_xf_bits(ctx, 5, 0xCAFEF00D);
  EXPECT_EQ(ctx.fr_bank[0][5], 0xCAFEF00Du);

  ctx.fpscr = 0;
  // The even register is the high word of a double: DR2 is 0x1002 from FR2 above 0x1003 from FR3.
  EXPECT_EQ(dc_get_dr_bits(ctx, 2), (u64{0x1002} << 32) | 0x1003);
  EXPECT_EQ(dc_get_xd_bits(ctx, 2), (u64{0x2002} << 32) | 0x2003);
  dc_set_dr_double(ctx, 4, 1.5);
  u64 bits;
  const double d = 1.5;
  std::memcpy(&bits, &d, 8);
  // 1.5 has the bits 0x3FF8000000000000, so FR4 gets 0x3FF80000 and FR5 gets 0.
  EXPECT_EQ(ctx.fr_bank[0][4], static_cast<u32>(bits >> 32));
  EXPECT_EQ(ctx.fr_bank[0][5], static_cast<u32>(bits));
  EXPECT_EQ(dc_get_dr_double(ctx, 4), 1.5);
  dc_set_xd_bits(ctx, 6, 0x1111222233334444ull);
  EXPECT_EQ(ctx.fr_bank[1][6], 0x11112222u);
  EXPECT_EQ(ctx.fr_bank[1][7], 0x33334444u);
  dc_set_fr_float(ctx, 0, -2.25f);
  EXPECT_EQ(dc_get_fr_float(ctx, 0), -2.25f);
}

TEST(FpuRegisters, Fmov64MemoryOrder) {
  SH4Context ctx = numbered_context();
  ctx.fpscr = 0;
  // odd n names the XD pair of the other bank
  EXPECT_EQ(dc_get_fmov64_bits(ctx, 3), (u64{ctx.fr_bank[1][3]} << 32) | ctx.fr_bank[1][2]);
  // Here the odd register is the high half, the reverse of dc_get_dr_bits: n = 2 gives 0x1003
  // above 0x1002. Stored little-endian, the even register then comes first in memory.
  EXPECT_EQ(dc_get_fmov64_bits(ctx, 2), (u64{ctx.fr_bank[0][3]} << 32) | ctx.fr_bank[0][2]);
  ctx.fpscr = kFpscrFR;
  EXPECT_EQ(dc_get_fmov64_bits(ctx, 3), (u64{ctx.fr_bank[0][3]} << 32) | ctx.fr_bank[0][2]);
  // The setter mirrors the getter: the low word goes to FR8 and the high word to FR9, in bank 1
  // because FR is still set.
  dc_set_fmov64_bits(ctx, 8, 0xAAAABBBBCCCCDDDDull);
  EXPECT_EQ(ctx.fr_bank[1][8], 0xCCCCDDDDu);
  EXPECT_EQ(ctx.fr_bank[1][9], 0xAAAABBBBu);
}

TEST(FpuRegisters, IndexErrorsWriteNothing) {
  SH4Context ctx = numbered_context();
  const SH4Context before = ctx;
  const std::string fr = "FPU register index out of range";
  const std::string dr = "Double-precision DR register must use an even FR index";
  const std::string xd = "Double-precision XD register must use an even XF index";
  EXPECT_EQ(error_of([&] { dc_get_fr_bits(ctx, 16); }), fr);
  EXPECT_EQ(error_of([&] { dc_set_fr_bits(ctx, 16, 1); }), fr);
  EXPECT_EQ(error_of([&] { dc_get_fr_float(ctx, 200); }), fr);
  EXPECT_EQ(error_of([&] { dc_set_xf_bits(ctx, 16, 1); }), fr);
  // Index 15 is odd and 16 is even but past the end; both give the same pair message, not the
  // general range message.
  EXPECT_EQ(error_of([&] { dc_get_dr_bits(ctx, 15); }), dr);
  EXPECT_EQ(error_of([&] { dc_get_dr_bits(ctx, 16); }), dr);
  EXPECT_EQ(error_of([&] { dc_set_dr_double(ctx, 3, 1.0); }), dr);
  EXPECT_EQ(error_of([&] { dc_get_xd_bits(ctx, 1); }), xd);
  EXPECT_EQ(error_of([&] { dc_set_xd_bits(ctx, 16, 1); }), xd);
  // The whole context is compared byte by byte, so a setter that stored one half of a pair before
  // checking the index would be caught.
  EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
}

// Conversion cuts toward zero and clamps to the signed 32-bit range: -1.5 becomes -1, and
// 2147483648.0 stays at 0x7FFFFFFF. A NaN gives the most negative value.
TEST(FpuRegisters, FtrcConversion) {
  struct Case {
    double in;
    u32 out;
  } cases[] = {
      {-1.5, 0xFFFFFFFF},          {1.99, 1},
      {2147483647.9, 0x7FFFFFFF},  {2147483648.0, 0x7FFFFFFF},
      {-2147483648.0, 0x80000000}, {-2147483649.0, 0x80000000},
      {std::nan(""), 0x80000000},  {INFINITY, 0x7FFFFFFF},
      {-INFINITY, 0x80000000},     {0.0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dc_ftrc_to_u32(c.in), c.out) << c.in;
}

TEST(FpuRegisters, ModeGuards) {
  SH4Context ctx{};
  ctx.fpscr = 0x00040001;  // boot state, RM = 1
  EXPECT_NO_THROW(dc_require_fpu_round_nearest(ctx, 0));
  ctx.fpscr = 0;
  EXPECT_NO_THROW(dc_require_fpu_round_nearest(ctx, 0));
  EXPECT_NO_THROW(dc_require_fmov32(ctx, 0));
  // RM is the low two bits of FPSCR, so 2 and 3 are its reserved values and nothing else is set
  // here.
  ctx.fpscr = 2;
  EXPECT_EQ(error_of([&] { dc_require_fpu_round_nearest(ctx, 0x8C0123A6); }),
            "Unimplemented DCIR/SH-4 operation at 0x8C0123A6: FPU arithmetic with reserved FPSCR.RM");
  ctx.fpscr = 3;
  EXPECT_NE(error_of([&] { dc_require_fpu_round_nearest(ctx, 0); }), "<no error>");
  ctx.fpscr = kFpscrSZ;
  EXPECT_EQ(error_of([&] { dc_require_fmov32(ctx, 0x8C000010); }),
            "Unimplemented DCIR/SH-4 operation at 0x8C000010: FMOV with FPSCR.SZ=1 (64-bit DR/XD transfer)");
  EXPECT_FALSE(dc_fpu_double_precision(ctx));
  ctx.fpscr = kFpscrPR;
  EXPECT_TRUE(dc_fpu_double_precision(ctx));
}

// The rounding-mode guard looks at RM alone: every other FPSCR bit set or
// clear, RM 0 and 1 pass and RM 2 and 3 stop with the guest PC.
TEST(FpuRegisters, RoundModeGuardSeesOnlyRm) {
  for (u32 others : {0u, kFpscrDN, kFpscrPR | kFpscrSZ, kFpscrFR, 0xFFFFFFFCu}) {
    for (u32 rm = 0; rm < 4; ++rm) {
      SH4Context ctx{};
      ctx.fpscr = others | rm;
      const std::string e = error_of([&] { dc_require_fpu_round_nearest(ctx, 0x8C010222u); });
      if (rm < 2)
        EXPECT_EQ(e, "<no error>") << std::hex << ctx.fpscr;
      else
        EXPECT_EQ(e, "Unimplemented DCIR/SH-4 operation at 0x8C010222: FPU arithmetic with reserved FPSCR.RM")
            << std::hex << ctx.fpscr;
    }
  }
}

namespace {

// 1 + 2^-30 is not representable in single precision: it rounds up to nearest
// only when the host is not chopping.
float one_plus_tiny() {
  // Volatile operands make the addition happen at run time under the current host mode; a sum
  // folded by the compiler would not show that mode.
  volatile float a = 1.0f;
  // One ulp at 1.0f is 2^-23. The sum lies at three quarters of it, so nearest gives 1 + 2^-23 and
  // chopping gives exactly 1.
  volatile float b = 1.0f / (1 << 23) * 0.75f;  // three quarters of one ulp
  return a + b;
}

}  // namespace

TEST(HostFpuMode, RoundingAndFlushFollowFpscr) {
  // Runs on its own thread: the mode is per thread, and a fresh thread starts
  // with no mode applied.
  std::thread([] {
    EXPECT_EQ(dc_host_fpu_mode_cached(), -1);
    SH4Context ctx{};
    // The mode must be set through dc_write_fpscr: plain assignment to ctx.fpscr, as in the guard
    // tests, changes only the field.
    dc_write_fpscr(ctx, 0x00040001);  // RM = 1 (toward zero), DN
    EXPECT_EQ(ctx.fpscr, 0x00040001u);
    EXPECT_EQ(dc_host_fpu_mode_cached(), 3);
    EXPECT_EQ(one_plus_tiny(), 1.0f);
    // Bits 13 and 14 of MXCSR are the rounding control, both set for chopping; bit 15 flushes
    // denormal results to zero.
    EXPECT_EQ(platform::read_mxcsr() & 0xE000u, 0xE000u);  // chop + flush-to-zero
    // The x87 unit has its own rounding field in bits 10 and 11, which must follow as well.
    EXPECT_EQ(platform::read_x87_control() & 0x0C00u, 0x0C00u);
    volatile float tiny = 1e-38f;
    // The product is about 1e-41, below the smallest normal float of about 1.18e-38. It is
    // therefore zero while flushing is on and non-zero once denormals are kept.
    volatile float denorm = tiny * 0.001f;
    EXPECT_EQ(denorm, 0.0f);

    const u32 csr_before = platform::read_mxcsr();
    dc_write_fpscr(ctx, 0x00040001 | kFpscrFR);  // same RM and DN: no change
    EXPECT_EQ(platform::read_mxcsr(), csr_before);

    dc_write_fpscr(ctx, 0x00080000);  // nearest, denormals kept
    EXPECT_EQ(dc_host_fpu_mode_cached(), 0);
    EXPECT_EQ(one_plus_tiny(), 1.0f + 1.0f / (1 << 23));
    EXPECT_NE(tiny * 0.001f, 0.0f);
    EXPECT_EQ(platform::read_mxcsr() & 0xE000u, 0u);

    dc_sync_host_fpu_mode(2);  // RM = 2 runs as nearest on the host
    EXPECT_EQ(dc_host_fpu_mode_cached(), 0);
  }).join();
}

TEST(UnimplementedOperation, MessageText) {
  EXPECT_EQ(error_of([] { dc_unimplemented(0x8C0123A6, "FSCA requires FPSCR.PR=0"); }),
            "Unimplemented DCIR/SH-4 operation at 0x8C0123A6: FSCA requires FPSCR.PR=0");
  // The guest PC is padded to eight hex digits, so 0x10 prints as 0x00000010.
  EXPECT_EQ(error_of([] { dc_unimplemented(0x10, "TRAPA exception dispatch"); }),
            "Unimplemented DCIR/SH-4 operation at 0x00000010: TRAPA exception dispatch");
}
