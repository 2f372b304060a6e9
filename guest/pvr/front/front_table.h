/* The front-end program's display list and textures, shared by the SH-4
   program (which sends them) and the host test (which derives from them what
   the statistics line and video RAM must show afterwards).

   Every entry is one 32-byte TA packet with the road it takes (store queue
   or channel-2 DMA; consecutive DMA entries go as one transfer) and what it
   is in the stream. The words are raw: floats are written as their bits. */
#ifndef MLV_GUEST_PVR_FRONT_TABLE_H
#define MLV_GUEST_PVR_FRONT_TABLE_H
#include <stdint.h>

enum front_route { FRONT_SQ = 1, FRONT_DMA = 2 };

enum front_kind {
  FK_CLIP,          /* user tile clip */
  FK_OBJSET,        /* object list set */
  FK_GLOBAL,        /* polygon global parameter (first or only packet) */
  FK_GLOBAL_HALF2,  /* second packet of a 64-byte polygon global parameter */
  FK_VERTEX,        /* vertex parameter (first or only packet) */
  FK_VERTEX_HALF2,  /* second packet of a 64-byte vertex parameter */
  FK_SPRITE_GLOBAL, /* sprite global parameter */
  FK_SPRITE_A,      /* first packet of a sprite vertex parameter */
  FK_SPRITE_B,      /* its second packet */
  FK_MODVOL_GLOBAL, /* modifier-volume global parameter */
  FK_MODVOL_A,      /* first packet of a modifier-volume triangle */
  FK_MODVOL_B,      /* its second packet */
  FK_END_OF_LIST
};

struct front_packet {
  uint8_t route;
  uint8_t kind;
  uint8_t vertex_type; /* for globals: the vertex type they select (255 none) */
  uint8_t pad;
  uint32_t w[8];
};

/* Float bits. */
#define F_0 0x00000000u
#define F_HALF 0x3F000000u
#define F_1 0x3F800000u
#define F_8 0x41000000u
#define F_16 0x41800000u
#define F_24 0x41C00000u
#define F_32 0x42000000u
#define F_48 0x42400000u
#define F_64 0x42800000u
#define F_96 0x42C00000u
#define F_128 0x43000000u
#define F_NAN 0x7FC00000u

/* Video RAM offsets of the textures. */
#define FRONT_TEX_RGB565 0x100000u /* 8 x 8 RGB565 in scan order, by store-queue flushes */
#define FRONT_TEX_PAL4 0x100200u   /* 8 x 8 four-bit palettised, by 32-bit stores */
#define FRONT_TEX_YUV 0x101000u    /* 32 x 16 YUV422 from the YUV converter */
#define FRONT_PALETTE_FIRST 16u    /* palette entries the program writes: 16-31 */
#define FRONT_PALETTE_COUNT 16u
#define FRONT_YUV_W 32u
#define FRONT_YUV_H 16u

/* Texture control words of the three textures. */
#define TCW_RGB565 (1u << 26 | 1u << 27 | FRONT_TEX_RGB565 >> 3)
#define TCW_PAL4 (5u << 27 | 1u << 21 | FRONT_TEX_PAL4 >> 3)
#define TCW_YUV (1u << 26 | 3u << 27 | FRONT_TEX_YUV >> 3)
#define TSP_8X8 0u
#define TSP_32X16 (2u << 3 | 1u)

/* A polygon global parameter's control word: list, colour type, texture,
   offset, 16-bit UV, two volumes (Gouraud always on). */
#define PCW(list, col, tex, off, uv16, vol)                                                                           \
  (0x80000000u | (uint32_t)(list) << 24 | (uint32_t)(col) << 4 | (uint32_t)(tex) << 3 | (uint32_t)(off) << 2 | 0x2u | \
   (uint32_t)(uv16) | (uint32_t)(vol) << 6)

#define GLOBAL(r, type, pcw, tsp, tcw)                                           \
  {                                                                              \
    r, FK_GLOBAL, type, 0, { pcw, 0x40000000u, tsp, tcw, F_1, F_1, F_HALF, F_0 } \
  }
#define GLOBAL2(r)                                                                \
  {                                                                               \
    r, FK_GLOBAL_HALF2, 0, 0, { F_1, F_HALF, F_HALF, F_1, F_1, F_0, F_HALF, F_0 } \
  }
/* Every vertex word after x, y, z is 0.5: a finite UV, intensity or float
   colour, and as bits a valid packed colour or pair of 16-bit UVs. */
#define VTX(r, end, x, y)                                                                                       \
  {                                                                                                             \
    r, FK_VERTEX, 0, 0, { 0xE0000000u | ((end) ? 0x10000000u : 0u), x, y, F_1, F_HALF, F_HALF, F_HALF, F_HALF } \
  }
