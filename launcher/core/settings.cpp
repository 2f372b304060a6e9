/*
 * Loads, repairs and saves the launcher's settings as JSON. Loading checks the file, decodes it
 * over the values already in the record and then normalises them; a file that fails on the way is
 * renamed and the record keeps its starting values. Saving normalises first and then writes the
 * encoded text atomically. Decoding does no range checks, so values from the file must pass
 * through normalizeSettings before use.
 */
#include "launcher/core/settings.h"

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/file.h"

namespace launcher {

using Json = nlohmann::ordered_json;

LaunchSnapshot makeSnapshot(const Settings& s) {
  return LaunchSnapshot{s.Disc,       s.Renderer,   s.AudioMode,  s.Perf,  s.Debug,
                        s.PVRProfile, s.MapleTrace, s.GDROMTrace, s.Clock, s.MaplePorts};
}

MaplePortConfig normalizePortConfig(int port, const std::string& device, const std::string& slot1,
                                    const std::string& slot2) {
  // Port 0 is port A and has its own defaults: auto, vmu and purupuru. The other ports default to
  // none and two empty slots, so port 1 with "vmu" in its first slot ends with "empty" there.
  const bool a = port == 0;
  MaplePortConfig c{device, slot1, slot2};
  // Defaults are filled in before the check for known names; otherwise an empty device on port A
  // would become "none" instead of "auto".
  if (c.Device.empty()) c.Device = a ? "auto" : "none";
  // rfind with position 0 is a prefix test. Whatever follows "xinput:" or "winmm:" is accepted
  // unchecked and kept as it is.
  const bool known = c.Device == "auto" || c.Device == "none" || c.Device == "keyboard_mouse" ||
                     c.Device.rfind("xinput:", 0) == 0 || c.Device.rfind("winmm:", 0) == 0;
  if (!known) c.Device = "none";
  if (c.Slot1.empty()) c.Slot1 = a ? "vmu" : "empty";
  if (c.Slot2.empty()) c.Slot2 = a ? "purupuru" : "empty";
  for (std::string* slot : {&c.Slot1, &c.Slot2})
    if (*slot != "empty" && *slot != "vmu" && *slot != "purupuru") *slot = "empty";
  // the memory card goes only into the first slot of port A
  if (c.Slot1 == "vmu" && !a) c.Slot1 = "empty";
  if (c.Slot2 == "vmu") c.Slot2 = "empty";
  return c;
}

void normalizeSettings(Settings& s) {
  // The cast turns a negative number into a huge one, so a single comparison rejects both ends: -1
  // becomes 2^64-1, which is above 2, and the field falls back to 0.
  if (static_cast<std::uint64_t>(s.Renderer) > 2) s.Renderer = 0;
  if (static_cast<std::uint64_t>(s.AudioMode) > 2) s.AudioMode = 0;
  if (static_cast<std::uint64_t>(s.Clock) > 1) s.Clock = 0;
  for (int i = 0; i < 4; ++i) {
    MaplePortConfig& p = s.MaplePorts[static_cast<std::size_t>(i)];
    p = normalizePortConfig(i, p.Device, p.Slot1, p.Slot2);
  }
}

namespace {

bool same_key(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  // Both strings must end together, so "disc" does not match "discs".
  return i == a.size() && !b[i];
}

// The member a field reads: the exact key first, else the first member whose
// name matches it without regard to case.
const Json* member(const Json& obj, const char* key) {
  if (auto it = obj.find(key); it != obj.end()) return &*it;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (same_key(it.key(), key)) return &it.value();
  return nullptr;
}

// A value of the wrong type leaves the field as it was.
void take(const Json& obj, const char* key, std::string& out) {
  if (const Json* v = member(obj, key); v && v->is_string()) out = v->get<std::string>();
}
void take(const Json& obj, const char* key, bool& out) {
  if (const Json* v = member(obj, key); v && v->is_boolean()) out = v->get<bool>();
}
void take(const Json& obj, const char* key, std::int64_t& out) {
  const Json* v = member(obj, key);
  if (!v) return;
  // The library also counts unsigned values as integers and parses non-negative numbers as
  // unsigned, so this line takes the negative ones and the next test the rest. A number above
  // INT64_MAX or one with a fraction, such as 1.0, leaves the field alone.
  if (v->is_number_integer() && !v->is_number_unsigned()) out = v->get<std::int64_t>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    out = static_cast<std::int64_t>(v->get<std::uint64_t>());
}

}  // namespace

bool decodeSettings(const std::string& text, Settings& s) {
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // test below covers bad syntax as well as a wrong top-level type.
  const Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return false;
  take(j, "disc", s.Disc);
  take(j, "renderer", s.Renderer);
  take(j, "audio_mode", s.AudioMode);
  take(j, "perf", s.Perf);
  take(j, "debug", s.Debug);
  take(j, "pvr_profile", s.PVRProfile);
  take(j, "maple_trace", s.MapleTrace);
  take(j, "gdrom_trace", s.GDROMTrace);
  take(j, "clock", s.Clock);
  if (const Json* ports = member(j, "maple_ports"); ports && ports->is_array()) {
    for (std::size_t i = 0; i < 4; ++i) {
      MaplePortConfig& p = s.MaplePorts[i];
      // A short array clears the ports it does not mention, and normalisation then gives them
      // their defaults. With two entries, ports C and D end as "none". An entry that is not an
      // object leaves its port as it was.
      if (i >= ports->size()) {
        p = {};
        continue;
      }
      const Json& e = (*ports)[i];
      if (!e.is_object()) continue;
      take(e, "device", p.Device);
      take(e, "slot1", p.Slot1);
      take(e, "slot2", p.Slot2);
    }
  }
  // The older switch "audio": false meant no sound output; any spelling of
  // "audio_mode" takes precedence over it.
  if (!member(j, "audio_mode"))
    if (const Json* audio = member(j, "audio"); audio && audio->is_boolean() && !audio->get<bool>()) s.AudioMode = 2;
  return true;
}

std::string encodeSettings(const Settings& s) {
  // The ordered JSON type keeps insertion order, so the order of these assignments is the order of
  // the keys in the file.
  Json j = Json::object();
  j["disc"] = s.Disc;
  j["renderer"] = s.Renderer;
  j["audio_mode"] = s.AudioMode;
  j["perf"] = s.Perf;
  j["debug"] = s.Debug;
  j["pvr_profile"] = s.PVRProfile;
  j["maple_trace"] = s.MapleTrace;
  j["gdrom_trace"] = s.GDROMTrace;
  j["clock"] = s.Clock;
  Json ports = Json::array();
  for (const MaplePortConfig& p : s.MaplePorts) {
    Json e = Json::object();
    e["device"] = p.Device;
    e["slot1"] = p.Slot1;
    e["slot2"] = p.Slot2;
    ports.push_back(std::move(e));
  }
  j["maple_ports"] = std::move(ports);
  // Text that is not UTF-8 is written with replacement characters rather
  // than failing the save.
  const std::string raw = j.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size());
  // <, > and & occur only inside strings here: the keys are fixed.
  for (char c : raw) {
    // A JSON parser turns the six-character escape back into the same character, so a disc path
    // containing & survives a save and a load.
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out.push_back(c);
  }
  return out;
}

