/*
 * Runs the controller set-up window's logic against an abstract view, and the plug-in test calls
 * behind it. Selections travel from the combo boxes through saveCtlSelections into the record of
 * the current port, and back from that record when a port is loaded or the device list refreshed.
 * updateCtlStatus then derives the diagnostics text and the preview state from the selected device
 * and passes on only what changed. Plug-in calls load the library, call one export and unload it
 * again. RumbleStopper works beside this on its own thread, with its queue and flags guarded by
 * one mutex.
 */
#include "launcher/core/controller_setup.h"

#include <cstring>

#include "launcher/core/folders.h"
#include "platform/file.h"
#include "platform/library.h"

namespace launcher {

namespace {

const char* const kBlanks = " \t\r\n\v\f";

std::string trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
}

// Owns the loaded library, so an address from symbol() may be used only while this object lives.
class HostLibrary final : public PluginLibrary {
 public:
  explicit HostLibrary(platform::Library lib) : lib_(std::move(lib)) {}
  void* symbol(const char* name) override { return lib_.symbol(name); }

 private:
  platform::Library lib_;
};

class HostLoader final : public PluginLoader {
 public:
  bool exists(const std::string& path) override { return platform::file_exists(path); }
  std::unique_ptr<PluginLibrary> load(const std::string& path) override {
    platform::Library lib;
    if (!lib.open(path)) return nullptr;
    return std::make_unique<HostLibrary>(std::move(lib));
  }
};

// The first candidate that loads and has the export, with the export's address.
std::pair<std::unique_ptr<PluginLibrary>, void*> findExport(PluginLoader& loader,
                                                            const std::vector<std::string>& candidates,
                                                            const char* name) {
  // A candidate that is missing, fails to load or lacks the export is passed over, so a copy
  // without the export does not hide a later one that has it.
  for (const std::string& path : candidates) {
    if (!loader.exists(path)) continue;
    std::unique_ptr<PluginLibrary> lib = loader.load(path);
    if (!lib) continue;
    // The library is returned with the address because unloading it would leave the address
    // dangling.
    if (void* fn = lib->symbol(name)) return {std::move(lib), fn};
  }
  return {nullptr, nullptr};
}

// A device name with a NUL inside cannot be passed as a C string.
const char* cSpec(const std::string& spec) { return spec.find('\0') == std::string::npos ? spec.c_str() : nullptr; }

}  // namespace

PluginLoader& hostPluginLoader() {
  static HostLoader loader;
  return loader;
}

std::vector<std::string> maplePluginCandidates(const std::optional<std::string>& pluginDirEnv,
                                               const std::string& launcherDir) {
  std::vector<std::string> out;
  // A variable that holds only blanks counts as unset; otherwise it would add a bogus first
  // candidate.
  const std::string dir = pluginDirEnv ? trimmed(*pluginDirEnv) : std::string();
  if (!dir.empty()) out.push_back(joinPath(dir, "mlv_maple.dll"));
  out.push_back(joinPath(joinPath(joinPath(launcherDir, "bin"), "plugins"), "mlv_maple.dll"));
  out.push_back(joinPath(joinPath(launcherDir, "plugins"), "mlv_maple.dll"));
  out.push_back(joinPath(launcherDir, "mlv_maple.dll"));
  return out;
}

std::string exportMessage(const char* buffer, std::size_t size) {
  // The search is bounded by size, so a buffer the export filled without a terminator is not read
  // past its end.
  const void* nul = std::memchr(buffer, 0, size);
  const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : size;
  return trimmed(std::string(buffer, n));
}

PluginResult maplePluginRumble(PluginLoader& loader, platform::InputBackend& in,
                               const std::vector<std::string>& candidates, const std::string& spec, std::uint16_t low,
                               std::uint16_t high) {
  auto [lib, fn] = findExport(loader, candidates, kMapleRumbleExport);
  if (lib) {
    // Zeroed so that an export that writes no text yields an empty message, which selects one of
    // the default texts below.
    char buf[256] = {};
    const int r = reinterpret_cast<MapleRumbleFn>(fn)(cSpec(spec), low, high, buf, sizeof buf);
    lib.reset();  // unloaded before anything else happens
    const std::string message = exportMessage(buf, sizeof buf);
    if (!message.empty()) return {r != 0, message};
    if (r != 0) return {true, "Rumble sent through mlv_maple.dll"};
    return {false, "Haptics backend unavailable"};
  }
  // Reached only when no candidate offers the export; a plug-in that reports failure has already
  // returned above. "xinput:1" gives pad 1, while "auto" or "xinput:4" goes on to the failure
  // text.
  int n = 0;
  if (parseSpecIndex(spec, "xinput:", n) && n >= 0 && n <= 3 &&
      in.set_xinput_rumble(static_cast<std::uint32_t>(n), low, high))
    return {true, "XInput rumble active (launcher fallback)"};
  return {false, "mlv_maple.dll with Sony haptics was not found beside this launcher"};
}

