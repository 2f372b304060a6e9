// UDP sockets: a connected socket hears only its peer, a quiet peer gives
// the Winsock time-out number, and a bound socket tells its port.
#include "platform/net.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_loopback.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PlatformNet, ConnectedSocketHearsOnlyItsPeer) {
  ASSERT_EQ(platform::net_startup(), 0);
  platform::UdpSocket server, stranger, client;
  const std::uint32_t server_addr = test_loopback(0x7F1A0A01u);  // 127.26.10.1
  ASSERT_EQ(server.bind(server_addr, 0), 0);
  ASSERT_EQ(stranger.bind(0x7F1A0A02u, 0), 0);
  std::uint16_t port = 0;
  ASSERT_EQ(server.local_port(port), 0);
  ASSERT_NE(port, 0);
  ASSERT_EQ(client.connect(server_addr, port), 0);
  const Bytes hello{'h', 'i'};
  ASSERT_EQ(client.send(hello.data(), hello.size()), 0);

  Bytes got;
  std::uint32_t from = 0;
  std::uint16_t from_port = 0;
  ASSERT_EQ(server.receive_from(got, 64, 1000, from, from_port), 0);
  EXPECT_EQ(got, hello);
  EXPECT_EQ(from >> 24, 127u);

  // A datagram from another socket to the client's port is not delivered.
  const Bytes other{'n', 'o'};
  ASSERT_EQ(stranger.send_to(from, from_port, other.data(), other.size()), 0);
  EXPECT_EQ(client.receive(got, 64, 100), platform::kNetTimedOut);
  const Bytes answer{'o', 'k', '!'};
  ASSERT_EQ(server.send_to(from, from_port, answer.data(), answer.size()), 0);
  ASSERT_EQ(client.receive(got, 2, 1000), 0);
  EXPECT_EQ(got.size(), 2u);  // at most `max` bytes
}

TEST(PlatformNet, ClosedSocketsReportNotASocket) {
  platform::UdpSocket s;
  Bytes got;
  EXPECT_FALSE(s.is_open());
  EXPECT_EQ(s.send(nullptr, 0), 10038);
  EXPECT_EQ(s.receive(got, 8, 0), 10038);
}

}  // namespace
