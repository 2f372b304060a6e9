// A small plug-in library for the host's tests, built once per variant
// (MLV_TP_VARIANT_*). Every variant writes what happens to it into the file
// named by MLV_TEST_PLUGIN_LOG, one "<tag> <event>" line each, including its
// own unloading; the tests read that file to see what the host called.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mlv_plugin_control.h"
#include "platform/export.h"

using namespace maltavane_generated;

// Each variant uses a part of the pieces below.
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-variable"

#define TP_EXPORT MLV_EXPORT_C

namespace {

// Declared ahead because notef's call does not depend on its template arguments, so the name must
// be known where the template is defined.
void note(const char* event);
template <class... Args>
void notef(const char* format, Args... args) {
  char line[160];
  // Longer events are cut to 159 characters plus the terminator.
  std::snprintf(line, sizeof line, format, args...);
  note(line);
}

// Opens and closes the log for each event, so a test can read complete lines while the library is
// still loaded. Without the variable the call does nothing.
void note(const char* event) {
  const char* path = std::getenv("MLV_TEST_PLUGIN_LOG");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %s\n", MLV_TP_TAG, event);
    std::fclose(f);
  }
}

// The destructor of this global runs when the library is unloaded or the process ends. It looks
// the variable up again at that moment, so the log path must still be set then for the line to
// appear.
struct UnloadNote {
  ~UnloadNote() { note("unload"); }
} g_unload_note;

// Set by a successful create_checked and cleared by destroy. Callbacks that need the host test it
// first.
const PluginHostServices* g_services = nullptr;
// Its address serves as the instance handle; the value itself is not used.
int g_instance_tag = 0;
unsigned g_ticks = 0;
unsigned g_reads = 0;
// Largest byte count of a single accepted gd_read, which shows a test how the host splits its
// reads.
unsigned g_max_read = 0;

// Version and size are checked before the slots, because a smaller table might end before them.
bool services_ok(const PluginHostServices* s) {
  return s && s->version == 0x20000 && s->size >= 128 && s->read32 && s->write8 && s->write32 && s->raise_interrupt &&
         s->map_memory && s->log && s->getenv;
}

// The event is noted before the check, so the log shows the attempt even when the table is
// refused. A null result tells the host that creation failed.
void* create_checked(const PluginHostServices* s) {
  note("create");
  if (!services_ok(s)) return nullptr;
  g_services = s;
  return &g_instance_tag;
}
void* create_null(const PluginHostServices*) {
  note("create");
  return nullptr;
}
// Notes a different event when the handle is not the one create_checked returned, so a mix-up of
// instances shows in the log.
void destroy(void* instance) {
  note(instance == &g_instance_tag ? "destroy" : "destroy-other");
  g_services = nullptr;
}
bool startup_true(DCRuntime*) {
  note("startup");
  return true;
}
bool startup_false(DCRuntime*) {
  note("startup");
  return false;
}
void shutdown(DCRuntime*) { note("shutdown"); }

// Modem kind: the first 0x100 bytes of the range are ours.
bool modem_accepts(void*, std::uint32_t address) {
  // Dropping the top three bits makes the mirrors equal: 0xA0600010 and 0x00600010 both become
  // 0x00600010.
  const std::uint32_t phys = address & 0x1FFFFFFFu;
  return phys >= 0x00600000u && phys < 0x00600100u;
}
// The answer depends on the address, so a wrong address shows up as a wrong value: offset 0x01
// gives 0x5A ^ 0x01 = 0x5B.
bool modem_read8(void*, std::uint32_t address, std::uint8_t* out) {
  ++g_reads;
  *out = static_cast<std::uint8_t>(0x5A ^ (address & 0xFF));
  return true;
}
// A write lands in guest RAM through the services and raises an interrupt.
bool modem_write8(void*, std::uint32_t address, std::uint8_t value) {
  // Without services there is nowhere to store the byte, so the write is reported as not handled.
  if (!g_services) return false;
  g_services->write8(g_services->context, 0x8C001000u + (address & 0xFF), value);
  g_services->raise_interrupt(g_services->context, 0, 0x8);
  return true;
}
// Puts the tick count and the elapsed argument into one guest word as a sum: the second tick with
// elapsed 0 stores 2.
void modem_tick(void*, std::uint64_t elapsed) {
  ++g_ticks;
  if (g_services) g_services->write32(g_services->context, 0x8C001100u, g_ticks + static_cast<unsigned>(elapsed));
}
bool v1_accepts(std::uint32_t address) { return (address & 0x1FFFFFFFu) < 0x00600100u; }
// A fixed value, whatever the address, that cannot be confused with the built-in modem's answers
// in the tests.
bool v1_read8(DCRuntime*, std::uint32_t, std::uint8_t* out) {
  ++g_reads;
  *out = 0xA1;
  return true;
}
void v1_tick(DCRuntime*) { ++g_ticks; }

