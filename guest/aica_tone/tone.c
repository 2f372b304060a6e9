/* The AICA tone program: puts the sine table and the channel settings into
   sound RAM, loads the tone sound program and releases the ARM7, then waits
   while the sound program loops the table on channel 0. The run ends when the
   capture length is reached. Settings at 0x8C3F0100 (the runner's --mem32
   writes them): the pitch word, the pan/send word and the level word of the
   channel's registers. Result words at 0x8C3F0000: the sound program's ready
   mark and the wait passes. */
#include <stdint.h>

#include "tone_table.h"

extern const uint8_t arm7_program[];
extern const uint8_t arm7_program_end[];

#define SOUND_RAM ((volatile uint32_t*)0xA0800000u)
#define ARM7_RESET (*(volatile uint32_t*)0xA0702C00u)
#define SETTINGS ((volatile uint32_t*)0x8C3F0100u)
#define RESULT ((volatile uint32_t*)0x8C3F0000u)
#define SOUND_SETTINGS (0x1100 / 4) /* pitch, pan/send, level */
#define SOUND_READY (0x1004 / 4)
#define SOUND_TABLE (0x10000 / 4)

static const int16_t table[AICA_TONE_SAMPLES] = {AICA_TONE_TABLE};

void tone_main(void);

void tone_main(void) {
  ARM7_RESET = 1;
  const uint32_t words = (uint32_t)(arm7_program_end - arm7_program + 3) / 4;
  for (uint32_t i = 0; i < words; ++i) {
    const uint8_t* p = arm7_program + 4 * i;
    SOUND_RAM[i] = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
  }
  for (uint32_t i = 0; i < AICA_TONE_SAMPLES / 2; ++i)
    SOUND_RAM[SOUND_TABLE + i] = (uint16_t)table[2 * i] | (uint32_t)(uint16_t)table[2 * i + 1] << 16;
  for (uint32_t i = 0; i < 3; ++i) SOUND_RAM[SOUND_SETTINGS + i] = SETTINGS[i];
  SOUND_RAM[SOUND_READY] = 0;
  ARM7_RESET = 0;
  uint32_t waits = 0;
  while (waits < 400000000u) ++waits;
  RESULT[0] = SOUND_RAM[SOUND_READY];
  RESULT[1] = waits;
}
