// FNV-1a hashes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mlv_disc {

// Hashes a byte range by XORing each byte in before the multiplication, whose unsigned wraparound
// is part of the hash. A zero length returns h unchanged, so passing an earlier result as h
// continues that hash over the next piece.
constexpr std::uint64_t kFnv64Offset = 0xCBF29CE484222325ull;
constexpr std::uint64_t kFnv64Prime = 0x100000001B3ull;
constexpr std::uint32_t kFnv32Offset = 0x811C9DC5u;
constexpr std::uint32_t kFnv32Prime = 0x01000193u;

inline std::uint64_t fnv1a64(const void* data, std::size_t len, std::uint64_t h = kFnv64Offset) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < len; ++i) h = (h ^ p[i]) * kFnv64Prime;
  return h;
}

inline std::uint32_t fnv1a32(const void* data, std::size_t len, std::uint32_t h = kFnv32Offset) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < len; ++i) h = (h ^ p[i]) * kFnv32Prime;
  return h;
}

}  // namespace mlv_disc
