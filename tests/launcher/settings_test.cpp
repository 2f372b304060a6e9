// The settings record: normalisation, decoding, the exact text of a save,
// and the file on disk (damaged files are kept, failed saves change nothing).
#include "launcher/core/settings.h"

#include <gtest/gtest.h>

#include "file_fixtures.h"
#include "launcher/core/folders.h"
#include "launcher/core/launcher_log.h"
#include "launcher/core/settings_store.h"
#include "launcher_test_util.h"

namespace {

using launcher::MaplePortConfig;
using launcher::Settings;
using namespace launcher_test;

// Fixed clock for the log and for damagedName, so the name of a moved file can be checked in full.
// The one-digit fields also show the zero padding: 9:05:03 and 7 ms become "090503-007".
const platform::LocalTime kTime{2026, 12, 16, 9, 5, 3, 7};

// A fresh Settings is not yet the default record: normalizeSettings fills in the ports' device and
// slot names. Tests that compare or encode whole records start here, so that normalising again
// after a decode changes nothing.
Settings defaults() {
  Settings s;
  launcher::normalizeSettings(s);
  return s;
}

TEST(LauncherSettings, DefaultsOfAnEmptyRecord) {
  const Settings s = defaults();
  EXPECT_EQ(s.Disc, "");
  EXPECT_EQ(s.Renderer, 0);
  EXPECT_EQ(s.AudioMode, 0);
  EXPECT_EQ(s.Clock, 0);
  EXPECT_FALSE(s.Perf || s.Debug || s.PVRProfile || s.MapleTrace || s.GDROMTrace);
  EXPECT_EQ(s.MaplePorts[0], (MaplePortConfig{"auto", "vmu", "purupuru"}));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(s.MaplePorts[i], (MaplePortConfig{"none", "empty", "empty"})) << i;
}

// An empty string takes the port's own default, while an unknown or wrongly cased name falls to
// "none" or "empty". So port 0 with "Auto" loses its device but still gets vmu and purupuru for
// its blank slots. In these rows vmu survives only in slot 1 of port 0, purupuru fits either slot,
// and a bare "xinput:" or "winmm:" prefix is accepted.
TEST(LauncherSettings, PortNormalisationTable) {
  struct Case {
    int port;
    MaplePortConfig in, out;
  } cases[] = {
      {1, {"keyboard", "", ""}, {"none", "empty", "empty"}},
      {0, {"Auto", "", ""}, {"none", "vmu", "purupuru"}},
      {0, {"", "", ""}, {"auto", "vmu", "purupuru"}},
      {3, {"", "", ""}, {"none", "empty", "empty"}},
      {1, {"xinput:", "empty", "empty"}, {"xinput:", "empty", "empty"}},
      {2, {"winmm:", "empty", "empty"}, {"winmm:", "empty", "empty"}},
      {0, {"xinput:2", "vmu", "vmu"}, {"xinput:2", "vmu", "empty"}},
      {0, {"keyboard_mouse", "purupuru", "purupuru"}, {"keyboard_mouse", "purupuru", "purupuru"}},
      {2, {"none", "vmu", "empty"}, {"none", "empty", "empty"}},
      {3, {"none", "purupuru", "purupuru"}, {"none", "purupuru", "purupuru"}},
      {1, {"auto", "VMU", "rumble"}, {"auto", "empty", "empty"}},
      {0, {"none", "", "vmu"}, {"none", "vmu", "empty"}},
      {1, {"NONE", "", ""}, {"none", "empty", "empty"}},
  };
  for (const Case& c : cases) {
    const MaplePortConfig got = launcher::normalizePortConfig(c.port, c.in.Device, c.in.Slot1, c.in.Slot2);
    EXPECT_EQ(got, c.out) << c.port << " " << c.in.Device << "/" << c.in.Slot1 << "/" << c.in.Slot2 << " gave "
                          << got.Device << "/" << got.Slot1 << "/" << got.Slot2;
  }
}

// A value out of range goes back to 0 and is not clamped to the nearest limit: renderer 5 gives 0,
// not 2. Renderer and audio take 0 to 2, clock only 0 and 1.
TEST(LauncherSettings, ScalarRangesTable) {
  struct Case {
    std::int64_t renderer, audio, clock;
    std::int64_t want_renderer, want_audio, want_clock;
  } cases[] = {
      {5, -1, 2, 0, 0, 0},
      {2, 2, 1, 2, 2, 1},
      {1, 1, 0, 1, 1, 0},
      {-9223372036854775807LL - 1, 3, -1, 0, 0, 0},
  };
  // The last row holds the smallest 64-bit value, written as a subtraction because its digits
  // without the sign do not fit a signed long long.
  for (const Case& c : cases) {
    Settings s;
    s.Renderer = c.renderer;
    s.AudioMode = c.audio;
    s.Clock = c.clock;
    launcher::normalizeSettings(s);
    EXPECT_EQ(s.Renderer, c.want_renderer) << c.renderer;
    EXPECT_EQ(s.AudioMode, c.want_audio) << c.audio;
    EXPECT_EQ(s.Clock, c.want_clock) << c.clock;
  }
}

// Decoded and normalised, as loadSettings leaves it.
Settings loaded(const std::string& text, bool* object = nullptr) {
  Settings s;
  const bool ok = launcher::decodeSettings(text, s);
  // Normalising runs whatever the decoder returned, so callers that pass no pointer see only the
  // resulting fields and not a refusal.
  if (object) *object = ok;
  launcher::normalizeSettings(s);
  return s;
}

// The older boolean "audio" counts only when it is false, which gives mode 2, and any valid
// audio_mode beside it wins, in whatever case the key is written. Numbers must be integers as
// written: 2.0 is refused like "2", and 18446744073709551615 does not fit the signed 64-bit field.
TEST(LauncherSettings, DecodeTable) {
  struct Case {
    const char* text;
    std::int64_t renderer, audio, clock;
    bool perf;
    const char* disc;
  } cases[] = {
      {R"({"renderer": 5, "audio_mode": -1, "clock": 2})", 0, 0, 0, false, ""},
      {R"({"renderer": 2, "audio_mode": 1, "clock": 1, "perf": true, "disc": "a.cdi"})", 2, 1, 1, true, "a.cdi"},
      // keys match without regard to case; unknown keys are ignored
      {R"({"RENDERER": 1, "Audio_Mode": 2, "Perf": true, "whatever": [1, 2]})", 1, 2, 0, true, ""},
      {R"({"audio": false})", 0, 2, 0, false, ""},
      {R"({"audio": false, "audio_mode": 0})", 0, 0, 0, false, ""},
      {R"({"audio": false, "AUDIO_MODE": 1})", 0, 1, 0, false, ""},
      {R"({"audio": true})", 0, 0, 0, false, ""},
      {R"({"audio": 0})", 0, 0, 0, false, ""},
      // wrong types leave their field; the others are still taken
      {R"({"renderer": "2", "audio_mode": 1.5, "clock": true, "perf": 1, "disc": 7})", 0, 0, 0, false, ""},
      {R"({"renderer": 2.0, "audio_mode": 2, "disc": null, "perf": "true"})", 0, 2, 0, false, ""},
      {R"({"renderer": 18446744073709551615, "audio_mode": 1})", 0, 1, 0, false, ""},
  };
  for (const Case& c : cases) {
    bool object = false;
    const Settings s = loaded(c.text, &object);
    // True means only that the text was one JSON object. The row in which all five fields have the
    // wrong type still returns true.
    EXPECT_TRUE(object) << c.text;
    EXPECT_EQ(s.Renderer, c.renderer) << c.text;
    EXPECT_EQ(s.AudioMode, c.audio) << c.text;
    EXPECT_EQ(s.Clock, c.clock) << c.text;
    EXPECT_EQ(s.Perf, c.perf) << c.text;
    EXPECT_EQ(s.Disc, c.disc) << c.text;
  }
}

// The text must be valid to its end before any field is written: the row with renderer 1 and a
// trailing comma leaves the 2 in place, and a second object after the first spoils both. The
// record is not normalised here, so the check sees exactly what the decoder left.
TEST(LauncherSettings, TextThatIsNoObjectChangesNothing) {
  for (const char* text : {"", "{", "[1,2]", "\"x\"", "42", "null", "{\"renderer\": 1,}", "{} {}"}) {
    Settings s;
    s.Renderer = 2;
    s.Disc = "kept";
    EXPECT_FALSE(launcher::decodeSettings(text, s)) << text;
    EXPECT_EQ(s.Renderer, 2) << text;
    EXPECT_EQ(s.Disc, "kept") << text;
  }
}

TEST(LauncherSettings, PortArrayDecoding) {
  // more than four: the first four; fewer: the rest empty, then defaults
  Settings s = loaded(R"({"maple_ports": [{"device": "keyboard_mouse", "slot1": "purupuru", "slot2": "vmu"},
      {"Device": "xinput:1", "SLOT1": "vmu"}, {"device": 3, "slot2": "purupuru"}]})");
  EXPECT_EQ(s.MaplePorts[0], (MaplePortConfig{"keyboard_mouse", "purupuru", "empty"}));
  EXPECT_EQ(s.MaplePorts[1], (MaplePortConfig{"xinput:1", "empty", "empty"}));
  // The numeric device is skipped and port 2 falls back to "none", but slot2 of the same element
  // is still taken.
  EXPECT_EQ(s.MaplePorts[2], (MaplePortConfig{"none", "empty", "purupuru"}));
  EXPECT_EQ(s.MaplePorts[3], (MaplePortConfig{"none", "empty", "empty"}));
  s = loaded(R"({"maple_ports": [{}, {}, {}, {}, {"device": "auto"}]})");
  // The fifth element asks for "auto" and is dropped. Were it to land on any port from 1 to 3, the
  // record would differ from the defaults.
  EXPECT_EQ(s, defaults());
  // An object in place of the array leaves all ports alone and does not stop the other keys from
  // being read.
  s = loaded(R"({"maple_ports": {"device": "auto"}, "renderer": 1})");
  EXPECT_EQ(s.Renderer, 1);
  EXPECT_EQ(s.MaplePorts, defaults().MaplePorts);
  // an element of the wrong type leaves its port
  Settings pre;
  // These values differ from port 1's defaults, so a port left alone can be told from one that was
  // reset. For the same reason the decoder is called directly, without loaded().
  pre.MaplePorts[1] = {"keyboard_mouse", "purupuru", "empty"};
  ASSERT_TRUE(launcher::decodeSettings(R"({"maple_ports": [{}, "x", {}, {}]})", pre));
  EXPECT_EQ(pre.MaplePorts[1], (MaplePortConfig{"keyboard_mouse", "purupuru", "empty"}));
}

