/* The oracle routines built for the host: the lines linux_main.c prints. */
#include <stdio.h>

#include "routines.h"

int main(void) {
  static uint32_t out[1024];
  for (uint32_t k = 0; k < arm7_routine_count; ++k) {
    const uint32_t n = arm7_routines[k].fn(out);
    printf("%s %08X", arm7_routines[k].name, (unsigned)n);
    for (uint32_t i = 0; i < n; ++i) printf(" %08X", (unsigned)out[i]);
    printf("\n");
  }
  return 0;
}
