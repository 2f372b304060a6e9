/* A guest that uses the console's modem the way a game's network stack does,
   by polling its registers: reset, dial, PPP (LCP, PAP, IPCP), a DNS lookup
   through the ISP's server, a UDP echo round trip to the address found, then
   hang up, redial and negotiate again.

   Parameters (loaded with --membin at 0x8C3E0000): the echo port (u32), then
   the host name to look up, NUL-terminated. Results at 0x8C3F0000, one word
   each, read back with --peek32. */
#include <stdint.h>

#include "../common/ppp_link.h"

#define PARAMS ((volatile uint32_t*)0x8C3E0000u)
#define RESULT ((volatile uint32_t*)0x8C3F0000u)
#define REG(r) (*(volatile uint8_t*)(0xA0600400u + (r)*4u))

enum {
  R_STATUS = 0,    /* 0x600D600D when every step held, else 0xBAD0 | step */
  R_GUEST_IP = 1,  /* first link */
  R_DNS = 2,       /* first link's primary DNS */
  R_RESOLVED = 3,  /* the address of the name */
  R_ECHO = 4,      /* 1 when the echo came back unchanged */
  R_GUEST_IP2 = 5, /* after the redial */
  R_ECHO2 = 6,     /* the echo again after the redial */
  R_LINKS = 7,     /* links brought up */
};

static struct ppp_rx rx;
static struct ppp_link link;
static uint8_t txb[1024];
static uint32_t next_id;

static void put_byte(uint8_t b) { REG(0x10) = b; }

/* Reads every byte the modem holds and handles the frames they close. */
static void poll_rx(void) {
  struct ppp_frame f;
  while (REG(0x0C) & 0x02)
    if (ppp_rx_byte(&rx, REG(0x00), &f)) ppp_link_frame(&link, put_byte, &f);
}

static int dial(void) {
  REG(0x20) = 1; /* reset */
  ppp_rx_reset(&rx);
  ppp_link_reset(&link);
  put_byte(0x7E);   /* the first byte dials */
  REG(0x09) = 0x05; /* fast connect */
  for (uint32_t i = 0; i < 4000000u; ++i)
    if (REG(0x0F) & 0x80) return 1;
  return 0;
}

static int negotiate(void) {
  ppp_send_control(put_byte, PPP_LCP, PPP_CONF_REQUEST, (uint8_t)++next_id, 0, 0);
  poll_rx();
  if (!link.lcp_acked_us || !link.lcp_acked_peer) return 0;
  static const uint8_t pap[] = {4, 'g', 'u', 'e', 's', 't', 0};
  ppp_send_control(put_byte, PPP_PAP, PPP_CONF_REQUEST, (uint8_t)++next_id, pap, sizeof pap);
  poll_rx();
  if (!link.pap_acked) return 0;
  uint8_t ask[18] = {0x03, 6, 0, 0, 0, 0, 0x81, 6, 0, 0, 0, 0, 0x83, 6, 0, 0, 0, 0};
  ppp_send_control(put_byte, PPP_IPCP, PPP_CONF_REQUEST, (uint8_t)++next_id, ask, sizeof ask);
  poll_rx();
  if (!link.my_ip || !link.dns_ip || !link.ipcp_acked_peer) return 0;
  for (int k = 0; k < 4; ++k) {
    ask[2 + k] = (uint8_t)(link.my_ip >> (24 - 8 * k));
    ask[8 + k] = (uint8_t)(link.dns_ip >> (24 - 8 * k));
    ask[14 + k] = (uint8_t)(link.dns_ip >> (24 - 8 * k));
  }
  ppp_send_control(put_byte, PPP_IPCP, PPP_CONF_REQUEST, (uint8_t)++next_id, ask, sizeof ask);
  poll_rx();
  return link.ipcp_acked_us ? 1 : 0;
}

/* One UDP datagram from my_ip:sport to dst:dport; the reply lands in link.udp_reply. */
static void udp_send(uint32_t dst, uint16_t sport, uint16_t dport, const uint8_t* data, uint32_t n) {
  if (ppp_link_send_udp(&link, put_byte, txb, sizeof txb, dst, sport, dport, data, n)) poll_rx();
}

static uint32_t resolve(const char* name) {
  uint8_t q[300];
  const uint32_t n = dns_query(q, 0x4D4C, name);
  udp_send(link.dns_ip, 1053, 53, q, n);
  return link.udp_got ? dns_answer_address(link.udp_reply, link.udp_reply_len, 0x4D4C) : 0;
}

static uint32_t echo(uint32_t addr, uint16_t port) {
  static const uint8_t msg[] = "maltavane modem echo";
  udp_send(addr, 40000, port, msg, sizeof msg);
  return (uint32_t)ppp_link_reply_is(&link, msg, sizeof msg);
}

void modem_main(void) {
  const uint16_t port = (uint16_t)PARAMS[0];
  const char* name = (const char*)(PARAMS + 1);
  for (int i = 0; i < 8; ++i) RESULT[i] = 0;
  uint32_t step = 1;
  if (!dial()) goto fail;
  step = 2;
  if (!negotiate()) goto fail;
  RESULT[R_LINKS] = 1;
  RESULT[R_GUEST_IP] = link.my_ip;
  RESULT[R_DNS] = link.dns_ip;
  step = 3;
  uint32_t addr = resolve(name);
  RESULT[R_RESOLVED] = addr;
  if (!addr) goto fail;
  step = 4;
  RESULT[R_ECHO] = echo(addr, port);
  if (!RESULT[R_ECHO]) goto fail;
  step = 5; /* hang up and do it again */
  if (!dial()) goto fail;
  step = 6;
  if (!negotiate()) goto fail;
  RESULT[R_LINKS] = 2;
  RESULT[R_GUEST_IP2] = link.my_ip;
  step = 7;
  RESULT[R_ECHO2] = echo(addr, port);
  if (!RESULT[R_ECHO2]) goto fail;
  RESULT[R_STATUS] = 0x600D600Du;
  REG(0x20) = 1;
  return;
fail:
  RESULT[R_STATUS] = 0xBAD0u | step;
}
