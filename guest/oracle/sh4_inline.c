/* Single SH-4 instructions over tables of operands, through inline assembly:
   the flag-setting arithmetic, shifts by register, bit tests and extracts,
   MAC, and DIV0/DIV1 division sequences. Built for SH-4 only. */
#include "../common/guest.h"

/* Runs SH-4 instructions on operands from this shared table, folds results and the T bit into
   words appended to out, and returns the word count. The compiler may change T between asm
   statements, so a statement that depends on T sets it, runs the instruction and copies it out
   with movt in one block. Table length and order both shape the output, as t_extract and t_mac
   take alternate entries. The longest output is that of s_overflow, 1176 words. */
static const uint32_t k_ops[] = {0u,          1u,          3u,          0x7Fu,       0x80u,
                                 0xFFFFu,     0x8000u,     0x00FF00FFu, 0x12345678u, 0x7FFFFFFFu,
                                 0x80000000u, 0xA5A5A5A5u, 0xFFFFFFE0u, 0xFFFFFFFFu};
#define N_OPS (sizeof k_ops / sizeof k_ops[0])

uint32_t t_flag_arith(uint32_t* out) {
  uint32_t n = 0;
  for (unsigned i = 0; i < N_OPS; ++i)
    for (unsigned j = 0; j < N_OPS; ++j) {
      const uint32_t a = k_ops[i], b = k_ops[j];
      uint32_t r, t;
      /* T starts at 1, so this is a + b + 1 with the carry in t: 0xFFFFFFFF and 0 give r = 0, t =
         1 and the word 0x80000000. */
      __asm__("sett\n\taddc %3,%0\n\tmovt %1" : "=r"(r), "=&r"(t) : "0"(a), "r"(b) : "t");
      out[n++] = r ^ (t << 31);
      __asm__("clrt\n\tsubc %3,%0\n\tmovt %1" : "=r"(r), "=&r"(t) : "0"(a), "r"(b) : "t");
      out[n++] = r + t;
      /* With T set this is 0 - a - 1; a = 0 gives 0xFFFFFFFF with a borrow, stored as 0xFFFFFEFF. */
      __asm__("sett\n\tnegc %2,%0\n\tmovt %1" : "=&r"(r), "=&r"(t) : "r"(a) : "t");
      out[n++] = r ^ (t << 8);
      /* Nine tests fill bits 0 to 8. The instruction's second operand is the left side, so cmp/hs
         asks a >= b. For a = 0x80000000 and b = 1 the unsigned tests hold and the signed ones
         fail, giving 0x133. */
      uint32_t c = 0;
      __asm__("cmp/hs %2,%1\n\tmovt %0" : "=r"(t) : "r"(a), "r"(b) : "t");
      c |= t;
      __asm__("cmp/hi %2,%1\n\tmovt %0" : "=r"(t) : "r"(a), "r"(b) : "t");
      c |= t << 1;
      __asm__("cmp/ge %2,%1\n\tmovt %0" : "=r"(t) : "r"(a), "r"(b) : "t");
      c |= t << 2;
      __asm__("cmp/gt %2,%1\n\tmovt %0" : "=r"(t) : "r"(a), "r"(b) : "t");
      c |= t << 3;
      /* T is set when at least one byte of a equals the byte of b in the same position. */
      __asm__("cmp/str %2,%1\n\tmovt %0" : "=r"(t) : "r"(a), "r"(b) : "t");
      c |= t << 4;
      __asm__("tst %2,%1\n\tmovt %0" : "=r"(t) : "r"(a), "r"(b) : "t");
      c |= t << 5;
      __asm__("cmp/pz %1\n\tmovt %0" : "=r"(t) : "r"(a) : "t");
      c |= t << 6;
      __asm__("cmp/pl %1\n\tmovt %0" : "=r"(t) : "r"(a) : "t");
      c |= t << 7;
      /* T becomes the XOR of the two sign bits. M and Q change too, but t_div1 sets them again
         before each division. */
      __asm__("div0s %2,%1\n\tmovt %0" : "=r"(t) : "r"(a), "r"(b) : "t");
      c |= t << 8;
      out[n++] = c;
    }
  return n;
}

