/* A guest that drives the console's modem chip itself, as a game's driver
   does when the network plug-in holds the modem: the reset-control register
   and the self-test, the normal state, FIFO mode, the dial, the ring, DTR and
   the connect, then asynchronous PPP (LCP, IPCP), a name looked up through
   the ISP's DNS, a UDP echo round trip to the address found, then a TCP
   connection to it: 16 KiB out and echoed back, FIN both ways. While it
   waits for the line it sleeps, woken by the modem's interrupt.

   Parameters (loaded with --membin at 0x8C3E0000): the UDP echo port (u32),
   the TCP echo port (u32), then the host name to look up, NUL-terminated.
   Results at 0x8C3F0000, one word each, read back with --peek32. */
#include <stdint.h>

#include "../common/modem_line.h"
#include "../common/ppp_link.h"

#define PARAMS ((volatile uint32_t*)0x8C3E0000u)
#define RESULT ((volatile uint32_t*)0x8C3F0000u)
#define REG(r) MODEM_REG(r)
#define RESET_CONTROL MODEM_RESET_CONTROL

enum {
  R_STATUS = 0,    /* 0x600D600D when every step held, else 0xBAD0 | step */
  R_SELF_TEST = 1, /* 0x42 seen << 16 | 0x20 seen << 8 | register 0x12 after it: 0x422076 */
  R_LINE = 2,      /* at connect: register 0x0E (speed) << 16 | 0x0F << 8 | 0x14 (0: success) */
  R_RING = 3,      /* 1 when the ring indication showed before DTR */
  R_GUEST_IP = 4,
  R_DNS = 5,
  R_RESOLVED = 6, /* the address of the name */
  R_ECHO = 7,     /* 1 when the echo came back unchanged */
  R_TCP = 8,      /* 1 when the TCP echo came back unchanged and both sides closed */
  R_TCP_BYTES = 9 /* bytes the TCP echo returned */
};

enum { TCP_SYN = 0x02, TCP_FIN = 0x01, TCP_PSH = 0x08, TCP_ACK = 0x10, TCP_RST = 0x04 };
#define TCP_BYTES 16384u
#define TCP_SEGMENT 512u

static struct ppp_rx rx;
static struct ppp_link link;
static uint8_t txb[1024];
static uint32_t next_id;
/* One TCP connection: what the peer sent, in order, and how far each side is. */
static volatile uint32_t tcp_synack, tcp_fin, tcp_reset, tcp_in_len, snd_una, rcv_nxt;
static uint32_t snd_nxt;
static uint8_t tcp_in[TCP_BYTES + 64];

static void handle_frame(const struct ppp_frame* f);

static uint32_t poll_rx(void) { return modem_poll(&rx, handle_frame); }

static void handle_tcp(const uint8_t* p, uint32_t n) {
  uint32_t ihl = (p[0] & 15u) * 4u;
  uint32_t total = (uint32_t)((p[2] << 8) | p[3]);
  if (total > n || ihl + 20 > total) return;
  const uint8_t* t = p + ihl;
  uint32_t off = (t[12] >> 4) * 4u;
  if (ihl + off > total) return;
  uint8_t flags = t[13];
  uint32_t seq = ppp_be32(t + 4), ack = ppp_be32(t + 8);
  const uint8_t* data = t + off;
  uint32_t len = total - ihl - off;
  if (flags & TCP_RST) {
    tcp_reset = 1;
    return;
  }
  if ((flags & (TCP_SYN | TCP_ACK)) == (TCP_SYN | TCP_ACK)) {
    if (!tcp_synack) {
      rcv_nxt = seq + 1;
      snd_una = ack;
      tcp_synack = 1;
    }
    return;
  }
  if ((flags & TCP_ACK) && (int32_t)(ack - snd_una) > 0) snd_una = ack;
  if (len && seq == rcv_nxt && tcp_in_len + len <= sizeof tcp_in) {
    for (uint32_t i = 0; i < len; ++i) tcp_in[tcp_in_len + i] = data[i];
    tcp_in_len += len;
    rcv_nxt += len;
  }
  if ((flags & TCP_FIN) && seq + len == rcv_nxt && !tcp_fin) {
    rcv_nxt += 1;
    tcp_fin = 1;
  }
}

