// The memory card of port A slot 1: a 128 KiB image mirrored in a file, and
// the card's 48 x 32 screen kept in a small LCD file beside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_lock.h"

namespace mlv::maple {

inline constexpr std::size_t kVmuImageSize = 131072;
inline constexpr std::size_t kVmuBlockSize = 512;
inline constexpr std::size_t kVmuBlocks = 256;
inline constexpr std::size_t kVmuMediaInfoOffset = 0x1FE40;
inline constexpr std::size_t kVmuMediaInfoSize = 24;
inline constexpr std::size_t kLcdScreenSize = 192;
inline constexpr std::size_t kLcdFileSize = 16 + kLcdScreenSize;
inline constexpr char kLcdMagic[8] = {'M', 'L', 'V', 'L', 'C', 'D', '0', '1'};

// Where the card's lines go: `out` for what a run reports on standard output,
// `warn` for what went wrong with a file. The default writes them to stdout
// and stderr.
class MapleLog {
 public:
  virtual ~MapleLog() = default;
  virtual void out(const std::string& line);
  virtual void warn(const std::string& line);
};
MapleLog& default_maple_log();

// The owner's card state.
struct VmuView {
  std::uint8_t* image;        // kVmuImageSize bytes
  const std::string& path;    // UTF-8 image file path
  std::uint8_t& loaded;       // set by the first load
  std::uint8_t& memory_only;  // the file could not be kept: never saved this run
  std::uint64_t& save_failures;
  // The owner's lock of the image file, taken by the first load; none: the
  // file is used unguarded.
  platform::FileLock* lock = nullptr;
};

// Zeros the image and writes the empty formatted layout.
void vmu_format(std::uint8_t* image);

// Makes sure the image is in memory (once per owner). A file of exactly
// 131,072 bytes is read; no file gives a formatted card, saved at once. A file
// of another size, one that cannot be read or a folder is never overwritten:
// it is moved aside with a warning naming both paths; when it cannot be moved
// the card stays in memory and is not saved this run. With a lock, the first
// load takes it: when another live owner holds it, the card is read but kept
// in memory only (one warning says so); when it is taken, temporary files that
// killed saves left beside the image are removed.
void vmu_load(const VmuView& card, MapleLog& log = default_maple_log());

// Replaces the image file atomically; false (counted) when that fails or the
// card is kept in memory only.
bool vmu_save(const VmuView& card);

// The image path with its extension replaced by ".lcd".
std::string lcd_path(const std::string& image_path);

// Writes the LCD file from a 192-byte screen, atomically. False, touching
// nothing, when `len` is not 192 or the file cannot be written.
bool lcd_save(const std::string& image_path, const std::uint8_t* screen, std::size_t len, std::uint64_t now_ms);

// Reads the screen: 192 zero bytes for an absent or foreign file; a short file
// leaves the rest zero.
void lcd_read(const std::string& image_path, std::uint8_t* screen);

// Milliseconds since 1970-01-01 00:00 UTC.
std::uint64_t unix_time_ms();

}  // namespace mlv::maple
