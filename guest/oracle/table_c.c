/* The plain C routines, which also build for the host. */
#include "../common/guest.h"

/* Binds twelve routine names to their functions in one constant table with its length. The symbols
   guest_routines and guest_routine_count are also defined in table_sh4.c, so a program can link
   only one of the two tables. */
uint32_t t_arith(uint32_t* out);
uint32_t t_arith64(uint32_t* out);
uint32_t t_shifts(uint32_t* out);
uint32_t t_multiply(uint32_t* out);
uint32_t t_divide(uint32_t* out);
uint32_t t_loops(uint32_t* out);
uint32_t t_memory(uint32_t* out);
uint32_t t_strings(uint32_t* out);
uint32_t t_calls(uint32_t* out);
uint32_t t_fpu_single(uint32_t* out);
uint32_t t_fpu_double(uint32_t* out);
uint32_t t_fpu_convert(uint32_t* out);

const struct guest_routine_entry guest_routines[] = {
    {"arith", t_arith},   {"arith64", t_arith64},       {"shifts", t_shifts},         {"multiply", t_multiply},
    {"divide", t_divide}, {"loops", t_loops},           {"memory", t_memory},         {"strings", t_strings},
    {"calls", t_calls},   {"fpu_single", t_fpu_single}, {"fpu_double", t_fpu_double}, {"fpu_convert", t_fpu_convert},
};
/* Taken from the array, so a new entry is counted without further change. */
const uint32_t guest_routine_count = sizeof guest_routines / sizeof guest_routines[0];