// Maple kind: one register answered, the rest left to the built-in bus.
std::uint32_t g_maple_reg = 0;
// Compares the address as it comes, without masking, so the host has to pass the register in this
// exact form.
bool maple_accepts(void*, std::uint32_t address) { return address == 0x005F6C04u; }
bool maple_read32(void*, std::uint32_t, std::uint32_t* out) {
  *out = g_maple_reg;
  return true;
}
bool maple_write32(void*, std::uint32_t, std::uint32_t value) {
  // Inverting the upper half marks the value as having passed through here: 0x1234 reads back as
  // 0xFFFF1234.
  g_maple_reg = value ^ 0xFFFF0000u;
  return true;
}
MapleControllerStateV2 g_pad{};
void maple_set_state(void*, const MapleControllerStateV2* s) { g_pad = *s; }
// The caller must fill in struct_size before the call. The copy then replaces it with the size
// from the last state set, or with zero if none was set.
bool maple_get_state(void*, MapleControllerStateV2* out) {
  if (out->struct_size < 16) return false;
  *out = g_pad;
  return true;
}
// The null slots are calls this plug-in does not offer; they let the tests see how the host
// handles a missing one.
const MapleControlV2 kMapleV2 = {0x20000,         64,      nullptr,         nullptr, nullptr,
                                 maple_set_state, nullptr, maple_get_state, nullptr};

