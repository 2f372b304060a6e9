/* Single-precision FP loops as a 3D game's geometry runs them: a matrix
   product and a vertex transform with FTRV (the transformed vertices through
   the store queues on the machine), dot products with FIPR, normalising with
   FSRRA, rotations from FSCA, then per-vertex lighting and projection in C.
   The vector instructions are written as the hand-written loops games use;
   their C forms compute what the instructions compute. qemu-sh4 7.2 carries
   out none of FTRV, FIPR, FSRRA and FSCA (an illegal-instruction trap), so
   its build runs the C forms of all four (in double precision where the
   instructions accumulate in double). The data are small multiples of 1/8,
   so that every product and sum of the transforms is exact and every build
   gets the same bits. */
#include <math.h>

#include "kinds.h"

enum { kVerts = 256 };

static float proj[16], view[16], model[16];
static float verts[kVerts * 4], normals[kVerts * 4];
static float out[kVerts * 4] __attribute__((aligned(32)));
static float lit[kVerts], inv[kVerts], rot[kVerts * 2];
static uint16_t angles[kVerts];

/* The machine's FPSCR with PR and SZ clear, around each vector loop. */
#define BK_SINGLE_ENTER  \
  "sts fpscr,%[save]\n"  \
  "mov #24,%[tmp]\n"     \
  "shll16 %[tmp]\n"      \
  "not %[tmp],%[tmp]\n"  \
  "and %[save],%[tmp]\n" \
  "lds %[tmp],fpscr\n"
#define BK_SINGLE_LEAVE "lds %[save],fpscr\n"

/* out = m x in, n columns of four; m column-major (XMTRX). */
static BK_NOINLINE void xform(const float* m, const float* in, float* o, uint32_t n) {
#if defined(BK_BARE)
  uint32_t save, tmp;
  __asm__ volatile(BK_SINGLE_ENTER
                   "frchg\n"
                   "fmov.s @%[m]+,fr0\n fmov.s @%[m]+,fr1\n fmov.s @%[m]+,fr2\n fmov.s @%[m]+,fr3\n"
                   "fmov.s @%[m]+,fr4\n fmov.s @%[m]+,fr5\n fmov.s @%[m]+,fr6\n fmov.s @%[m]+,fr7\n"
                   "fmov.s @%[m]+,fr8\n fmov.s @%[m]+,fr9\n fmov.s @%[m]+,fr10\n fmov.s @%[m]+,fr11\n"
                   "fmov.s @%[m]+,fr12\n fmov.s @%[m]+,fr13\n fmov.s @%[m]+,fr14\n fmov.s @%[m]+,fr15\n"
                   "frchg\n"
                   "1:\n"
                   "fmov.s @%[in]+,fr4\n fmov.s @%[in]+,fr5\n fmov.s @%[in]+,fr6\n fmov.s @%[in]+,fr7\n"
                   "ftrv xmtrx,fv4\n"
                   "add #16,%[o]\n"
                   "fmov.s fr7,@-%[o]\n fmov.s fr6,@-%[o]\n fmov.s fr5,@-%[o]\n fmov.s fr4,@-%[o]\n"
                   "dt %[n]\n"
                   "bf/s 1b\n"
                   "add #16,%[o]\n" BK_SINGLE_LEAVE
                   : [save] "=&r"(save), [tmp] "=&r"(tmp), [m] "+r"(m), [in] "+r"(in), [o] "+r"(o), [n] "+r"(n)
                   :
                   : "fr4", "fr5", "fr6", "fr7", "memory", "t");
#else
  for (uint32_t c = 0; c < n; ++c, in += 4, o += 4) {
    const float v0 = in[0], v1 = in[1], v2 = in[2], v3 = in[3];
    for (int i = 0; i < 4; ++i)
      o[i] = (float)((double)m[i] * v0 + (double)m[4 + i] * v1 + (double)m[8 + i] * v2 + (double)m[12 + i] * v3);
  }
#endif
}

/* The same transform with the results written through the store queues
   (two vertices a queue, sent by PREF) on the machine; into o elsewhere. */
