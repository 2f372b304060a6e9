/* PPP framing, IPv4/UDP and DNS for the guests that talk through the modem
   (ppp_link.h). */
#include "ppp_link.h"

/* Carries UDP over IPv4 over PPP in both directions. Outgoing data gets its IP and UDP headers,
   then the PPP header and check sequence, and leaves byte by byte through the caller's put
   routine. Incoming bytes go through ppp_rx_byte until a frame closes, and ppp_link_frame then
   answers it or records it in the link state. The send buffers are static and shared by all
   callers, so put must not start another send while a frame is going out. */
uint16_t ppp_fcs16(const uint8_t* p, uint32_t n) {
  uint16_t f = 0xFFFF;
  for (uint32_t i = 0; i < n; ++i) {
    f ^= p[i];
    /* The bits are taken lowest first, so the register shifts right and uses the reflected
       polynomial. */
    for (int k = 0; k < 8; ++k) f = (f & 1) ? (uint16_t)((f >> 1) ^ 0x8408) : (uint16_t)(f >> 1);
  }
  return (uint16_t)~f;
}

static void put_escaped(ppp_put_fn put, uint8_t b) {
  /* Flag and escape bytes must not appear as data, and control characters are escaped as well:
     0x7E goes out as 7D 5E, 0x03 as 7D 23. */
  if (b == 0x7E || b == 0x7D || b < 0x20) {
    put(0x7D);
    put(b ^ 0x20);
  } else {
    put(b);
  }
}

void ppp_send_frame(ppp_put_fn put, uint16_t proto, const uint8_t* data, uint32_t n) {
  static uint8_t all[PPP_MAX_SEND];
  /* The 6 extra bytes are FF 03, the protocol and the check sequence. A frame that does not fit is
     dropped without a sign to the caller. */
  if (n + 6 > sizeof all) return;
  all[0] = 0xFF;
  all[1] = 0x03;
  all[2] = (uint8_t)(proto >> 8);
  all[3] = (uint8_t)proto;
  for (uint32_t i = 0; i < n; ++i) all[4 + i] = data[i];
  uint16_t f = ppp_fcs16(all, n + 4);
  /* The check sequence goes low byte first, unlike the protocol field, and is computed before
     escaping. */
  all[n + 4] = (uint8_t)f;
  all[n + 5] = (uint8_t)(f >> 8);
  put(0x7E);
  for (uint32_t i = 0; i < n + 6; ++i) put_escaped(put, all[i]);
  put(0x7E);
}

void ppp_send_control(ppp_put_fn put, uint16_t proto, uint8_t code, uint8_t id, const uint8_t* data, uint32_t n) {
  static uint8_t packet[PPP_MAX_SEND];
  /* Counts the 4-byte packet header and the 6 bytes of framing, so ppp_send_frame has room for
     whatever passes here. */
  if (n + 4 + 6 > sizeof packet) return;
  packet[0] = code;
  packet[1] = id;
  packet[2] = (uint8_t)((n + 4) >> 8);
  packet[3] = (uint8_t)(n + 4);
  for (uint32_t i = 0; i < n; ++i) packet[4 + i] = data[i];
  ppp_send_frame(put, proto, packet, n + 4);
}

void ppp_rx_reset(struct ppp_rx* rx) {
  rx->len = 0;
  rx->in = 0;
  rx->esc = 0;
}

int ppp_rx_byte(struct ppp_rx* rx, uint8_t b, struct ppp_frame* f) {
  if (b == 0x7E) {
    /* One flag may close a frame and open the next. The state is reset before the checks, so a bad
       frame does not spoil the one after it; bytes before the first flag count as nothing. */
    const uint32_t len = rx->in ? rx->len : 0;
    rx->len = 0;
    rx->in = 1;
    rx->esc = 0;
    if (len < 6) return 0;
    const uint8_t* p = rx->buf;
    if (ppp_fcs16(p, len - 2) != (uint16_t)(p[len - 2] | (p[len - 1] << 8))) return 0;
    /* the address and control bytes may be left out */
    const uint32_t pos = (p[0] == 0xFF && p[1] == 0x03) ? 2 : 0;
    f->proto = (uint16_t)((p[pos] << 8) | p[pos + 1]);
    f->info = p + pos + 2;
    /* Takes off the check sequence, the optional address and control bytes, and the protocol. With
       FF 03 present, 14 bytes leave 14 - 2 - 2 - 2 = 8. */
    f->n = len - 2 - pos - 2;
    return 1;
  }
  if (!rx->in) return 0;
  if (b == 0x7D) {
    rx->esc = 1;
    return 0;
  }
  /* The flag test above sees the raw byte, so an escaped 7D 5E is stored as 0x7E and does not end
     the frame. */
  if (rx->esc) b ^= 0x20;
  rx->esc = 0;
  /* Bytes past the buffer are dropped; the cut frame is then left to the FCS test. */
  if (rx->len < sizeof rx->buf) rx->buf[rx->len++] = b;
  return 0;
}

