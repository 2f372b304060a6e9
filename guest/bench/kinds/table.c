/* Integer table lookups and bit manipulation: CRC-32 by table, FNV-1a,
   an open-addressed hash table, bit counts and bit reversal. */
#include "kinds.h"

/* Each round checksums a fresh 2048-byte buffer with CRC-32 and FNV-1a, counts and reverses the
   bits of 512 numbers, and fills and searches a hash table. The CRC table must be built before the
   first round, as crc32 only reads it. */
static uint32_t crc_table[256];
static uint8_t data[2048];
static uint32_t keys[256];
static uint32_t slots[512];

static void make_crc_table(void) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    /* The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
       is applied without a branch. */
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    crc_table[i] = c;
  }
}

static BK_NOINLINE uint32_t crc32(const uint8_t* p, uint32_t n) {
  uint32_t c = 0xFFFFFFFFu;
  while (n--) c = crc_table[(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}

static BK_NOINLINE uint32_t fnv1a(const uint8_t* p, uint32_t n) {
  uint32_t h = 0x811C9DC5u;
  while (n--) h = (h ^ *p++) * 0x01000193u;
  return h;
}

static uint32_t popcount(uint32_t v) {
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  v = (v + (v >> 4)) & 0x0F0F0F0Fu;
  /* The multiply sums the four byte counts into the top byte. For 0xFF the steps above give 0xAA,
     0x44 and 8, so the result is 8. */
  return (v * 0x01010101u) >> 24;
}

static uint32_t reverse(uint32_t v) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
  return (v >> 16) | (v << 16);
}

/* Inserts the keys into the table, then counts the lookups that find them
   and the probes taken. An empty slot holds kEmpty, which no key is. */
enum { kEmpty = 0x7FFFFFFF };

static BK_NOINLINE uint32_t hash_round(uint32_t seed) {
  for (uint32_t i = 0; i < 512; ++i) slots[i] = kEmpty;
  for (uint32_t i = 0; i < 256; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    keys[i] = (seed | 1u) & ~2u; /* bit 1 clear: never kEmpty */
  }
  uint32_t probes = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    /* The top 9 bits of the product give a slot from 0 to 511. With 256 keys an empty slot always
       remains, so probing ends. */
    uint32_t s = (keys[i] * 0x9E3779B1u) >> 23;
    while (slots[s] != kEmpty && slots[s] != keys[i]) s = (s + 1) & 511u;
    slots[s] = keys[i];
  }
  uint32_t found = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    /* 37 is odd, so each key index comes up once. Where i has bit 3 set, setting bit 1 makes a key
       that was never inserted, so 128 lookups hit and 128 miss. */
    const uint32_t k = keys[(i * 37u) & 255u] ^ (i & 8u ? 2u : 0u);
    uint32_t s = (k * 0x9E3779B1u) >> 23;
    while (slots[s] != kEmpty) {
      ++probes;
      if (slots[s] == k) {
        ++found;
        break;
      }
      s = (s + 1) & 511u;
    }
  }
  return (found << 16) ^ probes;
}

uint32_t program_main(uint32_t* r) {
  make_crc_table();
  uint32_t c = 0, f = 0, b = 0, h = 0;
  for (uint32_t round = 0; round < BENCH_ROUNDS; ++round) {
    for (uint32_t i = 0; i < sizeof data; ++i) data[i] = (uint8_t)(i * 131u + round * 7u);
    c = bk_mix(c, crc32(data, sizeof data));
    f = bk_mix(f, fnv1a(data, sizeof data));
    for (uint32_t i = 0; i < 512; ++i) {
      const uint32_t v = i * 0x9E3779B9u + round;
      b = bk_mix(b, popcount(v) ^ reverse(v));
    }
    h = bk_mix(h, hash_round(round + 0x1234567u));
  }
  r[0] = c;
  r[1] = f;
  r[2] = b;
  r[3] = h;
  return c;
}
