/* A guest that uses the console's modem the way a game's network stack does,
   by polling its registers: reset, dial, PPP (LCP, PAP, IPCP), a DNS lookup
   through the ISP's server, a UDP echo round trip to the address found, then
   hang up, redial and negotiate again.

   Parameters (loaded with --membin at 0x8C3E0000): the echo port (u32), then
   the host name to look up, NUL-terminated. Results at 0x8C3F0000, one word
   each, read back with --peek32. */
#include <stdint.h>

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

static uint8_t rx[2048];
static uint32_t rx_len;
static int rx_in, rx_esc;
static uint8_t frame[2048];
static uint32_t frame_len;
static uint8_t txb[1024];
static uint32_t lcp_up, lcp_acked, pap_up, ipcp_up, ipcp_acked;
static uint32_t my_ip, dns_ip, next_id;

static uint16_t fcs16(const uint8_t* p, uint32_t n) {
  uint16_t f = 0xFFFF;
  for (uint32_t i = 0; i < n; ++i) {
    f ^= p[i];
    for (int k = 0; k < 8; ++k) f = (f & 1) ? (uint16_t)((f >> 1) ^ 0x8408) : (uint16_t)(f >> 1);
  }
  return (uint16_t)~f;
}

static void put_byte(uint8_t b) { REG(0x10) = b; }

static void put_escaped(uint8_t b) {
  if (b == 0x7E || b == 0x7D || b < 0x20) {
    put_byte(0x7D);
    put_byte(b ^ 0x20);
  } else {
    put_byte(b);
  }
}

/* Sends FF 03, the protocol and n bytes of txb as one frame. */
static void send_frame(uint16_t proto, uint32_t n) {
  uint8_t head[4] = {0xFF, 0x03, (uint8_t)(proto >> 8), (uint8_t)proto};
  uint8_t all[1100];
  for (uint32_t i = 0; i < 4; ++i) all[i] = head[i];
  for (uint32_t i = 0; i < n; ++i) all[4 + i] = txb[i];
  uint16_t f = fcs16(all, n + 4);
  all[n + 4] = (uint8_t)f;
  all[n + 5] = (uint8_t)(f >> 8);
  put_byte(0x7E);
  for (uint32_t i = 0; i < n + 6; ++i) put_escaped(all[i]);
  put_byte(0x7E);
}

static void send_control(uint16_t proto, uint8_t code, uint8_t id, const uint8_t* data, uint32_t n) {
  txb[0] = code;
  txb[1] = id;
  txb[2] = (uint8_t)((n + 4) >> 8);
  txb[3] = (uint8_t)(n + 4);
  for (uint32_t i = 0; i < n; ++i) txb[4 + i] = data[i];
  send_frame(proto, n + 4);
}

