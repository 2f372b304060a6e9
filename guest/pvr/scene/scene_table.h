/* The scene program's scene: a flat background plane, five opaque objects
   (a Gouraud strip of packed colours, an RGB565 twiddled texture modulated
   with an offset colour, a VQ texture with 16-bit texture coordinates, a
   strip of floating colours and an intensity strip behind two of them), a
   punch-through ARGB1555 quad of 64-byte vertices with holes, and a
   translucent list of an ARGB4444 quad with a 64-byte global parameter, a
   half-transparent flat quad sent before it though it is nearer, and a
   sprite with a four-bit palette texture.

   Shared by the SH-4 program and the host test, which works the picture out
   from it. Translucent quads are w x h with w / gcd and h / gcd of unlike
   parity, so no pixel centre lies on the diagonal the two triangles share;
   textured quads put no pixel centre on a texel boundary. */
#ifndef MLV_GUEST_PVR_SCENE_TABLE_H
#define MLV_GUEST_PVR_SCENE_TABLE_H
#include "guest/pvr/scene/scene_lists.h"

#define SF(v) \
  { (float)(v) }
#define SF4(a, r, g, b) \
  { SF(a), SF(r), SF(g), SF(b) }
#define SF4_0 SF4(0, 0, 0, 0)
/* Vertices with packed colours, with floating colours, with intensities. */
#define VP(x, y, z, u, v, base, off) \
  { SF(x), SF(y), SF(z), SF(u), SF(v), base, off, SF(0), SF(0), SF4_0, SF4_0 }
#define VF(x, y, z, u, v, a, r, g, b) \
  { SF(x), SF(y), SF(z), SF(u), SF(v), 0, 0, SF(0), SF(0), SF4(a, r, g, b), SF4_0 }
#define VI(x, y, z, u, v, i, oi) \
  { SF(x), SF(y), SF(z), SF(u), SF(v), 0, 0, SF(i), SF(oi), SF4_0, SF4_0 }
#define VP_NONE VP(0, 0, 0, 0, 0, 0, 0)
/* A strip quad from (x0, y0) to (x1, y1) at depth z: top left, top right,
   bottom left, bottom right. */
#define QUAD_P(x0, y0, x1, y1, z, c0, c1, c2, c3, off)                                      \
  VP(x0, y0, z, 0, 0, c0, off), VP(x1, y0, z, 1, 0, c1, off), VP(x0, y1, z, 0, 1, c2, off), \
      VP(x1, y1, z, 1, 1, c3, off), VP_NONE, VP_NONE

enum {
  SCENE_T_RGB565 = 0,
  SCENE_T_ARGB4444 = 1,
  SCENE_T_ARGB1555 = 2,
  SCENE_T_VQ = 3,
  SCENE_T_PAL4 = 4,
};

static const struct scene_texture scene_textures[] = {
    {SCENE_TEX_RGB565_TWIDDLED, SCENE_PAT_CHECKER565, 16, 0x100000u, SCENE_SQ, {0}},
    {SCENE_TEX_ARGB4444_SCAN, SCENE_PAT_RINGS4444, 16, 0x100200u, SCENE_CPU, {0}},
    {SCENE_TEX_ARGB1555_TWIDDLED, SCENE_PAT_HOLES1555, 8, 0x100400u, SCENE_SQ, {0}},
    {SCENE_TEX_RGB565_VQ, SCENE_PAT_VQ_BLOCKS, 16, 0x100800u, SCENE_CPU, {0}},
    {SCENE_TEX_PAL4_TWIDDLED, SCENE_PAT_PAL4_STRIPES, 8, 0x101100u, SCENE_SQ, {0}},
};

/* Palette entries 32-47 (selector 2), ARGB8888. */
static const uint32_t scene_palette[16] = {
    0xFFFF0000u, 0xE0FF8000u, 0xC0FFFF00u, 0xA080FF00u, 0x8000FF00u, 0x6000FF80u, 0x4000FFFFu, 0x200080FFu,
    0x000000FFu, 0x208000FFu, 0x40FF00FFu, 0x60FF0080u, 0x80FFFFFFu, 0xA0808080u, 0xC0404040u, 0xFF000000u,
};

static const struct scene_background scene_background_plane = {
    0x200000u, {0xFF203048u, 0xFF203048u, 0xFF203048u}, SF(0.5), 7, {0}};

