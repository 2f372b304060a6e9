// What each host's back end gives the shared socket code (common/net.cpp):
// one call per socket operation, on the host's handle kept as uintptr_t.
// Addresses and ports are in host order. Each call returns 0 or the Winsock
// number of its error; a non-blocking socket's "not yet" is one of the
// net_would_block numbers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform::net_os {

inline constexpr int kNotSocket = 10038;  // WSAENOTSOCK: a call on a closed socket

// A blocking UDP socket.
int open_udp(std::uintptr_t& handle);
// A non-blocking TCP socket with TCP_NODELAY.
int open_tcp(std::uintptr_t& handle);
void close(std::uintptr_t handle);

int connect(std::uintptr_t handle, std::uint32_t addr, std::uint16_t port);
int bind(std::uintptr_t handle, std::uint32_t addr, std::uint16_t port);
// Binds a TCP socket and listens on it.
int listen(std::uintptr_t handle, std::uint32_t addr, std::uint16_t port);
// A connection taken from a listener, non-blocking like it.
int accept(std::uintptr_t handle, std::uintptr_t& accepted);
// Whether a running connect has finished (`done`), and then its result.
int connect_result(std::uintptr_t handle, bool& done);
int local_name(std::uintptr_t handle, std::uint32_t& addr, std::uint16_t& port);
int shutdown_send(std::uintptr_t handle);

// Waits up to `timeout_ms` until a datagram or bytes can be read;
// kNetTimedOut when none came.
int wait_readable(std::uintptr_t handle, int timeout_ms);
// Sends without raising a signal (a TCP socket takes what it can now);
// `sent` bytes were taken.
int send(std::uintptr_t handle, const std::uint8_t* data, std::size_t size, std::size_t& sent);
int send_to(std::uintptr_t handle, std::uint32_t addr, std::uint16_t port, const std::uint8_t* data, std::size_t size);
// One receive of at most `max` bytes that never waits; a longer datagram
// arrives cut to `max`.
int receive(std::uintptr_t handle, std::uint8_t* data, std::size_t max, std::size_t& got);
int receive_from(std::uintptr_t handle, std::uint8_t* data, std::size_t max, std::size_t& got, std::uint32_t& addr,
                 std::uint16_t& port);

}  // namespace platform::net_os
