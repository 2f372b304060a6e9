// UDP sockets: a connected socket hears only its peer, a quiet peer gives
// the Winsock time-out number, and a bound socket tells its port.
#include "platform/net.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_loopback.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Port 0 lets the system choose, so the server's port is read back before the client connects. The
// client never binds: its address and port are learned from the datagram the server receives, and
// the stranger needs them too.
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
  // Sent before the server's answer, so a socket that let strangers in would return these bytes
  // first. The receive after it waits 100 ms and must time out.
  ASSERT_EQ(stranger.send_to(from, from_port, other.data(), other.size()), 0);
  EXPECT_EQ(client.receive(got, 64, 100), platform::kNetTimedOut);
  const Bytes answer{'o', 'k', '!'};
  ASSERT_EQ(server.send_to(from, from_port, answer.data(), answer.size()), 0);
  ASSERT_EQ(client.receive(got, 2, 1000), 0);
  EXPECT_EQ(got.size(), 2u);  // at most `max` bytes
}

// 10038 is Winsock's WSAENOTSOCK. A socket that was never opened gives this number for both calls.
TEST(PlatformNet, ClosedSocketsReportNotASocket) {
  platform::UdpSocket s;
  Bytes got;
  EXPECT_FALSE(s.is_open());
  EXPECT_EQ(s.send(nullptr, 0), 10038);
  EXPECT_EQ(s.receive(got, 8, 0), 10038);
}

}  // namespace

namespace {

// The TCP calls don't wait, so each step is repeated while it reports would-block, with a limit on
// the tries so that a lost connection fails instead of hanging. connect itself may finish at once
// or report would-block.
TEST(PlatformTcp, ConnectSendReceiveHalfCloseAndRefusal) {
  const std::uint32_t addr = test_loopback(0x7F00002Au);
  platform::TcpSocket listener, server, client;
  ASSERT_EQ(listener.listen(addr, 0), 0);
  std::uint16_t port = 0;
  ASSERT_EQ(listener.local_port(port), 0);
  const int c = client.connect(addr, port);
  ASSERT_TRUE(c == 0 || platform::net_would_block(c)) << c;
  bool done = false;
  int result = platform::kNetWouldBlock;
  for (int i = 0; i < 1000 && !done; ++i) result = client.connect_result(done);
  ASSERT_TRUE(done);
  EXPECT_EQ(result, 0);
  int a = platform::kNetWouldBlock;
  for (int i = 0; i < 100000 && platform::net_would_block(a); ++i) a = listener.accept(server);
  ASSERT_EQ(a, 0);
  const Bytes msg{'p', 'i', 'n', 'g'};
  std::size_t sent = 0;
  ASSERT_EQ(client.send(msg.data(), msg.size(), sent), 0);
  EXPECT_EQ(sent, 4u);
  Bytes got;
  int r = platform::kNetWouldBlock;
  for (int i = 0; i < 100000 && platform::net_would_block(r); ++i) r = server.receive(got, 64);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(got, msg);
  EXPECT_TRUE(platform::net_would_block(server.receive(got, 64))) << "nothing more yet";
  ASSERT_EQ(client.shutdown_send(), 0);
  r = platform::kNetWouldBlock;
  // The return value separates the two kinds of nothing: would-block means no data yet, while 0
  // with an empty buffer means the peer has finished sending.
  for (int i = 0; i < 100000 && platform::net_would_block(r); ++i) r = server.receive(got, 64);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(got.empty()) << "the peer's half-close reads as an empty receive";
  // A port nobody listens on any more refuses the connection.
  listener.close();
  platform::TcpSocket refused;
  int e = refused.connect(addr, port);
  done = false;
  // The refusal may come from connect itself or from a later connect_result, so the loop keeps the
  // last number and stops on either.
  for (int i = 0; i < 100000 && platform::net_would_block(e) && !done; ++i) e = refused.connect_result(done);
  EXPECT_EQ(e, platform::kNetRefused);
}

}  // namespace