std::string damagedName(const std::string& path, const platform::LocalTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, ".damaged-%04d%02d%02d-%02d%02d%02d-%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return path + buf;
}

SettingsLoad loadSettingsFile(const std::string& path, Settings& s, const platform::LocalTime& now) {
  SettingsLoad r;
  // A missing file is no error: the state stays missing, the message stays empty and the caller's
  // values are just normalised.
  if (platform::path_kind(path) == platform::PathKind::missing) {
    normalizeSettings(s);
    return r;
  }
  std::vector<std::uint8_t> bytes;
  // Only a regular file of a settings file's size is read: a FIFO would block
  // the start for good, a device never end.
  const platform::InputCheck input = platform::check_input_file(path, kMaxSettingsBytes);
  // Reading may go one byte past the limit, so that a file that has grown since the check can be
  // noticed as too large instead of being decoded.
  const bool read = input == platform::InputCheck::ok && platform::read_file(path, bytes, kMaxSettingsBytes + 1) &&
                    bytes.size() <= kMaxSettingsBytes;
  if (read && decodeSettings(std::string(bytes.begin(), bytes.end()), s)) {
    r.state = SettingsFileState::loaded;
    normalizeSettings(s);
    return r;
  }
  // Keep what the player had: a save must never replace it unseen.
  r.damaged_path = damagedName(path, now);
  std::string why = "cannot be read";
  // A successful read that arrives here must have failed in decodeSettings, so the size and file
  // type reasons apply only when read is false.
  if (read)
    why = "is not a JSON object";
  else if (input == platform::InputCheck::unavailable)
    why = "cannot be read: it is no regular file";
  else if (input == platform::InputCheck::too_large || bytes.size() > kMaxSettingsBytes)
    why = "is larger than 1 MiB";
  // The state tells the caller whether saving may go on: after a successful move the original path
  // is free, otherwise the player's file is still there.
  if (platform::rename_replace(path, r.damaged_path)) {
    r.state = SettingsFileState::damaged_moved;
    r.message = "Settings file " + why + "; kept as " + r.damaged_path;
  } else {
    r.state = SettingsFileState::damaged_kept;
    r.message = "Settings file " + why + " and could not be moved aside; settings are not saved this run";
  }
  normalizeSettings(s);
  return r;
}

bool saveSettingsFile(const std::string& path, Settings& s, std::string* error) {
  // The caller's record is changed too, so it is normalised even when the write fails.
  normalizeSettings(s);
  const std::string text = encodeSettings(s);
  std::string why;
  if (platform::write_file_atomic(path, text.data(), text.size(), &why)) return true;
  if (error) *error = "Cannot save settings to " + path + ": " + why;
  return false;
}

}  // namespace launcher
