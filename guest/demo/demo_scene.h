/* The demo's frame, drawn by the scene program's list builder: a flat
   background, a Gouraud quad, an RGB565 twiddled checker quad and a
   half-transparent flat quad over both. */
#ifndef MLV_GUEST_DEMO_SCENE_H
#define MLV_GUEST_DEMO_SCENE_H
#include "guest/pvr/scene/scene_lists.h"

/* The braces make this an initializer rather than an expression, so it fits only in static tables
   like those below; the cast lets whole numbers such as 64 be passed. */
#define DEMO_SF(v) \
  { (float)(v) }
#define DEMO_SF4_0 \
  { DEMO_SF(0), DEMO_SF(0), DEMO_SF(0), DEMO_SF(0) }
/* Only position, texture coordinates and packed ARGB colour vary; the remaining members are zeroed
   by position, so the order must match the vertex struct. */
#define DEMO_V(x, y, z, u, v, c) \
  { DEMO_SF(x), DEMO_SF(y), DEMO_SF(z), DEMO_SF(u), DEMO_SF(v), c, 0, DEMO_SF(0), DEMO_SF(0), DEMO_SF4_0, DEMO_SF4_0 }
/* Corners run top left, top right, bottom left, bottom right, the zigzag a strip needs; going
   round the edge instead would fold the quad. Two zero vertices fill the list up to six. */
#define DEMO_QUAD(x0, y0, x1, y1, z, c0, c1, c2, c3)                                                                  \
  DEMO_V(x0, y0, z, 0, 0, c0), DEMO_V(x1, y0, z, 1, 0, c1), DEMO_V(x0, y1, z, 0, 1, c2), DEMO_V(x1, y1, z, 1, 1, c3), \
      DEMO_V(0, 0, 0, 0, 0, 0), DEMO_V(0, 0, 0, 0, 0, 0)

/* Objects pick a texture by its index here: the checker quad holds 0, the other two
   SCENE_NO_TEXTURE. */
static const struct scene_texture demo_textures[] = {
    {SCENE_TEX_RGB565_TWIDDLED, SCENE_PAT_CHECKER565, 16, 0x100000u, SCENE_SQ, {0}},
};

/* Three equal colours keep the plane flat. */
static const struct scene_background demo_background = {
    0x200000u, {0xFF102040u, 0xFF102040u, 0xFF102040u}, DEMO_SF(0.5), 7, {0}};

/* clang-format off */
static const struct scene_object demo_objects[] = {
  {SCENE_STRIP, SCENE_OPAQUE, 0, SCENE_SQ, SCENE_NO_TEXTURE, 0, 1, 0, 6, 1, 0, 0, 0, 1, 0, 4, DEMO_SF4_0, DEMO_SF4_0,
   0, 0, {DEMO_QUAD(64, 48, 320, 240, 1.0, 0xFFFF4040u, 0xFF40FF40u, 0xFF4040FFu, 0xFFFFFFFFu)}},
  {SCENE_STRIP, SCENE_OPAQUE, 3, SCENE_DMA, 0, 0, 1, 0, 6, 1, 0, 0, 0, 0, 0, 4, DEMO_SF4_0, DEMO_SF4_0, 0, 0,
   {DEMO_QUAD(352, 112, 576, 336, 1.0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu)}},
  {SCENE_STRIP, SCENE_TRANSLUCENT, 0, SCENE_DMA, SCENE_NO_TEXTURE, 0, 4, 5, 6, 0, 0, 0, 0, 1, 0, 4, DEMO_SF4_0,
   DEMO_SF4_0, 0, 0, {DEMO_QUAD(224, 192, 480, 384, 2.0, 0x80FFC000u, 0x80FFC000u, 0x80FFC000u, 0x80FFC000u)}},
};
/* clang-format on */

static const struct scene_desc demo_scene = {
    demo_textures, sizeof demo_textures / sizeof demo_textures[0], 0, 0, 0, 0x80, {0}, &demo_background,
    demo_objects,  sizeof demo_objects / sizeof demo_objects[0]};

#endif
