// Hexadecimal in log lines and messages: upper-case digits, with "0x" in
// front where the line shows it. Header-only, so the tools share it.
#pragma once
#include <cstdint>
#include <string>

namespace maltavane_generated {

// The upper-case hexadecimal digits of v, zero-padded to at least `width`:
// dc_hex_digits(0xAB) is "AB", dc_hex_digits(0xAB, 8) is "000000AB".
inline std::string dc_hex_digits(std::uint64_t v, int width = 0) {
  char buf[16];
  int n = 0;
  do {
    buf[n++] = "0123456789ABCDEF"[v & 0xF];
    v >>= 4;
  } while (v != 0);
  std::string out;
  out.reserve(static_cast<std::size_t>(width > n ? width : n));
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

// The same after "0x": dc_hex(0x8C010000) is "0x8C010000", dc_hex(5, 8) is "0x00000005".
inline std::string dc_hex(std::uint64_t v, int width = 0) { return "0x" + dc_hex_digits(v, width); }

}  // namespace maltavane_generated
