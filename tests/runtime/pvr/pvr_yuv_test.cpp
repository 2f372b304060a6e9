// The YUV converter against textures computed here from planar pictures.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/core/time_test_util.h"
#include "runtime/pvr/pvr_services.h"

using namespace maltavane_generated;
using time_test::make_runtime;

namespace {

// As used below, the first register holds the texture address in video RAM, the second the format
// and the picture size, and the third how many macroblocks of the current picture are done.
constexpr u32 kBase = 0x005F8148u, kCtrl = 0x005F814Cu, kCnt = 0x005F8150u;
constexpr u32 kSrc = 0x8C200000u;

// A planar picture of mbu x mbv macroblocks: Y at full size, U and V at half
// width and at half (4:2:0) or full (4:2:2) height.
struct Planar {
  // Size in pixels, always a multiple of 16 because pictures are built from whole macroblocks.
  u32 w, h;
  bool yuv422;
  std::vector<u8> y, cu, cv;
  // Takes full-size pixel coordinates and finds the shared chroma sample. In 4:2:0, pixels 6 and 7
  // of rows 2 and 3 all read column 3 of chroma row 1; in 4:2:2 each row has its own samples.
  u8 U(u32 x, u32 row) const { return cu[(yuv422 ? row : row / 2) * (w / 2) + x / 2]; }
  u8 V(u32 x, u32 row) const { return cv[(yuv422 ? row : row / 2) * (w / 2) + x / 2]; }
};

Planar picture(u32 mbu, u32 mbv, bool yuv422, u32 seed) {
  // The generator is seeded by the caller, so each test sees the same bytes on every run, and the
  // noise makes swapped blocks or planes visible.
  std::mt19937 gen(seed);
  Planar p{mbu * 16, mbv * 16, yuv422, {}, {}, {}};
  p.y.resize(p.w * p.h);
  const u32 ch = yuv422 ? p.h : p.h / 2;
  p.cu.resize(p.w / 2 * ch);
  p.cv.resize(p.w / 2 * ch);
  for (auto* plane : {&p.y, &p.cu, &p.cv})
    for (u8& b : *plane) b = static_cast<u8>(gen());
  return p;
}

// The macroblocks of the picture in input order: U block, V block, then the
// four 8x8 luma blocks.
std::vector<u8> macroblocks(const Planar& p) {
  std::vector<u8> out;
  // Chroma rows per block. A macroblock is thus 2 * 64 + 256 = 384 bytes in 4:2:0 and 2 * 128 +
  // 256 = 512 bytes in 4:2:2, the sizes the tests step by.
  const u32 crow = p.yuv422 ? 16 : 8;
  for (u32 my = 0; my < p.h / 16; ++my)
    for (u32 mx = 0; mx < p.w / 16; ++mx) {
      for (int plane = 0; plane < 2; ++plane)
        for (u32 r = 0; r < crow; ++r)
          for (u32 c = 0; c < 8; ++c) {
            // Chroma sample positions are doubled back to pixel coordinates because U and V halve
            // them again. The row is doubled only in 4:2:0, where sample row 3 stands for picture
            // rows 6 and 7.
            const u32 x = mx * 16 + 2 * c, row = my * 16 + (p.yuv422 ? r : 2 * r);
            out.push_back(plane == 0 ? p.U(x, row) : p.V(x, row));
          }
      // Luma blocks run left to right and then down: b / 2 picks the upper or lower half and b % 2
      // the left or right one, so block 3 is the lower right.
      for (u32 b = 0; b < 4; ++b)
        for (u32 r = 0; r < 8; ++r)
          for (u32 c = 0; c < 8; ++c) out.push_back(p.y[(my * 16 + (b / 2) * 8 + r) * p.w + mx * 16 + (b % 2) * 8 + c]);
    }
  return out;
}

// The UYVY texture of the picture.
std::vector<u8> uyvy(const Planar& p) {
  // Two neighbouring pixels share one U and one V and take four bytes, so a 16x16 macroblock
  // becomes 512 bytes of texture in either input format.
  std::vector<u8> out;
  for (u32 row = 0; row < p.h; ++row)
    for (u32 x = 0; x < p.w; x += 2) {
      out.push_back(p.U(x, row));
      out.push_back(p.y[row * p.w + x]);
      out.push_back(p.V(x, row));
      out.push_back(p.y[row * p.w + x + 1]);
    }
  return out;
}

void load(DCRuntime& rt, u32 at, const std::vector<u8>& bytes, size_t from = 0, size_t n = SIZE_MAX) {
  // Cuts the length to what is left after the start offset, so the default length loads everything
  // to the end. The offset must not exceed the size, or the unsigned subtraction wraps.
  n = std::min(n, bytes.size() - from);
  for (size_t i = 0; i < n; ++i) dc_write8(rt, at + static_cast<u32>(i), bytes[from + i]);
}

// The range must lie wholly inside video RAM; nothing here wraps. The test whose texture crosses
// the end masks each address itself.
std::vector<u8> vram_at(const DCRuntime& rt, u32 at, size_t n) {
  return std::vector<u8>(rt.vram.begin() + at, rt.vram.begin() + at + n);
}

}  // namespace

