// The disc drive plug-in's core: the instance that `create` builds from the
// host services table, its descriptor, the interface lookup and the media
// interface (media, tracks, sessions, user-data reads, the table of contents
// and the disc-map loader). The track record, the table of contents, the
// user-data walk and the CD-DA player with its source analysis are the shared
// device code; the map parser is the disc tools'.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mlv_plugin_abi.h"
#include "mlv_plugin_control.h"
#include "shared/devices/disc/disc_track.h"
#include "shared/devices/gdrom/cdda_player.h"
#include "shared/devices/gdrom/cdda_source.h"

namespace mlv::gdplug {

using maltavane_generated::GDDiscTrack;
using maltavane_generated::GDROMControlV1;
using maltavane_generated::GDROMControlV2;
using maltavane_generated::GDROMControlV3;
using maltavane_generated::GDROMMediaInfoV1;
using maltavane_generated::GDROMSessionInfoV1;
using maltavane_generated::GDROMTrackInfoV1;
using maltavane_generated::MLVGDROMCDDAStateV3;
using maltavane_generated::MLVGDROMCommandStateV2;
using maltavane_generated::PluginDescriptorV2;
using maltavane_generated::PluginHostServices;

inline constexpr char kPluginName[] = "Maltavane GD-ROM";
inline constexpr char kPluginBuild[] = "cpp37c-gdrom-cdda-native-v3";
inline constexpr std::uint32_t kLogicalSectorSize = 2048;
inline constexpr std::uint32_t kBootFadDefault = 150;

struct DiscSession {
  std::uint32_t id = 0;
  std::uint32_t first_track = 0;
  std::uint32_t last_track = 0;
  std::uint32_t start_fad = 0;
  std::uint32_t end_fad = 0;
};

// The CD-DA player: the fields it reports (every field of the state record
// after its size word), the buffered sector and the analysis flags that are
// not reported.
struct CddaPlayer {
  MLVGDROMCDDAStateV3 state{};
  std::uint32_t buffer_fad = mlv::gdrom::kNoBufferedFad;
  std::uint8_t sector[mlv::gdrom::kCddaSectorBytes] = {};
  std::uint8_t buffer_valid = 0;
  std::uint8_t encoding_ambiguous = 0;
  std::uint8_t sync_prefix = 0;
  std::uint8_t byte_order_guessed = 0;

  mlv::gdrom::CddaPlayerView player();
  mlv::gdrom::CddaSourceView source();
};

struct Instance;

// Audio sectors from the instance's track table and image stream.
class CddaImage final : public mlv::gdrom::CddaSectorSource {
 public:
  explicit CddaImage(Instance& in) : in_(in) {}
  bool track_at(std::uint32_t fad, mlv::gdrom::CddaTrack& out) const override;
  bool read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override;

 private:
  Instance& in_;
};

struct Instance {
  const PluginHostServices* services = nullptr;  // kept, not copied
  std::mutex lock;
  std::atomic<std::thread::id> owner{};  // the thread that holds lock
  std::uint64_t reentries = 0;           // slots refused because their thread held the lock
  std::string map_path;
  std::string image_path;
  std::string format;
  std::ifstream image;
  std::vector<GDDiscTrack> tracks;
  std::vector<DiscSession> sessions;
  std::uint32_t boot_track = 0;
  std::uint32_t logical_sector_size = kLogicalSectorSize;
  std::uint64_t image_bytes = 0;
  bool ready = false;
  bool trace = false;
  std::uint64_t maps = 0, reads = 0, read_sectors = 0, read_bytes = 0, toc_builds = 0, session_queries = 0;
  MLVGDROMCommandStateV2 command{};
  std::uint64_t commands = 0, command_publishes = 0, multi_begins = 0, transfers = 0, dma_transfers = 0,
                pio_transfers = 0, dma_irqs = 0, dma_acks = 0, delegated = 0;
  CddaPlayer cdda;
  // Counted outside the player: no reset clears them.
  std::uint64_t cdda_plays = 0, cdda_pauses = 0, cdda_releases = 0, cdda_stops = 0;
};

// The instance lock as the slots take it. A slot entered again on the thread
// that holds the lock (a host service that calls back into the plug-in) is
// refused at once instead of locking the mutex twice: held() is false and the
// slot answers false.
class SlotLock {
 public:
  explicit SlotLock(Instance& in);
  ~SlotLock();
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;
  bool held() const { return held_; }

 private:
  Instance& in_;
  bool held_ = false;
};

const PluginDescriptorV2* descriptor();
const GDROMControlV1* control_v1();
const GDROMControlV2* control_v2();
const GDROMControlV3* control_v3();

// Multi-sector transfers are read from the image in pieces of at most this
// size, all of them before any byte reaches guest memory.
inline constexpr std::uint32_t kTransferPiece = 64 * 1024;

// The descriptor's slots.
void* plugin_create(const PluginHostServices* services);
void plugin_destroy(void* instance);
void plugin_reset(void* instance);
const void* plugin_query_interface(void* instance, const char* name, std::uint32_t version);

// The flag rule of MLV_GDROM_TRACE: unset, empty, "0", "false", "FALSE",
// "off" and "OFF" are off; any other text is on.
bool env_flag(const char* value);

// Logged lines go to the host's log (level 1, tag "gdrom"), or to standard
// output with the host's prefix when the table has no log slot; traced lines
// carry "TRACE " and only appear while tracing is on.
void log(const Instance& in, const std::string& text);
void trace(const Instance& in, const std::string& text);

// The command state at creation and reset, with current_fad as given.
void reset_command_state(Instance& in, std::uint32_t current_fad);
// The CD-DA player's initial state with the play position, and the command
// state's current_fad, at fad; the audio cursor unset. The caller holds the
// lock.
void reset_cdda(Instance& in, std::uint32_t fad);
// Rebuilds the session list from the tracks, sorted by session number.
void build_sessions(Instance& in);
// User data of a FAD range into dst, in order; false (with nothing counted)
// on any failure. The caller holds the lock.
bool read_user_data(Instance& in, std::uint32_t fad, std::uint32_t offset, std::uint32_t bytes, std::uint8_t* dst,
                    std::uint64_t dst_len);
// A UTF-8 path as the host's file system takes it.
std::filesystem::path utf8_path(const std::string& s);
// The same read without counting or tracing; sectors gets the sectors touched.
bool read_user_data_quiet(Instance& in, std::uint32_t fad, std::uint32_t offset, std::uint32_t bytes, std::uint8_t* dst,
                          std::uint64_t& sectors);
// The disc-map loader: true when the map was loaded; every rejection is logged.
bool load_disc_map(Instance& in, const char* path);

}  // namespace mlv::gdplug