PluginResult maplePluginProbeHaptics(PluginLoader& loader, const std::vector<std::string>& candidates,
                                     const std::string& spec) {
  auto [lib, fn] = findExport(loader, candidates, kMapleProbeExport);
  if (!lib) return {false, "mlv_maple.dll haptics probe unavailable"};
  char buf[256] = {};
  const int r = reinterpret_cast<MapleProbeFn>(fn)(cSpec(spec), buf, sizeof buf);
  // The message lies in the local buffer, so it can still be read after the library is unloaded.
  lib.reset();
  return {r != 0, exportMessage(buf, sizeof buf)};
}

// The thread starts inside the initialiser list and run() uses the other members at once, so
// worker_ must stay the last member declared in the class.
RumbleStopper::RumbleStopper(StopFn stop, std::chrono::milliseconds delay)
    : stop_(std::move(stop)), delay_(delay), worker_([this] { run(); }) {}

RumbleStopper::~RumbleStopper() {
  // Flushing comes first so that pending stops do not wait out their delay. run() leaves only when
  // the queue is empty and quit_ is set, so a stop queued in between is still sent before join
  // returns.
  flush();
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void RumbleStopper::schedule(const std::string& spec) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The delay is the same for each entry, so appending keeps the queue in deadline order and
    // run() need only look at the front.
    queue_.emplace_back(std::chrono::steady_clock::now() + delay_, spec);
  }
  cv_.notify_all();
}

std::size_t RumbleStopper::pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Counts a stop that is being sent too, because run() removes an entry only after its call has
  // returned.
  return queue_.size();
}

// Blocks until the queue is empty, including a stop already under way. It must not be called from
// the stop function: that runs on the worker, which would then wait for itself.
void RumbleStopper::flush() {
  std::unique_lock<std::mutex> lock(mu_);
  flushing_ = true;
  cv_.notify_all();
  // the worker sends what is queued now, without waiting for the deadlines
  cv_.wait(lock, [this] { return queue_.empty(); });
  flushing_ = false;
}

void RumbleStopper::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // Each wake-up starts the loop again, so the queue, the flags and the deadline are tested
    // afresh, whether the cause was a new entry, a flush, the end or a spurious wake. The empty
    // queue is tested before quit_, so quitting cannot drop an entry.
    if (queue_.empty()) {
      if (quit_) return;
      cv_.wait(lock);
      continue;
    }
    const auto due = queue_.front().first;
    if (!flushing_ && std::chrono::steady_clock::now() < due) {
      cv_.wait_until(lock, due);
      continue;
    }
    // Copied, because schedule() may grow the vector and move its entries while the lock is
    // released.
    const std::string spec = queue_.front().second;
    // The stop may take long, so it runs without the lock; schedule() and pending() stay usable
    // meanwhile.
    lock.unlock();
    try {
      stop_(spec);
    } catch (...) {
      // a failing stop has nobody to report to; the next one still runs
    }
    lock.lock();
    // Still the entry just sent: other threads only append, and the worker alone erases. Removing
    // it after the call is what lets flush() wait for the stop to finish, not just to begin.
    queue_.erase(queue_.begin());
    cv_.notify_all();
  }
}

// Only slot 1 of port A offers the VMU. "empty" stays first because index 0 is the fallback
// selection.
std::vector<SlotItem> slotItems(int port, int slot) {
  if (port == 0 && slot == 1)
    return {{"empty", "Empty"}, {"vmu", "VMU A1 (persistent)"}, {"purupuru", "PuruPuru / Rumble Pack"}};
  return {{"empty", "Empty"}, {"purupuru", "PuruPuru / Rumble Pack"}};
}

