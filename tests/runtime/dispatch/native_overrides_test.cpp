/*
 * Tests the host routine that stands in for the guest's printf, and the functions that register
 * overrides. The fixture lays out arguments as the guest would, in r4 to r7, the stack and the
 * double registers, then compares the text with the host C library or with fixed strings. The
 * later tests call native_printf itself and check its output, the length in r0, the untouched pc
 * and the failure path. The last two check what registration changes in the runtime.
 */
#include "runtime/dispatch/native_overrides.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/core/sh4_regs.h"
#include "runtime/orsomar.h"
#include "test_env.h"

using namespace maltavane_generated;

namespace {

// The areas are 64 KiB apart, so the short strings and stack words used here cannot overlap.
constexpr u32 kFmt = 0x8C300000u;
constexpr u32 kStr = 0x8C310000u;
constexpr u32 kStack = 0x8C320000u;

class PrintOverride : public testing::Test {
 protected:
  void SetUp() override {
    rt = std::make_unique<DCRuntime>();
    std::memset(&ctx, 0, sizeof ctx);
    ctx.r[15] = kStack;
    ctx.pc = kNativePrintfAddr;
    ctx.pr = 0x8C0123A0u;
  }
  // Copies size() + 1 bytes so that the terminating zero reaches guest memory too.
  void put_string(u32 addr, const std::string& s) {
    dc_load_bytes(*rt, addr, reinterpret_cast<const u8*>(s.c_str()), s.size() + 1);
  }
  // Puts the argument words where a guest call leaves them: the first three in r5 to r7, the rest
  // from the stack pointer up, four bytes each. With seven words, the fourth lands at kStack and
  // the seventh at kStack + 12. Doubles are not handled here; tests set their registers before
  // calling.
  std::string format(const std::string& fmt, std::vector<u32> words = {}) {
    put_string(kFmt, fmt);
    ctx.r[4] = kFmt;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i < 3)
        ctx.r[5 + i] = words[i];
      else
        dc_write32(*rt, kStack + 4 * static_cast<u32>(i - 3), words[i]);
    }
    return native_printf_format(ctx, *rt);
  }

  ScopedEnv env{"MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin")};
  std::unique_ptr<DCRuntime> rt;
  SH4Context ctx;
};

std::string c_format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The reference result. Text past 8191 characters would be cut, so cases must stay shorter.
std::string c_format(const char* fmt, ...) {
  char buf[8192];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

}  // namespace

TEST_F(PrintOverride, IntegerConversionsAsTheCLibrary) {
  struct Case {
    const char* fmt;
    // Formats that use fewer than three arguments leave the rest at 0; both formatters ignore the
    // spares.
    int a, b, c;
  };
  const Case cases[] = {
      {"%d|%i|%d", 0, -7, 2147483647},
      {"%u %u", 0, -1, 0},
      {"%x %X %x", 0xBEEF, 0xBEEF, 0},
      {"[%5d][%-5d][%05d]", 42, 42, 42},
      {"[%05d][%-05d]", -42, -42, 0},
      {"%08X|%-4d|", 0xBEEF, 7, 0},
      {"%c%c%c", 'a', 'B', '0'},
      {"[%3c][%-3c]", 'x', 'y', 0},
      {"%d%%%d", 1, 2, 0},
      {"plain text", 0, 0, 0},
      {"%10u|%-10x|", 123456, 0xABC, 0},
      {"%.3d", 5, 0, 0},
  };
  for (const Case& c : cases) {
    std::string expected;
    // The C library would print 005 here, so this case needs its own expected text.
    if (std::strcmp(c.fmt, "%.3d") == 0) {
      expected = "5";  // a precision only shapes floating-point conversions
    } else {
      expected = c_format(c.fmt, c.a, c.b, c.c);
    }
    // The casts pass raw 32-bit words: -1 travels as 0xFFFFFFFF, and the conversion letter decides
    // whether it prints as -1 or 4294967295.
    EXPECT_EQ(format(c.fmt, {static_cast<u32>(c.a), static_cast<u32>(c.b), static_cast<u32>(c.c)}), expected) << c.fmt;
  }
}

TEST_F(PrintOverride, StringsAsTheCLibrary) {
  put_string(kStr, "guest");
  // Placed 64 bytes on, past the end of "guest", so %s also meets an empty string.
  put_string(kStr + 64, "");
  EXPECT_EQ(format("[%s][%10s][%-7s][%s]", {kStr, kStr, kStr, kStr + 64}),
            c_format("[%s][%10s][%-7s][%s]", "guest", "guest", "guest", ""));
}

