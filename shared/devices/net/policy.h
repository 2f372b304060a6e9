// Where the UDP relay may send, and the DNS servers the ISP hands out: the
// two network settings both modems read at construction.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mlv::net {

struct Cidr {
  std::uint32_t network = 0;
  std::uint32_t mask = 0;
};

// The destinations allowed without a setting: public unicast IPv4, that is
// everything but these ranges (0/8, private, loopback, link-local, 100.64/10,
// documentation and benchmark nets, multicast, reserved and broadcast).
const std::vector<Cidr>& non_public_ranges();
bool is_public_unicast(std::uint32_t addr);

// An allow list: entries separated by commas (blanks around them ignored),
// each "public" or an address with an optional "/bits" (a bare address is
// one host). The network must have no bits outside its mask.
struct AllowList {
  bool any_public = false;
  std::vector<Cidr> ranges;
};
std::optional<AllowList> parse_allow_list(std::string_view text);
bool allow_list_permits(const AllowList& list, std::uint32_t addr);
// The same test on the runtime's packed form: `any_public`, and each range
// as network << 32 | mask.
bool packed_allow_permits(bool any_public, const std::vector<std::uint64_t>& ranges, std::uint32_t addr);

// "a.b.c.d" in host order; nothing for anything else.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);
std::string format_ipv4(std::uint32_t addr);

// "primary[,secondary]"; a single server serves as both.
struct DnsServers {
  std::uint32_t primary = 0;
  std::uint32_t secondary = 0;
};
std::optional<DnsServers> parse_dns_servers(std::string_view text);
// The defaults (README): 1.1.1.1 and 8.8.8.8.
inline constexpr DnsServers kDefaultDnsServers{0x01010101u, 0x08080808u};

}  // namespace mlv::net
