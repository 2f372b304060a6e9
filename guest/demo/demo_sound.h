/* The demo's sound: where the demo puts its sound driver's data in sound RAM,
   the tune the driver plays and the CD-DA track the demo plays after it.
   Shared by the demo (SH-4), its sound driver (ARM7, through the C
   preprocessor) and the demo's tests. */
#ifndef MLV_DEMO_SOUND_H
#define MLV_DEMO_SOUND_H

/* sound RAM offsets */
#define DEMO_SOUND_COUNT 0x1000  /* timer A periods counted by the driver */
#define DEMO_SOUND_READY 0x1004  /* DEMO_SOUND_READY_MARK once the first note is keyed on */
#define DEMO_SOUND_NOTE 0x1008   /* the note playing, from 0; DEMO_TUNE_NOTES after the last */
#define DEMO_SOUND_DONE 0x100C   /* DEMO_SOUND_DONE_MARK once channel 0 is keyed off */
#define DEMO_SOUND_NOTES 0x1100  /* the note table: DEMO_NOTE_WORDS words a note, then a note of 0 periods */
#define DEMO_SOUND_TABLE 0x10000 /* the 64-sample PCM16 sine (guest/aica_tone/tone_table.h) */

#define DEMO_SOUND_READY_MARK 0x70AE
#define DEMO_SOUND_DONE_MARK 0x600D

/* A note in sound RAM: the pitch word, the level word (total level in bits
   8-15), the timer A periods it lasts, a spare word. */
#define DEMO_NOTE_WORDS 4
#define DEMO_NOTE_PITCH 0
#define DEMO_NOTE_LEVEL 4
#define DEMO_NOTE_PERIODS 8

/* Channel 0 loops the sine with send 15 in the centre; the release rate is the
   fastest, so the channel is silent a few milliseconds after its key-off. */
#define DEMO_TONE_PAN_SEND 0x0F00
#define DEMO_TONE_RELEASE 0x001F

/* The tune: {pitch word, total level, timer A periods} a note. The pitch word
   is the octave (bits 11-14, signed) and FNS (bits 0-9): a step of
   (1 + FNS / 1024) * 2^octave over the 64-sample table, so 44,100 * step / 64 Hz.
   A total level of 16 is 6 dB down. A period is 512 frames: at prescale 0
   the timer counts every 1024 cycles of the sound clock, the mixer makes a
   frame every 512. */
#define DEMO_TUNE_NOTES 5
#define DEMO_TUNE_NAMES "A4 C5 E5 G5 A5"
/* clang-format off */
#define DEMO_TUNE_TABLE \
  {0x791C, 16, 6}, /* A4: octave -1, FNS 284, 440.1 Hz */ \
  {0x7A13, 8, 6},  /* C5: octave -1, FNS 531, 523.2 Hz */ \
  {0x7BA7, 0, 6},  /* E5: octave -1, FNS 935, 659.1 Hz */ \
  {0x008D, 8, 6},  /* G5: octave 0, FNS 141, 783.9 Hz */  \
  {0x011C, 24, 8}  /* A5: octave 0, FNS 284, 880.2 Hz */
/* clang-format on */
#define DEMO_TUNE_PERIODS 32

/* The demo's CD-DA: the first audio track of the disc, played once through
   the BIOS GD-ROM calls while the sound driver idles. */
#define DEMO_CDDA_NO_TRACK_LINE "[DEMO] cdda: the disc has no audio track"

#if !defined(__ASSEMBLER__) && !defined(__cplusplus)
#include <stdint.h>

/* In demo.c: sends one GD-ROM command and runs the drive to its final status. */
int32_t gd_command(uint32_t command, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3);

/* In demo_sound.c; each returns 1 when it worked and prints its line. */
void demo_sound_start(void);
int demo_sound_tune(void);
int demo_sound_cdda(void);
#endif

#endif