TEST_F(PrintOverride, FloatingPointAsTheCLibrary) {
  struct Case {
    const char* fmt;
    double a, b;
  };
  const Case cases[] = {
      {"%.2f %.0f", 3.14159, 2.5},      {"%g|%G", 0.0001234, 1234567.0}, {"%g %g", 100000.0, 1e-5},
      {"[%10.3f][%-8.1f]", -1.5, 2.25}, {"[%08.2f][%08.2f]", -3.5, 3.5}, {"%g %g", 0.0, -2.0},
      {"%.10f %g", 1.0 / 3.0, 123.456},
  };
  for (const Case& c : cases) {
    // The first double is read from dr4 and the second from dr6, so no argument words are passed.
    dc_set_dr_double(ctx, 4, c.a);
    dc_set_dr_double(ctx, 6, c.b);
    EXPECT_EQ(format(c.fmt), c_format(c.fmt, c.a, c.b)) << c.fmt;
  }
}

TEST_F(PrintOverride, DocumentedShapes) {
  struct Case {
    const char* fmt;
    std::vector<u32> words;
    const char* text;
  };
  // Fixes behaviour that departs from the C library or needs care. A 64-bit integer takes two
  // words, low one first: {1, 2} is 2 * 2^32 + 1 = 8589934593. An unknown conversion prints its
  // letter and the word in hex, a format that ends inside a conversion prints <incomplete-format>,
  // a lone % at the end stays, and the flags +, space and # change nothing.
  const Case cases[] = {
      {"%d %u", {0xFFFFFFFFu, 0xFFFFFFFFu}, "-1 4294967295"},
      {"%08X|%-4d|", {0xBEEF, 7}, "0000BEEF|7   |"},
      {"%d %d %d %d %d %d %d", {1, 2, 3, 4, 5, 6, 7}, "1 2 3 4 5 6 7"},
      {"%lld", {1, 2}, "8589934593"},
      {"%llu %llx", {0xFFFFFFFFu, 0xFFFFFFFFu, 0x10, 0x1}, "18446744073709551615 100000010"},
      {"%ld", {0xFFFFFFFFu}, "-1"},
      {"%hhd", {65}, "<%h:0x41>d"},
      {"%zu|%td|%hd", {3, 4, 5}, "3|4|5"},
      {"%q", {255}, "<%q:0xff>"},
      {"[%12q]", {1}, "[          <%q:0x1>]"},
      {"%p", {0xAB}, "0xAB"},
      {"[%10p]", {0xAB}, "[        0xAB]"},
      {"100%", {}, "100%"},
      {"%5", {}, "<incomplete-format>"},
      {"ab%l", {}, "ab<incomplete-format>"},
      {"%+d % d %#x", {5, 6, 255}, "5 6 ff"},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.fmt, c.words), c.text) << c.fmt;
}

TEST_F(PrintOverride, FloatArgumentsRunOutOfRegisters) {
  // Fills dr4 to dr14 with 2 to 7, which uses up the six double registers.
  for (u8 n = 4; n <= 14; n += 2) dc_set_dr_double(ctx, n, n / 2.0);
  const double seventh = 7.25;
  u64 bits;
  std::memcpy(&bits, &seventh, 8);
  // The seventh double comes from the next argument words, low word first, in r5 and r6; %d then
  // goes on with r7. Doubles that spill and integers thus share one sequence.
  EXPECT_EQ(format("%g %g %g %g %g %g %g %d", {static_cast<u32>(bits), static_cast<u32>(bits >> 32), 99}),
            "2 3 4 5 6 7 7.25 99");
  dc_set_dr_double(ctx, 4, 3.14159);
  EXPECT_EQ(format("%.2f"), "3.14");
  EXPECT_EQ(format("%f", {}), "3.14159") << "without a precision: six significant digits";
}

TEST_F(PrintOverride, FieldWidthIsCapped) {
  // A width taken literally would build a gigabyte of padding. The result is the capped field plus
  // the closing bar.
  const std::string out = format("%1000000000d|", {5});
  EXPECT_EQ(out.size(), kNativePrintfMaxWidth + 1);
  EXPECT_EQ(out.substr(out.size() - 2), "5|");
  dc_set_dr_double(ctx, 4, 1.0);
  const std::string real = format("%.99999999f", {});
  // "1." takes two characters, followed by the capped number of decimals.
  EXPECT_EQ(real.size(), 2 + kNativePrintfMaxPrecision);
}

