/* The list builder of scene_lists.h: the TA's words and the texture layouts
   for a scene description. Shared by the scene program and the demo. */
#include "guest/pvr/scene/scene_lists.h"

#define REG32(a) (*(volatile uint32_t*)(a))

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
#define PARAM_BASE 0xA05F8020u
#define ISP_BACKGND_D 0xA05F8088u
#define ISP_BACKGND_T 0xA05F808Cu
#define PAL_RAM_CTRL 0xA05F8108u
#define PT_ALPHA_REF 0xA05F811Cu
#define TA_LIST_INIT 0xA05F8144u
#define PALETTE_RAM 0xA05F9000u
#define VRAM 0xA5000000u

#define ISTNRM_RENDER_DONE 0x7u /* video, ISP and TSP end of render */
#define ISTNRM_VBLANK_IN 0x8u
#define ISTNRM_CH2_END (1u << 19)
#define MAX_POLLS 16000000u /* wide enough for a vblank of the host clock, bounded all the same */

/* Consecutive DMA packets gather here and go as one transfer. */
static uint32_t dma_buf[8 * 64] __attribute__((aligned(32)));
/* Packets waiting in dma_buf, 32 bytes each. emit flushes as the count reaches 64, so it stays
   below that between calls. */
static uint32_t dma_fill;
static uint32_t timeouts;

static void pref(uint32_t addr) { __asm__ volatile("pref @%0" : : "r"(addr) : "memory"); }

/* Bit 5 of addr picks the queue. The prefetch sends its 32 bytes off, so all eight words have to
   be stored before it. */
static void sq_send(uint32_t addr, const uint32_t* w) {
  volatile uint32_t* q = (volatile uint32_t*)(addr & ~31u);
  for (uint32_t i = 0; i < 8; ++i) q[i] = w[i];
  pref(addr);
}

/* Succeeds once all the given bits are up together, then writes them back to clear them. On a
   timeout nothing is cleared and the callers carry on. */
static int wait_istnrm(uint32_t bits) {
  for (uint32_t n = 0; n < MAX_POLLS; ++n)
    if ((REG32(SB_ISTNRM) & bits) == bits) {
      REG32(SB_ISTNRM) = bits;
      return 1;
    }
  timeouts += 1;
  return 0;
}

/* DMATCR2 counts 32-byte units, SB_C2DLEN bytes. In scene_table.h the VQ quad (5 packets) and the
   triangle (4) go together as 9 units, 288 bytes. The start comes last, once both sides are set
   up, and the fill is reset only after the wait because the transfer reads dma_buf. */
static void dma_flush(void) {
  if (dma_fill == 0) return;
  REG32(SAR2) = (uint32_t)dma_buf & 0x1FFFFFFFu;
  REG32(DMATCR2) = dma_fill;
  REG32(CHCR2) = 0x12C1u;
  REG32(DMAOR) = 0x8201u;
  REG32(SB_C2DSTAT) = 0x10000000u;
  REG32(SB_C2DLEN) = 32u * dma_fill;
  REG32(SB_C2DST) = 1;
  wait_istnrm(ISTNRM_CH2_END);
  dma_fill = 0;
}

/* One 32-byte TA packet by the object's road. Queues take turns, as a
   game's submission loop does. */
static void emit(uint32_t route, const uint32_t* w) {
  static uint32_t queue;
  if (route == SCENE_DMA) {
    for (uint32_t i = 0; i < 8; ++i) dma_buf[8 * dma_fill + i] = w[i];
    dma_fill += 1;
    if (dma_fill == 64) dma_flush();
    return;
  }
  /* Packets gathered earlier must reach the TA before this one, or strips and list ends would
     arrive out of order. */
  dma_flush();
  sq_send(0xE0000000u | (queue & 1u) << 5, w);
  queue += 1;
}

static void clear8(uint32_t* w) {
  for (uint32_t i = 0; i < 8; ++i) w[i] = 0;
}

/* Twiddled index: bits of v go to the even places, bits of u to the odd ones, so u = 3, v = 2
   gives 10 + 4 = 14. Coordinates may go up to 1023. */
static uint32_t morton(uint32_t u, uint32_t v) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < 10; ++i) r |= ((v >> i) & 1u) << (2 * i) | ((u >> i) & 1u) << (2 * i + 1);
  return r;
}