uint32_t t_shift_reg(uint32_t* out) {
  /* A non-negative count shifts left by its low five bits, so 32 leaves the value alone and 33
     shifts by 1. A negative one shifts right: 0xFFFFFFF8 by 8, 0x80000010 by 16. If its low five
     bits are zero, shad leaves only copies of the sign and shld leaves 0. */
  static const uint32_t counts[] = {
      0, 1, 5, 31, 32, 33, 0xFFFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFE1u, 0xFFFFFFE0u, 0x80000000u, 0x7FFFFFFFu, 0x80000010u};
  uint32_t n = 0;
  for (unsigned i = 0; i < N_OPS; ++i)
    for (unsigned j = 0; j < sizeof counts / sizeof counts[0]; ++j) {
      uint32_t a = k_ops[i], b = a;
      __asm__("shad %1,%0" : "+r"(a) : "r"(counts[j]));
      __asm__("shld %1,%0" : "+r"(b) : "r"(counts[j]));
      out[n++] = a;
      out[n++] = b;
    }
  for (unsigned i = 0; i < N_OPS; ++i) {
    /* v carries through all seven steps, so an error in one also reaches the later ones. The
       operand 1 ends with acc = 134. */
    uint32_t v = k_ops[i], t, acc = 0;
    __asm__("sett\n\trotcl %0\n\tmovt %1" : "+r"(v), "=r"(t) : : "t");
    acc ^= v + t;
    __asm__("clrt\n\trotcr %0\n\tmovt %1" : "+r"(v), "=r"(t) : : "t");
    acc ^= (v << 1) + t;
    __asm__("rotl %0\n\tmovt %1" : "+r"(v), "=r"(t) : : "t");
    acc += v ^ t;
    __asm__("rotr %0\n\tmovt %1" : "+r"(v), "=r"(t) : : "t");
    acc += v ^ (t << 2);
    __asm__("shal %0\n\tmovt %1" : "+r"(v), "=r"(t) : : "t");
    acc += v ^ (t << 3);
    __asm__("shar %0\n\tmovt %1" : "+r"(v), "=r"(t) : : "t");
    acc += v ^ (t << 5);
    __asm__("shlr %0\n\tmovt %1" : "+r"(v), "=r"(t) : : "t");
    acc += v ^ (t << 7);
    out[n++] = acc;
    uint32_t s = k_ops[i];
    /* Bits pushed off either end are lost: 0x12345678 ends as 0x00005640. */
    __asm__("shll2 %0\n\tshlr8 %0\n\tshll16 %0\n\tshlr2 %0\n\tshll8 %0\n\tshlr16 %0" : "+r"(s));
    out[n++] = s;
  }
  return n;
}

uint32_t t_extract(uint32_t* out) {
  uint32_t n = 0;
  for (unsigned i = 0; i < N_OPS; ++i)
    for (unsigned j = 0; j < N_OPS; j += 2) {
      const uint32_t a = k_ops[i], b = k_ops[j] ^ 0x5A3C0F96u;
      uint32_t r = a, s, t;
      /* Joins the low half of b to the high half of a: 0x12345678 with b = 0x5A3C0F96 gives
         0x0F961234. */
      __asm__("xtrct %1,%0" : "+r"(r) : "r"(b));
      out[n++] = r;
      __asm__("swap.b %1,%0" : "=r"(s) : "r"(b));
      __asm__("swap.w %1,%0" : "=r"(t) : "r"(s));
      out[n++] = s ^ (t >> 1);
      __asm__("exts.b %1,%0" : "=r"(s) : "r"(b));
      __asm__("exts.w %1,%0" : "=r"(t) : "r"(b));
      out[n++] = s + (t << 1);
      __asm__("extu.b %1,%0" : "=r"(s) : "r"(b));
      __asm__("extu.w %1,%0" : "=r"(t) : "r"(b));
      out[n++] = s ^ t;
      __asm__("not %1,%0" : "=r"(s) : "r"(b));
      __asm__("neg %1,%0" : "=r"(t) : "r"(b));
      /* Since ~b equals -b - 1, this word is 0xFFFFFFFF for every b. */
      out[n++] = s - t;
    }
  uint32_t count = 0, v = 10;
  /* dt sets T when the counter reaches zero and bf loops while T is clear, so count ends at 10 and
     v at 0. */
  __asm__("1:\n\tadd #1,%0\n\tdt %1\n\tbf 1b" : "+r"(count), "+r"(v) : : "t");
  out[n++] = count | (v << 16);
  return n;
}

/* MAC.L (MAC.W is left to the interpreter's own tests: qemu-sh4 7.2 loads its
   operands as longs and faults on word-aligned data), DMULS, DMULU, MULS, MULU, MUL. */
