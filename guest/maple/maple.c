/* A guest that talks to the Maple bus the way a game does: device and
   all-status requests to the controller, its memory card and the empty port
   B, the card's media information, frames of condition requests, block
   writes, the block-write-complete command and reads back, the card's
   screen, and the error replies; every reply is checked word by word.

   Parameters (loaded with --membin at 0x8C3E0000): word 0 the mode (0 the
   road above, 1 the save loop, 2 the card check, 3 the button watch), word 1
   = 1 when the runner plays the A-then-START script, word 2 the save loop's
   generations (0: until the program is killed), word 3 the button watch's
   frames, word 4 = 1 when the road ends with the four-port round or when
   the button watch also reads ports B and C. Results
   at 0x8C3F0000, one word each, read back with --peek32. */
#include <stdint.h>

#include "maple_dma.h"

#define PARAMS ((volatile uint32_t*)0x8C3E0000u)
#define RESULT ((volatile uint32_t*)0x8C3F0000u)

enum {
  R_STATUS = 0,  /* 0x600D600D when every step held, else 0xBAD00000 | step << 8 | check */
  R_GOT = 1,     /* the word that differed */
  R_A_FIRST = 2, /* first condition frame with A pressed, 0xFFFFFFFF if none */
  R_A_COUNT = 3, /* condition frames with A pressed */
  R_OTHER = 4,   /* condition frames with anything else than A, or off-centre */
  R_RUNS = 5,    /* the run counter kept on the card (road) */
  R_GEN = 6,     /* the generation on the card (save loop, check) */
  R_FRAMES = 7,  /* condition frames sent */
  R_CHANGES = 8, /* button watch: changes seen, then the log from word 9 */
  R_LOG = 9,
  R_WATCH_B = 32, /* button watch: ports B and C, 24 words each (changes, log, movement) */
  R_WATCH_C = 56,
  R_PORTS = 32,  /* road: the four-port round, header and word 1 of each of its 16 replies */
  R_RUMBLE = 64, /* then per expansion place (port * 2 + slot - 1): the set-condition reply header,
                    the get-condition reply header and its effect word; 0 where no pack answered */
};

#define CONDITION_FRAMES 96
#define COUNTER_BLOCK 37
#define LOOP_BLOCKS 200
#define BLOCKS_PER_LIST 50

static uint32_t list_buf[BLOCKS_PER_LIST * 4 * 37 + 64] __attribute__((aligned(32)));
/* Reply slots of 544 bytes (a block read's 524, rounded up to 32). */
#define SLOT_WORDS 136
static uint32_t recv_buf[(BLOCKS_PER_LIST * 4 + 1) * SLOT_WORDS] __attribute__((aligned(32)));
static uint32_t data_buf[128];

static uint32_t* slot(uint32_t i) { return recv_buf + i * SLOT_WORDS; }

static void fill_slots(uint32_t n) {
  uint32_t i;
  for (i = 0; i < n * SLOT_WORDS; i++) recv_buf[i] = 0xDEADBEEFu;
}

static uint32_t fail_step;
static uint32_t fail_check;

static int check(uint32_t step, uint32_t what, uint32_t got, uint32_t want) {
  if (got == want) return 1;
  if (!fail_step) {
    fail_step = step;
    fail_check = what;
    RESULT[R_GOT] = got;
  }
  return 0;
}

static int run(struct maple_list* l, uint32_t step) { return check(step, 0xFF, (uint32_t)maple_run(l), 1); }

static uint8_t byte_at(const uint32_t* r, uint32_t off) { return ((const uint8_t*)r)[off]; }

static uint32_t half_at(const uint32_t* r, uint32_t off) {
  return byte_at(r, off) | (uint32_t)byte_at(r, off + 1) << 8;
}

/* A space-padded text field holding `text`. */
static int text_is(const uint32_t* r, uint32_t off, uint32_t field, const char* text) {
  uint32_t i = 0;
  for (; text[i]; i++)
    if (byte_at(r, off + i) != (uint8_t)text[i]) return 0;
  for (; i < field; i++)
    if (byte_at(r, off + i) != ' ') return 0;
  return 1;
}

