/*
 * Puts the 32-byte blocks of a scrambled file back in loading order. The input is cut into slices
 * from 2 MiB down to 32 bytes, and one running pseudo-random sequence shuffles the blocks of each.
 */
#include "tools/disc_common/descramble.h"

#include <cstring>

namespace mlv_disc {

std::vector<std::uint8_t> descramble_self_boot(const std::vector<std::uint8_t>& in) {
  const std::size_t n_bytes = in.size();
  std::vector<std::uint8_t> out(n_bytes);
  std::vector<std::uint32_t> table(65536);
  // Seeded from the low 16 bits of the length and carried on from slice to slice, so padding or
  // trimming the input can change the placement.
  std::uint32_t s = static_cast<std::uint32_t>(n_bytes & 0xFFFF);
  std::size_t remaining = n_bytes;
  std::size_t rd = 0;
  std::size_t base = 0;
  for (std::size_t z = 0x200000; z >= 32; z /= 2) {
    while (remaining >= z) {
      const std::uint32_t n = static_cast<std::uint32_t>(z / 32);
      for (std::uint32_t k = 0; k < n; ++k) table[k] = k;
      for (std::int64_t i = static_cast<std::int64_t>(n) - 1; i >= 0; --i) {
        s = (s * 2109 + 9273) & 0x7FFF;
        const std::uint32_t v = (s + 0xC000) & 0xFFFF;
        const std::uint32_t x =
            static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) * static_cast<std::uint64_t>(i)) >> 16);
        // x is below i, or 0 when i is 0, so entry i is final once swapped.
        std::swap(table[static_cast<std::size_t>(i)], table[x]);
        std::memcpy(&out[base + 32 * table[static_cast<std::size_t>(i)]], &in[rd], 32);
        rd += 32;
      }
      remaining -= z;
      base += z;
    }
  }
  if (remaining) std::memcpy(&out[base], &in[rd], remaining);
  return out;
}

}  // namespace mlv_disc