// Disc kind: a fake two-track disc whose byte b of logical sector f reads
// (f * 7 + b) & 0xFF.
// A map whose name holds "tracks-N" makes the disc report N tracks, every
// one beyond the second a copy of it.
std::uint32_t g_track_count = 2;
// The track count is set before the path is judged, so a rejected map changes it too. A null path
// gives two tracks and is rejected.
bool gd_load_map(void*, const char* path) {
  note("load_disc_map");
  const char* n = path ? std::strstr(path, "tracks-") : nullptr;
  // The 7 skips "tracks-", and parsing stops at the first non-digit: "tracks-12.map" gives 12. No
  // digits at all give 0.
  g_track_count = n ? static_cast<std::uint32_t>(std::strtoul(n + 7, nullptr, 10)) : 2;
  if (path && !std::strstr(path, "reject")) return true;
  // the reason goes where the real drive puts it: a line through the host
  if (g_services && g_services->log)
    g_services->log(g_services->context, 1, "gdrom", "disc map rejected: test says no");
  return false;
}
const char* gd_image_path(void*) { return "fake-image.bin"; }
bool gd_media(void*, GDROMMediaInfoV1* out) {
  out->track_count = g_track_count;
  out->boot_track_index = 0;
  out->boot_fad = 150;
  out->logical_sector_size = 2048;
  out->session_count = 1;
  out->image_bytes = 123456;
  return true;
}
bool gd_track(void*, std::uint32_t index, GDROMTrackInfoV1* out) {
  if (index >= g_track_count) return false;
  out->session = 1;
  // Taken from the index before it is clamped, so index 4 is numbered 5 while its other fields are
  // those of the second track.
  out->number = index + 1;
  if (index > 1) index = 1;
  out->mode = index == 0 ? 1 : 0;
  out->start_fad = index == 0 ? 150 : 5000;
  out->end_fad = index == 0 ? 4999 : 6000;
  // The first track fills FADs 150 to 4999, which is 4850 sectors of 2048 bytes in front of the
  // second.
  out->file_base = index == 0 ? 0 : 4850ull * 2048;
  out->sector_size = index == 0 ? 2048 : 2352;
  out->user_offset = 0;
  out->user_size = index == 0 ? 2048 : 2352;
  return true;
}
// Computes the data instead of storing it: FAD 150, offset 0 gives 150 * 7 = 1050, whose low byte
// is 0x1A. A read may run across sectors but must start inside the first one and fit the buffer,
// otherwise nothing is written.
bool gd_read(void*, std::uint32_t fad, std::uint32_t offset, std::uint32_t bytes, std::uint8_t* dst,
             std::uint64_t dst_len) {
  if (bytes > dst_len || offset >= 2048) return false;
  if (bytes > g_max_read) g_max_read = bytes;
  for (std::uint32_t i = 0; i < bytes; ++i) {
    // Widened to 64 bits so that the sum cannot wrap. With offset 2047, the second byte has
    // position 2048, which is byte 0 of the next sector.
    const std::uint64_t pos = offset + static_cast<std::uint64_t>(i);
    const std::uint64_t f = fad + pos / 2048;
    dst[i] = static_cast<std::uint8_t>(f * 7 + pos % 2048);
  }
  return true;
}
bool gd_toc(void*, std::uint32_t area, std::uint32_t* out, std::uint64_t words) {
  // Each word encodes its index and the area: word 3 of area 1 is 0x1004.
  for (std::uint64_t i = 0; i < words; ++i) out[i] = 0x1000u + static_cast<std::uint32_t>(i) + area;
  return true;
}
const GDROMControlV1 kGdV1 = {0x10000, 104,     gd_load_map, gd_image_path, gd_media, gd_track, nullptr,
                              nullptr, nullptr, gd_read,     gd_toc,        nullptr,  nullptr,  nullptr};
