// Vibration: a pack's effect word turned into two motor levels and a
// duration, the host device of the port driven through XInput or the HID
// output reports of Sony pads, and the process-wide list of those pads.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <sstream>

#include "platform/hid.h"
#include "plugins/maple/core/maple_plugin.h"

namespace mlv::mplug {

namespace mm = mlv::maple;

namespace {

// Turns a vibration pack's 32-bit effect word into two 16-bit motor levels with a stop time and
// drives the host device of that port. set_condition decodes the word, stores levels and deadline
// in the instance and calls host_rumble, which picks XInput or the HID path; expire_rumble must
// then be called regularly, since nothing here stops a motor on its own. The HID path keeps one
// process-wide pad list, filled on first use, scanned again after a failed send and guarded by its
// own mutex. The controller-test functions use the same send paths without an instance.
constexpr char kLetters[] = "ABCD";
constexpr std::uint16_t kSonyVendor = 0x054C;
// An output report of this length marks a pad as connected over Bluetooth, both when the length is
// checked and when the pad is recorded.
constexpr std::uint16_t kBluetoothLength = 78;

// Null selects the real steady clock in steady_ms.
std::uint64_t (*g_clock)() = nullptr;

// Owns the open handles in pads. The lock covers both other fields, and a reference to a pad holds
// only while it is held, because a new scan clears the vector.
struct HidList {
  std::mutex lock;
  bool enumerated = false;
  std::vector<HidPad> pads;
};

HidList& hid_list() {
  static HidList list;
  return list;
}

PadFamily family_of(std::uint16_t product) {
  switch (product) {
    case 0x05C4:
    case 0x09CC:
    case 0x0BA0: return PadFamily::dualshock4;
    case 0x0CE6:
    case 0x0DF2: return PadFamily::dualsense;
    default: return PadFamily::unknown;
  }
}

// Expects a known kind: anything other than a DualShock 4 is measured against the DualSense range
// of 48 to 64 bytes. The caller tests for unknown first.
bool length_fits(PadFamily kind, std::uint16_t len) {
  if (len == kBluetoothLength) return true;
  if (kind == PadFamily::dualshock4) return len == 32;
  return len >= 48 && len <= 64;
}

// Needs the list's lock. It leaves enumerated alone, so the caller decides whether the next use
// scans again.
void close_all(HidList& list) {
  platform::HidBackend& hid = platform::hid_backend();
  for (HidPad& p : list.pads) {
    if (p.handle != platform::kInvalidHid) hid.close(p.handle);
  }
  list.pads.clear();
}

// Under the list's lock.
void hid_enumerate(HidList& list, bool force) {
  if (list.enumerated && !force) return;
  close_all(list);
  // Set before the scan, so a scan that finds no pad still counts and later calls don't walk the
  // devices again unless forced.
  list.enumerated = true;
  platform::HidBackend& hid = platform::hid_backend();
  for (const std::string& path : hid.device_paths()) {
    const platform::HidHandle h = hid.open(path);
    if (h == platform::kInvalidHid) continue;
    std::uint16_t vendor = 0, product = 0;
    // A handle whose attributes can't be read ends up as unknown, like a foreign vendor's, and is
    // closed below.
    const PadFamily kind =
        hid.attributes(h, vendor, product) && vendor == kSonyVendor ? family_of(product) : PadFamily::unknown;
    std::uint16_t out_len = 0, feature_len = 0;
    if (kind != PadFamily::unknown) hid.report_lengths(h, out_len, feature_len);
    if (kind == PadFamily::unknown || !length_fits(kind, out_len)) {
      hid.close(h);
      continue;
    }
    HidPad pad;
    pad.handle = h;
    pad.kind = kind;
    pad.product = product;
    pad.output_length = out_len;
    pad.bluetooth = out_len == kBluetoothLength;
    pad.name = std::string(kind == PadFamily::dualshock4 ? "DualShock 4" : "DualSense / PS5") +
               (pad.bluetooth ? " Bluetooth HID" : " USB HID");
    if (kind == PadFamily::dualsense && pad.bluetooth && feature_len >= 20) {
      // Reading this report once switches the pad to its full output mode.
      std::vector<std::uint8_t> feature(feature_len);
      feature[0] = 0x09;
      hid.get_feature(h, feature.data(), feature.size());
    }
    // From here the list owns the handle; rejected devices were closed in the loop.
    list.pads.push_back(std::move(pad));
  }
}

bool hid_send(HidPad& pad, std::uint16_t low, std::uint16_t high) {
  if (pad.handle == platform::kInvalidHid || pad.kind == PadFamily::unknown) return false;
  const std::vector<std::uint8_t> report = hid_report(pad, low, high);
  if (report.empty()) return false;
  platform::HidBackend& hid = platform::hid_backend();
  std::size_t written = 0;
  // A short write counts as a failure. The second route sends the same bytes, so a DualSense
  // Bluetooth sequence number advances once per call, not once per route.
  if (hid.write(pad.handle, report.data(), report.size(), written) && written >= report.size()) return true;
  return hid.set_output_report(pad.handle, report.data(), report.size());
}

// The list must not be empty, or size() - 1 would wrap around. An index past the end gives the
// last pad: with two pads, index 5 picks the second.
HidPad& pick(HidList& list, std::uint32_t index) {
  return list.pads[std::min<std::size_t>(index, list.pads.size() - 1)];
}

bool is_one_of(const std::string& s, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (s == w) return true;
  }
  return false;
}

// The name before the first ':' and the number after it.
void split_spec(const std::string& spec, std::string& name, std::uint32_t& index) {
  const std::size_t colon = spec.find(':');
  name = spec.substr(0, colon);
  if (colon == std::string::npos) return;
  if (const auto n = mm::parse_ulong32(spec.substr(colon + 1))) index = *n;
}

// The clamp comes before the cast because converting an out-of-range double to an integer is
// undefined.
std::uint16_t round_level(double v) { return static_cast<std::uint16_t>(std::clamp(std::round(v), 0.0, 65535.0)); }

}  // namespace

