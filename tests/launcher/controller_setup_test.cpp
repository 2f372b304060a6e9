/*
 * Tests the controller window's logic, the plug-in calls behind it and the delayed rumble stop,
 * all without a real window or DLL. Window wires a ControllerSetup to fakes: FakeView stands for
 * the combo boxes and texts, FakeLoader for the plug-in files, FakeHostInput for the devices. A
 * test changes a selection in the view and then sends the matching command, since the handler
 * reads the view when it is called. Results show up in the port records, in the view's counters
 * and in g_exports, the global log of the fake exports. That log outlives each test, so its
 * answers have to be set again before use.
 */
#include "launcher/core/controller_setup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "fake_host_input.h"
#include "launcher/core/folders.h"

namespace {

using launcher::CtlAction;
using launcher::PluginResult;
using launcher_test::FakeHostInput;
namespace id = launcher::ctl_id;

// What the fake plug-in's exports saw and answer.
struct ExportLog {
  std::mutex mu;
  std::vector<std::string> calls;  // "rumble <path> <spec> <low> <high>" / "probe <path> <spec>"
  // An export is not told which file it came from. Handle::symbol stores the path here when a
  // function is looked up, so the log names the library of the latest lookup.
  std::string current;             // the path of the library being called
  std::string message = "ok from fake";
  bool fillAll = false;  // 256 bytes without a NUL
  int result = 1;
  bool nullSpec = false;
  // Empties the call list only. The answers (message, fillAll, result) and nullSpec keep their
  // values, so a test that builds no Window sets the ones it depends on.
  void clear() {
    std::lock_guard<std::mutex> lock(mu);
    calls.clear();
  }
  // Returns a copy, so that callers can walk the list without holding the lock.
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(mu);
    return calls;
  }
};
// Global because the exports are plain function pointers and have no object to carry their state.
ExportLog g_exports;

// Runs while the calling export holds g_exports.mu, so it must not lock that mutex again. With
// fillAll it writes every byte and no terminator, which forces the reader to stop at the buffer's
// size.
void writeMessage(char* text, std::size_t size) {
  if (g_exports.fillAll) {
    std::memset(text, 'x', size);
    text[0] = ' ';  // trimmed away
    return;
  }
  std::snprintf(text, size, "%s", g_exports.message.c_str());
}

// The call is logged before the buffer is checked, so it appears in the log even when the check
// fails and no message is written. A null spec is logged as "(null)" and also remembered in
// nullSpec.
int fakeRumble(const char* spec, std::uint16_t low, std::uint16_t high, char* text, std::size_t size) {
  std::lock_guard<std::mutex> lock(g_exports.mu);
  if (!spec) g_exports.nullSpec = true;
  g_exports.calls.push_back("rumble " + g_exports.current + " " + (spec ? spec : "(null)") + " " + std::to_string(low) +
                            " " + std::to_string(high));
  for (std::size_t i = 0; i < size; ++i)
    if (text[i] != 0) return -99;  // the buffer must come zeroed
  writeMessage(text, size);
  return g_exports.result;
}

int fakeProbe(const char* spec, char* text, std::size_t size) {
  std::lock_guard<std::mutex> lock(g_exports.mu);
  g_exports.calls.push_back("probe " + g_exports.current + " " + (spec ? spec : "(null)"));
  EXPECT_EQ(size, 256u);
  writeMessage(text, size);
  return g_exports.result;
}

class FakeLoader : public launcher::PluginLoader {
 public:
  // A file can fail in two ways: it does not load, or it loads but lacks an export. An entry set
  // to {} loads and has both exports.
  struct Lib {
    bool loads = true;
    bool rumble = true;
    bool probe = true;
  };
  std::map<std::string, Lib> files;
  std::atomic<int> loaded{0}, unloaded{0};

