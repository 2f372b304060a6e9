/* Maple DMA as a game does it: a descriptor list in main RAM, its address
   and the enable bit in the Maple registers, a write of 1 to start, then the
   wait for the DMA end bit of the normal interrupt status. Shared by the
   Maple program and the demo disc's program. */
#pragma once
#include <stdint.h>

#define MAPLE_REG(off) (*(volatile uint32_t*)(0xA05F6C00u + (off)))
#define MAPLE_LIST_ADDR 0x04
#define MAPLE_ENABLE 0x14
#define MAPLE_START 0x18
#define HOLLY_ISTNRM (*(volatile uint32_t*)0xA05F6900u)
#define HOLLY_NRM_MAPLE_DMA 0x1000u

/* Commands and replies. */
#define MAPLE_DEVICE_REQUEST 1
#define MAPLE_ALL_STATUS 2
#define MAPLE_RESET 3
#define MAPLE_GET_CONDITION 9
#define MAPLE_MEDIA_INFO 10
#define MAPLE_BLOCK_READ 11
#define MAPLE_BLOCK_WRITE 12
#define MAPLE_BLOCK_COMPLETE 13
#define MAPLE_R_STATUS 5
#define MAPLE_R_ALL_STATUS 6
#define MAPLE_R_ACK 7
#define MAPLE_R_DATA 8
#define MAPLE_R_NO_DEVICE 0xFF
#define MAPLE_R_NO_FUNCTION 0xFE
#define MAPLE_R_UNKNOWN 0xFD
#define MAPLE_R_SEND_AGAIN 0xFC

/* Function codes as payload words. */
#define MAPLE_FN_CONTROLLER 0x01000000u
#define MAPLE_FN_STORAGE 0x02000000u
#define MAPLE_FN_LCD 0x04000000u

/* Addresses: port in bits 6-7, bit 5 the main unit, bits 0-4 the slots. */
#define MAPLE_PORT_A 0x20u
#define MAPLE_PORT_A_SLOT1 0x01u
#define MAPLE_PORT_A_SLOT2 0x02u
#define MAPLE_PORT_B 0x60u
#define MAPLE_SENDER 0x00u

/* The location word of a card block: byte 1 the phase, bytes 2-3 the block
   number high byte first. */
static inline uint32_t maple_location(uint32_t block, uint32_t phase) {
  return (phase & 0xFFu) << 8 | (block >> 8 & 0xFFu) << 16 | (block & 0xFFu) << 24;
}

/* A list under construction. */
struct maple_list {
  uint32_t* start;
  uint32_t* pos;
  uint32_t* last_instr;
};

static inline void maple_begin(struct maple_list* l, uint32_t* buffer) {
  l->start = buffer;
  l->pos = buffer;
  l->last_instr = 0;
}

/* Adds one frame: `n` payload words; the reply lands at `recv` (32-byte
   aligned). Returns the payload's first word in the list. */
static inline uint32_t* maple_add(struct maple_list* l, uint8_t command, uint8_t recipient, const uint32_t* payload,
                                  uint32_t n, void* recv) {
  uint32_t* d = l->pos;
  uint32_t i;
  d[0] = n & 0xFFu;
  d[1] = (uint32_t)recv & 0x1FFFFFFFu;
  d[2] = command | (uint32_t)recipient << 8 | MAPLE_SENDER << 16 | (n & 0xFFu) << 24;
  for (i = 0; i < n; i++) d[3 + i] = payload ? payload[i] : 0;
  l->last_instr = d;
  l->pos = d + 3 + n;
  return d + 3;
}

/* Marks the last frame and runs the list; 1 when the transfer ended as it
   should (start bit back at 0, the DMA end bit raised, then cleared). */
static inline int maple_run(struct maple_list* l) {
  int spins;
  if (l->last_instr) *l->last_instr |= 0x80000000u;
  MAPLE_REG(MAPLE_LIST_ADDR) = (uint32_t)l->start & 0x1FFFFFFFu;
  MAPLE_REG(MAPLE_ENABLE) = 1;
  MAPLE_REG(MAPLE_START) = 1;
  for (spins = 0; spins < 1000 && MAPLE_REG(MAPLE_START) & 1u; spins++) {
  }
  if (MAPLE_REG(MAPLE_START) & 1u) return 0;
  if (!(HOLLY_ISTNRM & HOLLY_NRM_MAPLE_DMA)) return 0;
  HOLLY_ISTNRM = HOLLY_NRM_MAPLE_DMA;
  return (HOLLY_ISTNRM & HOLLY_NRM_MAPLE_DMA) == 0;
}

/* Reply header fields. */
static inline uint32_t maple_code(const uint32_t* r) { return r[0] & 0xFFu; }
static inline uint32_t maple_words(const uint32_t* r) { return r[0] >> 24; }
/* The header a reply from `from` to our sender should carry. */
static inline uint32_t maple_header(uint32_t code, uint32_t from, uint32_t words) {
  return code | MAPLE_SENDER << 8 | from << 16 | words << 24;
}
