// Fakes of the plug-in's host for its tests: a services table over a main RAM
// vector, an input back end and a HID back end that record what the plug-in
// asks of them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/hid.h"
#include "platform/input.h"
#include "plugins/maple/core/maple_plugin.h"

namespace mlv::mplug::test {

using maltavane_generated::PluginHostServices;
using maltavane_generated::PluginMemorySpan;

inline constexpr std::uint32_t kRamBase = 0x0C000000;
// Must stay a power of two, because off() wraps addresses with kRamSize - 1 as a mask.
inline constexpr std::uint32_t kRamSize = 16u << 20;

// The table's context points back at this object, and each service finds its state through self().
// The object must therefore stay at one address and outlive any instance created on it.
struct FakeHost {
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(kRamSize);
  // Set to false, it makes map_memory fail, so a test can see how the plug-in manages without a
  // mapping.
  bool map_allowed = true;
  std::map<std::string, std::string> env;
  std::vector<std::string> logs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> irqs;
  // maps counts granted mappings only. byte_writes counts write8 calls; wider writes and put()
  // leave it alone.
  std::uint64_t maps = 0, byte_writes = 0;
  PluginHostServices services{};

  FakeHost() {
    services.version = 0x20000;
    services.size = 128;
    services.context = this;
    // The services are lambdas without captures, since only those convert to plain function
    // pointers. That is why the state has to travel through the context argument.
    services.read8 = [](void* c, std::uint32_t a) { return self(c).ram[off(a)]; };
    // Joined from two bytes, low byte first, each wrapped on its own: at 0x0CFFFFFF the high byte
    // comes from offset 0.
    services.read16 = [](void* c, std::uint32_t a) {
      return static_cast<std::uint16_t>(self(c).ram[off(a)] | self(c).ram[off(a + 1)] << 8);
    };
    services.read32 = [](void* c, std::uint32_t a) {
      std::uint32_t v;
      std::memcpy(&v, &self(c).ram[off(a)], 4);
      return v;
    };
    services.write8 = [](void* c, std::uint32_t a, std::uint8_t v) {
      self(c).ram[off(a)] = v;
      ++self(c).byte_writes;
    };
    services.write16 = [](void* c, std::uint32_t a, std::uint16_t v) { std::memcpy(&self(c).ram[off(a)], &v, 2); };
    services.write32 = [](void* c, std::uint32_t a, std::uint32_t v) { std::memcpy(&self(c).ram[off(a)], &v, 4); };
    services.map_memory = [](void* c, std::uint32_t a, std::uint64_t len, PluginMemorySpan* out) {
      FakeHost& h = self(c);
      const std::uint32_t o = off(a);
      // len has 64 bits, so a large length does not wrap the sum as 32 bits would. A range may end
      // exactly at the end of RAM: offset 0xFFFFF0 passes with length 0x10 and fails with 0x11.
      if (!h.map_allowed || !out || o + len > kRamSize) return false;
      // Counted after the checks, so refusals do not show. The span returned runs from the offset
      // to the end of RAM, which can be more than was asked for.
      ++h.maps;
      *out = PluginMemorySpan{h.ram.data() + o, kRamSize - o, kRamBase, 7};
      return true;
    };
    services.raise_interrupt = [](void* c, std::uint32_t bank, std::uint32_t mask) {
      self(c).irqs.push_back({bank, mask});
    };
    services.log = [](void* c, std::uint32_t level, const char* tag, const char* text) {
      self(c).logs.push_back(std::to_string(level) + "|" + tag + "|" + text);
    };
    // An unset variable gives null, an empty one gives "". The pointer refers to the string inside
    // env and holds until that entry is changed or removed.
    services.getenv = [](void* c, const char* name) -> const char* {
      const auto it = self(c).env.find(name);
      return it == self(c).env.end() ? nullptr : it->second.c_str();
    };
  }
  // A copy would carry a context that still points at the first object. Deleting the copy
  // constructor also leaves the type without a move.
  FakeHost(const FakeHost&) = delete;
  static FakeHost& self(void* c) { return *static_cast<FakeHost*>(c); }
  // Main RAM and its mirrors up to 0x0FFFFFFF.
  static std::uint32_t off(std::uint32_t a) { return ((a & 0x1FFFFFFF) - kRamBase) & (kRamSize - 1); }