static BK_NOINLINE void xform_sq(const float* m, const float* in, float* o, uint32_t pairs) {
#if defined(BK_BARE)
  const uint32_t phys = (uint32_t)o & 0x1FFFFFFFu;
  *(volatile uint32_t*)0xFF000038u = ((phys >> 26) & 7u) << 2; /* QACR0 */
  *(volatile uint32_t*)0xFF00003Cu = ((phys >> 26) & 7u) << 2; /* QACR1 */
  uint32_t sq = 0xE0000000u | (phys & 0x03FFFFE0u);
  uint32_t save, tmp;
  __asm__ volatile(BK_SINGLE_ENTER
                   "frchg\n"
                   "fmov.s @%[m]+,fr0\n fmov.s @%[m]+,fr1\n fmov.s @%[m]+,fr2\n fmov.s @%[m]+,fr3\n"
                   "fmov.s @%[m]+,fr4\n fmov.s @%[m]+,fr5\n fmov.s @%[m]+,fr6\n fmov.s @%[m]+,fr7\n"
                   "fmov.s @%[m]+,fr8\n fmov.s @%[m]+,fr9\n fmov.s @%[m]+,fr10\n fmov.s @%[m]+,fr11\n"
                   "fmov.s @%[m]+,fr12\n fmov.s @%[m]+,fr13\n fmov.s @%[m]+,fr14\n fmov.s @%[m]+,fr15\n"
                   "frchg\n"
                   "1:\n"
                   "fmov.s @%[in]+,fr4\n fmov.s @%[in]+,fr5\n fmov.s @%[in]+,fr6\n fmov.s @%[in]+,fr7\n"
                   "ftrv xmtrx,fv4\n"
                   "fmov.s @%[in]+,fr8\n fmov.s @%[in]+,fr9\n fmov.s @%[in]+,fr10\n fmov.s @%[in]+,fr11\n"
                   "ftrv xmtrx,fv8\n"
                   "add #32,%[sq]\n"
                   "fmov.s fr11,@-%[sq]\n fmov.s fr10,@-%[sq]\n fmov.s fr9,@-%[sq]\n fmov.s fr8,@-%[sq]\n"
                   "fmov.s fr7,@-%[sq]\n fmov.s fr6,@-%[sq]\n fmov.s fr5,@-%[sq]\n fmov.s fr4,@-%[sq]\n"
                   "pref @%[sq]\n"
                   "dt %[n]\n"
                   "bf/s 1b\n"
                   "add #32,%[sq]\n" BK_SINGLE_LEAVE
                   : [save] "=&r"(save), [tmp] "=&r"(tmp), [m] "+r"(m), [in] "+r"(in), [sq] "+r"(sq), [n] "+r"(pairs)
                   :
                   : "fr4", "fr5", "fr6", "fr7", "fr8", "fr9", "fr10", "fr11", "memory", "t");
#else
  xform(m, in, o, pairs * 2);
#endif
}

/* o[i] = a_i . b_i over vectors of four. */
static BK_NOINLINE void dots(const float* a, const float* b, float* o, uint32_t n) {
#if defined(BK_BARE)
  uint32_t save, tmp;
  __asm__ volatile(BK_SINGLE_ENTER
                   "1:\n"
                   "fmov.s @%[a]+,fr0\n fmov.s @%[a]+,fr1\n fmov.s @%[a]+,fr2\n fmov.s @%[a]+,fr3\n"
                   "fmov.s @%[b]+,fr4\n fmov.s @%[b]+,fr5\n fmov.s @%[b]+,fr6\n fmov.s @%[b]+,fr7\n"
                   "fipr fv0,fv4\n"
                   "fmov.s fr7,@%[o]\n"
                   "dt %[n]\n"
                   "bf/s 1b\n"
                   "add #4,%[o]\n" BK_SINGLE_LEAVE
                   : [save] "=&r"(save), [tmp] "=&r"(tmp), [a] "+r"(a), [b] "+r"(b), [o] "+r"(o), [n] "+r"(n)
                   :
                   : "fr0", "fr1", "fr2", "fr3", "fr4", "fr5", "fr6", "fr7", "memory", "t");
#else
  for (uint32_t i = 0; i < n; ++i, a += 4, b += 4)
    o[i] = (float)((((double)a[0] * b[0] + (double)a[1] * b[1]) + (double)a[2] * b[2]) + (double)a[3] * b[3]);
#endif
}

/* v[i] = 1 / sqrt(v[i]). */
static BK_NOINLINE void rsqrts(float* v, uint32_t n) {
#if defined(BK_BARE)
  uint32_t save, tmp;
  __asm__ volatile(BK_SINGLE_ENTER
                   "1:\n"
                   "fmov.s @%[v],fr0\n"
                   "fsrra fr0\n"
                   "fmov.s fr0,@%[v]\n"
                   "dt %[n]\n"
                   "bf/s 1b\n"
                   "add #4,%[v]\n" BK_SINGLE_LEAVE
                   : [save] "=&r"(save), [tmp] "=&r"(tmp), [v] "+r"(v), [n] "+r"(n)
                   :
                   : "fr0", "memory", "t");
#else
  for (uint32_t i = 0; i < n; ++i) v[i] = 1.0f / __builtin_sqrtf(v[i]);
#endif
}

