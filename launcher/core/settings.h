// The player's choices kept in launcher.json: the record, its normalisation,
// and the file's loading and saving.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/local_time.h"

namespace launcher {

// One console controller port: the device string it holds and two expansion slots.
struct MaplePortConfig {
  std::string Device;
  std::string Slot1;
  std::string Slot2;
  bool operator==(const MaplePortConfig&) const = default;
};

using PortConfigs = std::array<MaplePortConfig, 4>;  // console ports A-D

struct Settings {
  std::string Disc;
  std::int64_t Renderer = 0;   // 0 automatic, 1 Direct3D 11, 2 software
  std::int64_t AudioMode = 0;  // 0 full, 1 basic, 2 output disabled
  bool Perf = false;
  bool Debug = false;
  bool PVRProfile = false;
  bool MapleTrace = false;
  bool GDROMTrace = false;
  std::int64_t Clock = 0;  // 0 host synchronised, 1 console device clock
  PortConfigs MaplePorts;
  bool operator==(const Settings&) const = default;
};

// What the launch worker receives: the same values, by value.
struct LaunchSnapshot {
  std::string Disc;
  std::int64_t Renderer = 0;
  std::int64_t AudioMode = 0;
  bool Perf = false;
  bool Debug = false;
  bool PVRProfile = false;
  bool MapleTrace = false;
  bool GDROMTrace = false;
  std::int64_t Clock = 0;
  PortConfigs MaplePorts;
};

LaunchSnapshot makeSnapshot(const Settings& s);

MaplePortConfig normalizePortConfig(int port, const std::string& device, const std::string& slot1,
                                    const std::string& slot2);
void normalizeSettings(Settings& s);

// Decodes settings text into s as the loader does (without normalising).
// False when the text is not a JSON object; s is then unchanged.
bool decodeSettings(const std::string& text, Settings& s);
// The file's text for s, as it is written (s should be normalised first).
std::string encodeSettings(const Settings& s);

// The largest settings file read: the real one is a few hundred bytes.
inline constexpr std::uint64_t kMaxSettingsBytes = 1024 * 1024;

// How the settings file was found at start-up.
enum class SettingsFileState {
  missing,        // no file: the defaults
  loaded,         // read and decoded
  damaged_moved,  // unreadable or no JSON object: moved aside to damaged_path
  damaged_kept,   // the same, but it could not be moved: saves are refused
};

struct SettingsLoad {
  SettingsFileState state = SettingsFileState::missing;
  std::string damaged_path;  // where a damaged file went (or would have gone)
  std::string message;       // for the log and the status line; empty when all is well
};

// The name a damaged settings file is moved to.
std::string damagedName(const std::string& path, const platform::LocalTime& now);

// Reads the settings file into s (starting from s), normalises, and moves a
// damaged file aside so that no save overwrites it.
SettingsLoad loadSettingsFile(const std::string& path, Settings& s, const platform::LocalTime& now);

// Normalises s and writes it. False with a message when nothing was written.
bool saveSettingsFile(const std::string& path, Settings& s, std::string* error);

}  // namespace launcher
