/* The demo disc's program: what a game does first. It asks the BIOS for the
   system information and the flash partitions, finds and reads a file of the
   disc's ISO 9660 root directory through the BIOS GD-ROM calls, finds the
   controller and its memory card on the Maple bus and counts its runs on the
   card, plays a tune through the sound chip (an ARM7 sound driver plays a
   note table on one channel: demo_sound.c), computes a little, runs its
   game loop (demo_game.h: frames drawn through the tile accelerator by the
   scene program's list builder, a sprite moved by the controller) while the
   tune plays, plays the disc's CD-DA track, and prints everything through
   its print routine. Returns 0 when every step worked, else the number of
   the first step that failed. It also loads its save from the card at the
   start and writes it at the end (demo_save.h), and dials the modem for a
   name lookup and an echo (demo_net.h): the network is the player's, so
   what it does not answer is printed and the demo goes on. */
#include <stdint.h>

#include "../maple/maple_dma.h"
#include "demo_game.h"
#include "demo_net.h"
#include "demo_save.h"
#include "demo_sound.h"

int demo_print(const char* format, ...);

/* The BIOS vectors: each holds the address of its service routine. */
#define BIOS_SYSINFO_VECTOR 0x8C0000B0u
#define BIOS_FLASHROM_VECTOR 0x8C0000B8u
#define BIOS_GDROM_VECTOR 0x8C0000BCu

typedef int32_t (*bios_routine)(uint32_t r4, uint32_t r5, uint32_t r6, uint32_t r7);

static int32_t bios_call(uint32_t vector, uint32_t r4, uint32_t r5, uint32_t r6, uint32_t r7) {
  bios_routine routine = *(volatile bios_routine*)vector;
  return routine(r4, r5, r6, r7);
}

/* GD-ROM functions and commands. */
#define GD_SEND_COMMAND 0
#define GD_CHECK_COMMAND 1
#define GD_EXEC_SERVER 2
#define GD_INIT 3
#define GD_CHECK_DRIVE 4
#define GD_CMD_PIOREAD 16
#define GD_CMD_GETTOC2 19
#define GD_STATUS_COMPLETE 2
#define GD_STATUS_ERROR (-1)

#define SECTOR 2048
#define DATA_FILE "DEMO.TXT"

static uint8_t sector_buf[SECTOR] __attribute__((aligned(32)));
static uint8_t dir_buf[4 * SECTOR] __attribute__((aligned(32)));
static uint8_t file_buf[32 * SECTOR] __attribute__((aligned(32)));
static uint32_t toc[102];

extern uint8_t demo_bss_start[], demo_bss_end[];

static uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Sends one command, runs the drive until it is done; the final status. */
int32_t gd_command(uint32_t command, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
  uint32_t params[4];
  uint32_t status[4];
  int32_t id;
  int32_t state;
  int spins;
  params[0] = p0;
  params[1] = p1;
  params[2] = p2;
  params[3] = p3;
  id = bios_call(BIOS_GDROM_VECTOR, command, (uint32_t)params, 0, GD_SEND_COMMAND);
  if (id <= 0) return GD_STATUS_ERROR;
  for (spins = 0; spins < 1000; spins++) {
    bios_call(BIOS_GDROM_VECTOR, 0, 0, 0, GD_EXEC_SERVER);
    state = bios_call(BIOS_GDROM_VECTOR, (uint32_t)id, (uint32_t)status, 0, GD_CHECK_COMMAND);
    if (state == GD_STATUS_COMPLETE || state == GD_STATUS_ERROR) return state;
  }
  return GD_STATUS_ERROR;
}

static int gd_read(uint32_t fad, uint32_t sectors, void* dest) {
  return gd_command(GD_CMD_PIOREAD, fad, sectors, (uint32_t)dest, 0) == GD_STATUS_COMPLETE;
}

/* ISO 9660 names carry a ";1" version; compares up to it, letters as they stand. */
static int iso_name_is(const uint8_t* id, uint32_t len, const char* name) {
  uint32_t i = 0;
  while (i < len && id[i] != ';') {
    if (name[i] == 0 || name[i] != (char)id[i]) return 0;
    i++;
  }
  return name[i] == 0;
}

static uint32_t fnv1a32(const uint8_t* p, uint32_t n) {
  uint32_t h = 0x811C9DC5u;
  uint32_t i;
  for (i = 0; i < n; i++) {
    h ^= p[i];
    h *= 0x01000193u;
  }
  return h;
}

/* The run counter on the card: block 0, word 0 the runs, word 1 the mark. */
#define RUNS_BLOCK 0
#define RUNS_MARK 0x444C564Du /* "MVLD" */

static uint32_t maple_list_buf[64] __attribute__((aligned(32)));
static uint32_t maple_reply[2][136] __attribute__((aligned(32)));

