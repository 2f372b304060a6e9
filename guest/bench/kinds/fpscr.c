/* Code that switches FPSCR, beside the integer division a game's mixed code
   does: double-precision sections between single-precision ones (gcc's -m4
   code writes FPSCR.PR around each), and 64-bit register pair moves (SZ
   toggled by FSCHG). The divisions go through libgcc's helpers; Debian's SH-4
   libgcc has the integer-only forms (__sdivsi3_i4i, __udivsi3_i4i: DIV1
   sequences, no FPU). */
#include "kinds.h"

static BK_NOINLINE int32_t idiv(int32_t a, int32_t b) { return a / b; }
static BK_NOINLINE uint32_t udiv(uint32_t a, uint32_t b) { return a / b + a % b; }

/* Single precision, then double precision, in one loop. */
static BK_NOINLINE uint32_t mixed(uint32_t seed, uint32_t n) {
  float fs = 0.0f;
  double ds = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float f = (float)(int32_t)(seed >> 20) * 0.125f;
    fs = fs * 0.5f + f;
    ds = ds * 0.25 + (double)(seed >> 12) / 3.0;
    if (fs > 1000.0f) fs -= 1000.0f;
  }
  return (uint32_t)(int32_t)fs ^ (uint32_t)(int32_t)(ds * 8.0);
}

/* Copies 8-byte items with 64-bit FPU moves (FSCHG around the loop). */
static BK_NOINLINE void copy_pairs(uint64_t* d, const uint64_t* s, uint32_t n) {
#if defined(__sh__)
  __asm__ volatile(
      "sts fpscr,r1\n"
      "mov.l 2f,r2\n"
      "and r1,r2\n"
      "lds r2,fpscr\n"
      "fschg\n"
      "1:\n"
      "fmov @%1+,dr0\n"
      "dt %2\n"
      "fmov dr0,@%0\n"
      "bf/s 1b\n"
      "add #8,%0\n"
      "lds r1,fpscr\n"
      "bra 3f\n"
      "nop\n"
      ".align 2\n"
      "2: .long 0xFFE7FFFF\n"
      "3:\n"
      : "+r"(d), "+r"(s), "+r"(n)
      :
      : "r1", "r2", "fr0", "fr1", "memory", "t");
#else
  while (n--) *d++ = *s++;
#endif
}

static uint64_t pa[64] __attribute__((aligned(8))), pb[64] __attribute__((aligned(8)));

uint32_t program_main(uint32_t* r) {
  uint32_t q = 0, m = 0, p = 0;
  for (uint32_t round = 0; round < BENCH_ROUNDS; ++round) {
    for (int32_t i = 1; i < 200; ++i) {
      q = bk_mix(q, (uint32_t)idiv((int32_t)(round * 7919u) - 100000 * i, i * 3 - 301));
      q = bk_mix(q, udiv(0xFFFFFFFFu - round * (uint32_t)i, (uint32_t)i * 13u));
    }
    m = bk_mix(m, mixed(round, 100));
    for (uint32_t i = 0; i < 64; ++i) pa[i] = ((uint64_t)(i + round) << 32) | (i * 3u);
    copy_pairs(pb, pa, 64);
    for (uint32_t i = 0; i < 64; ++i) p = bk_mix(p, (uint32_t)pb[i] ^ (uint32_t)(pb[i] >> 32));
  }
  r[0] = q;
  r[1] = m;
  r[2] = p;
  return q;
}
