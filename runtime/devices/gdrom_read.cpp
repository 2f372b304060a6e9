// User-data reads of any FAD range and the table of contents, from the disc
// plug-in when one is loaded, else from the image through the disc model.
#include <algorithm>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/core/dc_runtime.h"
#include "runtime/core/memory.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/plugin_host.h"
#include "runtime/devices/plugin_wrappers.h"

namespace maltavane_generated {
namespace {

// Guest-sized reads through the plug-in go in pieces of this size, so that a
// request never becomes one host allocation of the guest's size.
constexpr u32 kPluginReadChunk = 64 * 1024;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

void read_through_plugin(DCRuntime& rt, u32 fad, u32 byte_offset, u32 bytes, u32 dest) {
  const u32 logical = rt.gd_sector_size;
  std::vector<u8> buf(std::min(bytes, kPluginReadChunk));
  u32 piece_fad = fad;
  u64 piece_offset = byte_offset;
  u32 remaining = bytes;
  while (remaining > 0) {
    const u32 n = std::min(remaining, kPluginReadChunk);
    std::fill(buf.begin(), buf.begin() + n, 0);
    if (!dc_plugin_gdrom_read_bytes(rt, piece_fad, static_cast<u32>(piece_offset), n, buf.data(), n))
      fail("mlv_gdrom bulk read failed at FAD " + std::to_string(piece_fad));
    dc_device_load_bytes(rt, dest, buf.data(), n);
    dest += n;
    remaining -= n;
    piece_offset += n;
    piece_fad += static_cast<u32>(piece_offset / logical);
    piece_offset %= logical;
  }
  const u64 end = static_cast<u64>(byte_offset) + bytes;
  rt.gd.current_fad = static_cast<u32>(fad + end / logical);
  if (bytes > 0) rt.gd_request_counts[kGdSectorReads] += (end - 1) / logical + 1;
  rt.gd_request_counts[kGdReadBytes] += bytes;
}

const GDDiscTrack* data_track_at(const DCRuntime& rt, u32 fad) {
  for (const GDDiscTrack& t : rt.gd_tracks)
    if (t.mode != 0 && t.start_fad <= fad && fad <= t.end_fad) return &t;
  return nullptr;
}

void read_from_image(DCRuntime& rt, u32 fad, u32 byte_offset, u32 bytes, u32 dest) {
  if (!rt.gd_image || !rt.gd_image->is_open()) {
    if (!gd_open_image(rt)) fail("Unable to reopen mapped CDI for GD-ROM read");
  }
  std::ifstream& image = *rt.gd_image;
  const u32 logical = rt.gd_sector_size;
  std::vector<u8> sector(logical);
  u32 position = fad;
  u32 offset = byte_offset;
  u32 remaining = bytes;
  while (remaining > 0) {
    const GDDiscTrack* t = data_track_at(rt, position);
    if (!t) fail("GD-ROM HLE FAD is outside mapped data tracks: " + std::to_string(position));
    if (t->user_size != logical || static_cast<u64>(t->user_offset) + t->user_size > t->sector_size)
      fail("GD-ROM mapped track has invalid user-data geometry");
    image.clear();
    const u64 rel = static_cast<u64>(position - t->start_fad) * t->sector_size + t->user_offset + offset;
    const u64 limit = static_cast<u64>(std::numeric_limits<std::streamoff>::max());
    if (rel > limit || t->file_base > limit - rel) fail("GD-ROM seek outside mapped CDI payload");
    image.seekg(static_cast<std::streamoff>(t->file_base + rel), std::ios::beg);
    if (image.fail()) fail("GD-ROM seek outside mapped CDI payload");
    const u32 n = std::min(t->user_size - offset, remaining);
    image.read(reinterpret_cast<char*>(sector.data()), n);
    if (static_cast<u64>(image.gcount()) < n) fail("Short GD-ROM user-data read from CDI");
    dc_device_load_bytes(rt, dest, sector.data(), n);
    dest += n;
    remaining -= n;
    rt.gd_request_counts[kGdSectorReads] += 1;
    rt.gd_request_counts[kGdReadBytes] += n;
    if (offset + n == t->user_size) {
      ++position;
      offset = 0;
    } else {
      offset += n;
    }
  }
  rt.gd.current_fad = position;
}

constexpr u32 control_adr(const GDDiscTrack& t) { return t.mode != 0 ? 0x41u : 0x01u; }

}  // namespace

void gd_read_user_data(DCRuntime& rt, u32 fad, u32 byte_offset, u32 bytes, u32 guest_destination) {
  if (!rt.gd_disc_map_loaded) fail("GD-ROM HLE command requires --disc-map generated from the original CDI");
  if (byte_offset >= rt.gd_sector_size) fail("GD-ROM HLE byte offset exceeds logical sector");
  if (dc_plugin_kind_loaded(rt, PLUGIN_KIND_GDROM))
    read_through_plugin(rt, fad, byte_offset, bytes, guest_destination);
  else
    read_from_image(rt, fad, byte_offset, bytes, guest_destination);
}

void gd_build_toc_words(const DCRuntime& rt, u32 area, u32* words) {
  std::fill(words, words + kGdTocWords, 0xFFFFFFFFu);
  if (rt.gd_tracks.empty()) return;
  u32 session = rt.gd_tracks.front().session;
  for (const GDDiscTrack& t : rt.gd_tracks)
    session = area == 0 ? std::min(session, t.session) : std::max(session, t.session);

  const GDDiscTrack* first = nullptr;
  const GDDiscTrack* last = nullptr;
  for (const GDDiscTrack& t : rt.gd_tracks) {
    if (t.session != session || t.number < 1 || t.number > 99) continue;
    words[t.number - 1] = control_adr(t) << 24 | (t.start_fad & 0xFFFFFFu);
    if (!first || t.number < first->number) first = &t;
    if (!last || t.number > last->number) last = &t;
  }
  if (!first) return;
  words[99] = control_adr(*first) << 24 | (first->number & 0xFFu) << 16;
  words[100] = control_adr(*last) << 24 | (last->number & 0xFFu) << 16;
  const u32 lead_out = last->end_fad == 0xFFFFFFu ? 0xFFFFFFu : ((last->end_fad + 1) & 0xFFFFFFu);
  words[101] = 0x41u << 24 | lead_out;
}

void gd_write_toc(DCRuntime& rt, u32 area, u32 guest_destination) {
  u32 words[kGdTocWords] = {};
  if (dc_plugin_kind_loaded(rt, PLUGIN_KIND_GDROM)) {
    if (!dc_plugin_gdrom_build_toc(rt, area, words, kGdTocWords)) fail("mlv_gdrom failed to build TOC");
  } else {
    gd_build_toc_words(rt, area, words);
  }
  for (u32 n = 0; n < kGdTocWords; ++n) dc_write32(rt, guest_destination + 4 * n, words[n]);
}

}  // namespace maltavane_generated