TEST(LauncherSettings, ExactSaveBytes) {
  Settings s = defaults();
  s.Disc = "C:\\Games\\R&D <1> \"x\".cdi";
  s.Renderer = 2;
  s.AudioMode = 1;
  s.Debug = true;
  s.GDROMTrace = true;
  s.Clock = 1;
  const std::string want =
      "{\n"
      "  \"disc\": \"C:\\\\Games\\\\R\\u0026D \\u003c1\\u003e \\\"x\\\".cdi\",\n"
      "  \"renderer\": 2,\n"
      "  \"audio_mode\": 1,\n"
      "  \"perf\": false,\n"
      "  \"debug\": true,\n"
      "  \"pvr_profile\": false,\n"
      "  \"maple_trace\": false,\n"
      "  \"gdrom_trace\": true,\n"
      "  \"clock\": 1,\n"
      "  \"maple_ports\": [\n"
      "    {\n"
      "      \"device\": \"auto\",\n"
      "      \"slot1\": \"vmu\",\n"
      "      \"slot2\": \"purupuru\"\n"
      "    },\n"
      "    {\n"
      "      \"device\": \"none\",\n"
      "      \"slot1\": \"empty\",\n"
      "      \"slot2\": \"empty\"\n"
      "    },\n"
      "    {\n"
      "      \"device\": \"none\",\n"
      "      \"slot1\": \"empty\",\n"
      "      \"slot2\": \"empty\"\n"
      "    },\n"
      "    {\n"
      "      \"device\": \"none\",\n"
      "      \"slot1\": \"empty\",\n"
      "      \"slot2\": \"empty\"\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(launcher::encodeSettings(s), want);
}

