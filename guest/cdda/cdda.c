/* The CD-DA road: releases the sound CPU into an idle loop (the mixer runs
   only while it runs), sets the master volume to full, plays tracks
   tracks 1 to 3 through the BIOS GD-ROM calls and polls the status command
   until the drive stops playing; then plays track 3 once more.
   Result words at 0x8C3F0000: the two PLAY_TRACKS statuses, the status polls
   of each play, and the final drive state.
   A non-zero word at 0x8C3F0100 (set by the runner's --mem32) asks for one
   play instead: first track in bits 0-7, last in bits 8-15, repeats in bits
   16-19; its status, polls and final drive state go to words 0, 2 and 4. */
#include <stdint.h>

#define SOUND_RAM ((volatile uint32_t*)0xA0800000u)
#define ARM7_RESET (*(volatile uint32_t*)0xA0702C00u)
#define MASTER_VOLUME (*(volatile uint32_t*)0xA0702800u)
#define GD_VECTOR (*(volatile uint32_t*)0x8C0000BCu)
#define RESULT ((volatile uint32_t*)0x8C3F0000u)
#define ONE_PLAY (*(volatile uint32_t*)0x8C3F0100u)

enum { kSend = 0, kCheck = 1, kExec = 2, kInit = 3 };
enum { kPlayTracks = 0x14, kStatus = 0x24 };

typedef int32_t (*gd_call_fn)(uint32_t r4, uint32_t r5, uint32_t r6, uint32_t r7);

static uint32_t params[4];
static uint32_t status_words[4];
static uint32_t drive[4];

static int32_t gd(uint32_t function, uint32_t r4, uint32_t r5) {
  gd_call_fn f = (gd_call_fn)GD_VECTOR;
  return f(r4, r5, 0, function);
}

/* send + exec + check until it is no longer requested; the final status */
static int32_t run(uint32_t command) {
  const int32_t id = gd(kSend, command, (uint32_t)params);
  if (id <= 0) return -2;
  int32_t s;
  uint32_t guard = 0;
  do {
    gd(kExec, 0, 0);
    s = gd(kCheck, (uint32_t)id, (uint32_t)status_words);
  } while ((s == 1 || s == 3) && ++guard < 1000000u);
  return s;
}

/* plays first..last; the status polls until the drive stopped playing */
static uint32_t play(uint32_t first, uint32_t last, uint32_t repeat, volatile uint32_t* play_status) {
  params[0] = first;
  params[1] = last;
  params[2] = repeat;
  params[3] = 0;
  *play_status = (uint32_t)run(kPlayTracks);
  uint32_t polls = 0;
  for (;;) {
    params[0] = (uint32_t)&drive[0];
    params[1] = (uint32_t)&drive[1];
    params[2] = (uint32_t)&drive[2];
    params[3] = (uint32_t)&drive[3];
    run(kStatus);
    ++polls;
    for (volatile uint32_t spin = 0; spin < 2000u; ++spin) {
    }
    if ((drive[0] & 0xFF) != 3 || polls > 50000000u) break;
  }
  return polls;
}

void cdda_main(void);

void cdda_main(void) {
  ARM7_RESET = 1;
  SOUND_RAM[0] = 0xEAFFFFFEu; /* b . */
  ARM7_RESET = 0;
  MASTER_VOLUME = 0x000F;
  gd(kInit, 0, 0);
  const uint32_t one = ONE_PLAY;
  if (one != 0) {
    RESULT[2] = play(one & 0xFF, (one >> 8) & 0xFF, (one >> 16) & 0xF, &RESULT[0]);
  } else {
    RESULT[2] = play(1, 3, 0, &RESULT[0]);
    RESULT[3] = play(3, 3, 0, &RESULT[1]);
  }
  RESULT[4] = drive[0];
}
