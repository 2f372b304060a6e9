/* A guest that draws a whole scene through the tile accelerator, frame
   after frame: textures of five formats, a background plane, opaque,
   punch-through and translucent lists with a sprite (scene_table.h), sent
   by store queues and channel-2 DMA; each frame waits for render-done and
   for vblank-in, every wait bounded.

   Parameters and results are words at SCENE_PARAMS_ADDR: the frame count
   (poked with --mem32; 0 means 1), the frames drawn, a switch that makes the
   program run with the FPU rounding to zero, the FPSCR it ended with, and
   the status. */
#include "guest/pvr/scene/scene_table.h"

#define PARAMS ((volatile uint32_t*)SCENE_PARAMS_ADDR)

/* FPSCR: round to zero, denormals as zero. */
static void fpu_round_to_zero(void) {
  const uint32_t fpscr = SCENE_FPSCR_ROUND_TO_ZERO;
  __asm__ volatile("lds %0, fpscr" : : "r"(fpscr));
}

static uint32_t fpscr_now(void) {
  uint32_t v;
  __asm__ volatile("sts fpscr, %0" : "=r"(v));
  return v;
}

void scene_main(void) {
  uint32_t frames = PARAMS[SCENE_P_FRAMES];
  uint32_t timeouts = 0;
  if (frames == 0) frames = 1;
  if (frames > SCENE_MAX_FRAMES) frames = SCENE_MAX_FRAMES;
  PARAMS[SCENE_P_STATUS] = 0;
  if (PARAMS[SCENE_P_FPSCR] == 1) fpu_round_to_zero();
  scene_setup(&scene_scene);
  for (uint32_t f = 0; f < frames; ++f) {
    timeouts += scene_frame(&scene_scene);
    PARAMS[SCENE_P_DONE] = f + 1;
  }
  PARAMS[SCENE_P_FPSCR_SEEN] = fpscr_now();
  PARAMS[SCENE_P_STATUS] = timeouts == 0 ? SCENE_STATUS_OK : 0xBAD00000u | timeouts;
}
