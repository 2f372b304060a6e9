// Self-boot descramble: the boot ROM's placement of a scrambled boot file.
#pragma once
#include <cstdint>
#include <vector>

namespace mlv_disc {

// Returns the loaded form of a scrambled boot file (same length).
std::vector<std::uint8_t> descramble_self_boot(const std::vector<std::uint8_t>& in);

}  // namespace mlv_disc
