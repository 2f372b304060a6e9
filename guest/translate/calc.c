/* Integer test routines whose result words the translated code, the
   interpreter, qemu-sh4 and the host build must all agree on. */
#include <stddef.h>
#include <stdint.h>

#include "program.h"

/* Defined here because gcc may emit calls to memset and memcpy even where the source has none, and
   a bare-metal program has no C library to supply them. */
void* memset(void* d, int c, size_t n) {
  unsigned char* p = (unsigned char*)d;
  while (n--) *p++ = (unsigned char)c;
  return d;
}
void* memcpy(void* d, const void* s, size_t n) {
  unsigned char* p = (unsigned char*)d;
  const unsigned char* q = (const unsigned char*)s;
  while (n--) *p++ = *q++;
  return d;
}

static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* Counts the primes below limit; sieve(2000) gives 303. The limit may not exceed 2048, the size of
   the mark array. */
static uint32_t sieve(uint32_t limit) {
  static uint8_t composite[2048];
  uint32_t count = 0;
  /* The array is static and keeps the marks of an earlier call, so it is cleared on each entry. */
  memset(composite, 0, sizeof composite);
  for (uint32_t i = 2; i < limit; ++i) {
    if (composite[i]) continue;
    ++count;
    /* Starting at i * i is enough: smaller multiples of i have a smaller prime factor and are
       already marked. */
    for (uint32_t j = i * i; j < limit; j += i) composite[j] = 1;
  }
  return count;
}

static uint32_t crc32(const uint8_t* p, uint32_t n) {
  uint32_t c = 0xFFFFFFFFu;
  while (n--) {
    c ^= *p++;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

/* Returns nonzero when the first value must stand before the second. A strict comparison keeps
   equal values in place and ends the inner loop of the sort. */
typedef int (*cmp_fn)(int32_t, int32_t);
static int less_signed(int32_t a, int32_t b) { return a < b; }
static int greater_unsigned(int32_t a, int32_t b) { return (uint32_t)a > (uint32_t)b; }

static uint32_t sort_checksum(cmp_fn before, uint32_t seed) {
  int32_t v[40];
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = (int32_t)seed;
  }
  for (int i = 1; i < 40; ++i) {
    int32_t x = v[i];
    int j = i - 1;
    /* j >= 0 is tested first, so v[-1] is never read when x belongs at the front. */
    while (j >= 0 && before(x, v[j])) {
      v[j + 1] = v[j];
      --j;
    }
    v[j + 1] = x;
  }
  uint32_t h = 0;
  /* Multiplying by 31 before each addition makes the result depend on the order of the values, not
     just on their sum. */
  for (int i = 0; i < 40; ++i) h = h * 31u + (uint32_t)v[i];
  return h;
}

static uint32_t machine(const uint8_t* s, int n) {
  uint32_t acc = 7;
  for (int i = 0; i < n; ++i) {
    switch (s[i] % 9) {
      case 0: acc += 3; break;
      case 1: acc ^= 0x55u; break;
      case 2: acc *= 5u; break;
      case 3: acc -= 11u; break;
      case 4: acc = (acc << 3) | (acc >> 29); break;
      case 5: acc += (uint32_t)i * 7u; break;
      case 6: acc = ~acc; break;
      case 7: acc >>= 1; break;
      default: acc += 0x1234u; break;
    }
  }
  return acc;
}

static uint32_t wide_math(uint32_t seed) {
  uint64_t a = ((uint64_t)seed << 20) ^ 0x123456789ull;
  uint64_t b = 0x9E3779B97F4A7C15ull;
  uint64_t p = a * b;
  uint64_t q = p / 0x10001u + p % 977u;
  /* q is below 2^48 plus a small remainder, so its top bit is clear. Flipping that bit makes the
     signed value negative, and the shift then has to bring in copies of the sign. */
  int64_t s = (int64_t)(q ^ 0x8000000000000000ull) >> 7;
  return (uint32_t)(q >> 13) ^ (uint32_t)s ^ (uint32_t)(s >> 32);
}

static uint32_t divisions(void) {
  uint32_t h = 0;
  for (int32_t i = -50; i < 50; i += 3) {
    /* i % 7 takes the sign of i and lies in -6..6, so d lies in 2..14 and is never zero. For i =
       -50 the remainder is -1 and d is 7, giving quotient -7 and remainder -1. */
    int32_t d = (i % 7) + 8;
    h = h * 33u + (uint32_t)(i / d) + (uint32_t)(i % d) * 17u;
    h ^= (uint32_t)(i * 1000003) / (uint32_t)(d + 100);
  }
  return h;
}

static uint32_t bits(uint32_t x) {
  uint32_t pop = 0, y = x;
  while (y) {
    /* Clears the lowest set bit, so the loop runs once per set bit and not at all for 0. */
    y &= y - 1;
    ++pop;
  }
  uint32_t rot = (x << 7) | (x >> 25);
  uint32_t swapped = (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
  int32_t sx = (int32_t)x;
  /* The masks keep both shift counts below 32. sx shifts in copies of the sign bit where x shifts
     in zeros. */
  return pop ^ rot ^ swapped ^ (uint32_t)(sx >> (pop & 31)) ^ (x >> (pop & 15));
}

/* One step of the walk as a call of its own: a small leaf, as games call
   their tiny helpers. */
static __attribute__((noinline)) uint32_t collatz_step(uint32_t n) { return (n & 1) ? 3 * n + 1 : n / 2; }

/* Needs n of at least 1, since 0 steps to 0 and never reaches 1. Starting from 27 takes 111 steps. */
static __attribute__((noinline)) uint32_t collatz(uint32_t n) {
  uint32_t steps = 0;
  while (n != 1) {
    n = collatz_step(n);
    ++steps;
  }
  return steps;
}

static uint32_t dot16(void) {
  int16_t a[24], b[24];
  for (int i = 0; i < 24; ++i) {
    /* Both series fit 16 bits: a climbs from -9000 to 19451 and b falls from 7000 to -7053, so the
       products have mixed signs. */
    a[i] = (int16_t)(i * 1237 - 9000);
    b[i] = (int16_t)(7000 - i * 611);
  }
  int32_t s = 0;
  for (int i = 0; i < 24; ++i) s += a[i] * b[i];
  return (uint32_t)s;
}

static uint32_t bytes_and_halves(void) {
  uint8_t buf[32];
  for (int i = 0; i < 32; ++i) buf[i] = (uint8_t)(i * 37 + 200);
  int32_t sum = 0;
  /* Sign extension matters here: buf[0] is 200 and counts as -56. */
  for (int i = 0; i < 32; ++i) sum += (int8_t)buf[i];
  const int16_t* h = (const int16_t*)(const void*)buf;
  for (int i = 0; i < 16; ++i) sum += h[i];
  return (uint32_t)sum;
}

uint32_t program_main(uint32_t* r) {
  uint8_t text[64];
  /* Only the low 8 bits are kept: i = 15 gives 271, stored as 15. */
  for (int i = 0; i < 64; ++i) text[i] = (uint8_t)(i * i + 3 * i + 1);
  r[0] = fib(20);
  r[1] = sieve(2000);
  r[2] = crc32(text, 64);
  r[3] = sort_checksum(less_signed, 17);
  r[4] = sort_checksum(greater_unsigned, 99);
  r[5] = machine(text, 64);
  r[6] = wide_math(0xDEADBEEFu);
  r[7] = divisions();
  r[8] = bits(0x80F0C031u);
  r[9] = collatz(27);
  r[10] = dot16();
  r[11] = bytes_and_halves();
  return r[0];
}