/* 8 gives 0, 16 gives 1, 64 gives 3. */
static uint32_t log2_size_code(uint32_t size) {
  uint32_t n = 0;
  while ((8u << n) < size) ++n;
  return n;
}

/* The texture's words in video RAM, built in a buffer first. */
static uint32_t tex_buf[4096] __attribute__((aligned(32)));

/* Even indices take the low half of a word, odd ones the high half: index 3 is the top of word 1. */
static void put16(uint32_t index, uint32_t value) {
  uint32_t* w = &tex_buf[index >> 1];
  const uint32_t shift = (index & 1u) * 16u;
  *w = (*w & ~(0xFFFFu << shift)) | (value & 0xFFFFu) << shift;
}

static void put4(uint32_t index, uint32_t value) {
  uint32_t* w = &tex_buf[index >> 3];
  const uint32_t shift = (index & 7u) * 4u;
  *w = (*w & ~(0xFu << shift)) | (value & 0xFu) << shift;
}

static void load_texture(const struct scene_texture* t) {
  const uint32_t n = t->size;
  uint32_t bytes = 0;
  /* The VQ codes are ORed in below and the rounded-up tail is sent too, so nothing of the previous
     texture may remain. */
  for (uint32_t i = 0; i < sizeof tex_buf / 4; ++i) tex_buf[i] = 0;
  switch (t->format) {
    case SCENE_TEX_RGB565_TWIDDLED:
    case SCENE_TEX_ARGB1555_TWIDDLED:
      for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) put16(morton(x, y), scene_texel(t, x, y));
      bytes = 2 * n * n;
      break;
    case SCENE_TEX_ARGB4444_SCAN:
      for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) put16(y * n + x, scene_texel(t, x, y));
      bytes = 2 * n * n;
      break;
    case SCENE_TEX_RGB565_VQ:
      /* the codebook (256 codes of four texels), then a code per 2x2 block */
      for (uint32_t c = 0; c < 256; ++c)
        for (uint32_t k = 0; k < 4; ++k) put16(4 * c + k, scene_vq_code_texel(c, k));
      for (uint32_t y = 0; y < n; y += 2)
        for (uint32_t x = 0; x < n; x += 2) {
          /* Codes follow the 2048-byte codebook, one byte per block in twiddled order. The block
             at x = 2, y = 0 has at = 2050, which is bits 16-23 of word 512. */
          const uint32_t at = 2048 + morton(x >> 1, y >> 1);
          uint32_t* w = &tex_buf[at >> 2];
          *w |= (scene_texel(t, x, y) & 0xFFu) << (8 * (at & 3u));
        }
      bytes = 2048 + n * n / 4;
      break;
    case SCENE_TEX_PAL4_TWIDDLED:
      for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) put4(morton(x, y), scene_texel(t, x, y));
      bytes = n * n / 2;
      break;
    default: return;
  }
  /* Store queues send whole 32-byte blocks: an 8x8 VQ texture has 2064 bytes and sends 2080. */
  bytes = (bytes + 31u) & ~31u;
  if (t->route == SCENE_SQ) {
    /* by store-queue flushes into the texture window (0x11000000) */
    for (uint32_t off = 0; off < bytes; off += 32) sq_send(0xE1000000u + t->vram + off, &tex_buf[off / 4]);
  } else {
    for (uint32_t off = 0; off < bytes; off += 4) REG32(VRAM + t->vram + off) = tex_buf[off / 4];
  }
}

void scene_setup(const struct scene_desc* s) {
  /* Both queues flush to area 4: the TA and its texture window. */
  REG32(QACR0) = 0x10;
  REG32(QACR1) = 0x10;
  /* The queue registers must be set by now, as load_texture may already send through the store
     queues. */
  for (uint32_t i = 0; i < s->texture_count; ++i) load_texture(&s->textures[i]);
  REG32(PAL_RAM_CTRL) = 3; /* ARGB8888 entries */
  for (uint32_t i = 0; i < s->palette_count; ++i) REG32(PALETTE_RAM + 4 * (s->palette_first + i)) = s->palette[i];
  REG32(PT_ALPHA_REF) = s->pt_alpha_ref;
  if (s->background) {
    /* ISP, TSP and TCW words, then three vertices of X, Y, Z and colour. */
    const struct scene_background* b = s->background;
    const uint32_t at = VRAM + b->vram;
    REG32(at) = (uint32_t)b->depth_mode << 29;
    REG32(at + 4) = 0;
    REG32(at + 8) = 0;
    for (uint32_t k = 0; k < 3; ++k) {
      REG32(at + 12 + 16 * k) = 0;
      REG32(at + 16 + 16 * k) = 0;
      REG32(at + 20 + 16 * k) = b->depth.u;
      REG32(at + 24 + 16 * k) = b->colour[k];
    }
    /* The tag address below counts from this base, so with zero it is the polygon's own offset:
       byte 0x200000 is word 0x80000. */
    REG32(PARAM_BASE) = 0;
    REG32(ISP_BACKGND_D) = b->depth.u;
    /* tag address in words, one word skipped per vertex (the colour) */
    REG32(ISP_BACKGND_T) = (b->vram / 4u) << 3 | 1u << 24;
  }
}

