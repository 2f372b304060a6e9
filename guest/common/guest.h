/* Shared by every guest test program: fixed-width types and the routine
   convention. A routine writes result words to out and returns their count. */
#ifndef MLV_GUEST_H
#define MLV_GUEST_H
#include <stdint.h>

typedef uint32_t (*guest_routine)(uint32_t* out);

struct guest_routine_entry {
  const char* name;
  guest_routine fn;
};

/* The bits of a float or double as result words. */
static inline uint32_t guest_fbits(float f) {
  union {
    float f;
    uint32_t u;
  } v;
  v.f = f;
  return v.u;
}
static inline uint32_t guest_dbits_hi(double d) {
  union {
    double d;
    uint64_t u;
  } v;
  v.d = d;
  return (uint32_t)(v.u >> 32);
}
static inline uint32_t guest_dbits_lo(double d) {
  union {
    double d;
    uint64_t u;
  } v;
  v.d = d;
  return (uint32_t)v.u;
}

/* Keeps the compiler from folding a value known at compile time. */
#define GUEST_OPAQUE(x) (*(volatile __typeof__(x)*)&(x))

#endif