// Too short to count as the command interface.
const GDROMControlV2 kGdV2Short = {0x20000, 80,      nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// A small command state of its own (MLV_TP_GD_PHASE2): requests, streamed
// transfers written through the services, and the DMA-end interrupt.
MLVGDROMCommandStateV2 g_cmd{80, 0xFFFFFFFFu, 2, 0, 0, {}, {}, 150, 0, 0, 0, 0, 0, 0};
// Counts accepted publishes; one refused for its size does not add to it.
unsigned g_publishes = 0;
bool gd_reset_cmd(void*, std::uint32_t fad) {
  // Same start values as the initializer above, with the given FAD in place of 150.
  g_cmd = MLVGDROMCommandStateV2{80, 0xFFFFFFFFu, 2, 0, 0, {}, {}, fad, 0, 0, 0, 0, 0, 0};
  return true;
}
bool gd_request(void*, std::uint32_t command, const std::uint32_t* params, std::uint32_t* out_id) {
  // One request at a time: status must be back at 0. A finished transfer leaves it at 2, so an
  // abort, a reset or a published state has to come before the next request.
  if (g_cmd.status != 0) return false;
  const std::uint32_t id = g_cmd.next_request_id;
  g_cmd.next_request_id = id + 1;
  g_cmd.request_id = id;
  g_cmd.command = command;
  // Copies the full parameter array, so the caller must supply that many words even for a command
  // that uses fewer.
  std::memcpy(g_cmd.params, params, sizeof g_cmd.params);
  std::memset(g_cmd.result, 0, sizeof g_cmd.result);
  g_cmd.status = 1;
  *out_id = id;
  return true;
}
bool gd_get_cmd(void*, MLVGDROMCommandStateV2* out) {
  *out = g_cmd;
  return true;
}
// Replaces the whole command state with the host's record, including the request ids and any
// transfer position.
bool gd_publish(void*, const MLVGDROMCommandStateV2* s, bool delegated) {
  if (s->struct_size < 80) return false;
  g_cmd = *s;
  ++g_publishes;
#if defined(MLV_TP_GD_PHASE3)
  notef("publish delegated=%d", delegated ? 1 : 0);
#endif
  return true;
}
// Sets up a transfer without moving data. Three sectors give 6144 bytes remaining, status 3 and
// result[3] = 1; zero sectors finish at once with status 2.
bool gd_begin_multi(void*, std::uint32_t fad, std::uint32_t sectors) {
  g_cmd.multi_fad = fad;
  g_cmd.multi_offset = 0;
  g_cmd.multi_remaining = g_cmd.multi_total = sectors * 2048;
  g_cmd.status = sectors ? 3 : 2;
  g_cmd.result[3] = sectors ? 1 : 0;
  return true;
}
bool gd_multi(void*, std::uint32_t dest, std::uint32_t bytes, bool dma) {
  // A piece larger than the remainder is refused as a whole, before a byte is written.
  if (!g_services || bytes > g_cmd.multi_remaining) return false;
  for (std::uint32_t i = 0; i < bytes; ++i) {
    const std::uint64_t pos = g_cmd.multi_offset + static_cast<std::uint64_t>(i);
    g_services->write8(g_services->context, dest + i,
                       static_cast<std::uint8_t>((g_cmd.multi_fad + pos / 2048) * 7 + pos % 2048));
  }
  // The position advances after the loop, because the bytes are computed from the old one. From
  // FAD 200, offset 0, a piece of 3000 bytes ends at FAD 201, offset 952.
  const std::uint64_t off = g_cmd.multi_offset + static_cast<std::uint64_t>(bytes);
  g_cmd.multi_fad += static_cast<std::uint32_t>(off / 2048);
  g_cmd.multi_offset = static_cast<std::uint32_t>(off % 2048);
  g_cmd.multi_remaining -= bytes;
  g_cmd.result[2] = g_cmd.multi_total - g_cmd.multi_remaining;
  g_cmd.result[3] = g_cmd.multi_remaining ? 1 : 0;
  if (g_cmd.multi_remaining == 0) g_cmd.status = 2;
  // Raised once the data is in guest memory, and for each DMA piece, not just the last.
  if (dma) g_services->raise_interrupt(g_services->context, 0, 0x4000);
  return true;
}
// Status 0 is what gd_request needs, so a new request can follow directly.
bool gd_abort(void*) {
  g_cmd.multi_remaining = 0;
  g_cmd.status = 0;
  return true;
}
bool gd_set_callback(void*, std::uint32_t cb, std::uint32_t arg) {
  g_cmd.callback = cb;
  g_cmd.callback_arg = arg;
  return true;
}
bool gd_dma_ack(void*) {
  // Takes back the bit that gd_multi raises for DMA.
  if (g_services) g_services->clear_interrupt(g_services->context, 0, 0x4000);
  return true;
}
// The declared size of 88 is what sets this table apart from the 80 of the short one.
const GDROMControlV2 kGdV2 = {0x20000,        88,       gd_reset_cmd, gd_request,      gd_get_cmd, gd_publish,
                              gd_begin_multi, gd_multi, gd_abort,     gd_set_callback, gd_dma_ack, nullptr};

// A scripted CD-DA player (MLV_TP_GD_PHASE3): every call is noted; track n
// plays FADs 1000n to 1000n + 9; its analysis record carries counters past
// 32 bits, and an advance moves the analysis without the host seeing it
// until its next full pull. Mixed frames count up: left k, right -k.
MLVGDROMCDDAStateV3 g_cdda{176};
// Starts at 1 so that the first frame is not silence. cd_reset leaves it alone, so the numbering
// runs on across resets and calls.
std::int16_t g_next_frame = 1;
bool g_cdda_advance_fails = false;
bool cd_reset(void*, std::uint32_t fad) {
  notef("cdda_reset %u", fad);
  g_cdda = MLVGDROMCDDAStateV3{176};
  g_cdda.current_fad = fad;
  return true;
}
// The counters get different values, 11 to 22, so that a host that mixes up two fields is caught.
// The two 64-bit ones exceed 32 bits: 0x100000005 would shrink to 5 if cut.
void cd_start(std::uint32_t start, std::uint32_t end, std::uint32_t repeat, std::uint8_t sector_mode) {
  g_cdda.playing = 1;
  g_cdda.paused = g_cdda.ended = 0;
  g_cdda.sector_mode = sector_mode;
  g_cdda.raw = 1;
  g_cdda.start_fad = start;
  g_cdda.end_fad = end;
  g_cdda.repeat = repeat;
  g_cdda.current_fad = start;
  g_cdda.loaded_fad = start;
  g_cdda.source_track = 2;
  g_cdda.encoding = 2;
  g_cdda.byte_order = 2;
  g_cdda.sectors_loaded = 11;
  g_cdda.frames_mixed = 12;
  g_cdda.frames_nonzero = 13;
  g_cdda.read_failures = 14;
  g_cdda.unmapped_reads = 15;
  g_cdda.encoding_checks = 0x100000005ull;
  g_cdda.raw_delta = 16;
  g_cdda.yb_delta = 17;
  g_cdda.encoding_transitions = 18;
  g_cdda.sync_prefix_repairs = 19;
  g_cdda.impulse_repairs = 20;
  g_cdda.byte_order_sectors = 0x100000007ull;
  g_cdda.le_delta = 21;
  g_cdda.be_delta = 22;
}
bool cd_play_tracks(void*, std::uint32_t first, std::uint32_t last, std::uint32_t repeat) {
  notef("cdda_play_tracks %u %u %u", first, last, repeat);
  // Tracks 1 to 9 in rising order. The call is already in the log when it is refused.
  if (first == 0 || last < first || last > 9) return false;
  // The end is one past the last FAD: tracks 2 to 3 play 2000 up to, but not including, 3010.
  cd_start(1000 * first, 1000 * last + 10, repeat, 0);
  return true;
}
bool cd_play_sectors(void*, std::uint32_t start, std::uint32_t end, std::uint32_t repeat) {
  notef("cdda_play_sectors %u %u %u", start, end, repeat);
  cd_start(start, end, repeat, 1);
  return true;
}
bool cd_pause(void*) {
  note("cdda_pause");
  // Pausing has an effect only while playing; a stopped player stays unpaused.
  g_cdda.paused = g_cdda.playing;
  return true;
}
bool cd_release(void*) {
  note("cdda_release");
  g_cdda.paused = 0;
  return true;
}
bool cd_stop(void*) {
  note("cdda_stop");
  g_cdda.playing = g_cdda.paused = g_cdda.ended = 0;
  return true;
}
bool cd_seek(void*, std::uint32_t fad) {
  notef("cdda_seek %u", fad);
  g_cdda.current_fad = fad;
  return true;
}
bool cd_advance(void*, std::uint32_t sectors) {
  notef("cdda_advance %u", sectors);
  // The failure comes after the note and before any change, so a test sees the attempt while the
  // position stays put.
  if (g_cdda_advance_fails) return false;
  g_cdda.ticks += sectors;
  g_cdda.current_fad += sectors;
  g_cdda.sectors_loaded += sectors;
  return true;
}
// Writes interleaved left and right samples, so frames must hold 2 * count values. Three first
// frames are 1, -1, 2, -2, 3, -3. It delivers the full count whatever the player's state, and
// free_running is merely noted.
std::uint32_t cd_mix(void*, std::int16_t* frames, std::uint32_t count, bool free_running) {
  notef("cdda_mix_frames %u free=%d", count, free_running ? 1 : 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    frames[2 * i] = g_next_frame;
    frames[2 * i + 1] = static_cast<std::int16_t>(-g_next_frame);
    ++g_next_frame;
  }
  return count;
}
bool cd_get_state(void*, MLVGDROMCDDAStateV3* out) {
  // Reads the size the caller filled in and logs it even when the record is then refused as too
  // small.
  notef("get_cdda_state_v3 size=%u", out->struct_size);
  if (out->struct_size < 176) return false;
  *out = g_cdda;
  return true;
}
const GDROMControlV3 kGdV3 = {0x30000, 96,      cd_reset,   cd_play_tracks, cd_play_sectors, cd_pause, cd_release,
                              cd_stop, cd_seek, cd_advance, cd_mix,         cd_get_state,    nullptr};

// Picks the table by name and accepts a requested version up to the table's own. The build variant
// decides which GD-ROM names are answered, while the Maple name is served in each of them.
const void* query(void*, const char* name, std::uint32_t version) {
  if (!name) return nullptr;
#if defined(MLV_TP_GD_NO_CONTROL)
  // The 10 characters of "mlv.gdrom." cover the v1, v2 and v3 names together.
  if (std::strncmp(name, "mlv.gdrom.", 10) == 0) return nullptr;
#endif
  if (std::strcmp(name, "mlv.gdrom.control.v1") == 0 && version <= 0x10000) return &kGdV1;
#if defined(MLV_TP_GD_PHASE2)
  if (std::strcmp(name, "mlv.gdrom.control.v2") == 0 && version <= 0x20000) return &kGdV2;
#else
  if (std::strcmp(name, "mlv.gdrom.control.v2") == 0 && version <= 0x20000) return &kGdV2Short;
#endif
#if defined(MLV_TP_GD_PHASE3)
  if (std::strcmp(name, "mlv.gdrom.control.v3") == 0 && version <= 0x30000) return &kGdV3;
#endif
  if (std::strcmp(name, "mlv.maple.control.v2") == 0 && version <= 0x20000) return &kMapleV2;
  return nullptr;
}

}  // namespace

