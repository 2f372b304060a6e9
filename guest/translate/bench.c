/* A CPU benchmark: integer work in loops, calls and memory, with one
   checksum word as its result. */
#include <stddef.h>
#include <stdint.h>

#include "program.h"

#ifndef BENCH_ROUNDS
#define BENCH_ROUNDS 40
#endif

static uint32_t table[256];
static uint8_t data[4096];

static void make_table(void) {
  for (uint32_t i = 0; i < 256; ++i) {
    /* The reflected CRC-32 remainder of one byte value: eight shifts, with the polynomial folded
       in whenever a 1 falls off the low end. The mask 0u - (c & 1u) is all ones or zero, so no
       branch is needed. */
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    table[i] = c;
  }
}

/* Needs make_table first. The result is not inverted at the end, unlike crc32 in calc.c; n = 0
   gives c back. */
static uint32_t crc(const uint8_t* p, uint32_t n, uint32_t c) {
  while (n--) c = table[(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

static uint32_t mix(uint32_t h, uint32_t v) {
  h ^= v;
  h *= 0x01000193u;
  return (h << 5) | (h >> 27);
}

static uint32_t matrix(uint32_t seed) {
  int32_t a[8][8], b[8][8];
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      seed = seed * 1664525u + 1013904223u;
      a[i][j] = (int32_t)(seed >> 20) - 2048;
      b[j][i] = (int32_t)(seed & 0xFFF) - 2048;
    }
  uint32_t h = 0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      int32_t s = 0;
      /* Both factors lie in -2048..2047, so eight products reach at most 33554432 and cannot
         overflow. */
      for (int k = 0; k < 8; ++k) s += a[i][k] * b[k][j];
      h = mix(h, (uint32_t)s);
    }
  return h;
}

uint32_t program_main(uint32_t* r) {
  const uint32_t rounds = BENCH_ROUNDS;
  make_table();
  uint32_t h = 0;
  for (uint32_t round = 0; round < rounds; ++round) {
    for (uint32_t i = 0; i < sizeof data; ++i) data[i] = (uint8_t)(i * 131u + round);
    h = mix(h, crc(data, sizeof data, 0xFFFFFFFFu));
    /* Seeding with h makes each round depend on all before it. */
    h = mix(h, matrix(h));
  }
  r[0] = h;
  return h;
}
