/* The modem's line for the guests that poll it (modem_line.h). */
#include "modem_line.h"

#define HOLLY_MASKS ((volatile uint32_t*)0xA05F6910u)
#define HOLLY_IML6EXT (*(volatile uint32_t*)0xA05F6934u)
#define HOLLY_EXT_MODEM 4u

void modem_put_byte(uint8_t b) {
  for (uint32_t i = 0; i < 64 && !(MODEM_REG(0x0D) & 0x02); ++i) modem_wait_irq(0x20);
  MODEM_REG(0x10) = b;
}

void modem_idle(void) { __asm__ volatile("sleep"); }

/* The handler sits 0x600 past the vector base. It turns the modem's
   interrupt enables in register 0x1E off, so the line drops, and returns;
   the waits turn them on again. */
__asm__(
    ".section .text.modem_vectors,\"ax\"\n"
    ".balign 1024\n"
    ".skip 0x600\n"
    "modem_irq_handler:\n"
    "  mov.l r0, @-r15\n"
    "  mov.l r1, @-r15\n"
    "  mov.l 1f, r0\n"
    "  mov #0, r1\n"
    "  mov.b r1, @r0\n"
    "  mov.l @r15+, r1\n"
    "  mov.l @r15+, r0\n"
    "  rte\n"
    "  nop\n"
    ".balign 4\n"
    "1: .long 0xA0600478\n"
    ".text\n");
extern char modem_irq_handler[];

/* What modem_take_interrupts changed. */
static uint32_t saved_vbr, saved_sr, saved_masks[12], taken;

void modem_take_interrupts(void) {
  uint32_t sr;
  __asm__ volatile("stc vbr, %0" : "=r"(saved_vbr));
  __asm__ volatile("stc sr, %0" : "=r"(saved_sr));
  /* level 2, 4 and 6 masks, three words and a gap each: only the modem's bit */
  for (uint32_t i = 0; i < 12; ++i) saved_masks[i] = HOLLY_MASKS[i];
  for (uint32_t i = 0; i < 12; ++i)
    if ((i & 3) != 3) HOLLY_MASKS[i] = 0;
  HOLLY_IML6EXT = HOLLY_EXT_MODEM;
  __asm__ volatile("ldc %0, vbr" : : "r"(modem_irq_handler - 0x600));
  /* BL off, interrupt mask 5: level 6 only */
  sr = (saved_sr & ~0x100000F0u) | 0x50u;
  __asm__ volatile("ldc %0, sr" : : "r"(sr));
  taken = 1;
}

void modem_release_interrupts(void) {
  if (!taken) return;
  MODEM_REG(0x1E) = 0;
  __asm__ volatile("ldc %0, sr" : : "r"(saved_sr));
  __asm__ volatile("ldc %0, vbr" : : "r"(saved_vbr));
  for (uint32_t i = 0; i < 12; ++i)
    if ((i & 3) != 3) HOLLY_MASKS[i] = saved_masks[i];
  taken = 0;
}

void modem_wait_irq(uint8_t enable) {
  MODEM_REG(0x1E) = enable;
  modem_idle();
}

void modem_chip_dial(void) {
  MODEM_REG(0x04) = 0x10; /* FIFO mode */
  MODEM_REG(0x08) = 0x81; /* data mode, asynchronous PPP framing */
  MODEM_REG(0x09) = 0x20; /* ring indication shown, DTR low */
  MODEM_REG(0x12) = 0xCE; /* configuration: 33,600 bps both ways */
  MODEM_REG(0x1C) = 0x2C; /* DSP RAM 0x32C = 0x0B: the receive threshold is 1 byte */
  MODEM_REG(0x18) = 0x0B;
  MODEM_REG(0x1D) = 0xA3;
  MODEM_REG(0x10) = 0x00; /* the first byte dials */
  for (uint32_t i = 0; i < 8 && !(MODEM_REG(0x0F) & 0x08); ++i) modem_idle();
}

void modem_chip_answer(void) {
  MODEM_REG(0x09) = 0x25; /* DTR: answer */
  for (uint32_t i = 0; i < 8 && !(MODEM_REG(0x0F) & 0x40); ++i) modem_idle();
}

uint32_t modem_poll(struct ppp_rx* rx, modem_frame_fn handle) {
  uint32_t got = 0;
  struct ppp_frame f;
  while (MODEM_REG(0x0C) & 0x02) {
    ++got;
    if (ppp_rx_byte(rx, MODEM_REG(0x00), &f)) handle(&f);
  }
  return got;
}

int modem_wait_for(struct ppp_rx* rx, modem_frame_fn handle, volatile uint32_t* flag) {
  for (uint32_t quiet = 0; quiet < 4;) {
    quiet = modem_poll(rx, handle) ? 0 : quiet + 1;
    if (*flag) return 1;
    modem_wait_irq(0x04);
  }
  return 0;
}

static uint8_t next_packet_id(uint32_t* next_id) {
  *next_id += 1;
  return (uint8_t)*next_id;
}

int modem_ppp_up(struct ppp_rx* rx, struct ppp_link* link, modem_frame_fn handle, uint32_t* next_id, const uint8_t* pap,
                 uint32_t n) {
  static const uint8_t mru[] = {0x01, 0x04, 0x05, 0xDC};
  uint8_t ask[12] = {0x03, 6, 0, 0, 0, 0, 0x81, 6, 0, 0, 0, 0};
  ppp_send_control(modem_put_byte, PPP_LCP, PPP_CONF_REQUEST, next_packet_id(next_id), mru, sizeof mru);
  if (!modem_wait_for(rx, handle, &link->lcp_acked_us) || !modem_wait_for(rx, handle, &link->lcp_acked_peer)) return 0;
  if (pap) {
    ppp_send_control(modem_put_byte, PPP_PAP, PPP_CONF_REQUEST, next_packet_id(next_id), pap, n);
    if (!modem_wait_for(rx, handle, &link->pap_acked)) return 0;
  }
  ppp_send_control(modem_put_byte, PPP_IPCP, PPP_CONF_REQUEST, next_packet_id(next_id), ask, sizeof ask);
  if (!modem_wait_for(rx, handle, &link->my_ip) || !modem_wait_for(rx, handle, &link->dns_ip)) return 0;
  for (int k = 0; k < 4; ++k) {
    ask[2 + k] = (uint8_t)(link->my_ip >> (24 - 8 * k));
    ask[8 + k] = (uint8_t)(link->dns_ip >> (24 - 8 * k));
  }
  ppp_send_control(modem_put_byte, PPP_IPCP, PPP_CONF_REQUEST, next_packet_id(next_id), ask, sizeof ask);
  return modem_wait_for(rx, handle, &link->ipcp_acked_us) && modem_wait_for(rx, handle, &link->ipcp_acked_peer);
}