/* A notice of 56 printable characters, then spaces. */
static int licence_ok(const uint32_t* r, uint32_t off) {
  uint32_t i;
  if (byte_at(r, off) == ' ' || byte_at(r, off + 55) == ' ') return 0;
  for (i = 0; i < 56; i++)
    if (byte_at(r, off + i) < ' ' || byte_at(r, off + i) > '~') return 0;
  for (; i < 60; i++)
    if (byte_at(r, off + i) != ' ') return 0;
  return 1;
}

static int status_ok(uint32_t step, const uint32_t* r, uint32_t code, uint32_t from, const uint32_t* words,
                     const char* name, uint32_t standby, uint32_t maximum) {
  uint32_t i;
  int ok = check(step, 1, r[0], maple_header(code, from, 0x1C));
  for (i = 0; i < 4; i++) ok &= check(step, 2 + i, r[1 + i], words[i]);
  ok &= check(step, 6, byte_at(r, 20), 0xFF);
  ok &= check(step, 7, byte_at(r, 21), 0);
  ok &= check(step, 8, (uint32_t)text_is(r, 22, 30, name), 1);
  ok &= check(step, 9, (uint32_t)licence_ok(r, 52), 1);
  ok &= check(step, 10, half_at(r, 112), standby);
  ok &= check(step, 11, half_at(r, 114), maximum);
  return ok;
}

/* Step 1: who is there. */
static void devices(void) {
  static const uint32_t controller[4] = {MAPLE_FN_CONTROLLER, 0xFE060F00u, 0, 0};
  static const uint32_t card[4] = {0x0E000000u, 0x403F7E7Eu, 0x00100500u, 0x00410F00u};
  struct maple_list l;
  fill_slots(6);
  maple_begin(&l, list_buf);
  maple_add(&l, MAPLE_DEVICE_REQUEST, MAPLE_PORT_A, 0, 0, slot(0));
  maple_add(&l, MAPLE_DEVICE_REQUEST, MAPLE_PORT_A_SLOT1, 0, 0, slot(1));
  maple_add(&l, MAPLE_ALL_STATUS, MAPLE_PORT_A_SLOT1, 0, 0, slot(2));
  maple_add(&l, MAPLE_ALL_STATUS, MAPLE_PORT_A, 0, 0, slot(3));
  maple_add(&l, MAPLE_DEVICE_REQUEST, MAPLE_PORT_B, 0, 0, slot(4));
  maple_add(&l, MAPLE_DEVICE_REQUEST, MAPLE_PORT_A_SLOT2, 0, 0, slot(5));
  if (!run(&l, 1)) return;
  /* The controller answers from 0x21: a card sits in its slot 1. */
  status_ok(1, slot(0), MAPLE_R_STATUS, 0x21, controller, "Maltavane Controller", 430, 500);
  status_ok(2, slot(1), MAPLE_R_STATUS, 0x01, card, "Visual Memory", 124, 130);
  status_ok(3, slot(2), MAPLE_R_ALL_STATUS, 0x01, card, "Visual Memory", 124, 130);
  status_ok(4, slot(3), MAPLE_R_STATUS, 0x21, controller, "Maltavane Controller", 430, 500);
  check(5, 1, slot(4)[0], maple_header(MAPLE_R_NO_DEVICE, MAPLE_PORT_B, 0));
  check(5, 2, slot(4)[1], 0xDEADBEEFu);
  check(5, 3, slot(5)[0], maple_header(MAPLE_R_NO_DEVICE, MAPLE_PORT_A_SLOT2, 0));
}

