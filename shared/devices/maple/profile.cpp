/*
 * Turns a controller profile's text into settings and name-to-binding strings, and evaluates those
 * strings against a snapshot of a host pad. Loading puts the defaults in place first and then lays
 * the file's key=value lines over them. Binding text is stored unchecked and parsed again at each
 * evaluation, where text that fits no known form reads as released, centred or zero. The
 * evaluators match lower-case text, which maple_binding_lookup supplies. The trigger evaluator
 * falls back on the axis and button ones, and deadzone_threshold converts the profile's fraction
 * into the raw axis units they compare with.
 */
#include "shared/devices/maple/profile.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/file.h"

namespace mlv::maple {

// clang-format off
const ControlInfo kControls[17] = {
    {"a",      ControlKind::button,  0x0004, "logical:a"},
    {"b",      ControlKind::button,  0x0002, "logical:b"},
    {"x",      ControlKind::button,  0x0400, "logical:x"},
    {"y",      ControlKind::button,  0x0200, "logical:y"},
    {"start",  ControlKind::button,  0x0008, "logical:start"},
    {"up",     ControlKind::button,  0x0010, "logical:up"},
    {"down",   ControlKind::button,  0x0020, "logical:down"},
    {"left",   ControlKind::button,  0x0040, "logical:left"},
    {"right",  ControlKind::button,  0x0080, "logical:right"},
    {"c",      ControlKind::button,  0x0001, "logical:c"},
    {"z",      ControlKind::button,  0x0100, "logical:z"},
    {"joy_x",  ControlKind::axis,    0,      "logical:joy_x"},
    {"joy_y",  ControlKind::axis,    0,      "logical:joy_y"},
    {"joy2_x", ControlKind::axis,    0,      "logical:joy2_x"},
    {"joy2_y", ControlKind::axis,    0,      "logical:joy2_y"},
    {"ltrig",  ControlKind::trigger, 0,      "logical:ltrig"},
    {"rtrig",  ControlKind::trigger, 0,      "logical:rtrig"},
};
// clang-format on

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(kBlanks);
  // Blank input has to leave here, because substr with a start of npos throws.
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// What the standard conversions skip before a number.
std::string_view skip_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  return s.substr(i);
}

// Sign and decimal digits: the magnitude (saturated past 2^33) and the sign.
bool read_decimal(std::string_view s, bool& negative, std::uint64_t& magnitude) {
  s = skip_space(s);
  negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::size_t i = 0;
  magnitude = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Accumulation stops once the value reaches 2^33, so the largest result is about 8.6e10 and 64
    // bits cannot overflow. Later digits are still consumed, and the value stays above both
    // callers' 32-bit limits, so they refuse it.
    if (magnitude < (1ull << 33)) magnitude = magnitude * 10 + static_cast<unsigned>(s[i] - '0');
    ++i;
  }
  // One digit is enough. Text after the digits is ignored, so "12abc" reads as 12.
  return i > 0;
}

}  // namespace

// Gives nothing when there are no digits or the magnitude exceeds 0xFFFFFFFF. "-1" is accepted and
// becomes 0xFFFFFFFF.
std::optional<std::uint32_t> parse_ulong32(std::string_view s) {
  bool negative = false;
  std::uint64_t m = 0;
  if (!read_decimal(s, negative, m) || m > 0xFFFFFFFFull) return std::nullopt;
  // As the unsigned conversion: a minus sign negates in the unsigned type.
  return static_cast<std::uint32_t>(negative ? (0x100000000ull - m) & 0xFFFFFFFFull : m);
}

std::optional<std::int32_t> parse_int32(std::string_view s) {
  bool negative = false;
  std::uint64_t m = 0;
  if (!read_decimal(s, negative, m)) return std::nullopt;
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is refused.
  if (negative ? m > 0x80000000ull : m > 0x7FFFFFFFull) return std::nullopt;
  // The negation is done in 64 bits because a magnitude of 2147483648 does not fit the 32-bit
  // type.
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(m) : static_cast<std::int64_t>(m));
}