uint32_t ppp_be32(const uint8_t* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

void ppp_ipcp_nak_addresses(const uint8_t* p, uint32_t n, volatile uint32_t* ip, volatile uint32_t* dns) {
  if (n < 4) return;
  uint32_t len = (uint32_t)((p[2] << 8) | p[3]);
  if (len > n) len = n;
  for (uint32_t o = 4; o + 6 <= len; o += p[o + 1]) {
    if (p[o] == 0x03) *ip = ppp_be32(p + o + 2);
    if (p[o] == 0x81) *dns = ppp_be32(p + o + 2);
    /* An option's length includes its own 2-byte header. A length of 0 would leave o in place and
       loop forever. */
    if (p[o + 1] < 2) break;
  }
}

uint16_t ip_sum(const uint8_t* p, uint32_t n) {
  uint32_t s = 0;
  for (uint32_t i = 0; i + 1 < n; i += 2) s += (uint32_t)(p[i] << 8) | p[i + 1];
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return (uint16_t)~s;
}

static void put_be32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = (uint8_t)(v >> (24 - 8 * k));
}

void ip_header(uint8_t* out, uint8_t protocol, uint32_t src, uint32_t dst, uint32_t total) {
  /* The checksum field has to be zero while ip_sum runs over the header. */
  for (uint32_t i = 0; i < 20; ++i) out[i] = 0;
  out[0] = 0x45;
  out[2] = (uint8_t)(total >> 8);
  out[3] = (uint8_t)total;
  out[8] = 64;
  out[9] = protocol;
  put_be32(out + 12, src);
  put_be32(out + 16, dst);
  uint16_t s = ip_sum(out, 20);
  out[10] = (uint8_t)(s >> 8);
  out[11] = (uint8_t)s;
}

uint32_t ip_udp_datagram(uint8_t* out, uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, uint32_t n) {
  /* 20 bytes of IPv4 header and 8 of UDP header; the UDP length field below counts only the latter
     with the payload. */
  const uint32_t total = 28 + n;
  ip_header(out, 17, src, dst, total);
  out[20] = (uint8_t)(sport >> 8);
  out[21] = (uint8_t)sport;
  out[22] = (uint8_t)(dport >> 8);
  out[23] = (uint8_t)dport;
  out[24] = (uint8_t)((n + 8) >> 8);
  out[25] = (uint8_t)(n + 8);
  /* In IPv4 a zero UDP checksum means that none was computed. */
  out[26] = 0;
  out[27] = 0;
  return total;
}

int32_t ip_udp_payload(const uint8_t* p, uint32_t n, const uint8_t** data) {
  if (n < 28 || p[9] != 17) return -1;
  /* The header length is in 4-byte words: a first byte of 0x46 gives 24, so the payload starts at
     offset 32. */
  const uint32_t ihl = (p[0] & 15u) * 4u;
  if (ihl < 20 || ihl + 8 > n) return -1;
  *data = p + ihl + 8;
  return (int32_t)(n - ihl - 8);
}