uint32_t t_mac(uint32_t* out) {
  static int32_t longs[10] = {1, -2, 0x12345, -0x6789A, 0x7FFFFFFF, (int32_t)0x80000000, 99999, -123456789, 3, -3};
  uint32_t n = 0;
  for (unsigned k = 0; k < 8; k += 2) {
    const int32_t *p = longs + k, *q = longs + 9 - k;
    uint32_t hi, lo;
    /* A clear S bit selects the full 64-bit sum instead of saturation at 48 bits. */
    __asm__("clrs\n\tclrmac\n\tmac.l @%2+,@%3+\n\tmac.l @%2+,@%3+\n\tsts mach,%0\n\tsts macl,%1"
            : "=r"(hi), "=r"(lo), "+r"(p), "+r"(q)
            :
            : "mach", "macl", "memory");
    out[n++] = hi;
    out[n++] = lo;
    out[n++] = (uint32_t)(p - longs);
  }
  for (unsigned i = 0; i < N_OPS; i += 2)
    for (unsigned j = 1; j < N_OPS; j += 2) {
      uint32_t hi, lo;
      __asm__("dmuls.l %3,%2\n\tsts mach,%0\n\tsts macl,%1"
              : "=r"(hi), "=r"(lo)
              : "r"(k_ops[i]), "r"(k_ops[j])
              : "mach", "macl");
      out[n++] = hi ^ lo;
      __asm__("dmulu.l %3,%2\n\tsts mach,%0\n\tsts macl,%1"
              : "=r"(hi), "=r"(lo)
              : "r"(k_ops[i]), "r"(k_ops[j])
              : "mach", "macl");
      out[n++] = hi + lo;
      /* hi is written before mulu.w reads the operands, so it needs the early clobber to stay out
         of their registers. 0xFFFFFFE0 and 1 give -32 - 65504, or 0xFFFF0000. */
      __asm__("muls.w %3,%2\n\tsts macl,%0\n\tmulu.w %3,%2\n\tsts macl,%1"
              : "=&r"(hi), "=r"(lo)
              : "r"(k_ops[i]), "r"(k_ops[j])
              : "macl");
      out[n++] = hi - lo;
      __asm__("mul.l %2,%1\n\tsts macl,%0" : "=r"(lo) : "r"(k_ops[i]), "r"(k_ops[j]) : "macl");
      out[n++] = lo;
    }
  return n;
}

/* 64/32 division by 32 DIV1 steps: unsigned after DIV0U, signed after DIV0S. */
uint32_t t_div1(uint32_t* out) {
  static const uint32_t divisors[] = {1, 3, 7, 10, 255, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFF9, 0x80000000};
  uint32_t n = 0;
  for (unsigned i = 0; i < N_OPS; ++i)
    for (unsigned j = 0; j < sizeof divisors / sizeof divisors[0]; ++j) {
      uint32_t q = k_ops[i], r = 0, t;
      const uint32_t d = divisors[j];
      /* Each rotcl feeds the next dividend bit to div1 through T and takes in the previous
         quotient bit; the last one collects the final bit. */
      __asm__(
          "div0u\n\t"
          ".rept 32\n\trotcl %0\n\tdiv1 %3,%1\n\t.endr\n\t"
          "rotcl %0\n\tmovt %2"
          : "+r"(q), "+r"(r), "=r"(t)
          : "r"(d)
          : "t");
      out[n++] = q;
      /* The remainder is left uncorrected: 127 / 10 gives q = 12, whose last bit is 0, so r is 7 -
         10 = 0xFFFFFFFD. */
      out[n++] = r ^ (t << 31);
      /* The signed form needs the dividend sign-extended into the high word. */
      uint32_t sq = k_ops[i], sr = (k_ops[i] & 0x80000000u) ? 0xFFFFFFFFu : 0u;
      __asm__(
          "div0s %3,%1\n\t"
          ".rept 32\n\trotcl %0\n\tdiv1 %3,%1\n\t.endr\n\t"
          "rotcl %0\n\tmovt %2"
          : "+r"(sq), "+r"(sr), "=r"(t)
          : "r"(d)
          : "t");
      out[n++] = sq;
      /* After 33 rotations t is the T that div0s set, 1 when the signs of dividend and divisor
         differ. */
      out[n++] = sr + t;
    }
  return n;
}

/* ADDV and SUBV, judged by their definition: qemu-sh4 7.2 writes their
   result to Rm instead of Rn. Words: a, b, a + b, T, a - b, T. */
uint32_t s_overflow(uint32_t* out) {
  uint32_t n = 0;
  for (unsigned i = 0; i < N_OPS; ++i)
    for (unsigned j = 0; j < N_OPS; ++j) {
      const uint32_t a = k_ops[i], b = k_ops[j];
      uint32_t r, t;
      out[n++] = a;
      out[n++] = b;
      /* T reports signed overflow, not carry: 0x7FFFFFFF + 1 sets it, 0xFFFFFFFF + 1 does not. */
      __asm__("addv %3,%0\n\tmovt %1" : "=r"(r), "=&r"(t) : "0"(a), "r"(b) : "t");
      out[n++] = r;
      out[n++] = t;
      __asm__("subv %3,%0\n\tmovt %1" : "=r"(r), "=&r"(t) : "0"(a), "r"(b) : "t");
      out[n++] = r;
      out[n++] = t;
    }
  return n;
}
