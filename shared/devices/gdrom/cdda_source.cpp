/*
 * Turns disc sectors into playable CD-DA samples. cdda_load_sector finds the track, reads 2352
 * bytes into the view's buffer and then decides in turn whether they are scrambled, what their
 * byte order is and which repair they need. That order matters: byte order is judged on
 * descrambled bytes, and both repairs read samples in that order. The decisions live in the view
 * and last for the track, until another track is loaded or the cursor is reset to a FAD outside
 * the audio tracks.
 */
#include "shared/devices/gdrom/cdda_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "shared/devices/gdrom/cdda_tables.h"

namespace mlv::gdrom {
namespace {

constexpr std::size_t kSyncBytes = 12;
constexpr std::uint64_t kQuietDelta = 4096;  // le + be below this cannot judge the byte order
constexpr std::uint32_t kGuessSectors = 16;  // loud sectors before little-endian is guessed
constexpr int kImpulseThreshold = 2048;      // a sample this far from its median is an impulse
constexpr int kImpulsePasses = 4;
constexpr int kWindowFrames = 585;  // frames after a sync pattern
constexpr int kWindows = 5;         // sectors -2 to +2 around the rebuilt one
constexpr int kSlots = kWindows * kWindowFrames;
constexpr int kCentre = 2 * kWindowFrames;  // first slot of the rebuilt sector

// A whole audio sector must fit in the stored one after user_offset. The sum is taken in 64 bits
// so that a large offset cannot wrap and pass.
bool geometry_ok(const CddaTrack& t) {
  return t.sector_size >= kCddaSectorBytes && t.user_size >= kCddaSectorBytes &&
         t.sector_size >= static_cast<std::uint64_t>(t.user_offset) + kCddaSectorBytes;
}

// fad must not lie before start_fad, as the difference is unsigned. It is widened before the
// multiplication, since offsets in a large image pass 32 bits.
std::uint64_t sector_offset(const CddaTrack& t, std::uint32_t fad) {
  return t.file_base + t.user_offset + static_cast<std::uint64_t>(fad - t.start_fad) * t.sector_size;
}

int median3(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// The middle of five: drop the lowest and the highest of the first four.
int median5(int a, int b, int c, int d, int e) {
  // For 9, 2, 7, 4 and 5 the larger of the two minima is 4 and the smaller of the two maxima is 7;
  // the median of 5, 4 and 7 is 5.
  return median3(e, std::max(std::min(a, b), std::min(c, d)), std::min(std::max(a, b), std::max(c, d)));
}

// Clears the decisions and the evidence behind them; the running totals, such as repairs and
// transitions, stay.
void forget_analysis(const CddaSourceView& v) {
  v.source_track = 0;
  v.encoding = kEncodingUnknown;
  v.encoding_checks.clear();
  v.raw_delta = 0;
  v.yb_delta = 0;
  v.encoding_ambiguous = 0;
  v.byte_order = kOrderUnknown;
  v.byte_order_sectors.clear();
  v.le_delta = 0;
  v.be_delta = 0;
  v.byte_order_guessed = 0;
}

const char* decision_name(std::uint32_t encoding) { return encoding == kEncodingScrambled ? "yb" : "raw"; }

// One frame of the five-sector timeline, left then right. valid stays false where the sector could
// not be had.
struct Slot {
  std::int32_t s[2];
  bool valid;
};

}  // namespace

std::int16_t cdda_load_s16(const std::uint8_t* sector, std::size_t pos, bool big_endian) {
  const std::uint8_t a = sector[pos], b = sector[pos + 1];
  // Bytes 0x12 0x34 give 0x1234 big-endian and 0x3412 little-endian; the cast makes 0xFFFE into
  // -2.
  return static_cast<std::int16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
}

void cdda_store_s16(std::uint8_t* sector, std::size_t pos, std::int16_t value, bool big_endian) {
  const auto u = static_cast<std::uint16_t>(value);
  const auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u);
  sector[pos] = big_endian ? hi : lo;
  sector[pos + 1] = big_endian ? lo : hi;
}

// Adds up the jumps between neighbouring frames on both channels. Music moves smoothly, while
// scrambled or byte-swapped data looks like noise, so the smaller sum marks the likelier reading.
// Big-endian samples 0x0100 and 0x0101 differ by 1, but by 256 when read little-endian.
std::uint64_t cdda_signal_delta(const std::uint8_t* sector, bool big_endian) {
  std::uint64_t sum = 0;
  int pl = cdda_load_s16(sector, 0, big_endian), pr = cdda_load_s16(sector, 2, big_endian);
  for (std::size_t k = 1; k < kCddaFramesPerSector; ++k) {
    const int l = cdda_load_s16(sector, 4 * k, big_endian), r = cdda_load_s16(sector, 4 * k + 2, big_endian);
    sum += static_cast<std::uint64_t>(std::abs(l - pl)) + static_cast<std::uint64_t>(std::abs(r - pr));
    pl = l;
    pr = r;
  }
  return sum;
}

bool cdda_has_sync_prefix(const std::uint8_t* sector) {
  if (sector[0] != 0x00 || sector[11] != 0x00) return false;
  for (std::size_t i = 1; i <= 10; ++i)
    if (sector[i] != 0xFF) return false;
  return true;
}

// XOR undoes itself, so a second call scrambles the sector again. The first 12 bytes, the place of
// the sync pattern, are left as they are.
void cdda_yellowbook_descramble(std::uint8_t* sector) {
  const auto& seq = yellowbook_scrambler();
  for (std::size_t n = kSyncBytes; n < kCddaSectorBytes; ++n) sector[n] ^= seq[n - kSyncBytes];
}

const char* cdda_scramble_name(std::uint32_t encoding, bool ambiguous) {
  if (encoding == kEncodingScrambled) return "yb";
  if (encoding == kEncodingRaw) return ambiguous ? "raw?" : "raw";
  return "?raw";
}

const char* cdda_order_name(std::uint32_t byte_order, bool guessed) {
  if (byte_order == kOrderBig) return "be";
  if (byte_order == kOrderLittle) return guessed ? "le?" : "le";
  return "?le";
}

void cdda_reset_audio_cursor(const CddaSourceView& v, const CddaSectorSource& src, std::uint32_t fad) {
  v.cursor_fad = fad;
  v.frame_index = 0;
  v.buffer_valid = 0;
  v.sync_prefix = 0;
  // Forgetting the FAD as well lets a sector that failed before be read again after a reset.
  v.buffer_fad = kNoBufferedFad;
  CddaTrack t;
  // On an audio track the analysis is kept, so a seek within the track does not have to decide
  // again.
  if (src.track_at(fad, t) && t.mode == 0) {
    v.raw = 1;
    return;
  }
  v.raw = 0;
  forget_analysis(v);
}

void cdda_begin_audio_track(const CddaSourceView& v, const CddaTrack& track, std::ostream& log) {
  forget_analysis(v);
  v.source_track = track.number;
  v.sync_prefix = 0;
  log << "[GDROM] CDDA source T" << track.number << " S" << track.session << " fad=" << track.start_fad << "->"
      << track.end_fad << " raw=" << track.sector_size << "B\n";
}

void cdda_prepare_scramble(const CddaSourceView& v, std::uint32_t fad, std::ostream& log) {
  v.sync_prefix = cdda_has_sync_prefix(v.sector) ? 1 : 0;
  // The byte order may still be unknown here, so each reading is scored by its better order.
  const std::uint64_t raw = std::min(cdda_signal_delta(v.sector, true), cdda_signal_delta(v.sector, false));
  std::array<std::uint8_t, kCddaSectorBytes> copy;
  std::memcpy(copy.data(), v.sector, kCddaSectorBytes);
  cdda_yellowbook_descramble(copy.data());
  const std::uint64_t yb = std::min(cdda_signal_delta(copy.data(), true), cdda_signal_delta(copy.data(), false));
  v.raw_delta = raw;
  v.yb_delta = yb;
  v.encoding_ambiguous = 0;
  v.encoding_checks.add();

  const std::uint32_t previous = v.encoding;
  std::uint32_t decision;
  // One reading must be more than four times smoother. With 1,000,000 against 5,000,000 the first
  // wins; 3,000,000 against 5,000,000 is ambiguous. Pure silence has a raw sum of 0 and so counts
  // as raw.
  if (raw * 4 < yb) {
    decision = kEncodingRaw;
  } else if (yb * 4 < raw) {
    decision = kEncodingScrambled;
  } else {
    v.encoding_ambiguous = 1;
    // An unclear sector, such as a noisy one, does not overturn the track's earlier decision; a
    // first one counts as raw.
    decision = previous != kEncodingUnknown ? previous : kEncodingRaw;
  }
  if (previous != kEncodingUnknown && previous != decision) {
    ++v.encoding_transitions;
    log << "[GDROM] CDDA encoding transition T" << v.source_track << " fad=" << fad << " " << decision_name(previous)
        << "->" << decision_name(decision) << " raw-delta=" << raw << " yb-delta=" << yb << '\n';
  }
  v.encoding = decision;
  // The buffer changes only now, so a raw sector keeps the bytes that were read.
  if (decision == kEncodingScrambled) std::memcpy(v.sector, copy.data(), kCddaSectorBytes);
}

void cdda_analyze_audio_sector(const CddaSourceView& v, std::ostream& log) {
  // Once decided, the order holds until the analysis is forgotten, so it cannot flip within a
  // track.
  if (v.byte_order != kOrderUnknown) return;
  const std::uint64_t le = cdda_signal_delta(v.sector, false), be = cdda_signal_delta(v.sector, true);
  // Near-silent sectors say nothing and do not count towards the guess either.
  if (le + be < kQuietDelta) return;
  v.le_delta += le;
  v.be_delta += be;
  v.byte_order_sectors.add();
  const std::uint64_t LE = v.le_delta, BE = v.be_delta;
  // The sums run over the track's sectors so far, and one must be below four fifths of the other.
  // 700 against 1000 decides (3500 < 4000); 900 against 1000 waits for more sectors.
  if (5 * LE < 4 * BE) {
    v.byte_order = kOrderLittle;
  } else if (5 * BE < 4 * LE) {
    v.byte_order = kOrderBig;
  } else if (v.byte_order_sectors.get() >= kGuessSectors) {
    v.byte_order = kOrderLittle;
    v.byte_order_guessed = 1;
  } else {
    return;
  }
  log << "[GDROM] CDDA byte-order T" << v.source_track << " -> " << cdda_order_name(v.byte_order, v.byte_order_guessed)
      << " le-delta=" << LE << " be-delta=" << BE << " sectors=" << v.byte_order_sectors.get() << '\n';
}

void cdda_repair_impulses(const CddaSourceView& v) {
  // Raw sectors pass untouched, so sharp peaks in ordinary audio are not smoothed away.
  if (v.encoding != kEncodingScrambled) return;
  const bool be = cdda_big_endian(v);
  std::array<std::uint8_t, kCddaSectorBytes> copy;
  for (int pass = 0; pass < kImpulsePasses; ++pass) {
    // Medians are taken from the state before the pass, so a replaced sample does not influence
    // its neighbours until the next one.
    std::memcpy(copy.data(), v.sector, kCddaSectorBytes);
    bool replaced = false;
    for (std::size_t ch = 0; ch < 2; ++ch) {
      auto at = [&](std::size_t k) { return static_cast<int>(cdda_load_s16(copy.data(), 4 * k + 2 * ch, be)); };
      // The first two and last two frames lack neighbours on one side and are not checked.
      for (std::size_t k = 2; k <= kCddaFramesPerSector - 3; ++k) {
        const int m = median5(at(k - 2), at(k - 1), at(k), at(k + 1), at(k + 2));
        // In 100, 120, 30000, 140, 160 the median is 140; the middle sample is 29860 away and
        // becomes 140.
        if (std::abs(at(k) - m) > kImpulseThreshold) {
          cdda_store_s16(v.sector, 4 * k + 2 * ch, static_cast<std::int16_t>(m), be);
          ++v.impulse_repairs;
          replaced = true;
        }
      }
    }
    if (!replaced) break;
  }
}

// Fetches the descrambled sector at offset from the buffered one. False means the window has a gap
// there; out may then hold partial data and must not be used.
bool cdda_read_window(const CddaSourceView& v, CddaSectorSource& src, std::int64_t offset, std::uint8_t* out) {
  const std::int64_t target = static_cast<std::int64_t>(v.buffer_fad) + offset;
  if (target < 0 || target > 0xFFFFFFFFll) return false;
  const auto fad = static_cast<std::uint32_t>(target);
  CddaTrack t;
  // Only sectors of the same audio track count, so another track's sound does not leak into the
  // rebuilt one.
  if (!src.track_at(fad, t) || t.mode != 0 || t.number != v.source_track || !geometry_ok(t)) return false;
  if (offset == 0) {
    if (!v.sync_prefix) return false;
    // The buffer was already descrambled by cdda_prepare_scramble; doing it again would undo that.
    std::memcpy(out, v.sector, kCddaSectorBytes);
    return true;
  }
  if (!src.read(sector_offset(t, fad), out, kCddaSectorBytes)) return false;
  // A neighbour without the pattern is not laid out as 12 bytes plus 585 frames, so it would not
  // line up on the timeline.
  if (!cdda_has_sync_prefix(out)) return false;
  cdda_yellowbook_descramble(out);
  return true;
}

// The sync pattern takes the room of three frames, leaving 585 of 588. The five sectors around it
// are joined into one timeline without their patterns, cleaned of impulses, and the middle one is
// stretched back to 588 frames. The neighbours give the filter real samples at both edges.
void cdda_repair_sync_prefix(const CddaSourceView& v, CddaSectorSource& src) {
  const bool be = cdda_big_endian(v);
  std::array<Slot, kSlots> line{};
  std::array<std::uint8_t, kCddaSectorBytes> window;
  for (int i = -2; i <= 2; ++i) {
    if (!cdda_read_window(v, src, i, window.data())) continue;
    // Offset -2 starts at slot 0 and offset 0 at slot 1170, which is kCentre.
    Slot* base = &line[static_cast<std::size_t>((i + 2) * kWindowFrames)];
    for (int k = 0; k < kWindowFrames; ++k) {
      const std::size_t pos = kSyncBytes + 4 * static_cast<std::size_t>(k);
      base[k] = Slot{{cdda_load_s16(window.data(), pos, be), cdda_load_s16(window.data(), pos + 2, be)}, true};
    }
  }

  // Four passes; a pass that changes nothing leaves the next one the same
  // timeline to read, so the rest would change nothing either.
  std::array<Slot, kSlots> copy;
  for (int pass = 0; pass < kImpulsePasses; ++pass) {
    copy = line;
    bool changed = false;
    for (int c = 2; c <= kSlots - 3; ++c) {
      // All five frames must be present, because the zeros of a gap would pull the median.
      if (!(copy[c - 2].valid && copy[c - 1].valid && copy[c].valid && copy[c + 1].valid && copy[c + 2].valid))
        continue;
      for (int ch = 0; ch < 2; ++ch) {
        const int m =
            median5(copy[c - 2].s[ch], copy[c - 1].s[ch], copy[c].s[ch], copy[c + 1].s[ch], copy[c + 2].s[ch]);
        if (std::abs(copy[c].s[ch] - m) > kImpulseThreshold) {
          line[c].s[ch] = m;
          changed = true;
          // Neighbours are cleaned only to feed the filter, so just the repairs in the rebuilt
          // sector count.
          if (c >= kCentre && c < kCentre + kWindowFrames) ++v.impulse_repairs;
        }
      }
    }
    if (!changed) break;
  }

  const auto& kernel = resample_kernel();
  for (std::uint32_t j = 0; j < kCddaFramesPerSector; ++j) {
    // 195/196 is 585/588 reduced. Output frame 100 gives 19500, so slot 99 with phase 96; the last
    // frame, 587, gives slot 584 with phase 1 and stays inside the sector.
    const int a = static_cast<int>(195 * j / 196), phase = static_cast<int>(195 * j % 196);
    const double* taps = &kernel[static_cast<std::size_t>(phase * kKernelTaps)];
    double sum[2] = {0.0, 0.0};
    for (int t = -kKernelHalfWidth; t <= kKernelHalfWidth; ++t) {
      const int slot = kCentre + a + t;
      // Taps that fall outside the timeline or on a gap add nothing.
      if (slot < 0 || slot >= kSlots || !line[slot].valid) continue;
      const double w = taps[t + kKernelHalfWidth];
      sum[0] += line[slot].s[0] * w;
      sum[1] += line[slot].s[1] * w;
    }
    for (int ch = 0; ch < 2; ++ch) {
      // The filter can overshoot the 16-bit range, so the value is clamped before it is narrowed.
      const double r = std::clamp(std::round(sum[ch]), -32768.0, 32767.0);
      cdda_store_s16(v.sector, 4 * j + 2 * static_cast<std::size_t>(ch), static_cast<std::int16_t>(r), be);
    }
  }
  ++v.sync_prefix_repairs;
  // The buffer now holds audio from its first byte, so it no longer starts with a sync pattern.
  v.sync_prefix = 0;
}

bool cdda_load_sector(const CddaSourceView& v, CddaSectorSource& src, std::uint32_t fad, std::ostream& log) {
  // The mixer asks for one FAD 588 times in a row. A sector that failed is
  // not read again while it is the one asked for, but every ask counts as
  // the failure it is.
  CddaTrack t;
  if (v.buffer_fad == fad) {
    if (v.buffer_valid) return true;
    if (!src.track_at(fad, t) || t.mode != 0)
      ++v.unmapped_reads;
    else
      ++v.read_failures;
    return false;
  }
  v.buffer_valid = 0;
  // Set before anything can fail, so that a failure is remembered for this FAD. cdda_read_window
  // also counts its offsets from here.
  v.buffer_fad = fad;
  if (!src.track_at(fad, t) || t.mode != 0) {
    ++v.unmapped_reads;
    v.raw = 0;
    return false;
  }
  // Comes before the scramble and byte order checks, so they do not build on another track's
  // evidence.
  if (t.number != v.source_track) cdda_begin_audio_track(v, t, log);
  if (!geometry_ok(t)) {
    ++v.read_failures;
    v.raw = 0;
    return false;
  }
  if (!src.read(sector_offset(t, fad), v.sector, kCddaSectorBytes)) {
    ++v.read_failures;
    return false;
  }
  ++v.sectors_loaded;
  v.buffer_valid = 1;
  v.raw = 1;
  cdda_prepare_scramble(v, fad, log);
  cdda_analyze_audio_sector(v, log);
  // The sync repair removes impulses on its own timeline, so a sector gets one repair or the
  // other.
  if (v.encoding == kEncodingScrambled && v.sync_prefix)
    cdda_repair_sync_prefix(v, src);
  else
    cdda_repair_impulses(v);
  return true;
}

}  // namespace mlv::gdrom