uint32_t dns_query(uint8_t* q, uint16_t id, const char* name) {
  uint32_t n = 0;
  const uint8_t head[12] = {(uint8_t)(id >> 8), (uint8_t)id, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  for (; n < 12; ++n) q[n] = head[n];
  const char* s = name;
  while (*s && n < 250) {
    /* Keeps a place for the label's length, which is known only after the copy: "ab.c" becomes 2 a
       b 1 c. The limit of 250 leaves room for the 5 closing bytes, so a query is at most 255 bytes
       long. */
    uint32_t at = n++, len = 0;
    while (*s && *s != '.' && len < 63 && n < 250) {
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
  return n;
}

/* Steps over a name (labels, or a pointer ending it); the offset after it,
   or n when it runs past the end. */
static uint32_t skip_name(const uint8_t* r, uint32_t n, uint32_t p) {
  while (p < n) {
    /* The two top bits mark a compression pointer, which takes 2 bytes and ends the name. */
    if ((r[p] & 0xC0) == 0xC0) return p + 2 <= n ? p + 2 : n;
    if (r[p] == 0) return p + 1;
    p += r[p] + 1u;
  }
  return n;
}

uint32_t dns_answer_address(const uint8_t* r, uint32_t n, uint16_t id) {
  if (n < 12 || r[0] != (uint8_t)(id >> 8) || r[1] != (uint8_t)id) return 0;
  const uint32_t questions = (uint32_t)((r[4] << 8) | r[5]);
  const uint32_t answers = (uint32_t)((r[6] << 8) | r[7]);
  uint32_t p = 12;
  /* The 4 bytes after each question's name are its type and class. */
  for (uint32_t i = 0; i < questions && p < n; ++i) p = skip_name(r, n, p) + 4;
  for (uint32_t a = 0; a < answers && p < n; ++a) {
    p = skip_name(r, n, p);
    /* A record has 10 fixed bytes after its name: type, class, time to live and data length. */
    if (p + 10 > n) return 0;
    const uint32_t type = (uint32_t)((r[p] << 8) | r[p + 1]);
    const uint32_t rdlen = (uint32_t)((r[p + 8] << 8) | r[p + 9]);
    p += 10;
    if (type == 1 && rdlen == 4 && p + 4 <= n) return ppp_be32(r + p);
    /* Records of other types, such as an alias ahead of the address, are stepped over. */
    p += rdlen;
  }
  return 0;
}

void ppp_link_reset(struct ppp_link* l) {
  l->lcp_acked_us = 0;
  l->lcp_acked_peer = 0;
  l->pap_acked = 0;
  l->ipcp_acked_us = 0;
  l->ipcp_acked_peer = 0;
  l->my_ip = 0;
  l->dns_ip = 0;
  l->udp_got = 0;
  l->udp_reply_len = 0;
}

int ppp_link_frame(struct ppp_link* l, ppp_put_fn put, const struct ppp_frame* f) {
  const uint8_t* p = f->info;
  if (f->proto == PPP_IP) {
    const uint8_t* data;
    const int32_t len = ip_udp_payload(p, f->n, &data);
    if (len < 0) return 0;
    /* A payload over 600 bytes is cut, and udp_reply_len then holds the kept length. */
    const uint32_t keep = (uint32_t)len < sizeof l->udp_reply ? (uint32_t)len : sizeof l->udp_reply;
    for (uint32_t i = 0; i < keep; ++i) l->udp_reply[i] = data[i];
    l->udp_reply_len = keep;
    /* Counted last, so a caller that sees udp_got change finds the payload and its length in
       place. */
    l->udp_got += 1;
    return 1;
  }
  if (f->n < 4) return 0;
  /* the packet's own length, within the frame */
  uint32_t len = (uint32_t)((p[2] << 8) | p[3]);
  if (len > f->n) len = f->n;
  if (len < 4) return 0;
  if (f->proto == PPP_LCP || f->proto == PPP_IPCP) {
    const int lcp = f->proto == PPP_LCP;
    if (p[0] == PPP_CONF_REQUEST) {
      /* The acknowledgement must repeat the request's identifier and options unchanged. */
      ppp_send_control(put, f->proto, PPP_CONF_ACK, p[1], p + 4, len - 4);
      if (lcp)
        l->lcp_acked_peer = 1;
      else
        l->ipcp_acked_peer = 1;
    } else if (p[0] == PPP_CONF_ACK) {
      if (lcp)
        l->lcp_acked_us = 1;
      else
        l->ipcp_acked_us = 1;
    } else if (p[0] == PPP_CONF_NAK && !lcp) {
      ppp_ipcp_nak_addresses(p, len, &l->my_ip, &l->dns_ip);
    }
    return 1;
  }
  if (f->proto == PPP_PAP) {
    /* Code 2 is PAP's acknowledgement. A refusal also returns 1 but leaves pap_acked at 0. */
    if (p[0] == 2) l->pap_acked = 1;
    return 1;
  }
  return 0;
}

int ppp_link_send_udp(struct ppp_link* l, ppp_put_fn put, uint8_t* buf, uint32_t cap, uint32_t dst, uint16_t sport,
                      uint16_t dport, const uint8_t* data, uint32_t n) {
  l->udp_got = 0;
  l->udp_reply_len = 0;
  /* Testing cap first keeps cap - 28 from wrapping around. */
  if (cap < 28 || n > cap - 28) return 0;
  for (uint32_t i = 0; i < n; ++i) buf[28 + i] = data[i];
  const uint32_t total = ip_udp_datagram(buf, l->my_ip, dst, sport, dport, n);
  ppp_send_frame(put, PPP_IP, buf, total);
  return 1;
}

int ppp_link_reply_is(const struct ppp_link* l, const uint8_t* data, uint32_t n) {
  if (!l->udp_got || l->udp_reply_len != n) return 0;
  for (uint32_t i = 0; i < n; ++i)
    if (l->udp_reply[i] != data[i]) return 0;
  return 1;
}