  std::uint32_t word(std::uint32_t a) const {
    std::uint32_t v;
    std::memcpy(&v, &ram[off(a)], 4);
    return v;
  }
  void put(std::uint32_t a, std::uint32_t v) { std::memcpy(&ram[off(a)], &v, 4); }
};

// A plug-in instance on a fake host; destroyed with the rig.
using Env = std::map<std::string, std::string>;

struct PluginRig {
  // Holds the table handed to create. The destructor body runs before members are destroyed, so
  // destroy(in) still finds the host alive.
  FakeHost host;
  Instance* in = nullptr;
  // The environment is filled before create, because the port and trace settings are taken from it
  // there.
  explicit PluginRig(std::map<std::string, std::string> env = {}) {
    host.env = std::move(env);
    in = static_cast<Instance*>(create(&host.services));
  }
  ~PluginRig() { destroy(in); }

  // A list of frames at `at`, replies from `recv` on in 0x400-byte slots.
  struct Frame {
    std::uint8_t command, recipient;
    std::vector<std::uint32_t> payload;
  };
  std::uint32_t list_at = 0x0C100000, recv_at = 0x0C200000;
  void run(const std::vector<Frame>& frames) {
    std::uint32_t pos = list_at;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const Frame& f = frames[i];
      const std::uint32_t n = static_cast<std::uint32_t>(f.payload.size());
      // The first word holds the payload length in words, with bit 31 set on the last frame. A
      // final frame with one payload word gives 0x80000001.
      host.put(pos, n | (i + 1 == frames.size() ? 0x80000000u : 0));
      // Reply slots have a fixed spacing, so reply() can find frame i without knowing the lengths
      // of the earlier replies.
      host.put(pos + 4, recv_at + 0x400 * static_cast<std::uint32_t>(i));
      // Command in the low byte, recipient above it, length in the top byte: command 10 to 0x01
      // with one word gives 0x0100010A.
      host.put(pos + 8, f.command | f.recipient << 8 | 0x00u << 16 | n << 24);
      for (std::uint32_t k = 0; k < n; ++k) host.put(pos + 12 + 4 * k, f.payload[k]);
      // Three header words plus the payload, so the next frame follows without a gap.
      pos += 12 + 4 * n;
    }
    run_at(list_at);
  }
  // Starts the list already in RAM at `at`, as a game does.
  void run_at(std::uint32_t at) {
    // The address and the enable bit must be in place before the last write, which starts the
    // transfer.
    write32(in, 0x005F6C04, at);
    write32(in, 0x005F6C14, 1);
    write32(in, 0x005F6C18, 1);
  }
  // Reads the reply from RAM, so it has meaning only after a run. RAM starts zeroed, so a word
  // that nobody wrote reads as 0.
  std::uint32_t reply(std::size_t frame, std::size_t word) const {
    return host.word(recv_at + 0x400 * static_cast<std::uint32_t>(frame) + 4 * static_cast<std::uint32_t>(word));
  }
  // Keeps the low byte of the first reply word, the same place where run() puts the command of a
  // request.
  std::uint8_t reply_code(std::size_t frame) const { return static_cast<std::uint8_t>(reply(frame, 0)); }
};

// Host input as a test sets it.
struct FakeInput : platform::InputBackend {
  // Governs window_has_focus and the keyboard. Pads, joysticks and the cursor answer regardless of
  // it.
  bool focus = true;
  // An entry means a connected pad; a user without one makes the read fail. Joysticks work the
  // same way.
  std::map<std::uint32_t, platform::XInputPadState> xinput;
  std::map<std::uint32_t, platform::JoystickState> joysticks;
  std::set<std::uint32_t> keys;
  bool cursor_ok = true;
  std::int32_t cx = 0, cy = 0;
  bool rumble_ok = true;
  std::vector<std::vector<std::uint32_t>> rumbles;  // user, left, right
  // Failed reads are recorded too, so an empty list proves that nothing was polled.
  std::vector<std::uint32_t> xinput_reads, joystick_reads;

  bool window_has_focus(const char*) override { return focus; }
  platform::KeyboardState read_keyboard(const char*) override {
    platform::KeyboardState k;
    if (focus)
      for (std::uint32_t key : keys) k.held.set(key);
    return k;
  }
  bool read_xinput_pad(std::uint32_t user, platform::XInputPadState& out) override {
    xinput_reads.push_back(user);
    const auto it = xinput.find(user);
    if (it == xinput.end()) return false;
    out = it->second;
    return true;
  }
  std::uint32_t joystick_count() override { return 16; }
  bool read_joystick(std::uint32_t id, platform::JoystickState& out) override {
    joystick_reads.push_back(id);
    const auto it = joysticks.find(id);
    if (it == joysticks.end()) return false;
    out = it->second;
    return true;
  }
  bool set_xinput_rumble(std::uint32_t user, std::uint16_t l, std::uint16_t r) override {
    // Recorded before the result is given, so a refused rumble can still be checked.
    rumbles.push_back({user, l, r});
    return rumble_ok;
  }
  bool cursor_position(std::int32_t& x, std::int32_t& y) override {
    // The coordinates are filled in even when cursor_ok makes the call fail.
    x = cx;
    y = cy;
    return cursor_ok;
  }
};

