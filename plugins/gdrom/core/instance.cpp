// The plug-in's frame and its media interface.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include "plugins/gdrom/core/gdrom_plugin.h"
#include "shared/devices/disc/toc.h"
#include "shared/devices/disc/user_data.h"

namespace mlv::gdplug {
namespace {

// Gives the host its way in and provides the helpers the other interfaces build on: the slot lock,
// logging, command reset and user-data reads. The host creates an instance through the descriptor,
// asks for a control table by name and version, and loads a disc map; until the instance is ready,
// media queries and reads answer false. Queries copy records out under the lock instead of handing
// out pointers into the track or session lists. The host services table is kept by pointer, so it
// must outlive the instance.
Instance* self(void* p) { return static_cast<Instance*>(p); }

// No slot lets an exception of its own reach the host: it answers false.
template <class F>
bool guarded(F&& f) {
  // A lock taken inside f is released by unwinding before the catch answers.
  try {
    return f();
  } catch (...) {
    return false;
  }
}

// The caller gets a copy, so its record stays valid when the track list changes later.
void fill_track(const GDDiscTrack& t, GDROMTrackInfoV1* out) {
  *out = GDROMTrackInfoV1{48,        t.session,   t.number,      t.mode,        t.start_fad,
                          t.end_fad, t.file_base, t.sector_size, t.user_offset, t.user_size,
                          0};
}

// This and the next five functions fill descriptor slots the drive does not serve. The reads
// answer false and leave their output untouched.
bool never(void*, std::uint32_t) { return false; }
bool never_read8(void*, std::uint32_t, std::uint8_t*) { return false; }
bool never_write8(void*, std::uint32_t, std::uint8_t) { return false; }
bool never_read32(void*, std::uint32_t, std::uint32_t*) { return false; }
bool never_write32(void*, std::uint32_t, std::uint32_t) { return false; }
void no_tick(void*, std::uint64_t) {}

bool v1_load_disc_map(void* p, const char* path) {
  if (!p) return false;
  return guarded([&] { return load_disc_map(*self(p), path); });
}

// The pointer belongs to the instance's string: it ends with the instance or when the path
// changes.
const char* v1_image_path(void* p) { return p ? self(p)->image_path.c_str() : nullptr; }

bool v1_get_media_info(void* p, GDROMMediaInfoV1* out) {
  if (!p || !out) return false;
  Instance& in = *self(p);
  SlotLock lk(in);
  // boot_track is an index into the track list, not a track number, so the list must not be empty
  // when it is used below.
  if (!lk.held() || !in.ready || in.tracks.empty()) return false;
  *out = GDROMMediaInfoV1{32,
                          static_cast<std::uint32_t>(in.tracks.size()),
                          in.boot_track,
                          in.tracks[in.boot_track].start_fad,
                          in.logical_sector_size,
                          static_cast<std::uint32_t>(in.sessions.size()),
                          in.image_bytes};
  return true;
}

// The index is a zero-based place in the track list; looking up by the disc's own track number is
// a separate slot.
bool v1_get_track(void* p, std::uint32_t index, GDROMTrackInfoV1* out) {
  if (!p || !out) return false;
  Instance& in = *self(p);
  SlotLock lk(in);
  if (!lk.held() || !in.ready || index >= in.tracks.size()) return false;
  fill_track(in.tracks[index], out);
  return true;
}

// Shared by the two lookups below: the first match in list order wins, and a miss leaves out
// untouched.
template <class Pred>
bool find_track(void* p, GDROMTrackInfoV1* out, Pred pred) {
  if (!p || !out) return false;
  Instance& in = *self(p);
  SlotLock lk(in);
  if (!lk.held() || !in.ready) return false;
  const auto it = std::find_if(in.tracks.begin(), in.tracks.end(), pred);
  if (it == in.tracks.end()) return false;
  fill_track(*it, out);
  return true;
}

bool v1_find_track_by_fad(void* p, std::uint32_t fad, GDROMTrackInfoV1* out) {
  return find_track(p, out, [fad](const GDDiscTrack& t) { return t.start_fad <= fad && fad <= t.end_fad; });
}

bool v1_find_track_by_number(void* p, std::uint32_t number, GDROMTrackInfoV1* out) {
  return find_track(p, out, [number](const GDDiscTrack& t) { return t.number == number; });
}

// The list is sorted by session id, so index 0 is the lowest id, whatever that id is.
bool v1_get_session(void* p, std::uint32_t index, GDROMSessionInfoV1* out) {
  if (!p || !out) return false;
  Instance& in = *self(p);
  return guarded([&] {
    SlotLock lk(in);
    if (!lk.held() || !in.ready || index >= in.sessions.size()) return false;
    const DiscSession& s = in.sessions[index];
    *out = GDROMSessionInfoV1{24, s.id, s.first_track, s.last_track, s.start_fad, s.end_fad};
    ++in.session_queries;
    trace(in, "SESSION idx=" + std::to_string(index) + " id=" + std::to_string(s.id) +
                  " tracks=" + std::to_string(s.first_track) + "-" + std::to_string(s.last_track) +
                  " fad=" + std::to_string(s.start_fad) + "-" + std::to_string(s.end_fad));
    return true;
  });
}

bool v1_read_bytes(void* p, std::uint32_t fad, std::uint32_t offset, std::uint32_t bytes, std::uint8_t* dst,
                   std::uint64_t dst_len) {
  if (!p) return false;
  Instance& in = *self(p);
  return guarded([&] {
    SlotLock lk(in);
    return lk.held() && read_user_data(in, fad, offset, bytes, dst, dst_len);
  });
}

// Picks a session for the area and lets the shared code fill the words. The caller's buffer must
// hold at least kTocWords words, which is checked before anything is written.
bool v1_build_toc(void* p, std::uint32_t area, std::uint32_t* words, std::uint64_t count) {
  if (!p || !words) return false;
  Instance& in = *self(p);
  return guarded([&] {
    SlotLock lk(in);
    if (!lk.held() || !in.ready || count < disc::kTocWords) return false;
    std::uint32_t session = 0;
    if (in.tracks.empty()) {
      // A ready instance without tracks yields a table of all ones and still succeeds; it is not
      // counted as a build.
      std::fill(words, words + disc::kTocWords, 0xFFFFFFFFu);
      return true;
    }
    // Area 0 means the lowest session and any other value the highest: with sessions 1 and 2, area
    // 0 gives 1 and area 1 gives 2. On a single-session disc both give the same one. Without a
    // session list the first track's session is used.
    if (in.sessions.empty())
      session = in.tracks.front().session;
    else
      session = area == 0 ? in.sessions.front().id : in.sessions.back().id;
    const disc::TocSummary sum = disc::build_toc_words(in.tracks, session, words);
    ++in.toc_builds;
    trace(in, "TOC area=" + std::to_string(area) + " session=" + std::to_string(session) +
                  " first=" + std::to_string(sum.first) + " last=" + std::to_string(sum.last));
    return true;
  });
}

void v1_set_trace(void* p, bool on) {
  if (p) self(p)->trace = on;
}

bool v1_trace_enabled(void* p) { return p && self(p)->trace; }

void v1_print_stats(void* p) {
  if (!p) return;
  const Instance& in = *self(p);
  try {
    // Slashes join related counts: reads are calls/sectors/bytes, and dma is transfers/raised
    // interrupts/acknowledgements. Building the text can throw, and the catch then drops the line,
    // as this slot has no result to report through.
    log(in, "stats ready=" + std::to_string(in.ready ? 1 : 0) + " phase=3 maps=" + std::to_string(in.maps) +
                " reads=" + std::to_string(in.reads) + "/" + std::to_string(in.read_sectors) + "/" +
                std::to_string(in.read_bytes) + " toc=" + std::to_string(in.toc_builds) +
                " sessions=" + std::to_string(in.session_queries) + " cmd=" + std::to_string(in.commands) + "/" +
                std::to_string(in.command_publishes) + " multi=" + std::to_string(in.multi_begins) + "/" +
                std::to_string(in.transfers) + " dma=" + std::to_string(in.dma_transfers) + "/" +
                std::to_string(in.dma_irqs) + "/" + std::to_string(in.dma_acks) +
                " pio=" + std::to_string(in.pio_transfers) + " delegated=" + std::to_string(in.delegated) +
                " cdda=play" + std::to_string(in.cdda_plays) + "/pause" + std::to_string(in.cdda_pauses) + "/rel" +
                std::to_string(in.cdda_releases) + "/stop" + std::to_string(in.cdda_stops) + "/ticks" +
                std::to_string(in.cdda.state.ticks) + "/pcm" + std::to_string(in.cdda.state.frames_mixed));
  } catch (...) {
  }
}

// Entries are matched by position and must keep the order of the GDROMControlV1 declaration.
const GDROMControlV1 kControlV1 = {
    0x10000,           0x68,           v1_load_disc_map,     v1_image_path,
    v1_get_media_info, v1_get_track,   v1_find_track_by_fad, v1_find_track_by_number,
    v1_get_session,    v1_read_bytes,  v1_build_toc,         v1_set_trace,
    v1_trace_enabled,  v1_print_stats,
};

const PluginDescriptorV2 kDescriptor = {
    0x20000,
    112,
    maltavane_generated::PLUGIN_KIND_GDROM,
    0,
    kPluginName,
    kPluginBuild,
    plugin_create,
    plugin_destroy,
    plugin_reset,
    no_tick,
    never,
    never_read8,
    never_write8,
    never_read32,
    never_write32,
    plugin_query_interface,
};

// Compares the whole name, not just a prefix. The character after the prefix is read only once the
// prefix has matched, so a shorter name is not read past its end.
bool same_name(const char* name, std::string_view want) {
  return std::strncmp(name, want.data(), want.size()) == 0 && name[want.size()] == '\0';
}

}  // namespace

SlotLock::SlotLock(Instance& in) : in_(in) {
  // Only this thread ever stores its own id, so a match means it already holds the lock. The owner
  // is atomic because this test runs before the mutex is taken.
  if (in.owner.load() == std::this_thread::get_id()) {
    // Needs no extra locking: the refused thread is the one that holds the mutex.
    ++in.reentries;
    return;
  }
  in.lock.lock();
  in.owner.store(std::this_thread::get_id());
  held_ = true;
}

// A refused guard must not unlock, since the outer slot on the same thread still needs the lock.
SlotLock::~SlotLock() {
  if (!held_) return;
  // Cleared before the unlock; in the other order, this store could wipe out the id of the next
  // thread to take the lock.
  in_.owner.store(std::thread::id{});
  in_.lock.unlock();
}

const PluginDescriptorV2* descriptor() { return &kDescriptor; }
const GDROMControlV1* control_v1() { return &kControlV1; }

// The match is exact, so "False" and "no" both count as on.
bool env_flag(const char* value) {
  if (!value || !*value) return false;
  for (const char* off : {"0", "false", "FALSE", "off", "OFF"})
    if (std::strcmp(value, off) == 0) return false;
  return true;
}

void log(const Instance& in, const std::string& text) {
  if (in.services && in.services->log) {
    // The text is a temporary buffer that lives only for this call.
    in.services->log(in.services->context, 1, "gdrom", text.c_str());
    return;
  }
  std::printf("[PLUGIN V2 gdrom] %s\n", text.c_str());
  std::fflush(stdout);
}

// Callers build the text before this test, so a trace line costs its formatting even while tracing
// is off.
void trace(const Instance& in, const std::string& text) {
  if (in.trace) log(in, "TRACE " + text);
}

// Zeroing the record makes the status idle and drops the callback. The request id is all ones
// until a request is made, and the first one after a reset gets id 2.
void reset_command_state(Instance& in, std::uint32_t current_fad) {
  in.command = MLVGDROMCommandStateV2{};
  in.command.struct_size = sizeof(MLVGDROMCommandStateV2);
  in.command.request_id = 0xFFFFFFFFu;
  in.command.next_request_id = 2;
  in.command.current_fad = current_fad;
}

// Refuses a host table of any other version or one smaller than 128 bytes. No map is loaded yet,
// so both reset calls use the default FAD.
void* plugin_create(const PluginHostServices* services) {
  if (!services || services->version != 0x20000 || services->size < 128) return nullptr;
  try {
    auto* in = new Instance;
    in->services = services;
    reset_command_state(*in, kBootFadDefault);
    reset_cdda(*in, kBootFadDefault);
    // The variable is read through the host's optional getenv slot, once; later changes come from
    // v1_set_trace.
    in->trace = services->getenv && env_flag(services->getenv(services->context, "MLV_GDROM_TRACE"));
    log(*in,
        std::string("cpp37c GD-ROM native media/command/DMA/CDDA plugin loaded") + (in->trace ? " | trace=on" : ""));
    return in;
  } catch (...) {
    return nullptr;
  }
}

// Takes no lock, so no other slot may be running or called afterwards. A null instance is harmless
// to delete.
void plugin_destroy(void* p) { delete self(p); }

// Restarts the command record and the CD-DA player at the boot track's start. The loaded map, the
// image stream and the instance's counters stay.
void plugin_reset(void* p) {
  if (!p) return;
  Instance& in = *self(p);
  SlotLock lk(in);
  if (!lk.held()) return;
  const bool media = in.ready && !in.tracks.empty();
  const std::uint32_t fad = media ? in.tracks[in.boot_track].start_fad : kBootFadDefault;
  reset_command_state(in, fad);
  reset_cdda(in, fad);
}

// The instance is not used, so the lookup works without one. The version is an upper limit: each
// name answers its own version or a lower one, while 0x30001 for the third interface gives null.
const void* plugin_query_interface(void*, const char* name, std::uint32_t version) {
  if (!name) return nullptr;
  if (same_name(name, maltavane_generated::kGdromControlV3Name) && version <= 0x30000) return control_v3();
  if (same_name(name, maltavane_generated::kGdromControlV2Name) && version <= 0x20000) return control_v2();
  if (same_name(name, maltavane_generated::kGdromControlV1Name) && version <= 0x10000) return &kControlV1;
  return nullptr;
}

// Folds tracks into sessions. Tracks 1 (FAD 150-449) and 2 (450-599) of session 1 become one entry
// with tracks 1-2 and FAD 150-599.
void build_sessions(Instance& in) {
  in.sessions.clear();
  for (const GDDiscTrack& t : in.tracks) {
    auto it =
        std::find_if(in.sessions.begin(), in.sessions.end(), [&](const DiscSession& s) { return s.id == t.session; });
    if (it == in.sessions.end()) {
      in.sessions.push_back(DiscSession{t.session, t.number, t.number, t.start_fad, t.end_fad});
      continue;
    }
    // Taking minimum and maximum makes the result independent of the order of the tracks.
    it->first_track = std::min(it->first_track, t.number);
    it->last_track = std::max(it->last_track, t.number);
    it->start_fad = std::min(it->start_fad, t.start_fad);
    it->end_fad = std::max(it->end_fad, t.end_fad);
  }
  // The table-of-contents slot relies on this order when it takes the front or back entry.
  std::stable_sort(in.sessions.begin(), in.sessions.end(),
                   [](const DiscSession& a, const DiscSession& b) { return a.id < b.id; });
}

// Follows the walk piece by piece, seeking for each one, and packs the user data into dst without
// gaps. It does not check dst or readiness, so callers must provide room for all the bytes. After
// a failure dst may be partly filled.
bool read_user_data_quiet(Instance& in, std::uint32_t fad, std::uint32_t offset, std::uint32_t bytes, std::uint8_t* dst,
                          std::uint64_t& sectors) {
  sectors = 0;
  // The first read opens the image, and the stream then stays open for later reads, audio
  // included.
  if (!in.image.is_open()) {
    in.image.clear();
    in.image.open(utf8_path(in.image_path), std::ios::in | std::ios::binary);
    if (!in.image.is_open()) return false;
  }
  disc::UserDataWalk walk(in.tracks, in.logical_sector_size, fad, offset, bytes);
  disc::UserDataPiece piece;
  std::uint8_t* out = dst;
  for (;;) {
    const disc::WalkStep step = walk.next(piece);
    if (step == disc::WalkStep::Done) return true;
    if (step != disc::WalkStep::Piece) return false;
    // A short read leaves the stream's failure flags set, and they would make the next seek or
    // read fail as well.
    in.image.clear();
    in.image.seekg(static_cast<std::streamoff>(piece.file_offset), std::ios::beg);
    if (in.image.fail()) return false;
    in.image.read(reinterpret_cast<char*>(out), piece.bytes);
    if (static_cast<std::uint64_t>(in.image.gcount()) < piece.bytes) return false;
    out += piece.bytes;
    ++sectors;
  }
}

// The checked and counted form behind v1_read_bytes. Counters move only after the complete read,
// so a failed one leaves no trace in the statistics.
bool read_user_data(Instance& in, std::uint32_t fad, std::uint32_t offset, std::uint32_t bytes, std::uint8_t* dst,
                    std::uint64_t dst_len) {
  if (!in.ready) return false;
  // A null destination is allowed only for a read of zero bytes.
  if (!dst && bytes != 0) return false;
  if (dst_len < bytes) return false;
  // The offset must fall inside the first sector: with 2048-byte sectors 2047 is accepted, while
  // 2048 has to be expressed as the next FAD.
  if (offset >= in.logical_sector_size) return false;
  std::uint64_t sectors = 0;
  if (!read_user_data_quiet(in, fad, offset, bytes, dst, sectors)) return false;
  ++in.reads;
  in.read_sectors += sectors;
  in.read_bytes += bytes;
  trace(in, "READ fad=" + std::to_string(fad) + " off=" + std::to_string(offset) + " bytes=" + std::to_string(bytes) +
                " sectors=" + std::to_string(sectors));
  return true;
}

}  // namespace mlv::gdplug
