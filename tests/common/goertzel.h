// Tone measurements for the sound tests: the amplitude of one frequency in a
// run of samples (a Goertzel filter) and the strongest frequency of a band.
#pragma once

#include <cmath>
#include <vector>

namespace mlv_test {

constexpr double kSampleRate = 44100.0;

// The amplitude at frequency f (Hz) of x, sampled at `rate`.
inline double goertzel_amplitude(const std::vector<double>& x, double f, double rate = kSampleRate) {
  constexpr double kPi = 3.14159265358979323846;
  const double w = 2 * kPi * f / rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (double v : x) {
    const double s0 = v + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double re = s1 - s2 * std::cos(w);
  const double im = s2 * std::sin(w);
  return 2 * std::sqrt(re * re + im * im) / static_cast<double>(x.size());
}

// The strongest frequency between lo and hi, found in 0.05 Hz steps.
inline double peak_frequency(const std::vector<double>& x, double lo, double hi, double rate = kSampleRate) {
  double best = lo, best_a = -1;
  for (double f = lo; f <= hi; f += 0.05) {
    const double a = goertzel_amplitude(x, f, rate);
    if (a > best_a) {
      best_a = a;
      best = f;
    }
  }
  return best;
}

}  // namespace mlv_test