// std::from_chars accepts neither leading blanks nor a plus sign, so both are consumed here first.
// Text after the number is ignored.
std::optional<float> parse_float(std::string_view s) {
  s = skip_space(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // from_chars would take a minus sign of its own, so without this test "--1" would read as 1.
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  float v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // NaN is refused because it would pass through the dead zone's range limits, where both
  // comparisons are false for it.
  if (r.ec != std::errc() || std::isnan(v)) return std::nullopt;
  return negative ? -v : v;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Clears the bindings before refilling them, so no earlier custom binding survives. The loaded
// flag and the path are left alone.
void install_default_profile(const ProfileView& p) {
  p.backend = "auto";
  p.device_index = 0;
  p.deadzone = 0.18f;
  p.bindings.clear();
  for (const ControlInfo& c : kControls) p.bindings[c.name] = c.default_binding;
}

// Settings the text does not mention end up at their defaults, not at their previous values. When
// a key is repeated, the last valid line wins.
void apply_profile_text(const ProfileView& p, std::string_view text, const std::string& path) {
  install_default_profile(p);
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view raw = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    const std::string_view line = trim(raw);
    // Section headers are skipped like comments, so a key means the same under whichever section
    // it stands.
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = ascii_lower(trim(line.substr(0, eq)));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "backend") {
      // An unknown backend name leaves the current choice in place.
      const std::string b = ascii_lower(value);
      if (b == "auto" || b == "xinput" || b == "winmm" || b == "ps4") p.backend = b;
    } else if (key == "device") {
      // Indices above 15 become 15, and text without a number changes nothing.
      if (const auto d = parse_ulong32(value)) p.device_index = *d > 15 ? 15 : *d;
    } else if (key == "deadzone") {
      // Limited to 0 through 0.5, so "0.7" is stored as 0.5.
      if (const auto f = parse_float(value)) p.deadzone = *f < 0.0f ? 0.0f : (*f > 0.5f ? 0.5f : *f);
    } else {
      // Keys outside the control table are dropped. The value keeps its case here and is lowered
      // at lookup.
      for (const ControlInfo& c : kControls) {
        if (key == c.name) p.bindings[key] = std::string(value);
      }
    }
  }
  p.loaded = 1;
  p.path = path;
}

std::string profile_summary(const ProfileView& p) {
  std::ostringstream s;
  s << "[Maple] controller-profile=" << p.path << " backend=" << p.backend << " device=" << p.device_index
    << " deadzone=" << p.deadzone;
  return s.str();
}

// The profile is touched only after the size checks and the read have succeeded, so a failed load
// leaves the previous settings in force. An oversized file is logged here, while an unopenable one
// is reported just through the result.
ProfileLoad load_profile_file(const ProfileView& p, const std::string& path, MapleLog& log) {
  std::uint64_t size = 0;
  const platform::InputCheck check = platform::check_input_file(path, kMaxProfileBytes, &size);
  if (check == platform::InputCheck::too_large) {
    log.warn("[Maple] controller profile " + path + " is larger than 1 MiB; refused");
    return ProfileLoad::too_large;
  }
  std::vector<std::uint8_t> data;
  if (check != platform::InputCheck::ok || !platform::read_file(path, data, kMaxProfileBytes + 1)) {
    return ProfileLoad::unopenable;
  }
  // The file can grow between the check and the read, so the size actually read is tested again.
  if (data.size() > kMaxProfileBytes) {
    log.warn("[Maple] controller profile " + path + " is larger than 1 MiB; refused");
    return ProfileLoad::too_large;
  }
  apply_profile_text(p, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), path);
  log.out(profile_summary(p));
  return ProfileLoad::ok;
}

// A missing name gives an empty string, which the evaluators treat as no input.
std::string maple_binding_lookup(const BindingMap& bindings, const std::string& name) {
  const auto it = bindings.find(name);
  return it == bindings.end() ? std::string() : ascii_lower(it->second);
}

// Scales the fraction to a stick's full deflection and truncates: 0.18 gives 5898.
std::int32_t deadzone_threshold(float deadzone) {
  // Written as a negated comparison so that NaN also lands here; converting NaN to an integer is
  // undefined.
  if (!(deadzone >= 0.0f)) return 0;
  const double d = static_cast<double>(deadzone) * 32767.0;
  return d >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(d);
}

// The hat angle is in hundredths of a degree clockwise from up, with 0xFFFF for centred. The
// sectors include both ends, so the exact diagonal 4500 counts as up and right together.
bool maple_pov_direction(std::string_view name, const HostPadSnapshot& s) {
  if (s.is_xinput || s.pov == 0xFFFF) return false;
  const std::uint32_t p = s.pov % 36000;
  if (name == "up") return p <= 4500 || p >= 31500;
  if (name == "right") return p >= 4500 && p <= 13500;
  if (name == "down") return p >= 13500 && p <= 22500;
  if (name == "left") return p >= 22500 && p <= 31500;
  return false;
}

