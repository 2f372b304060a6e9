// The log line, its value forms, appending to the file, and the folders.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "launcher/core/folders.h"
#include "launcher/core/launcher_log.h"
#include "launcher_test_util.h"
#include "platform/file.h"

namespace {

using namespace launcher_test;

// The rows pin the zero padding: year 999 prints as 0999 and millisecond 7 as 007. An empty
// message still leaves the separating space before the newline.
TEST(LauncherLog, LineFormatTable) {
  struct Case {
    platform::LocalTime t;
    const char* message;
    const char* want;
  } cases[] = {
      {{2026, 12, 16, 9, 5, 3, 7}, "normal exit", "2026-12-16 09:05:03.007 normal exit\n"},
      {{2026, 12, 16, 22, 5, 9, 42}, "x", "2026-12-16 22:05:09.042 x\n"},
      {{999, 1, 2, 0, 0, 0, 999}, "", "0999-01-02 00:00:00.999 \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher::logLine(c.t, c.message), c.want);
}

TEST(LauncherLog, ValueForms) {
  EXPECT_EQ(launcher::quoted("C:\\Games\\a \"b\".cdi"), "\"C:\\\\Games\\\\a \\\"b\\\".cdi\"");
  // Control characters come out as escapes, so a value cannot break its log line in two; the next
  // case shows that UTF-8 bytes pass through unchanged.
  EXPECT_EQ(launcher::quoted("tab\tnl\n\x01"), "\"tab\\tnl\\n\\x01\"");
  EXPECT_EQ(launcher::quoted("Größe"), "\"Größe\"");
  EXPECT_EQ(launcher::plain(true), "true");
  EXPECT_EQ(launcher::plain(false), "false");
  launcher::Settings s;
  launcher::normalizeSettings(s);
  EXPECT_EQ(launcher::portsText(s.MaplePorts),
            "[{Device:auto Slot1:vmu Slot2:purupuru} {Device:none Slot1:empty Slot2:empty} "
            "{Device:none Slot1:empty Slot2:empty} {Device:none Slot1:empty Slot2:empty}]");
}

TEST(LauncherLog, AppendsOneLineEachOnItsClock) {
  TempDir dir("log");
  int tick = 0;
  // The tick becomes the millisecond field, so the stamps .000, .001 and .002 show that the clock
  // is read exactly once per line.
  const launcher::LauncherLog log(dir.str("launcher-v0.7.log"),
                                  [&tick] { return platform::LocalTime{2026, 1, 2, 3, 4, 5, tick++}; });
  log.appendLog("startup version=1.4 exe=" + launcher::quoted("/x"));
  log.appendLog("normal exit");
  log.logRecovered("prepareAndLaunchTask", "boom");
  const std::string text = read_text(dir.path / "launcher-v0.7.log");
  // The first line has 53 characters and the second 36, newlines included, so the PANIC line
  // checked next has to start at offset 89.
  EXPECT_EQ(text.substr(0, 89),
            "2026-01-02 03:04:05.000 startup version=1.4 exe=\"/x\"\n"
            "2026-01-02 03:04:05.001 normal exit\n");
  EXPECT_EQ(text.find("2026-01-02 03:04:05.002 PANIC prepareAndLaunchTask: boom\n"), 89u) << text;
  EXPECT_EQ(text.back(), '\n');
  // a log that cannot be opened drops the line quietly
  write_text(dir.path / "file", "");
  // "file" is a regular file, so no folder can be made beneath it and opening the log has to fail.
  const launcher::LauncherLog nowhere(dir.str("file/folder/log"));
  nowhere.appendLog("lost");
  EXPECT_FALSE(platform::file_exists(dir.str("file/folder/log")));
}

TEST(LauncherLog, DataFolderRemovedWhileRunningIsMadeAgain) {
  TempDir dir("log_gone");
  const std::string folder = dir.str("Maltavane");
  // TempDir makes only its own root, so the first append already has to create the Maltavane
  // folder, and the append after remove_all has to do it again. A log that relied on a folder made
  // once at startup would lose that second line.
  const launcher::LauncherLog log((dir.path / "Maltavane" / "launcher-v0.7.log").string());
  log.appendLog("first");
  fs::remove_all(folder);
  log.appendLog("after the folder went");
  const std::string text = read_text(dir.path / "Maltavane" / "launcher-v0.7.log");
  EXPECT_NE(text.find(" after the folder went\n"), std::string::npos) << text;
  // The old text must be gone, which shows that the file was really recreated.
  EXPECT_EQ(text.find("first"), std::string::npos);
}

// The window thread and the launch worker append at the same time: every
// line of both arrives whole.
TEST(LauncherLog, TwoThreadsAppendingKeepEveryLine) {
  TempDir dir("log_threads");
  const launcher::LauncherLog log(dir.str("launcher-v0.7.log"));
  constexpr int kLines = 3000;
  auto writer = [&log](char who) {
    for (int i = 0; i < kLines; ++i) log.appendLog(std::string(1, who) + " line " + std::to_string(i));
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  const std::string text = read_text(dir.path / "launcher-v0.7.log");
  // The set and the counter work together: with 6000 lines in total and none of the 6000 distinct
  // messages missing, each message arrived exactly once and unbroken.
  std::set<std::string> seen;
  std::size_t lines = 0, at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a cut-off last line";
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lines;
    // "2026-12-16 22:05:09.042 " and the message
    ASSERT_GT(line.size(), 24u) << line;
    // The stamp and its space take 24 characters, so the rest is the message as the writer passed
    // it.
    seen.insert(line.substr(24));
  }
  EXPECT_EQ(lines, 2u * kLines);
  int missing = 0;
  for (char who : {'a', 'b'})
    for (int i = 0; i < kLines; ++i) missing += seen.count(std::string(1, who) + " line " + std::to_string(i)) == 0;
  EXPECT_EQ(missing, 0);
}

// A non-empty local folder decides both the data folder and the base. Without it the config folder
// serves for the data folder only, and the base falls back to the launcher's folder. An empty
// string counts as unset, and an empty launcher folder becomes ".".
TEST(LauncherFolders, RulesTable) {
  const std::string sep = platform::path_separator();
  const auto j = [&](std::initializer_list<const char*> parts) {
    std::string p;
    for (const char* s : parts) p += (p.empty() ? "" : sep) + std::string(s);
    return p;
  };
  struct Case {
    std::string exe;
    std::optional<std::string> local, config;
    std::string app, base;
  } cases[] = {
      {"E", "L", "C", j({"L", "Maltavane"}), "L"},
      {"E", "", "C", j({"C", "Maltavane"}), "E"},
      {"E", std::nullopt, "C", j({"C", "Maltavane"}), "E"},
      {"E", std::nullopt, std::nullopt, j({"E", "Maltavane"}), "E"},
      {"E", "", "", j({"E", "Maltavane"}), "E"},
      {"", std::nullopt, std::nullopt, j({".", "Maltavane"}), "."},
  };
  for (const Case& c : cases) {
    const launcher::LauncherFolders f = launcher::resolveFolders(c.exe, c.local, c.config);
    EXPECT_EQ(f.appDataDir, c.app) << c.exe;
    EXPECT_EQ(f.configPath, c.app + sep + "launcher.json");
    EXPECT_EQ(f.launcherLogPath, c.app + sep + "launcher-v0.7.log");
    EXPECT_EQ(f.dataBase, c.base);
    EXPECT_EQ(f.exeDir, c.exe.empty() ? "." : c.exe);
  }
}

TEST(LauncherFolders, DataFolderIsCreatedWithItsParents) {
  TempDir dir("folders");
  // Neither a nor b exists yet, so three levels have to be made, Maltavane included.
  const auto f = launcher::resolveFolders(dir.str(), dir.str("a/b"), std::nullopt);
  launcher::makeAppDataDir(f);
  EXPECT_TRUE(platform::is_directory(f.appDataDir));
  launcher::makeAppDataDir(f);  // again: nothing changes
  EXPECT_TRUE(platform::is_directory(f.appDataDir));
}

}  // namespace