/* Step 6: the media information of a freshly formatted card. */
static void media_info(void) {
  static const uint8_t want[24] = {0xFF, 0, 0, 0, 0xFF, 0, 0xFE, 0, 1, 0, 0xFD, 0,
                                   13,   0, 0, 0, 200,  0, 31,   0, 0, 0, 0,    0};
  const uint32_t fn = MAPLE_FN_STORAGE;
  struct maple_list l;
  uint32_t i;
  fill_slots(1);
  maple_begin(&l, list_buf);
  maple_add(&l, MAPLE_MEDIA_INFO, MAPLE_PORT_A_SLOT1, &fn, 1, slot(0));
  if (!run(&l, 6)) return;
  check(6, 1, slot(0)[0], maple_header(MAPLE_R_DATA, MAPLE_PORT_A_SLOT1, 7));
  check(6, 2, slot(0)[1], MAPLE_FN_STORAGE);
  for (i = 0; i < 24; i++) check(6, 3 + i, byte_at(slot(0), 8 + i), want[i]);
}

/* Step 7: one condition request per frame to port A, and one to port B as a
   game polling every port does. */
static void conditions(uint32_t expect_probe) {
  const uint32_t fn = MAPLE_FN_CONTROLLER;
  uint32_t k, a_first = 0xFFFFFFFFu, a_count = 0, other = 0, bad_a = 0;
  for (k = 0; k < CONDITION_FRAMES; k++) {
    struct maple_list l;
    uint32_t buttons;
    fill_slots(2);
    maple_begin(&l, list_buf);
    maple_add(&l, MAPLE_GET_CONDITION, MAPLE_PORT_A, &fn, 1, slot(0));
    maple_add(&l, MAPLE_GET_CONDITION, MAPLE_PORT_B, &fn, 1, slot(1));
    if (!run(&l, 7)) return;
    if (!check(7, 1, slot(0)[0], maple_header(MAPLE_R_DATA, 0x21, 3))) return;
    if (!check(7, 2, slot(0)[1], MAPLE_FN_CONTROLLER)) return;
    if (!check(7, 3, slot(1)[0], maple_header(MAPLE_R_NO_DEVICE, MAPLE_PORT_B, 0))) return;
    /* Buttons are active low; triggers at rest and sticks centred. */
    buttons = ~slot(0)[2] & 0xFFFFu;
    if (buttons & 0x4u) {
      if (a_first == 0xFFFFFFFFu) a_first = k;
      a_count++;
      if (!expect_probe || k < 80 || k > 87) bad_a++;
    } else if (expect_probe && k >= 80 && k <= 87) {
      bad_a++;
    }
    if ((buttons & ~0x4u) || (slot(0)[2] >> 16) != 0 || slot(0)[3] != 0x80808080u) other++;
  }
  RESULT[R_A_FIRST] = a_first;
  RESULT[R_A_COUNT] = a_count;
  RESULT[R_OTHER] = other;
  RESULT[R_FRAMES] = k;
  check(7, 4, bad_a, 0);
  check(7, 5, other, 0);
}

/* Reads `count` blocks from `first` into the slots; 1 when every reply is a
   full block reply. */
static int read_blocks(uint32_t step, uint32_t first, uint32_t count) {
  struct maple_list l;
  uint32_t i;
  int ok = 1;
  fill_slots(count);
  maple_begin(&l, list_buf);
  for (i = 0; i < count; i++) {
    uint32_t p[2] = {MAPLE_FN_STORAGE, maple_location(first + i, 0)};
    maple_add(&l, MAPLE_BLOCK_READ, MAPLE_PORT_A_SLOT1, p, 2, slot(i));
  }
  if (!run(&l, step)) return 0;
  for (i = 0; i < count; i++) {
    ok &= check(step, 1, slot(i)[0], maple_header(MAPLE_R_DATA, MAPLE_PORT_A_SLOT1, 0x82));
    ok &= check(step, 2, slot(i)[1], MAPLE_FN_STORAGE);
    ok &= check(step, 3, slot(i)[2], maple_location(first + i, 0));
  }
  return ok;
}

/* Writes `count` blocks from `first`, four phases of 128 bytes each, word w
   of block b being word(b, w); then, when `complete`, the block-write-complete
   command. 1 when every reply is an acknowledge. */
