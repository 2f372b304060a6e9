/* The AICA road: loads the sound program into sound RAM, releases the ARM7
   from reset, waits until the sound program has counted three FIQs of timer A,
   writes the mailbox and waits for the sound program's done mark. Result
   words at 0x8C3F0000: FIQs seen when the mailbox was written, the done mark,
   and the wait passes of each stage. */
#include <stdint.h>

extern const uint8_t arm7_program[];
extern const uint8_t arm7_program_end[];

#define SOUND_RAM ((volatile uint32_t*)0xA0800000u)
#define ARM7_RESET (*(volatile uint32_t*)0xA0702C00u)
#define FIQ_COUNT (SOUND_RAM[0x1000 / 4])
#define DONE (SOUND_RAM[0x1004 / 4])
#define MAILBOX (SOUND_RAM[0x2000 / 4])
#define RESULT ((volatile uint32_t*)0x8C3F0000u)

void road_main(void);

void road_main(void) {
  ARM7_RESET = 1;
  const uint32_t words = (uint32_t)(arm7_program_end - arm7_program + 3) / 4;
  for (uint32_t i = 0; i < words; ++i) {
    const uint8_t* p = arm7_program + 4 * i;
    SOUND_RAM[i] = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
  }
  for (uint32_t i = 0; i < 64; ++i) SOUND_RAM[0x10000 / 4 + i] = 0x10001000u * (i & 7);
  ARM7_RESET = 0;
  uint32_t waits = 0;
  while (FIQ_COUNT < 3 && waits < 50000000u) ++waits;
  RESULT[0] = FIQ_COUNT;
  RESULT[2] = waits;
  MAILBOX = 1;
  waits = 0;
  while (DONE != 0x600Du && waits < 50000000u) ++waits;
  RESULT[1] = DONE;
  RESULT[3] = waits;
}
