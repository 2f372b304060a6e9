// The demo disc's audio track: a second of our own tone, made when the CDI is
// built and predicted sample for sample by the demo's tests. Each channel is
// a parabolic wave of 140 frames a cycle (315 Hz), worked out in integers so
// that every build makes the same samples: the left at 12,000 peak, the
// right at half that and of opposite sign.
#pragma once

#include <cstdint>

namespace demo_disc {

constexpr std::uint32_t kCddaSectors = 75;  // one second
constexpr std::uint32_t kCddaFramesPerSector = 588;
constexpr std::uint32_t kCddaFrames = kCddaSectors * kCddaFramesPerSector;
constexpr std::uint32_t kCddaCycle = 140;  // frames
constexpr double kCddaHz = 44100.0 / kCddaCycle;
constexpr std::int32_t kCddaPeak[2] = {12000, -6000};  // left, right
// The amplitude of a parabolic wave's fundamental: 32 / pi^3 of its peak.
constexpr double kCddaFundamental = 32.0 / (3.14159265358979323846 * 3.14159265358979323846 * 3.14159265358979323846);

// The sample of channel `ch` (0 left, 1 right) at frame `t` of the track.
constexpr std::int16_t cdda_sample(std::uint32_t t, int ch) {
  constexpr std::int32_t half = kCddaCycle / 2;
  const std::int32_t p = static_cast<std::int32_t>(t % kCddaCycle);
  const std::int32_t x = p < half ? p : p - half;
  const std::int32_t v = kCddaPeak[ch] * 4 * x * (half - x) / (half * half);
  return static_cast<std::int16_t>(p < half ? v : -v);
}

// The track as it goes on the disc: little-endian 16-bit frames, left first.
template <typename Bytes>
Bytes cdda_track_bytes() {
  Bytes out(static_cast<std::size_t>(kCddaFrames) * 4);
  for (std::uint32_t t = 0; t < kCddaFrames; ++t)
    for (int ch = 0; ch < 2; ++ch) {
      const auto u = static_cast<std::uint16_t>(cdda_sample(t, ch));
      out[4 * t + 2 * static_cast<std::size_t>(ch)] = static_cast<std::uint8_t>(u);
      out[4 * t + 2 * static_cast<std::size_t>(ch) + 1] = static_cast<std::uint8_t>(u >> 8);
    }
  return out;
}

}  // namespace demo_disc