/* Asks port A and its slot 1 who they are; 1 when a controller and a card answer. */
static int find_devices(void) {
  struct maple_list l;
  maple_begin(&l, maple_list_buf);
  maple_add(&l, MAPLE_DEVICE_REQUEST, MAPLE_PORT_A, 0, 0, maple_reply[0]);
  maple_add(&l, MAPLE_DEVICE_REQUEST, MAPLE_PORT_A_SLOT1, 0, 0, maple_reply[1]);
  if (!maple_run(&l)) return 0;
  /* the controller says that its slot 1 is occupied (slot 2 may hold a pack) */
  if (maple_code(maple_reply[0]) != MAPLE_R_STATUS || (maple_reply[0][0] >> 16 & 0xFDu) != 0x21u) return 0;
  if (maple_reply[0][1] != MAPLE_FN_CONTROLLER) return 0;
  return maple_code(maple_reply[1]) == MAPLE_R_STATUS && (maple_reply[1][1] & MAPLE_FN_STORAGE) != 0;
}

/* Reads the counter, writes it back one more and asks for the card to be
   written out; the new count, or 0. */
static uint32_t count_run(void) {
  struct maple_list l;
  uint32_t p[2] = {MAPLE_FN_STORAGE, maple_location(RUNS_BLOCK, 0)};
  uint32_t* w;
  uint32_t runs, i;
  maple_begin(&l, maple_list_buf);
  maple_add(&l, MAPLE_BLOCK_READ, MAPLE_PORT_A_SLOT1, p, 2, maple_reply[0]);
  if (!maple_run(&l) || maple_code(maple_reply[0]) != MAPLE_R_DATA || maple_words(maple_reply[0]) != 0x82) return 0;
  runs = maple_reply[0][4] == RUNS_MARK ? maple_reply[0][3] + 1 : 1;
  maple_begin(&l, maple_list_buf);
  w = maple_add(&l, MAPLE_BLOCK_WRITE, MAPLE_PORT_A_SLOT1, 0, 34, maple_reply[0]);
  w[0] = MAPLE_FN_STORAGE;
  w[1] = maple_location(RUNS_BLOCK, 0);
  w[2] = runs;
  w[3] = RUNS_MARK;
  for (i = 2; i < 32; i++) w[2 + i] = maple_reply[0][3 + i];
  maple_add(&l, MAPLE_BLOCK_COMPLETE, MAPLE_PORT_A_SLOT1, p, 2, maple_reply[1]);
  if (!maple_run(&l) || maple_code(maple_reply[0]) != MAPLE_R_ACK || maple_code(maple_reply[1]) != MAPLE_R_ACK)
    return 0;
  return runs;
}

/* This run's number, from the card's counter. */
static uint32_t demo_runs;

static int show_maple(void) {
  uint32_t runs;
  if (!find_devices()) return 0;
  runs = count_run();
  if (!runs) return 0;
  demo_runs = runs;
  demo_print("[DEMO] maple: controller on port A, memory card in slot 1, run %u\n", runs);
  return 1;
}

/* The computation: primes below a bound (sieve), and a Collatz walk. */
static uint8_t sieve[10000];

static uint32_t count_primes(uint32_t bound) {
  uint32_t i, j, count = 0;
  for (i = 0; i < bound; i++) sieve[i] = 1;
  sieve[0] = 0;
  sieve[1] = 0;
  for (i = 2; i * i < bound; i++) {
    if (!sieve[i]) continue;
    for (j = i * i; j < bound; j += i) sieve[j] = 0;
  }
  for (i = 0; i < bound; i++) count += sieve[i];
  return count;
}

static uint32_t collatz_steps(uint32_t n) {
  uint32_t steps = 0;
  while (n != 1) {
    n = (n & 1u) ? 3u * n + 1u : n / 2u;
    steps++;
  }
  return steps;
}

static int show_system(void) {
  const uint8_t* id;
  uint32_t part[2];
  uint8_t props[8];
  int32_t got;
  if (bios_call(BIOS_SYSINFO_VECTOR, 0, 0, 0, 0) != 0) return 0;
  id = (const uint8_t*)bios_call(BIOS_SYSINFO_VECTOR, 0, 0, 0, 3);
  demo_print("[DEMO] sysinfo id=%02X%02X%02X%02X%02X%02X%02X%02X props=%c%c%c%c%c\n", id[0], id[1], id[2], id[3], id[4],
             id[5], id[6], id[7], id[8], id[9], id[10], id[11], id[12]);
  if (bios_call(BIOS_FLASHROM_VECTOR, 0, (uint32_t)part, 0, 0) != 0) return 0;
  demo_print("[DEMO] flash partition 0 offset=0x%05X size=0x%04X\n", part[0], part[1]);
  got = bios_call(BIOS_FLASHROM_VECTOR, part[0], (uint32_t)props, 5, 1);
  if (got != 5) return 0;
  demo_print("[DEMO] flash read %d bytes: %c%c%c%c%c\n", got, props[0], props[1], props[2], props[3], props[4]);
  return 1;
}