bool maple_logical_button(std::string_view name, const HostPadSnapshot& s) {
  // clang-format off
  struct Row { const char* name; std::uint32_t xinput; int winmm_bit; const char* hat; };
  static constexpr Row kRows[] = {
      {"a", 0x1000, 1, nullptr}, {"b", 0x2000, 2, nullptr}, {"x", 0x4000, 0, nullptr},
      {"y", 0x8000, 3, nullptr}, {"c", 0x0100, 4, nullptr}, {"z", 0x0200, 5, nullptr},
      {"start", 0x0010, 9, nullptr},
      {"up", 0x0001, -1, "up"}, {"down", 0x0002, -1, "down"},
      {"left", 0x0004, -1, "left"}, {"right", 0x0008, -1, "right"},
  };
  // clang-format on
  for (const Row& r : kRows) {
    if (name != r.name) continue;
    if (s.is_xinput) return (s.buttons & r.xinput) != 0;
    // Hat rows carry bit -1, and shifting by a negative count is undefined, so this test must
    // precede the shift.
    if (r.hat) return maple_pov_direction(r.hat, s);
    return (s.buttons >> r.winmm_bit & 1) != 0;
  }
  return false;
}

// Axis names depend on the kind of pad: "lx" on a non-XInput pad, or "x" on an XInput one, reads
// as 0 like a centred stick. Values are raw, without the Y flip of maple_logical_axis.
std::int32_t maple_host_axis(std::string_view name, const HostPadSnapshot& s) {
  static constexpr const char* kXInput[] = {"lx", "ly", "rx", "ry"};
  static constexpr const char* kWinmm[] = {"x", "y", "z", "r", "u", "v"};
  if (s.is_xinput) {
    for (int i = 0; i < 4; ++i) {
      if (name == kXInput[i]) return s.axis[i];
    }
  } else {
    for (int i = 0; i < 6; ++i) {
      if (name == kWinmm[i]) return s.axis[i];
    }
  }
  return 0;
}

namespace {

// -v, saturated: the most negative value has no positive counterpart.
std::int32_t negate(std::int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; }

}  // namespace

std::int32_t maple_logical_axis(std::string_view name, const HostPadSnapshot& s) {
  static constexpr const char* kNames[] = {"joy_x", "joy_y", "joy2_x", "joy2_y"};
  for (int i = 0; i < 4; ++i) {
    if (name != kNames[i]) continue;
    // An XInput pad's Y axes point up; the controller's point down.
    return s.is_xinput && (i & 1) ? negate(s.axis[i]) : s.axis[i];
  }
  return 0;
}

// XInput triggers are analogue; on other pads buttons 6 and 7 stand in, giving 0 or 255.
std::uint8_t maple_logical_trigger(std::string_view name, const HostPadSnapshot& s) {
  const auto clamp = [](std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  if (name == "ltrig") return s.is_xinput ? clamp(s.left_trigger) : (s.buttons >> 6 & 1 ? 255 : 0);
  if (name == "rtrig") return s.is_xinput ? clamp(s.right_trigger) : (s.buttons >> 7 & 1 ? 255 : 0);
  return 0;
}

namespace {

// Takes 64 bits so that the most negative 32-bit axis value has a magnitude.
std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }

}  // namespace

