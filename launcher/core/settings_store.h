// appSettings with its file: loaded once at start-up, saved on request, and
// never saved over a damaged file that could not be moved aside.
#pragma once
#include <string>

#include "launcher/core/folders.h"
#include "launcher/core/launcher_log.h"
#include "launcher/core/settings.h"

namespace launcher {

class SettingsStore {
 public:
  SettingsStore(const LauncherFolders& folders, const LauncherLog& log) : folders_(folders), log_(log) {}
  // loadSettings: a damaged file is logged; the returned text is for the
  // status line (empty when all is well).
  std::string load();
  // Normalises and writes appSettings. False with a message (already logged)
  // when nothing was written.
  bool save(std::string* message);
  Settings settings;  // appSettings

 private:
  // Removes the temporary files of saves that were killed before their rename.
  void removeStaleSaves() const;
  const LauncherFolders& folders_;
  const LauncherLog& log_;
  bool refuse_saves_ = false;
};

}  // namespace launcher
