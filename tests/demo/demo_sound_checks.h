// Checks of the demo's sound, for its own tests and the whole road: the
// runner's WAV capture holds the tune the ARM7 driver plays (each note's
// frequency and level measured over its window, in order), silence once the
// channel is keyed off, and then the disc's CD-DA track sample for sample.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "demo_road.h"
#include "guest/aica_tone/tone_table.h"
#include "guest/demo/demo_sound.h"
#include "launcher/demo_disc/demo_cdda_track.h"
#include "tests/common/goertzel.h"

namespace demo_sound {

namespace fs = std::filesystem;
using demo_road::Bytes;

struct Note {
  std::uint32_t pitch, level, periods;
};
inline const std::vector<Note>& tune() {
  static const std::vector<Note> notes = {DEMO_TUNE_TABLE};
  return notes;
}

// The frequency of a pitch word over the 64-sample sine: a step of
// (1 + FNS / 1024) * 2^octave samples a frame.
inline double note_hz(std::uint32_t pitch) {
  const int oct = static_cast<int>(pitch >> 11 & 0xF);
  const double step = (1.0 + (pitch & 0x3FF) / 1024.0) * std::ldexp(1.0, oct >= 8 ? oct - 16 : oct);
  return mlv_test::kSampleRate * step / AICA_TONE_SAMPLES;
}

// Send 15 in the centre gives the sine's peak on both sides; each 16 steps
// of total level halve it.
inline double note_amplitude(std::uint32_t level) {
  return AICA_TONE_PEAK * std::exp2(-static_cast<double>(level) / 16);
}

// A timer A period at prescale 0: 256 counts of 1024 sound-clock cycles, a
// frame each 512 cycles.
constexpr std::size_t kPeriodFrames = 512;

// A 44.1 kHz 16-bit stereo capture.
struct Wav {
  std::vector<std::int16_t> left, right;
};

// Reads a capture of the runner's; with `out`, its length is the mixer's
// frame count in the report.
inline void read_wav(const fs::path& path, Wav& w, const std::string* out = nullptr) {
  const Bytes f = demo_road::read_bytes(path);
  ASSERT_GE(f.size(), 44u) << path.string();
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(f[22] | f[23] << 8, 2);  // channels
  EXPECT_EQ(demo_road::le32(f, 24), 44100u);
  EXPECT_EQ(f[34] | f[35] << 8, 16);  // bits per sample
  EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
  const std::uint32_t data = demo_road::le32(f, 40);
  ASSERT_EQ(f.size(), 44u + data);
  ASSERT_EQ(data % 4, 0u);
  if (out) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*out, m, std::regex(R"(\[AICA ARM7\] .*\| mix-frames=(\d+) )"))) << *out;
    EXPECT_EQ(data / 4, std::stoull(m[1].str())) << *out;
  }
  for (std::size_t at = 44; at + 4 <= f.size(); at += 4) {
    w.left.push_back(static_cast<std::int16_t>(f[at] | f[at + 1] << 8));
    w.right.push_back(static_cast<std::int16_t>(f[at + 2] | f[at + 3] << 8));
  }
}

inline std::vector<double> window(const std::vector<std::int16_t>& x, std::size_t from, std::size_t to) {
  return std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(from),
                             x.begin() + static_cast<std::ptrdiff_t>(to));
}

// x weighed with a Hann window, scaled so that a tone keeps its amplitude.
inline std::vector<double> hann(std::vector<double> x) {
  constexpr double kPi = 3.14159265358979323846;
  const std::size_t n = x.size();
  double sum = 0;
  std::vector<double> w(n);
  for (std::size_t i = 0; i < n; ++i)
    sum += w[i] = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
  for (std::size_t i = 0; i < n; ++i) x[i] *= w[i] * static_cast<double>(n) / sum;
  return x;
}