TEST(LauncherSettings, RoundTripsTable) {
  // The space in the control character sample ends the \x1f escape; without it the "e" of "end"
  // would be read as another hex digit.
  for (const char* disc : {"a&b.cdi", "D:\\Spiele\\Über Größe\\日本語 ゲーム.cdi", "tab\there\nline", "<&>",
                           "\x01\x1f end", "/home/p/disc.gdi"}) {
    Settings s = defaults();
    s.Disc = disc;
    s.MaplePorts[2] = {"winmm:1", "purupuru", "empty"};
    const std::string text = launcher::encodeSettings(s);
    // JSON's own syntax uses none of these three characters, so the whole text can be searched,
    // not just the disc value.
    EXPECT_EQ(text.find_first_of("<>&"), std::string::npos) << text;
    Settings back;
    ASSERT_TRUE(launcher::decodeSettings(text, back)) << text;
    launcher::normalizeSettings(back);
    EXPECT_EQ(back, s) << disc;
  }
  // text that is not UTF-8 is saved with replacement characters, not lost
  Settings bad = defaults();
  // The byte 0xff cannot occur in UTF-8. It comes out as the three bytes ef bf bd, the replacement
  // character U+FFFD, with the text around it unchanged.
  bad.Disc = "x\xff.cdi";
  const std::string text = launcher::encodeSettings(bad);
  EXPECT_NE(text.find("x\xef\xbf\xbd.cdi"), std::string::npos) << text;
}