TEST_F(PrintOverride, PrintsAndReturnsLength) {
  put_string(kFmt, "[%d]\n");
  ctx.r[4] = kFmt;
  ctx.r[5] = 77;
  testing::internal::CaptureStdout();
  native_printf(ctx, *rt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[77]\n");
  // "[77]" and the newline make five characters.
  EXPECT_EQ(ctx.r[0], 5u);
  EXPECT_EQ(ctx.pc, kNativePrintfAddr) << "the dispatcher returns to PR";
  put_string(kFmt, "%d %u");
  ctx.r[5] = ctx.r[6] = 0xFFFFFFFFu;
  testing::internal::CaptureStdout();
  native_printf(ctx, *rt);
  // The text is not needed, but fetching it ends the capture.
  testing::internal::GetCapturedStdout();
  // "-1 4294967295" is 2 + 1 + 10 characters.
  EXPECT_EQ(ctx.r[0], 13u);
}

TEST_F(PrintOverride, PrintsThroughTheStandardOutputStream) {
  // The runner's session log tees std::cout; the guest's text must reach it.
  put_string(kFmt, "log %s %d\n");
  put_string(kFmt + 0x100, "line");
  ctx.r[4] = kFmt;
  ctx.r[5] = kFmt + 0x100;
  ctx.r[6] = 9;
  std::ostringstream tee;
  std::streambuf* saved = std::cout.rdbuf(tee.rdbuf());
  native_printf(ctx, *rt);
  // Put back before the check and before tee goes out of scope, or std::cout would keep a pointer
  // to a destroyed buffer.
  std::cout.rdbuf(saved);
  EXPECT_EQ(tee.str(), "log line 9\n");
}

TEST_F(PrintOverride, UnterminatedFormatRaisesAndPrintsNothing) {
  // 65552 bytes without a zero, 16 more than 64 KiB, so the scan for the end has to give up within
  // that length.
  std::vector<u8> run(65536 + 16, 'x');
  dc_load_bytes(*rt, kFmt, run.data(), run.size());
  ctx.r[4] = kFmt;
  // A marker: the call must throw before it stores a length in r0.
  ctx.r[0] = 0x1234;
  testing::internal::CaptureStdout();
  EXPECT_THROW(native_printf(ctx, *rt), std::runtime_error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ctx.r[0], 0x1234u);
  // A string argument without its end raises in the same way.
  put_string(kFmt, "%s");
  // Far enough from kFmt that the second run does not overwrite the format.
  ctx.r[5] = kFmt + 0x20000;
  dc_load_bytes(*rt, ctx.r[5], run.data(), run.size());
  testing::internal::CaptureStdout();
  EXPECT_THROW(native_printf(ctx, *rt), std::runtime_error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(PrintOverride, RegisteredOverTheModulesRoutine) {
  // A routine already at this address must lose to the override, so register_native_overrides has
  // to run after the module's own registration.
  rt->register_target(kNativePrintfAddr, [](SH4Context& c, DCRuntime&) { c.r[0] = 0xDEAD; });
  register_native_overrides(*rt);
  ASSERT_EQ(rt->target_map.count(kNativePrintfAddr), 1u);
  EXPECT_EQ(rt->target_map.at(kNativePrintfAddr), &native_printf);
}

TEST(ProbeOverrides, StoresOnlyTheAThenStartFlag) {
  ScopedEnv env("MLV_BOOT_ROM", std::string("no-such-dir/dc_boot.bin"));
  auto rt = std::make_unique<DCRuntime>();
  // Every flag but the fourth is true and probe_a_then_start stays 0; the second call reverses
  // them all and sets it. Neither call registers a routine.
  register_probe_overrides(*rt, true, true, true, false, true);
  EXPECT_EQ(rt->probe_a_then_start, 0);
  EXPECT_EQ(rt->probe_start_burst, 0);
  EXPECT_TRUE(rt->target_map.empty());
  register_probe_overrides(*rt, false, false, false, true, false);
  EXPECT_EQ(rt->probe_a_then_start, 1);
  EXPECT_TRUE(rt->target_map.empty());
}
