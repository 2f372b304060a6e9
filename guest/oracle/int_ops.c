/* Integer arithmetic, shifts, multiply and divide over tables of operands. */
#include "../common/guest.h"

/* Combines boundary values, such as the edges of the signed and unsigned ranges, in pairs and
   writes the result of each integer operation to out. The functions share only this read-only
   table and return the number of words written, without checking the buffer size. Entry order
   matters: loops step through it with strides, pair entries from opposite ends, and t_divide
   relies on zero being only at index 0. */
static const uint32_t k_vals[] = {0u,          1u,          2u,          7u,          0x7Fu,       0x80u,
                                  0xFFu,       0x7FFFu,     0x8000u,     0xFFFFu,     0x12345678u, 0x7FFFFFFFu,
                                  0x80000000u, 0x80000001u, 0xDEADBEEFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
#define N_VALS (sizeof k_vals / sizeof k_vals[0])

uint32_t t_arith(uint32_t* out) {
  uint32_t n = 0;
  for (unsigned i = 0; i < N_VALS; ++i) {
    for (unsigned j = 0; j < N_VALS; j += 3) {
      const uint32_t a = k_vals[i], b = k_vals[j];
      out[n++] = a + b;
      out[n++] = a - b;
      /* For every a this reduces to ~b. */
      out[n++] = (a & b) ^ (a | ~b);
      /* The shift keeps the negated value within int32_t. The five comparisons add bits 0 to 4:
         with a = 1 and b = 0x80000000, unsigned less (2) and signed not-less (8) give 10. */
      out[n++] = (uint32_t) - (int32_t)(a >> 1) + (uint32_t)((int32_t)a < (int32_t)b) + ((a < b) << 1) +
                 ((a == b) << 2) + (((int32_t)a >= (int32_t)b) << 3) + ((a >= b) << 4);
    }
  }
  return n;
}

uint32_t t_arith64(uint32_t* out) {
  uint32_t n = 0;
  for (unsigned i = 0; i < N_VALS; i += 2) {
    for (unsigned j = 1; j < N_VALS; j += 2) {
      const uint64_t a = ((uint64_t)k_vals[i] << 32) | k_vals[j];
      const uint64_t b = ((uint64_t)k_vals[j] << 32) | k_vals[N_VALS - 1 - i];
      /* Carries must cross the word boundary: with i = 0 and j = 15 the low words 0xFFFFFFFE and
         0xFFFFFFFF carry one into the high word, giving 0xFFFFFFFFFFFFFFFD. */
      const uint64_t s = a + b, d = a - b, g = (uint64_t)0 - a;
      out[n++] = (uint32_t)s;
      out[n++] = (uint32_t)(s >> 32);
      out[n++] = (uint32_t)d;
      out[n++] = (uint32_t)(d >> 32);
      out[n++] = (uint32_t)g ^ (uint32_t)(g >> 32);
      out[n++] = ((int64_t)a < (int64_t)b) | ((a < b) << 1);
    }
  }
  return n;
}

uint32_t t_shifts(uint32_t* out) {
  uint32_t n = 0;
  for (unsigned i = 0; i < N_VALS; ++i) {
    const uint32_t v = k_vals[i];
    const int32_t sv = (int32_t)v;
    out[n++] = (v << 1) ^ (v << 2) ^ (v << 8) ^ (v << 16);
    out[n++] = (v >> 1) + (v >> 2) + (v >> 8) + (v >> 16);
    out[n++] = (uint32_t)(sv >> 1) ^ (uint32_t)(sv >> 5) ^ (uint32_t)(sv >> 31);
    out[n++] = (v << 1) | (v >> 31);
    out[n++] = (v >> 1) | (v << 31);
    for (unsigned s = 0; s < 32; s += 5) {
      /* The volatile copy makes the count a run-time value, unlike the constant shifts above. It
         stays below 32, since a larger count is undefined. */
      volatile uint32_t vs = s;
      out[n++] = (v << vs) ^ (v >> vs) ^ (uint32_t)(sv >> vs);
    }
  }
  return n;
}

uint32_t t_multiply(uint32_t* out) {
  uint32_t n = 0;
  for (unsigned i = 0; i < N_VALS; ++i) {
    for (unsigned j = i; j < N_VALS; j += 2) {
      const uint32_t a = k_vals[i], b = k_vals[j];
      const uint64_t pu = (uint64_t)a * b;
      const int64_t ps = (int64_t)(int32_t)a * (int32_t)b;
      out[n++] = a * b;
      out[n++] = (uint32_t)(pu >> 32);
      out[n++] = (uint32_t)((uint64_t)ps >> 32);
      out[n++] = (uint32_t)((int32_t)(int16_t)a * (int32_t)(int16_t)b);
      /* The casts make this an unsigned product: 0xFFFF squared gives 0xFFFE0001, while the signed
         line above gives 1. */
      out[n++] = (uint32_t)(uint16_t)a * (uint16_t)b;
    }
  }
  return n;
}

uint32_t t_divide(uint32_t* out) {
  uint32_t n = 0;
  for (unsigned i = 0; i < N_VALS; ++i) {
    /* Starts at 1 to leave out the zero divisor. */
    for (unsigned j = 1; j < N_VALS; ++j) {
      const uint32_t a = k_vals[i], b = k_vals[j];
      out[n++] = a / b;
      out[n++] = a % b;
      /* The quotient 2^31 does not fit in int32_t, so this one pair writes two words instead of
         four. */
      if (!((int32_t)a == (int32_t)0x80000000 && (int32_t)b == -1)) {
        out[n++] = (uint32_t)((int32_t)a / (int32_t)b);
        out[n++] = (uint32_t)((int32_t)a % (int32_t)b);
      }
    }
    const uint32_t a = k_vals[i];
    out[n++] = a / 3 + a / 10 + a / 1000;
    out[n++] = (uint32_t)((int32_t)a / 7) ^ (uint32_t)((int32_t)a % 13);
  }
  return n;
}

/* Euclid's GCD and integer square root: data-dependent branches. */
uint32_t t_loops(uint32_t* out) {
  uint32_t n = 0;
  for (unsigned i = 0; i < N_VALS; ++i) {
    /* Setting low bits keeps both operands nonzero, so the GCD is at least 1. */
    uint32_t a = k_vals[i] | 1u, b = k_vals[N_VALS - 1 - i] | 3u;
    while (b != 0) {
      const uint32_t t = a % b;
      a = b;
      b = t;
    }
    out[n++] = a;
    uint32_t x = k_vals[i], r = 0, bit = 1u << 30;
    while (bit > x) bit >>= 2;
    while (bit) {
      /* Builds the root one binary digit at a time, with x holding the remainder. For 7, bit 4
         leaves x = 3 and r = 4, then bit 1 fails and r ends as 2. For 0, bit is already 0 and r
         stays 0. */
      if (x >= r + bit) {
        x -= r + bit;
        r = (r >> 1) + bit;
      } else {
        r >>= 1;
      }
      bit >>= 2;
    }
    out[n++] = r;
    uint32_t bits = 0;
    /* Each pass clears the lowest set bit, so 7 goes to 6, 4, 0 and counts 3. */
    for (uint32_t v = k_vals[i]; v; v &= v - 1) ++bits;
    out[n++] = bits;
  }
  return n;
}
