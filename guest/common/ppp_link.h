/* PPP on an asynchronous modem line the way a game's network stack does it,
   shared by the modem programs and the demo: the framing (flags, escapes,
   the 16-bit FCS), control packets, IPv4 headers, UDP datagrams, a DNS
   query for a name's address and its answer. The line itself is the
   caller's: bytes go out through a put routine and come in through
   ppp_rx_byte. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PPP_LCP 0xC021u
#define PPP_PAP 0xC023u
#define PPP_IPCP 0x8021u
#define PPP_IP 0x0021u

#define PPP_CONF_REQUEST 1
#define PPP_CONF_ACK 2
#define PPP_CONF_NAK 3

#define PPP_MAX_FRAME 2048u
#define PPP_MAX_SEND 1100u

/* The frame check sequence over n bytes, as it goes on the line. */
uint16_t ppp_fcs16(const uint8_t* p, uint32_t n);

/* Puts one byte on the line (waiting for room as the modem needs). */
typedef void (*ppp_put_fn)(uint8_t b);

/* Sends FF 03, the protocol and n bytes of data (at most PPP_MAX_SEND - 6)
   as one frame. */
void ppp_send_frame(ppp_put_fn put, uint16_t proto, const uint8_t* data, uint32_t n);

/* A control packet: code, id, length, then n bytes of data. */
void ppp_send_control(ppp_put_fn put, uint16_t proto, uint8_t code, uint8_t id, const uint8_t* data, uint32_t n);

/* The receive side: bytes between flags, escapes undone. */
struct ppp_rx {
  uint8_t buf[PPP_MAX_FRAME];
  uint32_t len;
  int in, esc;
};

/* A received frame with a good FCS: its protocol and information field
   (pointing into the receiver's buffer until its next byte). */
struct ppp_frame {
  uint16_t proto;
  const uint8_t* info;
  uint32_t n;
};

void ppp_rx_reset(struct ppp_rx* rx);

/* Takes one byte from the line; 1 when it closed a frame with a good FCS,
   which is then in *f. */
int ppp_rx_byte(struct ppp_rx* rx, uint8_t b, struct ppp_frame* f);

/* The addresses an IPCP Configure-Nak offers (options 3 and 0x81) into *ip
   and *dns; the others stay as they are. p is the whole packet. */
void ppp_ipcp_nak_addresses(const uint8_t* p, uint32_t n, volatile uint32_t* ip, volatile uint32_t* dns);

uint32_t ppp_be32(const uint8_t* p);

/* The Internet checksum of n bytes. */
uint16_t ip_sum(const uint8_t* p, uint32_t n);

/* The 20-byte IPv4 header for a datagram of `total` bytes, checksum filled. */
void ip_header(uint8_t* out, uint8_t protocol, uint32_t src, uint32_t dst, uint32_t total);

/* An IPv4 UDP datagram (header and UDP header, unchecked UDP sum) around the
   n bytes of payload already at out + 28; its length. */
uint32_t ip_udp_datagram(uint8_t* out, uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, uint32_t n);

/* The payload of a UDP datagram in an IPv4 packet of n bytes; its length, or
   -1 when the packet is not UDP. */
int32_t ip_udp_payload(const uint8_t* p, uint32_t n, const uint8_t** data);

/* A DNS query for the address (A, IN) of `name` with identifier `id` into q
   (room for 300 bytes); its length. */
uint32_t dns_query(uint8_t* q, uint16_t id, const char* name);

/* The first address in a DNS answer with identifier `id`, or 0. */
uint32_t dns_answer_address(const uint8_t* r, uint32_t n, uint16_t id);

/* One PPP link's state as the frames bring it: which side acknowledged whose
   configuration, the addresses IPCP offered, the last UDP payload. */
struct ppp_link {
  volatile uint32_t lcp_acked_us, lcp_acked_peer, pap_acked, ipcp_acked_us, ipcp_acked_peer;
  volatile uint32_t my_ip, dns_ip;
  volatile uint32_t udp_got; /* UDP datagrams that came */
  uint32_t udp_reply_len;
  uint8_t udp_reply[600];
};

void ppp_link_reset(struct ppp_link* l);

/* Handles a frame of the link's own: acknowledges the peer's LCP and IPCP
   requests as they stand, notes the acknowledgements and the offered
   addresses, keeps a UDP datagram's payload. 1 when the frame was one of
   those; other IP packets are left to the caller. */
int ppp_link_frame(struct ppp_link* l, ppp_put_fn put, const struct ppp_frame* f);

/* One UDP datagram from the link's address, port sport, to dst:dport, with
   the n bytes at `data`, built in `buf` (cap bytes) and sent. The link's
   last reply is forgotten first, so a reply that comes next is this one's.
   0, sending nothing, when the datagram does not fit in `buf`. */
int ppp_link_send_udp(struct ppp_link* l, ppp_put_fn put, uint8_t* buf, uint32_t cap, uint32_t dst, uint16_t sport,
                      uint16_t dport, const uint8_t* data, uint32_t n);

/* 1 when a UDP datagram came and its payload is the n bytes at `data`. */
int ppp_link_reply_is(const struct ppp_link* l, const uint8_t* data, uint32_t n);

#ifdef __cplusplus
}
#endif