static uint32_t be32(const uint8_t* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static uint32_t udp_reply_len;
static uint8_t udp_reply[600];

static void handle_frame(void) {
  if (frame_len < 6) return;
  if (fcs16(frame, frame_len - 2) != (uint16_t)(frame[frame_len - 2] | (frame[frame_len - 1] << 8))) return;
  uint32_t pos = (frame[0] == 0xFF && frame[1] == 0x03) ? 2 : 0;
  uint16_t proto = (uint16_t)((frame[pos] << 8) | frame[pos + 1]);
  const uint8_t* p = frame + pos + 2;
  uint32_t n = frame_len - 2 - pos - 2;
  if (proto == 0xC021 && n >= 4) {
    if (p[0] == 1) {
      send_control(0xC021, 2, p[1], p + 4, ((p[2] << 8) | p[3]) - 4);
      lcp_acked = 1;
    } else if (p[0] == 2) {
      lcp_up = 1;
    }
  } else if (proto == 0xC023 && n >= 4 && p[0] == 2) {
    pap_up = 1;
  } else if (proto == 0x8021 && n >= 4) {
    uint32_t len = (p[2] << 8) | p[3];
    if (p[0] == 1) {
      send_control(0x8021, 2, p[1], p + 4, len - 4);
      ipcp_acked = 1;
    } else if (p[0] == 3) {
      for (uint32_t o = 4; o + 6 <= len; o += p[o + 1]) {
        if (p[o] == 0x03) my_ip = be32(p + o + 2);
        if (p[o] == 0x81) dns_ip = be32(p + o + 2);
        if (p[o + 1] < 2) break;
      }
    } else if (p[0] == 2) {
      ipcp_up = 1;
    }
  } else if (proto == 0x0021 && n >= 28 && p[9] == 17) {
    udp_reply_len = n - 28 < sizeof udp_reply ? n - 28 : sizeof udp_reply;
    for (uint32_t i = 0; i < udp_reply_len; ++i) udp_reply[i] = p[28 + i];
  }
}

/* Reads every byte the modem holds and handles the frames they close. */
static void poll_rx(void) {
  while (REG(0x0C) & 0x02) {
    uint8_t b = REG(0x00);
    if (b == 0x7E) {
      if (rx_in && rx_len) {
        for (uint32_t i = 0; i < rx_len; ++i) frame[i] = rx[i];
        frame_len = rx_len;
        handle_frame();
      }
      rx_len = 0;
      rx_in = 1;
      rx_esc = 0;
    } else if (rx_in) {
      if (b == 0x7D) {
        rx_esc = 1;
      } else {
        if (rx_esc) b ^= 0x20;
        rx_esc = 0;
        if (rx_len < sizeof rx) rx[rx_len++] = b;
      }
    }
  }
}

static int dial(void) {
  REG(0x20) = 1; /* reset */
  rx_len = 0;
  rx_in = rx_esc = 0;
  lcp_up = lcp_acked = pap_up = ipcp_up = ipcp_acked = 0;
  my_ip = dns_ip = 0;
  put_byte(0x7E);   /* the first byte dials */
  REG(0x09) = 0x05; /* fast connect */
  for (uint32_t i = 0; i < 4000000u; ++i)
    if (REG(0x0F) & 0x80) return 1;
  return 0;
}

static int negotiate(void) {
  send_control(0xC021, 1, (uint8_t)++next_id, 0, 0);
  poll_rx();
  if (!lcp_up || !lcp_acked) return 0;
  static const uint8_t pap[] = {4, 'g', 'u', 'e', 's', 't', 0};
  send_control(0xC023, 1, (uint8_t)++next_id, pap, sizeof pap);
  poll_rx();
  if (!pap_up) return 0;
  uint8_t ask[18] = {0x03, 6, 0, 0, 0, 0, 0x81, 6, 0, 0, 0, 0, 0x83, 6, 0, 0, 0, 0};
  send_control(0x8021, 1, (uint8_t)++next_id, ask, sizeof ask);
  poll_rx();
  if (!my_ip || !dns_ip || !ipcp_acked) return 0;
  for (int k = 0; k < 4; ++k) {
    ask[2 + k] = (uint8_t)(my_ip >> (24 - 8 * k));
    ask[8 + k] = (uint8_t)(dns_ip >> (24 - 8 * k));
    ask[14 + k] = (uint8_t)(dns_ip >> (24 - 8 * k));
  }
  send_control(0x8021, 1, (uint8_t)++next_id, ask, sizeof ask);
  poll_rx();
  return ipcp_up ? 1 : 0;
}

static uint16_t ip_sum(const uint8_t* p, uint32_t n) {
  uint32_t s = 0;
  for (uint32_t i = 0; i + 1 < n; i += 2) s += (uint32_t)(p[i] << 8) | p[i + 1];
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return (uint16_t)~s;
}

/* One UDP datagram from my_ip:sport to dst:dport; the reply lands in udp_reply. */
static void udp_send(uint32_t dst, uint16_t sport, uint16_t dport, const uint8_t* data, uint32_t n) {
  uint32_t total = 28 + n;
  for (uint32_t i = 0; i < 28; ++i) txb[i] = 0;
  txb[0] = 0x45;
  txb[2] = (uint8_t)(total >> 8);
  txb[3] = (uint8_t)total;
  txb[8] = 64;
  txb[9] = 17;
  for (int k = 0; k < 4; ++k) {
    txb[12 + k] = (uint8_t)(my_ip >> (24 - 8 * k));
    txb[16 + k] = (uint8_t)(dst >> (24 - 8 * k));
  }
  uint16_t s = ip_sum(txb, 20);
  txb[10] = (uint8_t)(s >> 8);
  txb[11] = (uint8_t)s;
  txb[20] = (uint8_t)(sport >> 8);
  txb[21] = (uint8_t)sport;
  txb[22] = (uint8_t)(dport >> 8);
  txb[23] = (uint8_t)dport;
  txb[24] = (uint8_t)((n + 8) >> 8);
  txb[25] = (uint8_t)(n + 8);
  for (uint32_t i = 0; i < n; ++i) txb[28 + i] = data[i];
  udp_reply_len = 0;
  send_frame(0x0021, total);
  poll_rx();
}

static uint32_t resolve(const char* name) {
  uint8_t q[300];
  uint32_t n = 0;
  static const uint8_t head[12] = {0x4D, 0x4C, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  for (; n < 12; ++n) q[n] = head[n];
  const char* s = name;
  while (*s && n < 250) {
    uint32_t at = n++, len = 0;
    while (*s && *s != '.') {
      q[n++] = (uint8_t)*s++;
      ++len;
    }
    q[at] = (uint8_t)len;
    if (*s == '.') ++s;
  }
  q[n++] = 0;
  q[n++] = 0;
  q[n++] = 1; /* A */
  q[n++] = 0;
  q[n++] = 1; /* IN */
  udp_send(dns_ip, 1053, 53, q, n);
  if (udp_reply_len < 12 || udp_reply[0] != 0x4D || udp_reply[1] != 0x4C) return 0;
  uint32_t answers = (udp_reply[6] << 8) | udp_reply[7];
  uint32_t p = 12;
  while (p < udp_reply_len && udp_reply[p]) p += udp_reply[p] + 1u;
  p += 5;
  for (uint32_t a = 0; a < answers && p + 12 <= udp_reply_len; ++a) {
    if ((udp_reply[p] & 0xC0) == 0xC0) {
      p += 2;
    } else {
      while (p < udp_reply_len && udp_reply[p]) p += udp_reply[p] + 1u;
      ++p;
    }
    uint32_t type = (udp_reply[p] << 8) | udp_reply[p + 1];
    uint32_t rdlen = (udp_reply[p + 8] << 8) | udp_reply[p + 9];
    p += 10;
    if (type == 1 && rdlen == 4 && p + 4 <= udp_reply_len) return be32(udp_reply + p);
    p += rdlen;
  }
  return 0;
}

static uint32_t echo(uint32_t addr, uint16_t port) {
  static const uint8_t msg[] = "maltavane modem echo";
  udp_send(addr, 40000, port, msg, sizeof msg);
  if (udp_reply_len != sizeof msg) return 0;
  for (uint32_t i = 0; i < sizeof msg; ++i)
    if (udp_reply[i] != msg[i]) return 0;
  return 1;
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
  RESULT[R_GUEST_IP] = my_ip;
  RESULT[R_DNS] = dns_ip;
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
  RESULT[R_GUEST_IP2] = my_ip;
  step = 7;
  RESULT[R_ECHO2] = echo(addr, port);
  if (!RESULT[R_ECHO2]) goto fail;
  RESULT[R_STATUS] = 0x600D600Du;
  REG(0x20) = 1;
  return;
fail:
  RESULT[R_STATUS] = 0xBAD0u | step;
}