#define VTX2(r)                                                                                  \
  {                                                                                              \
    r, FK_VERTEX_HALF2, 0, 0, { F_HALF, F_HALF, F_HALF, F_HALF, F_HALF, F_HALF, F_HALF, F_HALF } \
  }
/* A strip of three 32-byte vertices, and one of three 64-byte ones. */
#define STRIP3(r) VTX(r, 0, F_8, F_8), VTX(r, 0, F_32, F_8), VTX(r, 1, F_8, F_32)
#define STRIP3_64(r) VTX(r, 0, F_8, F_8), VTX2(r), VTX(r, 0, F_32, F_8), VTX2(r), VTX(r, 1, F_8, F_32), VTX2(r)

/* clang-format off */
static const struct front_packet front_packets[] = {
  /* Opaque list. */
  {FRONT_SQ, FK_CLIP, 255, 0, {0x20000000u, 0, 0, 0, 1, 2, 18, 13}},
  {FRONT_SQ, FK_OBJSET, 255, 0, {0x40000000u, 0x12345678u, 0, 0, 0, 0, 0, 0}},
  GLOBAL(FRONT_SQ, 0, PCW(0, 0, 0, 0, 0, 0), 0, 0),
  /* Five vertices, the third with a NaN y: merged away, two triangles. */
  VTX(FRONT_SQ, 0, F_8, F_8), VTX(FRONT_SQ, 0, F_32, F_8), VTX(FRONT_SQ, 0, F_16, F_NAN),
  VTX(FRONT_SQ, 0, F_8, F_32), VTX(FRONT_SQ, 1, F_32, F_32),
  GLOBAL(FRONT_SQ, 1, PCW(0, 1, 0, 0, 0, 0), 0, 0), STRIP3(FRONT_SQ),
  GLOBAL(FRONT_SQ, 2, PCW(0, 2, 0, 0, 0, 0), 0, 0), STRIP3(FRONT_SQ),
  GLOBAL(FRONT_SQ, 3, PCW(0, 0, 1, 0, 0, 0), TSP_8X8, TCW_RGB565), STRIP3(FRONT_SQ),
  GLOBAL(FRONT_SQ, 4, PCW(0, 0, 1, 0, 1, 0), TSP_8X8, TCW_PAL4), STRIP3(FRONT_SQ),
  GLOBAL(FRONT_SQ, 5, PCW(0, 1, 1, 0, 0, 0), TSP_8X8, TCW_RGB565), STRIP3_64(FRONT_SQ),
  GLOBAL(FRONT_SQ, 6, PCW(0, 1, 1, 0, 1, 0), TSP_8X8, TCW_PAL4), STRIP3_64(FRONT_SQ),
  /* These go by one DMA transfer. */
  GLOBAL(FRONT_DMA, 7, PCW(0, 2, 1, 0, 0, 0), TSP_32X16, TCW_YUV),
  VTX(FRONT_DMA, 0, F_8, F_8), VTX(FRONT_DMA, 0, F_32, F_8), VTX(FRONT_DMA, 0, F_8, F_32),
  VTX(FRONT_DMA, 0, F_32, F_32), VTX(FRONT_DMA, 0, F_48, F_8), VTX(FRONT_DMA, 1, F_48, F_32),
  GLOBAL(FRONT_DMA, 8, PCW(0, 2, 1, 0, 1, 0), TSP_8X8, TCW_RGB565),
  VTX(FRONT_DMA, 0, F_8, F_8), VTX(FRONT_DMA, 0, F_32, F_8), VTX(FRONT_DMA, 0, F_8, F_32),
  VTX(FRONT_DMA, 1, F_32, F_32),
  GLOBAL(FRONT_DMA, 9, PCW(0, 0, 0, 0, 0, 1), 0, 0), STRIP3(FRONT_DMA),
  GLOBAL(FRONT_DMA, 10, PCW(0, 2, 0, 0, 0, 1), 0, 0), GLOBAL2(FRONT_DMA), STRIP3(FRONT_DMA),
  /* Back to the store queues. */
  GLOBAL(FRONT_SQ, 11, PCW(0, 0, 1, 0, 0, 1), TSP_8X8, TCW_RGB565), STRIP3_64(FRONT_SQ),
  GLOBAL(FRONT_SQ, 12, PCW(0, 0, 1, 0, 1, 1), TSP_8X8, TCW_PAL4), STRIP3_64(FRONT_SQ),
  GLOBAL(FRONT_SQ, 13, PCW(0, 2, 1, 0, 0, 1), TSP_8X8, TCW_RGB565), GLOBAL2(FRONT_SQ), STRIP3_64(FRONT_SQ),
  GLOBAL(FRONT_SQ, 14, PCW(0, 2, 1, 0, 1, 1), TSP_32X16, TCW_YUV), GLOBAL2(FRONT_SQ), STRIP3_64(FRONT_SQ),
  /* Two vertices and an end: a short strip. Then one cut by the end of list. */
  GLOBAL(FRONT_SQ, 0, PCW(0, 0, 0, 0, 0, 0), 0, 0),
  VTX(FRONT_SQ, 0, F_8, F_8), VTX(FRONT_SQ, 1, F_32, F_8),
  VTX(FRONT_SQ, 0, F_8, F_64), VTX(FRONT_SQ, 0, F_32, F_64), VTX(FRONT_SQ, 0, F_8, F_96), VTX(FRONT_SQ, 0, F_32, F_96),
  {FRONT_SQ, FK_END_OF_LIST, 255, 0, {0x00000000u, 0, 0, 0, 0, 0, 0, 0}},
  /* Opaque modifier volume: one triangle. */
  {FRONT_SQ, FK_MODVOL_GLOBAL, 255, 0, {0x81000000u, 0x00000000u, 0, 0, 0, 0, 0, 0}},
  {FRONT_SQ, FK_MODVOL_A, 255, 0, {0xF0000000u, F_8, F_8, F_1, F_32, F_8, F_1, F_8}},
  {FRONT_SQ, FK_MODVOL_B, 255, 0, {F_32, F_1, 0, 0, 0, 0, 0, 0}},
  {FRONT_SQ, FK_END_OF_LIST, 255, 0, {0x01000000u, 0, 0, 0, 0, 0, 0, 0}},
  /* Translucent list by DMA: a strip and two sprites. */
  GLOBAL(FRONT_DMA, 0, PCW(2, 0, 0, 0, 0, 0), 0, 0),
  VTX(FRONT_DMA, 0, F_64, F_64), VTX(FRONT_DMA, 0, F_96, F_64), VTX(FRONT_DMA, 0, F_64, F_96),
  VTX(FRONT_DMA, 1, F_96, F_96),
  {FRONT_DMA, FK_SPRITE_GLOBAL, 255, 0, {0xA2000000u, 0x40000000u, 0, 0, 0xFF00FF00u, 0x00000000u, 0, 0}},
  /* A (8, 32), B (32, 32), C (32, 8), D (8, 8); C's y starts the second packet. */
  {FRONT_DMA, FK_SPRITE_A, 255, 0, {0xF0000000u, F_8, F_32, F_1, F_32, F_32, F_1, F_32}},
  {FRONT_DMA, FK_SPRITE_B, 255, 0, {F_8, F_1, F_8, F_8, 0, 0, 0, 0}},
  {FRONT_DMA, FK_SPRITE_A, 255, 0, {0xF0000000u, F_64, F_128, F_1, F_128, F_128, F_1, F_128}},
  {FRONT_DMA, FK_SPRITE_B, 255, 0, {F_64, F_1, F_64, F_64, 0, 0, 0, 0}},
  {FRONT_DMA, FK_END_OF_LIST, 255, 0, {0x02000000u, 0, 0, 0, 0, 0, 0, 0}},
  /* Punch-through list: a textured strip. */
  GLOBAL(FRONT_SQ, 3, PCW(4, 0, 1, 0, 0, 0), TSP_32X16, TCW_YUV), STRIP3(FRONT_SQ),
  {FRONT_SQ, FK_END_OF_LIST, 255, 0, {0x04000000u, 0, 0, 0, 0, 0, 0, 0}},
};
/* clang-format on */