std::uint64_t steady_ms() {
  if (g_clock) return g_clock();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void set_steady_clock(std::uint64_t (*clock)()) { g_clock = clock; }

// Rounds 0-65535 to 0-255, as 255 * 257 = 65535. Level 128 gives 0, 129 gives 1 and 65535 gives
// 255.
std::uint8_t motor_byte(std::uint16_t level) { return static_cast<std::uint8_t>((level + 128u) / 257u); }

std::uint32_t crc32_ieee(const std::uint8_t* data, std::size_t len, std::uint32_t crc) {
  // Inverting on entry undoes the inversion on return, so passing an earlier result as crc
  // continues it over the next block.
  crc = ~crc;
  for (std::size_t i = 0; i < len; ++i) {
    crc ^= data[i];
    // The subtraction makes a mask of all ones when the low bit is set and zero otherwise, which
    // applies the polynomial without a branch.
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<std::uint8_t> hid_report(HidPad& pad, std::uint16_t low, std::uint16_t high) {
  // The layouts below write up to r[7], so a shorter buffer would be overrun.
  if (pad.kind == PadFamily::unknown || pad.output_length < 8) return {};
  std::vector<std::uint8_t> r(pad.output_length, 0);
  const std::uint8_t h = motor_byte(high), l = motor_byte(low);
  if (pad.kind == PadFamily::dualshock4 && !pad.bluetooth) {
    r[0] = 0x05;
    r[1] = 0x01;
    r[4] = h;
    r[5] = l;
  } else if (pad.kind == PadFamily::dualshock4) {
    r[0] = 0x11;
    r[1] = 0xC4;
    r[3] = 0x01;
    r[6] = h;
    r[7] = l;
  } else if (!pad.bluetooth) {
    r[0] = 0x02;
    r[1] = 0x03;
    r[3] = h;
    r[4] = l;
  } else {
    r[0] = 0x31;
    // The shift leaves only the low four bits of the sequence, in the upper half of the byte: 17
    // gives 0x10. The number sent therefore repeats every 16 reports.
    r[1] = static_cast<std::uint8_t>(pad.sequence << 4);
    pad.sequence = static_cast<std::uint8_t>(pad.sequence + 1);
    r[2] = 0x10;
    r[3] = 0x03;
    r[5] = h;
    r[6] = l;
  }
  if (pad.bluetooth) {
    const std::uint8_t prefix = 0xA2;
    // The prefix byte goes into the checksum but not into the report. The sum covers everything
    // before the last four bytes, which then hold it lowest byte first, so it must be computed
    // after the motor bytes are set.
    std::uint32_t crc = crc32_ieee(&prefix, 1);
    crc = crc32_ieee(r.data(), r.size() - 4, crc);
    for (int i = 0; i < 4; ++i) r[r.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  return r;
}

bool xinput_rumble(std::uint32_t user, std::uint16_t low, std::uint16_t high) {
  return platform::input_backend().set_xinput_rumble(user, low, high);
}

bool hid_rumble(std::uint32_t index, std::uint16_t low, std::uint16_t high, std::string* name) {
  HidList& list = hid_list();
  std::lock_guard<std::mutex> g(list.lock);
  hid_enumerate(list, false);
  // An empty list is not rebuilt here: that would walk every device of the
  // system twice for each effect.
  if (list.pads.empty()) return false;
  HidPad* pad = &pick(list, index);
  if (name) *name = pad->name;
  if (hid_send(*pad, low, high)) return true;
  // The forced scan closes the old handles and clears the vector, so the pad pointer is dead from
  // here and must be picked again. The name is refreshed too, as the index may now mean another
  // pad.
  hid_enumerate(list, true);
  if (list.pads.empty()) return false;
  pad = &pick(list, index);
  if (name) *name = pad->name;
  return hid_send(*pad, low, high);
}

bool hid_probe(std::uint32_t index, std::string& name) {
  HidList& list = hid_list();
  std::lock_guard<std::mutex> g(list.lock);
  hid_enumerate(list, false);
  if (list.pads.empty()) return false;
  name = pick(list, index).name;
  return true;
}

void hid_release() {
  HidList& list = hid_list();
  std::lock_guard<std::mutex> g(list.lock);
  close_all(list);
  // Lets a later call scan again after the release.
  list.enumerated = false;
}

// Doesn't scan, so it returns 0 until another call has filled the list.
std::size_t hid_pad_count() {
  HidList& list = hid_list();
  std::lock_guard<std::mutex> g(list.lock);
  return list.pads.size();
}

void host_rumble(Instance& in, std::uint32_t port, std::uint16_t low, std::uint16_t high) {
  if (port > 3) return;
  const PortRecord& rec = in.ports[port];
  std::uint32_t index = rec.host_index;
  std::string name = mm::ascii_lower(rec.backend);
  const std::string spec = mm::ascii_lower(rec.spec);
  // A spec with a colon overrides the name and, if its number parses, the index; otherwise the
  // back end that last answered and host_index decide.
  if (spec.find(':') != std::string::npos) split_spec(spec, name, index);
  bool ok = false;
  std::string label;
  if (name == "xinput" || rec.backend == "xinput") {
    ok = xinput_rumble(index, low, high);
    label = "XInput";
  } else {
    if (!is_one_of(name, {"none", "disabled", "keyboard_mouse", "keyboard+mouse"})) {
      ok = hid_rumble(index, low, high, &label);
      if (!ok &&
          (is_one_of(name, {"auto", "winmm", "directinput", "ps4", "ps5"}) || rec.backend == "directinput/winmm"))
        ok = hid_rumble(index, low, high, &label);
    }
  }
  // Stops, with both levels zero, leave no trace line.
  if (in.trace && (low || high)) {
    std::string line = std::string("[MAPLE RUMBLE] Port ") + kLetters[port];
    if (ok) {
      line += " -> " + label + " low=" + std::to_string(low) + " high=" + std::to_string(high);
    } else {
      line += " host=" + rec.backend + " has no compatible haptics backend";
    }
    out_line(line);
  }
}

void set_condition(Instance& in, std::uint32_t port, std::uint32_t slot, std::uint32_t e) {
  if (port > 3 || slot > 1) return;
  RumbleSlot& r = in.rumble[port][slot];
  ++r.effects;
  r.pack.last_effect = e;
  // The shift binds tighter than the mask. For 0x051E4800 this gives f = 0, g = 4, q = 30, and i =
  // 5 below.
  const std::uint32_t f = e >> 8 & 7, g = e >> 12 & 7, q = e >> 16 & 0xFF;
  std::int64_t i = e >> 24;
  // Bit 15 makes i negative and bit 11 keeps it positive; with neither set it becomes 0. Only its
  // magnitude enters the duration.
  if (e & 0x8000) {
    i = -i;
  } else if (!(e & 0x0800)) {
    i = 0;
  }
  // The pack's auto-stop setting is the upper limit in milliseconds: a value of 3 allows 1000.
  std::uint64_t duration = static_cast<std::uint64_t>(r.pack.auto_stop) * 250 + 250;
  const double power = std::min(1.0, static_cast<double>(f + g) / 7.0);
  // Testing q also prevents the division by zero below. With bit 0 set and i zero, the full limit
  // stays.
  if (q != 0 && (!(e & 1) || i != 0)) {
    const std::uint64_t m = std::max(f, g);
    const std::uint64_t d = i != 0 ? static_cast<std::uint64_t>(i < 0 ? -i : i) * std::max<std::uint64_t>(m, 1) : 1;
    // For 0x051E4800, d = 5 * 4 = 20 and 20 * 1000 / 30 = 666 ms, below a limit of 1000.
    duration = std::min<std::uint64_t>(duration, d * 1000 / q);
  }
  const double level = std::clamp(std::round(power * 65535.0), 0.0, 65535.0);
  // The exact comparison is sound, since power is zero only when f and g both are. Such an effect
  // stops the motors and clears the deadline.
  if (power == 0.0) {
    r.low = r.high = 0;
    r.deadline = 0;
    host_rumble(in, port, 0, 0);
    return;
  }
  // Shifts weight from the low to the high motor as q rises to 30. At q = 0 they get 100% and 35%
  // of the level, from 30 on 55% and 100%. Power 4/7 with q = 30 gives level 37449, so low = 20597
  // and high = 37449.
  const double ratio = std::min(1.0, std::max(0.0, q / 30.0));
  r.low = round_level((1.0 - 0.45 * ratio) * level);
  r.high = round_level((0.35 + 0.65 * ratio) * level);
  r.deadline = steady_ms() + duration;
  host_rumble(in, port, r.low, r.high);
  if (in.trace) {
    std::ostringstream line;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", e);
    line << "[MAPLE RUMBLE] Port " << kLetters[port] << " slot=" << slot + 1 << " effect=0x" << hex
         << " power=" << power << " freq=" << q << " duration=" << duration << "ms";
    out_line(line.str());
  }
}

void stop_slot(Instance& in, std::uint32_t port, std::uint32_t slot) {
  if (port > 3 || slot > 1) return;
  RumbleSlot& r = in.rumble[port][slot];
  r.low = r.high = 0;
  r.deadline = 0;
  host_rumble(in, port, 0, 0);
}

// Reads the clock once for all slots. stop_slot zeroes the deadline, so an expired effect is
// stopped only once.
void expire_rumble(Instance& in) {
  const std::uint64_t now = steady_ms();
  for (std::uint32_t p = 0; p < 4; ++p) {
    for (std::uint32_t s = 0; s < 2; ++s) {
      const std::uint64_t d = in.rumble[p][s].deadline;
      if (d != 0 && d <= now) stop_slot(in, p, s);
    }
  }
}

// --- Controller-test exports ---

namespace {

int answer(const std::string& message, int result, char* text, std::size_t text_size) {
  // Cuts a long message to fit and still terminates it; a null or zero-sized buffer is skipped.
  if (text && text_size) std::snprintf(text, text_size, "%s", message.c_str());
  return result;
}

void parse_device(const char* device, std::string& name, std::uint32_t& index) {
  // A null device means "auto".
  const std::string spec = mm::ascii_lower(device ? device : "auto");
  index = 0;
  split_spec(spec, name, index);
}

bool no_haptics(const std::string& name) {
  return is_one_of(name, {"none", "disabled", "keyboard_mouse", "keyboard+mouse"});
}

}  // namespace

// Records no deadline, so the caller ends the test by calling again with zero levels. "auto" tries
// the HID pads first and XInput after them; exceptions become a 0 result with a message.
int test_host_rumble(const char* device, std::uint16_t low, std::uint16_t high, char* text, std::size_t text_size) {
  try {
    std::string name;
    std::uint32_t index = 0;
    parse_device(device, name, index);
    if (name == "xinput") {
      const bool ok = xinput_rumble(index, low, high);
      return answer(ok ? "XInput rumble active" : "XInput rumble unavailable", ok ? 1 : 0, text, text_size);
    }
    if (no_haptics(name)) return answer("Selected device has no haptics", 0, text, text_size);
    std::string pad;
    if (hid_rumble(index, low, high, &pad)) return answer(pad + " rumble active", 1, text, text_size);
    if (name == "auto" && xinput_rumble(index, low, high)) return answer("XInput rumble active", 1, text, text_size);
    return answer("No compatible XInput / DualShock 4 / DualSense haptics device found", 0, text, text_size);
  } catch (...) {
    return answer("No compatible XInput / DualShock 4 / DualSense haptics device found", 0, text, text_size);
  }
}

// Sends no motor levels; for HID devices it may run the first scan, which opens the pads and keeps
// them open.
int probe_host_haptics(const char* device, char* text, std::size_t text_size) {
  try {
    std::string name;
    std::uint32_t index = 0;
    parse_device(device, name, index);
    if (name == "xinput") return answer("XInput haptics ready", 1, text, text_size);
    if (no_haptics(name)) return answer("Selected device has no haptics", 0, text, text_size);
    std::string pad;
    if (hid_probe(index, pad)) return answer(pad + " ready", 1, text, text_size);
    if (name == "auto")
      return answer("Automatic: no Sony HID haptics detected; XInput may still be available", 0, text, text_size);
    return answer("No DualShock 4 / DualSense HID haptics device detected", 0, text, text_size);
  } catch (...) {
    return answer("No DualShock 4 / DualSense HID haptics device detected", 0, text, text_size);
  }
}

}  // namespace mlv::mplug