/* Texture addresses count in 8-byte units: 0x100000 becomes 0x20000. Bit 26 marks scan order, bit
   30 VQ, and the pixel format starts at bit 27. The palette selector at bit 21 has to stay below
   64 to keep out of the format. */
static uint32_t tcw_of(const struct scene_desc* s, const struct scene_object* o) {
  const struct scene_texture* t = &s->textures[o->texture];
  const uint32_t addr = t->vram >> 3;
  switch (t->format) {
    case SCENE_TEX_RGB565_TWIDDLED: return 1u << 27 | addr;
    case SCENE_TEX_ARGB4444_SCAN: return 2u << 27 | 1u << 26 | addr;
    case SCENE_TEX_ARGB1555_TWIDDLED: return addr;
    case SCENE_TEX_RGB565_VQ: return 1u << 30 | 1u << 27 | addr;
    case SCENE_TEX_PAL4_TWIDDLED: return 5u << 27 | (uint32_t)o->palette << 21 | addr;
    default: return 0;
  }
}

static uint32_t textured(const struct scene_object* o) { return o->texture != SCENE_NO_TEXTURE; }

/* The ISP/TSP, TSP and texture control words of an object. */
static void object_words(const struct scene_desc* s, const struct scene_object* o, uint32_t* w) {
  uint32_t tsp = (uint32_t)o->src_alpha << 29 | (uint32_t)o->dst_alpha << 26 | 2u << 22 | (uint32_t)o->use_alpha << 20 |
                 (uint32_t)o->ignore_tex_alpha << 19 | (uint32_t)o->shading << 6;
  /* Bit 26 turns depth writes off, hence the inverted flag. */
  w[1] = (uint32_t)o->depth_mode << 29 | (o->z_write ? 0u : 1u << 26);
  w[3] = 0;
  if (textured(o)) {
    const uint32_t code = log2_size_code(s->textures[o->texture].size);
    tsp |= code << 3 | code;
    w[3] = tcw_of(s, o);
  }
  w[2] = tsp;
}

/* Keeps the upper half of each float, so 1.0 and 0.5 pack to 0x3F803F00. Finer mantissa bits are
   lost. */
static uint32_t uv16(const struct scene_vertex* v) { return (v->u.u & 0xFFFF0000u) | v->v.u >> 16; }

static void send_sprite(const struct scene_desc* s, const struct scene_object* o) {
  uint32_t w[8];
  clear8(w);
  w[0] = 0xA0000000u | (uint32_t)o->list << 24 | (textured(o) ? 1u << 3 : 0u) | (uint32_t)o->offset << 2 | 1u;
  object_words(s, o, w);
  w[4] = o->sprite_base;
  w[5] = o->sprite_offset;
  emit(o->route, w);
  const struct scene_vertex* v = o->v;
  /* The vertices fill 64 bytes, split inside C: its x ends the first packet, its y opens the
     second. The hardware works out D's depth and coordinates from the plane of the other three. */
  const uint32_t a[8] = {0xF0000000u, v[0].x.u, v[0].y.u, v[0].z.u, v[1].x.u, v[1].y.u, v[1].z.u, v[2].x.u};
  const uint32_t b[8] = {v[2].y.u, v[2].z.u, v[3].x.u, v[3].y.u, 0, uv16(&v[0]), uv16(&v[1]), uv16(&v[2])};
  emit(o->route, a);
  emit(o->route, b);
}