  // Counts its own creation and destruction in the loader, which lets tests prove that each
  // library opened was closed again. It keeps a reference to the loader, so the loader must
  // outlive it.
  class Handle : public launcher::PluginLibrary {
   public:
    Handle(FakeLoader& owner, std::string path, Lib lib) : owner_(owner), path_(std::move(path)), lib_(lib) {
      ++owner_.loaded;
    }
    ~Handle() override { ++owner_.unloaded; }
    void* symbol(const char* name) override {
      g_exports.current = path_;
      // The function travels as void*, so the caller has to cast it back to exactly this signature
      // before calling it.
      if (lib_.rumble && std::strcmp(name, launcher::kMapleRumbleExport) == 0)
        return reinterpret_cast<void*>(&fakeRumble);
      if (lib_.probe && std::strcmp(name, launcher::kMapleProbeExport) == 0) return reinterpret_cast<void*>(&fakeProbe);
      return nullptr;
    }

   private:
    FakeLoader& owner_;
    std::string path_;
    Lib lib_;
  };

  bool exists(const std::string& path) override { return files.count(path) != 0; }
  // Returns null both for an unknown path and for a file marked as not loading; neither raises the
  // loaded count. The handle gets its own copy of the flags.
  std::unique_ptr<launcher::PluginLibrary> load(const std::string& path) override {
    const auto it = files.find(path);
    if (it == files.end() || !it->second.loads) return nullptr;
    return std::make_unique<Handle>(*this, path, it->second);
  }
};

// Stands for the window. The selection map is written from both sides: fillCombo sets it as the
// code under test would, and a test overwrites it as a user would.
class FakeView : public launcher::ControllerView {
 public:
  std::map<int, std::vector<std::string>> items;
  std::map<int, int> selection;
  std::vector<std::string> statusWrites;
  bool rumbleEnabled = false;
  int invalidations = 0;

  void fillCombo(int cid, const std::vector<std::string>& labels, int selected) override {
    items[cid] = labels;
    selection[cid] = selected;
  }
  // Looks the id up first because operator[] would add an entry and answer 0, which is a valid
  // selection; a combo never filled must read as -1.
  int comboSelection(int cid) override { return selection.count(cid) ? selection[cid] : -1; }
  void setStatusText(const std::string& text) override { statusWrites.push_back(text); }
  void enableRumble(bool on) override { rumbleEnabled = on; }
  void invalidatePreview() override { ++invalidations; }

  // Changes the selection only and sends no notification, so tests follow it with setup.command.
  // An unknown label fails the test and leaves the old selection in place.
  int select(int cid, const std::string& label) {
    const auto& list = items[cid];
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == label) return selection[cid] = static_cast<int>(i);
    ADD_FAILURE() << "no item " << label;
    return -1;
  }
};

// Order is the rule under test: the first file that loads and has the wanted export is used. These
// are plain map keys for FakeLoader, not paths on disk.
const std::vector<std::string> kCandidates = {"env/mlv_maple.dll", "exe/bin/plugins/mlv_maple.dll",
                                              "exe/plugins/mlv_maple.dll", "exe/mlv_maple.dll"};

// Member order matters. The stopper's callback uses stops and stopsMu, and setup refers to the
// members above it, so those are built first and destroyed last. When the stopper goes it may
// still send pending stops, and the list and its mutex are alive to take them. The delay of 5000
// ms is long enough for a test to see a stop still waiting.
struct Window {
  launcher::PortConfigs ports;
  FakeHostInput input;
  FakeLoader loader;
  std::vector<std::string> stops;
  std::mutex stopsMu;
  launcher::RumbleStopper stopper{[this](const std::string& spec) {
                                    std::lock_guard<std::mutex> lock(stopsMu);
                                    stops.push_back(spec);
                                  },
                                  std::chrono::milliseconds(5000)};
  FakeView view;
  launcher::ControllerSetup setup{{ports, input, loader, kCandidates, stopper}};

