// A small owner of the shared CD-DA analysis for tests: the state as plain
// members, the disc as a track list over an in-memory image, and sector
// makers for tones, noise and scrambled or sync-prefixed audio.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "shared/devices/gdrom/cdda_source.h"
#include "shared/devices/gdrom/cdda_tables.h"

namespace mlv::gdrom::test {

using Sector = std::vector<std::uint8_t>;

struct CddaRig {
  std::uint32_t cursor_fad = 0, frame_index = 0, buffer_fad = kNoBufferedFad;
  std::uint8_t sector[kCddaSectorBytes] = {};
  std::uint8_t buffer_valid = 0, raw = 0;
  std::uint64_t sectors_loaded = 0, read_failures = 0, unmapped_reads = 0;
  std::uint32_t source_track = 0, encoding = 0, encoding_checks = 0;
  std::uint64_t raw_delta = 0, yb_delta = 0;
  std::uint8_t encoding_ambiguous = 0;
  std::uint64_t encoding_transitions = 0, sync_prefix_repairs = 0, impulse_repairs = 0;
  std::uint8_t sync_prefix = 0;
  std::uint32_t byte_order = 0;
  std::uint64_t byte_order_sectors = 0;  // a 64-bit owner, as the plug-in's record is
  std::uint64_t le_delta = 0, be_delta = 0;
  std::uint8_t byte_order_guessed = 0;

  CddaSourceView view() {
    return CddaSourceView{cursor_fad,
                          frame_index,
                          buffer_fad,
                          sector,
                          buffer_valid,
                          raw,
                          sectors_loaded,
                          read_failures,
                          unmapped_reads,
                          source_track,
                          encoding,
                          CddaCount{&encoding_checks, nullptr},
                          raw_delta,
                          yb_delta,
                          encoding_ambiguous,
                          encoding_transitions,
                          sync_prefix_repairs,
                          impulse_repairs,
                          sync_prefix,
                          byte_order,
                          CddaCount{nullptr, &byte_order_sectors},
                          le_delta,
                          be_delta,
                          byte_order_guessed};
  }
};

// Tracks over one image; an audio track's sectors lie one after the other.
struct FakeDisc : CddaSectorSource {
  std::vector<CddaTrack> tracks;
  std::vector<std::uint8_t> image;
  int reads = 0;

  bool track_at(std::uint32_t fad, CddaTrack& out) const override {
    for (const CddaTrack& t : tracks)
      if (t.start_fad <= fad && fad <= t.end_fad) {
        out = t;
        return true;
      }
    return false;
  }
  bool read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
    ++reads;
    if (offset > image.size() || image.size() - offset < n) return false;
    std::memcpy(dst, image.data() + offset, n);
    return true;
  }
  // Appends an audio track made of the given sectors.
  CddaTrack& add_audio(std::uint32_t number, std::uint32_t start_fad, const std::vector<Sector>& sectors,
                       std::uint32_t session = 1) {
    CddaTrack t;
    t.session = session;
    t.number = number;
    t.mode = 0;
    t.start_fad = start_fad;
    t.end_fad = start_fad + static_cast<std::uint32_t>(sectors.size()) - 1;
    t.file_base = image.size();
    t.sector_size = t.user_size = kCddaSectorBytes;
    for (const Sector& s : sectors) image.insert(image.end(), s.begin(), s.end());
    tracks.push_back(t);
    return tracks.back();
  }
};

inline void put_sample(Sector& s, std::size_t pos, int v, bool be) {
  cdda_store_s16(s.data(), pos, static_cast<std::int16_t>(v), be);
}

// Stereo tone: frame k of sector n is amp * sin(w * (n * per + k)), the right
// channel at a third of the amplitude; per frames each sector.
inline double tone_at(double t, double amp = 8000.0, double w = 0.031) { return amp * std::sin(w * t); }

inline Sector tone_sector(std::uint32_t n, bool be, double amp = 8000.0) {
  Sector s(kCddaSectorBytes);
  for (std::size_t k = 0; k < kCddaFramesPerSector; ++k) {
    const double t = n * 588.0 + static_cast<double>(k);
    put_sample(s, 4 * k, static_cast<int>(std::lround(tone_at(t, amp))), be);
    put_sample(s, 4 * k + 2, static_cast<int>(std::lround(tone_at(t, amp / 3))), be);
  }
  return s;
}

inline Sector noise_sector(std::uint32_t seed) {
  Sector s(kCddaSectorBytes);
  std::uint32_t x = seed * 2654435761u + 7;
  for (std::uint8_t& b : s) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return s;
}

inline Sector scrambled(Sector s) {
  const auto& seq = yellowbook_scrambler();
  for (std::size_t n = 12; n < kCddaSectorBytes; ++n) s[n] ^= seq[n - 12];
  return s;
}

// The sync pattern, then 585 tone frames of the continuous 585-frame timeline
// (sector n holds frames 585n to 585n + 584), scrambled.
inline Sector sync_tone_sector(std::uint32_t n, bool be) {
  Sector s(kCddaSectorBytes);
  s[0] = 0;
  std::memset(&s[1], 0xFF, 10);
  s[11] = 0;
  for (std::size_t k = 0; k < 585; ++k) {
    const double t = n * 585.0 + static_cast<double>(k);
    put_sample(s, 12 + 4 * k, static_cast<int>(std::lround(tone_at(t))), be);
    put_sample(s, 12 + 4 * k + 2, static_cast<int>(std::lround(tone_at(t, 8000.0 / 3))), be);
  }
  return scrambled(s);
}

inline int sample(const std::uint8_t* sector, std::size_t frame, int ch, bool be) {
  return cdda_load_s16(sector, 4 * frame + 2 * static_cast<std::size_t>(ch), be);
}

}  // namespace mlv::gdrom::test
