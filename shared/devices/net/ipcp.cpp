/*
 * Walks the options of the request once, gathering refused options and corrected values in two
 * separate answers. The choice between them waits until the walk is over: a Reject outranks a Nak,
 * and the option area goes back as an Ack when both are empty. No state is kept between calls.
 */
#include "shared/devices/net/ipcp.h"

#include "shared/devices/net/ppp.h"

namespace mlv::net {

IpcpAnswer ipcp_answer(const std::uint8_t* packet, std::size_t size, const IpcpAddresses& isp,
                       bool reject_compression) {
  std::size_t end = static_cast<std::size_t>((packet[2] << 8) | packet[3]);
  // A length field of 40 in a 24-byte packet gives an end of 24, which keeps the walk and the Ack
  // copy inside the received bytes.
  if (end > size) end = size;
  IpcpAnswer nak{kConfigureNak, {}};
  IpcpAnswer reject{kConfigureReject, {}};
  std::size_t pos = 4;
  while (pos + 2 <= end) {
    const std::uint8_t type = packet[pos];
    const std::uint8_t len = packet[pos + 1];
    if (len < 2 || pos + len > end) break;
    if (reject_compression && type == kIpcpCompression)
      reject.options.insert(reject.options.end(), packet + pos, packet + pos + len);
    if (len == 6 && (type == kIpcpIpAddress || type == kIpcpPrimaryDns || type == kIpcpSecondaryDns)) {
      const std::uint32_t asked =
          (std::uint32_t{packet[pos + 2]} << 24) | (packet[pos + 3] << 16) | (packet[pos + 4] << 8) | packet[pos + 5];
      if (asked == 0) {
        const std::uint32_t v = type == kIpcpIpAddress ? isp.guest : isp.dns[type == kIpcpPrimaryDns ? 0 : 1];
        nak.options.insert(nak.options.end(),
                           {type, 6, static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
      }
    }
    pos += len;
  }
  if (!reject.options.empty()) return reject;
  if (!nak.options.empty()) return nak;
  // A length field below 4 would end the copy before its start; with 4 the Ack carries no options.
  const std::size_t opt_end = end < 4 ? 4 : end;
  return IpcpAnswer{kConfigureAck, std::vector<std::uint8_t>(packet + 4, packet + opt_end)};
}

}  // namespace mlv::net