  // The ports are filled after setup has been built. That works because setup refers to them and
  // reads them in opened(), which is also why tests may edit w.ports before opening the window.
  Window() {
    g_exports.clear();
    g_exports.message = "ok from fake";
    g_exports.fillAll = false;
    g_exports.result = 1;
    g_exports.nullSpec = false;
    launcher::Settings s;
    launcher::normalizeSettings(s);
    ports = s.MaplePorts;
  }
  int probes() {
    int n = 0;
    // rfind with position 0 matches only at the start, so this counts the entries that begin with
    // "probe".
    for (const std::string& c : g_exports.snapshot()) n += c.rfind("probe", 0) == 0;
    return n;
  }
};

// The three fixed entries come first, so the saved device lands at index 3. Once the pad is
// connected its regular entry takes that place and the count stays at four, which shows that it is
// not listed twice.
TEST(ControllerSetup, SavedDisconnectedDeviceIsListedAndSelected) {
  Window w;
  w.ports[0].Device = "xinput:1";
  w.setup.opened(w.view);
  ASSERT_EQ(w.setup.devices().size(), 4u);
  EXPECT_EQ(w.setup.devices().back().Spec, "xinput:1");
  EXPECT_EQ(w.view.items[id::Device].back(), "Saved device (currently disconnected): xinput:1");
  EXPECT_EQ(w.view.selection[id::Device], 3);
  EXPECT_EQ(w.setup.currentCtlDeviceSpec(), "xinput:1");
  w.setup.saveCtlSelections();
  EXPECT_EQ(w.ports[0].Device, "xinput:1");  // kept in the settings

  // present now: listed once, under its own label
  w.input.pads[1] = platform::XInputPadState{};
  w.setup.refreshCtlDevices();
  EXPECT_EQ(w.setup.devices().size(), 4u);
  EXPECT_EQ(w.view.items[id::Device].back(), "XInput #2 \xe2\x80\x94 independent gamepad");
  EXPECT_EQ(w.view.selection[id::Device], 3);
}

// A saved spec already in the list is only selected; an empty one selects entry 0 and adds
// nothing; any other is appended with a label saying it is disconnected.
TEST(ControllerSetup, DevicesWithSavedRule) {
  const std::vector<launcher::InputDevice> base = {{"auto", "A"}, {"none", "N"}};
  auto [same, sel] = launcher::devicesWithSaved(base, "none");
  EXPECT_EQ(same, base);
  EXPECT_EQ(sel, 1);
  auto [empty, sel0] = launcher::devicesWithSaved(base, "");
  EXPECT_EQ(empty, base);
  EXPECT_EQ(sel0, 0);
  // compared as written: a differently cased device name is another device
  auto [more, sel2] = launcher::devicesWithSaved(base, "AUTO");
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(more[2].Label, "Saved device (currently disconnected): AUTO");
  EXPECT_EQ(sel2, 2);
}

// Only slot 1 of port A offers the VMU, so the same index means different things per port: 1 is
// "vmu" on port A but "purupuru" on port B. The list of values has to be rebuilt with the labels.
// A VMU saved for slot 1 of port B turns into "empty" when that port is shown.
TEST(ControllerSetup, PortAToBChangesTheSlotItems) {
  Window w;
  w.ports[1] = {"keyboard_mouse", "vmu", "purupuru"};  // the card is asked for where it cannot go
  w.setup.opened(w.view);
  EXPECT_EQ(w.view.items[id::Slot1],
            (std::vector<std::string>{"Empty", "VMU A1 (persistent)", "PuruPuru / Rumble Pack"}));
  EXPECT_EQ(w.setup.slot1Values(), (std::vector<std::string>{"empty", "vmu", "purupuru"}));
  EXPECT_EQ(w.view.selection[id::Slot1], 1);
  EXPECT_EQ(w.view.selection[id::Slot2], 1);

  // By the time the command arrives the port box already shows the new port, so the old selections
  // must be stored under the port remembered by setup, not under the one in the box.
  w.view.selection[id::Port] = 1;
  EXPECT_EQ(w.setup.command(id::Port, 1), CtlAction::none);
  EXPECT_EQ(w.setup.port(), 1);
  EXPECT_EQ(w.view.items[id::Slot1], (std::vector<std::string>{"Empty", "PuruPuru / Rumble Pack"}));
  EXPECT_EQ(w.setup.slot1Values(), (std::vector<std::string>{"empty", "purupuru"}));
  EXPECT_EQ(w.view.selection[id::Slot1], 0);
  EXPECT_EQ(w.ports[1], (launcher::MaplePortConfig{"keyboard_mouse", "empty", "purupuru"}));
  EXPECT_EQ(w.setup.currentCtlDeviceSpec(), "keyboard_mouse");
  // port A's record was saved on the way out
  EXPECT_EQ(w.ports[0], (launcher::MaplePortConfig{"auto", "vmu", "purupuru"}));
  for (int slot : {1, 2})
    for (int port : {1, 2, 3}) EXPECT_EQ(launcher::slotItems(port, slot).size(), 2u);
  EXPECT_EQ(launcher::slotItems(0, 2).size(), 2u);
}