static void send_strip(const struct scene_desc* s, const struct scene_object* o) {
  /* Colour format by vertex type: 0 packed, 1 floating, 2 intensity. Entry 6 is a filler. */
  static const uint8_t col_type[8] = {0, 1, 2, 0, 0, 1, 0, 2};
  const uint32_t type = o->vertex_type;
  uint32_t w[8];
  clear8(w);
  w[0] = 0x80000000u | (uint32_t)o->list << 24 | (uint32_t)col_type[type & 7u] << 4 | (textured(o) ? 1u << 3 : 0u) |
         (uint32_t)o->offset << 2 | (uint32_t)o->gouraud << 1 | (type == 4 ? 1u : 0u);
  object_words(s, o, w);
  /* With an offset colour the two face colours need eight words, so the first packet leaves words
     4-7 zero and a second one carries both. */
  const uint32_t global64 = type == 7 && o->offset;
  if ((type == 2 || type == 7) && !global64)
    for (uint32_t i = 0; i < 4; ++i) w[4 + i] = o->face[i].u;
  emit(o->route, w);
  if (global64) {
    for (uint32_t i = 0; i < 4; ++i) {
      w[i] = o->face[i].u;
      w[4 + i] = o->face_offset[i].u;
    }
    emit(o->route, w);
  }
  for (uint32_t k = 0; k < o->count; ++k) {
    const struct scene_vertex* v = &o->v[k];
    clear8(w);
    /* Bit 28 ends the strip, so the last vertex gets 0xF0000000. */
    w[0] = 0xE0000000u | (k + 1 == o->count ? 1u << 28 : 0u);
    w[1] = v->x.u;
    w[2] = v->y.u;
    w[3] = v->z.u;
    switch (type) {
      case 0: w[6] = v->base; break;
      case 1:
        for (uint32_t i = 0; i < 4; ++i) w[4 + i] = v->base_f[i].u;
        break;
      case 2: w[6] = v->base_i.u; break;
      case 3:
        w[4] = v->u.u;
        w[5] = v->v.u;
        w[6] = v->base;
        w[7] = v->offset;
        break;
      case 4:
        w[4] = uv16(v);
        w[6] = v->base;
        w[7] = v->offset;
        break;
      case 5:
        w[4] = v->u.u;
        w[5] = v->v.u;
        break;
      case 7:
        w[4] = v->u.u;
        w[5] = v->v.u;
        w[6] = v->base_i.u;
        w[7] = v->offset_i.u;
        break;
      default: break;
    }
    emit(o->route, w);
    /* Type 5 has no room for its floating colours beside the position, so they follow at once in a
       second packet on the same route. */
    if (type == 5) {
      for (uint32_t i = 0; i < 4; ++i) {
        w[i] = v->base_f[i].u;
        w[4 + i] = v->offset_f[i].u;
      }
      emit(o->route, w);
    }
  }
}

static void send_lists(const struct scene_desc* s) {
  static const uint8_t lists[3] = {SCENE_OPAQUE, SCENE_PUNCH_THROUGH, SCENE_TRANSLUCENT};
  /* One pass per list, since the TA cannot return to a list once it is closed. Objects keep the
     table's order within their list. */
  for (uint32_t l = 0; l < 3; ++l) {
    uint32_t route = 0;
    for (uint32_t i = 0; i < s->object_count; ++i) {
      const struct scene_object* o = &s->objects[i];
      if (o->list != lists[l]) continue;
      if (o->kind == SCENE_SPRITE)
        send_sprite(s, o);
      else
        send_strip(s, o);
      route = o->route;
    }
    /* Routes start at 1, so zero means that no object opened this list and there is nothing to
       end. */
    if (route == 0) continue;
    uint32_t end[8];
    clear8(end);
    end[0] = (uint32_t)lists[l] << 24;
    emit(route, end);
  }
  /* Packets may still be waiting, and scene_frame starts the render straight after. */
  dma_flush();
}

/* Waits for DMA count as well, so the result can exceed two. A timeout does not cut the frame
   short. */
uint32_t scene_frame(const struct scene_desc* s) {
  timeouts = 0;
  REG32(TA_LIST_INIT) = 0x80000000u;
  send_lists(s);
  REG32(STARTRENDER) = 1;
  wait_istnrm(ISTNRM_RENDER_DONE);
  /* a vblank-in raised before the frame was done shows the older frame */
  REG32(SB_ISTNRM) = ISTNRM_VBLANK_IN;
  wait_istnrm(ISTNRM_VBLANK_IN);
  return timeouts;
}