// Test-only exports.
TP_EXPORT const PluginHostServices* mlv_test_services() { return g_services; }
TP_EXPORT unsigned mlv_test_ticks() { return g_ticks; }
TP_EXPORT unsigned mlv_test_reads() { return g_reads; }
TP_EXPORT unsigned mlv_test_max_read() { return g_max_read; }
TP_EXPORT unsigned mlv_test_publishes() { return g_publishes; }
// Hands out the live record, not a copy, so a test sees later changes through the same pointer.
TP_EXPORT const MLVGDROMCommandStateV2* mlv_test_command_state() { return &g_cmd; }
TP_EXPORT MLVGDROMCDDAStateV3* mlv_test_cdda_state() { return &g_cdda; }
TP_EXPORT void mlv_test_cdda_advance_fails(bool on) { g_cdda_advance_fails = on; }

#if defined(MLV_TP_V2)
// clang-format off
static const PluginDescriptorV2 kV2 = {MLV_TP_V2_ABI, MLV_TP_V2_SIZE, MLV_TP_KIND, 0,
                                       MLV_TP_NAME, "test-build", MLV_TP_CREATE, destroy,
                                       nullptr,
#if MLV_TP_KIND == 1
                                       modem_tick, modem_accepts, modem_read8, modem_write8,
                                       nullptr, nullptr,
#elif MLV_TP_KIND == 5
                                       nullptr, maple_accepts, nullptr, nullptr, maple_read32,
                                       maple_write32,
#else
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
#endif
                                       query};
// clang-format on
TP_EXPORT const PluginDescriptorV2* mlv_plugin_query_v2() {
  // Noted on each call, so the log shows when the host asked for the descriptor relative to
  // creation.
  note("query_v2");
  return &kV2;
}
#endif

#if defined(MLV_TP_V1)
static const PluginDescriptorV1 kV1 = {MLV_TP_V1_ABI, MLV_TP_V1_SIZE, MLV_TP_V1_KIND, 0,
                                       MLV_TP_NAME,   "test-build",   MLV_TP_STARTUP, shutdown,
                                       v1_tick,       v1_accepts,     v1_read8,       nullptr};
TP_EXPORT const PluginDescriptorV1* mlv_plugin_query_v1() {
  note("query_v1");
#if defined(MLV_TP_V1_NULL)
  // Models a library that has the export but no descriptor to give; the query is still in the log.
  return nullptr;
#else
  return &kV1;
#endif
}
#endif