TEST(ControllerSetup, SlotAndDeviceSelectionsAreSaved) {
  Window w;
  w.setup.opened(w.view);
  w.view.select(id::Slot2, "Empty");
  w.setup.command(id::Slot2, 1);
  w.view.select(id::Device, "Keyboard + Mouse (combined)");
  w.setup.command(id::Device, 1);
  EXPECT_EQ(w.ports[0], (launcher::MaplePortConfig{"keyboard_mouse", "vmu", "empty"}));
  // a selection outside the lists reads as "none" and "empty"
  w.view.selection[id::Device] = 42;
  w.view.selection[id::Slot1] = 9;
  w.setup.saveCtlSelections();
  EXPECT_EQ(w.ports[0], (launcher::MaplePortConfig{"none", "empty", "empty"}));
  // notifications other than a selection change leave everything alone
  w.view.selection[id::Device] = 0;
  // The second argument is the notification code: 1 is the selection change, 3 is not. The device
  // box now points at "auto", yet the record must keep "none". SaveClose only returns an action
  // and leaves the closing to the caller.
  EXPECT_EQ(w.setup.command(id::Device, 3), CtlAction::unhandled);
  EXPECT_EQ(w.ports[0].Device, "none");
  EXPECT_EQ(w.setup.command(999, 0), CtlAction::unhandled);
  EXPECT_EQ(w.setup.command(id::SaveClose, 0), CtlAction::close);
}

// The button depends on the chosen spec, not on what is plugged in: "auto" enables it although the
// fake host has no pad.
TEST(ControllerSetup, RumbleButtonFollowsTheDevice) {
  Window w;
  w.setup.opened(w.view);
  const struct {
    const char* label;
    bool enabled;
  } cases[] = {{"Disconnected", false}, {"Keyboard + Mouse (combined)", false}, {"Automatic / compatibility", true}};
  for (const auto& c : cases) {
    w.view.select(id::Device, c.label);
    w.setup.command(id::Device, 1);
    EXPECT_EQ(w.view.rumbleEnabled, c.enabled) << c.label;
  }
}

