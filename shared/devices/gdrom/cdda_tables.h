// The two constant tables of the CD-DA source analysis: the ECMA-130 scrambler
// sequence and the windowed-sinc kernel that stretches 585 frames to 588.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace mlv::gdrom {

inline constexpr std::size_t kScramblerBytes = 2340;  // bytes 12 to 2351 of a sector
inline constexpr int kKernelPhases = 196;
inline constexpr int kKernelTaps = 21;  // offsets -10 to +10
inline constexpr int kKernelHalfWidth = 10;

// The scrambler sequence: x^15 + x + 1 preset to 1, each byte least
// significant bit first.
const std::array<std::uint8_t, kScramblerBytes>& yellowbook_scrambler();

// Tap of the resampling kernel for a phase (0 to 195) and an offset
// t (-10 to +10): g * sinc(t - phase / 196) * Kaiser(beta 5, half-width 10),
// with g making the mean tap sum over the phases exactly 1.
double resample_tap(int phase, int t);
// The whole kernel, phase-major, 21 taps per phase (offset -10 first).
const std::array<double, kKernelPhases * kKernelTaps>& resample_kernel();

}  // namespace mlv::gdrom
