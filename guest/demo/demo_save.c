/* The demo's save on the memory card (demo_save.h). */
#include "demo_save.h"

#include "../maple/maple_dma.h"

/* Keeps one record on the memory card in slot 1 of port A: a mark, a version, the run, a count,
   the values and a checksum over all the words before it. Loading reads the block and tests mark,
   checksum, version and count in that order before it hands anything out; storing builds the same
   record and sends it as a block write and a completion in one Maple list. Both share the list and
   reply buffers, so a call overwrites the replies of the one before. */
int demo_print(const char* format, ...);

static uint32_t list_buf[64] __attribute__((aligned(32)));
static uint32_t reply[2][136] __attribute__((aligned(32)));

/* FNV-1a taken byte by byte, lowest byte of each word first, so 0x11223344 goes in as 44, 33, 22,
   11. */
static uint32_t checksum(const uint32_t* words, uint32_t n) {
  uint32_t h = 0x811C9DC5u;
  for (uint32_t i = 0; i < n; i++)
    for (uint32_t b = 0; b < 4; b++) {
      h ^= words[i] >> (8 * b) & 0xFFu;
      h *= 0x01000193u;
    }
  return h;
}

/* The values as "v0,v1,..." in decimal, into out (room for 8 * 11 bytes). */
static const char* value_list(char* out, const uint32_t* values, uint32_t n) {
  char* p = out;
  for (uint32_t i = 0; i < n; i++) {
    char digits[10];
    uint32_t v = values[i], k = 0;
    if (i) *p++ = ',';
    /* Digits come out lowest first and are copied back in reverse: 111 % 10 first, the leading
       digit last. Testing v after the division lets a value of 0 still give "0". */
    do {
      digits[k++] = (char)('0' + v % 10);
      v /= 10;
    } while (v);
    while (k) *p++ = digits[--k];
  }
  *p = 0;
  return out;
}

/* Returns -1 when the card gave no block, 0 when it holds no usable save, else the number of
   values copied; run and values are written only in that last case. */
int demo_save_load(uint32_t* run, uint32_t* values, uint32_t max) {
  struct maple_list l;
  uint32_t p[2] = {MAPLE_FN_STORAGE, maple_location(DEMO_SAVE_BLOCK, 0)};
  uint32_t rec[DEMO_SAVE_WORDS];
  char list[DEMO_SAVE_MAX_VALUES * 11 + 1];
  maple_begin(&l, list_buf);
  maple_add(&l, MAPLE_BLOCK_READ, MAPLE_PORT_A_SLOT1, p, 2, reply[0]);
  /* 0x82 is 130 words: function, location and the block's 128 data words, which is why the record
     starts at reply word 3. */
  if (!maple_run(&l) || maple_code(reply[0]) != MAPLE_R_DATA || maple_words(reply[0]) != 0x82) return -1;
  for (uint32_t i = 0; i < DEMO_SAVE_WORDS; i++) rec[i] = reply[0][3 + i];
  if (rec[0] != DEMO_SAVE_MARK) {
    demo_print("[DEMO] save: no save on the card\n");
    return 0;
  }
  const uint32_t want = checksum(rec, DEMO_SAVE_CHECKSUM_WORD);
  if (rec[DEMO_SAVE_CHECKSUM_WORD] != want) {
    demo_print("[DEMO] save: the save on the card is damaged (checksum 0x%08X, want 0x%08X), not used\n",
               rec[DEMO_SAVE_CHECKSUM_WORD], want);
    return 0;
  }
  /* The count must be bounded here, since value_list below walks rec[3] values into a buffer sized
     for DEMO_SAVE_MAX_VALUES, whatever max is. */
  if (rec[1] != DEMO_SAVE_VERSION || rec[3] > DEMO_SAVE_MAX_VALUES) {
    demo_print("[DEMO] save: the save on the card is version %u with %u values, not ours, not used\n", rec[1], rec[3]);
    return 0;
  }
  const uint32_t n = rec[3] < max ? rec[3] : max;
  for (uint32_t i = 0; i < n; i++) values[i] = rec[4 + i];
  *run = rec[2];
  demo_print("[DEMO] save: loaded the save of run %u, values %s\n", rec[2], value_list(list, rec + 4, rec[3]));
  return (int)n;
}

int demo_save_store(uint32_t run, const uint32_t* values, uint32_t n) {
  struct maple_list l;
  uint32_t p[2] = {MAPLE_FN_STORAGE, maple_location(DEMO_SAVE_BLOCK, 0)};
  uint32_t rec[DEMO_SAVE_WORDS];
  char list[DEMO_SAVE_MAX_VALUES * 11 + 1];
  uint32_t* w;
  if (n > DEMO_SAVE_MAX_VALUES) n = DEMO_SAVE_MAX_VALUES;
  rec[0] = DEMO_SAVE_MARK;
  rec[1] = DEMO_SAVE_VERSION;
  rec[2] = run;
  rec[3] = n;
  /* Unused values are zeroed because the checksum covers them too. */
  for (uint32_t i = 0; i < DEMO_SAVE_MAX_VALUES; i++) rec[4 + i] = i < n ? values[i] : 0;
  rec[DEMO_SAVE_CHECKSUM_WORD] = checksum(rec, DEMO_SAVE_CHECKSUM_WORD);
  /* the first of the block's four phases holds the record, the rest of it zero */
  maple_begin(&l, list_buf);
  /* 34 words: function, location and 32 words of data. */
  w = maple_add(&l, MAPLE_BLOCK_WRITE, MAPLE_PORT_A_SLOT1, 0, 34, reply[0]);
  w[0] = MAPLE_FN_STORAGE;
  w[1] = maple_location(DEMO_SAVE_BLOCK, 0);
  for (uint32_t i = 0; i < 32; i++) w[2 + i] = i < DEMO_SAVE_WORDS ? rec[i] : 0;
  maple_add(&l, MAPLE_BLOCK_COMPLETE, MAPLE_PORT_A_SLOT1, p, 2, reply[1]);
  if (!maple_run(&l) || maple_code(reply[0]) != MAPLE_R_ACK || maple_code(reply[1]) != MAPLE_R_ACK) return 0;
  demo_print("[DEMO] save: wrote the save of run %u, values %s\n", run, value_list(list, rec + 4, n));
  return 1;
}