static int write_blocks(uint32_t step, uint32_t first, uint32_t count, uint32_t (*word)(uint32_t, uint32_t, uint32_t),
                        uint32_t arg, int complete) {
  struct maple_list l;
  uint32_t i, n = count * 4;
  int ok = 1;
  fill_slots(n + 1);
  maple_begin(&l, list_buf);
  for (i = 0; i < n; i++) {
    uint32_t b = first + i / 4, phase = i % 4, w;
    uint32_t* p = maple_add(&l, MAPLE_BLOCK_WRITE, MAPLE_PORT_A_SLOT1, 0, 34, slot(i));
    p[0] = MAPLE_FN_STORAGE;
    p[1] = maple_location(b, phase);
    for (w = 0; w < 32; w++) p[2 + w] = word(b, phase * 32 + w, arg);
  }
  if (complete) {
    uint32_t p[2] = {MAPLE_FN_STORAGE, maple_location(first, 0)};
    maple_add(&l, MAPLE_BLOCK_COMPLETE, MAPLE_PORT_A_SLOT1, p, 2, slot(n));
  }
  if (!run(&l, step)) return 0;
  for (i = 0; i < n + (complete ? 1u : 0u); i++)
    ok &= check(step, 1, slot(i)[0], maple_header(MAPLE_R_ACK, MAPLE_PORT_A_SLOT1, 0));
  return ok;
}

static uint32_t counter_word(uint32_t block, uint32_t w, uint32_t runs) {
  return w == 0 ? runs : (runs * 0x9E3779B1u) ^ (w * 0x01000193u) ^ block;
}

/* Steps 8-10: the run counter in block 37: read, write back one more with a
   pattern, complete, read again. */
static void card_counter(void) {
  uint32_t runs, w;
  if (!read_blocks(8, COUNTER_BLOCK, 1)) return;
  runs = slot(0)[3] + 1;
  RESULT[R_RUNS] = runs;
  if (!write_blocks(9, COUNTER_BLOCK, 1, counter_word, runs, 1)) return;
  if (!read_blocks(10, COUNTER_BLOCK, 1)) return;
  for (w = 0; w < 128; w++) check(10, 4, slot(0)[3 + w], counter_word(COUNTER_BLOCK, w, runs));
}

/* Step 11: requests that must be refused, and step 12: the card's screen. */
static void refusals_and_screen(void) {
  static const uint32_t read_256[2] = {MAPLE_FN_STORAGE, 0x00000100u << 8};
  static const uint32_t cond_storage[1] = {MAPLE_FN_STORAGE};
  static const uint32_t media_lcd[1] = {MAPLE_FN_LCD};
  struct maple_list l;
  uint32_t* p;
  uint32_t i;
  fill_slots(8);
  maple_begin(&l, list_buf);
  maple_add(&l, MAPLE_BLOCK_READ, MAPLE_PORT_A_SLOT1, read_256, 2, slot(0));
  p = maple_add(&l, MAPLE_BLOCK_WRITE, MAPLE_PORT_A_SLOT1, 0, 34, slot(1));
  p[0] = MAPLE_FN_STORAGE;
  p[1] = maple_location(3, 4);
  maple_add(&l, MAPLE_GET_CONDITION, MAPLE_PORT_A, cond_storage, 1, slot(2));
  maple_add(&l, 0x20, MAPLE_PORT_A, 0, 0, slot(3));
  maple_add(&l, MAPLE_MEDIA_INFO, MAPLE_PORT_A_SLOT1, media_lcd, 1, slot(4));
  maple_add(&l, MAPLE_RESET, MAPLE_PORT_A, 0, 0, slot(5));
  if (!run(&l, 11)) return;
  check(11, 1, slot(0)[0], maple_header(MAPLE_R_SEND_AGAIN, MAPLE_PORT_A_SLOT1, 0));
  check(11, 2, slot(1)[0], maple_header(MAPLE_R_SEND_AGAIN, MAPLE_PORT_A_SLOT1, 0));
  check(11, 3, slot(2)[0], maple_header(MAPLE_R_NO_FUNCTION, 0x21, 0));
  check(11, 4, slot(3)[0], maple_header(MAPLE_R_UNKNOWN, 0x21, 0));
  check(11, 5, slot(4)[0], maple_header(MAPLE_R_NO_FUNCTION, MAPLE_PORT_A_SLOT1, 0));
  check(11, 6, slot(5)[0], maple_header(MAPLE_R_ACK, 0x21, 0));

  /* The screen: 48 x 32 pixels, a checker with a frame. */
  for (i = 0; i < 48; i++) data_buf[i] = (i < 2 || i > 45) ? 0xFFFFFFFFu : (i & 1 ? 0x80AA5501u : 0x8055AA01u);
  fill_slots(2);
  maple_begin(&l, list_buf);
  p = maple_add(&l, MAPLE_BLOCK_WRITE, MAPLE_PORT_A_SLOT1, 0, 50, slot(0));
  p[0] = MAPLE_FN_LCD;
  p[1] = 0;
  for (i = 0; i < 48; i++) p[2 + i] = data_buf[i];
  p = maple_add(&l, MAPLE_BLOCK_READ, MAPLE_PORT_A_SLOT1, 0, 2, slot(1));
  p[0] = MAPLE_FN_LCD;
  p[1] = 0;
  if (!run(&l, 12)) return;
  check(12, 1, slot(0)[0], maple_header(MAPLE_R_ACK, MAPLE_PORT_A_SLOT1, 0));
  check(12, 2, slot(1)[0], maple_header(MAPLE_R_DATA, MAPLE_PORT_A_SLOT1, 0x32));
  check(12, 3, slot(1)[1], MAPLE_FN_LCD);
  check(12, 4, slot(1)[2], 0);
  for (i = 0; i < 48; i++) check(12, 5, slot(1)[3 + i], data_buf[i]);
}