// The strongest frequency of a band: a 1 Hz search, then 0.05 Hz around it.
inline double strongest(const std::vector<double>& x, double lo, double hi) {
  double best = lo, best_a = -1;
  for (double f = lo; f <= hi; f += 1.0) {
    const double a = mlv_test::goertzel_amplitude(x, f);
    if (a > best_a) {
      best_a = a;
      best = f;
    }
  }
  return mlv_test::peak_frequency(x, best - 1.0, best + 1.0);
}

// Where the tune is in the capture: from the key-on to the end of its last
// note.
struct TuneSpan {
  std::size_t first = 0, end = 0;
};

// A stretch of the capture in which one note of the tune is the strongest.
struct Segment {
  int note;  // index into tune(), -1 for none
  std::size_t from, to;
};

constexpr std::size_t kBlock = 1024;  // frames: notes 80 Hz apart stand two bins apart
constexpr std::size_t kHop = 256;
// What a note's measurement leaves out at each end of its stretch: the
// stretch's ends are known to about a block.
constexpr std::size_t kNoteMargin = kBlock / 2;

// Labels each block of the left side, from `from` to `to`, with the note of the
// tune that is strongest in it (none when nothing reaches a quarter of the
// quietest note's level), and joins neighbours of the same note.
inline std::vector<Segment> note_segments(const Wav& w, std::size_t from, std::size_t to) {
  std::vector<Segment> out;
  double quietest = 1e9;
  for (const Note& n : tune()) quietest = std::min(quietest, note_amplitude(n.level));
  for (std::size_t at = from; at + kBlock <= to; at += kHop) {
    const std::vector<double> x = window(w.left, at, at + kBlock);
    int best = -1;
    double best_a = quietest / 4;
    for (std::size_t k = 0; k < tune().size(); ++k) {
      const double a = mlv_test::goertzel_amplitude(x, note_hz(tune()[k].pitch));
      if (a > best_a) {
        best_a = a;
        best = static_cast<int>(k);
      }
    }
    // a block stands for the hop at its centre
    const std::size_t c = at + (kBlock - kHop) / 2;
    if (!out.empty() && out.back().note == best)
      out.back().to = c + kHop;
    else
      out.push_back({best, out.empty() ? at : c, c + kHop});
  }
  return out;
}

// The capture is silent until the driver keys channel 0 on; then the notes of
// the tune follow one another in order, each the strongest tone of its stretch
// at its pitch and level on both sides. The stretches are found in the
// capture: the driver counts the timer, and the host-paced mixer keeps step
// with it only as well as the host keeps time (natively a note lasts its
// periods to a few frames; a slow run, under Wine or ASan, stretches some
// notes and shortens others). A run that ends with the tune may stop its
// capture before the last note's end. The tune is looked for up to `to`.
inline TuneSpan expect_tune(const Wav& w, std::size_t to) {
  TuneSpan span;
  const std::size_t frames = std::min(to, w.left.size());
  while (span.first < frames && w.left[span.first] == 0 && w.right[span.first] == 0) ++span.first;
  std::vector<Segment> found;
  for (const Segment& g : note_segments(w, span.first, frames))
    if (g.note >= 0) found.push_back(g);
  std::string seen;
  for (const Segment& g : found)
    seen += " " + std::to_string(g.note) + "@" + std::to_string(g.from) + "-" + std::to_string(g.to);
  SCOPED_TRACE("notes found (index@frames):" + seen);
  EXPECT_EQ(found.size(), tune().size());
  double lo = 1e9, hi = 0;
  for (const Note& n : tune()) {
    lo = std::min(lo, note_hz(n.pitch));
    hi = std::max(hi, note_hz(n.pitch));
  }
  std::size_t unmeasured = 0;
  for (std::size_t k = 0; k < tune().size() && k < found.size(); ++k) {
    const Note& n = tune()[k];
    const Segment& g = found[k];
    SCOPED_TRACE("note " + std::to_string(k) + " at frames " + std::to_string(g.from) + "-" + std::to_string(g.to));
    EXPECT_EQ(g.note, static_cast<int>(k));
    // the first note starts at the key-on; a stretch is found to a hop or so
    if (k == 0) EXPECT_LE(g.from, span.first + kHop);
    // long enough to be measured: natively about its periods; under Wine or
    // ASan on a busy machine the driver can fall behind the host-paced
    // mixer and catch up in one burst, which leaves a note shorter than a
    // block: it was found in order, but is not measured, and most notes
    // must be.
    // A stretch is known to within half a block at each end; the measurement leaves
    // that out and weighs the rest with a Hann window, so that a short note
    // is measured as well as a long one.
    if (g.to - g.from < kBlock) {
      std::printf("[demo sound] note %zu lasted %zu frames of %zu: too short to measure\n", k, g.to - g.from,
                  static_cast<std::size_t>(n.periods * kPeriodFrames));
      ++unmeasured;
      continue;
    }
    const std::size_t margin = std::min(kNoteMargin, (g.to - g.from - kBlock / 2) / 2);
    const double want_f = note_hz(n.pitch), want_a = note_amplitude(n.level);
    for (const std::vector<std::int16_t>* side : {&w.left, &w.right}) {
      SCOPED_TRACE(side == &w.left ? "left" : "right");
      const std::vector<double> x = hann(window(*side, g.from + margin, g.to - margin));
      const double f = strongest(x, lo * 0.9, hi * 1.1);
      EXPECT_NEAR(f, want_f, want_f * 0.005);
      EXPECT_NEAR(mlv_test::goertzel_amplitude(x, f), want_a, want_a * 0.02);
    }
  }
  EXPECT_LE(2 * unmeasured, tune().size() - 1) << unmeasured << " notes too short to measure";
  if (!found.empty()) span.end = found.back().to;
  return span;
}

