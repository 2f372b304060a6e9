/* Floating point in single and double precision, and the conversions. */
#include "../common/guest.h"

/* Runs fixed operand tables through float and double arithmetic, comparisons, square roots and
   conversions, and stores the results as 32-bit words in out. Each function returns the number of
   words it wrote and checks no bound, so the caller must provide enough room. Guards skip some
   operands, so changing a table entry can shift the position of every later word. */
static const float k_floats[] = {0.0f, 1.0f, -1.5f, 3.25f, 1e-3f, -7.75e5f, 123456.789f, 0.1f, 2.5e10f, -0.0f};
static const double k_doubles[] = {0.0, 1.0, -2.5, 3.141592653589793, 1e-7, -6.02214076e23, 0.1, 12345.6789};
#define N_F (sizeof k_floats / sizeof k_floats[0])
#define N_D (sizeof k_doubles / sizeof k_doubles[0])

uint32_t t_fpu_single(uint32_t* out) {
  uint32_t n = 0;
  for (unsigned i = 0; i < N_F; ++i) {
    for (unsigned j = 0; j < N_F; ++j) {
      const float a = k_floats[i], b = k_floats[j];
      out[n++] = guest_fbits(a + b);
      out[n++] = guest_fbits(a * b - a);
      /* -0.0f compares equal to 0.0f, so this skips both zeros as divisors and such pairs give
         three words, not four. */
      if (b != 0.0f) out[n++] = guest_fbits(a / b);
      out[n++] = (a < b) | ((a == b) << 1) | ((a > b) << 2);
    }
    const float a = k_floats[i];
    out[n++] = guest_fbits(-a) ^ guest_fbits(a < 0 ? -a : a);
    if (a >= 0.0f) out[n++] = guest_fbits(__builtin_sqrtf(a));
  }
  float acc = 0.0f;
  for (int k = 1; k <= 100; ++k) acc += 1.0f / (float)k;
  out[n++] = guest_fbits(acc);
  return n;
}

uint32_t t_fpu_double(uint32_t* out) {
  uint32_t n = 0;
  for (unsigned i = 0; i < N_D; ++i) {
    for (unsigned j = 0; j < N_D; ++j) {
      const double a = k_doubles[i], b = k_doubles[j];
      const double s = a + b, p = a * b - a;
      out[n++] = guest_dbits_hi(s);
      out[n++] = guest_dbits_lo(s);
      out[n++] = guest_dbits_hi(p);
      out[n++] = guest_dbits_lo(p);
      if (b != 0.0) {
        const double q = a / b;
        out[n++] = guest_dbits_hi(q);
        out[n++] = guest_dbits_lo(q);
      }
      out[n++] = (a < b) | ((a == b) << 1) | ((a > b) << 2);
    }
    const double a = k_doubles[i];
    if (a >= 0.0) {
      const double r = __builtin_sqrt(a);
      out[n++] = guest_dbits_hi(r);
      out[n++] = guest_dbits_lo(r);
    }
  }
  double acc = 1.0;
  /* Each step feeds its rounding into the next: 1.0 goes to 0.5, 0.25, about 0.0417, then -0.1875. */
  for (int k = 1; k <= 30; ++k) acc = acc * 1.5 - 1.0 / (double)k;
  out[n++] = guest_dbits_hi(acc);
  out[n++] = guest_dbits_lo(acc);
  return n;
}

uint32_t t_fpu_convert(uint32_t* out) {
  static const int32_t ints[] = {0, 1, -1, 7, -100, 16777217, -16777219, 0x7FFFFFF0, (int32_t)0x80000000, 123456789};
  uint32_t n = 0;
  for (unsigned i = 0; i < sizeof ints / sizeof ints[0]; ++i) {
    const int32_t v = GUEST_OPAQUE(ints[i]);
    const float f = (float)v;
    const double d = (double)v;
    out[n++] = guest_fbits(f);
    out[n++] = guest_dbits_hi(d) ^ guest_dbits_lo(d);
    /* Halving keeps the cast in range: 0x7FFFFFF0 rounds to 2^31 as a float under
       round-to-nearest, which an int32_t cannot hold, but half of it fits. */
    out[n++] = (uint32_t)(int32_t)(f * 0.5f);
    out[n++] = (uint32_t)(int32_t)(d / 3.0);
  }
  for (unsigned i = 0; i < N_F; ++i) {
    const float f = k_floats[i];
    const double d = (double)f;
    out[n++] = guest_dbits_hi(d);
    out[n++] = guest_dbits_lo(d);
    /* Converting an out-of-range value to int32_t is undefined in C, so 2.5e10f gives no third
       word. */
    if (f > -2e9f && f < 2e9f) out[n++] = (uint32_t)(int32_t)f;
  }
  for (unsigned i = 0; i < N_D; ++i) {
    const double d = k_doubles[i];
    out[n++] = guest_fbits((float)d);
    if (d > -2e9 && d < 2e9) out[n++] = (uint32_t)(int32_t)d;
  }
  return n;
}