static void handle_frame(const struct ppp_frame* f) {
  if (ppp_link_frame(&link, modem_put_byte, f)) return;
  if (f->proto == PPP_IP && f->n >= 40 && f->info[9] == 6) handle_tcp(f->info, f->n);
}

static int wait_for(volatile uint32_t* flag) { return modem_wait_for(&rx, handle_frame, flag); }

/* Reset held, then released: the self-test shows its identification bytes
   in register 0x11 (0x42, then 0x20) before the normal state clears it. */
static int reset_and_self_test(void) {
  RESET_CONTROL = 0;
  RESET_CONTROL = 1;
  if (REG(0x00) != 0x41 || REG(0x1E) != 0x08) return 0;
  uint32_t seen = 0;
  for (uint32_t i = 0; i < 1000000u; ++i) {
    uint8_t id = REG(0x11);
    if (id == 0x42) seen |= 0x4200;
    if (id == 0x20) seen |= 0x20;
    if (REG(0x12) == 0x76) break; /* the normal state's configuration code */
  }
  RESULT[R_SELF_TEST] = (seen << 8) | REG(0x12);
  return seen == 0x4220 && REG(0x12) == 0x76;
}

static int dial(void) {
  modem_chip_dial();
  RESULT[R_RING] = (REG(0x0F) & 0x08) && (REG(0x0B) & 0x10) ? 1 : 0;
  if (!RESULT[R_RING]) return 0;
  modem_chip_answer();
  RESULT[R_LINE] = (uint32_t)(REG(0x0E) << 16) | (uint32_t)(REG(0x0F) << 8) | REG(0x14);
  return (REG(0x0F) & 0x50) == 0x50 && REG(0x14) == 0;
}

static int negotiate(void) { return modem_ppp_up(&rx, &link, handle_frame, &next_id, 0, 0); }

/* One UDP datagram from my_ip:sport to dst:dport; the reply lands in link.udp_reply. */
static void udp_send(uint32_t dst, uint16_t sport, uint16_t dport, const uint8_t* data, uint32_t n) {
  if (ppp_link_send_udp(&link, modem_put_byte, txb, sizeof txb, dst, sport, dport, data, n)) wait_for(&link.udp_got);
}

static uint32_t resolve(const char* name) {
  uint8_t q[300];
  const uint32_t n = dns_query(q, 0x4D43, name);
  udp_send(link.dns_ip, 1053, 53, q, n);
  return link.udp_got ? dns_answer_address(link.udp_reply, link.udp_reply_len, 0x4D43) : 0;
}

