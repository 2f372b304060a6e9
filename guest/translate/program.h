/* The interface of a bare-metal test program: program_main fills the result
   words and returns the first one. */
#pragma once
#include <stdint.h>

enum { kResultWords = 32 };
uint32_t program_main(uint32_t* results);
