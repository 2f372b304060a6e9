/* The disc drive road: drives the disc through the BIOS GD-ROM calls the way
   a game does and keeps what each step answered in a result block at
   0x8C3F0000, then prints the block's digests through the host console at
   0x8C010040.

   The disc: audio tracks 1 to 3 in session 1, a data track in session 2. The
   program reads both tables of contents, takes the data track from the
   second, reads sectors with READ, streams sectors by DMA and by PIO in odd
   pieces (the DMA-end interrupt bit after each DMA piece, acknowledged with
   the G1 DMA end call), refuses a piece larger than what remains, aborts a
   stream half way, asks for the status and the drive, then plays tracks 1
   and 2 twice, plays track 3 by sectors with a pause and a release, seeks
   inside it, stops, and ends with a CD-DA init.

   Block words (see the test that reads them):
    0 words written          1 TOC area 0 status     2 TOC area 0 digest
    3 TOC area 1 digest       4 data track FAD        5 READ status
    6 READ digest             7 READ result bytes     8 DMA stream status
    9 DMA stream digest      10 DMA-end bits seen    11 DMA-end bit after ack
   12 DMA final status       13 PIO stream digest    14 DMA-end bits by PIO
   15 PIO left after piece 1 16 oversized piece      17 abort: check status
   18 status p0              19 status p1 (track)    20 status p2
   21 drive state            22 disc type            23 PLAY_TRACKS status
   24 polls to the end       25 sub-code after end   26 PLAY_SECTORS status
   27 status p0 paused       28 sub-code paused      29 polls to the end
   30 position after seek    31 sub-code after stop  32 drive after init
   33 digest of words 1-32

   A mode word at 0x8C3F0100 (the runner's --mem32 writes it; 0 is the road
   above) turns the program into one of the refused requests instead: after
   the table of contents of area 0 it asks for one request the drive cannot
   serve, then prints "[GDROAD] survived mode=N". The test expects the run to
   end at that request with the drive's message, so the line never appears.
    1 READ of four sectors that starts two sectors before the end of the
      first track and runs past it
    2 a stream of 0x100000 sectors (2 GiB) and a first DMA piece of 32 MiB,
      twice main RAM and far more than the disc holds
    3 a stream of 0x200000 sectors, 4 GiB: more than one stream can count */
#include <stdint.h>

#define SOUND_RAM ((volatile uint32_t*)0xA0800000u)
#define ARM7_RESET (*(volatile uint32_t*)0xA0702C00u)
#define MASTER_VOLUME (*(volatile uint32_t*)0xA0702800u)
#define ISTNRM (*(volatile uint32_t*)0xA05F6900u)
#define GD_VECTOR (*(volatile uint32_t*)0x8C0000BCu)
#define RESULT ((volatile uint32_t*)0x8C3F0000u)
#define MODE (*(volatile uint32_t*)0x8C3F0100u)
#define BUFFER ((uint8_t*)0x8C200000u)
#define STREAM_SECTORS 20u
#define READ_SECTORS 9u

enum {
  kSend = 0,
  kCheck = 1,
  kExec = 2,
  kInit = 3,
  kCheckDrive = 4,
  kDmaEnd = 5,
  kDma = 6,
  kCheckDma = 7,
  kAbort = 8,
  kPio = 12,
  kCheckPio = 13
};
enum {
  kRead = 0x10,
  kToc = 0x13,
  kPlayTracks = 0x14,
  kPlaySectors = 0x15,
  kPause = 0x16,
  kRelease = 0x17,
  kCddaInit = 0x18,
  kSeek = 0x1B,
  kStream = 0x1C,
  kStop = 0x21,
  kSubcode = 0x22,
  kStatus = 0x24
};
#define DMA_END 0x4000u

typedef int32_t (*gd_call_fn)(uint32_t r4, uint32_t r5, uint32_t r6, uint32_t r7);
typedef int (*print_fn)(const char* format, ...);
#define print ((print_fn)0x8C010040u)

static uint32_t params[4];
static uint32_t status_words[4];
static uint32_t words[4];
static uint32_t toc[102];
static uint8_t subcode[8];

static int32_t gd(uint32_t function, uint32_t r4, uint32_t r5) {
  gd_call_fn f = (gd_call_fn)GD_VECTOR;
  return f(r4, r5, 0, function);
}

