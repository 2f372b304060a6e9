/* The demo's game loop (demo_game.h): the controller read by a condition
   request each frame, the scene rebuilt from the sprite's position and the
   frame number, and drawn by the scene program's list builder. Everything is
   worked out in integers (positions in sixteenths of a pixel) and handed to
   the builder as float bits, so no FPU instruction runs. */
#include "demo_game.h"

#include <stdint.h>

#include "../maple/maple_dma.h"
#include "guest/pvr/scene/scene_lists.h"

int demo_print(const char* format, ...);

#define FRAME_W 640
#define FRAME_H 480

/* The textured square: its centre and the distance from it to a corner. */
#define SQUARE_X 200
#define SQUARE_Y 240
#define SQUARE_R 120

/* The band: full width, its top running from BAND_TOP down the frame. */
#define BAND_TOP 24
#define BAND_H 72
#define BAND_RANGE 384
#define BAND_COLOUR 0x8040E0FFu

#define F_ONE 0x3F800000u
#define Z_SQUARE 0x3F800000u /* 1.0 */
#define Z_BAND 0x40000000u   /* 2.0 */
#define Z_SPRITE 0x40400000u /* 3.0 */

/* sin(2 pi k / 64) in units of 1/16384 */
static const int16_t sine64[DEMO_TURN_STEPS] = {
    0,      1606,   3196,   4756,   6270,   7723,   9102,   10394,  11585,  12665,  13623,  14449,  15137,
    15679,  16069,  16305,  16384,  16305,  16069,  15679,  15137,  14449,  13623,  12665,  11585,  10394,
    9102,   7723,   6270,   4756,   3196,   1606,   0,      -1606,  -3196,  -4756,  -6270,  -7723,  -9102,
    -10394, -11585, -12665, -13623, -14449, -15137, -15679, -16069, -16305, -16384, -16305, -16069, -15679,
    -15137, -14449, -13623, -12665, -11585, -10394, -9102,  -7723,  -6270,  -4756,  -3196,  -1606};

/* The float bits of q / 16 (|q| below 2^24, so exact). */
static uint32_t q4_bits(int32_t q) {
  uint32_t sign = 0, m;
  int32_t e = 31;
  if (q == 0) return 0;
  if (q < 0) {
    sign = 0x80000000u;
    q = -q;
  }
  m = (uint32_t)q;
  while (!(m & 0x80000000u)) {
    m <<= 1;
    e--;
  }
  return sign | (uint32_t)(127 + e - 4) << 23 | (m >> 8 & 0x7FFFFFu);
}

static const struct scene_texture game_textures[] = {
    {SCENE_TEX_RGB565_TWIDDLED, SCENE_PAT_CHECKER565, 32, 0x100000u, SCENE_SQ, {0}},
};

static const struct scene_background game_background = {
    0x200000u, {0xFF102040u, 0xFF102040u, 0xFF102040u}, {0.5f}, 7, {0}};

enum { OBJ_SQUARE, OBJ_BAND, OBJ_SPRITE, OBJ_COUNT };

static struct scene_object objects[OBJ_COUNT];

static const struct scene_desc game_scene = {game_textures,    1,       0,        0, 0, 0x80, {0},
                                             &game_background, objects, OBJ_COUNT};

static void put_vertex(struct scene_vertex* v, int32_t x16, int32_t y16, uint32_t z, uint32_t u, uint32_t t,
                       uint32_t colour) {
  v->x.u = q4_bits(x16);
  v->y.u = q4_bits(y16);
  v->z.u = z;
  v->u.u = u;
  v->v.u = t;
  v->base = colour;
}

/* The parts of the objects that stay the same from frame to frame. */
static const struct scene_object object_setup[OBJ_COUNT] = {
    [OBJ_SQUARE] = {.kind = SCENE_STRIP,
                    .list = SCENE_OPAQUE,
                    .vertex_type = 3,
                    .route = SCENE_SQ,
                    .texture = 0,
                    .shading = 1,
                    .src_alpha = 1,
                    .depth_mode = 6,
                    .z_write = 1,
                    .ignore_tex_alpha = 1,
                    .gouraud = 1,
                    .count = 4},
    [OBJ_BAND] = {.kind = SCENE_STRIP,
                  .list = SCENE_TRANSLUCENT,
                  .route = SCENE_DMA,
                  .texture = SCENE_NO_TEXTURE,
                  .src_alpha = 4,
                  .dst_alpha = 5,
                  .depth_mode = 6,
                  .use_alpha = 1,
                  .gouraud = 1,
                  .count = 4},
    [OBJ_SPRITE] = {.kind = SCENE_SPRITE,
                    .list = SCENE_OPAQUE,
                    .route = SCENE_SQ,
                    .texture = SCENE_NO_TEXTURE,
                    .src_alpha = 1,
                    .depth_mode = 6,
                    .z_write = 1,
                    .count = 4,
                    .sprite_base = DEMO_SPRITE_COLOUR},
};

static void init_objects(void) {
  for (uint32_t k = 0; k < OBJ_COUNT; k++) objects[k] = object_setup[k];
}