// Members are initialised in the order declared, and each needs the one before: folders are
// resolved from dir, and log takes its path from folders. Keep that order. Tests declare the
// fixture before the store that is built from its folders and log.
struct FileFixture {
  TempDir dir{"settings"};
  launcher::LauncherFolders folders = launcher::resolveFolders(dir.str(), dir.str("local"), std::nullopt);
  launcher::LauncherLog log{folders.launcherLogPath, [] { return kTime; }};
};

TEST(LauncherSettingsFile, MissingFileGivesDefaultsAndSaveWritesIt) {
  FileFixture f;
  launcher::SettingsStore store(f.folders, f.log);
  // An empty note means there is nothing to tell the user; a missing file is a normal first start
  // and not damage.
  EXPECT_EQ(store.load(), "");
  EXPECT_EQ(store.settings, defaults());
  store.settings.Disc = "x.cdi";
  std::string why;
  ASSERT_TRUE(store.save(&why)) << why;
  EXPECT_EQ(read_text(f.folders.configPath), launcher::encodeSettings(store.settings));
  // nothing stays beside it
  std::size_t entries = 0;
  // The log is left out of the count, so the one entry expected is the settings file itself. A
  // temporary file left by the save would make it two.
  for (const auto& e : fs::directory_iterator(f.folders.appDataDir))
    entries += e.path().filename() != "launcher-v0.7.log" ? 1 : 0;
  EXPECT_EQ(entries, 1u);
}

TEST(LauncherSettingsFile, LegacyFileIsKeptUntilTheFirstSave) {
  FileFixture f;
  fs::create_directories(f.folders.appDataDir);
  write_text(f.folders.configPath, R"({"audio": false, "disc": "old.cdi"})");
  launcher::SettingsStore store(f.folders, f.log);
  EXPECT_EQ(store.load(), "");
  EXPECT_EQ(store.settings.AudioMode, 2);
  EXPECT_EQ(store.settings.Disc, "old.cdi");
  // Loading turns the old key into AudioMode 2 in memory only; the file keeps its exact text until
  // a save.
  EXPECT_EQ(read_text(f.folders.configPath), R"({"audio": false, "disc": "old.cdi"})");
  ASSERT_TRUE(store.save(nullptr));
  const std::string saved = read_text(f.folders.configPath);
  // The closing quote and colon are part of the search, so the new "audio_mode" key does not
  // match.
  EXPECT_EQ(saved.find("\"audio\":"), std::string::npos);
  EXPECT_NE(saved.find("\"audio_mode\": 2"), std::string::npos);
}

