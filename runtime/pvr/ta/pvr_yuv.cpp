// The tile accelerator's YUV converter: YUV420 or YUV422 macroblocks from
// channel-2 DMA become a UYVY texture in video RAM, row by row of macroblocks.
#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/mmio/holly_irq.h"
#include "runtime/pvr/pvr_registers.h"
#include "runtime/pvr/pvr_services.h"

namespace maltavane_generated {

namespace {

u32 reg_or_zero(const DCRuntime& rt, u32 offset) {
  auto it = rt.mmio_regs.find(kPvrRegisterBase + offset);
  return it == rt.mmio_regs.end() ? 0 : it->second;
}

}  // namespace

void pvr_ta_yuv_convert(DCRuntime& rt, u32& src_addr, u32 bytes) {
  const u32 ctrl = reg_or_zero(rt, pvr_reg::kTaYuvTexCtrl);
  const u32 base = reg_or_zero(rt, pvr_reg::kTaYuvTexBase) & 0x7FFFFFu;
  const u32 mbu = (ctrl & 0x3F) + 1;
  const u32 mbv = ((ctrl >> 8) & 0x3F) + 1;
  const u32 frame = mbu * mbv;
  const bool yuv422 = (ctrl >> 24) & 1;
  const u32 mb = yuv422 ? 512 : 384;
  const u32 ybase = yuv422 ? 256 : 128;
  const u32 vblock = yuv422 ? 128 : 64;
  const u32 stride = mbu * 32;
  u32& count = rt.mmio_regs[kPvrRegisterBase + pvr_reg::kTaYuvTexCnt];
  u32 idx = count % frame;
  const u32 n = bytes / mb;
  const u32 rest = bytes % mb;
  u8* vram = rt.vram.data();
  try {
    for (u32 i = 0; i < n; ++i) {
      const u32 s = src_addr;
      const u32 o = base + (idx / mbu) * 16 * stride + (idx % mbu) * 32;
      for (u32 y = 0; y < 16; ++y) {
        const u32 crow = yuv422 ? y : y / 2;
        for (u32 x = 0; x < 16; x += 2) {
          const u8 cu = dc_read8(rt, s + 8 * crow + x / 2);
          const u8 cv = dc_read8(rt, s + vblock + 8 * crow + x / 2);
          u8 luma[2];
          for (u32 k = 0; k < 2; ++k) {
            const u32 p = x + k;
            const u32 b = 2 * (y >= 8) + (p >= 8);
            luma[k] = dc_read8(rt, s + ybase + 64 * b + 8 * (y & 7) + (p & 7));
          }
          const u32 out = o + y * stride + 2 * x;
          vram[out & 0x7FFFFF] = cu;
          vram[(out + 1) & 0x7FFFFF] = luma[0];
          vram[(out + 2) & 0x7FFFFF] = cv;
          vram[(out + 3) & 0x7FFFFF] = luma[1];
        }
      }
      idx += 1;
      src_addr += mb;
      if (idx == frame) {
        holly_raise(rt, kHollyNrmYuvDone);
        idx = 0;
      }
    }
  } catch (...) {
    // The macroblocks converted so far stay in video RAM: report them before
    // the fault leaves; the count is not updated.
    pvr_note_vram_write(rt, base, u64{frame} * 512);
    throw;
  }
  src_addr += rest;
  count = idx;
  pvr_note_vram_write(rt, base, u64{frame} * 512);
}

}  // namespace maltavane_generated
