/* A guest that uses the PowerVR2 the way a game's renderer does: it loads
   textures by store-queue flushes to the texture window and by plain stores,
   writes palette entries, converts a YUV420 picture by channel-2 DMA to the
   YUV converter, then sends the display list of front_table.h to the tile
   accelerator, store-queue packets and DMA blocks in table order, and starts
   a render.

   Result words at FRONT_RESULT_ADDR, read back with --peek32: the status
   (FRONT_RESULT_OK when every wait ended), SB_ISTNRM as seen after the YUV
   conversion and after the render start. */
#include "guest/pvr/front/front_table.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define RESULT ((volatile uint32_t*)FRONT_RESULT_ADDR)

#define QACR0 0xFF000038u
#define QACR1 0xFF00003Cu
#define SAR2 0xFFA00020u
#define DMATCR2 0xFFA00028u
#define CHCR2 0xFFA0002Cu
#define DMAOR 0xFFA00040u
#define SB_C2DSTAT 0xA05F6800u
#define SB_C2DLEN 0xA05F6804u
#define SB_C2DST 0xA05F6808u
#define SB_ISTNRM 0xA05F6900u
#define STARTRENDER 0xA05F8014u
#define PAL_RAM_CTRL 0xA05F8108u
#define TA_LIST_INIT 0xA05F8144u
#define TA_YUV_TEX_BASE 0xA05F8148u
#define TA_YUV_TEX_CTRL 0xA05F814Cu
#define PALETTE_RAM 0xA05F9000u
#define VRAM64 0xA5000000u

#define ISTNRM_YUV_DONE (1u << 6)
#define ISTNRM_CH2_END (1u << 19)

enum { R_STATUS = 0, R_ISTNRM_YUV = 1, R_ISTNRM_RENDER = 2, R_PACKETS = 3 };

static uint32_t dma_buf[8 * 64] __attribute__((aligned(32)));
static uint8_t yuv_buf[384 * 2] __attribute__((aligned(32)));
static uint32_t failures;

static void pref(uint32_t addr) { __asm__ volatile("pref @%0" : : "r"(addr) : "memory"); }

/* Fills the store queue of addr with eight words and flushes it to the area
   QACR names. */
static void sq_send(uint32_t addr, const uint32_t* w) {
  volatile uint32_t* q = (volatile uint32_t*)(addr & ~31u);
  for (uint32_t i = 0; i < 8; ++i) q[i] = w[i];
  pref(addr);
}

static int wait_istnrm(uint32_t bit) {
  for (uint32_t n = 0; n < 100000; ++n)
    if (REG32(SB_ISTNRM) & bit) return 1;
  failures += 1;
  return 0;
}

/* One channel-2 transfer of len bytes (a multiple of 32) to dst. */
static void ch2_dma(const void* src, uint32_t dst, uint32_t len) {
  REG32(SAR2) = (uint32_t)src & 0x1FFFFFFFu;
  REG32(DMATCR2) = len / 32;
  REG32(CHCR2) = 0x12C1u;
  REG32(DMAOR) = 0x8201u;
  REG32(SB_C2DSTAT) = dst;
  REG32(SB_C2DLEN) = len;
  REG32(SB_C2DST) = 1;
  if (wait_istnrm(ISTNRM_CH2_END)) REG32(SB_ISTNRM) = ISTNRM_CH2_END;
}

static void load_textures(void) {
  /* RGB565 by four store-queue flushes into the texture window (0x11000000). */
  uint32_t w[8];
  for (uint32_t f = 0; f < 4; ++f) {
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t t = 16 * f + 2 * i;
      w[i] = (uint32_t)front_rgb565_texel(t) | (uint32_t)front_rgb565_texel(t + 1) << 16;
    }
    sq_send(0xE1000000u + FRONT_TEX_RGB565 + 32 * f, w);
  }
  /* The palettised texture by 32-bit stores, and its palette. */
  for (uint32_t k = 0; k < 32; k += 4) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < 4; ++b) v |= (uint32_t)front_pal4_byte(k + b) << (8 * b);
    REG32(VRAM64 + FRONT_TEX_PAL4 + k) = v;
  }
  REG32(PAL_RAM_CTRL) = 1;
  for (uint32_t i = 0; i < FRONT_PALETTE_COUNT; ++i)
    REG32(PALETTE_RAM + 4 * (FRONT_PALETTE_FIRST + i)) = front_palette_entry(i);
}

/* The planar picture as YUV420 macroblocks, left to right: U and V 8 x 8,
   then the four 8 x 8 luma blocks (top left, top right, bottom left, bottom
   right). */
static void convert_yuv(void) {
  const uint32_t mbs = FRONT_YUV_W / 16;
  for (uint32_t m = 0; m < mbs; ++m) {
    uint8_t* mb = yuv_buf + 384 * m;
    for (uint32_t j = 0; j < 8; ++j)
      for (uint32_t i = 0; i < 8; ++i) {
        mb[8 * j + i] = front_cb(8 * m + i, j);
        mb[64 + 8 * j + i] = front_cr(8 * m + i, j);
      }
    for (uint32_t b = 0; b < 4; ++b)
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
          mb[128 + 64 * b + 8 * y + x] = front_luma(16 * m + 8 * (b & 1) + x, 8 * (b >> 1) + y);
  }
  REG32(TA_YUV_TEX_BASE) = FRONT_TEX_YUV;
  REG32(TA_YUV_TEX_CTRL) = (mbs - 1) | (FRONT_YUV_H / 16 - 1) << 8;
  ch2_dma(yuv_buf, 0x10800000u, 384 * mbs);
  wait_istnrm(ISTNRM_YUV_DONE);
  RESULT[R_ISTNRM_YUV] = REG32(SB_ISTNRM) & ISTNRM_YUV_DONE;
  REG32(SB_ISTNRM) = ISTNRM_YUV_DONE;
}

static void send_display_list(void) {
  uint32_t i = 0;
  REG32(TA_LIST_INIT) = 0x80000000u;
  while (i < FRONT_PACKET_COUNT) {
    if (front_packets[i].route == FRONT_SQ) {
      /* Alternate the two queues, as a game's submission loop does. */
      sq_send(0xE0000000u | (i & 1u) << 5, front_packets[i].w);
      ++i;
      continue;
    }
    uint32_t n = 0;
    while (i < FRONT_PACKET_COUNT && front_packets[i].route == FRONT_DMA && n < 64) {
      for (uint32_t k = 0; k < 8; ++k) dma_buf[8 * n + k] = front_packets[i].w[k];
      ++n;
      ++i;
    }
    ch2_dma(dma_buf, 0x10000000u, 32 * n);
  }
  RESULT[R_PACKETS] = i;
}

void front_main(void) {
  RESULT[R_STATUS] = 0;
  /* Both queues flush to area 4: the TA and its texture window. */
  REG32(QACR0) = 0x10;
  REG32(QACR1) = 0x10;
  load_textures();
  convert_yuv();
  send_display_list();
  REG32(STARTRENDER) = 1;
  RESULT[R_ISTNRM_RENDER] = REG32(SB_ISTNRM);
  RESULT[R_STATUS] = failures == 0 ? FRONT_RESULT_OK : 0xBAD00000u | failures;
}