/* Step 50: the four-port round. The device request to each port's
   controller and both its expansion slots and a condition request to each
   controller, as a game looking for what is plugged in does; then every
   slot that answered as a vibration pack gets its effect and is asked for it
   back. The replies are stored as they came, for the runner to compare
   with what each port holds. */
#define MAPLE_SET_CONDITION 14
#define MAPLE_FN_VIBRATION 0x00010000u

static const uint32_t place_effects[8] = {
    0x00000700u, /* full power, no frequency: the auto-stop duration */
    0x021E0A00u, /* power 2, positive increment 2 at frequency 30 */
    0x000A4300u, /* powers 3 and 4 at frequency 10 */
    0x00143101u, /* the flag, powers 1 and 3 at frequency 20 */
    0x00000700u, 0x021E0A00u, 0x000A4300u, 0x00143101u,
};

static void four_ports(void) {
  const uint32_t fn = MAPLE_FN_CONTROLLER;
  struct maple_list l;
  uint32_t p, u, i, places = 0;
  uint32_t pack_at[8];
  for (i = 0; i < 56; i++) RESULT[R_PORTS + i] = 0;
  fill_slots(16);
  maple_begin(&l, list_buf);
  for (p = 0; p < 4; p++) {
    maple_add(&l, MAPLE_DEVICE_REQUEST, (uint8_t)(p << 6 | MAPLE_PORT_A), 0, 0, slot(p * 4));
    maple_add(&l, MAPLE_DEVICE_REQUEST, (uint8_t)(p << 6 | MAPLE_PORT_A_SLOT1), 0, 0, slot(p * 4 + 1));
    maple_add(&l, MAPLE_DEVICE_REQUEST, (uint8_t)(p << 6 | MAPLE_PORT_A_SLOT2), 0, 0, slot(p * 4 + 2));
    maple_add(&l, MAPLE_GET_CONDITION, (uint8_t)(p << 6 | MAPLE_PORT_A), &fn, 1, slot(p * 4 + 3));
  }
  if (!run(&l, 50)) return;
  for (i = 0; i < 16; i++) {
    RESULT[R_PORTS + 2 * i] = slot(i)[0];
    RESULT[R_PORTS + 2 * i + 1] = slot(i)[1];
  }
  for (p = 0; p < 4; p++)
    for (u = 1; u <= 2; u++)
      if (maple_code(slot(p * 4 + u)) == MAPLE_R_STATUS && slot(p * 4 + u)[1] == MAPLE_FN_VIBRATION)
        pack_at[places++] = p * 2 + u - 1;
  if (!places) return;
  fill_slots(places * 2);
  maple_begin(&l, list_buf);
  for (i = 0; i < places; i++) {
    const uint8_t to = (uint8_t)(pack_at[i] / 2 << 6 | (pack_at[i] % 2 + 1));
    const uint32_t set[2] = {MAPLE_FN_VIBRATION, place_effects[pack_at[i]]};
    const uint32_t get[1] = {MAPLE_FN_VIBRATION};
    maple_add(&l, MAPLE_SET_CONDITION, to, set, 2, slot(2 * i));
    maple_add(&l, MAPLE_GET_CONDITION, to, get, 1, slot(2 * i + 1));
  }
  if (!run(&l, 51)) return;
  for (i = 0; i < places; i++) {
    RESULT[R_RUMBLE + 3 * pack_at[i]] = slot(2 * i)[0];
    RESULT[R_RUMBLE + 3 * pack_at[i] + 1] = slot(2 * i + 1)[0];
    RESULT[R_RUMBLE + 3 * pack_at[i] + 2] = slot(2 * i + 1)[2];
  }
}

