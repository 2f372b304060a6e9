// The rounding-mode check of FPU arithmetic with the registers in a frame:
// the same passes and the same error as the runtime's check, and on the
// error the context holds what the frame held.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "module/translated_support.h"

using namespace maltavane_generated;
using namespace maltavane_generated::translated;

namespace {

constexpr u32 kAll = 0x1FFFFFu;  // R0-R15, SR, GBR, PR, MACH, MACL

TEST(FrameFpu, RoundModeCheckPassesAndStopsAsTheRuntimeDoes) {
  for (u32 others : {0u, 0x00040000u, 0x00180000u, 0x00200000u, 0xFFFFFFFCu}) {
    for (u32 rm = 0; rm < 4; ++rm) {
      auto rt = std::make_unique<DCRuntime>();
      SH4Context ctx{};
      ctx.fpscr = others | rm;
      Frame<kAll> f;
      f.enter(ctx, *rt);
      // registers the routine changed in its frame only
      for (unsigned i = 0; i < 16; ++i) f.r[i] = 0x1000u + i;
      f.macl = 0xABCD1234u;
      f.pc = 0x8C010220u;
      std::string frame_error = "<no error>", runtime_error = "<no error>";
      try {
        fpu_require_round_nearest(f, ctx, *rt, 0x8C010222u);
      } catch (const std::runtime_error& e) {
        frame_error = e.what();
      }
      try {
        dc_require_fpu_round_nearest(ctx, 0x8C010222u);
      } catch (const std::runtime_error& e) {
        runtime_error = e.what();
      }
      EXPECT_EQ(frame_error, runtime_error) << std::hex << ctx.fpscr;
      if (rm < 2) {
        EXPECT_EQ(frame_error, "<no error>");
        EXPECT_EQ(ctx.r[3], 0u) << "a passing check writes nothing back";
      } else {
        EXPECT_EQ(frame_error,
                  "Unimplemented DCIR/SH-4 operation at 0x8C010222: FPU arithmetic with reserved FPSCR.RM");
        for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(ctx.r[i], 0x1000u + i);
        EXPECT_EQ(ctx.macl, 0xABCD1234u);
        EXPECT_EQ(ctx.pc, 0x8C010220u);
      }
    }
  }
}

}  // namespace
