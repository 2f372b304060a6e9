/* A guest that shows a known picture in the live window: every frame it
   opens an opaque list with four flat quadrants (red, green, blue, white),
   starts the render and waits for vblank-in.

   The frame count is the word at 0x8C3F0000 (poked with --mem32; 0 means 1,
   at most 100000), so a window that never closes still ends the run; each
   vblank wait is bounded too. Frames done go to 0x8C3F0004. */
#include <stdint.h>

#define PARAMS ((volatile uint32_t*)0x8C3F0000u)
#define HOLLY(off) (*(volatile uint32_t*)(0xA05F0000u + (off)))
#define TA_FIFO ((volatile uint32_t*)0xB0000000u)

enum {
  SB_ISTNRM = 0x6900,
  STARTRENDER = 0x8014,
  TA_LIST_INIT = 0x8144,
  VBLANK_IN = 0x8,
  MAX_FRAMES = 100000,
  MAX_POLLS = 1000000,
};

/* Single-precision bit patterns, so the program needs no FPU set-up. */
enum {
  F0 = 0x00000000u,
  F1 = 0x3F800000u,
  F240 = 0x43700000u,
  F320 = 0x43A00000u,
  F480 = 0x43F00000u,
  F640 = 0x44200000u,
};

static uint32_t fifo_at;

static void send(const uint32_t* w) {
  volatile uint32_t* p = TA_FIFO + (fifo_at & 0x1FFFF8u);
  for (int i = 0; i < 8; ++i) p[i] = w[i];
  fifo_at += 8;
}

static void quad(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t argb) {
  const uint32_t global[8] = {0x80000000u, 0xE0000000u, 0x20800000u, 0, 0, 0, 0, 0};
  send(global);
  const uint32_t xs[4] = {x0, x0, x1, x1};
  const uint32_t ys[4] = {y1, y0, y1, y0};
  for (int i = 0; i < 4; ++i) {
    const uint32_t v[8] = {i == 3 ? 0xF0000000u : 0xE0000000u, xs[i], ys[i], F1, 0, 0, argb, 0};
    send(v);
  }
}

static void frame(void) {
  static const uint32_t end[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  HOLLY(TA_LIST_INIT) = 0x80000000u;
  quad(F0, F0, F320, F240, 0xFFFF0000u);
  quad(F320, F0, F640, F240, 0xFF00FF00u);
  quad(F0, F240, F320, F480, 0xFF0000FFu);
  quad(F320, F240, F640, F480, 0xFFFFFFFFu);
  send(end);
  HOLLY(STARTRENDER) = 1;
  for (uint32_t polls = 0; polls < MAX_POLLS; ++polls)
    if (HOLLY(SB_ISTNRM) & VBLANK_IN) break;
  HOLLY(SB_ISTNRM) = VBLANK_IN;
}

void window_main(void) {
  uint32_t frames = PARAMS[0];
  if (frames == 0) frames = 1;
  if (frames > MAX_FRAMES) frames = MAX_FRAMES;
  for (uint32_t f = 0; f < frames; ++f) {
    frame();
    PARAMS[1] = f + 1;
  }
}
