// A sound CPU bus for the tests that have only bytes to give: the halfword
// and word accesses are their bytes, little-endian, through read8 and write8.
#pragma once
#include <cstdint>

#include "runtime/aica/arm7_bus.h"

namespace arm7_test {

class ByteBus : public maltavane::ARM7Bus {
 public:
  std::uint32_t read16(std::uint32_t a) override { return read8(a) | (read8(a + 1) << 8); }
  std::uint32_t read32(std::uint32_t a) override { return read16(a) | (read16(a + 2) << 16); }
  void write16(std::uint32_t a, std::uint16_t v) override {
    write8(a, static_cast<std::uint8_t>(v));
    write8(a + 1, static_cast<std::uint8_t>(v >> 8));
  }
  void write32(std::uint32_t a, std::uint32_t v) override {
    write16(a, static_cast<std::uint16_t>(v));
    write16(a + 2, static_cast<std::uint16_t>(v >> 16));
  }
};

}  // namespace arm7_test