TEST(LauncherSettingsFile, DamagedFileIsMovedAsideBeforeAnySave) {
  // Three ways to be damaged: broken syntax, valid JSON that is no object, and bytes that are not
  // text at all.
  for (const char* text : {"{ not json", "[1, 2, 3]", "\xff\xfe"}) {
    FileFixture f;
    fs::create_directories(f.folders.appDataDir);
    write_text(f.folders.configPath, text);
    launcher::SettingsStore store(f.folders, f.log);
    const std::string note = store.load();
    // The store takes its time from the log, whose clock always gives kTime, so the same call here
    // yields the name that load() used.
    const std::string moved = launcher::damagedName(f.folders.configPath, kTime);
    EXPECT_EQ(moved, f.folders.configPath + ".damaged-20261216-090503-007");
    EXPECT_NE(note.find(moved), std::string::npos) << note;
    EXPECT_EQ(read_text(moved), text);
    EXPECT_FALSE(fs::exists(f.folders.configPath));
    EXPECT_EQ(store.settings, defaults());
    EXPECT_NE(read_text(f.folders.launcherLogPath).find("settings: " + note), std::string::npos);
    ASSERT_TRUE(store.save(nullptr));
    // The save writes to the path the move has freed, so the damaged text must still be there
    // unchanged afterwards.
    EXPECT_EQ(read_text(moved), text);
  }
}

TEST(LauncherSettingsFile, UnreadableFileIsMovedAside) {
  FileFixture f;
  // a folder in the file's place cannot be read as a file
  fs::create_directories(fs::path(f.folders.configPath) / "inside");
  launcher::SettingsStore store(f.folders, f.log);
  const std::string note = store.load();
  EXPECT_NE(note.find("cannot be read"), std::string::npos) << note;
  // The inner folder shows that the original was renamed with its content, not replaced by a new
  // empty folder.
  EXPECT_TRUE(fs::is_directory(fs::path(launcher::damagedName(f.folders.configPath, kTime)) / "inside"));
}