/* Finds DATA_FILE in the root directory and reads it; its size, or -1. */
static int32_t read_data_file(void) {
  uint32_t base, root_lba, root_size, root_fad, p, size = 0, lba = 0, fad, drive[2];
  int found = 0;
  bios_call(BIOS_GDROM_VECTOR, 0, 0, 0, GD_INIT);
  bios_call(BIOS_GDROM_VECTOR, (uint32_t)drive, 0, 0, GD_CHECK_DRIVE);
  if (gd_command(GD_CMD_GETTOC2, 0, (uint32_t)toc, 0, 0) != GD_STATUS_COMPLETE) return -1;
  base = toc[0] & 0xFFFFFFu;
  demo_print("[DEMO] drive status=%u disc type=0x%X first track fad=%u\n", drive[0], drive[1], base);
  if (!gd_read(base + 16, 1, sector_buf)) return -1;
  if (sector_buf[0] != 1 || sector_buf[1] != 'C' || sector_buf[2] != 'D' || sector_buf[3] != '0' ||
      sector_buf[4] != '0' || sector_buf[5] != '1')
    return -1;
  root_lba = le32(sector_buf + 158);
  root_size = le32(sector_buf + 166);
  if (root_size == 0 || root_size > sizeof dir_buf) return -1;
  /* Directory addresses are either absolute or counted from the track start. */
  root_fad = root_lba >= base ? root_lba : base + root_lba;
  if (!gd_read(root_fad, (root_size + SECTOR - 1) / SECTOR, dir_buf)) return -1;
  p = 0;
  while (p < root_size) {
    uint32_t len = dir_buf[p];
    if (len == 0) {
      p = (p / SECTOR + 1) * SECTOR;
      continue;
    }
    if (len < 34 || p + len > root_size) break;
    if (iso_name_is(dir_buf + p + 33, dir_buf[p + 32], DATA_FILE)) {
      lba = le32(dir_buf + p + 2);
      size = le32(dir_buf + p + 10);
      found = 1;
      break;
    }
    p += len;
  }
  if (!found || size == 0 || size > sizeof file_buf) return -1;
  fad = lba >= base ? lba : base + lba;
  demo_print("[DEMO] found %s at fad=%u size=%u\n", DATA_FILE, fad, size);
  if (!gd_read(fad, (size + SECTOR - 1) / SECTOR, file_buf)) return -1;
  return (int32_t)size;
}

static void show_file(uint32_t size) {
  char line[81];
  uint32_t i = 0, lines = 0, n = 0;
  for (i = 0; i < size; i++)
    if (file_buf[i] == '\n') lines++;
  for (i = 0; i < size && file_buf[i] != '\n' && n < 80; i++) line[n++] = (char)file_buf[i];
  line[n] = 0;
  demo_print("[DEMO] %s first line: %s\n", DATA_FILE, line);
  demo_print("[DEMO] %s lines=%u fnv1a=0x%08X\n", DATA_FILE, lines, fnv1a32(file_buf, size));
}

int demo_main(void) {
  uint8_t* b;
  int32_t size;
  uint32_t primes, steps;
  uint32_t saved_run, saved[DEMO_SAVE_MAX_VALUES];
  for (b = demo_bss_start; b < demo_bss_end; b++) *b = 0;

  demo_print("[DEMO] Maltavane demo disc program at 0x%08X\n", 0x8C010000u);
  demo_sound_start();
  if (!show_system()) return 1;
  size = read_data_file();
  if (size < 0) {
    demo_print("[DEMO] reading %s failed\n", DATA_FILE);
    return 2;
  }
  show_file((uint32_t)size);
  if (!show_maple()) {
    demo_print("[DEMO] the controller or its memory card did not answer\n");
    return 3;
  }
  /* the save, as a game loads it at the start */
  if (demo_save_load(&saved_run, saved, DEMO_SAVE_MAX_VALUES) < 0) {
    demo_print("[DEMO] the memory card did not give the save's block\n");
    return 6;
  }
  primes = count_primes(10000);
  steps = collatz_steps(27);
  if (demo_game_run() != 0) return 4;
  if (!demo_sound_tune()) return 5;
  if (!demo_sound_cdda()) return 7;
  /* the modem, after the picture and the sound: its waits sleep for seconds of the machine's time */
  demo_net_exchange();
  /* the save: what the game keeps, the computation's results */
  saved[0] = primes;
  saved[1] = steps;
  if (!demo_save_store(demo_runs, saved, 2)) {
    demo_print("[DEMO] the memory card did not take the save\n");
    return 6;
  }
  demo_print("[DEMO] primes below 10000: %u, collatz(27) steps: %u, %s\n", primes, steps, "done");
  return 0;
}
