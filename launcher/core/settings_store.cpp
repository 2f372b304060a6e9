#include "launcher/core/settings_store.h"

namespace launcher {

std::string SettingsStore::load() {
  makeAppDataDir(folders_);
  const SettingsLoad r = loadSettingsFile(folders_.configPath, settings, log_.now());
  refuse_saves_ = r.state == SettingsFileState::damaged_kept;
  if (!r.message.empty()) log_.appendLog("settings: " + r.message);
  return r.message;
}

bool SettingsStore::save(std::string* message) {
  normalizeSettings(settings);
  std::string why;
  if (refuse_saves_) {
    why = "Settings not saved: the damaged " + folders_.configPath + " could not be moved aside";
  } else {
    makeAppDataDir(folders_);
    if (saveSettingsFile(folders_.configPath, settings, &why)) return true;
  }
  log_.appendLog("settings: " + why);
  if (message) *message = why;
  return false;
}

}  // namespace launcher
