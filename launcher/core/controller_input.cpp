/*
 * Turns host input devices into Dreamcast pad state and into text for the launcher. A spec string
 * such as "auto", "keyboard_mouse" or "xinput:0" selects the device; enumerateInputDevices
 * produces these strings, and dreamcastVisualState and liveDeviceStatus take them back. Both read
 * the backend afresh on each call, and no state is kept here between calls. Device indexes count
 * from 0 in specs and from 1 in the text shown to the user.
 */
#include "launcher/core/controller_input.h"

#include <cctype>
#include <climits>
#include <cstdio>

namespace launcher {

namespace {

// Windows virtual-key codes the keyboard mapping reads.
namespace vk {
constexpr std::uint32_t LButton = 0x01, RButton = 0x02, MButton = 0x04, XButton1 = 0x05, XButton2 = 0x06, Enter = 0x0D,
                        Space = 0x20, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28;
// Letter keys have virtual-key codes equal to their uppercase ASCII letters, so callers must pass
// 'J' and not 'j'.
constexpr std::uint32_t key(char c) { return static_cast<std::uint32_t>(c); }
}  // namespace vk

// Arguments go straight to snprintf, so strings must be passed as c_str() and integers must match
// their conversion exactly.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  if (n < 0) return {};
  // snprintf returns the full length without the terminator, even when it cut the text. A result
  // of 511 still fits the 512-byte buffer; 512 needs the second pass.
  if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt, args...);
  // Drops the extra byte that was added for the terminator.
  big.resize(static_cast<std::size_t>(n));
  return big;
}

