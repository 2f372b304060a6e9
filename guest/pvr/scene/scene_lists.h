/* A scene for the PowerVR2 described as data, and the list builder that
   draws it: textures loaded into video RAM, a background plane, and objects
   (triangle strips and sprites) sent to the tile accelerator as display
   lists by store queues and channel-2 DMA.

   The description says what is drawn in the renderer's own terms (vertex
   type, list, shading, blend, depth, the texels of each texture by
   coordinate); the builder (scene_lists.c) turns it into the TA's words and
   the texture layouts. The host tests read the same description to work out
   the picture on their own.

   Floats are kept in unions so that the SH-4 program copies their bits and
   never runs an FPU instruction for them. */
#ifndef MLV_GUEST_PVR_SCENE_LISTS_H
#define MLV_GUEST_PVR_SCENE_LISTS_H
#include <stdint.h>

typedef union {
  float f;
  uint32_t u;
} scene_float;

/* Texture formats the builder lays out. */
enum scene_tex_format {
  SCENE_TEX_RGB565_TWIDDLED, /* 16-bit texels in twiddled order */
  SCENE_TEX_ARGB4444_SCAN,   /* 16-bit texels row by row */
  SCENE_TEX_ARGB1555_TWIDDLED,
  SCENE_TEX_RGB565_VQ,    /* codebook of 256 2x2 blocks, one code byte per block */
  SCENE_TEX_PAL4_TWIDDLED /* four-bit palette indices */
};

/* The texel patterns; scene_texel() computes them by coordinate. */
enum scene_pattern {
  SCENE_PAT_CHECKER565,  /* RGB565 checks with a ramp */
  SCENE_PAT_RINGS4444,   /* ARGB4444 with alpha falling off from the centre */
  SCENE_PAT_HOLES1555,   /* ARGB1555 with transparent holes */
  SCENE_PAT_VQ_BLOCKS,   /* VQ code per 2x2 block */
  SCENE_PAT_PAL4_STRIPES /* palette index stripes */
};

struct scene_texture {
  uint8_t format;  /* enum scene_tex_format */
  uint8_t pattern; /* enum scene_pattern */
  uint16_t size;   /* width and height in texels (square, 8 to 64) */
  uint32_t vram;   /* byte offset in video RAM, a multiple of 32 */
  uint8_t route;   /* SCENE_SQ: store-queue flushes to the texture window; SCENE_CPU: 32-bit stores */
  uint8_t pad[3];
};

enum scene_route { SCENE_SQ = 1, SCENE_DMA = 2, SCENE_CPU = 3 };
enum scene_list { SCENE_OPAQUE = 0, SCENE_TRANSLUCENT = 2, SCENE_PUNCH_THROUGH = 4 };
enum scene_kind { SCENE_STRIP = 0, SCENE_SPRITE = 1 };
enum { SCENE_NO_TEXTURE = 255 };

struct scene_vertex {
  scene_float x, y, z, u, v;
  uint32_t base, offset; /* packed ARGB (types 0, 3, 4) */
  scene_float base_i;    /* intensity (types 2, 7) */
  scene_float offset_i;  /* offset intensity (type 7) */
  scene_float base_f[4]; /* A, R, G, B floats (types 1, 5) */
  scene_float offset_f[4];
};

/* One object: a strip of up to six vertices, or a sprite (vertices A, B, C,
   D in order round the quad; D's z, u and v are not sent). */
