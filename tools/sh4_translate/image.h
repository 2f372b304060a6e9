// A guest program image at its load address, as the translator reads it.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sh4_translate {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// Every failure of the translator: the build stops with this text.
class TranslateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string hex8(u32 v);  // "0x8C010000"

struct GuestImage {
  u32 base = 0;
  std::vector<u8> bytes;

  bool contains(u32 addr, u32 len) const {
    const u64 off = static_cast<u64>(addr) - base;
    return addr >= base && off + len <= bytes.size();
  }
  u16 read16(u32 addr) const {
    const u32 o = addr - base;
    return static_cast<u16>(bytes[o] | (bytes[o + 1] << 8));
  }
  u32 read32(u32 addr) const { return read16(addr) | (static_cast<u32>(read16(addr + 2)) << 16); }
  u32 end() const { return base + static_cast<u32>(bytes.size()); }
};

// Reads a raw binary to be placed at base; refuses an empty file or one that
// would run past the end of the address space.
GuestImage load_image(const std::string& path, u32 base);

// Entry addresses of a seed file: lines beginning with "0x"; "#" lines and
// blank lines are skipped; anything else is an error naming the line.
std::vector<u32> load_seed_file(const std::string& path);

}  // namespace sh4_translate