static uint32_t generation_word(uint32_t block, uint32_t w, uint32_t gen) {
  (void)block;
  (void)w;
  return gen;
}

/* The generation on the card: every word of blocks 0-199 alike; 1 when so. */
static int card_generation(uint32_t step, uint32_t* gen) {
  uint32_t b, w;
  int ok = 1;
  for (b = 0; b < LOOP_BLOCKS; b += BLOCKS_PER_LIST) {
    if (!read_blocks(step, b, BLOCKS_PER_LIST)) return 0;
    if (b == 0) *gen = slot(0)[3];
    for (w = 0; w < BLOCKS_PER_LIST * 128; w++) ok &= check(step, 4, slot(w / 128)[3 + w % 128], *gen);
  }
  return ok;
}

/* Step 20: the save loop. Each generation fills blocks 0-199 with its
   number, then asks for the card to be written out. */
static void save_loop(uint32_t generations) {
  uint32_t gen = 0, done = 0, b;
  if (!card_generation(20, &gen)) return;
  RESULT[R_GEN] = gen;
  while (generations == 0 || done < generations) {
    gen++;
    for (b = 0; b < LOOP_BLOCKS; b += BLOCKS_PER_LIST)
      if (!write_blocks(21, b, BLOCKS_PER_LIST, generation_word, gen, b + BLOCKS_PER_LIST == LOOP_BLOCKS)) return;
    RESULT[R_GEN] = gen;
    done++;
  }
}

#define HOLLY_NRM_VBLANK_IN 0x8u
#define WATCH_MAX_FRAMES 100000u
#define WATCH_LOG 16u

/* Waits for vblank-in (bounded, so a display that never raises it cannot
   hang the program) and clears it. */
static void wait_vblank(void) {
  uint32_t polls;
  for (polls = 0; polls < 1000000u && !(HOLLY_ISTNRM & HOLLY_NRM_VBLANK_IN); polls++) {
  }
  HOLLY_ISTNRM = HOLLY_NRM_VBLANK_IN;
}

/* The watch of one more port: every change of the condition's button and
   trigger word goes into the log with the buttons active high and the
   triggers where the reply has them (right bits 16-23, left 24-31), the
   first 16 of them; then every reading with the right stick off the centre
   (a mouse moves it by the motion between two readings) as the reply's
   right stick half-word, the first 6 of them. Laid out from `at`: changes,
   the log, the number of off-centre readings, their log. */
#define WATCH_CHANGES 0
#define WATCH_ENTRIES 1
#define WATCH_MOVED 17
#define WATCH_MOVES 18
#define WATCH_MOVE_LOG 6u

struct watch_port {
  uint32_t at, last;
};

static void watch_clear(struct watch_port* w, uint32_t at) {
  uint32_t i;
  w->at = at;
  w->last = 0;
  for (i = 0; i < 24; i++) RESULT[at + i] = 0;
}

