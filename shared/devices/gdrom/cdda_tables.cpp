/*
 * Both tables are computed rather than stored, each inside a function-local static, so the first
 * call pays for the build and later calls return the same array. The scrambler comes from a 15-bit
 * shift register. The kernel is filled with unscaled taps first and then multiplied by one common
 * gain, since the gain depends on the sum of them all.
 */
#include "shared/devices/gdrom/cdda_tables.h"

#include <cmath>

namespace mlv::gdrom {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBeta = 5.0;

// Modified Bessel function of the first kind, order 0, by its power series.
double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 64; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

double kaiser(double x) {
  const double r = x / kKernelHalfWidth;
  // Leaving here keeps the square root's argument positive. Phase 98 at t = -10 gives x = -10.5,
  // so that tap is 0.
  if (std::fabs(x) >= kKernelHalfWidth) return 0.0;
  return bessel_i0(kBeta * std::sqrt(1.0 - r * r)) / bessel_i0(kBeta);
}

// The unscaled tap; at phase 0 the off-centre taps sit on zeros of the sinc.
double raw_tap(int phase, int t) {
  // Set exactly, because sin(kPi * t) in floating point is not quite 0 at whole t.
  if (phase == 0) return t == 0 ? 1.0 : 0.0;
  const double x = t - static_cast<double>(phase) / kKernelPhases;
  return sinc(x) * kaiser(x);
}

std::array<std::uint8_t, kScramblerBytes> build_scrambler() {
  std::array<std::uint8_t, kScramblerBytes> out{};
  std::uint32_t reg = 1;
  for (std::uint8_t& byte : out) {
    std::uint8_t b = 0;
    for (int bit = 0; bit < 8; ++bit) {
      b = static_cast<std::uint8_t>(b | (reg & 1u) << bit);
      // The first output bit is 1, and the feedback it sets at bit 14 comes out 14 steps later, so
      // the table starts 0x01, 0x80.
      const std::uint32_t feedback = (reg ^ (reg >> 1)) & 1u;
      reg = (reg >> 1) | (feedback << 14);
    }
    byte = b;
  }
  return out;
}

std::array<double, kKernelPhases * kKernelTaps> build_kernel() {
  std::array<double, kKernelPhases * kKernelTaps> k{};
  double total = 0.0;
  for (int p = 0; p < kKernelPhases; ++p)
    for (int t = -kKernelHalfWidth; t <= kKernelHalfWidth; ++t) {
      const double v = raw_tap(p, t);
      k[static_cast<std::size_t>(p * kKernelTaps + t + kKernelHalfWidth)] = v;
      total += v;
    }
  // One gain for the whole table: single phases may still sum slightly off 1.
  const double gain = kKernelPhases / total;
  for (double& v : k) v *= gain;
  return k;
}

}  // namespace

const std::array<std::uint8_t, kScramblerBytes>& yellowbook_scrambler() {
  static const std::array<std::uint8_t, kScramblerBytes> table = build_scrambler();
  return table;
}

const std::array<double, kKernelPhases * kKernelTaps>& resample_kernel() {
  static const std::array<double, kKernelPhases* kKernelTaps> table = build_kernel();
  return table;
}

double resample_tap(int phase, int t) {
  if (phase < 0 || phase >= kKernelPhases || t < -kKernelHalfWidth || t > kKernelHalfWidth) return 0.0;
  return resample_kernel()[static_cast<std::size_t>(phase * kKernelTaps + t + kKernelHalfWidth)];
}

}  // namespace mlv::gdrom