static uint32_t fnv1a(const volatile uint8_t* p, uint32_t n) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

static void spin(uint32_t n) {
  for (volatile uint32_t i = 0; i < n; ++i) {
  }
}

/* send + exec; the id, the status of the first check after the exec */
static int32_t start(uint32_t command, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, int32_t* id) {
  params[0] = p0;
  params[1] = p1;
  params[2] = p2;
  params[3] = p3;
  *id = gd(kSend, command, (uint32_t)params);
  if (*id <= 0) return -2;
  gd(kExec, 0, 0);
  return gd(kCheck, (uint32_t)*id, (uint32_t)status_words);
}

static int32_t run(uint32_t command, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
  int32_t id;
  return start(command, p0, p1, p2, p3, &id);
}

static void status(void) {
  run(kStatus, (uint32_t)&words[0], (uint32_t)&words[1], (uint32_t)&words[2], (uint32_t)&words[3]);
}

static uint32_t audio_status(void) {
  run(kSubcode, 0, 4, (uint32_t)subcode, 0);
  return subcode[1];
}

/* polls the status command until the drive no longer plays */
static uint32_t wait_idle(void) {
  uint32_t polls = 0;
  do {
    status();
    ++polls;
    spin(2000);
  } while ((words[0] & 0xFF) == 3 && polls < 50000000u);
  return polls;
}

/* one transfer call of a stream; the pieces' sizes in turn */
static int32_t piece(uint32_t function, int32_t id, uint32_t dest, uint32_t bytes) {
  uint32_t chunk[2];
  chunk[0] = dest;
  chunk[1] = bytes;
  return gd(function, (uint32_t)id, (uint32_t)chunk);
}

static const uint32_t kPieces[] = {1000, 3000, 777, 4096, 11, 2048 * 4 + 5};

/* the refused request of a mode word; the run should end inside it */
static void refused(uint32_t mode) {
  int32_t id;
  uint32_t end, first;
  run(kToc, 0, (uint32_t)toc, 0, 0);
  first = (toc[99] >> 16) & 0xFF;
  end = toc[101] & 0xFFFFFFu; /* the lead-out: one past the last track */
  if (mode == 1) {
    run(kRead, end - 2, 4, (uint32_t)BUFFER, 0);
  } else if (mode == 2) {
    start(kStream, toc[first - 1] & 0xFFFFFFu, 0x100000u, 0, 0, &id);
    piece(kDma, id, (uint32_t)BUFFER, 32u << 20);
  } else if (mode == 3) {
    start(kStream, toc[first - 1] & 0xFFFFFFu, 0x200000u, 0, 0, &id);
  }
  print("[GDROAD] survived mode=%u\n", mode);
}

void gdrom_main(void);

