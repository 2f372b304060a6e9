// The built-in modem's internal operations, shared by its register file
// (builtin_modem.cpp) and the virtual ISP behind the line (builtin_isp.cpp).
#pragma once
#include <cstddef>
#include <vector>

#include "runtime/core/dc_types.h"

namespace maltavane_generated {

// DCRuntime::modem_substate: the line state.
constexpr u32 kModemLineIdle = 0;
constexpr u32 kModemLineDialling = 1;
constexpr u32 kModemLineConnected = 2;

// Cycles from the first transmit byte to carrier, and after a fast-connect write.
constexpr u64 kModemDialCycles = 20000000;
constexpr u64 kModemFastDialCycles = 2000000;

// The Holly external-word bit of the modem interrupt.
constexpr u32 kHollyExtModem = 1u << 2;

// What may wait in the receive queue for the guest to read.
constexpr std::size_t kModemRxQueueCap = 64 * 1024;

// The virtual ISP's fixed addresses.
constexpr u32 kIspGuestAddress = 0x0A00020Fu;  // 10.0.2.15
constexpr u32 kIspPeerAddress = 0x0A000202u;   // 10.0.2.2

// The modem_counters elements.
enum ModemCounter : u32 {
  kModemCtrReads = 0,
  kModemCtrWrites = 1,
  kModemCtrTxOffline = 2,
  kModemCtrTxOnline = 3,
  kModemCtrRxBytes = 4,
  kModemCtrGoodFrames = 5,
  kModemCtrFramesOut = 6,
  kModemCtrLcp = 7,
  kModemCtrPap = 8,
  kModemCtrIpcp = 9,
  kModemCtrIpv4 = 10,
  kModemCtrUdp = 11,
  kModemCtrTcp = 12,
  kModemCtrDns = 13,
};

void modem_reset(DCRuntime& rt);
void modem_update_status(DCRuntime& rt);
void modem_write_register(DCRuntime& rt, u32 addr, u8 value);

// One byte written to the transmit register while connected.
void modem_hdlc_receive(DCRuntime& rt, u8 byte);
void modem_handle_ppp_frame(DCRuntime& rt, const std::vector<u8>& frame);
void modem_send_ppp(DCRuntime& rt, u16 protocol, u8 code, u8 id, const u8* data, std::size_t size);
// Queues one framed packet for the guest to read; a frame that would take the
// queue past kModemRxQueueCap bytes is dropped whole and counted.
void modem_queue_hdlc(DCRuntime& rt, u16 protocol, const u8* info, std::size_t size);
// Frames dropped so far at the full receive queue, after adding `add`.
u64 modem_rx_frames_dropped(const DCRuntime& rt, u64 add = 0);
bool modem_forward_udp(DCRuntime& rt, const u8* packet, std::size_t size);

// MLV_NETWORK_DNS and MLV_NETWORK_ALLOW, read once by the DCRuntime constructor.
void dc_net_read_settings(DCRuntime& rt);
// Whether the relay may send to `addr` (host order) under the settings.
bool dc_net_destination_allowed(const DCRuntime& rt, u32 addr);

}  // namespace maltavane_generated
