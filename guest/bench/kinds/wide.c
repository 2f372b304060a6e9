/* 64-bit arithmetic, which gcc builds for SH-4 through libgcc's helpers:
   division and remainder, variable shifts, multiplies and compares, as in
   32.32 fixed point and 64-bit time stamps. */
#include "kinds.h"

static BK_NOINLINE uint64_t fx_mul(uint64_t a, uint64_t b) {
  /* 32.32 by 32.32, the middle 64 bits of the product */
  const uint64_t ah = a >> 32, al = a & 0xFFFFFFFFu, bh = b >> 32, bl = b & 0xFFFFFFFFu;
  return (ah * bh << 32) + ah * bl + al * bh + (al * bl >> 32);
}

static BK_NOINLINE uint64_t fx_div(uint64_t a, uint64_t b) { return b ? (a / b) << 16 : ~0ull; }

static BK_NOINLINE int64_t sdiv(int64_t a, int64_t b) { return b ? a / b + a % b : 0; }

static BK_NOINLINE uint64_t shifts(uint64_t v, uint32_t n) {
  return (v << (n & 63u)) ^ (v >> ((n * 3u) & 63u)) ^ (uint64_t)((int64_t)v >> (n & 31u));
}

uint32_t program_main(uint32_t* r) {
  uint64_t a = 0, b = 0, c = 0, d = 0;
  for (uint32_t round = 0; round < BENCH_ROUNDS; ++round) {
    uint64_t x = 0x0123456789ABCDEFull + round;
    for (uint32_t i = 1; i <= 200; ++i) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      a += fx_mul(x >> 8, (uint64_t)i << 30);
      b ^= fx_div(x, (x >> 40) + i);
      c += (uint64_t)sdiv((int64_t)x, (int64_t)i * 977 - 50000);
      d ^= shifts(x, i);
      if ((int64_t)x < (int64_t)d) d += i;
    }
  }
  r[0] = (uint32_t)a;
  r[1] = (uint32_t)(a >> 32);
  r[2] = (uint32_t)b;
  r[3] = (uint32_t)(b >> 32);
  r[4] = (uint32_t)c;
  r[5] = (uint32_t)(c >> 32);
  r[6] = (uint32_t)d;
  r[7] = (uint32_t)(d >> 32);
  return r[0];
}