// With two devices present and an absent one saved, the saved one is appended as index 2 and
// selected, so saving the window's choices does not lose it. With nothing saved, index 0 is
// selected.
std::pair<std::vector<InputDevice>, int> devicesWithSaved(std::vector<InputDevice> devices, const std::string& saved) {
  int selected = -1;
  for (std::size_t i = 0; i < devices.size(); ++i)
    if (devices[i].Spec == saved) {
      selected = static_cast<int>(i);
      break;
    }
  if (selected < 0 && !saved.empty()) {
    devices.push_back({saved, "Saved device (currently disconnected): " + saved});
    selected = static_cast<int>(devices.size() - 1);
  }
  return {std::move(devices), selected < 0 ? 0 : selected};
}

std::string ctlStatusText(int port, const std::string& live, const MaplePortConfig& record,
                          const std::string& haptics) {
  // The mask keeps the letter within A to D for an odd port number: 5 gives 1, "B".
  std::string text = "Dreamcast Port " + std::string(1, static_cast<char>('A' + (port & 3))) + "\r\n" + live +
                     "\r\nSlot 1: " + record.Slot1 + "   Slot 2: " + record.Slot2;
  if (!haptics.empty()) text += "\r\nHaptics: " + haptics;
  return text;
}

void ControllerSetup::opened(ControllerView& view) {
  view_ = &view;
  // The remembered texts and the cache are cleared before loadCtlPort, which ends in
  // updateCtlStatus; a stale match there would leave the new window's controls unfilled.
  probedSpec_.clear();
  haptics_.clear();
  statusShown_.clear();
  cacheValid_ = false;
  cachePort_ = -1;
  loadCtlPort(0);
}

void ControllerSetup::destroyed() {
  // A null view turns the later updates and commands into no-ops. The port records are not
  // touched.
  view_ = nullptr;
  cacheValid_ = false;
  cachePort_ = -1;
  statusShown_.clear();
  haptics_.clear();
  probedSpec_.clear();
}

void ControllerSetup::loadCtlPort(int port) {
  if (port < 0 || port > 3 || !view_) return;
  port_ = port;
  MaplePortConfig& rec = d_.ports[static_cast<std::size_t>(port)];
  // rec refers to the stored record, so the normalised values are written back before the combo
  // boxes are filled from them. The status comes last because it reads the device box.
  rec = normalizePortConfig(port, rec.Device, rec.Slot1, rec.Slot2);
  refreshCtlDevices();
  slot1_ = fillSlotCombo(ctl_id::Slot1, port, 1, rec.Slot1);
  slot2_ = fillSlotCombo(ctl_id::Slot2, port, 2, rec.Slot2);
  updateCtlStatus();
}

void ControllerSetup::refreshCtlDevices() {
  if (!view_) return;
  // The selection follows the saved record, not what the box shows now, so a caller that wants to
  // keep the user's choice must save first. devices_ has the order of the labels, which lets a
  // combo index pick its entry.
  const std::string saved = d_.ports[static_cast<std::size_t>(port_)].Device;
  auto [list, selected] = devicesWithSaved(enumerateInputDevices(d_.input), saved);
  devices_ = std::move(list);
  std::vector<std::string> labels;
  for (const InputDevice& dev : devices_) labels.push_back(dev.Label);
  view_->fillCombo(ctl_id::Device, labels, selected);
}

std::vector<std::string> ControllerSetup::fillSlotCombo(int id, int port, int slot, const std::string& current) {
  std::vector<std::string> values, labels;
  // A current value that this slot does not offer falls back to item 0, "empty".
  int selected = 0;
  for (const SlotItem& item : slotItems(port, slot)) {
    if (item.value == current) selected = static_cast<int>(values.size());
    values.push_back(item.value);
    labels.push_back(item.label);
  }
  view_->fillCombo(id, labels, selected);
  return values;
}

std::string ControllerSetup::comboValue(int id, const std::vector<std::string>& values, const char* outside) {
  // No selection counts as the first item; an index beyond the list gives the outside value. view_
  // is not tested here, so the caller must have done it.
  int sel = view_->comboSelection(id);
  if (sel < 0) sel = 0;
  return static_cast<std::size_t>(sel) < values.size() ? values[static_cast<std::size_t>(sel)] : outside;
}