// A probe loads the library, calls it and unloads it, so it must not run on each status update or
// slot change. Five updates and one slot change leave the count at 1. The export's text is trimmed
// before it is shown.
TEST(ControllerSetup, ProbesOnlyWhenTheDeviceChanges) {
  Window w;
  w.loader.files["exe/plugins/mlv_maple.dll"] = {};
  g_exports.message = "  DualSense over USB\r\n";
  w.setup.opened(w.view);
  EXPECT_EQ(w.probes(), 1);
  EXPECT_EQ(g_exports.snapshot().front(), "probe exe/plugins/mlv_maple.dll auto");
  EXPECT_EQ(w.setup.hapticsText(), "DualSense over USB");
  EXPECT_NE(w.setup.statusShown().find("\r\nHaptics: DualSense over USB"), std::string::npos);
  for (int i = 0; i < 5; ++i) w.setup.updateCtlStatus();
  w.view.select(id::Slot1, "Empty");
  w.setup.command(id::Slot1, 1);
  EXPECT_EQ(w.probes(), 1);
  EXPECT_EQ(w.loader.loaded, w.loader.unloaded);  // nothing kept loaded

  w.view.select(id::Device, "Disconnected");
  w.setup.command(id::Device, 1);
  EXPECT_EQ(w.probes(), 2);
  EXPECT_EQ(g_exports.snapshot().back(), "probe exe/plugins/mlv_maple.dll none");
  // choosing the same device again probes it again
  w.setup.command(id::Device, 1);
  EXPECT_EQ(w.probes(), 3);
}

// Text and preview are compared with their last values separately. J presses A, so the preview is
// redrawn while the text stays the same; W is a key the text names, so the text is written again.
TEST(ControllerSetup, StatusTextWrittenOnlyWhenItChanges) {
  Window w;
  w.ports[0].Device = "keyboard_mouse";
  w.setup.opened(w.view);
  ASSERT_EQ(w.view.statusWrites.size(), 1u);
  EXPECT_EQ(w.view.statusWrites[0],
            "Dreamcast Port A\r\nKeyboard + Mouse\r\nKeys: \xe2\x80\x94\r\nMouse: \xe2\x80\x94   Cursor: 0,0\r\n"
            "Slot 1: vmu   Slot 2: purupuru\r\nHaptics: mlv_maple.dll haptics probe unavailable");
  // Compared with a starting count because opening the window may redraw the preview any number of
  // times.
  const int invalidations = w.view.invalidations;
  w.setup.updateCtlStatus();
  w.setup.updateCtlStatus();
  EXPECT_EQ(w.view.statusWrites.size(), 1u);
  EXPECT_EQ(w.view.invalidations, invalidations);
  w.input.hold({'J'});
  w.setup.updateCtlStatus();
  EXPECT_EQ(w.view.invalidations, invalidations + 1);  // the mapped state changed
  EXPECT_EQ(w.view.statusWrites.size(), 1u);           // J is not among the keys the text lists
  EXPECT_EQ(w.setup.previewState().Buttons, launcher::dc_button::A);
  w.input.hold({'W'});
  w.setup.updateCtlStatus();
  EXPECT_EQ(w.view.statusWrites.size(), 2u);
  EXPECT_NE(w.view.statusWrites[1].find("Keys: W\r\n"), std::string::npos);

  // Destroying the window drops the cached state, port and text, and later updates must not touch
  // the view.
  w.setup.destroyed();
  EXPECT_FALSE(w.setup.cacheValid());
  EXPECT_EQ(w.setup.cachePort(), -1);
  EXPECT_EQ(w.setup.statusShown(), "");
  w.setup.updateCtlStatus();  // a closed window does nothing
  EXPECT_EQ(w.view.statusWrites.size(), 2u);
}

TEST(ControllerSetup, CandidatesAndTheirOrder) {
  // Joining "a" and "b" and taking the middle character yields the platform's separator, so the
  // expected paths hold on every system.
  const std::string sep = launcher::joinPath("a", "b").substr(1, 1);
  // The value from the environment is trimmed at both ends. If nothing is left, or no value is
  // given, its candidate is dropped and the other three keep their order.
  const std::string env = std::string("\t  plug") + sep + "dir \r\n";
  const std::vector<std::string> c = launcher::maplePluginCandidates(env, "exe");
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0], "plug" + sep + "dir" + sep + "mlv_maple.dll");
  EXPECT_EQ(c[1], "exe" + sep + "bin" + sep + "plugins" + sep + "mlv_maple.dll");
  EXPECT_EQ(c[2], "exe" + sep + "plugins" + sep + "mlv_maple.dll");
  EXPECT_EQ(c[3], "exe" + sep + "mlv_maple.dll");
  EXPECT_EQ(launcher::maplePluginCandidates(std::string(" \t "), "exe").size(), 3u);
  EXPECT_EQ(launcher::maplePluginCandidates(std::nullopt, "exe"), std::vector<std::string>(c.begin() + 1, c.end()));
}