// Keeps the fake installed for one scope and takes it out before the object dies. Scopes do not
// nest: the end of an inner one installs null, not the outer fake.
struct ScopedInput {
  FakeInput fake;
  ScopedInput() { platform::install_input_backend(&fake); }
  ~ScopedInput() { platform::install_input_backend(nullptr); }
};

// HID devices as a test sets them up.
struct FakeHid : platform::HidBackend {
  struct Device {
    std::uint16_t vendor, product, output, feature;
    bool opens = true;
    bool write_ok = true;
    // The write reports success but one byte fewer than asked, while sent still keeps the full
    // report.
    bool short_write = false;
    bool set_report_ok = true;
  };
  std::vector<Device> devices;
  std::map<platform::HidHandle, std::size_t> open_handles;  // handle -> device
  // Handles are handed out once and not reused, so using a closed one makes the at() lookups throw
  // instead of reaching another device.
  platform::HidHandle next = 100;
  int enumerations = 0, opens = 0, closes = 0;
  std::vector<std::uint8_t> feature_ids;
  struct Sent {
    std::size_t device;
    bool via_set_report;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Sent> sent;

  std::vector<std::string> device_paths() override {
    ++enumerations;
    std::vector<std::string> p;
    // The path carries the index into devices, and open() reads it back after the '#': a path
    // ending in hid#1 opens devices[1]. Reordering devices between the two calls would change what
    // a path means.
    for (std::size_t i = 0; i < devices.size(); ++i) p.push_back("\\\\?\\hid#" + std::to_string(i));
    return p;
  }
  platform::HidHandle open(const std::string& path) override {
    const std::size_t i = std::stoul(path.substr(path.find('#') + 1));
    // A refused open is not counted and gets no handle, so opens and closes can be compared
    // directly.
    if (!devices[i].opens) return platform::kInvalidHid;
    ++opens;
    open_handles[next] = i;
    return next++;
  }
  bool attributes(platform::HidHandle h, std::uint16_t& v, std::uint16_t& p) override {
    v = devices[open_handles.at(h)].vendor;
    p = devices[open_handles.at(h)].product;
    return true;
  }
  void report_lengths(platform::HidHandle h, std::uint16_t& o, std::uint16_t& f) override {
    o = devices[open_handles.at(h)].output;
    f = devices[open_handles.at(h)].feature;
  }
  bool get_feature(platform::HidHandle, std::uint8_t* buf, std::size_t) override {
    // Notes the first byte, which holds the report id, and succeeds without filling the buffer.
    feature_ids.push_back(buf[0]);
    return true;
  }
  bool write(platform::HidHandle h, const std::uint8_t* d, std::size_t n, std::size_t& written) override {
    const Device& dev = devices[open_handles.at(h)];
    // A failed write leaves no entry in sent; set_output_report follows the same rule. The flag in
    // Sent tells which of the two routes a report took.
    if (!dev.write_ok) {
      written = 0;
      return false;
    }
    written = dev.short_write ? n - 1 : n;
    sent.push_back({open_handles.at(h), false, std::vector<std::uint8_t>(d, d + n)});
    return true;
  }
  bool set_output_report(platform::HidHandle h, const std::uint8_t* d, std::size_t n) override {
    const Device& dev = devices[open_handles.at(h)];
    if (!dev.set_report_ok) return false;
    sent.push_back({open_handles.at(h), true, std::vector<std::uint8_t>(d, d + n)});
    return true;
  }
  void close(platform::HidHandle h) override {
    ++closes;
    open_handles.erase(h);
  }
};

// Installs a fake HID back end with a fresh process list; releases the list
// (closing what it holds) before the fake goes.
struct ScopedHid {
  FakeHid fake;
  ScopedHid() {
    // Released before the swap, so handles left from an earlier list are closed by the back end
    // that gave them out and not by this fake.
    hid_release();
    platform::install_hid_backend(&fake);
  }
  ~ScopedHid() {
    hid_release();
    platform::install_hid_backend(nullptr);
  }
};

// A steady clock the test moves.
inline std::uint64_t g_test_now = 1000000;
// A test moves time by assigning g_test_now. Each scope starts again from the same value, so time
// moved by one test does not carry into the next.
struct ScopedClock {
  ScopedClock() {
    g_test_now = 1000000;
    set_steady_clock([] { return g_test_now; });
  }
  ~ScopedClock() { set_steady_clock(nullptr); }
};

// Returns what f prints to standard output. GoogleTest allows one such capture at a time, so calls
// must not be nested.
inline std::string capture(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

}  // namespace mlv::mplug::test
