/* The demo's tone: where the demo puts its sound program's data in sound RAM
   and what the sound program plays. Shared by the demo (SH-4), its sound
   program (ARM7, through the C preprocessor) and the demo's road test. */
#ifndef MLV_DEMO_SOUND_H
#define MLV_DEMO_SOUND_H

/* sound RAM offsets */
#define DEMO_SOUND_COUNT 0x1000  /* timer A periods counted by the sound program */
#define DEMO_SOUND_READY 0x1004  /* DEMO_SOUND_READY_MARK once channel 0 is keyed on */
#define DEMO_SOUND_TABLE 0x10000 /* the 64-sample PCM16 sine (guest/aica_tone/tone_table.h) */

#define DEMO_SOUND_READY_MARK 0x70AE

/* Channel 0: octave -1 with FNS 284, a step of 0.5 * (1 + 284 / 1024) over
   the 64-sample table, 440.1 Hz; send 15 in the centre; level 16 (6 dB down). */
#define DEMO_TONE_PITCH 0x791C
#define DEMO_TONE_PAN_SEND 0x0F00
#define DEMO_TONE_LEVEL 0x1000

/* The demo returns once the tone has played this many timer A periods of 256
   frames each (prescale 0): 16,384 frames, 0.37 s. */
#define DEMO_TONE_PERIODS 64

#endif