std::string ControllerSetup::currentCtlDeviceSpec() {
  if (!view_) return "none";
  int sel = view_->comboSelection(ctl_id::Device);
  if (sel < 0) sel = 0;
  return static_cast<std::size_t>(sel) < devices_.size() ? devices_[static_cast<std::size_t>(sel)].Spec : "none";
}

void ControllerSetup::saveCtlSelections() {
  if (!view_ || port_ < 0 || port_ > 3) return;
  const std::string device = currentCtlDeviceSpec();
  const std::string s1 = comboValue(ctl_id::Slot1, slot1_, "empty");
  const std::string s2 = comboValue(ctl_id::Slot2, slot2_, "empty");
  d_.ports[static_cast<std::size_t>(port_)] = normalizePortConfig(port_, device, s1, s2);
}

void ControllerSetup::updateCtlStatus() {
  if (!view_) return;
  const std::string spec = currentCtlDeviceSpec();
  // The probe loads and unloads the plug-in, so it runs only when the device changes and not at
  // each timer tick.
  if (spec != probedSpec_) {
    haptics_ = maplePluginProbeHaptics(d_.loader, d_.candidates, spec).text;
    probedSpec_ = spec;
  }
  const std::string text =
      ctlStatusText(port_, liveDeviceStatus(d_.input, spec), d_.ports[static_cast<std::size_t>(port_)], haptics_);
  if (text != statusShown_) {
    view_->setStatusText(text);
    statusShown_ = text;
  }
  view_->enableRumble(spec != "none" && spec != "keyboard_mouse");
  const DCVisualState state = dreamcastVisualState(d_.input, spec, port_);
  // The port is compared as well as the state: two ports with equal input still differ in the
  // letter drawn on the preview.
  if (!cacheValid_ || cachePort_ != port_ || !(cache_ == state)) {
    cache_ = state;
    cachePort_ = port_;
    cacheValid_ = true;
    view_->invalidatePreview();
  }
}

DCVisualState ControllerSetup::previewState() {
  if (cacheValid_) return cache_;
  // Computed but not stored, so updateCtlStatus still sees an invalid cache and asks for a
  // repaint.
  return dreamcastVisualState(d_.input, currentCtlDeviceSpec(), port_);
}

void ControllerSetup::testRumble() {
  const std::string spec = currentCtlDeviceSpec();
  const PluginResult r = maplePluginRumble(d_.loader, d_.input, d_.candidates, spec, 48000, 56000);
  // The result takes the place of the probe's text and stays on show while the device is still the
  // probed one. Only a successful test schedules a stop.
  haptics_ = r.text;
  updateCtlStatus();
  if (r.ok) d_.stopper.schedule(spec);
}

void ControllerSetup::closing() { saveCtlSelections(); }

CtlAction ControllerSetup::command(int id, int notification) {
  if (!view_) return CtlAction::unhandled;
  constexpr int kSelChange = 1;  // CBN_SELCHANGE
  if (id >= ctl_id::Port && id <= ctl_id::Slot2) {
    if (notification != kSelChange) return CtlAction::unhandled;
    if (id == ctl_id::Port) {
      haptics_.clear();
      // Must run before loadCtlPort: port_ still names the port being left, so the boxes are saved
      // into its record and not into the new one's.
      saveCtlSelections();
      int sel = view_->comboSelection(ctl_id::Port);
      loadCtlPort(sel < 0 ? 0 : sel);
    } else if (id == ctl_id::Device) {
      haptics_.clear();
      // Forces a new probe even when the same device is picked again.
      probedSpec_.clear();
      saveCtlSelections();
      updateCtlStatus();
    } else {
      saveCtlSelections();
      updateCtlStatus();
    }
    return CtlAction::none;
  }
  switch (id) {
    case ctl_id::Refresh:
      // Saved first because the refresh reselects the device from the record.
      saveCtlSelections();
      refreshCtlDevices();
      updateCtlStatus();
      return CtlAction::none;
    case ctl_id::Rumble: testRumble(); return CtlAction::none;
    // Nothing is saved here; that is left to closing(), which the window's close path calls.
    case ctl_id::SaveClose: return CtlAction::close;
    default: return CtlAction::unhandled;
  }
}

}  // namespace launcher
