// libFuzzer target: the CD-DA source analysis on sectors from a disc image.
// The first bytes choose one track's geometry and the FADs to load; the rest
// is the image, read through a bounded in-memory stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "shared/devices/gdrom/cdda_source.h"

namespace {

using namespace mlv::gdrom;

// Backs the sector loader with one track and a slice of the input held in memory. The entry point
// derives the track from a 24-byte header, then makes six loads near it, some followed by a cursor
// reset, all on the same set of state variables. After each load it traps if the result breaks a
// rule.
struct Image : CddaSectorSource {
  const std::uint8_t* data;
  std::size_t size;
  CddaTrack track;
  Image(const std::uint8_t* d, std::size_t n, const CddaTrack& t) : data(d), size(n), track(t) {}
  bool track_at(std::uint32_t fad, CddaTrack& out) const override {
    if (fad < track.start_fad || fad > track.end_fad) return false;
    out = track;
    return true;
  }
  bool read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
    // Testing the offset first keeps size - offset from wrapping below zero, so a huge offset
    // cannot pass as having room.
    if (offset > size || size - offset < n) return false;
    std::memcpy(dst, data + offset, n);
    return true;
  }
};

std::uint32_t word(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 24) return 0;
  CddaTrack t;
  t.number = data[0] % 4;
  t.mode = data[1] & 1;
  t.start_fad = word(data + 2) & 0xFFFFFFFFu;
  t.end_fad = t.start_fad + (data[6] % 8);
  // Adding up to 7 can wrap: a start of 0xFFFFFFFE plus 5 gives 3, so the end is pinned to the
  // highest FAD.
  if (t.end_fad < t.start_fad) t.end_fad = 0xFFFFFFFFu;
  t.sector_size = 2352 + (data[7] % 4 == 0 ? 0 : data[7]);
  t.user_size = 2352 + (data[8] & 7) - 2;
  t.user_offset = data[9] % 24;
  t.file_base = data[10];
  Image image(data + 24, size - 24, t);

  std::uint32_t cursor = 0, frame = 0, buffer_fad = kNoBufferedFad, source = 0, encoding = 0, order = 0;
  std::uint32_t checks = 0, order_sectors = 0;
  std::uint8_t sector[kCddaSectorBytes] = {}, valid = 0, raw = 0, ambiguous = 0, sync = 0, guessed = 0;
  std::uint64_t loaded = 0, failures = 0, unmapped = 0, raw_delta = 0, yb_delta = 0, transitions = 0, rebuilt = 0,
                impulses = 0, le = 0, be = 0;
  // The view refers to the locals above, which is why the checks below can read the loader's
  // results from them.
  const CddaSourceView v{cursor,      frame,    buffer_fad,
                         sector,      valid,    raw,
                         loaded,      failures, unmapped,
                         source,      encoding, CddaCount{&checks, nullptr},
                         raw_delta,   yb_delta, ambiguous,
                         transitions, rebuilt,  impulses,
                         sync,        order,    CddaCount{&order_sectors, nullptr},
                         le,          be,       guessed};
  std::ostringstream log;
  for (int i = 0; i < 6; ++i) {
    // Spans one FAD before the start to eight after it, so both edges of a track of at most eight
    // sectors are crossed.
    const std::uint32_t fad = t.start_fad + static_cast<std::uint32_t>(data[11 + i] % 10) - 1;
    const bool ok = cdda_load_sector(v, image, fad, log);
    // A load that reports success must leave the buffer valid and tagged with the requested FAD.
    if (ok && (!valid || buffer_fad != fad)) __builtin_trap();
    if (encoding > kEncodingScrambled || order > kOrderBig) __builtin_trap();
    if (data[17 + i] & 1) cdda_reset_audio_cursor(v, image, fad);
  }
  if (loaded + failures + unmapped > 6) __builtin_trap();
  return 0;
}
