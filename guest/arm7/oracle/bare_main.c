/* The bare oracle: every routine's results go to sound RAM at 0x100000 as
   the routine count, then per routine its word count and its words. */
#include "routines.h"

#define RESULTS ((volatile uint32_t*)0x00100000u)

void oracle_main(void);

void oracle_main(void) {
  static uint32_t out[1024];
  volatile uint32_t* at = RESULTS;
  *at++ = arm7_routine_count;
  for (uint32_t k = 0; k < arm7_routine_count; ++k) {
    const uint32_t n = arm7_routines[k].fn(out);
    *at++ = n;
    for (uint32_t i = 0; i < n; ++i) *at++ = out[i];
  }
}
