/*
 * Reads allow lists and DNS server settings from text and decides whether an address is permitted.
 * Addresses are 32-bit numbers with the first octet on top, and a range matches when the masked
 * address equals its network. Parsing is all or nothing: one bad entry yields no result. The
 * packed variant applies the same decision to ranges held as 64-bit values.
 */
#include "shared/devices/net/policy.h"

namespace mlv::net {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Three digits at most keep the value under 1000, so it cannot overflow. Signs and blanks are
// refused; leading zeros are accepted and read as decimal, so "010" is 10.
std::optional<unsigned> parse_decimal(std::string_view s, unsigned max) {
  if (s.empty() || s.size() > 3) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

// Zero bits is handled apart because shifting a 32-bit value by 32 is undefined. 8 bits give
// 0xFF000000; `bits` must not exceed 32.
constexpr std::uint32_t mask_of(unsigned bits) { return bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits); }

}  // namespace

const std::vector<Cidr>& non_public_ranges() {
  // clang-format off
  static const std::vector<Cidr> ranges = {
      {0x00000000u, mask_of(8)},   // this network
      {0x0A000000u, mask_of(8)},   // private
      {0x64400000u, mask_of(10)},  // shared address space
      {0x7F000000u, mask_of(8)},   // loopback
      {0xA9FE0000u, mask_of(16)},  // link-local
      {0xAC100000u, mask_of(12)},  // private
      {0xC0000000u, mask_of(24)},  // protocol assignments
      {0xC0000200u, mask_of(24)},  // documentation
      {0xC0586300u, mask_of(24)},  // former relay anycast
      {0xC0A80000u, mask_of(16)},  // private
      {0xC6120000u, mask_of(15)},  // benchmarking
      {0xC6336400u, mask_of(24)},  // documentation
      {0xCB007100u, mask_of(24)},  // documentation
      {0xE0000000u, mask_of(4)},   // multicast
      {0xF0000000u, mask_of(4)},   // reserved, and the limited broadcast
  };
  // clang-format on
  return ranges;
}

bool is_public_unicast(std::uint32_t addr) {
  for (const Cidr& c : non_public_ranges())
    if ((addr & c.mask) == c.network) return false;
  return true;
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::uint32_t v = 0;
  for (int part = 0; part < 4; ++part) {
    // The last part takes all the remaining text, so "1.2.3.4.5" ends with "4.5" and fails on its
    // dot.
    const std::size_t dot = part < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    std::optional<unsigned> n = parse_decimal(text.substr(0, dot), 255);
    if (!n) return std::nullopt;
    v = (v << 8) | *n;
    text = part < 3 ? text.substr(dot + 1) : std::string_view{};
  }
  return v;
}

std::string format_ipv4(std::uint32_t addr) {
  return std::to_string(addr >> 24) + "." + std::to_string((addr >> 16) & 0xFF) + "." +
         std::to_string((addr >> 8) & 0xFF) + "." + std::to_string(addr & 0xFF);
}

std::optional<AllowList> parse_allow_list(std::string_view text) {
  AllowList list;
  while (true) {
    const std::size_t comma = text.find(',');
    // With no comma the whole remainder is the entry. An empty entry, as after a trailing comma,
    // fails as an address and refuses the list.
    std::string_view entry = trim(text.substr(0, comma));
    if (entry == "public") {
      list.any_public = true;
    } else {
      const std::size_t slash = entry.find('/');
      std::optional<std::uint32_t> addr = parse_ipv4(entry.substr(0, slash));
      std::optional<unsigned> bits = 32;
      if (slash != std::string_view::npos) bits = parse_decimal(entry.substr(slash + 1), 32);
      if (!addr || !bits) return std::nullopt;
      const std::uint32_t mask = mask_of(*bits);
      if (*addr & ~mask) return std::nullopt;
      list.ranges.push_back({*addr, mask});
    }
    if (comma == std::string_view::npos) break;
    text = text.substr(comma + 1);
  }
  return list;
}

bool allow_list_permits(const AllowList& list, std::uint32_t addr) {
  if (list.any_public && is_public_unicast(addr)) return true;
  for (const Cidr& c : list.ranges)
    if ((addr & c.mask) == c.network) return true;
  return false;
}

std::optional<DnsServers> parse_dns_servers(std::string_view text) {
  const std::size_t comma = text.find(',');
  std::optional<std::uint32_t> first = parse_ipv4(trim(text.substr(0, comma)));
  if (!first) return std::nullopt;
  // A single address serves as both servers.
  DnsServers d{*first, *first};
  if (comma != std::string_view::npos) {
    // A third address stays in this text and makes the parse fail.
    std::optional<std::uint32_t> second = parse_ipv4(trim(text.substr(comma + 1)));
    if (!second) return std::nullopt;
    d.secondary = *second;
  }
  return d;
}

bool packed_allow_permits(bool any_public, const std::vector<std::uint64_t>& ranges, std::uint32_t addr) {
  if (any_public && is_public_unicast(addr)) return true;
  for (std::uint64_t range : ranges)
    if ((addr & static_cast<std::uint32_t>(range)) == static_cast<std::uint32_t>(range >> 32)) return true;
  return false;
}

}  // namespace mlv::net
