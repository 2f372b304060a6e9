// The socket objects over the host's socket calls (net_os.h): the order of
// the calls, closing on failure and the shape of the buffers are the same on
// every host.
#include "platform/net.h"

#include "platform/common/net_os.h"

namespace platform {
namespace {

// Sizes `out` for one receive of at most `max` bytes, runs it and keeps what
// came (nothing on an error).
template <class Receive>
int receive_into(std::vector<std::uint8_t>& out, std::size_t max, Receive receive) {
  // The buffer is grown to the full max before the call so the host can write straight into it,
  // then cut to what arrived: with max 1500 and a 20-byte datagram it ends at 20 bytes.
  out.resize(max);
  std::size_t got = 0;
  if (const int e = receive(out.data(), got)) {
    out.clear();
    return e;
  }
  out.resize(got);
  return 0;
}

// The handle is set to invalid after closing, so a second close, such as the destructor's after an
// explicit one, does nothing.
void close_socket(std::uintptr_t& handle, std::uintptr_t invalid) {
  if (handle != invalid) net_os::close(handle);
  handle = invalid;
}

// Opens a socket into `handle` and runs `op` on it; a failure closes it again
// (a non-blocking connect that is still running is no failure).
template <class Op>
int open_and(std::uintptr_t& handle, std::uintptr_t invalid, int (*open)(std::uintptr_t&), Op op) {
  // When opening fails, op does not run and there is nothing to close here.
  if (const int e = open(handle)) return e;
  const int e = op(handle);
  // A would-block number is still returned to the caller, but the socket stays open so that
  // connect_result() can follow the connect to its end.
  if (e != 0 && !net_would_block(e)) close_socket(handle, invalid);
  return e;
}

}  // namespace

UdpSocket::~UdpSocket() { close(); }

void UdpSocket::close() { close_socket(handle_, kInvalid); }

int UdpSocket::connect(std::uint32_t addr, std::uint16_t port) {
  // An object holds one socket at a time; connecting again drops the earlier one, even if the new
  // attempt then fails.
  close();
  return open_and(handle_, kInvalid, net_os::open_udp,
                  [&](std::uintptr_t h) { return net_os::connect(h, addr, port); });
}

int UdpSocket::send(const std::uint8_t* data, std::size_t size) {
  if (handle_ == kInvalid) return net_os::kNotSocket;
  // The byte count is dropped: callers of the datagram send see only the error number.
  std::size_t sent = 0;
  return net_os::send(handle_, data, size, sent);
}

int UdpSocket::receive(std::vector<std::uint8_t>& out, std::size_t max, int timeout_ms) {
  out.clear();
  if (handle_ == kInvalid) return net_os::kNotSocket;
  // The receive call itself never waits, so the timeout is spent here. When it runs out, its
  // number is returned and out stays empty, having been cleared above.
  if (const int e = net_os::wait_readable(handle_, timeout_ms)) return e;
  return receive_into(out, max,
                      [&](std::uint8_t* data, std::size_t& got) { return net_os::receive(handle_, data, max, got); });
}

int UdpSocket::bind(std::uint32_t addr, std::uint16_t port) {
  close();
  return open_and(handle_, kInvalid, net_os::open_udp, [&](std::uintptr_t h) { return net_os::bind(h, addr, port); });
}

int UdpSocket::local_port(std::uint16_t& port) const {
  // local_name fills both halves of the address; the one not asked for lands in a local and is
  // discarded.
  std::uint32_t addr = 0;
  return net_os::local_name(handle_, addr, port);
}

int UdpSocket::local_address(std::uint32_t& addr) const {
  std::uint16_t port = 0;
  return net_os::local_name(handle_, addr, port);
}

int UdpSocket::send_to(std::uint32_t addr, std::uint16_t port, const std::uint8_t* data, std::size_t size) {
  if (handle_ == kInvalid) return net_os::kNotSocket;
  return net_os::send_to(handle_, addr, port, data, size);
}

int UdpSocket::receive_from(std::vector<std::uint8_t>& out, std::size_t max, int timeout_ms, std::uint32_t& addr,
                            std::uint16_t& port) {
  out.clear();
  if (handle_ == kInvalid) return net_os::kNotSocket;
  if (const int e = net_os::wait_readable(handle_, timeout_ms)) return e;
  // The sender's address and port are written by the host call directly into the caller's
  // variables, so after an early return above they still hold their old values.
  return receive_into(out, max, [&](std::uint8_t* data, std::size_t& got) {
    return net_os::receive_from(handle_, data, max, got, addr, port);
  });
}

TcpSocket::~TcpSocket() { close(); }

void TcpSocket::close() { close_socket(handle_, kInvalid); }

int TcpSocket::connect(std::uint32_t addr, std::uint16_t port, bool* no_socket) {
  close();
  if (no_socket) *no_socket = false;
  // Set inside op, which runs only once a socket exists. That tells a failure to open a socket,
  // reported through no_socket, from a failure of the connect itself.
  bool opened = false;
  const int e = open_and(handle_, kInvalid, net_os::open_tcp, [&](std::uintptr_t h) {
    opened = true;
    return net_os::connect(h, addr, port);
  });
  if (e != 0 && !opened && no_socket) *no_socket = true;
  return e;
}

int TcpSocket::connect_result(bool& done) {
  done = false;
  if (handle_ == kInvalid) return net_os::kNotSocket;
  return net_os::connect_result(handle_, done);
}

int TcpSocket::send(const std::uint8_t* data, std::size_t size, std::size_t& sent) {
  // Zeroed before the handle check, so a caller that adds up sent bytes counts none for a closed
  // socket.
  sent = 0;
  if (handle_ == kInvalid) return net_os::kNotSocket;
  return net_os::send(handle_, data, size, sent);
}

int TcpSocket::receive(std::vector<std::uint8_t>& out, std::size_t max) {
  out.clear();
  if (handle_ == kInvalid) return net_os::kNotSocket;
  // There is no wait here, unlike the UDP receive: the TCP socket is non-blocking, and a
  // would-block number comes back with out empty.
  return receive_into(out, max,
                      [&](std::uint8_t* data, std::size_t& got) { return net_os::receive(handle_, data, max, got); });
}

int TcpSocket::shutdown_send() {
  if (handle_ == kInvalid) return net_os::kNotSocket;
  return net_os::shutdown_send(handle_);
}

int TcpSocket::listen(std::uint32_t addr, std::uint16_t port) {
  close();
  return open_and(handle_, kInvalid, net_os::open_tcp, [&](std::uintptr_t h) { return net_os::listen(h, addr, port); });
}

int TcpSocket::accept(TcpSocket& out) {
  // Whatever out held is closed first, so after any error it is left closed rather than on an old
  // connection.
  out.close();
  if (handle_ == kInvalid) return net_os::kNotSocket;
  // The new handle is taken in a local and handed to out only on success; from then on out owns
  // and closes it.
  std::uintptr_t accepted = kInvalid;
  if (const int e = net_os::accept(handle_, accepted)) return e;
  out.handle_ = accepted;
  return 0;
}

int TcpSocket::local_port(std::uint16_t& port) const {
  std::uint32_t addr = 0;
  return net_os::local_name(handle_, addr, port);
}

}  // namespace platform