TEST(ControllerSetup, FirstCandidateWithTheExportIsUsed) {
  FakeHostInput in;
  FakeLoader loader;
  g_exports.clear();
  g_exports.message = "sent";
  g_exports.fillAll = false;
  g_exports.result = 1;
  loader.files["env/mlv_maple.dll"] = {true, false, false};             // loads, no exports: skipped
  loader.files["exe/bin/plugins/mlv_maple.dll"] = {false, true, true};  // does not load
  loader.files["exe/plugins/mlv_maple.dll"] = {true, true, true};
  loader.files["exe/mlv_maple.dll"] = {true, true, true};
  PluginResult r = launcher::maplePluginRumble(loader, in, kCandidates, "auto", 48000, 56000);
  EXPECT_EQ(r.ok, true);
  EXPECT_EQ(r.text, "sent");
  EXPECT_EQ(g_exports.snapshot(), (std::vector<std::string>{"rumble exe/plugins/mlv_maple.dll auto 48000 56000"}));
  // Two loads, not four: the first file loads but has no export, the second fails to load and is
  // not counted, the third is used, and the fourth is never tried.
  EXPECT_EQ(loader.loaded, 2);
  EXPECT_EQ(loader.unloaded, 2);  // the skipped library too
  // with a copy in the first folder, that copy is used
  loader.files["env/mlv_maple.dll"] = {};
  g_exports.clear();
  launcher::maplePluginProbeHaptics(loader, kCandidates, "winmm:1");
  EXPECT_EQ(g_exports.snapshot(), (std::vector<std::string>{"probe env/mlv_maple.dll winmm:1"}));
}

// Any result other than 0 counts as success, as 7 shows. A blank message is replaced after a
// rumble, with one text for failure and another for success, but stays empty after a successful
// probe.
TEST(ControllerSetup, ExportMessagesAndFallbackTexts) {
  FakeHostInput in;
  FakeLoader loader;
  loader.files["exe/mlv_maple.dll"] = {};
  g_exports.fillAll = true;
  g_exports.result = 0;
  PluginResult r = launcher::maplePluginRumble(loader, in, kCandidates, "auto", 1, 2);
  EXPECT_FALSE(r.ok);
  // The fake fills 256 bytes, a blank and 255 times x. Trimming removes the blank and nothing past
  // the buffer may be read, which leaves exactly 255.
  EXPECT_EQ(r.text, std::string(255, 'x'));  // 256 bytes, no NUL, the leading blank trimmed
  g_exports.fillAll = false;
  g_exports.message = "   ";
  EXPECT_EQ(launcher::maplePluginRumble(loader, in, kCandidates, "auto", 1, 2).text, "Haptics backend unavailable");
  g_exports.result = 7;
  r = launcher::maplePluginRumble(loader, in, kCandidates, "auto", 1, 2);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "Rumble sent through mlv_maple.dll");
  r = launcher::maplePluginProbeHaptics(loader, kCandidates, "auto");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "");
  // a device name with a NUL inside goes over as a null pointer
  g_exports.nullSpec = false;
  // The length 10 is given because a string built from the bare literal would stop at the NUL
  // after 8 characters.
  launcher::maplePluginRumble(loader, in, kCandidates, std::string("xinput:0\0x", 10), 1, 2);
  EXPECT_TRUE(g_exports.nullSpec);

  FakeLoader none;
  EXPECT_EQ(launcher::maplePluginProbeHaptics(none, kCandidates, "auto").text,
            "mlv_maple.dll haptics probe unavailable");
  // Without a plug-in only an xinput spec can fall back to the host's own rumble. A winmm spec
  // gets the message and must not reach the host at all.
  r = launcher::maplePluginRumble(none, in, kCandidates, "winmm:0", 1, 2);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "mlv_maple.dll with Sony haptics was not found beside this launcher");
  EXPECT_TRUE(in.rumbles.empty());
  // The fallback still needs a pad: user 2 fails while the pad is missing and succeeds once it is
  // there, with both motor strengths passed on unchanged.
  r = launcher::maplePluginRumble(none, in, kCandidates, "xinput:2", 48000, 56000);
  EXPECT_FALSE(r.ok);  // no pad on user 2
  in.pads[2] = platform::XInputPadState{};
  r = launcher::maplePluginRumble(none, in, kCandidates, "xinput:2", 48000, 56000);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "XInput rumble active (launcher fallback)");
  EXPECT_EQ(in.rumbles.back(), std::make_tuple(2u, std::uint16_t{48000}, std::uint16_t{56000}));
}

