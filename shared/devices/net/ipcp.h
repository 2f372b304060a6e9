// The virtual ISP's answer to the guest's IPCP Configure-Request: options
// asking for 0.0.0.0 as the guest's address or a DNS server are Nak'ed with
// the ISP's values; anything else is acknowledged unchanged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mlv::net {

inline constexpr std::uint8_t kIpcpCompression = 0x02;
inline constexpr std::uint8_t kIpcpIpAddress = 0x03;
inline constexpr std::uint8_t kIpcpPrimaryDns = 0x81;
inline constexpr std::uint8_t kIpcpSecondaryDns = 0x83;

struct IpcpAddresses {
  std::uint32_t guest = 0;
  std::uint32_t dns[2] = {};
};

struct IpcpAnswer {
  std::uint8_t code = 0;              // Configure-Ack, -Nak or -Reject
  std::vector<std::uint8_t> options;  // the packet's data
};

// `packet` is the whole request (code, identifier, length, options); it holds
// at least 4 bytes. The options are walked up to the request's length (or
// the received bytes); the walk stops at an option length below 2 or one that
// would end beyond the bytes, and the last option is walked too.
// With `reject_compression`, IP-Compression-Protocol options are sent back
// in a Configure-Reject, which comes before any Nak.
IpcpAnswer ipcp_answer(const std::uint8_t* packet, std::size_t size, const IpcpAddresses& isp,
                       bool reject_compression = false);

}  // namespace mlv::net
