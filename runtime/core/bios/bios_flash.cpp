// The system flash image and its file.
#include "runtime/core/bios/bios_flash.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/random.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/core/log.h"
#include "runtime/core/save_locks.h"

namespace maltavane_generated {
namespace {

constexpr char kSettingsMagic[] = "KATANA_FLASH____";

// Placeholder values of the seeded ISP profile.
constexpr u8 kDns1[4] = {10, 0, 2, 3};
constexpr u8 kDns2[4] = {10, 0, 2, 4};
constexpr char kEmail[] = "dream@maltavane.local";  // 21 characters
constexpr char kSmtpHost[] = "smtp.dream.local";    // 16 characters
constexpr char kPopHost[] = "pop.dream.local";      // 15 characters
static_assert(sizeof(kEmail) - 1 == 21 && sizeof(kSmtpHost) - 1 == 16 && sizeof(kPopHost) - 1 == 15);

// Every id the profile needs; the first one missing reseeds the partition.
constexpr u16 kRequiredIds[] = {0x05, 0x80, 0x81, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4,
                                0xC5, 0xC6, 0xC7, 0xC8, 0xE0, 0xE8, 0xE9, 0xEB};

constexpr u8 kBasePayload[kFlashBlockPayload] = {
    0x19, 0x99, 0x07, 0x23, '0',  '0',  '0',  '0',  '0',  '0',  '0',  '0',  '0',  '0',  '0',
    '0',  0x45, 0x97, 0x05, 0x49, 0x76, 0x9F, 0xFF, 0xFF, 0x00, 0x42, 0x00, 0x00, 0x21, 0x06,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// One block under construction, addressed by block byte offsets.
struct BlockText {
  u16 id;
  std::array<u8, kFlashBlockSize> bytes{};

  explicit BlockText(u16 block_id) : id(block_id) {}
  BlockText& put(std::size_t at, const void* data, std::size_t size) {
    std::memcpy(bytes.data() + at, data, size);
    return *this;
  }
  BlockText& text(std::size_t at, const char* s) { return put(at, s, std::strlen(s)); }
  BlockText& fill(std::size_t from, std::size_t to, u8 v) {
    for (std::size_t i = from; i <= to; ++i) bytes[i] = v;
    return *this;
  }
};

// The ISP password field is 9 bytes; the setting replaces the built-in value.
std::array<u8, 9> isp_password() {
  std::array<u8, 9> field{};
  std::optional<std::string> env = platform::get_env(kFlashIspPasswordEnv);
  const std::string value = (env && !env->empty()) ? *env : std::string(kFlashIspPasswordDefault);
  if (value.size() > field.size())
    dc_log_eprintf("[BIOS FLASH] %s is longer than 9 characters; its first 9 are used\n", kFlashIspPasswordEnv);
  std::memcpy(field.data(), value.data(), value.size() < field.size() ? value.size() : field.size());
  return field;
}

std::vector<BlockText> seeded_blocks() {
  const std::array<u8, 9> pw = isp_password();
  const char* smtp = kSmtpHost;
  std::vector<BlockText> b;
  b.emplace_back(0x05);
  b.back().fill(2, 5, 0xFF).put(6, "\x00\x01\x00\x00", 4).fill(10, 61, 0xFF);
  b.emplace_back(0x80);
  b.back().text(2, "PWBrowser").fill(11, 11, 0x00).fill(12, 12, 0x1C);
  b.emplace_back(0x81);
  b.back().text(18, "Dreamcast User");
  b.emplace_back(0x82);
  b.back().text(32, "AT&F");
  b.emplace_back(0x83);
  b.back().text(4, "000");
  b.emplace_back(0x84);
  b.emplace_back(0xC0);
  b.back().text(6, "SEGA").text(10, "dream").put(38, pw.data(), 9).text(54, "(000)").text(59, "111");
  b.emplace_back(0xC1);
  b.back().text(2, "-1111").text(34, "(000)").text(39, "111-1111");
  b.emplace_back(0xC2);
  b.back().put(54, kDns1, 4).put(58, kDns2, 4);
  b.emplace_back(0xC3);
  b.back().text(2, kEmail).put(50, smtp, 12);
  b.emplace_back(0xC4);
  b.back().put(2, smtp + 13, 3).text(22, kPopHost).text(54, "dream");
  b.emplace_back(0xC5);
  b.back().put(10, pw.data(), 9);
  b.emplace_back(0xC6);
  b.back().text(2, "SEGA").text(6, "dream").put(34, pw.data(), 9).text(50, "111-1111");
  b.emplace_back(0xC7);
  b.emplace_back(0xC8);
  b.back().put(50, kDns1, 4).put(54, kDns2, 4);
  b.emplace_back(0xE0);
  b.back().text(2, "SEGA").put(22, kDns1, 4).put(26, kDns2, 4).put(38, pw.data(), 9);
  b.emplace_back(0xE2);
  b.back().text(14, kEmail);
  b.emplace_back(0xE4);
  b.back().text(34, kSmtpHost);
  b.emplace_back(0xE5);
  b.back().text(38, kPopHost);
  b.emplace_back(0xE6);
  b.back().text(42, "dream");
  b.emplace_back(0xE7);
  b.back().put(14, pw.data(), 9);
  b.emplace_back(0xE8);
  b.back().text(54, "dream");
  b.emplace_back(0xE9);
  b.back().put(42, pw.data(), 9);
  b.emplace_back(0xEB);
  b.back().text(14, "AT&F");
  return b;
}

u16 get_u16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }

bool block_crc_ok(const u8* block) { return get_u16(block + 62) == bios_flash_crc16(block, 62); }

// The console ID: the low bytes of eight draws from the host's random source.
void fill_console_id(u8* id) {
  u8 draws[8];
  if (!platform::random_bytes(draws, sizeof draws)) {
    dc_log_err("[BIOS FLASH] warning: the host random source failed; the console ID comes from the clock\n");
    u64 x = static_cast<u64>(std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
            reinterpret_cast<std::uintptr_t>(id);
    for (u8& d : draws) {  // splitmix64
      x += 0x9E3779B97F4A7C15ull;
      u64 z = x;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      d = static_cast<u8>(z ^ (z >> 31));
    }
  }
  bool all_zero = true;
  for (int i = 0; i < 8; ++i) {
    id[i] = draws[i];
    all_zero = all_zero && draws[i] == 0;
  }
  if (all_zero) id[0] = 0xD1;
}

// A file that exists but cannot be read whole is never replaced: it is moved
// aside first. False when that is impossible.
bool keep_aside(const std::string& path, std::string& aside) {
  for (int n = 0; n < 1000; ++n) {
    aside = path;
    aside += ".unreadable";
    if (n > 0) {
      aside += '.';
      aside += std::to_string(n);
    }
    if (platform::file_exists(aside)) continue;
    return platform::rename_replace(path, aside);
  }
  return false;
}

// The path must be one the system can look at, and the file this machine's
// (its lock taken, whereupon temporary files of killed saves beside it go).
// False when the flash may not be saved: then the path is cleared, and
// `readable` tells whether the file may still be read (another runner holds
// it, or no lock file can be made) or not (a path the system refuses).
bool claim_file(DCRuntime& rt, bool& readable) {
  const std::string path = rt.flash_path;
  readable = true;
  const std::string error = platform::path_error(path);
  if (!error.empty()) {
    dc_log_eprintf("[BIOS FLASH] warning: cannot use %s: %s; this run's flash stays in memory\n", path.c_str(),
                   error.c_str());
    rt.flash_path.clear();
    readable = false;
    return false;
  }
  std::string why;
  switch (dc_save_lock(rt, DCSaveFile::flash).try_lock(platform::lock_path_for(path), &why)) {
    case platform::FileLock::Result::locked: platform::remove_stale_temps_beside(path); return true;
    case platform::FileLock::Result::held_elsewhere:
      dc_log_eprintf(
          "[BIOS FLASH] warning: %s is in use by another running program; this run's flash is read but stays in "
          "memory unsaved\n",
          path.c_str());
      rt.flash_path.clear();
      return false;
    case platform::FileLock::Result::failed:
      // No lock file can be made beside it (a missing folder, one that cannot
      // be written, a name the system refuses): no save could be either. A
      // file that is there is still read.
      dc_log_eprintf("[BIOS FLASH] warning: cannot use %s: %s; this run's flash stays in memory\n", path.c_str(),
                     why.c_str());
      rt.flash_path.clear();
      return false;
  }
  return true;
}

// Reads the file at `path` into the image; false when there is no usable
// file. `own`: the file is this machine's to move aside; otherwise it is only
// read.
bool load_file(DCRuntime& rt, const std::string& path, bool own) {
  if (path.empty() || !platform::file_exists(path)) return false;
  if (platform::is_directory(path)) {
    dc_log_eprintf("[BIOS FLASH] warning: %s is a folder; this run's flash stays in memory\n", path.c_str());
    rt.flash_path.clear();
    return false;
  }
  // A FIFO or a device would block the read or never end: only a regular file
  // (or a link to one) is the flash file.
  if (platform::target_kind(path) != platform::PathKind::regular) {
    dc_log_eprintf("[BIOS FLASH] warning: %s is not a regular file; this run's flash stays in memory\n", path.c_str());
    rt.flash_path.clear();
    return false;
  }
  // Another runner sharing the data folder may be replacing the file at this
  // moment (a Windows host refuses the open while it does): a failed read is
  // tried again for half a second before the file counts as unreadable.
  std::vector<u8> data;
  for (int attempt = 0;; ++attempt) {
    data.clear();
    const bool ok = platform::read_file(path, data, kFlashSize);
    if (ok && data.size() == kFlashSize) {
      std::memcpy(rt.flash, data.data(), kFlashSize);
      const std::int64_t size = platform::file_size(path);
      if (own && size > static_cast<std::int64_t>(kFlashSize)) {
        // Its first 128 KiB are the flash; what follows is no flash of ours
        // but may be someone's: the whole file is kept, and the flash saved
        // anew in its place.
        std::string aside;
        if (keep_aside(path, aside)) {
          dc_log_eprintf(
              "[BIOS FLASH] warning: %s is %lld bytes, not 131072: its first 128 KiB are this run's flash, the whole "
              "file is kept aside as %s\n",
              path.c_str(), static_cast<long long>(size), aside.c_str());
          rt.flash_dirty = 1;
        } else {
          dc_log_eprintf(
              "[BIOS FLASH] warning: %s is %lld bytes, not 131072, and cannot be moved aside: its first 128 KiB are "
              "this run's flash, which stays in memory\n",
              path.c_str(), static_cast<long long>(size));
          rt.flash_path.clear();
        }
      }
      return true;
    }
    if (attempt == 20) break;
    platform::sleep_ns(25'000'000);
  }
  if (!own || !platform::file_exists(path)) return false;
  std::string aside;
  if (keep_aside(path, aside)) {
    dc_log_eprintf("[BIOS FLASH] warning: %s could not be read whole (%zu bytes); kept aside as %s\n", path.c_str(),
                   data.size(), aside.c_str());
  } else {
    dc_log_eprintf(
        "[BIOS FLASH] warning: %s could not be read whole and cannot be moved aside; "
        "this run's flash stays in memory\n",
        path.c_str());
    rt.flash_path.clear();
  }
  return false;
}

// Reads the flash file when there is one; false when there is none to use.
bool load_flash(DCRuntime& rt) {
  const std::string path = rt.flash_path;
  if (path.empty()) return false;
  bool readable = true;
  const bool own = claim_file(rt, readable);
  return readable && load_file(rt, path, own);
}

}  // namespace

u16 bios_flash_crc16(const u8* data, std::size_t size) {
  u16 crc = 0xFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<u16>(data[i] << 8);
    for (int b = 0; b < 8; ++b)
      crc = (crc & 0x8000) ? static_cast<u16>((crc << 1) ^ 0x1021) : static_cast<u16>(crc << 1);
  }
  return static_cast<u16>(~crc);
}

BIOSFlashBlockRef bios_flash_find_block(const DCRuntime& rt, u16 id) {
  const u8* f = rt.flash;
  if (std::memcmp(f + kFlashSettingsBase, kSettingsMagic, 16) != 0) return {};
  if (f[kFlashSettingsBase + 0x10] != 2 || f[kFlashSettingsBase + 0x11] != 0) return {};
  int newest = 511;
  for (int k = 0; k < 512; ++k) {
    if (f[kFlashBitmapOffset + k / 8] & (0x80 >> (k % 8))) {
      if (k == 0) return {};
      newest = k - 1;
      break;
    }
  }
  if (newest == 0) return {};
  // A full bitmap names block 511, which lies beyond the image: the search
  // starts at the last block inside it.
  constexpr int kLastBlockInImage = static_cast<int>((kFlashSize - kFlashFirstBlock) / kFlashBlockSize) - 1;
  if (newest > kLastBlockInImage) newest = kLastBlockInImage;
  for (int k = newest; k >= 1; --k) {
    const u32 off = kFlashFirstBlock + kFlashBlockSize * static_cast<u32>(k);
    if (get_u16(f + off) == id && block_crc_ok(f + off)) return {true, off};
  }
  return {};
}

bool bios_flash_block0_valid(const DCRuntime& rt) {
  const u8* b = rt.flash + kFlashFirstBlock;
  return get_u16(b) == 0 && block_crc_ok(b);
}

void bios_flash_write_block(DCRuntime& rt, u32 offset, u16 id, const u8* payload, std::size_t size) {
  if (static_cast<u64>(offset) + kFlashBlockSize > kFlashSize) return;
  u8* b = rt.flash + offset;
  b[0] = static_cast<u8>(id);
  b[1] = static_cast<u8>(id >> 8);
  std::memset(b + 2, 0, kFlashBlockPayload);
  if (payload) std::memcpy(b + 2, payload, size < kFlashBlockPayload ? size : kFlashBlockPayload);
  const u16 crc = bios_flash_crc16(b, 62);
  b[62] = static_cast<u8>(crc);
  b[63] = static_cast<u8>(crc >> 8);
}

void bios_flash_write_base_block(DCRuntime& rt) {
  bios_flash_write_block(rt, kFlashFirstBlock, 0, kBasePayload, sizeof kBasePayload);
  rt.flash[kFlashBitmapOffset] &= 0x7F;
}

void bios_flash_seed_isp_profile(DCRuntime& rt) {
  std::memset(rt.flash + kFlashSettingsBase, 0xFF, 0x4000);
  std::memcpy(rt.flash + kFlashSettingsBase, kSettingsMagic, 16);
  rt.flash[kFlashSettingsBase + 0x10] = 2;
  rt.flash[kFlashSettingsBase + 0x11] = 0;
  bios_flash_write_base_block(rt);
  const std::vector<BlockText> blocks = seeded_blocks();
  u32 k = 1;
  for (const BlockText& b : blocks) {
    bios_flash_write_block(rt, kFlashFirstBlock + kFlashBlockSize * k, b.id, b.bytes.data() + 2, kFlashBlockPayload);
    ++k;
  }
  std::memset(rt.flash + kFlashBitmapOffset, 0xFF, 64);
  for (u32 i = 0; i < k; ++i) rt.flash[kFlashBitmapOffset + i / 8] &= static_cast<u8>(~(0x80u >> (i % 8)));
  dc_log_printf(
      "[BIOS FLASH] seeded full ISP profile v3 | PlanetWeb 80-84+C0-C5 | DreamKey C6-C8 | Katana E0/E2/E4-E9/EB | "
      "phone=111-1111 | DNS=%u.%u.%u.%u/%u.%u.%u.%u | user=dream\n",
      kDns1[0], kDns1[1], kDns1[2], kDns1[3], kDns2[0], kDns2[1], kDns2[2], kDns2[3]);
}

std::string bios_flash_map_line(const DCRuntime& rt) {
  auto all = [&rt](std::initializer_list<u16> ids) {
    for (u16 id : ids)
      if (!bios_flash_find_block(rt, id).found) return false;
    return true;
  };
  bool sysid = false;
  for (int i = 0; i < 8; ++i) {
    const u8 v = rt.flash[kFlashConsoleIdOffset + i];
    sysid = sysid || (v != 0x00 && v != 0xFF);
  }
  const u8* bm = rt.flash + kFlashBitmapOffset;
  char tail[96];
  std::snprintf(tail, sizeof tail, " | bitmap=0x%X,0x%X,0x%X,0x%X | sysid=%s", bm[0], bm[1], bm[2], bm[3],
                sysid ? "present" : "missing");
  std::string line = "[BIOS FLASH] full ISP map | base0=";
  line += bios_flash_block0_valid(rt) ? "ok" : "missing";
  line += " syscfg=";
  line += all({0x05}) ? "ok" : "missing";
  line += " PW=";
  line += all({0x80, 0x81, 0x82, 0x83, 0x84}) ? "80-84-ok" : "incomplete";
  line += " PWC=";
  line += all({0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5}) ? "C0-C5-ok" : "incomplete";
  line += " DK=";
  line += all({0xC6, 0xC7, 0xC8}) ? "C6-C8-ok" : "incomplete";
  line += " STD=";
  line += all({0xE0, 0xE8, 0xE9, 0xEB}) ? "E0/E8/E9/EB-ok" : "incomplete";
  line += tail;
  return line;
}

void bios_flash_print_map(const DCRuntime& rt) {
  const std::string line = bios_flash_map_line(rt) + "\n";
  dc_log_out(line.c_str());
}

bool bios_flash_save(DCRuntime& rt) {
  if (!rt.flash_loaded) return true;
  if (rt.flash_path.empty()) return true;  // no file: the image lives in memory only
  if (!platform::write_file_atomic(rt.flash_path, rt.flash, kFlashSize)) {
    // Said once: the image stays in memory and dirty, and the next change
    // and the end of the run try again.
    if (!rt.flash_save_warned) dc_log_eprintf("[BIOS FLASH] warning: cannot save %s\n", rt.flash_path.c_str());
    rt.flash_save_warned = 1;
    return false;
  }
  rt.flash_dirty = 0;
  rt.flash_save_warned = 0;
  rt.flash_saves += 1;
  return true;
}

bool bios_flash_flush(DCRuntime& rt) {
  if (!rt.flash_loaded || !rt.flash_dirty) return true;
  return bios_flash_save(rt);
}

void bios_flash_load_or_create(DCRuntime& rt) {
  if (rt.flash_loaded) return;
  const std::string path = rt.flash_path;
  if (load_flash(rt)) {
    rt.flash_loaded = 1;
    dc_log_printf("[BIOS FLASH] loaded persistent %s (128 KiB)\n", path.c_str());
    for (u16 id : kRequiredIds) {
      if (bios_flash_find_block(rt, id).found) continue;
      bios_flash_seed_isp_profile(rt);
      rt.flash_dirty = 1;
      bios_flash_save(rt);
      dc_log_line("[BIOS FLASH] migrated ISP partition to cpp34c full PlanetWeb/DreamKey/Katana layout");
      break;
    }
    if (!bios_flash_block0_valid(rt)) {
      bios_flash_write_base_block(rt);
      rt.flash_dirty = 1;
      bios_flash_save(rt);
      dc_log_line("[BIOS FLASH] migrated retail base block 0 @0x1C040 (cpp34c)");
    }
    // An oversized file kept aside leaves no flash file behind until this save.
    if (rt.flash_dirty) bios_flash_save(rt);
  } else {
    std::memset(rt.flash, 0xFF, kFlashSize);
    std::memcpy(rt.flash + kFlashSysPropOffset, "00110", 5);
    fill_console_id(rt.flash + kFlashConsoleIdOffset);
    bios_flash_seed_isp_profile(rt);
    rt.flash_loaded = 1;
    rt.flash_dirty = 1;
    bios_flash_save(rt);
    if (rt.flash_path.empty())
      dc_log_line("[BIOS FLASH] created in-memory image with unique console ID (no file: not saved)");
    else
      dc_log_printf("[BIOS FLASH] created persistent %s with unique console ID\n", rt.flash_path.c_str());
  }
  bios_flash_print_map(rt);
}

}  // namespace maltavane_generated
