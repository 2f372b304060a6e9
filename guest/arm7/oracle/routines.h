/* Our ARM7 oracle routines: plain C over 32-bit integers, the same source for
   the sound CPU (bare, linked at 0), for a Linux user program and for the
   host. Each writes its result words to out and returns how many. No 64-bit
   products and no division instructions: the sound CPU model has none. */
#ifndef MLV_ARM7_ROUTINES_H
#define MLV_ARM7_ROUTINES_H
#include <stdint.h>

typedef uint32_t (*arm7_routine_fn)(uint32_t* out);

struct arm7_routine {
  const char* name;
  arm7_routine_fn fn;
};

extern const struct arm7_routine arm7_routines[];
extern const uint32_t arm7_routine_count;

#endif