void gdrom_main(void) {
  volatile uint32_t* r = RESULT;
  int32_t id;
  uint32_t i, at, left, data_fad, first;

  ARM7_RESET = 1;
  SOUND_RAM[0] = 0xEAFFFFFEu; /* b . */
  ARM7_RESET = 0;
  MASTER_VOLUME = 0x000F;
  gd(kInit, 0, 0);
  if (MODE != 0) {
    refused(MODE);
    return;
  }

  /* tables of contents; the data track is the second area's first track */
  r[1] = (uint32_t)run(kToc, 0, (uint32_t)toc, 0, 0);
  r[2] = fnv1a((const uint8_t*)toc, sizeof toc);
  run(kToc, 1, (uint32_t)toc, 0, 0);
  r[3] = fnv1a((const uint8_t*)toc, sizeof toc);
  first = (toc[99] >> 16) & 0xFF;
  data_fad = first >= 1 && first <= 99 ? toc[first - 1] & 0xFFFFFFu : 0;
  r[4] = data_fad;

  /* READ */
  r[5] = (uint32_t)run(kRead, data_fad, READ_SECTORS, (uint32_t)BUFFER, 0);
  r[6] = fnv1a(BUFFER, READ_SECTORS * 2048);
  r[7] = status_words[2];

  /* a stream by DMA in odd pieces, each raising the DMA-end bit */
  r[8] = (uint32_t)start(kStream, data_fad + 3, STREAM_SECTORS, 0, 0, &id);
  at = 0;
  r[10] = 0;
  r[11] = 0;
  for (i = 0; i < sizeof kPieces / sizeof kPieces[0]; ++i) {
    piece(kDma, id, (uint32_t)BUFFER + at, kPieces[i]);
    at += kPieces[i];
    if (ISTNRM & DMA_END) ++r[10];
    gd(kDmaEnd, 0, 0);
    r[11] |= ISTNRM & DMA_END;
  }
  gd(kCheckDma, (uint32_t)id, (uint32_t)&left);
  piece(kDma, id, (uint32_t)BUFFER + at, left);
  if (ISTNRM & DMA_END) ++r[10];
  gd(kDmaEnd, 0, 0);
  r[9] = fnv1a(BUFFER, STREAM_SECTORS * 2048);
  r[12] = (uint32_t)gd(kCheck, (uint32_t)id, (uint32_t)status_words);

  /* the same stream by PIO: no interrupt */
  start(kStream, data_fad + 3, STREAM_SECTORS, 0, 0, &id);
  at = 0;
  r[14] = 0;
  for (i = 0; i < sizeof kPieces / sizeof kPieces[0]; ++i) {
    piece(kPio, id, (uint32_t)BUFFER + 0x10000 + at, kPieces[i]);
    at += kPieces[i];
    if (i == 0) gd(kCheckPio, (uint32_t)id, (uint32_t)&r[15]);
    if (ISTNRM & DMA_END) ++r[14];
  }
  gd(kCheckPio, (uint32_t)id, (uint32_t)&left);
  piece(kPio, id, (uint32_t)BUFFER + 0x10000 + at, left);
  r[13] = fnv1a(BUFFER + 0x10000, STREAM_SECTORS * 2048);
  gd(kCheck, (uint32_t)id, (uint32_t)status_words);

  /* a piece larger than what remains is refused; an abort ends the stream */
  start(kStream, data_fad, 2, 0, 0, &id);
  piece(kDma, id, (uint32_t)BUFFER, 100);
  gd(kDmaEnd, 0, 0);
  r[16] = (uint32_t)piece(kDma, id, (uint32_t)BUFFER, 2 * 2048);
  gd(kAbort, 0, 0);
  r[17] = (uint32_t)gd(kCheck, (uint32_t)id, (uint32_t)status_words);

  /* where the drive is */
  status();
  r[18] = words[0];
  r[19] = words[1];
  r[20] = words[2];
  gd(kCheckDrive, (uint32_t)words, 0);
  r[21] = words[0];
  r[22] = words[1];

  /* tracks 1 and 2, twice */
  r[23] = (uint32_t)run(kPlayTracks, 1, 2, 1, 0);
  r[24] = wait_idle();
  r[25] = audio_status();

  /* track 3 by sectors, with a pause */
  run(kToc, 0, (uint32_t)toc, 0, 0);
  r[26] = (uint32_t)run(kPlaySectors, toc[2] & 0xFFFFFFu, (toc[101] & 0xFFFFFFu), 0, 0);
  spin(150000);
  run(kPause, 0, 0, 0, 0);
  status();
  r[27] = words[0];
  r[28] = audio_status();
  spin(100000);
  run(kRelease, 0, 0, 0, 0);
  r[29] = wait_idle();

  /* again, a seek half way, and a stop */
  run(kPlaySectors, toc[2] & 0xFFFFFFu, (toc[101] & 0xFFFFFFu), 0, 0);
  spin(50000);
  run(kSeek, (toc[2] & 0xFFFFFFu) + 4, 0, 0, 0);
  status();
  r[30] = words[2] & 0xFFFFFFu;
  spin(50000);
  run(kStop, 0, 0, 0, 0);
  r[31] = audio_status();
  run(kCddaInit, 0, 0, 0, 0);
  gd(kCheckDrive, (uint32_t)words, 0);
  r[32] = words[0];

  r[0] = 33;
  r[33] = fnv1a((const volatile uint8_t*)&r[1], 32 * 4);
  print("[GDROAD] toc=%08X/%08X read=%08X dma=%08X pio=%08X\n", r[2], r[3], r[6], r[9], r[13]);
  print("[GDROAD] block=%08X\n", r[33]);
}
