// The relay's destination policy and the DNS setting.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared/devices/net/policy.h"

namespace {

using namespace mlv::net;

// The parse result is dereferenced unchecked, so pass only literals that are valid addresses.
std::uint32_t ip(const char* s) { return *parse_ipv4(s); }

TEST(NetPolicy, DefaultSetIsPublicUnicastOnly) {
  struct Case {
    const char* addr;
    bool is_public;
  };
  const Case cases[] = {
      {"8.8.8.8", true},     {"1.1.1.1", true},          {"100.63.255.255", true}, {"100.128.0.0", true},
      {"172.32.0.1", true},  {"223.255.255.255", true},  {"0.1.2.3", false},       {"10.0.2.2", false},
      {"100.64.0.1", false}, {"100.127.255.255", false}, {"127.0.0.1", false},     {"169.254.1.1", false},
      {"172.16.0.1", false}, {"172.31.255.255", false},  {"192.168.1.1", false},   {"192.0.2.7", false},
      {"198.18.0.1", false}, {"198.19.255.255", false},  {"224.0.0.1", false},     {"239.1.2.3", false},
      {"240.0.0.1", false},  {"255.255.255.255", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_public_unicast(ip(c.addr)), c.is_public) << c.addr;
}

TEST(NetPolicy, AllowListParsesAndPermits) {
  // Blanks around an entry are ignored and a bare address matches that host alone. The word public
  // sets a flag and adds no range, hence two ranges from three entries.
  const auto a = parse_allow_list("127.0.0.0/8, 192.168.1.5 ,public");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->any_public);
  ASSERT_EQ(a->ranges.size(), 2u);
  EXPECT_TRUE(allow_list_permits(*a, ip("127.9.9.9")));
  EXPECT_TRUE(allow_list_permits(*a, ip("192.168.1.5")));
  EXPECT_FALSE(allow_list_permits(*a, ip("192.168.1.6")));
  EXPECT_TRUE(allow_list_permits(*a, ip("9.9.9.9")));
  EXPECT_FALSE(allow_list_permits(*a, ip("10.1.1.1")));

  const auto loop = parse_allow_list("127.0.0.0/8");
  ASSERT_TRUE(loop);
  EXPECT_FALSE(allow_list_permits(*loop, ip("8.8.8.8")));
  EXPECT_TRUE(allow_list_permits(*loop, ip("127.0.0.1")));
  // Prefix 0 needs an all-zero mask. Shifting a 32-bit value by 32 is undefined in C++, so this
  // length is an edge case of its own.
  const auto all = parse_allow_list("0.0.0.0/0");
  ASSERT_TRUE(all);
  EXPECT_TRUE(allow_list_permits(*all, ip("255.255.255.255")));
}

TEST(NetPolicy, BadAllowListsAreRefused) {
  for (const char* bad : {"", "127.0.0.1/33", "127.0.0.1/8", "10.0.0/8", "public,", "PUBLIC", "1.2.3.4/", "256.0.0.0/8",
                          "1.2.3.4.5", "localhost"})
    EXPECT_FALSE(parse_allow_list(bad)) << '"' << bad << '"';
}

TEST(NetPolicy, DnsServers) {
  const auto two = parse_dns_servers("127.0.0.53,127.0.0.54");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->primary, ip("127.0.0.53"));
  EXPECT_EQ(two->secondary, ip("127.0.0.54"));
  const auto one = parse_dns_servers("9.9.9.9");
  ASSERT_TRUE(one);
  // A single server fills both slots, so the secondary is usable in either case.
  EXPECT_EQ(one->secondary, one->primary);
  for (const char* bad : {"", "9.9.9", "9.9.9.9,", "a,b", "9.9.9.9,1.1.1.1,8.8.8.8"})
    EXPECT_FALSE(parse_dns_servers(bad)) << bad;
  EXPECT_EQ(format_ipv4(ip("10.0.2.15")), "10.0.2.15");
}

}  // namespace

namespace {

TEST(NetPolicy, PackedAllowListMatchesTheRuntimesForm) {
  const std::vector<std::uint64_t> ranges{(std::uint64_t{0x7F000000u} << 32) | 0xFF000000u,
                                          (std::uint64_t{0x0A000005u} << 32) | 0xFFFFFFFFu};
  // clang-format off
  const struct { bool any_public; std::uint32_t addr; bool ok; } cases[] = {
    {false, 0x7F000001u, true}, {false, 0x0A000005u, true}, {false, 0x0A000006u, false},
    {false, 0x08080808u, false}, {true, 0x08080808u, true}, {true, 0xC0A80001u, false},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(mlv::net::packed_allow_permits(c.any_public, ranges, c.addr), c.ok) << std::hex << c.addr;
}

}  // namespace
