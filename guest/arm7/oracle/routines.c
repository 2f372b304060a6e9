/* The routines themselves, and their table. */
#include "routines.h"

/* Values that reach the edges: zero, one, signs, carries. */
static const uint32_t kValues[] = {
    0u,          1u,          2u,          3u,          7u,          0x7Fu,       0x80u,
    0xFFu,       0x100u,      0x7FFFu,     0x8000u,     0xFFFFu,     0x12345678u, 0x7FFFFFFFu,
    0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xDEADBEEFu, 0x55AA55AAu,
};
#define NVALUES (sizeof kValues / sizeof kValues[0])

/* Keeps the compiler from folding the table into constants. */
static uint32_t value(uint32_t i) {
  const volatile uint32_t* v = kValues;
  while (i >= NVALUES) i -= NVALUES; /* no modulo: it becomes a long multiply */
  return v[i];
}

/* Seven values of a by ten of b, at seven words each, make 490 words; the total must stay within
   the 1024-word buffer the callers pass. */
static uint32_t t_arith(uint32_t* out) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < NVALUES; i += 3) {
    for (uint32_t j = 0; j < NVALUES; j += 2) {
      const uint32_t a = value(i), b = value(j);
      const int32_t sa = (int32_t)a, sb = (int32_t)b;
      uint32_t flags = 0;
      flags |= (a < b) << 0;
      flags |= (sa < sb) << 1;
      flags |= (a + b < a) << 2;                        /* carry out */
      /* Overflow needs operands of equal sign and a sum of the other sign, which leaves bit 31
         set. For a = 0x80000001 and b = 0x80000000 the sum wraps to 1, so this bit and the carry
         are both set. */
      flags |= ((~(a ^ b) & (a ^ (a + b))) >> 31) << 3; /* signed overflow */
      flags |= (a == b) << 4;
      flags |= (a >= b) << 5;
      flags |= (sa >= sb) << 6;
      out[n++] = a + b;
      out[n++] = a - b;
      out[n++] = b - a;
      out[n++] = (a & b) ^ (a | ~b);
      out[n++] = a & ~b;
      out[n++] = flags;
      out[n++] = sa < sb ? a : b;
    }
  }
  return n;
}

/* A count of 0 is split off because x << 32 is undefined in C. */
static uint32_t ror(uint32_t x, uint32_t k) { return k == 0 ? x : (x >> k) | (x << (32 - k)); }

static uint32_t t_shifts(uint32_t* out) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < NVALUES; i += 2) {
    const uint32_t a = value(i);
    for (uint32_t k = 0; k < 32; k += 5) {
      out[n++] = a << k;
      out[n++] = a >> k;
      out[n++] = (uint32_t)((int32_t)a >> k);
      out[n++] = ror(a, k);
    }
    out[n++] = a << 1 | a >> 31;
    out[n++] = (a << 4) + (a >> 28) + value(i + 1);
    /* Spreads the two low bytes over two halfwords: 0x12345678 gives 0x00560078. */
    out[n++] = (a & 0xFF) | ((a >> 8) & 0xFF) << 16;
  }
  return n;
}

static uint32_t t_multiply(uint32_t* out) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < NVALUES; ++i) {
    const uint32_t a = value(i), b = value(i * 7 + 3), c = value(i + 5);
    out[n++] = a * b;
    out[n++] = a * b + c;
    out[n++] = a * a - c;
    out[n++] = a * 10u;
    out[n++] = a * 0x01010101u;
    /* Both factors are cut to 16 bits, so the product fits in 32: the largest is 0xFFFF * 0xFFFF =
       0xFFFE0001. */
    out[n++] = (a & 0xFFFF) * (b & 0xFFFF);
  }
  return n;
}

/* Division by shift and subtract. */
static uint32_t udivmod(uint32_t num, uint32_t den, uint32_t* rem) {
  uint32_t q = 0, r = 0;
  /* A zero divisor gives an all-ones quotient and hands the dividend back as the remainder. */
  if (den == 0) {
    *rem = num;
    return 0xFFFFFFFFu;
  }
  /* Brings down one bit of num at a time and keeps r < den after each pass. Before the last shift
     r holds at most 31 bits, so no bit is lost even for a divisor near 2^32. For 7 / 3 the last
     three passes leave r = 1, 0, 1 and q = 2. */
  for (int bit = 31; bit >= 0; --bit) {
    r = (r << 1) | ((num >> bit) & 1);
    if (r >= den) {
      r -= den;
      q |= 1u << bit;
    }
  }
  *rem = r;
  return q;
}

static uint32_t gcd(uint32_t a, uint32_t b) {
  /* The loop test keeps a zero divisor away from udivmod. If a < b, the first pass just swaps
     them. */
  while (b != 0) {
    uint32_t r;
    udivmod(a, b, &r);
    a = b;
    b = r;
  }
  return a;
}

static uint32_t t_divide(uint32_t* out) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < NVALUES; i += 2) {
    /* Starting at 1 in steps of 3 skips index 0, the only zero in kValues, so each divisor here is
       nonzero. */
    for (uint32_t j = 1; j < NVALUES; j += 3) {
      uint32_t r;
      const uint32_t q = udivmod(value(i), value(j), &r);
      out[n++] = q;
      out[n++] = r;
    }
    out[n++] = gcd(value(i), 0x0001E240u);
  }
  return n;
}