// A FIFO (which would block the first read for good) or a file far larger
// than any settings file is not read: it is kept aside as a damaged one.
TEST(LauncherSettingsFile, FifoOrHugeFileIsNotReadButKeptAside) {
  struct Case {
    const char* what;
    const char* note;
  } cases[] = {{"huge", "is larger than 1 MiB"}, {"fifo", "cannot be read: it is no regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileFixture f;
    fs::create_directories(f.folders.appDataDir);
    if (std::string(c.what) == "fifo") {
      // Skips only this case; the huge file comes first in the table and has been checked by then.
      if (!file_fixtures::make_fifo(f.folders.configPath)) continue;  // a host without FIFOs
    } else {
      // The text is valid JSON, so size is the only ground for refusing it: the x's alone reach
      // the limit and the key, quotes and braces add 12 bytes.
      write_text(f.folders.configPath, "{\"disc\": \"" + std::string(launcher::kMaxSettingsBytes, 'x') + "\"}");
    }
    launcher::SettingsStore store(f.folders, f.log);
    const std::string note = store.load();
    EXPECT_NE(note.find(c.note), std::string::npos) << note;
    const std::string moved = launcher::damagedName(f.folders.configPath, kTime);
    // Asks for the status only. Opening the moved FIFO to compare its content would block the
    // test.
    EXPECT_TRUE(fs::exists(fs::symlink_status(moved))) << moved;
    EXPECT_EQ(store.settings, defaults());
    EXPECT_TRUE(store.save(nullptr));
  }
}

// A save killed between its write and its rename leaves its temporary file:
// the next start removes those, and nothing else.
TEST(LauncherSettingsFile, StartRemovesTheTemporaryFilesOfKilledSaves) {
  FileFixture f;
  fs::create_directories(f.folders.appDataDir);
  const fs::path data = f.folders.appDataDir;
  // A save's temporary name is the settings file name, a dot, 16 uppercase hex digits and ".tmp".
  // The names to keep each miss that pattern in some way: no digits, lowercase, a G, only four
  // digits, another file's name, or text after ".tmp".
  const char* stale[] = {"launcher.json.0123456789ABCDEF.tmp", "launcher.json.FFFFFFFFFFFFFFFF.tmp"};
  // (names that differ only in case would be one file on some hosts)
  const char* kept[] = {
      "launcher.json.tmp",      "launcher.json.fedcba9876543210.tmp", "launcher.json.0123456789ABCDEG.tmp",
      "launcher.json.0123.tmp", "other.0123456789ABCDEF.tmp",         "launcher.json.0123456789ABCDEF.tmp.mine",
      "launcher-v0.7.log"};
  for (const char* n : stale) write_text(data / n, "{");
  for (const char* n : kept) write_text(data / n, "mine");
  // a folder of that name is no save's
  fs::create_directories(data / "launcher.json.AAAAAAAAAAAAAAAA.tmp" / "x");
  launcher::SettingsStore store(f.folders, f.log);
  // There is no settings file here, so the note stays empty: the clean-up is told to the log, not
  // to the user.
  EXPECT_EQ(store.load(), "");
  for (const char* n : stale) EXPECT_FALSE(fs::exists(data / n)) << n;
  for (const char* n : kept) EXPECT_TRUE(fs::exists(data / n)) << n;
  EXPECT_TRUE(fs::exists(data / "launcher.json.AAAAAAAAAAAAAAAA.tmp" / "x"));
  EXPECT_NE(read_text(f.folders.launcherLogPath).find("left by a save that did not end"), std::string::npos);
}

TEST(LauncherSettingsFile, DamagedFileThatCannotMoveIsNeverReplaced) {
  FileFixture f;
  fs::create_directories(f.folders.appDataDir);
  write_text(f.folders.configPath, "{ damaged");
  // the name it would move to is taken by a folder that is not empty
  fs::create_directories(fs::path(launcher::damagedName(f.folders.configPath, kTime)) / "x");
  launcher::SettingsStore store(f.folders, f.log);
  const std::string note = store.load();
  EXPECT_NE(note.find("not saved"), std::string::npos) << note;
  std::string why;
  // The store remembers that the move failed and refuses every save after it, since a save would
  // overwrite the only copy of the damaged text.
  EXPECT_FALSE(store.save(&why));
  EXPECT_NE(why.find("could not be moved"), std::string::npos) << why;
  EXPECT_EQ(read_text(f.folders.configPath), "{ damaged");
  EXPECT_NE(read_text(f.folders.launcherLogPath).find("settings: " + why), std::string::npos);
}

TEST(LauncherSettingsFile, FailedSaveKeepsTheOldFileAndSaysWhy) {
  FileFixture f;
  fs::create_directories(f.folders.appDataDir);
  // the settings path is a folder with content: the new file cannot replace it
  fs::create_directories(fs::path(f.folders.configPath) / "keep");
  Settings s = defaults();
  std::string why;
  // Calls the file function directly. Through the store, load() would first move the folder aside
  // and the save would then succeed.
  EXPECT_FALSE(launcher::saveSettingsFile(f.folders.configPath, s, &why));
  EXPECT_NE(why.find(f.folders.configPath), std::string::npos) << why;
  EXPECT_TRUE(fs::is_directory(fs::path(f.folders.configPath) / "keep"));
  // and with a good old file: a folder that cannot be written to at all
  const std::string nowhere = f.dir.str("no/such/folder/launcher.json");
  // Missing parent folders are not created; the save fails and leaves nothing at that path.
  EXPECT_FALSE(launcher::saveSettingsFile(nowhere, s, &why));
  EXPECT_FALSE(fs::exists(nowhere));
}

}  // namespace
