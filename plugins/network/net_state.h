// The network plug-in's per-runtime state and the entry points its parts
// share: the chip (registers, line and timing), the V.42 answerer, the PPP
// endpoint, the IPv4 bridge and the flash repair.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/net.h"
#include "runtime/core/dc_runtime.h"

namespace mlv::netplug {

using maltavane_generated::DCRuntime;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Hardware states of the chip.
inline constexpr u8 kHwCreated = 0;
inline constexpr u8 kHwResetHeld = 1;
inline constexpr u8 kHwSelfTest = 4;
inline constexpr u8 kHwPostSelfTest = 5;
inline constexpr u8 kHwNormal = 6;

// Line states.
inline constexpr u8 kLineDisconnected = 0;
inline constexpr u8 kLineDialing = 1;
inline constexpr u8 kLineRinging = 2;
inline constexpr u8 kLineHandshaking = 3;
inline constexpr u8 kLinePreConnected = 4;
inline constexpr u8 kLineConnected = 5;

// DCRuntime::modem_counters elements.
enum Counter : int {
  kCtrReads = 0,
  kCtrWrites = 1,
  kCtrIdleTx = 2,
  kCtrDataTx = 3,
  kCtrFramedBytes = 4,
  kCtrPppIn = 5,
  kCtrPppOut = 6,
  kCtrLcp = 7,
  kCtrPap = 8,
  kCtrIpcp = 9,
  kCtrIpv4 = 10,
  kCtrUdp = 11,
  kCtrTcp = 12,
  kCtrDns = 13,
};

inline constexpr u32 kGuestAddress = 0xC0A8A702u;  // 192.168.167.2
inline constexpr u32 kPeerAddress = 0xC0A8A701u;   // 192.168.167.1
inline constexpr u16 kCarrierUdpPort = 9789;
// What may wait in either direction of one TCP connection.
inline constexpr std::size_t kTcpQueueCap = 64 * 1024;
// What may wait in the framed queue towards the guest (rx_pending, or
// lapm_tx_queue under V.42); frames beyond it are dropped whole.
inline constexpr std::size_t kGuestQueueCap = 64 * 1024;

struct NetUdpSocket {
  platform::UdpSocket sock;
  bool valid = false;
  u16 guest_port = 0;
  bool loopback_bound = false;          // the carrier port before it sends off this host
  std::set<std::pair<u32, u16>> peers;  // where the guest sent from this port
};

struct NetTcpKey {
  u16 guest_port = 0;
  u16 remote_port = 0;
  u32 remote_addr = 0;
  bool operator<(const NetTcpKey& o) const {
    return std::tie(guest_port, remote_port, remote_addr) < std::tie(o.guest_port, o.remote_port, o.remote_addr);
  }
};

struct NetTcpConn {
  NetTcpKey key;
  platform::TcpSocket sock;
  bool connect_pending = false;
  bool connected = false;
  bool host_closed = false;  // the host's recv saw its close
  bool host_fin_sent = false;
  bool guest_fin_received = false;
  u32 isn = 0;
  u32 own_seq = 0;   // next sequence number sent to the guest
  u32 send_una = 0;  // oldest sequence number the guest has not acknowledged
  u32 expected = 0;  // next guest sequence number
  u32 guest_window = 0xFFFF;
  u16 guest_mss = 536;
  u64 last_ack_progress = 0;
  std::deque<u8> to_host;
  std::deque<u8> to_guest;  // from send_una: sent but unacknowledged, then unsent
  u64 sent_host = 0, received_host = 0, guest_payload = 0;
  u32 log_guest = 0, log_gap = 0, log_overlap = 0, log_host_tx = 0, log_host_rx = 0, log_to_guest = 0;
};

struct NetModemState {
  // chip
  u8 regs[33] = {};
  u8 dsp_ram[4096] = {};
  std::deque<u8> rx_fifo;
  std::deque<u8> rx_pending;
  u8 hw_state = kHwCreated;
  u8 line_state = kLineDisconnected;
  u64 deadline = 0;
  u64 next_byte_time = 0;
  float backlog = 0.0f;
  float drain = 1.0f;
  u64 byte_period = 111111;
  bool word_access = false;
  bool checksum_mode = false;
  u8 saved_1b = 0;
  u8 checksum = 0;
  u64 ignored_writes = 0;
  bool link_up = false;

  // asynchronous PPP receive
  std::vector<u8> ppp_frame;
  u8 ppp_in_frame = 0;
  u8 ppp_escape = 0;
  bool lcp_request_sent = false;
  bool ipcp_request_sent = false;
  u8 ppp_id = 1;
  u16 guest_mru = 1500;
  u32 guest_addr = kGuestAddress;