/* One TCP segment from my_ip:40100 to dst:dport, with the MSS option on a SYN. */
static void tcp_send(uint32_t dst, uint16_t dport, uint8_t flags, const uint8_t* data, uint32_t n) {
  uint32_t opt = (flags & TCP_SYN) ? 4u : 0u;
  uint32_t total = 40 + opt + n;
  for (uint32_t i = 20; i < 40 + opt; ++i) txb[i] = 0;
  ip_header(txb, 6, link.my_ip, dst, total);
  for (int k = 0; k < 4; ++k) {
    txb[24 + k] = (uint8_t)(snd_nxt >> (24 - 8 * k));
    txb[28 + k] = (uint8_t)(rcv_nxt >> (24 - 8 * k));
  }
  txb[20] = 40100 >> 8;
  txb[21] = 40100 & 0xFF;
  txb[22] = (uint8_t)(dport >> 8);
  txb[23] = (uint8_t)dport;
  txb[32] = (uint8_t)(((20 + opt) / 4) << 4);
  txb[33] = flags;
  txb[34] = 0x10; /* window 4096 */
  if (opt) {
    txb[40] = 2;
    txb[41] = 4;
    txb[42] = 536 >> 8;
    txb[43] = 536 & 0xFF;
  }
  for (uint32_t i = 0; i < n; ++i) txb[40 + opt + i] = data[i];
  /* The checksum over the pseudo header (addresses, protocol, length) and the segment. */
  uint32_t len = total - 20, sum = 6 + len;
  for (uint32_t i = 12; i < 20; i += 2) sum += (uint32_t)(txb[i] << 8) | txb[i + 1];
  for (uint32_t i = 0; i < len; i += 2) sum += (uint32_t)(txb[20 + i] << 8) | (i + 1 < len ? txb[21 + i] : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  txb[36] = (uint8_t)(~sum >> 8);
  txb[37] = (uint8_t)~sum;
  ppp_send_frame(modem_put_byte, PPP_IP, txb, total);
  snd_nxt += n + ((flags & (TCP_SYN | TCP_FIN)) ? 1u : 0u);
}

/* Polls until `done` holds (or the peer resets), acknowledging what came in. */
static int tcp_wait(uint32_t dst, uint16_t dport, int (*done)(void)) {
  uint32_t acked = rcv_nxt;
  for (uint32_t quiet = 0; quiet < 4;) {
    quiet = poll_rx() ? 0 : quiet + 1;
    if (tcp_reset) return 0;
    if (rcv_nxt != acked) {
      acked = rcv_nxt;
      tcp_send(dst, dport, TCP_ACK, 0, 0);
    }
    if (done()) return 1;
    modem_wait_irq(0x04);
  }
  return 0;
}

static int got_synack(void) { return tcp_synack != 0; }
static int all_acked(void) { return snd_una == snd_nxt; }
static int echoed_all(void) { return tcp_in_len >= TCP_BYTES && snd_una == snd_nxt; }
static int closed_both(void) { return tcp_fin && snd_una == snd_nxt; }

/* Connects, sends TCP_BYTES in segments of TCP_SEGMENT, reads them back,
   then closes its side and waits for the peer's FIN. */
static uint32_t tcp_echo(uint32_t dst, uint16_t port) {
  static uint8_t out[TCP_BYTES];
  for (uint32_t i = 0; i < TCP_BYTES; ++i) out[i] = (uint8_t)(i * 13 + (i >> 7));
  snd_nxt = 0x4D430000u;
  snd_una = snd_nxt;
  rcv_nxt = 0;
  tcp_send(dst, port, TCP_SYN, 0, 0);
  if (!tcp_wait(dst, port, got_synack)) return 0; /* the wait acknowledged the SYN+ACK */
  for (uint32_t off = 0; off < TCP_BYTES; off += TCP_SEGMENT) {
    tcp_send(dst, port, TCP_ACK | TCP_PSH, out + off, TCP_SEGMENT);
    /* Take what came back meanwhile (the echo, the ACKs) and acknowledge it. */
    uint32_t before = rcv_nxt;
    poll_rx();
    if (rcv_nxt != before) tcp_send(dst, port, TCP_ACK, 0, 0);
  }
  if (!tcp_wait(dst, port, echoed_all)) return 0;
  RESULT[R_TCP_BYTES] = tcp_in_len;
  for (uint32_t i = 0; i < TCP_BYTES; ++i)
    if (tcp_in[i] != out[i]) return 0;
  tcp_send(dst, port, TCP_ACK | TCP_FIN, 0, 0);
  if (!tcp_wait(dst, port, closed_both)) return 0;
  return tcp_in_len == TCP_BYTES && all_acked();
}

static uint32_t echo(uint32_t addr, uint16_t port) {
  static const uint8_t msg[] = "maltavane modem chip echo";
  udp_send(addr, 40000, port, msg, sizeof msg);
  return (uint32_t)ppp_link_reply_is(&link, msg, sizeof msg);
}

void chip_main(void) {
  const uint16_t port = (uint16_t)PARAMS[0];
  const uint16_t tcp_port = (uint16_t)PARAMS[1];
  const char* name = (const char*)(PARAMS + 2);
  for (int i = 0; i < 10; ++i) RESULT[i] = 0;
  uint32_t step = 1;
  modem_take_interrupts();
  if (!reset_and_self_test()) goto fail;
  step = 2;
  if (!dial()) goto fail;
  step = 3;
  if (!negotiate()) goto fail;
  RESULT[R_GUEST_IP] = link.my_ip;
  RESULT[R_DNS] = link.dns_ip;
  step = 4;
  uint32_t addr = resolve(name);
  RESULT[R_RESOLVED] = addr;
  if (!addr) goto fail;
  step = 5;
  RESULT[R_ECHO] = echo(addr, port);
  if (!RESULT[R_ECHO]) goto fail;
  step = 6;
  RESULT[R_TCP] = tcp_echo(addr, tcp_port);
  if (!RESULT[R_TCP]) goto fail;
  RESULT[R_STATUS] = 0x600D600Du;
  RESET_CONTROL = 0;
  return;
fail:
  RESULT[R_STATUS] = 0xBAD0u | step;
}