#define FRONT_PACKET_COUNT (sizeof front_packets / sizeof front_packets[0])

/* Texel i (0-63) of the RGB565 texture. */
static inline uint16_t front_rgb565_texel(uint32_t i) { return (uint16_t)(i * 0x0841u + 0x1234u); }
/* Byte k (0-31) of the four-bit palettised texture. */
static inline uint8_t front_pal4_byte(uint32_t k) { return (uint8_t)(k * 37u + 11u); }
/* Palette entry FRONT_PALETTE_FIRST + i (RGB565). */
static inline uint32_t front_palette_entry(uint32_t i) { return 0x1000u + i * 0x0111u; }
/* The planar YUV420 picture: luma FRONT_YUV_W x FRONT_YUV_H, chroma half that
   each way. */
static inline uint8_t front_luma(uint32_t x, uint32_t y) { return (uint8_t)(x * 7u + y * 13u + 16u); }
static inline uint8_t front_cb(uint32_t x, uint32_t y) { return (uint8_t)(x * 17u + y * 5u + 64u); }
static inline uint8_t front_cr(uint32_t x, uint32_t y) { return (uint8_t)(x * 3u + y * 29u + 128u); }

/* Where the program leaves its result words. */
#define FRONT_RESULT_ADDR 0x8C3F0000u
#define FRONT_RESULT_OK 0x600D600Du

#endif