/* Frame n (from 1): the square turned by (n - 1) steps, the band moved down
   (n - 1) steps, the sprite at (sx, sy). */
static void place_objects(uint32_t n, int32_t sx, int32_t sy) {
  static const uint8_t corner[4] = {0, 1, 3, 2}; /* strip order round the square */
  struct scene_vertex* v = objects[OBJ_SQUARE].v;
  const uint32_t turn = (n - 1) * DEMO_TURN_STEP;
  const int32_t band = BAND_TOP + (int32_t)((n - 1) * DEMO_BAND_STEP % BAND_RANGE);
  uint32_t k;
  for (k = 0; k < 4; k++) {
    const uint32_t a = (turn + corner[k] * (DEMO_TURN_STEPS / 4)) % DEMO_TURN_STEPS;
    const int32_t c = sine64[(a + DEMO_TURN_STEPS / 4) % DEMO_TURN_STEPS], s = sine64[a];
    put_vertex(&v[k], SQUARE_X * 16 + SQUARE_R * 16 * c / 16384, SQUARE_Y * 16 + SQUARE_R * 16 * s / 16384, Z_SQUARE,
               k & 1u ? F_ONE : 0, k & 2u ? F_ONE : 0, 0xFFFFFFFFu);
  }
  v = objects[OBJ_BAND].v;
  for (k = 0; k < 4; k++)
    put_vertex(&v[k], k & 1u ? FRAME_W * 16 : 0, (band + (k & 2u ? BAND_H : 0)) * 16, Z_BAND, 0, 0, BAND_COLOUR);
  /* sprite corners A, B, C, D round the square; D's z is not sent */
  v = objects[OBJ_SPRITE].v;
  put_vertex(&v[0], sx * 16, sy * 16, Z_SPRITE, 0, 0, 0);
  put_vertex(&v[1], (sx + DEMO_SPRITE_SIZE) * 16, sy * 16, Z_SPRITE, 0, 0, 0);
  put_vertex(&v[2], (sx + DEMO_SPRITE_SIZE) * 16, (sy + DEMO_SPRITE_SIZE) * 16, Z_SPRITE, 0, 0, 0);
  put_vertex(&v[3], sx * 16, (sy + DEMO_SPRITE_SIZE) * 16, 0, 0, 0, 0);
}

static uint32_t pad_list[16] __attribute__((aligned(32)));
static uint32_t pad_reply[8] __attribute__((aligned(32)));

/* One condition request to the controller on port A: the buttons held (1 =
   held) and the main stick; 0 when the controller did not answer. */
static int read_pad(uint32_t* buttons, int32_t* jx, int32_t* jy) {
  struct maple_list l;
  const uint32_t fn = MAPLE_FN_CONTROLLER;
  maple_begin(&l, pad_list);
  maple_add(&l, MAPLE_GET_CONDITION, MAPLE_PORT_A, &fn, 1, pad_reply);
  if (!maple_run(&l) || maple_code(pad_reply) != MAPLE_R_DATA || maple_words(pad_reply) != 3 ||
      pad_reply[1] != MAPLE_FN_CONTROLLER)
    return 0;
  *buttons = ~pad_reply[2] & 0xFFFFu;
  *jx = (int32_t)(pad_reply[3] & 0xFFu);
  *jy = (int32_t)(pad_reply[3] >> 8 & 0xFFu);
  return 1;
}

static int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

int demo_game_run(void) {
  int32_t sx = DEMO_SPRITE_X0, sy = DEMO_SPRITE_Y0;
  uint32_t n, moved = 0;
  init_objects();
  scene_setup(&game_scene);
  for (n = 1; n <= DEMO_FRAMES; n++) {
    uint32_t buttons;
    int32_t jx, jy, dx, dy;
    if (!read_pad(&buttons, &jx, &jy)) {
      demo_print("[DEMO] game: the controller did not answer on frame %u\n", n);
      return 2;
    }
    dx = (jx - 128) / DEMO_STICK_DIVISOR;
    dy = (jy - 128) / DEMO_STICK_DIVISOR;
    if (buttons & 0x80u) dx += DEMO_DPAD_STEP; /* right */
    if (buttons & 0x40u) dx -= DEMO_DPAD_STEP; /* left */
    if (buttons & 0x20u) dy += DEMO_DPAD_STEP; /* down */
    if (buttons & 0x10u) dy -= DEMO_DPAD_STEP; /* up */
    dx = clamp(sx + dx, 0, FRAME_W - DEMO_SPRITE_SIZE);
    dy = clamp(sy + dy, 0, FRAME_H - DEMO_SPRITE_SIZE);
    if (dx != sx || dy != sy) moved++;
    sx = dx;
    sy = dy;
    place_objects(n, sx, sy);
    if (scene_frame(&game_scene) != 0) {
      demo_print("[DEMO] game: frame %u did not render\n", n);
      return 1;
    }
  }
  demo_print("[DEMO] game: %u frames, sprite at x=%d y=%d, moved on %u frames\n", DEMO_FRAMES, sx, sy, moved);
  return 0;
}
