// Named control interfaces of ABI 2 plug-ins and the exchange records that
// cross them. A table begins with its version and size; every slot takes the
// plug-in instance first and may be null.
#pragma once
#include <cstddef>
#include <cstdint>

#include "mlv_plugin_abi.h"

namespace maltavane_generated {

// Each version is a separate interface with its own name, not a longer form of the one before.
// GDROMControlV2 and GDROMControlV3 repeat none of the V1 slots, and MapleControlV3 repeats none
// of V2, so a host that needs both sets of functions has to obtain both tables.
inline constexpr const char kGdromControlV1Name[] = "mlv.gdrom.control.v1";
inline constexpr const char kGdromControlV2Name[] = "mlv.gdrom.control.v2";
inline constexpr const char kGdromControlV3Name[] = "mlv.gdrom.control.v3";
inline constexpr const char kMapleControlV2Name[] = "mlv.maple.control.v2";
inline constexpr const char kMapleControlV3Name[] = "mlv.maple.control.v3";
// The version number sits in the upper 16 bits and the lower half is zero, so 0x20000 >> 16 gives
// 2.
constexpr std::uint32_t kControlVersion1 = 0x10000;
constexpr std::uint32_t kControlVersion2 = 0x20000;
constexpr std::uint32_t kControlVersion3 = 0x30000;

// --- Exchange records -------------------------------------------------------

struct MLVGDROMCommandStateV2 {
  // The record is twenty 32-bit words, 20 * 4 = 80 bytes. With no wider member there is no hidden
  // padding, so 32-bit and 64-bit builds agree on the layout.
  std::uint32_t struct_size;  // 80
  std::uint32_t request_id;
  std::uint32_t next_request_id;
  std::uint32_t status;
  std::uint32_t command;
  // request_command passes its parameters as a bare pointer without a count, so the type system
  // does not tie that array to these four words. Both sides have to agree on the length.
  std::uint32_t params[4];
  std::uint32_t result[4];
  std::uint32_t current_fad;
  std::uint32_t multi_fad;
  std::uint32_t multi_remaining;
  std::uint32_t multi_total;
  std::uint32_t multi_offset;
  // This is a 32-bit value, the same width as the argument of set_callback. It cannot hold a host
  // function pointer, which takes eight bytes in the tables below.
  std::uint32_t callback;
  std::uint32_t callback_arg;
};

// Snapshot filled by get_stats_v2. The two 32-bit words in front bring the first counter to offset
// 8, where a 64-bit value is aligned without padding.
struct MLVGDROMStatsV2 {
  std::uint32_t struct_size;  // 128
  std::uint32_t phase;
  // Fifteen counters follow the 8-byte head: 8 + 15 * 8 = 128. Their order is part of the binary
  // layout, and the asserts below pin just the first and the last, so a swap in between would
  // still compile and mislabel the numbers.
  std::uint64_t maps, reads, read_sectors, read_bytes, toc_builds, session_queries, commands, command_publishes,
      multi_begins, transfers, dma_transfers, pio_transfers, dma_irqs, dma_acks, delegated;
};

// Covers the cdda side apart from MLVGDROMStatsV2, which keeps its size and offsets as a result.
// Callers read the two records through different tables.
struct MLVGDROMStatsV3 {
  std::uint32_t struct_size;  // 96
  std::uint32_t phase;
  // Eleven counters after the 8-byte head: 8 + 11 * 8 = 96. As in the V2 record, the ones between
  // the first and the last have no offset check.
  std::uint64_t cdda_plays, cdda_pauses, cdda_releases, cdda_stops, cdda_ticks, cdda_completions, cdda_sectors_loaded,
      cdda_frames_mixed, cdda_frames_nonzero, cdda_read_failures, cdda_unmapped_reads;
};

// Snapshot filled by get_cdda_state_v3. It is laid out by member width: a size word, byte flags,
// 32-bit words, then 64-bit counters, which leaves one gap to fill by hand.
struct MLVGDROMCDDAStateV3 {
  std::uint32_t struct_size;  // 176
  // The flags are one-byte integers rather than bool, because C++ leaves the size of bool to the
  // implementation and this record crosses a binary boundary.
  std::uint8_t playing;
  std::uint8_t paused;
  std::uint8_t ended;
  std::uint8_t sector_mode;
  std::uint8_t raw;
  // Five flags fill offsets 4 to 8, and these three bytes carry the record on to offset 12, where
  // a 32-bit member is aligned. The compiler would insert the same gap, but naming it keeps the
  // layout visible.
  std::uint8_t pad[3];
  std::uint32_t start_fad;
  std::uint32_t end_fad;
  std::uint32_t repeat;
  std::uint32_t current_fad;
  std::uint32_t loaded_fad;
  std::uint32_t frame_index;
  std::uint32_t source_track;
  std::uint32_t encoding;
  std::uint32_t byte_order;
  // Nine 32-bit words from offset 12 end at 48, a multiple of 8, so the sixteen 64-bit counters
  // need no padding: 48 + 16 * 8 = 176.
  std::uint64_t ticks;
  std::uint64_t completions;
  std::uint64_t sectors_loaded;
  std::uint64_t frames_mixed;
  std::uint64_t frames_nonzero;
  std::uint64_t read_failures;
  std::uint64_t unmapped_reads;
  std::uint64_t encoding_checks;
  std::uint64_t raw_delta;
  std::uint64_t yb_delta;
  std::uint64_t encoding_transitions;
  std::uint64_t sync_prefix_repairs;
  std::uint64_t impulse_repairs;
  std::uint64_t byte_order_sectors;
  std::uint64_t le_delta;
  std::uint64_t be_delta;
};

// Filled by get_media_info. Six 32-bit words end at offset 24, which leaves the 64-bit image_bytes
// aligned.
struct GDROMMediaInfoV1 {
  std::uint32_t struct_size;  // 32
  std::uint32_t track_count;
  std::uint32_t boot_track_index;
  std::uint32_t boot_fad;
  std::uint32_t logical_sector_size;
  std::uint32_t session_count;
  std::uint64_t image_bytes;
};

// One record serves three lookups, get_track, find_track_by_fad and find_track_by_number, so a
// caller can handle the result the same way however the track was found.
struct GDROMTrackInfoV1 {
  std::uint32_t struct_size;  // 48
  std::uint32_t session;
  std::uint32_t number;
  std::uint32_t mode;
  std::uint32_t start_fad;
  std::uint32_t end_fad;
  // Six 32-bit words precede this member, which puts it at offset 24. Adding or removing a single
  // word ahead of it would misalign it and shift the rest of the record.
  std::uint64_t file_base;
  std::uint32_t sector_size;
  std::uint32_t user_offset;
  std::uint32_t user_size;
  // The members before this end at offset 44, but the 64-bit file_base makes the record round up
  // to a multiple of 8. This word names the four tail bytes that would otherwise be hidden
  // padding.
  std::uint32_t pad;
};

// Filled by get_session. Six 32-bit words give 24 bytes with no padding.
struct GDROMSessionInfoV1 {
  std::uint32_t struct_size;  // 24
  std::uint32_t id;
  std::uint32_t first_track;
  std::uint32_t last_track;
  std::uint32_t start_fad;
  std::uint32_t end_fad;
};

// Used in both directions: the set slots take it as const input and the get slots fill it. It is
// also embedded in MaplePortStateV3, so changing its size would move the members that follow it
// there.
struct MapleControllerStateV2 {
  std::uint32_t struct_size;  // 16
  std::uint8_t present;
  std::uint8_t connected;
  std::uint16_t buttons;
  std::uint8_t ltrig;
  std::uint8_t rtrig;
  // Sticks are signed, -128 to 127 with 0 in the middle, while the triggers above are unsigned, 0
  // to 255.
  std::int8_t joy_x;
  std::int8_t joy_y;
  std::int8_t joy2_x;
  std::int8_t joy2_y;
  // Fills offsets 14 and 15, so that the record ends on a 4-byte boundary with no hidden bytes.
  std::uint16_t reserved;
};

// The size is given as a minimum here, unlike in the other records, so a reader should test
// struct_size for at least 40 and not for equality.
struct MaplePortStateV3 {
  std::uint32_t struct_size;  // at least 40
  std::uint32_t port;
  // The nested record keeps its own struct_size at offset 8, separate from the outer one at offset
  // 0. The two hold different sizes, 16 against 40 or more.
  MapleControllerStateV2 controller;
  std::uint32_t slot1_device;
  std::uint32_t slot2_device;
  std::uint32_t host_device_index;
  // This is not alignment filler. The widest member here is 4 bytes, so without it the record
  // would simply end at 36 and fail the size check.
  std::uint32_t pad;
};

// --- Control tables -----------------------------------------------------------

struct GDROMControlV1 {
  // An 8-byte head and twelve pointers make 8 + 12 * 8 = 104 bytes. That sum holds for 8-byte
  // pointers, so the layout checks stop a 32-bit build from compiling.
  std::uint32_t abi_version;  // 0x10000
  std::uint32_t struct_size;  // 104
  bool (*load_disc_map)(void* instance, const char* path);
  const char* (*image_path)(void* instance);
  bool (*get_media_info)(void* instance, GDROMMediaInfoV1* out);
  // Takes an index, where find_track_by_number takes a track number. Both are plain 32-bit values,
  // so the compiler will not notice if one is passed for the other.
  bool (*get_track)(void* instance, std::uint32_t index, GDROMTrackInfoV1* out);
  bool (*find_track_by_fad)(void* instance, std::uint32_t fad, GDROMTrackInfoV1* out);
  bool (*find_track_by_number)(void* instance, std::uint32_t number, GDROMTrackInfoV1* out);
  bool (*get_session)(void* instance, std::uint32_t index, GDROMSessionInfoV1* out);
  // The amount wanted and the room in dst are separate arguments, so a plug-in can compare them
  // before it writes, for instance when 4096 bytes are asked for with a dst_len of 2048.
  bool (*read_bytes)(void* instance, std::uint32_t fad, std::uint32_t offset, std::uint32_t bytes, std::uint8_t* dst,
                     std::uint64_t dst_len);
  // The capacity counts 32-bit elements of out, not bytes as in read_bytes: a 400-byte buffer is
  // 100 words.
  bool (*build_toc)(void* instance, std::uint32_t area, std::uint32_t* out, std::uint64_t words);
  void (*set_trace)(void* instance, bool on);
  bool (*trace_enabled)(void* instance);
  void (*print_stats)(void* instance);
};

struct GDROMControlV2 {
  // Ten pointers after the head: 8 + 10 * 8 = 88.
  std::uint32_t abi_version;  // 0x20000
  std::uint32_t struct_size;  // 88
  bool (*reset_command_state)(void* instance, std::uint32_t current_fad);
  // The return value reports success, so the new id comes back through out_request_id, in the same
  // width as request_id in the state record.
  bool (*request_command)(void* instance, std::uint32_t command, const std::uint32_t* params,
                          std::uint32_t* out_request_id);
  bool (*get_command_state)(void* instance, MLVGDROMCommandStateV2* out);
  // The delegated flag travels as an argument because MLVGDROMCommandStateV2 has no member for it.
  bool (*publish_command_state)(void* instance, const MLVGDROMCommandStateV2* state, bool delegated);
  // Sets the position and the length for the multi_transfer calls that follow, so it has to come
  // first. The length is in sectors here and in bytes there.
  bool (*begin_multi)(void* instance, std::uint32_t fad, std::uint32_t sectors);
  // No fad is passed, so the source position can come only from what the instance remembers.
  // guest_destination is a 32-bit guest address, not a host pointer.
  bool (*multi_transfer)(void* instance, std::uint32_t guest_destination, std::uint32_t bytes, bool dma);
  bool (*abort_multi)(void* instance);
  bool (*set_callback)(void* instance, std::uint32_t callback, std::uint32_t callback_arg);
  bool (*dma_end_ack)(void* instance);
  bool (*get_stats_v2)(void* instance, MLVGDROMStatsV2* out);
};

struct GDROMControlV3 {
  // Eleven pointers after the head: 8 + 11 * 8 = 96.
  std::uint32_t abi_version;  // 0x30000
  std::uint32_t struct_size;  // 96
  bool (*cdda_reset)(void* instance, std::uint32_t fad);
  // This slot and cdda_play_sectors have the same signature, so filling a table with the two
  // exchanged would compile and treat track numbers as disc positions. Check the slot order when
  // building the table.
  bool (*cdda_play_tracks)(void* instance, std::uint32_t first_track, std::uint32_t last_track, std::uint32_t repeat);
  bool (*cdda_play_sectors)(void* instance, std::uint32_t start_fad, std::uint32_t end_fad, std::uint32_t repeat);
  bool (*cdda_pause)(void* instance);
  bool (*cdda_release)(void* instance);
  bool (*cdda_stop)(void* instance);
  bool (*cdda_seek)(void* instance, std::uint32_t fad);
  bool (*cdda_advance)(void* instance, std::uint32_t sectors);
  // The count is in frames, while cdda_advance counts sectors; a CD audio sector holds 588 stereo
  // frames of 16-bit samples. There is no capacity argument, so the caller must provide room for
  // count frames.
  std::uint32_t (*cdda_mix_frames)(void* instance, std::int16_t* frames, std::uint32_t count, bool free_running);
  bool (*get_cdda_state_v3)(void* instance, MLVGDROMCDDAStateV3* out);
  bool (*get_stats_v3)(void* instance, MLVGDROMStatsV3* out);
};

struct MapleControlV2 {
  // Seven pointers after the head: 8 + 7 * 8 = 64. None of these slots takes a port; addressing by
  // port comes with MapleControlV3.
  std::uint32_t abi_version;  // 0x20000
  std::uint32_t struct_size;  // 64
  bool (*load_controller_profile)(void* instance, const char* path);
  void (*enable_host_input)(void* instance, bool on);
  void (*set_controller_present)(void* instance, bool present);
  void (*set_controller_state)(void* instance, const MapleControllerStateV2* state);
  void (*poll_host)(void* instance);
  bool (*get_controller_state)(void* instance, MapleControllerStateV2* out);
  void (*print_stats)(void* instance);
};

struct MapleControlV3 {
  // Eight pointers after the head: 8 + 8 * 8 = 72.
  std::uint32_t abi_version;  // 0x30000
  std::uint32_t struct_size;  // 72
  void (*set_trace)(void* instance, bool on);
  bool (*trace_enabled)(void* instance);
  bool (*set_port_state)(void* instance, std::uint32_t port, const MapleControllerStateV2* state);
  bool (*get_port_state)(void* instance, std::uint32_t port, MapleControllerStateV2* out);
  bool (*set_slot_device)(void* instance, std::uint32_t port, std::uint32_t slot, std::uint32_t device);
  // Unlike set_slot_device, this has no separate success flag, so a failed lookup can show up only
  // as some device value.
  std::uint32_t (*get_slot_device)(void* instance, std::uint32_t port, std::uint32_t slot);
  // Returns the controller state together with both slot devices and the host device index, which
  // get_port_state leaves out.
  bool (*get_port_state_ex)(void* instance, std::uint32_t port, MaplePortStateV3* out);
  void (*print_tree)(void* instance);
};

// --- Layout checks --------------------------------------------------------------

static_assert(sizeof(MLVGDROMCommandStateV2) == 80);
// Host and plug-in may be built apart, and a shifted member would make one side read the wrong
// bytes without an error. The offsets are checked as well as the size, because swapping two
// members of equal width leaves the size unchanged.
static_assert(offsetof(MLVGDROMCommandStateV2, request_id) == 4);
static_assert(offsetof(MLVGDROMCommandStateV2, next_request_id) == 8);
static_assert(offsetof(MLVGDROMCommandStateV2, status) == 12);
static_assert(offsetof(MLVGDROMCommandStateV2, command) == 16);
static_assert(offsetof(MLVGDROMCommandStateV2, params) == 20);
// Four parameter words from offset 20 end here: 20 + 4 * 4 = 36.
static_assert(offsetof(MLVGDROMCommandStateV2, result) == 36);
static_assert(offsetof(MLVGDROMCommandStateV2, current_fad) == 52);
static_assert(offsetof(MLVGDROMCommandStateV2, multi_fad) == 56);
static_assert(offsetof(MLVGDROMCommandStateV2, multi_remaining) == 60);
static_assert(offsetof(MLVGDROMCommandStateV2, multi_total) == 64);
static_assert(offsetof(MLVGDROMCommandStateV2, multi_offset) == 68);
static_assert(offsetof(MLVGDROMCommandStateV2, callback) == 72);
static_assert(offsetof(MLVGDROMCommandStateV2, callback_arg) == 76);

static_assert(sizeof(MLVGDROMStatsV2) == 128);
static_assert(offsetof(MLVGDROMStatsV2, phase) == 4);
static_assert(offsetof(MLVGDROMStatsV2, maps) == 8);
// The fifteenth counter: 8 + 14 * 8 = 120.
static_assert(offsetof(MLVGDROMStatsV2, delegated) == 120);

static_assert(sizeof(MLVGDROMStatsV3) == 96);
static_assert(offsetof(MLVGDROMStatsV3, phase) == 4);
static_assert(offsetof(MLVGDROMStatsV3, cdda_plays) == 8);
static_assert(offsetof(MLVGDROMStatsV3, cdda_unmapped_reads) == 88);

static_assert(sizeof(MLVGDROMCDDAStateV3) == 176);
static_assert(offsetof(MLVGDROMCDDAStateV3, playing) == 4);
static_assert(offsetof(MLVGDROMCDDAStateV3, paused) == 5);
static_assert(offsetof(MLVGDROMCDDAStateV3, ended) == 6);
static_assert(offsetof(MLVGDROMCDDAStateV3, sector_mode) == 7);
static_assert(offsetof(MLVGDROMCDDAStateV3, raw) == 8);
// Offset 12 rather than 9, because of the three pad bytes after raw.
static_assert(offsetof(MLVGDROMCDDAStateV3, start_fad) == 12);
static_assert(offsetof(MLVGDROMCDDAStateV3, end_fad) == 16);
static_assert(offsetof(MLVGDROMCDDAStateV3, repeat) == 20);
static_assert(offsetof(MLVGDROMCDDAStateV3, current_fad) == 24);
static_assert(offsetof(MLVGDROMCDDAStateV3, loaded_fad) == 28);
static_assert(offsetof(MLVGDROMCDDAStateV3, frame_index) == 32);
static_assert(offsetof(MLVGDROMCDDAStateV3, source_track) == 36);
static_assert(offsetof(MLVGDROMCDDAStateV3, encoding) == 40);
static_assert(offsetof(MLVGDROMCDDAStateV3, byte_order) == 44);
static_assert(offsetof(MLVGDROMCDDAStateV3, ticks) == 48);
static_assert(offsetof(MLVGDROMCDDAStateV3, completions) == 56);
static_assert(offsetof(MLVGDROMCDDAStateV3, sectors_loaded) == 64);
static_assert(offsetof(MLVGDROMCDDAStateV3, frames_mixed) == 72);
static_assert(offsetof(MLVGDROMCDDAStateV3, frames_nonzero) == 80);
static_assert(offsetof(MLVGDROMCDDAStateV3, read_failures) == 88);
static_assert(offsetof(MLVGDROMCDDAStateV3, unmapped_reads) == 96);
static_assert(offsetof(MLVGDROMCDDAStateV3, encoding_checks) == 104);
static_assert(offsetof(MLVGDROMCDDAStateV3, raw_delta) == 112);
static_assert(offsetof(MLVGDROMCDDAStateV3, yb_delta) == 120);
static_assert(offsetof(MLVGDROMCDDAStateV3, encoding_transitions) == 128);
static_assert(offsetof(MLVGDROMCDDAStateV3, sync_prefix_repairs) == 136);
static_assert(offsetof(MLVGDROMCDDAStateV3, impulse_repairs) == 144);
static_assert(offsetof(MLVGDROMCDDAStateV3, byte_order_sectors) == 152);
static_assert(offsetof(MLVGDROMCDDAStateV3, le_delta) == 160);
// The sixteenth counter: 48 + 15 * 8 = 168.
static_assert(offsetof(MLVGDROMCDDAStateV3, be_delta) == 168);

static_assert(sizeof(GDROMMediaInfoV1) == 32);
static_assert(offsetof(GDROMMediaInfoV1, track_count) == 4);
static_assert(offsetof(GDROMMediaInfoV1, boot_track_index) == 8);
static_assert(offsetof(GDROMMediaInfoV1, boot_fad) == 12);
static_assert(offsetof(GDROMMediaInfoV1, logical_sector_size) == 16);
static_assert(offsetof(GDROMMediaInfoV1, session_count) == 20);
static_assert(offsetof(GDROMMediaInfoV1, image_bytes) == 24);

static_assert(sizeof(GDROMTrackInfoV1) == 48);
static_assert(offsetof(GDROMTrackInfoV1, session) == 4);
static_assert(offsetof(GDROMTrackInfoV1, number) == 8);
static_assert(offsetof(GDROMTrackInfoV1, mode) == 12);
static_assert(offsetof(GDROMTrackInfoV1, start_fad) == 16);
static_assert(offsetof(GDROMTrackInfoV1, end_fad) == 20);
static_assert(offsetof(GDROMTrackInfoV1, file_base) == 24);
static_assert(offsetof(GDROMTrackInfoV1, sector_size) == 32);
static_assert(offsetof(GDROMTrackInfoV1, user_offset) == 36);
static_assert(offsetof(GDROMTrackInfoV1, user_size) == 40);
static_assert(offsetof(GDROMTrackInfoV1, pad) == 44);

static_assert(sizeof(GDROMSessionInfoV1) == 24);
static_assert(offsetof(GDROMSessionInfoV1, id) == 4);
static_assert(offsetof(GDROMSessionInfoV1, first_track) == 8);
static_assert(offsetof(GDROMSessionInfoV1, last_track) == 12);
static_assert(offsetof(GDROMSessionInfoV1, start_fad) == 16);
static_assert(offsetof(GDROMSessionInfoV1, end_fad) == 20);

static_assert(sizeof(MapleControllerStateV2) == 16);
static_assert(offsetof(MapleControllerStateV2, present) == 4);
static_assert(offsetof(MapleControllerStateV2, connected) == 5);
static_assert(offsetof(MapleControllerStateV2, buttons) == 6);
static_assert(offsetof(MapleControllerStateV2, ltrig) == 8);
static_assert(offsetof(MapleControllerStateV2, rtrig) == 9);
static_assert(offsetof(MapleControllerStateV2, joy_x) == 10);
static_assert(offsetof(MapleControllerStateV2, joy_y) == 11);
static_assert(offsetof(MapleControllerStateV2, joy2_x) == 12);
static_assert(offsetof(MapleControllerStateV2, joy2_y) == 13);
static_assert(offsetof(MapleControllerStateV2, reserved) == 14);

static_assert(sizeof(MaplePortStateV3) == 40);
static_assert(offsetof(MaplePortStateV3, port) == 4);
static_assert(offsetof(MaplePortStateV3, controller) == 8);
// The embedded controller record takes 16 bytes from offset 8, so the next member starts at 24.
static_assert(offsetof(MaplePortStateV3, slot1_device) == 24);
static_assert(offsetof(MaplePortStateV3, slot2_device) == 28);
static_assert(offsetof(MaplePortStateV3, host_device_index) == 32);

static_assert(sizeof(GDROMControlV1) == 104);
static_assert(offsetof(GDROMControlV1, load_disc_map) == 0x08);
static_assert(offsetof(GDROMControlV1, image_path) == 0x10);
static_assert(offsetof(GDROMControlV1, get_media_info) == 0x18);
static_assert(offsetof(GDROMControlV1, get_track) == 0x20);
static_assert(offsetof(GDROMControlV1, find_track_by_fad) == 0x28);
static_assert(offsetof(GDROMControlV1, find_track_by_number) == 0x30);
static_assert(offsetof(GDROMControlV1, get_session) == 0x38);
static_assert(offsetof(GDROMControlV1, read_bytes) == 0x40);
static_assert(offsetof(GDROMControlV1, build_toc) == 0x48);
static_assert(offsetof(GDROMControlV1, set_trace) == 0x50);
static_assert(offsetof(GDROMControlV1, trace_enabled) == 0x58);
// The twelfth slot: 0x08 + 11 * 8 = 0x60. Inserting a slot earlier in the table would move this
// one and break plug-ins built against the old order.
static_assert(offsetof(GDROMControlV1, print_stats) == 0x60);

static_assert(sizeof(GDROMControlV2) == 88);
static_assert(offsetof(GDROMControlV2, reset_command_state) == 0x08);
static_assert(offsetof(GDROMControlV2, request_command) == 0x10);
static_assert(offsetof(GDROMControlV2, get_command_state) == 0x18);
static_assert(offsetof(GDROMControlV2, publish_command_state) == 0x20);
static_assert(offsetof(GDROMControlV2, begin_multi) == 0x28);
static_assert(offsetof(GDROMControlV2, multi_transfer) == 0x30);
static_assert(offsetof(GDROMControlV2, abort_multi) == 0x38);
static_assert(offsetof(GDROMControlV2, set_callback) == 0x40);
static_assert(offsetof(GDROMControlV2, dma_end_ack) == 0x48);
static_assert(offsetof(GDROMControlV2, get_stats_v2) == 0x50);

static_assert(sizeof(GDROMControlV3) == 96);
static_assert(offsetof(GDROMControlV3, cdda_reset) == 0x08);
static_assert(offsetof(GDROMControlV3, cdda_play_tracks) == 0x10);
static_assert(offsetof(GDROMControlV3, cdda_play_sectors) == 0x18);
static_assert(offsetof(GDROMControlV3, cdda_pause) == 0x20);
static_assert(offsetof(GDROMControlV3, cdda_release) == 0x28);
static_assert(offsetof(GDROMControlV3, cdda_stop) == 0x30);
static_assert(offsetof(GDROMControlV3, cdda_seek) == 0x38);
static_assert(offsetof(GDROMControlV3, cdda_advance) == 0x40);
static_assert(offsetof(GDROMControlV3, cdda_mix_frames) == 0x48);
static_assert(offsetof(GDROMControlV3, get_cdda_state_v3) == 0x50);
static_assert(offsetof(GDROMControlV3, get_stats_v3) == 0x58);

static_assert(sizeof(MapleControlV2) == 64);
static_assert(offsetof(MapleControlV2, load_controller_profile) == 0x08);
static_assert(offsetof(MapleControlV2, enable_host_input) == 0x10);
static_assert(offsetof(MapleControlV2, set_controller_present) == 0x18);
static_assert(offsetof(MapleControlV2, set_controller_state) == 0x20);
static_assert(offsetof(MapleControlV2, poll_host) == 0x28);
static_assert(offsetof(MapleControlV2, get_controller_state) == 0x30);
static_assert(offsetof(MapleControlV2, print_stats) == 0x38);

static_assert(sizeof(MapleControlV3) == 72);
static_assert(offsetof(MapleControlV3, set_trace) == 0x08);
static_assert(offsetof(MapleControlV3, trace_enabled) == 0x10);
static_assert(offsetof(MapleControlV3, set_port_state) == 0x18);
static_assert(offsetof(MapleControlV3, get_port_state) == 0x20);
static_assert(offsetof(MapleControlV3, set_slot_device) == 0x28);
static_assert(offsetof(MapleControlV3, get_slot_device) == 0x30);
static_assert(offsetof(MapleControlV3, get_port_state_ex) == 0x38);
// The eighth slot: 0x08 + 7 * 8 = 0x40, which leaves the table ending at 72.
static_assert(offsetof(MapleControlV3, print_tree) == 0x40);

}  // namespace maltavane_generated
