// CD-DA source analysis and repair: loads one raw audio sector, decides from
// the signal whether it is scrambled and in which byte order its samples lie,
// descrambles it, and repairs sample impulses and sectors cut to 585 frames by
// a sync pattern. It works on a view of its owner's state and reads sectors
// through the owner's track table and image stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace mlv::gdrom {

inline constexpr std::size_t kCddaSectorBytes = 2352;
inline constexpr std::uint32_t kCddaFramesPerSector = 588;
inline constexpr std::uint32_t kNoBufferedFad = 0xFFFFFFFFu;

// Encoding and byte-order decisions as the owner's state holds them.
enum CddaEncoding : std::uint32_t { kEncodingUnknown = 0, kEncodingRaw = 1, kEncodingScrambled = 2 };
enum CddaByteOrder : std::uint32_t { kOrderUnknown = 0, kOrderLittle = 1, kOrderBig = 2 };

// One track of the owner's disc model.
struct CddaTrack {
  std::uint32_t session = 0;
  std::uint32_t number = 0;
  std::uint32_t mode = 0;  // 0 audio
  std::uint32_t start_fad = 0;
  std::uint32_t end_fad = 0;  // inclusive
  std::uint64_t file_base = 0;
  std::uint32_t sector_size = 0;
  std::uint32_t user_offset = 0;
  std::uint32_t user_size = 0;
};

// The owner's tracks and image stream.
class CddaSectorSource {
 public:
  virtual ~CddaSectorSource() = default;
  // The first track whose range holds fad; false when none does.
  virtual bool track_at(std::uint32_t fad, CddaTrack& out) const = 0;
  // Reads n bytes at an offset of the image. The stream is opened when it is
  // not, and its error state is cleared before the seek, so one bad read
  // fails only itself. False when the stream cannot be opened, the seek
  // fails or fewer than n bytes come.
  virtual bool read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) = 0;
};

// A counter the owner keeps in 32 or in 64 bits.
struct CddaCount {
  std::uint32_t* narrow = nullptr;
  std::uint64_t* wide = nullptr;
  std::uint64_t get() const { return wide ? *wide : *narrow; }
  void clear() const { wide ? void(*wide = 0) : void(*narrow = 0); }
  void add() const { wide ? void(++*wide) : void(++*narrow); }
};

// The owner's CD-DA cursor, sector buffer and analysis state.
struct CddaSourceView {
  std::uint32_t& cursor_fad;
  std::uint32_t& frame_index;
  std::uint32_t& buffer_fad;
  std::uint8_t* sector;  // kCddaSectorBytes
  std::uint8_t& buffer_valid;
  std::uint8_t& raw;
  std::uint64_t& sectors_loaded;
  std::uint64_t& read_failures;
  std::uint64_t& unmapped_reads;
  std::uint32_t& source_track;
  std::uint32_t& encoding;
  CddaCount encoding_checks;
  std::uint64_t& raw_delta;
  std::uint64_t& yb_delta;
  std::uint8_t& encoding_ambiguous;
  std::uint64_t& encoding_transitions;
  std::uint64_t& sync_prefix_repairs;
  std::uint64_t& impulse_repairs;
  std::uint8_t& sync_prefix;
  std::uint32_t& byte_order;
  CddaCount byte_order_sectors;
  std::uint64_t& le_delta;
  std::uint64_t& be_delta;
  std::uint8_t& byte_order_guessed;
};

// --- Sample operations on a 2352-byte sector --------------------------------

// Sum over frames 1 to 587 of the absolute steps of both channels.
std::uint64_t cdda_signal_delta(const std::uint8_t* sector, bool big_endian);
std::int16_t cdda_load_s16(const std::uint8_t* sector, std::size_t pos, bool big_endian);
void cdda_store_s16(std::uint8_t* sector, std::size_t pos, std::int16_t value, bool big_endian);
// Bytes 0 to 11 are 0x00, ten 0xFF, 0x00.
bool cdda_has_sync_prefix(const std::uint8_t* sector);
// XORs bytes 12 to 2351 with the scrambler sequence, in place.
void cdda_yellowbook_descramble(std::uint8_t* sector);

// Names of the decisions for the statistics line.
const char* cdda_scramble_name(std::uint32_t encoding, bool ambiguous);
const char* cdda_order_name(std::uint32_t byte_order, bool guessed);
// True when samples are to be read big-endian.
inline bool cdda_big_endian(const CddaSourceView& v) { return v.byte_order == kOrderBig; }

// --- The load and its steps --------------------------------------------------

// Moves the audio cursor to fad and drops the buffered sector; outside the
// audio tracks the analysis is forgotten as well.
void cdda_reset_audio_cursor(const CddaSourceView& v, const CddaSectorSource& src, std::uint32_t fad);
// Starts the analysis of a new source track.
void cdda_begin_audio_track(const CddaSourceView& v, const CddaTrack& track, std::ostream& log);
// Makes the buffer hold the analysed and repaired sector at fad; false when
// the sector cannot be had, counted in the view at every call. A failed
// sector is read once while it stays the one asked for.
bool cdda_load_sector(const CddaSourceView& v, CddaSectorSource& src, std::uint32_t fad, std::ostream& log);

// Steps of the load, on the buffered sector of the view.
void cdda_prepare_scramble(const CddaSourceView& v, std::uint32_t fad, std::ostream& log);
void cdda_analyze_audio_sector(const CddaSourceView& v, std::ostream& log);
void cdda_repair_impulses(const CddaSourceView& v);
void cdda_repair_sync_prefix(const CddaSourceView& v, CddaSectorSource& src);
// The audio of the sector at buffer_fad + offset for the sync-prefix repair:
// 2352 descrambled bytes whose frames start at byte 12. False when that
// sector cannot serve.
bool cdda_read_window(const CddaSourceView& v, CddaSectorSource& src, std::int64_t offset, std::uint8_t* out);

}  // namespace mlv::gdrom