  // V.42
  u8 v42_phase = 0;
  u8 arx_state = 0, arx_char = 0, arx_bits = 0;
  u8 dc1_last = 0, dc1_count = 0;
  bool odp_seen = false;
  u32 adp_count = 0;
  std::vector<u8> hdlc_bits;
  u8 flag_shift = 0, flag_seen = 0;
  bool hdlc_open = false;
  u8 tx_acc = 0, tx_pos = 0;
  std::deque<u8> lapm_tx_queue;
  u8 vs = 0, vr = 0, va = 0;
  bool peer_ready = true;
  u16 max_info = 128;
  u8 window_k = 15;
  std::vector<u8> retx[128];
  bool outstanding[128] = {};
  std::vector<u8> wire_log;
  u64 v42_frames = 0, v42_fcs_errors = 0, v42_aborts = 0, v42_rr = 0, v42_rnr = 0, v42_rej = 0, v42_retx = 0,
      v42_acked = 0;
  u64 last_activity = 0, last_poll = 0;
  bool idle_logged = false;

  // bridge
  std::map<u16, std::unique_ptr<NetUdpSocket>> udp;
  std::map<NetTcpKey, std::unique_ptr<NetTcpConn>> tcp;
  u16 ip_id = 1;
  u32 ip_length_warnings = 0;
  u64 frames_dropped = 0;  // at the full queue towards the guest
  std::set<u32> refused_logged;

  // service timing
  u64 next_pump = 0;
  u64 next_publish = 0;

  // diagnostics
  u16 last_buttons = 0;
  u64 last_changes = 0;
  bool trace_open = false;
  u64 trace_end = 0, trace_next_sample = 0;
  u32 trace_pc = 0, trace_samples = 0, trace_tx_lines = 0;
  u64 snap_start[6] = {}, snap_last[6] = {};
  bool flash_repaired = false;
};

// --- frame (net_plugin.cpp)
NetModemState* net_state_lookup(DCRuntime* rt);
NetModemState* net_state_activate(DCRuntime* rt);
void net_publish_short(DCRuntime* rt, NetModemState& s);
void net_publish_mirror(DCRuntime* rt, NetModemState& s);
void net_log(const std::string& line);

// --- chip (net_chip.cpp)
u8 net_modem_read_register(DCRuntime* rt, u32 address);
void net_modem_write_register(DCRuntime* rt, NetModemState& s, u8 reg, u8 value);
void net_modem_reset_control(DCRuntime* rt, NetModemState& s, u8 value);
void net_modem_normal_state(DCRuntime* rt, NetModemState& s);
void net_modem_update_status(DCRuntime* rt, NetModemState& s);
void net_modem_set_status_bit(NetModemState& s, u8 reg, u8 mask, bool on);
bool net_modem_negotiate_rate(NetModemState& s);
void net_modem_tick(DCRuntime* rt);
// The rest of the tick once the state is known (the submit trace, the
// hardware and line steps).
void net_modem_tick_state(DCRuntime* rt, NetModemState& s);

// True when a CONNECTED tick has nothing to do at `now` but the short
// publish: no byte period, pump, full publish, trace sample or START press due.
inline bool net_connected_idle(const DCRuntime* rt, const NetModemState& s, u64 now) {
  return s.hw_state == kHwNormal && s.line_state == kLineConnected && !s.trace_open && s.next_byte_time != 0 &&
         now < s.next_byte_time && s.next_pump != 0 && now < s.next_pump && s.next_publish != 0 &&
         now < s.next_publish && !((rt->maple_input_buttons & 0x0008) && !(s.last_buttons & 0x0008));
}
void net_modem_service(DCRuntime* rt, NetModemState& s);

// --- V.42 (net_v42.cpp)
void v42_reset(NetModemState& s, bool with_frames);
void v42_guest_byte(NetModemState& s, DCRuntime* rt, u8 byte);
void v42_tx_pump(NetModemState& s, DCRuntime* rt, u64 now);
void v42_send_frame(NetModemState& s, const std::vector<u8>& bytes);

// --- PPP (net_ppp.cpp)
void net_ppp_reset(NetModemState& s);
void net_ppp_async_input(NetModemState& s, DCRuntime* rt, u8 byte);
void net_ppp_handle_frame(NetModemState& s, DCRuntime* rt, const std::vector<u8>& frame);
void net_ppp_send_frame(NetModemState& s, DCRuntime* rt, u16 protocol, const u8* info, std::size_t size);

// --- bridge (net_bridge.cpp)
void net_ipv4_from_guest(NetModemState& s, DCRuntime* rt, const u8* packet, std::size_t n);
NetUdpSocket& net_udp_socket_for_port(NetModemState& s, u16 port, bool carrier);
void net_udp_receive(NetModemState& s, DCRuntime* rt);
void net_tcp_pump(NetModemState& s, DCRuntime* rt);
void net_close_sockets(NetModemState& s);
std::string net_format_hex_ascii(const u8* data, std::size_t n);
std::string net_tcp_flags_text(u8 flags);

// --- flash and diagnostics (net_flash.cpp)
void net_flash_repair(DCRuntime* rt, NetModemState& s);
void net_submit_trace(DCRuntime* rt, NetModemState& s, u64 now);
void net_trace_tx_byte(DCRuntime* rt, NetModemState& s, u8 value);

std::string hex(u64 v);  // lower case, no leading zeros

}  // namespace mlv::netplug
