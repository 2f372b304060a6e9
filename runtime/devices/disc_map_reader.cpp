// The drive model's disc-map reader: checks the map against the image and
// fills the disc model (tracks, boot track, the image kept open).
#include "runtime/devices/disc_map_reader.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/plugin_host.h"
#include "runtime/devices/plugin_wrappers.h"

namespace maltavane_generated {
namespace {

namespace fs = std::filesystem;

fs::path utf8_path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// The value of a key, or the default when the key is absent.
class KeyTable {
public:
  explicit KeyTable(const DiscMapText& map) : map_(map) {}
  std::string text(const std::string& key, const std::string& fallback) const {
    auto it = map_.keys.find(key);
    return it == map_.keys.end() ? fallback : it->second;
  }
  u32 u32_of(const std::string& key, const std::string& fallback) const {
    return static_cast<u32>(parse_disc_map_number(key, text(key, fallback), 32));
  }
  u64 u64_of(const std::string& key, const std::string& fallback) const {
    return parse_disc_map_number(key, text(key, fallback), 64);
  }

private:
  const DiscMapText& map_;
};

void build_v1(DCRuntime& rt, const KeyTable& keys, u64 image_size) {
  const u64 iso_base = keys.u64_of("iso_base", "0");
  const u32 fad_base = keys.u32_of("fad_base", "150");
  const u32 sector_size = keys.u32_of("sector_size", "2048");
  if (sector_size != 2048) fail("MLV_DISC_MAP_V1 only supports 2048-byte physical sectors");
  if (iso_base >= image_size) fail("Disc map ISO base lies outside image");
  u64 n = (image_size - iso_base) / 2048;
  if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;
  GDDiscTrack t;
  t.session = 1;
  t.number = 1;
  t.mode = 1;
  t.start_fad = fad_base;
  t.end_fad = n == 0 ? fad_base : static_cast<u32>(fad_base + static_cast<u32>(n) - 1u);
  t.file_base = iso_base;
  t.sector_size = 2048;
  t.user_offset = 0;
  t.user_size = 2048;
  rt.gd_tracks.push_back(t);
  rt.gd_boot_track = 0;
}

void build_v2(DCRuntime& rt, const KeyTable& keys, u64 image_size) {
  if (keys.u32_of("logical_sector_size", "2048") != 2048)
    fail("MLV_DISC_MAP_V2 currently requires 2048-byte logical sectors");
  const u64 count = keys.u64_of("track_count", "0");
  if (count < 1 || count > 256) fail("Dreamcast disc map has invalid track_count");
  rt.gd_tracks.reserve(count);
  for (u64 i = 0; i < count; ++i) {
    const std::string p = "track." + std::to_string(i) + ".";
    GDDiscTrack t;
    t.session = keys.u32_of(p + "session", "1");
    t.number = keys.u32_of(p + "number", std::to_string(i + 1));
    t.mode = keys.u32_of(p + "mode", "1");
    t.start_fad = keys.u32_of(p + "start_fad", "");
    t.end_fad = keys.u32_of(p + "end_fad", "");
    t.file_base = keys.u64_of(p + "file_base", "");
    t.sector_size = keys.u32_of(p + "sector_size", "");
    t.user_offset = keys.u32_of(p + "user_offset", "0");
    t.user_size = keys.u32_of(p + "user_size", "");
    if (t.end_fad < t.start_fad || t.sector_size == 0 || t.user_size == 0 ||
        static_cast<u64>(t.user_offset) + t.user_size > t.sector_size)
      fail("Invalid physical geometry for disc-map track " + std::to_string(i));
    if (t.mode != 0 && t.user_size != 2048) fail("Data-track logical payload must be 2048 bytes");
    const u64 extent = (static_cast<u64>(t.end_fad - t.start_fad) + 1) * t.sector_size;
    if (t.file_base >= image_size || extent > image_size - t.file_base)
      fail("Disc-map track " + std::to_string(i) + " lies outside image");
    rt.gd_tracks.push_back(t);
  }

  bool rising = true;
  u32 prev = 0;
  for (const GDDiscTrack& t : rt.gd_tracks) {
    if (t.number < 1 || t.number > 99 || t.number <= prev) {
      rising = false;
      break;
    }
    prev = t.number;
  }
  if (!rising) {
    if (rt.gd_tracks.size() > 99) fail("Disc map has more than 99 globally addressable tracks");
    for (std::size_t i = 0; i < rt.gd_tracks.size(); ++i) rt.gd_tracks[i].number = static_cast<u32>(i + 1);
    std::cout << "[GDROM] normalized legacy per-session track numbers to global numbering\n";
  }

  const u32 boot = keys.u32_of("boot_track", "0");
  if (boot >= rt.gd_tracks.size() || rt.gd_tracks[boot].mode == 0) fail("Dreamcast disc map boot_track is invalid");
  rt.gd_boot_track = boot;
}

}  // namespace

bool gd_open_image(DCRuntime& rt) {
  if (!rt.gd_image) rt.gd_image = std::make_unique<std::ifstream>();
  rt.gd_image->close();
  rt.gd_image->clear();
  rt.gd_image->open(utf8_path(rt.gd_image_path), std::ios::in | std::ios::binary);
  return rt.gd_image->is_open() && !rt.gd_image->fail();
}

void gd_close_image(DCRuntime& rt) {
  if (!rt.gd_image) return;
  rt.gd_image->close();
  rt.gd_image->clear();
}

void dc_gdrom_load_disc_map(DCRuntime& rt, const std::string& path) {
  if (dc_plugin_kind_loaded(rt, PLUGIN_KIND_GDROM)) {
    if (!dc_plugin_gdrom_load_disc_map(rt, path)) fail("mlv_gdrom rejected Dreamcast disc map: " + path);
    return;
  }

  std::ifstream file(utf8_path(path), std::ios::in | std::ios::binary);
  if (!file.is_open()) fail("Unable to open Dreamcast disc map: " + path);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::optional<DiscMapText> map = parse_disc_map_text(text);
  if (!map) fail("Empty Dreamcast disc map: " + path);
  const bool v1 = map->first_line == "MLV_DISC_MAP_V1";
  if (!v1 && map->first_line != "MLV_DISC_MAP_V2") fail("Unsupported Dreamcast disc map format: " + path);
  const KeyTable keys(*map);

  const std::string image = keys.text("image", "");
  if (image.empty()) fail("Dreamcast disc map has no image path");
  u64 image_size = 0;
  {
    std::ifstream probe(utf8_path(image), std::ios::in | std::ios::binary);
    if (!probe.is_open()) fail("Disc image referenced by map is unavailable: " + image);
    probe.seekg(0, std::ios::end);
    const std::streamoff end = probe.fail() ? std::streamoff(-1) : std::streamoff(probe.tellg());
    if (end < 0) fail("Unable to determine mapped disc-image size");
    image_size = static_cast<u64>(end);
  }

  rt.gd_tracks.clear();
  rt.gd_image_path = image;
  if (!gd_open_image(rt)) fail("Unable to keep mapped CDI open for GD-ROM/CDDA reads: " + image);
  rt.gd_sector_size = 2048;

  if (v1)
    build_v1(rt, keys, image_size);
  else
    build_v2(rt, keys, image_size);

  const GDDiscTrack& boot = rt.gd_tracks[rt.gd_boot_track];
  rt.gd_lead_in = boot.start_fad;
  rt.gd.current_fad = boot.start_fad;
  rt.gd_disc_map_loaded = 1;
  std::cout << "[GDROM] disc map loaded | format=" << map->first_line << " | image=" << image
            << " | tracks=" << rt.gd_tracks.size() << " | boot-fad=" << boot.start_fad
            << " | physical-sector=" << boot.sector_size << " | user-offset=" << boot.user_offset
            << " | logical-sector=" << rt.gd_sector_size << '\n'
            << std::flush;
}

const GDDiscTrack* gd_find_track_by_fad(const DCRuntime& rt, u32 fad) {
  for (const GDDiscTrack& t : rt.gd_tracks)
    if (t.start_fad <= fad && fad <= t.end_fad) return &t;
  return nullptr;
}

const GDDiscTrack* gd_find_audio_track_by_fad(const DCRuntime& rt, u32 fad) {
  const GDDiscTrack* t = gd_find_track_by_fad(rt, fad);
  return t && t->mode == 0 ? t : nullptr;
}

const GDDiscTrack* gd_find_track_by_number(const DCRuntime& rt, u32 number) {
  for (const GDDiscTrack& t : rt.gd_tracks)
    if (t.number == number) return &t;
  return nullptr;
}

}  // namespace maltavane_generated
