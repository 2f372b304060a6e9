/* The same routines built for the host: prints the lines linux_start.c prints. */
#include <stdio.h>

#include "guest.h"

extern const struct guest_routine_entry guest_routines[];
extern const uint32_t guest_routine_count;

int main(void) {
  static uint32_t out[4096];
  for (uint32_t k = 0; k < guest_routine_count; ++k) {
    const struct guest_routine_entry* e = &guest_routines[k];
    const uint32_t n = e->fn(out);
    printf("%s %08X", e->name, (unsigned)n);
    for (uint32_t i = 0; i < n && i < 4096; ++i) printf(" %08X", (unsigned)out[i]);
    printf("\n");
  }
  return 0;
}