TEST(ControllerSetup, RumbleTestShowsTheMessageAndQueuesOneStop) {
  Window w;
  w.loader.files["exe/mlv_maple.dll"] = {};
  g_exports.message = "DualShock 4 rumble sent";
  w.setup.opened(w.view);
  w.setup.command(id::Rumble, 0);
  EXPECT_EQ(g_exports.snapshot().back(), "rumble exe/mlv_maple.dll auto 48000 56000");
  EXPECT_EQ(w.setup.hapticsText(), "DualShock 4 rumble sent");
  EXPECT_NE(w.view.statusWrites.back().find("\r\nHaptics: DualShock 4 rumble sent"), std::string::npos);
  EXPECT_EQ(w.stopper.pending(), 1u);
  // the window's closing sends the stop at once instead of losing it
  w.setup.closing();
  w.stopper.flush();
  EXPECT_EQ(w.stopper.pending(), 0u);
  // Taken only after flush(), because the stop callback locks the same mutex.
  std::lock_guard<std::mutex> lock(w.stopsMu);
  EXPECT_EQ(w.stops, (std::vector<std::string>{"auto"}));
}

// With no plug-in and no pad nothing was started, so there is nothing to stop later.
TEST(ControllerSetup, FailedRumbleQueuesNoStop) {
  Window w;
  w.setup.opened(w.view);
  w.setup.command(id::Rumble, 0);
  EXPECT_EQ(w.setup.hapticsText(), "mlv_maple.dll with Sony haptics was not found beside this launcher");
  EXPECT_EQ(w.stopper.pending(), 0u);
}

TEST(RumbleStopper, StopsAfterTheDelayOnce) {
  std::mutex mu;
  std::vector<std::string> stops;
  launcher::RumbleStopper stopper(
      [&](const std::string& s) {
        std::lock_guard<std::mutex> lock(mu);
        stops.push_back(s);
      },
      std::chrono::milliseconds(30));
  // Taken before schedule(), so the measured time cannot be shorter than the stopper's own delay.
  // Only the lower bound of 30 ms is checked; the 5-second limit just keeps a broken stopper from
  // hanging the test.
  const auto start = std::chrono::steady_clock::now();
  stopper.schedule("xinput:0");
  while (stopper.pending() != 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(stops, (std::vector<std::string>{"xinput:0"}));
}

// The delay of one hour shows that the destructor sends what is pending instead of waiting for it
// or dropping it, in the order scheduled. The list is read without a lock, which relies on all
// sends being finished when the inner block ends.
TEST(RumbleStopper, DestructionSendsPendingStops) {
  std::vector<std::string> stops;
  {
    launcher::RumbleStopper stopper([&](const std::string& s) { stops.push_back(s); }, std::chrono::hours(1));
    stopper.schedule("auto");
    stopper.schedule("winmm:2");
  }
  EXPECT_EQ(stops, (std::vector<std::string>{"auto", "winmm:2"}));
}

}  // namespace