std::string joined(const std::vector<const char*>& names) {
  if (names.empty()) return "\xe2\x80\x94";  // em dash: nothing held
  std::string out;
  for (const char* n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// Takes a wide signed index so that a negative number from a spec is refused here instead of
// wrapping to a large unsigned one. On failure s is left cleared, whatever the backend wrote to
// it.
bool xinputState(platform::InputBackend& in, long long user, platform::XInputPadState& s) {
  s = {};
  if (user < 0 || user > 3) return false;
  if (in.read_xinput_pad(static_cast<std::uint32_t>(user), s)) return true;
  s = {};
  return false;
}

bool winmmState(platform::InputBackend& in, long long index, platform::JoystickState& s) {
  s = {};
  if (index < 0 || index > UINT32_MAX) return false;
  if (in.read_joystick(static_cast<std::uint32_t>(index), s)) return true;
  s = {};
  return false;
}

// Reads the keyboard once, so the tests below work on one snapshot. The result counts as connected
// even with no key held.
DCVisualState fromKeyboard(platform::InputBackend& in) {
  DCVisualState st;
  st.Connected = true;
  st.Backend = "Keyboard + Mouse";
  const platform::KeyboardState k = in.read_keyboard(nullptr);
  auto any = [&](std::initializer_list<std::uint32_t> keys) {
    for (std::uint32_t key : keys)
      if (k[key]) return true;
    return false;
  };
  if (any({vk::key('J'), vk::Space, vk::key('Z'), vk::LButton})) st.Buttons |= dc_button::A;
  if (any({vk::key('K'), vk::key('X'), vk::RButton})) st.Buttons |= dc_button::B;
  if (any({vk::key('U'), vk::key('C'), vk::MButton})) st.Buttons |= dc_button::X;
  if (any({vk::key('I'), vk::key('V'), vk::XButton1})) st.Buttons |= dc_button::Y;
  if (any({vk::Enter, vk::XButton2})) st.Buttons |= dc_button::Start;
  if (k[vk::Up]) st.Buttons |= dc_button::Up;
  if (k[vk::Down]) st.Buttons |= dc_button::Down;
  if (k[vk::Left]) st.Buttons |= dc_button::Left;
  if (k[vk::Right]) st.Buttons |= dc_button::Right;
  if (k[vk::key('Q')]) st.LTrig = 255;
  if (k[vk::key('E')]) st.RTrig = 255;
  // A wins if A and D are held together, as W does over S below. Up is negative on the Y axis, the
  // direction the XInput branch reaches by negating its value.
  if (k[vk::key('A')])
    st.JoyX = -127;
  else if (k[vk::key('D')])
    st.JoyX = 127;
  if (k[vk::key('W')])
    st.JoyY = -127;
  else if (k[vk::key('S')])
    st.JoyY = 127;
  return st;
}

}  // namespace

// Scales a 16-bit stick value to 8 bits with a dead zone around the centre. The first value
// outside it, 5898, gives 5898 / 256 = 23, so the output jumps from 0 to 23.
std::int8_t axis8(std::int32_t v) {
  const std::int64_t w = v;
  if (w >= -5897 && w <= 5897) return 0;
  std::int64_t r = w / 256;  // C++ division drops the fraction toward zero
  // The upper clamp is needed at full deflection: negating -32768 gives 32768, and 32768 / 256 =
  // 128 would wrap to -128 in an int8_t.
  if (r < -128) r = -128;
  if (r > 127) r = 127;
  return static_cast<std::int8_t>(r);
}

// Reads a number after the prefix, allowing leading spaces and a sign and ignoring text after the
// digits: "winmm: 2x" gives 2. On failure number is left untouched.
bool parseSpecIndex(const std::string& spec, const std::string& prefix, int& number) {
  if (spec.compare(0, prefix.size(), prefix) != 0 || spec.size() < prefix.size()) return false;
  std::size_t i = prefix.size();
  while (i < spec.size() && std::isspace(static_cast<unsigned char>(spec[i]))) ++i;
  bool negative = false;
  if (i < spec.size() && (spec[i] == '+' || spec[i] == '-')) negative = spec[i++] == '-';
  const std::size_t digits = i;
  long long v = 0;
  for (; i < spec.size() && spec[i] >= '0' && spec[i] <= '9'; ++i) {
    v = v * 10 + (spec[i] - '0');
    // Stops before v can overflow. One more than INT_MAX has to pass, because "-2147483648" is
    // valid once negated; the check after the loop refuses the positive form.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (i == digits) return false;
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  number = static_cast<int>(v);
  return true;
}

// Falls back to a numbered name when the backend's name is empty or blank, so index 0 becomes
// "WinMM Controller 1".
std::string winmmName(platform::InputBackend& in, int index) {
  std::string name = index >= 0 ? in.joystick_name(static_cast<std::uint32_t>(index)) : std::string();
  if (name.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
    return format("WinMM Controller %lld", static_cast<long long>(index) + 1);
  return name;
}

// The first three entries are listed unconditionally; pads appear only if they answer a read at
// this moment.
std::vector<InputDevice> enumerateInputDevices(platform::InputBackend& in) {
  std::vector<InputDevice> out = {{"auto", "Automatic / compatibility"},
                                  {"none", "Disconnected"},
                                  {"keyboard_mouse", "Keyboard + Mouse (combined)"}};
  platform::XInputPadState xs;
  for (int u = 0; u < 4; ++u)
    if (xinputState(in, u, xs))
      out.push_back({"xinput:" + std::to_string(u), format("XInput #%d \xe2\x80\x94 independent gamepad", u + 1)});
  const std::uint32_t n = in.joystick_count();
  platform::JoystickState js;
  // The INT_MAX bound keeps the cast to int for winmmName in range.
  for (std::uint32_t i = 0; i < n && i <= static_cast<std::uint32_t>(INT_MAX); ++i)
    if (winmmState(in, i, js))
      out.push_back({"winmm:" + std::to_string(i),
                     format("DirectInput/WinMM #%lld \xe2\x80\x94 %s", static_cast<long long>(i) + 1,
                            winmmName(in, static_cast<int>(i)).c_str())});
  return out;
}

// A spec without a number, such as "auto" or "xinput", uses the port as device index, while
// "xinput:2" overrides it. An unrecognised spec comes back as the Backend text with Connected left
// as it was initialised.
DCVisualState dreamcastVisualState(platform::InputBackend& in, const std::string& spec, int port) {
  DCVisualState st;
  if (spec == "none") {
    st.Backend = "Disconnected";
    return st;
  }
  if (spec == "keyboard_mouse") return fromKeyboard(in);
  std::string kind = spec;
  int index = port;
  int n = 0;
  if (parseSpecIndex(spec, "winmm:", n)) {
    kind = "winmm";
    index = n;
  } else if (parseSpecIndex(spec, "xinput:", n)) {
    kind = "xinput";
    index = n;
  }
  const long long shown = static_cast<long long>(index) + 1;
  // With "auto", XInput is tried first and a failed read falls through to WinMM at the same index.
  // An explicit "xinput" stops with a disconnected result instead.
  if (kind == "auto" || kind == "xinput") {
    platform::XInputPadState x;
    if (xinputState(in, index, x)) {
      st.Connected = true;
      st.Backend = format("XInput #%lld", shown);
      static constexpr struct {
        std::uint16_t from, to;
      } kMap[] = {{0x1000, dc_button::A},    {0x2000, dc_button::B},     {0x4000, dc_button::X},
                  {0x8000, dc_button::Y},    {0x0010, dc_button::Start}, {0x0001, dc_button::Up},
                  {0x0002, dc_button::Down}, {0x0004, dc_button::Left},  {0x0008, dc_button::Right},
                  {0x0100, dc_button::C},    {0x0200, dc_button::Z}};
      for (const auto& m : kMap)
        if (x.buttons & m.from) st.Buttons |= m.to;
      st.LTrig = x.left_trigger;
      st.RTrig = x.right_trigger;
      st.JoyX = axis8(x.thumb_lx);
      // XInput reports up as positive, and the state wants it negative. Widening first keeps the
      // negation of -32768 in range.
      st.JoyY = axis8(-static_cast<std::int32_t>(x.thumb_ly));
      return st;
    }
    if (kind == "xinput") {
      st.Backend = format("XInput #%lld disconnected", shown);
      return st;
    }
  }
  if (kind == "auto" || kind == "winmm") {
    platform::JoystickState j;
    if (winmmState(in, index, j)) {
      st.Connected = true;
      st.Backend = winmmName(in, index);
      static constexpr struct {
        int button;
        std::uint16_t to;
      } kMap[] = {{2, dc_button::A},      {3, dc_button::B}, {1, dc_button::X}, {4, dc_button::Y},
                  {10, dc_button::Start}, {5, dc_button::C}, {6, dc_button::Z}};
      // Buttons are numbered from 1, so button 1 is bit 0.
      auto held = [&](int button) { return (j.buttons >> (button - 1)) & 1u; };
      for (const auto& m : kMap)
        if (held(m.button)) st.Buttons |= m.to;
      if (held(7)) st.LTrig = 255;
      if (held(8)) st.RTrig = 255;
      // 65535 means the hat is centred; other values are hundredths of a degree, clockwise from
      // up.
      if (j.pov != 65535) {
        const std::uint32_t p = j.pov % 36000;
        // The ranges share their end points, so an exact diagonal sets two directions: 4500 gives
        // Up and Right, while 4600 gives Right alone. Up needs two tests because it spans the wrap
        // at 0.
        if (p <= 4500 || p >= 31500) st.Buttons |= dc_button::Up;
        if (p >= 4500 && p <= 13500) st.Buttons |= dc_button::Right;
        if (p >= 13500 && p <= 22500) st.Buttons |= dc_button::Down;
        if (p >= 22500 && p <= 31500) st.Buttons |= dc_button::Left;
      }
      // WinMM axes run from 0 to 65535, so subtracting 32767 centres them: 0 becomes -32767, which
      // scales to -127.
      st.JoyX = axis8(static_cast<std::int32_t>(static_cast<std::int64_t>(j.x) - 32767));
      st.JoyY = axis8(static_cast<std::int32_t>(static_cast<std::int64_t>(j.y) - 32767));
      return st;
    }
    st.Backend = format("DirectInput/WinMM #%lld disconnected", shown);
    return st;
  }
  st.Backend = spec;
  return st;
}

// Shows raw device values, without the dead zone or button mapping of dreamcastVisualState. Pads
// need an index in the spec here, since there is no port to fall back on.
std::string liveDeviceStatus(platform::InputBackend& in, const std::string& spec) {
  if (spec == "none") return "Disconnected \xe2\x80\x94 no controller will be exposed on this Dreamcast port.";
  if (spec == "auto")
    return "Automatic compatibility mode. Port A keeps the proven legacy mapping; other ports select the matching "
           "host index.";
  if (spec == "keyboard_mouse") {
    const platform::KeyboardState k = in.read_keyboard(nullptr);
    std::vector<const char*> keys, mouse;
    const struct {
      std::uint32_t key;
      const char* name;
    } kKeys[] = {{vk::key('W'), "W"},  {vk::key('A'), "A"}, {vk::key('S'), "S"}, {vk::key('D'), "D"},
                 {vk::Up, "Up"},       {vk::Down, "Down"},  {vk::Left, "Left"},  {vk::Right, "Right"},
                 {vk::Space, "Space"}, {vk::Enter, "Enter"}};
    for (const auto& e : kKeys)
      if (k[e.key]) keys.push_back(e.name);
    if (k[vk::LButton]) mouse.push_back("Mouse L");
    if (k[vk::RButton]) mouse.push_back("Mouse R");
    if (k[vk::MButton]) mouse.push_back("Mouse M");
    std::int32_t x = 0, y = 0;
    if (!in.cursor_position(x, y)) x = y = 0;
    // The strings returned by joined live until the end of this statement, so their c_str()
    // pointers stay valid through the call.
    return format("Keyboard + Mouse\r\nKeys: %s\r\nMouse: %s   Cursor: %d,%d", joined(keys).c_str(),
                  joined(mouse).c_str(), x, y);
  }
  int n = 0;
  if (parseSpecIndex(spec, "xinput:", n)) {
    const long long shown = static_cast<long long>(n) + 1;
    platform::XInputPadState x;
    if (!xinputState(in, n, x)) return format("XInput #%lld: disconnected", shown);
    return format("XInput #%lld connected\r\nButtons: 0x%04X  LT:%3d RT:%3d\r\nLeft: %6d,%6d   Right: %6d,%6d", shown,
                  static_cast<unsigned>(x.buttons), x.left_trigger, x.right_trigger, x.thumb_lx, x.thumb_ly, x.thumb_rx,
                  x.thumb_ry);
  }
  if (parseSpecIndex(spec, "winmm:", n)) {
    const long long shown = static_cast<long long>(n) + 1;
    platform::JoystickState j;
    if (!winmmState(in, n, j)) return format("DirectInput/WinMM #%lld: disconnected", shown);
    return format("%s\r\nButtons: 0x%08X  POV:%u\r\nAxes: X=%u Y=%u Z=%u R=%u", winmmName(in, n).c_str(),
                  static_cast<unsigned>(j.buttons), static_cast<unsigned>(j.pov), static_cast<unsigned>(j.x),
                  static_cast<unsigned>(j.y), static_cast<unsigned>(j.z), static_cast<unsigned>(j.r));
  }
  return "Unknown input selection.";
}

}  // namespace launcher