struct scene_object {
  uint8_t kind;        /* enum scene_kind */
  uint8_t list;        /* enum scene_list */
  uint8_t vertex_type; /* 0-5, 7 for strips; ignored for sprites */
  uint8_t route;       /* SCENE_SQ or SCENE_DMA */
  uint8_t texture;     /* index into the scene's textures, or SCENE_NO_TEXTURE */
  uint8_t shading;     /* 0 decal, 1 modulate, 2 decal alpha, 3 modulate alpha */
  uint8_t src_alpha, dst_alpha;
  uint8_t depth_mode; /* compare mode 0-7 */
  uint8_t z_write;
  uint8_t use_alpha;
  uint8_t ignore_tex_alpha;
  uint8_t offset; /* offset colour on (textured types) */
  uint8_t gouraud;
  uint8_t palette;            /* palette selector for four-bit palette textures */
  uint8_t count;              /* vertices */
  scene_float face[4];        /* face colour A, R, G, B (intensity types) */
  scene_float face_offset[4]; /* face offset colour (type 7 with offset) */
  uint32_t sprite_base, sprite_offset;
  struct scene_vertex v[6];
};

/* An untextured background polygon: the renderer widens it to the whole
   frame, so only its colours and depth matter. */
struct scene_background {
  uint32_t vram; /* byte offset of the background polygon's words */
  uint32_t colour[3];
  scene_float depth;
  uint8_t depth_mode;
  uint8_t pad[3];
};

struct scene_desc {
  const struct scene_texture* textures;
  uint32_t texture_count;
  const uint32_t* palette; /* ARGB8888 palette entries from palette_first */
  uint32_t palette_first, palette_count;
  uint8_t pt_alpha_ref;
  uint8_t pad[3];
  const struct scene_background* background;
  const struct scene_object* objects;
  uint32_t object_count;
};

/* The raw texel at (x, y) of a texture: a 16-bit texel, a palette index, or
   (VQ) the code of the 2x2 block holding it. */
static inline uint32_t scene_texel(const struct scene_texture* t, uint32_t x, uint32_t y) {
  switch (t->pattern) {
    case SCENE_PAT_CHECKER565: {
      const uint32_t on = ((x >> 2) ^ (y >> 2)) & 1u;
      const uint32_t r = on ? 31u : (x * 2u) & 31u, g = on ? (y * 4u) & 63u : 8u, b = on ? 4u : 31u - (y & 31u);
      return r << 11 | g << 5 | b;
    }
    case SCENE_PAT_RINGS4444: {
      const int32_t dx = (int32_t)x * 2 - (int32_t)t->size + 1, dy = (int32_t)y * 2 - (int32_t)t->size + 1;
      const uint32_t d = (uint32_t)(dx * dx + dy * dy) / 32u;
      const uint32_t a = d >= 15u ? 0u : 15u - d;
      return a << 12 | ((d & 1u) ? 0xF00u : 0x0F0u) | ((x ^ y) & 15u);
    }
    case SCENE_PAT_HOLES1555: {
      const uint32_t hole = ((x & 3u) == 1u || (x & 3u) == 2u) && ((y & 3u) == 1u || (y & 3u) == 2u);
      return (hole ? 0u : 0x8000u) | (x * 4u & 31u) << 10 | 20u << 5 | (y * 4u & 31u);
    }
    case SCENE_PAT_VQ_BLOCKS: return ((x >> 1) * 3u + (y >> 1) * 5u) & 7u;
    case SCENE_PAT_PAL4_STRIPES: return ((x + y) >> 1) & 15u;
    default: return 0;
  }
}

/* Texel k (0-3, (u & 1) * 2 + (v & 1)) of VQ code n: RGB565. */
static inline uint32_t scene_vq_code_texel(uint32_t n, uint32_t k) {
  static const uint16_t base[8] = {0xF800u, 0x07E0u, 0x001Fu, 0xFFE0u, 0xF81Fu, 0x07FFu, 0x8410u, 0xFFFFu};
  return (uint32_t)(base[n & 7u] ^ (k * 0x0861u));
}

/* The builder. scene_setup loads the textures, the palette and the
   background polygon and sets the registers the scene needs; scene_frame
   sends the display lists and renders one frame: TA_LIST_INIT, the lists,
   STARTRENDER, then bounded waits for render-done and for vblank-in. It
   returns 0 when both waits ended, else the number of waits that ran out. */
void scene_setup(const struct scene_desc* s);
uint32_t scene_frame(const struct scene_desc* s);

#endif