/* o[2i], o[2i+1] = sine and cosine of angle i (a full turn is 65536). */
static BK_NOINLINE void sincos(const uint16_t* a, float* o, uint32_t n) {
#if defined(BK_BARE)
  uint32_t save, tmp, w;
  __asm__ volatile(BK_SINGLE_ENTER
                   "1:\n"
                   "mov.w @%[a]+,%[w]\n"
                   "lds %[w],fpul\n"
                   "fsca fpul,dr0\n"
                   "fmov.s fr0,@%[o]\n"
                   "add #4,%[o]\n"
                   "fmov.s fr1,@%[o]\n"
                   "dt %[n]\n"
                   "bf/s 1b\n"
                   "add #4,%[o]\n" BK_SINGLE_LEAVE
                   : [save] "=&r"(save), [tmp] "=&r"(tmp), [w] "=&r"(w), [a] "+r"(a), [o] "+r"(o), [n] "+r"(n)
                   :
                   : "fr0", "fr1", "fpul", "memory", "t");
#else
  for (uint32_t i = 0; i < n; ++i) {
    const double angle = (double)(a[i] & 0xFFFFu) * 6.283185307179586 * 1.52587890625e-05;
    o[2 * i] = (float)sin(angle);
    o[2 * i + 1] = (float)cos(angle);
  }
#endif
}

static uint32_t bits(float f) {
  union {
    float f;
    uint32_t u;
  } v = {f};
  return v.u;
}

static float eighth(uint32_t s) { return (float)((int32_t)(s >> 27) - 16) * 0.125f; }

uint32_t program_main(uint32_t* r) {
  uint32_t t = 0, l = 0, q = 0, s = 0, p = 0;
  for (uint32_t round = 0; round < BENCH_ROUNDS; ++round) {
    uint32_t seed = round * 2654435761u + 1u;
    for (int i = 0; i < 16; ++i) {
      seed = seed * 1664525u + 1013904223u;
      proj[i] = eighth(seed) * 0.25f;
      seed = seed * 1664525u + 1013904223u;
      view[i] = eighth(seed) * 0.25f;
    }
    for (int i = 0; i < kVerts * 4; ++i) {
      seed = seed * 1664525u + 1013904223u;
      verts[i] = eighth(seed);
      normals[i] = eighth(seed << 5);
    }
    for (int i = 0; i < kVerts; ++i) angles[i] = (uint16_t)(i * 997u + round * 61u);
    xform(proj, view, model, 4); /* model = proj x view */
    xform_sq(model, verts, out, kVerts / 2);
    for (int i = 0; i < kVerts * 4; ++i) t = bk_mix(t, bits(out[i]));
    dots(normals, normals, inv, kVerts);
    for (int i = 0; i < kVerts; ++i) inv[i] += 1.0f;
    rsqrts(inv, kVerts);
    dots(normals, verts, lit, kVerts);
    sincos(angles, rot, kVerts);
    for (int i = 0; i < kVerts; ++i) {
      /* lighting and projection in C */
      float d = lit[i] * inv[i] * 0.25f + 0.5f;
      if (d < 0.0f) d = 0.0f;
      if (d > 1.0f) d = 1.0f;
      /* through int32_t: gcc 12 for SH-4 at -O1 and -O2 branches the wrong way
         on the 2^31 compare of a float-to-unsigned conversion */
      l = bk_mix(l, (uint32_t)(int32_t)(d * 255.0f));
      const float x = out[4 * i], y = out[4 * i + 1], z = out[4 * i + 2];
      const float iz = 1.0f / (z * z + 16.0f);
      const float sx = (x * rot[2 * i + 1] - y * rot[2 * i]) * iz * 320.0f + 320.0f;
      const float sy = (x * rot[2 * i] + y * rot[2 * i + 1]) * iz * 240.0f + 240.0f;
      p = bk_mix(p, (uint32_t)(int32_t)sx ^ ((uint32_t)(int32_t)sy << 16));
      q = bk_mix(q, bits(inv[i]));
      s = bk_mix(s, bits(rot[2 * i]) ^ bits(rot[2 * i + 1]));
    }
  }
  r[0] = t;
  r[1] = l;
  r[2] = q;
  r[3] = s;
  r[4] = p;
  return t;
}
