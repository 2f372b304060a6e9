/* The demo's save on the memory card, kept the way a game keeps one: a
   small record in a block of its own, written through Maple block writes
   and read back at the next start. The record's words:
     0 the mark, 1 the version, 2 the run that wrote it, 3 how many values,
     4..11 the values, 12 the FNV-1a checksum of words 0..11 as stored.
   Shared with the tests, which read and forge records on the card file. */
#pragma once
#include <stdint.h>

#define DEMO_SAVE_BLOCK 1
#define DEMO_SAVE_MARK 0x5653564Du /* "MVSV" */
#define DEMO_SAVE_VERSION 1u
#define DEMO_SAVE_MAX_VALUES 8u
#define DEMO_SAVE_WORDS 13u
#define DEMO_SAVE_CHECKSUM_WORD 12u

#ifndef __cplusplus
/* Reads the save from the card in port A's slot 1 and prints what it found.
   The number of values it loaded into values[0..max), 0 when the card holds
   no usable save (none, or one that is damaged or not ours), -1 when the
   card did not answer. *run is the run that wrote it. */
int demo_save_load(uint32_t* run, uint32_t* values, uint32_t max);

/* Writes the save of run `run` with n values (at most DEMO_SAVE_MAX_VALUES)
   and prints it; 1 when the card took it. */
int demo_save_store(uint32_t run, const uint32_t* values, uint32_t n);
#endif
