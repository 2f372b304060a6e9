/* The demo's sound: its ARM7 driver plays a tune from a note table the SH-4
   leaves in sound RAM (demo_sound.h), then the SH-4 plays the disc's first
   audio track through the BIOS GD-ROM calls while the driver idles, so that
   the mixer carries the track's samples as they are. */
#include "demo_sound.h"

#include <stdint.h>

#include "../aica_tone/tone_table.h"

int demo_print(const char* format, ...);

#define SOUND_RAM ((volatile uint32_t*)0xA0800000u)
#define ARM7_RESET (*(volatile uint32_t*)0xA0702C00u)

extern const uint8_t demo_sound_program[];
extern const uint8_t demo_sound_program_end[];

static const int16_t tone_table[AICA_TONE_SAMPLES] = {AICA_TONE_TABLE};
static const uint32_t tune[DEMO_TUNE_NOTES][3] = {DEMO_TUNE_TABLE};

/* The ARM7 is held in reset while its driver, the sine and the note table go
   into sound RAM, then released. */
void demo_sound_start(void) {
  uint32_t words = (uint32_t)(demo_sound_program_end - demo_sound_program + 3) / 4;
  uint32_t i;
  volatile uint32_t* note = SOUND_RAM + DEMO_SOUND_NOTES / 4;
  ARM7_RESET = 1;
  for (i = 0; i < words; i++) {
    const uint8_t* p = demo_sound_program + 4 * i;
    SOUND_RAM[i] = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
  }
  for (i = 0; i < AICA_TONE_SAMPLES / 2; i++)
    SOUND_RAM[DEMO_SOUND_TABLE / 4 + i] = (uint16_t)tone_table[2 * i] | (uint32_t)(uint16_t)tone_table[2 * i + 1] << 16;
  for (i = 0; i <= DEMO_TUNE_NOTES; i++, note += DEMO_NOTE_WORDS) {
    note[DEMO_NOTE_PITCH / 4] = i < DEMO_TUNE_NOTES ? tune[i][0] : 0;
    note[DEMO_NOTE_LEVEL / 4] = i < DEMO_TUNE_NOTES ? tune[i][1] << 8 : 0;
    note[DEMO_NOTE_PERIODS / 4] = i < DEMO_TUNE_NOTES ? tune[i][2] : 0;
    note[3] = 0;
  }
  SOUND_RAM[DEMO_SOUND_COUNT / 4] = 0;
  SOUND_RAM[DEMO_SOUND_READY / 4] = 0;
  SOUND_RAM[DEMO_SOUND_NOTE / 4] = 0;
  SOUND_RAM[DEMO_SOUND_DONE / 4] = 0;
  ARM7_RESET = 0;
}

/* Waits until the driver has keyed the channel off after the last note. */
int demo_sound_tune(void) {
  uint32_t spins;
  for (spins = 0; spins < 400000000u; spins++)
    if (SOUND_RAM[DEMO_SOUND_DONE / 4] == DEMO_SOUND_DONE_MARK) {
      demo_print("[DEMO] sound: a tune of %u notes (%s) on channel 0 over %u timer A periods\n", DEMO_TUNE_NOTES,
                 DEMO_TUNE_NAMES, DEMO_TUNE_PERIODS);
      return 1;
    }
  demo_print("[DEMO] the sound driver did not play its tune (note %u)\n", SOUND_RAM[DEMO_SOUND_NOTE / 4]);
  return 0;
}

#define GD_CMD_GETTOC2 19
#define GD_CMD_PLAY_TRACKS 0x14
#define GD_CMD_STATUS 0x24
#define GD_STATUS_COMPLETE 2
#define GD_DRIVE_PLAYING 3
#define TOC_NONE 0xFFFFFFFFu
#define TOC_DATA 0x40u /* control bit of a data track, in the entry's top byte */

static uint32_t cdda_toc[102];
static uint32_t drive[4];

/* Plays the first audio track of the disc's table of contents to its end. */
int demo_sound_cdda(void) {
  uint32_t i, track = 0, fad = 0, end = 0, polls;
  volatile uint32_t spin;
  if (gd_command(GD_CMD_GETTOC2, 0, (uint32_t)cdda_toc, 0, 0) != GD_STATUS_COMPLETE) {
    demo_print("[DEMO] cdda: the table of contents could not be read\n");
    return 0;
  }
  for (i = 0; i < 99 && !track; i++)
    if (cdda_toc[i] != TOC_NONE && (cdda_toc[i] >> 24 & TOC_DATA) == 0) {
      track = i + 1;
      fad = cdda_toc[i] & 0xFFFFFFu;
      end = i + 1 < 99 && cdda_toc[i + 1] != TOC_NONE ? cdda_toc[i + 1] : cdda_toc[101];
      end &= 0xFFFFFFu;
    }
  if (!track) {
    demo_print(DEMO_CDDA_NO_TRACK_LINE "\n");
    return 1;
  }
  if (gd_command(GD_CMD_PLAY_TRACKS, track, track, 0, 0) != GD_STATUS_COMPLETE) {
    demo_print("[DEMO] cdda: track %u did not play\n", track);
    return 0;
  }
  for (polls = 0; polls < 50000000u; polls++) {
    drive[0] = 0;
    if (gd_command(GD_CMD_STATUS, (uint32_t)&drive[0], (uint32_t)&drive[1], (uint32_t)&drive[2], (uint32_t)&drive[3]) !=
        GD_STATUS_COMPLETE)
      break;
    if ((drive[0] & 0xFFu) != GD_DRIVE_PLAYING) {
      demo_print("[DEMO] cdda: track %u played to its end, %u sectors from fad %u\n", track, end - fad, fad);
      return 1;
    }
    for (spin = 0; spin < 2000u; spin++) {
    }
  }
  demo_print("[DEMO] cdda: track %u did not end\n", track);
  return 0;
}