/* clang-format off */
static const struct scene_object scene_objects[] = {
  /* Opaque: a Gouraud quad of packed colours (vertex type 0), by store queue. */
  {SCENE_STRIP, SCENE_OPAQUE, 0, SCENE_SQ, SCENE_NO_TEXTURE, 0, 1, 0, 6, 1, 0, 0, 0, 1, 0, 4, SF4_0, SF4_0, 0, 0,
   {QUAD_P(40, 40, 280, 200, 1.0, 0xFFFF2020u, 0xFF20FF20u, 0xFF2020FFu, 0xFFFFFF20u, 0)}},
  /* RGB565 twiddled, modulated by a grey base colour, with an offset colour
     (type 3). */
  {SCENE_STRIP, SCENE_OPAQUE, 3, SCENE_SQ, SCENE_T_RGB565, 1, 1, 0, 6, 1, 0, 0, 1, 0, 0, 4, SF4_0, SF4_0, 0, 0,
   {QUAD_P(320, 40, 448, 168, 1.0, 0xFFC0A080u, 0xFFC0A080u, 0xFFC0A080u, 0xFFC0A080u, 0x00302010u)}},
  /* VQ with 16-bit texture coordinates (type 4), decal, by DMA. */
  {SCENE_STRIP, SCENE_OPAQUE, 4, SCENE_DMA, SCENE_T_VQ, 0, 1, 0, 6, 1, 0, 0, 0, 0, 0, 4, SF4_0, SF4_0, 0, 0,
   {QUAD_P(480, 40, 608, 168, 1.0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0)}},
  /* A triangle of floating colours (type 1), by DMA. */
  {SCENE_STRIP, SCENE_OPAQUE, 1, SCENE_DMA, SCENE_NO_TEXTURE, 0, 1, 0, 6, 1, 0, 0, 0, 1, 0, 3, SF4_0, SF4_0, 0, 0,
   {VF(60, 260, 1.0, 0, 0, 1.0, 1.0, 0.25, 0.125), VF(240, 250, 1.0, 0, 0, 1.0, 0.125, 0.75, 1.0),
    VF(120, 440, 1.0, 0, 0, 1.0, 0.5, 1.0, 0.25), VP_NONE, VP_NONE, VP_NONE}},
  /* An intensity strip (type 2) behind the first two objects: the depth
     test hides it where they are. */
  {SCENE_STRIP, SCENE_OPAQUE, 2, SCENE_SQ, SCENE_NO_TEXTURE, 0, 1, 0, 6, 1, 0, 0, 0, 1, 0, 4,
   SF4(1.0, 1.0, 0.625, 0.125), SF4_0, 0, 0,
   {VI(200, 140, 0.8, 0, 0, 1.0, 0), VI(360, 140, 0.8, 0, 0, 0.25, 0), VI(200, 300, 0.8, 0, 0, 0.625, 0),
    VI(360, 300, 0.8, 0, 0, 1.0, 0), VP_NONE, VP_NONE}},
  /* Punch-through: ARGB1555 with holes on 64-byte vertices of floating
     colours (type 5), modulated, over the Gouraud quad. */
  {SCENE_STRIP, SCENE_PUNCH_THROUGH, 5, SCENE_SQ, SCENE_T_ARGB1555, 1, 1, 0, 6, 1, 0, 0, 0, 1, 0, 4, SF4_0, SF4_0, 0,
   0,
   {VF(100, 150, 1.5, 0, 0, 1.0, 0.8, 1.0, 0.6), VF(260, 150, 1.5, 1, 0, 1.0, 0.8, 1.0, 0.6),
    VF(100, 270, 1.5, 0, 1, 1.0, 0.8, 1.0, 0.6), VF(260, 270, 1.5, 1, 1, 1.0, 0.8, 1.0, 0.6), VP_NONE, VP_NONE}},
  /* Translucent, sent first though nearest: a flat quad of alpha 0x80. */
  {SCENE_STRIP, SCENE_TRANSLUCENT, 0, SCENE_SQ, SCENE_NO_TEXTURE, 0, 4, 5, 6, 0, 0, 0, 0, 1, 0, 4, SF4_0, SF4_0, 0, 0,
   {QUAD_P(470, 260, 630, 380, 3.0, 0x8000FF80u, 0x8000FF80u, 0x8000FF80u, 0x8000FF80u, 0)}},
  /* ARGB4444 in scan order, modulate alpha, with intensities and a 64-byte
     global parameter (type 7 with offset colour), by DMA. */
  {SCENE_STRIP, SCENE_TRANSLUCENT, 7, SCENE_DMA, SCENE_T_ARGB4444, 3, 4, 5, 6, 0, 1, 0, 1, 1, 0, 4,
   SF4(1.0, 1.0, 1.0, 1.0), SF4(1.0, 0.2, 0.1, 0.0), 0, 0,
   {VI(400, 200, 2.0, 0, 0, 1.0, 1.0), VI(560, 200, 2.0, 1, 0, 1.0, 1.0), VI(400, 328, 2.0, 0, 1, 1.0, 1.0),
    VI(560, 328, 2.0, 1, 1, 1.0, 1.0), VP_NONE, VP_NONE}},
  /* A sprite with the four-bit palette texture (selector 2), its base
     colour's alpha modulating the texels', by DMA. Corners A, B, C, D. */
  {SCENE_SPRITE, SCENE_TRANSLUCENT, 0, SCENE_DMA, SCENE_T_PAL4, 3, 4, 5, 6, 0, 1, 0, 0, 0, 2, 4, SF4_0, SF4_0,
   0xC0FFFFFFu, 0,
   {VP(250, 290, 2.5, 0, 0, 0, 0), VP(410, 290, 2.5, 1, 0, 0, 0), VP(410, 410, 2.5, 1, 1, 0, 0),
    VP(250, 410, 0, 0, 0, 0, 0), VP_NONE, VP_NONE}},
};
/* clang-format on */

static const struct scene_desc scene_scene = {scene_textures,
                                              sizeof scene_textures / sizeof scene_textures[0],
                                              scene_palette,
                                              32,
                                              16,
                                              0x80,
                                              {0},
                                              &scene_background_plane,
                                              scene_objects,
                                              sizeof scene_objects / sizeof scene_objects[0]};

/* Where the program reads its parameters and leaves its results. */
#define SCENE_PARAMS_ADDR 0x8C3F0000u
enum {
  SCENE_P_FRAMES = 0,     /* frames to draw: 0 means 1, at most SCENE_MAX_FRAMES (poked with --mem32) */
  SCENE_P_DONE = 1,       /* frames drawn */
  SCENE_P_FPSCR = 2,      /* 1: run with the FPU rounding to zero (poked) */
  SCENE_P_STATUS = 3,     /* SCENE_STATUS_OK when every wait ended */
  SCENE_P_FPSCR_SEEN = 4, /* the FPSCR after the last frame */
};
#define SCENE_MAX_FRAMES 100000u
#define SCENE_STATUS_OK 0x600D600Du
#define SCENE_FPSCR_ROUND_TO_ZERO 0x00040001u

#endif