struct record {
  uint8_t tag;
  int8_t delta;
  uint16_t half;
  int16_t shalf;
  uint32_t word;
};

static uint32_t t_memory(uint32_t* out) {
  uint32_t n = 0;
  struct record recs[8];
  /* volatile keeps the four byte reads of each word below separate; the compiler may not merge
     them into one word load. */
  volatile uint8_t bytes[32];
  for (uint32_t i = 0; i < 8; ++i) {
    recs[i].tag = (uint8_t)(0xF0 + i);
    /* The cast wraps modulo 256: i = 4 gives 126 - 260 = -134, stored as 122. */
    recs[i].delta = (int8_t)(0x7E - 0x41 * (int32_t)i);
    recs[i].half = (uint16_t)(0xFFF0u + i * 0x1111u);
    recs[i].shalf = (int16_t)(0x7FF0 - 0x2345 * (int32_t)i);
    recs[i].word = value(i) ^ value(i + 9);
  }
  for (uint32_t i = 0; i < 32; ++i) bytes[i] = (uint8_t)(i * 37 + 11);
  for (uint32_t i = 0; i < 8; ++i) {
    const struct record* r = &recs[7 - i];
    out[n++] = r->tag;
    out[n++] = (uint32_t)(int32_t)r->delta;
    out[n++] = r->half;
    out[n++] = (uint32_t)(int32_t)r->shalf;
    out[n++] = r->word;
  }
  /* A step of 3 takes the start through all four alignments (0, 3, 6, 9, ...); the last start is
     27, which reads up to byte 30. */
  for (uint32_t i = 0; i + 4 <= 32; i += 3) {
    out[n++] =
        (uint32_t)bytes[i] | (uint32_t)bytes[i + 1] << 8 | (uint32_t)bytes[i + 2] << 16 | (uint32_t)bytes[i + 3] << 24;
    out[n++] = (uint32_t)(int32_t)(int8_t)bytes[i];
  }
  struct record copy = recs[3];
  copy.word += 1;
  out[n++] = copy.word + copy.tag + (uint32_t)(int32_t)copy.shalf;
  return n;
}

static uint32_t fib(uint32_t k) { return k < 2 ? k : fib(k - 1) + fib(k - 2); }

static uint32_t popcount(uint32_t x) {
  uint32_t c = 0;
  while (x) {
    /* Clears the lowest set bit, so the loop runs once per set bit and not at all for 0. */
    x &= x - 1;
    ++c;
  }
  return c;
}

static uint32_t crc32(const uint8_t* p, uint32_t len) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < len; ++i) {
    crc ^= p[i];
    /* The mask 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, which applies
       the polynomial without a branch. */
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

static uint32_t pick(uint32_t k, uint32_t a) {
  switch (k) {
    case 0: return a + 1;
    case 1: return a ^ 0x5A5A5A5Au;
    case 2: return a << 3;
    case 3: return a >> 2;
    case 4: return ~a;
    case 5: return a * 3u;
    case 6: return a - 0x1000u;
    case 7: return (a & 0xFFFF0000u) | 0x1234u;
    default: return 0xC0DEu;
  }
}

static uint32_t twice(uint32_t a) { return a * 2u; }
static uint32_t negate(uint32_t a) { return 0u - a; }

static uint32_t t_control(uint32_t* out) {
  uint32_t n = 0;
  uint8_t text[40];
  uint32_t sorted[NVALUES];
  uint32_t (*const fns[2])(uint32_t) = {twice, negate};
  for (uint32_t k = 0; k < 20; k += 3) out[n++] = fib(k);
  for (uint32_t i = 0; i < NVALUES; ++i) out[n++] = popcount(value(i));
  /* The literal has 39 characters, so index 39 reads its terminating zero, and the CRC covers that
     byte too. */
  for (uint32_t i = 0; i < 40; ++i) text[i] = (uint8_t)("Maltavane sound CPU oracle, plain C.   "[i]);
  out[n++] = crc32(text, 40);
  /* The last two values of k, 8 and 9, take the default case. */
  for (uint32_t k = 0; k < 10; ++k) out[n++] = pick(k, value(k + 2));
  for (uint32_t i = 0; i < NVALUES; ++i) out[n++] = fns[i & 1](value(i));
  /* Insertion sort: before each pass sorted[0..i) is in ascending unsigned order. As 3 and 20
     share no factor, i * 3 wrapped by value() visits each table entry once. */
  for (uint32_t i = 0; i < NVALUES; ++i) {
    const uint32_t v = value(i * 3);
    uint32_t j = i;
    while (j > 0 && sorted[j - 1] > v) {
      sorted[j] = sorted[j - 1];
      --j;
    }
    sorted[j] = v;
  }
  for (uint32_t i = 0; i < NVALUES; ++i) out[n++] = sorted[i];
  return n;
}

/* The bare build writes no names, so a routine's position here is what identifies its results
   there. */
const struct arm7_routine arm7_routines[] = {
    {"arith", t_arith},   {"shifts", t_shifts}, {"multiply", t_multiply},
    {"divide", t_divide}, {"memory", t_memory}, {"control", t_control},
};
const uint32_t arm7_routine_count = sizeof arm7_routines / sizeof arm7_routines[0];
