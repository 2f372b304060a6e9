/*
 * Ties the settings record to its file in the data folder and logs what goes wrong. Loading
 * creates the folder, clears temporary files of unfinished saves, reads the settings and decides
 * whether later saves are allowed. Saving depends on that decision, so load should run first.
 */
#include "launcher/core/settings_store.h"

#include <cctype>

#include "platform/file.h"

namespace launcher {

namespace {

// A save's own temporary file: "launcher.json." and 16 upper-case hexadecimal
// digits and ".tmp" (platform::write_file_atomic). One that is still there
// at start-up belongs to a save that was killed.
bool stale_save(const std::string& name, const std::string& settings_name) {
  const std::string head = settings_name + ".", tail = ".tmp";
  // The exact length is tested first, which keeps the tail comparison and the digit loop in range.
  // For "launcher.json" it is 14 + 16 + 4 = 34 characters.
  if (name.size() != head.size() + 16 + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  for (std::size_t i = head.size(); i < head.size() + 16; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i])) && !(name[i] >= 'A' && name[i] <= 'F')) return false;
  return true;
}

}  // namespace

void SettingsStore::removeStaleSaves() const {
  const std::string& config = folders_.configPath;
  // Without a separator find_last_of returns npos, and adding 1 wraps to 0, so the whole path is
  // the name.
  const std::string settings_name = config.substr(config.find_last_of("\\/") + 1);
  for (const std::string& name : platform::list_directory(folders_.appDataDir)) {
    if (!stale_save(name, settings_name)) continue;
    const std::string path = joinPath(folders_.appDataDir, name);
    if (platform::path_kind(path) == platform::PathKind::regular && platform::remove_file(path))
      log_.appendLog("settings: removed " + quoted(path) + ", left by a save that did not end");
  }
}

std::string SettingsStore::load() {
  makeAppDataDir(folders_);
  removeStaleSaves();
  const SettingsLoad r = loadSettingsFile(folders_.configPath, settings, log_.now());
  refuse_saves_ = r.state == SettingsFileState::damaged_kept;
  if (!r.message.empty()) log_.appendLog("settings: " + r.message);
  return r.message;
}

bool SettingsStore::save(std::string* message) {
  // Done before the refusal test, so the settings in memory are normalised even when nothing is
  // written.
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
