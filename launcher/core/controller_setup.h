// The controller set-up window's logic without any window code: the four
// port records it edits, the device and slot lists, the diagnostics text,
// the preview's cached state, and the controller plug-in's test calls. The
// window supplies its controls through ControllerView.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/core/controller_input.h"
#include "launcher/core/settings.h"
#include "platform/input.h"

namespace launcher {

// The controller plug-in's two test exports.
using MapleRumbleFn = int (*)(const char* device, std::uint16_t low, std::uint16_t high, char* text,
                              std::size_t text_size);
using MapleProbeFn = int (*)(const char* device, char* text, std::size_t text_size);
inline constexpr const char* kMapleRumbleExport = "mlv_maple_test_host_rumble_v1";
inline constexpr const char* kMapleProbeExport = "mlv_maple_probe_host_haptics_v1";

// A loaded library; unloaded when destroyed.
class PluginLibrary {
 public:
  virtual ~PluginLibrary() = default;
  virtual void* symbol(const char* name) = 0;
};

// Finds and loads plug-in libraries by path (the host's, or a test's fake).
class PluginLoader {
 public:
  virtual ~PluginLoader() = default;
  virtual bool exists(const std::string& path) = 0;
  // Null when the library does not load.
  virtual std::unique_ptr<PluginLibrary> load(const std::string& path) = 0;
};

// The host's loader (platform/library.h); safe to use from any thread.
PluginLoader& hostPluginLoader();

// Where the controller plug-in may be, in order: MLV_PLUGIN_DIR (trimmed,
// when not empty), then bin/plugins, plugins and the launcher folder itself.
std::vector<std::string> maplePluginCandidates(const std::optional<std::string>& pluginDirEnv,
                                               const std::string& launcherDir);

// The text a test export wrote: up to its first NUL (all of it without one),
// trimmed of white space.
std::string exportMessage(const char* buffer, std::size_t size);

struct PluginResult {
  bool ok = false;
  std::string text;
};

PluginResult maplePluginRumble(PluginLoader& loader, platform::InputBackend& in,
                               const std::vector<std::string>& candidates, const std::string& spec, std::uint16_t low,
                               std::uint16_t high);
PluginResult maplePluginProbeHaptics(PluginLoader& loader, const std::vector<std::string>& candidates,
                                     const std::string& spec);

// Stops the motors of a tested device 650 ms after a successful test, on a
// thread of its own. A stop that is due is never dropped: flush() (the
// window's and the launcher's closing) sends every pending stop at once.
class RumbleStopper {
 public:
  using StopFn = std::function<void(const std::string& spec)>;
  explicit RumbleStopper(StopFn stop, std::chrono::milliseconds delay = std::chrono::milliseconds(650));
  ~RumbleStopper();  // flushes
  RumbleStopper(const RumbleStopper&) = delete;
  RumbleStopper& operator=(const RumbleStopper&) = delete;

  void schedule(const std::string& spec);
  void flush();
  std::size_t pending() const;

 private:
  void run();

  StopFn stop_;
  std::chrono::milliseconds delay_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> queue_;
  bool flushing_ = false;
  bool quit_ = false;
  std::thread worker_;
};

// Control ids of the set-up window.
namespace ctl_id {
inline constexpr int Port = 201, Device = 202, Slot1 = 203, Slot2 = 204, Status = 205, Refresh = 206, Rumble = 207,
                     SaveClose = 208, Preview = 209;
}

// The window's controls as the logic uses them.
class ControllerView {
 public:
  virtual ~ControllerView() = default;
  virtual void fillCombo(int id, const std::vector<std::string>& labels, int selected) = 0;
  // The combo box's selection; negative when there is none.
  virtual int comboSelection(int id) = 0;
  virtual void setStatusText(const std::string& text) = 0;
  virtual void enableRumble(bool on) = 0;
  virtual void invalidatePreview() = 0;
};

struct SlotItem {
  std::string value;
  std::string label;
};
// The items of an expansion slot (1 or 2) of port 0-3.
std::vector<SlotItem> slotItems(int port, int slot);

// The device list with a saved device that is not present appended, and the
// index to select.
std::pair<std::vector<InputDevice>, int> devicesWithSaved(std::vector<InputDevice> devices, const std::string& saved);

// "Dreamcast Port X ..." as control 205 shows it.
std::string ctlStatusText(int port, const std::string& live, const MaplePortConfig& record, const std::string& haptics);

// What a command asks of the window after the logic has run.
enum class CtlAction {
  none,       // handled
  close,      // handled: the window closes as on WM_CLOSE
  unhandled,  // not one of the window's commands: the default procedure
};

class ControllerSetup {
 public:
  struct Deps {
    PortConfigs& ports;
    platform::InputBackend& input;
    PluginLoader& loader;
    std::vector<std::string> candidates;
    RumbleStopper& stopper;
  };
  explicit ControllerSetup(Deps deps) : d_(std::move(deps)) {}

  // The window and its controls exist: port A.
  void opened(ControllerView& view);
  // WM_DESTROY: forget the window and its texts.
  void destroyed();
  bool isOpen() const { return view_ != nullptr; }

  void loadCtlPort(int port);
  void refreshCtlDevices();
  void saveCtlSelections();
  void updateCtlStatus();  // the 33 ms timer too
  std::string currentCtlDeviceSpec();
  // WM_COMMAND: id and notification code.
  CtlAction command(int id, int notification);
  // WM_CLOSE: the records kept; the caller then saves the file and destroys the window.
  void closing();

  // The preview's state: the cache when valid, else computed now.
  DCVisualState previewState();
  int port() const { return port_; }

  const std::vector<InputDevice>& devices() const { return devices_; }
  const std::vector<std::string>& slot1Values() const { return slot1_; }
  const std::vector<std::string>& slot2Values() const { return slot2_; }
  const std::string& statusShown() const { return statusShown_; }
  const std::string& hapticsText() const { return haptics_; }
  bool cacheValid() const { return cacheValid_; }
  int cachePort() const { return cachePort_; }

 private:
  std::vector<std::string> fillSlotCombo(int id, int port, int slot, const std::string& current);
  std::string comboValue(int id, const std::vector<std::string>& values, const char* outside);
  void testRumble();

  Deps d_;
  ControllerView* view_ = nullptr;
  int port_ = 0;
  std::vector<InputDevice> devices_;
  std::vector<std::string> slot1_, slot2_;
  std::string statusShown_, haptics_, probedSpec_;
  bool cacheValid_ = false;
  int cachePort_ = -1;
  DCVisualState cache_;
};

}  // namespace launcher