// The key-off: the last sound of the tune (the release is a few
// milliseconds) is within a period of its end, and from there up to `to`
// every frame is silent. The position of the last sound.
inline std::size_t expect_silent_after(const Wav& w, const TuneSpan& span, std::size_t to) {
  std::size_t last = std::min(to, w.left.size());
  while (last > span.first && w.left[last - 1] == 0 && w.right[last - 1] == 0) --last;
  EXPECT_LE(last, span.end + kBlock) << "sound up to frame " << last << " of " << to;
  return last;
}

// The disc without an audio track (the ISO): the demo says so, and the
// capture holds the tune and then only silence.
inline void expect_iso_sound(const fs::path& wav, const std::string& out) {
  const std::vector<std::string> lines = demo_road::lines_of(out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), DEMO_CDDA_NO_TRACK_LINE), 1) << out;
  Wav w;
  read_wav(wav, w, &out);
  const TuneSpan span = expect_tune(w, w.left.size());
  if (span.end) expect_silent_after(w, span, w.left.size());
}

// The audio track of the demo CDI (the disc map's second track): the demo
// names it, and both captures hold it. The CD-DA capture is the track, every
// frame; the mixer's capture holds the tune, silence, then the same frames at
// full master volume, as they are; the track's tone is at its frequency and
// level on each side.
inline void expect_cdi_sound(const fs::path& disc_map, const fs::path& aica_wav, const fs::path& cdda_wav,
                             const std::string& out) {
  const std::string map = demo_road::strip_cr(demo_road::read_text(disc_map));
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(map, m, std::regex(R"(track\.1\.number=2\ntrack\.1\.mode=0\ntrack\.1\.start_fad=(\d+))")))
      << map;
  const std::string played = "[DEMO] cdda: track 2 played to its end, " + std::to_string(demo_disc::kCddaSectors) +
                             " sectors from fad " + m[1].str();
  const std::vector<std::string> lines = demo_road::lines_of(out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), played), 1) << played << "\n" << out;

  // The CD-DA capture: the track, frame for frame. The sector clock runs on
  // host time, the mixer takes a frame for every frame it makes: when the
  // mixer runs ahead, it starts again at the clock's sector once past the
  // end, so whole sectors of the track follow it until the clock ends the
  // play; when it falls behind, the play ends before the track does.
  Wav cdda;
  read_wav(cdda_wav, cdda);
  const std::size_t sector = demo_disc::kCddaFramesPerSector;
  const std::size_t exact = std::min<std::size_t>(cdda.left.size(), demo_disc::kCddaFrames);
  ASSERT_GE(exact, demo_disc::kCddaFrames / 2);
  ASSERT_LT(cdda.left.size(), 2 * demo_disc::kCddaFrames);
  const auto track_at = [&](const Wav& c, std::size_t i, std::size_t t) {
    return c.left[i] == demo_disc::cdda_sample(static_cast<std::uint32_t>(t), 0) &&
           c.right[i] == demo_disc::cdda_sample(static_cast<std::uint32_t>(t), 1);
  };
  std::size_t differ = 0;
  for (std::size_t t = 0; t < exact; ++t) differ += track_at(cdda, t, t) ? 0 : 1;
  EXPECT_EQ(differ, 0u) << "frames of the CD-DA capture differ from the track";
  std::size_t strays = 0;
  for (std::size_t c = exact; c < cdda.left.size(); c += sector) {
    const std::size_t n = std::min(sector, cdda.left.size() - c);
    bool whole = false;
    for (std::size_t k = 0; k < demo_disc::kCddaSectors && !whole; ++k) {
      whole = true;
      for (std::size_t i = 0; i < n && whole; ++i) whole = track_at(cdda, c + i, k * sector + i);
    }
    strays += whole ? 0 : n;
  }
  EXPECT_EQ(strays, 0u) << "frames after the track that are not a sector of it";

  // The mixer's capture: the tune, silence, and the CD-DA capture as it is.
  Wav w;
  read_wav(aica_wav, w, &out);
  // The track follows the tune and the silence after it: the first sector of
  // the CD-DA capture is found in the mix.
  ASSERT_GE(cdda.left.size(), sector);
  std::size_t start = 0;
  for (; start + sector <= w.left.size(); ++start)
    if (std::equal(cdda.left.begin(), cdda.left.begin() + static_cast<std::ptrdiff_t>(sector),
                   w.left.begin() + static_cast<std::ptrdiff_t>(start)) &&
        std::equal(cdda.right.begin(), cdda.right.begin() + static_cast<std::ptrdiff_t>(sector),
                   w.right.begin() + static_cast<std::ptrdiff_t>(start)))
      break;
  const TuneSpan span = expect_tune(w, start);
  ASSERT_GT(span.end, 0u);
  ASSERT_LE(span.end, start);
  // All but the last sector the CD-DA capture holds of the track is in the
  // mix frame for frame; after it, only frames of the track and silence.
  const std::size_t last = exact - sector;
  ASSERT_LE(start + last, w.left.size()) << "the track is not in the mix";
  expect_silent_after(w, span, start);
  differ = 0;
  for (std::size_t t = 0; t < last; ++t)
    differ += w.left[start + t] != cdda.left[t] || w.right[start + t] != cdda.right[t];
  EXPECT_EQ(differ, 0u) << "frames of the mix differ from the CD-DA capture, from frame " << start;
  std::size_t stray = 0;
  for (std::size_t i = start + last; i < w.left.size(); ++i) {
    if (w.left[i] == 0 && w.right[i] == 0) continue;
    bool known = false;
    for (std::size_t t = 0; t < demo_disc::kCddaCycle && !known; ++t) known = track_at(w, i, t);
    stray += known ? 0 : 1;
  }
  EXPECT_EQ(stray, 0u) << "frames after the track's last sector that are not the track's";
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch ? "right" : "left");
    const std::vector<double> x = window(ch ? w.right : w.left, start, start + last);
    const double f = strongest(x, 200, 1000);
    EXPECT_NEAR(f, demo_disc::kCddaHz, demo_disc::kCddaHz * 0.002);
    const double want_a = std::abs(demo_disc::kCddaPeak[ch]) * demo_disc::kCddaFundamental;
    EXPECT_NEAR(mlv_test::goertzel_amplitude(x, demo_disc::kCddaHz), want_a, want_a * 0.01);
  }
}

}  // namespace demo_sound
