// The host side of the disc plug-in's three control interfaces: one wrapper
// per slot, the media snapshot into the runtime's disc model, and the CD-DA
// frame batch.
#include <atomic>
#include <cstring>
#include <iostream>
#include <string>

#include "runtime/core/dc_runtime.h"
#include "runtime/devices/gdrom.h"
#include "runtime/devices/plugin_host.h"
#include "runtime/devices/plugin_wrappers.h"

namespace maltavane_generated {
namespace {

// Counting starts at 1 while an empty batch carries 0, so a batch that was never filled cannot
// pass as current. It is atomic because batches on several threads compare against it.
std::atomic<u64> g_cdda_generation{1};

constexpr u32 kGdMaxTracks = 99;

// The table is looked up again on each call and not kept, and the result must be tested before
// use. The two functions below do the same for their own interface name and version.
PluginControl<GDROMControlV1> v1(DCRuntime& rt) {
  return plugin_control<PLUGIN_KIND_GDROM, GDROMControlV1>(rt, kGdromControlV1Name, kControlVersion1);
}
PluginControl<GDROMControlV2> v2(DCRuntime& rt) {
  return plugin_control<PLUGIN_KIND_GDROM, GDROMControlV2>(rt, kGdromControlV2Name, kControlVersion2);
}
PluginControl<GDROMControlV3> v3(DCRuntime& rt) {
  return plugin_control<PLUGIN_KIND_GDROM, GDROMControlV3>(rt, kGdromControlV3Name, kControlVersion3);
}

// Calls one slot of a table; false when the table or the slot is missing.
#define MLV_GD_CALL(iface, slot, ...)                            \
  do {                                                           \
    const auto t = iface(rt);                                    \
    if (!t || !t.table->slot) return false;                      \
    return t.table->slot(t.instance __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

// The CD-DA wrappers that move the play position or the audio cursor bump the
// generation, which drops the frames the host holds. Pause and release move
// neither: the frames held at a pause are played after the release, where
// the plug-in's cursor already stands.
#define MLV_GD_CDDA_CALL(slot, ...)                                       \
  do {                                                                    \
    const auto t = v3(rt);                                                \
    if (!t || !t.table->slot) return false;                               \
    const bool ok = t.table->slot(t.instance __VA_OPT__(, ) __VA_ARGS__); \
    if (ok) g_cdda_generation.fetch_add(1);                               \
    return ok;                                                            \
  } while (0)

template <class Record>
void prepare(Record& r) {
  // The whole record is cleared, padding included, before its size is written. The order matters,
  // since the clearing would wipe the size, which tells the plug-in how large a record it was
  // given.
  std::memset(&r, 0, sizeof r);
  r.struct_size = sizeof r;
}

// The batch holds up to 64 stereo frames as 128 interleaved samples, left before right. Both
// filled and index count frames, not samples, and the batch is used up when index reaches filled.
struct CDDAFrameBatch {
  const DCRuntime* runtime = nullptr;
  u64 generation = 0;
  i16 frames[128] = {};
  u32 filled = 0;
  u32 index = 0;
};
// Each thread has its own batch, so no lock is needed. Two threads that mix would each draw
// separate frames from the plug-in, splitting the stream between them.
thread_local CDDAFrameBatch t_batch;

}  // namespace

u64 dc_plugin_cdda_generation() { return g_cdda_generation.load(); }

// The macro returns from the wrapper itself, so it forms the whole body. False covers a missing
// interface, an empty slot and the plug-in's own refusal, and the caller cannot tell them apart.
bool dc_plugin_gdrom_read_bytes(DCRuntime& rt, u32 fad, u32 offset, u32 bytes, u8* dst, u64 dst_len) {
  MLV_GD_CALL(v1, read_bytes, fad, offset, bytes, dst, dst_len);
}
bool dc_plugin_gdrom_build_toc(DCRuntime& rt, u32 area, u32* out, u64 words) {
  MLV_GD_CALL(v1, build_toc, area, out, words);
}
// The slot returns nothing, so this wrapper is written out by hand. True means only that the call
// was made, which lets the caller skip its own statistics.
bool dc_plugin_gdrom_print_stats(DCRuntime& rt) {
  const auto t = v1(rt);
  if (!t || !t.table->print_stats) return false;
  t.table->print_stats(t.instance);
  return true;
}

// The table must be new enough and large enough to contain all the slots of this interface before
// it counts as available. A slot inside it can still be null, so each wrapper tests its own.
bool dc_plugin_gdrom_phase2_available(DCRuntime& rt) {
  const auto t = v2(rt);
  return t && t.table->abi_version >= kControlVersion2 && t.table->struct_size >= sizeof(GDROMControlV2);
}
bool dc_plugin_gdrom_reset_command_state(DCRuntime& rt, u32 current_fad) {
  MLV_GD_CALL(v2, reset_command_state, current_fad);
}
bool dc_plugin_gdrom_request_command(DCRuntime& rt, u32 command, const u32* params, u32& out_request_id) {
  MLV_GD_CALL(v2, request_command, command, params, &out_request_id);
}
// The record is cleared before the table is even looked up, so on false it no longer holds the
// caller's earlier contents. Callers should copy from it only after true.
bool dc_plugin_gdrom_get_command_state(DCRuntime& rt, MLVGDROMCommandStateV2& out) {
  prepare(out);
  MLV_GD_CALL(v2, get_command_state, &out);
}
bool dc_plugin_gdrom_publish_command_state(DCRuntime& rt, const MLVGDROMCommandStateV2& state, bool delegated) {
  MLV_GD_CALL(v2, publish_command_state, &state, delegated);
}
bool dc_plugin_gdrom_begin_multi(DCRuntime& rt, u32 fad, u32 sectors) { MLV_GD_CALL(v2, begin_multi, fad, sectors); }
bool dc_plugin_gdrom_multi_transfer(DCRuntime& rt, u32 guest_destination, u32 bytes, bool dma) {
  MLV_GD_CALL(v2, multi_transfer, guest_destination, bytes, dma);
}
bool dc_plugin_gdrom_abort_multi(DCRuntime& rt) { MLV_GD_CALL(v2, abort_multi); }
bool dc_plugin_gdrom_set_callback(DCRuntime& rt, u32 callback, u32 callback_arg) {
  MLV_GD_CALL(v2, set_callback, callback, callback_arg);
}
bool dc_plugin_gdrom_dma_end_ack(DCRuntime& rt) { MLV_GD_CALL(v2, dma_end_ack); }
bool dc_plugin_gdrom_get_stats_v2(DCRuntime& rt, MLVGDROMStatsV2& out) {
  prepare(out);
  MLV_GD_CALL(v2, get_stats_v2, &out);
}

bool dc_plugin_gdrom_phase3_available(DCRuntime& rt) {
  const auto t = v3(rt);
  return t && t.table->abi_version >= kControlVersion3 && t.table->struct_size >= sizeof(GDROMControlV3);
}
// A successful reset raises the generation, so frames fetched before it are not played afterwards.
// A refused one leaves them valid.
bool dc_plugin_gdrom_cdda_reset(DCRuntime& rt, u32 fad) { MLV_GD_CDDA_CALL(cdda_reset, fad); }
bool dc_plugin_gdrom_cdda_play_tracks(DCRuntime& rt, u32 first_track, u32 last_track, u32 repeat) {
  MLV_GD_CDDA_CALL(cdda_play_tracks, first_track, last_track, repeat);
}
bool dc_plugin_gdrom_cdda_play_sectors(DCRuntime& rt, u32 start_fad, u32 end_fad, u32 repeat) {
  MLV_GD_CDDA_CALL(cdda_play_sectors, start_fad, end_fad, repeat);
}
bool dc_plugin_gdrom_cdda_pause(DCRuntime& rt) { MLV_GD_CALL(v3, cdda_pause); }
bool dc_plugin_gdrom_cdda_release(DCRuntime& rt) { MLV_GD_CALL(v3, cdda_release); }
bool dc_plugin_gdrom_cdda_stop(DCRuntime& rt) { MLV_GD_CDDA_CALL(cdda_stop); }
bool dc_plugin_gdrom_cdda_seek(DCRuntime& rt, u32 fad) { MLV_GD_CDDA_CALL(cdda_seek, fad); }
bool dc_plugin_gdrom_cdda_advance(DCRuntime& rt, u32 sectors) { MLV_GD_CALL(v3, cdda_advance, sectors); }
// The full pull and the clock-only pull in the runtime both read this same record and differ only
// in what they copy from it.
bool dc_plugin_gdrom_get_cdda_state_v3(DCRuntime& rt, MLVGDROMCDDAStateV3& out) {
  prepare(out);
  MLV_GD_CALL(v3, get_cdda_state_v3, &out);
}
bool dc_plugin_gdrom_get_stats_v3(DCRuntime& rt, MLVGDROMStatsV3& out) {
  prepare(out);
  MLV_GD_CALL(v3, get_stats_v3, &out);
}

// One frame is handed out per call, and the plug-in is asked only when the batch is empty. The
// free_running flag therefore has an effect only on the call that refills. On false, left and
// right are not written.
bool dc_plugin_gdrom_cdda_mix_frame(DCRuntime& rt, bool free_running, i16& left, i16& right) {
  const auto t = v3(rt);
  if (!t || !t.table->cdda_mix_frames) return false;
  CDDAFrameBatch& b = t_batch;
  const u64 gen = g_cdda_generation.load();
  // A batch from another machine object or an older generation is thrown away whole. If a seek
  // succeeds after 10 of 64 frames were used, the other 54 are dropped and the next call fetches
  // new ones.
  if (b.runtime != &rt || b.generation != gen) {
    b = CDDAFrameBatch{};
    b.runtime = &rt;
    b.generation = gen;
  }
  // A fresh batch has both values at 0 and so refills at once. If the plug-in gives no frames, the
  // batch stays empty and the next call asks again.
  if (b.index >= b.filled) {
    b.index = 0;
    const u32 got = t.table->cdda_mix_frames(t.instance, b.frames, 64, free_running);
    b.filled = got > 64 ? 64 : got;  // a batch never holds more than its 64 frames
    if (b.filled == 0) return false;
  }
  // Frame 3, for example, is read from samples 6 and 7.
  left = b.frames[2 * b.index];
  right = b.frames[2 * b.index + 1];
  ++b.index;
  return true;
}

// These are the three slots that loading a disc map cannot do without. The image_path slot is
// optional and is tested where it is used.
bool dc_plugin_gdrom_disc_control_available(DCRuntime& rt) {
  const auto t = v1(rt);
  return t && t.table->load_disc_map && t.table->get_media_info && t.table->get_track;
}

namespace {

// The plug-in's reason among the lines it logged: the text after its last
// "disc map rejected: ".
std::string rejection_reason(const std::string& logged) {
  const std::string mark = "disc map rejected: ";
  // The search runs from the end, so when several rejections were logged the last one is reported.
  const std::size_t at = logged.rfind(mark);
  if (at == std::string::npos) return "the plug-in gave no reason";
  const std::size_t from = at + mark.size();
  // If no line end follows, find gives npos, and the length is still larger than what remains, so
  // substr takes everything up to the end.
  return logged.substr(from, logged.find('\n', from) - from);
}

// The capture ends with the scope, also when the load throws, so the plug-in's log never keeps a
// pointer to a dead string. The destructor sets null and not an earlier target, so captures must
// not be nested.
struct LogCapture {
  explicit LogCapture(std::string& into) { dc_plugin_log_capture(&into); }
  ~LogCapture() { dc_plugin_log_capture(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
};

}  // namespace

// The plug-in loads the map, and its description of the disc is then copied into the runtime's own
// model track by track. The sector size and track count are checked before that model is touched.
bool dc_plugin_gdrom_load_disc_map(DCRuntime& rt, const std::string& path, std::string* why) {
  // The helper always returns false, so each failure can store its reason and leave in one
  // statement. A null why simply drops the text.
  const auto say = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  const auto t = v1(rt);
  if (!t || !t.table->load_disc_map || !t.table->get_media_info || !t.table->get_track)
    return say(std::string("the plug-in offers no disc control (") + kGdromControlV1Name + ")");
  std::string logged;
  bool loaded = false;
  {
    // The inner scope limits the capture to the load call, so later plug-in lines are logged as
    // usual.
    const LogCapture capture(logged);
    loaded = t.table->load_disc_map(t.instance, path.c_str());
  }
  if (!loaded) return say(rejection_reason(logged));
  GDROMMediaInfoV1 media;
  prepare(media);
  if (!t.table->get_media_info(t.instance, &media)) return say("the plug-in gave no media description");
  // A disc numbers its tracks 1 to 99: a plug-in that reports more is not
  // believed (nor is room made for them).
  if (media.logical_sector_size != 2048 || media.track_count == 0 || media.track_count > kGdMaxTracks)
    return say("the plug-in's media has " + std::to_string(media.track_count) + " tracks of " +
               std::to_string(media.logical_sector_size) + "-byte sectors");

  rt.gd_tracks.clear();
  rt.gd_tracks.reserve(media.track_count);
  for (u32 i = 0; i < media.track_count; ++i) {
    GDROMTrackInfoV1 info;
    prepare(info);
    if (!t.table->get_track(t.instance, i, &info)) return say("the plug-in gave no track " + std::to_string(i));
    GDDiscTrack tr;
    tr.session = info.session;
    tr.number = info.number;
    tr.mode = info.mode;
    tr.start_fad = info.start_fad;
    tr.end_fad = info.end_fad;
    tr.file_base = info.file_base;
    tr.sector_size = info.sector_size;
    tr.user_offset = info.user_offset;
    tr.user_size = info.user_size;
    rt.gd_tracks.push_back(tr);
  }
  // The boot track is an index from zero, not a track number: with 3 tracks, 0 to 2 are accepted.
  if (media.boot_track_index >= rt.gd_tracks.size())
    return say("the plug-in's boot track " + std::to_string(media.boot_track_index) + " is not among its tracks");

  rt.gd_sector_size = media.logical_sector_size;
  // The field gd_lead_in receives the boot FAD here, and the drive position starts from it below.
  rt.gd_lead_in = media.boot_fad;
  rt.gd_boot_track = media.boot_track_index;
  // Both a missing slot and a null result become an empty path, since a std::string must not be
  // assigned from a null pointer.
  const char* image = t.table->image_path ? t.table->image_path(t.instance) : nullptr;
  rt.gd_image_path = image ? image : "";

  // An image left open from an earlier disc has to go first, because read_from_image uses any
  // stream that is already open. The host then opens the new image only if the plug-in lacks the
  // third interface and named a path.
  gd_close_image(rt);
  if (!dc_plugin_gdrom_phase3_available(rt) && !rt.gd_image_path.empty()) gd_open_image(rt);

  rt.gd.current_fad = rt.gd_lead_in;
  // The flag is set once the tracks, the sector size and the position are in place, as
  // gd_read_user_data refuses to work without it.
  rt.gd_disc_map_loaded = 1;
  std::cout << "[GDROM PLUGIN] cpp37c media snapshot active | tracks=" << media.track_count
            << " | sessions=" << media.session_count << " | boot-fad=" << media.boot_fad
            << " | logical-sector=" << media.logical_sector_size << '\n'
            << std::flush;
  return true;
}

}  // namespace maltavane_generated
