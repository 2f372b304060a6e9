/* The demo's modem exchange (demo_net.h). The modem answers in one of two
   ways: the built-in one connects to its virtual ISP when the first byte is
   sent, and the chip the network plug-in models runs its self-test after
   reset and dials, rings and connects as the real one does. After the
   connect both carry the same PPP; the waits sleep until the modem's
   interrupt, and nothing here takes longer than a few idle periods. */
#include "demo_net.h"

#include "../common/modem_line.h"
#include "../common/ppp_link.h"

int demo_print(const char* format, ...);

#define REG(r) MODEM_REG(r)

static struct ppp_rx rx;
static struct ppp_link link;
static uint8_t txb[600];
static uint32_t next_id;

static void handle_frame(const struct ppp_frame* f) { ppp_link_frame(&link, modem_put_byte, f); }

static int wait_for(volatile uint32_t* flag) { return modem_wait_for(&rx, handle_frame, flag); }

/* Reset held, then released: the chip shows its identification byte in
   register 0x00 while it tests itself; the built-in modem shows none. */
static int reset_finds_chip(void) {
  MODEM_RESET_CONTROL = 0;
  MODEM_RESET_CONTROL = 1;
  return REG(0x00) == 0x41;
}

/* The chip: its self-test ends in the normal state, then FIFO mode and
   asynchronous PPP framing, the dial, the ring, DTR and the connect. */
static int dial_chip(void) {
  for (uint32_t i = 0; i < 4 && REG(0x12) != 0x76; ++i) modem_idle();
  if (REG(0x12) != 0x76) return 0;
  modem_chip_dial();
  if (!(REG(0x0F) & 0x08)) return 0;
  modem_chip_answer();
  return (REG(0x0F) & 0x50) == 0x50 && REG(0x14) == 0;
}

/* The built-in modem: the first byte dials, a fast-connect write shortens
   the wait for the carrier. */
static int dial_builtin(void) {
  modem_put_byte(0x7E);
  REG(0x09) = 0x05;
  for (uint32_t i = 0; i < 4 && !(REG(0x0F) & 0x80); ++i) modem_idle();
  return (REG(0x0F) & 0x80) != 0;
}

/* LCP, PAP and IPCP, asking for the addresses the ISP offers. */
static int negotiate(void) {
  static const uint8_t pap[] = {4, 'd', 'e', 'm', 'o', 0};
  return modem_ppp_up(&rx, &link, handle_frame, &next_id, pap, sizeof pap);
}

/* One datagram out; 1 when one came back (in link.udp_reply). */
static int udp_round_trip(uint32_t dst, uint16_t sport, uint16_t dport, const uint8_t* data, uint32_t n) {
  if (!ppp_link_send_udp(&link, modem_put_byte, txb, sizeof txb, dst, sport, dport, data, n)) return 0;
  return wait_for(&link.udp_got);
}

#define DNS_ID 0x4D44u

/* An address's bytes, highest first, for "%u.%u.%u.%u". */
#define QUAD(a) (a) >> 24, (a) >> 16 & 0xFFu, (a) >> 8 & 0xFFu, (a)&0xFFu

/* The name, then the echo; 1 when it came back unchanged. */
static int exchange(void) {
  static const uint8_t msg[] = DEMO_NET_MESSAGE;
  const uint32_t n = sizeof msg - 1;
  uint8_t q[300];
  const uint32_t qn = dns_query(q, DNS_ID, DEMO_NET_NAME);
  if (!udp_round_trip(link.dns_ip, 1053, 53, q, qn)) {
    demo_print("[DEMO] net: no answer from the name server for %s\n", DEMO_NET_NAME);
    return 0;
  }
  const uint32_t addr = dns_answer_address(link.udp_reply, link.udp_reply_len, DNS_ID);
  if (!addr) {
    demo_print("[DEMO] net: the name server has no address for %s\n", DEMO_NET_NAME);
    return 0;
  }
  demo_print("[DEMO] net: %s is %u.%u.%u.%u\n", DEMO_NET_NAME, QUAD(addr));
  if (!udp_round_trip(addr, DEMO_NET_SOURCE_PORT, DEMO_NET_ECHO_PORT, msg, n)) {
    demo_print("[DEMO] net: no echo from %u.%u.%u.%u port %u\n", QUAD(addr), DEMO_NET_ECHO_PORT);
    return 0;
  }
  const int same = ppp_link_reply_is(&link, msg, n);
  if (same)
    demo_print("[DEMO] net: %u bytes to %u.%u.%u.%u port %u came back unchanged\n", n, QUAD(addr), DEMO_NET_ECHO_PORT);
  else
    demo_print("[DEMO] net: %u bytes to %u.%u.%u.%u port %u came back as %u other bytes\n", n, QUAD(addr),
               DEMO_NET_ECHO_PORT, link.udp_reply_len);
  return same;
}

int demo_net_exchange(void) {
  int ok = 0;
  ppp_rx_reset(&rx);
  ppp_link_reset(&link);
  modem_take_interrupts();
  const int chip = reset_finds_chip();
  if (!(chip ? dial_chip() : dial_builtin())) {
    demo_print("[DEMO] modem: the line did not connect\n");
  } else if (!negotiate()) {
    demo_print("[DEMO] modem: connected, but PPP did not come up\n");
  } else {
    demo_print("[DEMO] modem: connected, PPP up\n");
    ok = exchange();
  }
  modem_release_interrupts();
  /* hang up: the chip held in reset, the built-in modem reset */
  MODEM_RESET_CONTROL = chip ? 0 : 1;
  return ok;
}