static void watch_note(struct watch_port* w, const uint32_t* r) {
  volatile uint32_t* out = RESULT + w->at;
  uint32_t now, stick;
  if (maple_code(r) != MAPLE_R_DATA) return; /* absent until its device answers */
  now = (~r[2] & 0xFFFFu) | (r[2] & 0xFFFF0000u);
  if (now != w->last) {
    if (out[WATCH_CHANGES] < WATCH_LOG) out[WATCH_ENTRIES + out[WATCH_CHANGES]] = now;
    out[WATCH_CHANGES]++;
    w->last = now;
  }
  stick = r[3] >> 16;
  if (stick != 0x8080u) {
    if (out[WATCH_MOVED] < WATCH_MOVE_LOG) out[WATCH_MOVES + out[WATCH_MOVED]] = stick;
    out[WATCH_MOVED]++;
  }
}

/* Step 40: the button watch. Once per vblank a condition request to port A
   (and to ports B and C when `more`); every change of port A's buttons goes
   into the log as frame (low 16 bits) << 16 | buttons (buttons active
   high), the first 16 of them. Runs `frames` frames (0 means 1, at most
   100000), or ends at the frame where B shows on port A, the runner's way to
   stop it early. */
static void button_watch(uint32_t frames, uint32_t more) {
  const uint32_t fn = MAPLE_FN_CONTROLLER;
  struct watch_port ports[2];
  uint32_t f, last = 0, changes = 0;
  if (frames == 0) frames = 1;
  if (frames > WATCH_MAX_FRAMES) frames = WATCH_MAX_FRAMES;
  for (f = 0; f < WATCH_LOG; f++) RESULT[R_LOG + f] = 0;
  RESULT[R_CHANGES] = 0;
  if (more) {
    watch_clear(&ports[0], R_WATCH_B);
    watch_clear(&ports[1], R_WATCH_C);
  }
  for (f = 0; f < frames; f++) {
    struct maple_list l;
    uint32_t buttons;
    wait_vblank();
    fill_slots(3);
    maple_begin(&l, list_buf);
    maple_add(&l, MAPLE_GET_CONDITION, MAPLE_PORT_A, &fn, 1, slot(0));
    if (more) {
      maple_add(&l, MAPLE_GET_CONDITION, MAPLE_PORT_B, &fn, 1, slot(1));
      maple_add(&l, MAPLE_GET_CONDITION, (uint8_t)(2u << 6 | MAPLE_PORT_A), &fn, 1, slot(2));
    }
    if (!run(&l, 40)) return;
    if (!check(40, 1, slot(0)[0], maple_header(MAPLE_R_DATA, 0x21, 3))) return;
    if (!check(40, 2, slot(0)[1], MAPLE_FN_CONTROLLER)) return;
    if (more) {
      watch_note(&ports[0], slot(1));
      watch_note(&ports[1], slot(2));
    }
    buttons = ~slot(0)[2] & 0xFFFFu;
    if (buttons != last) {
      if (changes < WATCH_LOG) RESULT[R_LOG + changes] = f << 16 | buttons;
      changes++;
      RESULT[R_CHANGES] = changes;
      last = buttons;
    }
    RESULT[R_FRAMES] = f + 1;
    if (buttons & 0x2u) return;
  }
}

void maple_main(void) {
  const uint32_t mode = PARAMS[0];
  uint32_t gen = 0, i;
  for (i = 0; i < 8; i++) RESULT[i] = 0;
  fail_step = 0;
  fail_check = 0;
  if (mode == 0) {
    devices();
    media_info();
    conditions(PARAMS[1]);
    card_counter();
    refusals_and_screen();
    if (PARAMS[4] == 1) four_ports();
  } else if (mode == 1) {
    save_loop(PARAMS[2]);
  } else if (mode == 2) {
    if (card_generation(30, &gen)) RESULT[R_GEN] = gen;
  } else if (mode == 3) {
    button_watch(PARAMS[3], PARAMS[4]);
  } else {
    check(99, 0, mode, 0);
  }
  RESULT[R_STATUS] = fail_step ? 0xBAD00000u | fail_step << 8 | fail_check : 0x600D600Du;
}
