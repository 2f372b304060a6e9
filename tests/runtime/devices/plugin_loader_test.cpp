/*
 * Checks which libraries the plug-in loader picks from a folder, in what order it starts them and
 * how it takes them down again. The tests fill a temporary folder with small plug-ins, run the
 * loader and compare two records: the text printed by the loader, and a log in which the plug-ins
 * note their own calls. The folder and log have to exist before the load, and the log is read
 * after the step being checked. The remaining tests cover where the folder comes from and how long
 * loaded plug-ins stay bound to a runtime.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "device_test_util.h"

using namespace devtest;

namespace {

// The newlines are dropped and a last line without one is kept, so "a\nb" and "a\nb\n" both give
// two lines. Empty text gives no lines, while an empty line in the middle stays as an empty
// string.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The events of the log from the first line equal to `from` on.
std::vector<std::string> events_from(const std::vector<std::string>& log, const std::string& from) {
  // If the line is not in the log the result is empty, so a comparison with the expected events
  // fails cleanly.
  auto it = std::find(log.begin(), log.end(), from);
  return std::vector<std::string>(it, log.end());
}

// Loads the folder on construction and shuts the plug-ins down on destruction. A test that needs
// to see the shutdown events must therefore end this object's scope before it reads the log.
struct Loaded {
  std::unique_ptr<DCRuntime> rt = std::make_unique<DCRuntime>();
  std::string out;
  bool result = false;
  Loaded(const TempFolder& dir) {
    out = capture_stdout([&] { result = dc_plugins_load_default(*rt, dir.str()); });
  }
  ~Loaded() { dc_plugins_shutdown(*rt); }
};

}  // namespace

TEST(PluginLoader, AcceptsAbi1AndAbi2InNameOrderAndShutsDownInReverse) {
  TempFolder dir;
  PluginLog log(dir);
  const std::string s = lib_suffix();
  add_plugin(dir, "v2_modem", "mlv_a_modem");
  add_plugin(dir, "v2_gdrom", "mlv_b_disc");
  add_plugin(dir, "both", "mlv_c_both");
  // This plug-in is taken through ABI 1 although ABI 2 is preferred, because its V2 descriptor
  // does not pass; its V1 descriptor still makes it usable.
  add_plugin(dir, "v2_short_v1", "mlv_d_short");
  auto rt = std::make_unique<DCRuntime>();
  bool ok = false;
  const std::string out = capture_stdout([&] { ok = dc_plugins_load_default(*rt, dir.str()); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(split_lines(out), (std::vector<std::string>{
                                  "[PLUGIN] loaded ABI2 kind=1 name=Test Modem build=test-build file=mlv_a_modem" + s,
                                  "[PLUGIN] loaded ABI2 kind=4 name=Test Disc build=test-build file=mlv_b_disc" + s,
                                  "[PLUGIN] loaded ABI2 kind=8 name=Both build=test-build file=mlv_c_both" + s,
                                  "[PLUGIN] loaded ABI1 kind=20 name=Short V2 build=test-build file=mlv_d_short" + s,
                              }));
  for (u32 kind : {1u, 4u, 8u, 20u}) EXPECT_TRUE(dc_plugin_kind_loaded(*rt, kind)) << kind;
  EXPECT_FALSE(dc_plugin_kind_loaded(*rt, 5));
  EXPECT_FALSE(log.has("both query_v1"));  // a valid V2 descriptor wins
  EXPECT_TRUE(log.has("v2_short_v1 startup"));

  dc_plugins_shutdown(*rt);
  // The last loaded goes first, and each library is unloaded before the next plug-in is told to
  // stop. ABI 1 plug-ins get a shutdown call and ABI 2 plug-ins a destroy call. Comparing up to
  // the end of the log also proves that nothing follows.
  EXPECT_EQ(events_from(log.lines(), "v2_short_v1 shutdown"),
            (std::vector<std::string>{"v2_short_v1 shutdown", "v2_short_v1 unload", "both destroy", "both unload",
                                      "v2_gdrom destroy", "v2_gdrom unload", "v2_modem destroy", "v2_modem unload"}));
  EXPECT_FALSE(dc_plugin_kind_loaded(*rt, 1));
}

struct RefusalCase {
  const char* variant;  // null: a file that is not a library
  std::string message;  // empty: refused without a word
  const char* called;   // an event the refusal still shows, or null
  // An event that must be absent from the log, or null when there is nothing to check.
  const char* not_called;
};

// Each case puts one bad file ahead of a good plug-in in name order, so a refusal that stopped the
// scan would lose the good one.
TEST(PluginLoader, RefusesEachFailedCheckWithItsMessageAndTriesTheNext) {
  const std::string s = lib_suffix();
  // The checks run from the descriptor to the start call, and a later stage must not be reached
  // after a failure. A plug-in whose create or startup fails gets no destroy or shutdown. Messages
  // about the ABI or a failed load name the file, while a rejected create or startup names the
  // plug-in.
  const RefusalCase cases[] = {
      {"v2_short", "", "v2_short query_v2", "v2_short create"},
      {"v2_badver", "", "v2_badver query_v2", "v2_badver create"},
      {"noexport", "", nullptr, nullptr},
      {"v1_badver", "[PLUGIN] ABI mismatch: mlv_a_refused" + s, "v1_badver query_v1", "v1_badver startup"},
      {"v1_short", "[PLUGIN] ABI mismatch: mlv_a_refused" + s, "v1_short query_v1", "v1_short startup"},
      {"v1_null", "[PLUGIN] ABI mismatch: mlv_a_refused" + s, "v1_null query_v1", "v1_null startup"},
      {"v2_create_null", "[PLUGIN] V2 create rejected: Create Null", "v2_create_null create", "v2_create_null destroy"},
      {"v1_startup_false", "[PLUGIN] startup rejected: Startup False", "v1_startup_false startup",
       "v1_startup_false shutdown"},
      {nullptr, "[PLUGIN] failed to load mlv_a_refused" + s, nullptr, nullptr},
  };
  for (const RefusalCase& c : cases) {
    // Names the case in any failure message; a null variant needs a text of its own.
    SCOPED_TRACE(c.variant ? c.variant : "not a library");
    TempFolder dir;
    PluginLog log(dir);
    if (c.variant)
      add_plugin(dir, c.variant, "mlv_a_refused");
    else
      write_text(dir.file("mlv_a_refused" + s), "this is not a library");
    add_plugin(dir, "v2_modem", "mlv_b_next");
    Loaded l(dir);
    std::vector<std::string> expected;
    // With an empty message only the good plug-in's line is expected, so the comparison also
    // proves that the refusal was silent.
    if (!c.message.empty()) expected.push_back(c.message);
    expected.push_back("[PLUGIN] loaded ABI2 kind=1 name=Test Modem build=test-build file=mlv_b_next" + s);
    EXPECT_EQ(split_lines(l.out), expected);
    // One refused file does not spoil the result, since another plug-in was loaded.
    EXPECT_TRUE(l.result);
    EXPECT_FALSE(dc_plugin_kind_loaded(*l.rt, 3));
    EXPECT_FALSE(dc_plugin_kind_loaded(*l.rt, 6));
    EXPECT_FALSE(dc_plugin_kind_loaded(*l.rt, 7));
    if (c.called) {
      EXPECT_TRUE(log.has(c.called));
    }
    if (c.not_called) {
      EXPECT_FALSE(log.has(c.not_called));
    }
    // A refused library is unloaded at once, before the next one is tried.
    if (c.variant) {
      const std::vector<std::string> ev = log.lines();
      const auto unload = std::find(ev.begin(), ev.end(), std::string(c.variant) + " unload");
      const auto next = std::find(ev.begin(), ev.end(), "v2_modem create");
      EXPECT_TRUE(unload != ev.end() && unload < next);
    }
  }
}

// The first in name order keeps the kind. The second is turned away before it has an instance, so
// unloading is the only cleanup it needs.
TEST(PluginLoader, SecondPluginOfAKindIsIgnoredBeforeItsCreate) {
  TempFolder dir;
  PluginLog log(dir);
  add_plugin(dir, "v2_modem", "mlv_a_modem");
  add_plugin(dir, "v2_dup_modem", "mlv_b_modem");
  Loaded l(dir);
  EXPECT_NE(l.out.find("[PLUGIN] duplicate kind ignored: Dup Modem\n"), std::string::npos);
  EXPECT_FALSE(log.has("v2_dup_modem create"));
  EXPECT_TRUE(log.has("v2_dup_modem unload"));
}

TEST(PluginLoader, SelectsOnlyLowerCaseMlvLibrariesWithTheHostSuffix) {
  TempFolder dir;
  PluginLog log(dir);
  std::string upper = lib_suffix();
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, and char may be signed.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  fs::copy_file(fs::path(MLV_TEST_PLUGIN_DIR) / ("mlv_test_v2_modem" + lib_suffix()), dir.path() / ("mlv_x" + upper));
  // These three are copies of one working library, so any that were wrongly selected would add a
  // line to the output. Only the last name passes: the prefix must be lower case and include the
  // underscore, but nothing has to follow it. The differing stems also keep the files apart on
  // file systems that ignore case.
  add_plugin(dir, "v2_modem", "MLV_y");
  add_plugin(dir, "v2_modem", "mlv");
  add_plugin(dir, "v2_modem", "mlv_");
  // A folder with a matching name must be passed over without an error line.
  fs::create_directories(dir.path() / ("mlv_dir" + lib_suffix()));
  write_text(dir.file("mlv_notes.txt"), "x");
  Loaded l(dir);
  EXPECT_EQ(split_lines(l.out),
            (std::vector<std::string>{"[PLUGIN] loaded ABI2 kind=1 name=Test Modem build=test-build "
                                      "file=mlv_" +
                                      lib_suffix()}));
  // The suffix is compared with its case, and a bare ".dll" has no name in front of it and is
  // refused.
  EXPECT_TRUE(dc_plugin_is_dll_path("mlv_gdrom.dll"));
  EXPECT_FALSE(dc_plugin_is_dll_path("mlv_gdrom.DLL"));
  EXPECT_FALSE(dc_plugin_is_dll_path(".dll"));
  EXPECT_FALSE(dc_plugin_is_dll_path("mlv_gdrom.so"));
}

TEST(PluginLoader, ScansOncePerRuntimeAndAgainAfterShutdown) {
  TempFolder dir;
  PluginLog log(dir);
  add_plugin(dir, "v2_modem", "mlv_a_modem");
  auto rt = std::make_unique<DCRuntime>();
  const std::string first = capture_stdout([&] { EXPECT_TRUE(dc_plugins_load_default(*rt, dir.str())); });
  EXPECT_NE(first.find("loaded ABI2"), std::string::npos);
  // The second call repeats the earlier result, true, without scanning, so it prints nothing.
  const std::string second = capture_stdout([&] { EXPECT_TRUE(dc_plugins_load_default(*rt, dir.str())); });
  EXPECT_EQ(second, "");
  dc_plugins_shutdown(*rt);
  const std::string third = capture_stdout([&] { EXPECT_TRUE(dc_plugins_load_default(*rt, dir.str())); });
  EXPECT_EQ(third, first);
  dc_plugins_shutdown(*rt);
  const std::vector<std::string> ev = log.lines();
  // Three load calls but two creates: the first and the third scanned, and each instance was
  // destroyed once.
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "v2_modem create"), 2);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "v2_modem destroy"), 2);
}

TEST(PluginLoader, MissingFolderLeavesBuiltInDevicesAndIsNotRescanned) {
  TempFolder dir;
  auto rt = std::make_unique<DCRuntime>();
  const std::string missing = dir.file("no_such_folder");
  std::string out = capture_stdout([&] { EXPECT_FALSE(dc_plugins_load_default(*rt, missing)); });
  EXPECT_EQ(out, "[PLUGIN] directory not found: " + missing + " | using built-in fallbacks\n");
  // The failed search is remembered too: the result is false again, but the notice is not
  // repeated.
  out = capture_stdout([&] { EXPECT_FALSE(dc_plugins_load_default(*rt, missing)); });
  EXPECT_EQ(out, "");
  dc_plugins_shutdown(*rt);
}

TEST(PluginLoader, FolderComesFromTheEnvironmentWhenNotGiven) {
  TempFolder dir;
  PluginLog log(dir);
  add_plugin(dir, "v2_modem", "mlv_a_modem");
  {
    ScopedEnv env("MLV_PLUGIN_DIR", dir.str());
    // Each block needs its own runtime, because one that has already scanned would not look at the
    // changed environment.
    auto rt = std::make_unique<DCRuntime>();
    EXPECT_TRUE(dc_plugins_load_default(*rt, ""));
    EXPECT_TRUE(dc_plugin_kind_loaded(*rt, 1));
    dc_plugins_shutdown(*rt);
  }
  {
    // An empty variable counts as not set, so the loader falls back to the relative folder
    // "plugins". The expected notice requires that the working directory has no such folder.
    ScopedEnv env("MLV_PLUGIN_DIR", std::string());
    auto rt = std::make_unique<DCRuntime>();
    const std::string out = capture_stdout([&] { dc_plugins_load_default(*rt, ""); });
    EXPECT_EQ(out, "[PLUGIN] directory not found: plugins | using built-in fallbacks\n");
    dc_plugins_shutdown(*rt);
  }
}

TEST(PluginLoader, NullCreateIsAcceptedWithANullInstance) {
  TempFolder dir;
  PluginLog log(dir);
  add_plugin(dir, "v2_nocreate", "mlv_a_plain");
  {
    Loaded l(dir);
    EXPECT_EQ(l.out, "[PLUGIN] loaded ABI2 kind=9 name=? build=test-build file=mlv_a_plain" + lib_suffix() + "\n");
    const PluginBinding b = dc_plugin_lookup(*l.rt, 9);
    // A null instance is valid here, so whether a plug-in is bound must be judged by its
    // descriptor pointer. This differs from a create function that returns null, which gets the
    // plug-in refused.
    ASSERT_NE(b.v2, nullptr);
    EXPECT_EQ(b.instance, nullptr);
  }
  EXPECT_TRUE(log.has("v2_nocreate destroy-other"));  // destroy gets the null instance
}

TEST(PluginLoader, LookupIsEmptyBeforeAScanAndAfterShutdownAndFindsHighKinds) {
  TempFolder dir;
  PluginLog log(dir);
  add_plugin(dir, "v2_short_v1", "mlv_a_high");
  auto rt = std::make_unique<DCRuntime>();
  PluginBinding b = dc_plugin_lookup(*rt, 20);
  EXPECT_EQ(b.v1, nullptr);
  EXPECT_EQ(b.v2, nullptr);
  capture_stdout([&] { dc_plugins_load_default(*rt, dir.str()); });
  // The binding is a copy taken at the time of the call, so it has to be fetched again after the
  // load; the earlier one stays empty.
  b = dc_plugin_lookup(*rt, 20);
  ASSERT_NE(b.v1, nullptr);
  EXPECT_EQ(b.v1->kind, 20u);
  EXPECT_TRUE(dc_plugin_kind_loaded(*rt, 20));
  dc_plugins_shutdown(*rt);
  // Looks the kind up afresh, because b still holds the pointer from before the shutdown.
  EXPECT_EQ(dc_plugin_lookup(*rt, 20).v1, nullptr);
}

TEST(PluginLoader, DestroyingTheRuntimeShutsItsPluginsDown) {
  TempFolder dir;
  PluginLog log(dir);
  add_plugin(dir, "v2_modem", "mlv_a_modem");
  {
    auto rt = std::make_unique<DCRuntime>();
    // There is no explicit shutdown here: the end of the block destroys the runtime, and that
    // alone must release the plug-in.
    capture_stdout([&] { dc_plugins_load_default(*rt, dir.str()); });
  }
  EXPECT_TRUE(log.has("v2_modem destroy"));
  // The new runtime may be given the address of the old one, so a binding left behind under that
  // address would show up here.
  auto fresh = std::make_unique<DCRuntime>();
  EXPECT_FALSE(dc_plugin_kind_loaded(*fresh, 1));
}

TEST(PluginLoader, FolderAndFileNamesAreUtf8) {
  TempFolder dir;
  const std::string folder_utf8 = dir.str() + "/plug\xC3\xA9\xE3\x83\x95";  // "plugé" and a katakana letter
  const std::string file_utf8 = "mlv_\xC3\xA9_modem" + lib_suffix();
  // Going through u8string tells the path class that the bytes are UTF-8. A plain string would be
  // read in the system's narrow encoding, which on Windows need not be UTF-8.
  const fs::path folder(std::u8string(folder_utf8.begin(), folder_utf8.end()));
  fs::create_directories(folder);
  fs::copy_file(fs::path(MLV_TEST_PLUGIN_DIR) / ("mlv_test_v2_modem" + lib_suffix()),
                folder / fs::path(std::u8string(file_utf8.begin(), file_utf8.end())));
  ScopedEnv env("MLV_PLUGIN_DIR", folder_utf8);
  auto rt = std::make_unique<DCRuntime>();
  bool loaded = false;
  const std::string out = capture_stdout([&] { loaded = dc_plugins_load_default(*rt, ""); });
  EXPECT_TRUE(loaded) << out;
  EXPECT_TRUE(dc_plugin_kind_loaded(*rt, 1));
  // The printed name must match the UTF-8 bytes exactly, so it has to survive the way from the
  // folder listing to the output unchanged.
  EXPECT_NE(out.find(" file=" + file_utf8 + "\n"), std::string::npos) << out;
  dc_plugins_shutdown(*rt);
}
