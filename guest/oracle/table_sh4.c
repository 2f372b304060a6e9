/* Every routine qemu-sh4 judges: the plain C ones and the SH-4 specific ones. */
#include "../common/guest.h"

/* Lists 21 routines by name: the twelve entries of table_c.c in the same order, then nine more. It
   defines the same two external symbols as that table, so it replaces it in a link and cannot be
   added to it. A routine needs both a prototype here and an entry below. */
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
uint32_t t_flag_arith(uint32_t* out);
uint32_t t_shift_reg(uint32_t* out);
uint32_t t_extract(uint32_t* out);
uint32_t t_mac(uint32_t* out);
uint32_t t_div1(uint32_t* out);
uint32_t t_addr_modes(uint32_t* out);
uint32_t t_gbr_logic(uint32_t* out);
uint32_t t_delay_slots(uint32_t* out);
uint32_t t_fmov(uint32_t* out);

/* s_overflow has no entry, because its words are checked against the definition of the
   instructions and not against qemu-sh4. */
const struct guest_routine_entry guest_routines[] = {
    {"arith", t_arith},
    {"arith64", t_arith64},
    {"shifts", t_shifts},
    {"multiply", t_multiply},
    {"divide", t_divide},
    {"loops", t_loops},
    {"memory", t_memory},
    {"strings", t_strings},
    {"calls", t_calls},
    {"fpu_single", t_fpu_single},
    {"fpu_double", t_fpu_double},
    {"fpu_convert", t_fpu_convert},
    {"flag_arith", t_flag_arith},
    {"shift_reg", t_shift_reg},
    {"extract", t_extract},
    {"mac", t_mac},
    {"div1", t_div1},
    {"addr_modes", t_addr_modes},
    {"gbr_logic", t_gbr_logic},
    {"delay_slots", t_delay_slots},
    {"fmov", t_fmov},
};
const uint32_t guest_routine_count = sizeof guest_routines / sizeof guest_routines[0];
