// Loopback addresses for test servers. Natively each test's servers take a
// 127.x address of their own. Under Wine a reply to a socket connected to a
// loopback address other than 127.0.0.1 never arrives, so the Windows build's
// tests use 127.0.0.1 (their servers still differ by port: each binds port 0).
#pragma once

#include <cstdint>

inline std::uint32_t test_loopback(std::uint32_t native) {
#if MLV_TEST_LOOPBACK_ONLY
  (void)native;
  return 0x7F000001u;
#else
  return native;
#endif
}
