#include "shared/devices/maple/vmu_card.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file.h"

namespace mlv::maple {

void MapleLog::out(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void MapleLog::warn(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
}

MapleLog& default_maple_log() {
  static MapleLog log;
  return log;
}

namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Moves an unusable file out of the way: "<path>.unreadable", then
// "<path>.unreadable.1" and on. False when no free name takes it.
bool move_aside(const std::string& path, std::string& aside) {
  for (int n = 0; n < 1000; ++n) {
    aside = path + ".unreadable";
    if (n > 0) aside += "." + std::to_string(n);
    if (platform::path_kind(aside) != platform::PathKind::missing) continue;
    return platform::rename_replace(path, aside);
  }
  return false;
}

// Reads a regular file of exactly the image size; false otherwise.
bool read_image(const std::string& path, std::uint8_t* image) {
  if (platform::target_kind(path) != platform::PathKind::regular) return false;
  if (platform::file_size(path) != static_cast<std::int64_t>(kVmuImageSize)) return false;
  std::vector<std::uint8_t> data;
  if (!platform::read_file(path, data, kVmuImageSize + 1) || data.size() != kVmuImageSize) return false;
  std::memcpy(image, data.data(), kVmuImageSize);
  return true;
}

}  // namespace

void vmu_format(std::uint8_t* image) {
  std::memset(image, 0, kVmuImageSize);
  for (int i = 0; i < 256; ++i) put16(image + 0x1FC00 + 2 * i, i < 200 ? 0xFFFC : 0xFFFA);
  std::memset(image + 0x1FE00, 0x55, 16);
  static constexpr std::uint16_t kInfo[11] = {255, 0, 255, 254, 1, 253, 13, 0, 200, 31, 0};
  for (int k = 0; k < 11; ++k) put16(image + kVmuMediaInfoOffset + 2 * k, kInfo[k]);
}

namespace {

// The path must be one the system can look at, and with a lock the file must
// be this owner's; otherwise the card stays in memory, and the line says why.
void claim_file(const VmuView& card, MapleLog& log) {
  const std::string& path = card.path;
  if (card.memory_only || path.empty()) return;
  const std::string error = platform::path_error(path);
  if (!error.empty()) {
    log.warn("[Maple VMU] warning: cannot use " + path + ": " + error + "; this run's card stays in memory unsaved");
    card.memory_only = 1;
    return;
  }
  if (!card.lock) return;
  std::string why;
  switch (card.lock->try_lock(platform::lock_path_for(path), &why)) {
    case platform::FileLock::Result::locked: platform::remove_stale_temps_beside(path); break;
    case platform::FileLock::Result::held_elsewhere:
      log.warn("[Maple VMU] warning: " + path +
               " is in use by another running program; this run's card is read but stays in memory unsaved");
      card.memory_only = 1;
      break;
    case platform::FileLock::Result::failed:
      // No lock file can be made beside it (a missing folder, one that cannot
      // be written, a name the system refuses): no save could be either.
      log.warn("[Maple VMU] warning: cannot use " + path + ": " + why + "; this run's card stays in memory unsaved");
      card.memory_only = 1;
      break;
  }
}

}  // namespace

void vmu_load(const VmuView& card, MapleLog& log) {
  if (card.loaded) return;
  card.loaded = 1;
  claim_file(card, log);
  const std::string& path = card.path;
  const platform::PathKind kind = platform::path_kind(path);
  if (kind != platform::PathKind::missing && read_image(path, card.image)) {
    log.out("[Maple VMU] loaded " + path + " (128 KiB)");
    return;
  }
  // Another owner's file is never moved: this run's card is only in memory.
  if (kind != platform::PathKind::missing && !card.memory_only) {
    std::string aside;
    if (move_aside(path, aside)) {
      log.warn("[Maple VMU] warning: " + path + " is not a 131072-byte card image; kept aside as " + aside);
    } else {
      log.warn("[Maple VMU] warning: " + path +
               " is not a 131072-byte card image and cannot be moved aside; this run's card stays in memory unsaved");
      card.memory_only = 1;
    }
  }
  vmu_format(card.image);
  const bool saved = vmu_save(card);
  log.out("[Maple VMU] created formatted A1 image " + path + (saved ? "" : " (persistence failed)"));
}

bool vmu_save(const VmuView& card) {
  if (card.memory_only || card.path.empty() || !platform::write_file_atomic(card.path, card.image, kVmuImageSize)) {
    ++card.save_failures;
    return false;
  }
  return true;
}

std::string lcd_path(const std::string& image_path) {
  // The extension is what follows the last dot of the last path element,
  // unless that dot starts the element.
  std::size_t element = image_path.find_last_of("/\\");
  element = element == std::string::npos ? 0 : element + 1;
  const std::size_t dot = image_path.rfind('.');
  if (dot != std::string::npos && dot > element) return image_path.substr(0, dot) + ".lcd";
  return image_path + ".lcd";
}

bool lcd_save(const std::string& image_path, const std::uint8_t* screen, std::size_t len, std::uint64_t now_ms) {
  if (len != kLcdScreenSize) return false;
  const std::string path = lcd_path(image_path);
  const std::string parent = platform::parent_directory(path);
  if (!parent.empty()) platform::make_directories(parent);
  std::uint8_t file[kLcdFileSize];
  std::memcpy(file, kLcdMagic, 8);
  for (int i = 0; i < 8; ++i) file[8 + i] = static_cast<std::uint8_t>(now_ms >> (8 * i));
  std::memcpy(file + 16, screen, kLcdScreenSize);
  return platform::write_file_atomic(path, file, sizeof file);
}

void lcd_read(const std::string& image_path, std::uint8_t* screen) {
  std::memset(screen, 0, kLcdScreenSize);
  const std::string path = lcd_path(image_path);
  // Only a regular file: a FIFO or a device would block the read.
  if (platform::target_kind(path) != platform::PathKind::regular) return;
  std::vector<std::uint8_t> data;
  if (!platform::read_file(path, data, kLcdFileSize)) return;
  if (data.size() < 16 || std::memcmp(data.data(), kLcdMagic, 8) != 0) return;
  std::memcpy(screen, data.data() + 16, data.size() - 16);
}

std::uint64_t unix_time_ms() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace mlv::maple