bool maple_eval_button_binding(std::string_view text, const HostPadSnapshot& s, std::int32_t dz) {
  if (starts_with(text, "logical:")) return maple_logical_button(text.substr(8), s);
  if (starts_with(text, "button:")) {
    const auto n = parse_int32(text.substr(7));
    if (!n || *n < 0 || *n > 31) return false;
    if (!s.is_xinput) return (s.buttons >> *n & 1) != 0;
    // Maps button numbers to XInput masks, so "button:7" tests 0x0010, the same bit as logical
    // start. Numbers 14 to 31 read as released, and the bound is tested before the table is
    // indexed.
    static constexpr std::uint16_t kMasks[14] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100, 0x0200, 0x0020,
                                                 0x0010, 0x0040, 0x0080, 0x0001, 0x0002, 0x0004, 0x0008};
    return *n < 14 && (s.buttons & kMasks[*n]) != 0;
  }
  if (text == "trigger:lt") return s.left_trigger > 80;
  if (text == "trigger:rt") return s.right_trigger > 80;
  if (starts_with(text, "pov:")) return maple_pov_direction(text.substr(4), s);
  if (starts_with(text, "axis:")) {
    std::string_view rest = text.substr(5);
    // Whatever follows a second colon is dropped, so ":invert" has no effect on a button.
    rest = rest.substr(0, rest.find(':'));
    char sign = 0;
    if (!rest.empty() && (rest.back() == '+' || rest.back() == '-')) {
      sign = rest.back();
      rest.remove_suffix(1);
    }
    const std::int64_t v = maple_host_axis(rest, s);
    // A sign selects one half of the axis, and no sign accepts both. The comparisons are strict:
    // with dz 5898, "axis:lx+" presses from 5899.
    if (sign == '+') return v > dz;
    if (sign == '-') return v < -static_cast<std::int64_t>(dz);
    return magnitude(v) > dz;
  }
  return false;
}

std::int32_t maple_eval_axis_binding(std::string_view text, const HostPadSnapshot& s, std::int32_t dz) {
  if (starts_with(text, "logical:")) {
    const std::int32_t v = maple_logical_axis(text.substr(8), s);
    // Values past the dead zone are passed on unscaled, so with dz 5898 the output steps from 0
    // straight to 5899.
    return magnitude(v) > dz ? v : 0;
  }
  if (starts_with(text, "axis:")) {
    std::string_view rest = text.substr(5);
    bool invert = false;
    if (rest.size() >= 7) {
      const std::size_t at = rest.find(":invert");
      if (at != std::string_view::npos) {
        rest = rest.substr(0, at);
        invert = true;
      }
    }
    if (!rest.empty() && (rest.back() == '+' || rest.back() == '-')) {
      // Here a sign does not select a half as it does for buttons: a minus flips the whole axis,
      // and together with ":invert" the two cancel out.
      if (rest.back() == '-') invert = !invert;
      rest.remove_suffix(1);
    }
    const std::int32_t v = maple_host_axis(rest, s);
    if (magnitude(v) <= dz) return 0;
    return invert ? negate(v) : v;
  }
  return 0;
}

std::uint8_t maple_eval_trigger_binding(std::string_view text, const HostPadSnapshot& s, std::int32_t dz) {
  const auto clamp = [](std::int64_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  if (starts_with(text, "logical:")) return maple_logical_trigger(text.substr(8), s);
  if (text == "trigger:lt") return clamp(s.left_trigger);
  if (text == "trigger:rt") return clamp(s.right_trigger);
  // The form is range:axis:lo:hi, where lo maps to 0 and hi to 255. The dead zone is not applied.
  if (starts_with(text, "range:")) {
    const std::string_view rest = text.substr(6);
    const std::size_t c1 = rest.find(':');
    if (c1 == std::string_view::npos) return 0;
    const std::size_t c2 = rest.find(':', c1 + 1);
    if (c2 == std::string_view::npos) return 0;
    const auto lo = parse_int32(rest.substr(c1 + 1, c2 - c1 - 1));
    const auto hi = parse_int32(rest.substr(c2 + 1));
    // Equal ends would divide by zero.
    if (!lo || !hi || *lo == *hi) return 0;
    const double v = maple_host_axis(rest.substr(0, c1), s);
    // lo may exceed hi for an axis that runs backwards. With lo 1000 and hi 0, a reading of 250
    // gives 191.25, rounded to 191. Doubles keep hi - lo from overflowing.
    const double scaled = std::round((v - *lo) / (static_cast<double>(*hi) - *lo) * 255.0);
    return static_cast<std::uint8_t>(scaled < 0.0 ? 0 : (scaled > 255.0 ? 255 : scaled));
  }
  // Either direction pulls the trigger, since the magnitude is used. 32767 / 128 gives 255, and
  // 32768 gives 256, which the clamp brings back to 255.
  if (starts_with(text, "axis:")) return clamp(magnitude(maple_eval_axis_binding(text, s, dz)) / 128);
  // Remaining forms, such as "button:" and "pov:", act as a fully pulled or released trigger.
  return maple_eval_button_binding(text, s, dz) ? 255 : 0;
}

}  // namespace mlv::maple