TEST(PvrYuv, OneMacroblockWithTheRegistersAbsent) {
  auto rt = make_runtime();
  const Planar p = picture(1, 1, false, 1);
  load(*rt, kSrc, macroblocks(p));
  // Missing registers have to read as 0: texture address 0, 4:2:0, and a picture of one
  // macroblock, since the sizes are stored less one. That one macroblock completes the picture, so
  // the count returns to 0 and the interrupt is raised once.
  rt->mmio_regs.erase(kCtrl);
  rt->mmio_regs.erase(kBase);
  u32 src = kSrc;
  const u64 raises = rt->holly_irq_raises;
  pvr_ta_yuv_convert(*rt, src, 384);
  EXPECT_EQ(src, kSrc + 384);
  EXPECT_EQ(vram_at(*rt, 0, 512), uyvy(p));
  EXPECT_EQ(rt->mmio_regs.at(kCnt), 0u);
  EXPECT_TRUE(rt->holly_irq_pending[0] & kHollyNrmYuvDone);
  EXPECT_EQ(rt->holly_irq_raises, raises + 1);
  // The page written to carries the newest write epoch, which marks its contents as changed.
  EXPECT_EQ(rt->vram_page_info.generation[0], rt->vram_write_epoch);
}

TEST(PvrYuv, SplitTransfersEqualOneTransfer) {
  for (const bool yuv422 : {true, false}) {
    SCOPED_TRACE(yuv422 ? "YUV422" : "YUV420");
    const u32 mb = yuv422 ? 512 : 384;
    const Planar p = picture(4, 4, yuv422, 2 + yuv422);
    const std::vector<u8> in = macroblocks(p);
    // The texture is 64 * 64 * 2 = 8192 bytes. Its first 4096 fill the last page of video RAM and
    // the other 4096 continue at address 0.
    const u32 base = 0x7FF000;  // the texture wraps past the end of video RAM
    auto whole = make_runtime();
    auto split = make_runtime();
    for (DCRuntime* rt : {whole.get(), split.get()}) {
      load(*rt, kSrc, in);
      rt->mmio_regs[kBase] = base;
      // Bit 24 selects 4:2:2. The two size fields hold height and width in macroblocks less one,
      // so 3 and 3 mean 4 x 4.
      rt->mmio_regs[kCtrl] = (yuv422 ? 0x01000000u : 0) | (3u << 8) | 3u;
      rt->mmio_regs[kCnt] = 0;
    }
    u32 src = kSrc;
    const u64 raises = whole->holly_irq_raises;
    pvr_ta_yuv_convert(*whole, src, 16 * mb);
    EXPECT_EQ(src, kSrc + 16 * mb);
    EXPECT_EQ(whole->holly_irq_raises, raises + 1);
    src = kSrc;
    pvr_ta_yuv_convert(*split, src, 8 * mb);
    // Half of the 16 macroblocks are done. The count is kept in the register between transfers,
    // and the interrupt waits until the picture is complete.
    EXPECT_EQ(split->mmio_regs.at(kCnt), 8u);
    EXPECT_FALSE(split->holly_irq_pending[0] & kHollyNrmYuvDone);
    pvr_ta_yuv_convert(*split, src, 8 * mb);
    EXPECT_TRUE(split->holly_irq_pending[0] & kHollyNrmYuvDone);
    EXPECT_EQ(split->mmio_regs.at(kCnt), 0u);
    const std::vector<u8> want = uyvy(p);
    std::vector<u8> got(want.size()), got_split(want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      got[i] = whole->vram[(base + i) & 0x7FFFFF];
      got_split[i] = split->vram[(base + i) & 0x7FFFFF];
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(got_split, want);
    // Both sides of the wrap have to be noted: 0x7FF000 lies in page 2047 and the continuation in
    // page 0.
    EXPECT_EQ(whole->vram_page_info.generation[2047], whole->vram_write_epoch);
    EXPECT_EQ(whole->vram_page_info.generation[0], whole->vram_write_epoch);
  }
}

TEST(PvrYuv, PartialMacroblocksAreDroppedAndStaleCountsWrap) {
  auto rt = make_runtime();
  const Planar p = picture(2, 1, false, 4);
  const std::vector<u8> in = macroblocks(p);
  load(*rt, kSrc, in);
  rt->mmio_regs[kBase] = 0x1000;
  rt->mmio_regs[kCtrl] = 1;  // 2 x 1 macroblocks
  rt->mmio_regs[kCnt] = 0;
  u32 src = kSrc;
  // 500 bytes are one macroblock of 384 and 116 bytes left over. The rest is dropped and not kept
  // for the next transfer, yet the source address moves on by the full 500.
  pvr_ta_yuv_convert(*rt, src, 500);
  EXPECT_EQ(src, kSrc + 500);
  EXPECT_EQ(rt->mmio_regs.at(kCnt), 1u);
  // The next transfer starts a fresh macroblock at its own source.
  src = kSrc + 384;
  pvr_ta_yuv_convert(*rt, src, 384);
  EXPECT_EQ(rt->mmio_regs.at(kCnt), 0u);
  EXPECT_EQ(vram_at(*rt, 0x1000, 2 * 512), uyvy(p));
  // Shorter than one macroblock: nothing converted, the count taken modulo the
  // frame, the range still noted.
  rt->mmio_regs[kCnt] = 5;
  const u64 epoch = rt->vram_write_epoch;
  src = kSrc;
  pvr_ta_yuv_convert(*rt, src, 100);
  EXPECT_EQ(src, kSrc + 100);
  EXPECT_EQ(rt->mmio_regs.at(kCnt), 1u);
  EXPECT_EQ(rt->vram_write_epoch, epoch + 1);
  EXPECT_EQ(rt->vram_page_info.generation[1], epoch + 1);
  EXPECT_EQ(vram_at(*rt, 0x1000, 2 * 512), uyvy(p));
}

TEST(PvrYuv, ResumesAtTheCountModuloTheFrame) {
  auto rt = make_runtime();
  const Planar p = picture(4, 4, true, 5);
  const std::vector<u8> in = macroblocks(p);
  load(*rt, kSrc, in, 4 * 512, 512);  // macroblock 4 only
  rt->mmio_regs[kBase] = 0;
  rt->mmio_regs[kCtrl] = 0x01000000u | (3u << 8) | 3u;
  // A picture of 16 macroblocks turns a count of 20 into 4, and after one more macroblock the
  // register reads 5.
  rt->mmio_regs[kCnt] = 20;
  u32 src = kSrc;
  pvr_ta_yuv_convert(*rt, src, 512);
  EXPECT_EQ(rt->mmio_regs.at(kCnt), 5u);
  // Macroblock 4 is the first of the second row: 16 lines of 128 bytes down.
  const std::vector<u8> want = uyvy(p);
  // Only the first 32 bytes of each line are compared, 16 pixels of two bytes, because no other
  // macroblock of this row was converted.
  for (u32 row = 16; row < 32; ++row)
    for (u32 b = 0; b < 32; ++b) ASSERT_EQ(rt->vram[row * 128 + b], want[row * 128 + b]) << row << " " << b;
  // The last line of the row above stays zero, so the output did not start too early.
  EXPECT_EQ(rt->vram[15 * 128], 0);
}

TEST(PvrYuv, FaultingSourceKeepsConvertedMacroblocksAndNotesThem) {
  auto rt = make_runtime();
  // The first macroblock is the last 384 bytes of video RAM, the second lies
  // beyond it, where nothing answers.
  const u32 src0 = 0xA47FFE80u;
  EXPECT_THROW(dc_read8(*rt, src0 + 384), std::runtime_error);
  const Planar p = picture(1, 1, false, 6);
  const std::vector<u8> in = macroblocks(p);
  std::copy(in.begin(), in.end(), rt->vram.end() - 384);
  rt->mmio_regs[kBase] = 0x2000;
  rt->mmio_regs[kCtrl] = 3;  // 4 x 1 macroblocks
  // Starts at the second macroblock of the row, so the output lies 32 bytes into each 128-byte
  // line.
  rt->mmio_regs[kCnt] = 1;
  const u64 epoch = rt->vram_write_epoch;
  u32 src = src0;
  EXPECT_THROW(pvr_ta_yuv_convert(*rt, src, 2 * 384), std::runtime_error);
  // The count register keeps its old value when the source faults, although one macroblock has
  // been written.
  EXPECT_EQ(rt->mmio_regs.at(kCnt), 1u);
  // The write is still noted as the error passes through. Otherwise a cached texture from this
  // page would go on being used with old contents.
  EXPECT_EQ(rt->vram_write_epoch, epoch + 1);
  EXPECT_EQ(rt->vram_page_info.generation[2], epoch + 1);
  const std::vector<u8> want = uyvy(p);
  for (u32 row = 0; row < 16; ++row)
    for (u32 b = 0; b < 32; ++b) ASSERT_EQ(rt->vram[0x2000 + row * 128 + 32 + b], want[row * 32 + b]);
}
