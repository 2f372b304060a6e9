// Host input of the four ports: the focus guard, the profile-driven port A,
// and the fixed mappings of XInput pads, WinMM joysticks and the keyboard
// with the mouse.
#include <algorithm>

#include "plugins/maple/core/maple_plugin.h"
#include "shared/devices/maple/host_poll.h"

namespace mlv::mplug {

namespace mm = mlv::maple;

namespace {

// Fills a port's controller record from the host device that its spec names. poll_port is the way
// in: it checks the window focus first, then gives port A with an empty or "auto" spec to the
// profile-driven poll, and sends other device specs to the fixed readers for keyboard with mouse,
// XInput or WinMM. Port A's state is held twice, in the instance and in ports[0], so the branches
// that read a device update both. The readers build a fresh controller state, while the last mouse
// position carries over from poll to poll.
constexpr char kLetters[] = "ABCD";
constexpr std::int32_t kFixedThreshold = 5898;

mm::HostPollView poll_view(Instance& in) {
  // The view is filled by position, so this list must keep the member order of HostPollView.
  return mm::HostPollView{in.present,       in.controller,    in.polls,         in.focus,        in.unfocused_polls,
                          in.keyboard_bits, in.xinput_bits,   in.winmm_bits,    in.active_name,  in.active_index,
                          in.buttons_seen,  in.input_changes, in.input_buttons, profile_view(in)};
}

// clang-format off
struct XRow { std::uint16_t pad; std::uint32_t bit; };
constexpr XRow kXInputButtons[] = {
    {0x1000, mm::kButtonA},  {0x2000, mm::kButtonB},    {0x4000, mm::kButtonX},    {0x8000, mm::kButtonY},
    {0x0010, mm::kButtonStart},
    {0x0001, mm::kButtonUp}, {0x0002, mm::kButtonDown}, {0x0004, mm::kButtonLeft}, {0x0008, mm::kButtonRight},
    {0x0100, mm::kButtonC},  {0x0200, mm::kButtonZ},
};
// WinMM button numbers (1-based).
struct JRow { int button; std::uint32_t bit; };
constexpr JRow kJoystickButtons[] = {
    {2, mm::kButtonA}, {3, mm::kButtonB}, {1, mm::kButtonX}, {4, mm::kButtonY},
    {5, mm::kButtonC}, {6, mm::kButtonZ}, {10, mm::kButtonStart},
};
// Up to four keys can press one button; a 0 fills the unused places and is skipped by the reader.
struct KRow { std::uint32_t bit; std::uint8_t keys[4]; };
constexpr KRow kKeys[] = {
    {mm::kButtonA,     {0x4A, 0x20, 0x5A, 0x01}}, {mm::kButtonB, {0x4B, 0x58, 0x02, 0}},
    {mm::kButtonX,     {0x55, 0x43, 0x04, 0}},    {mm::kButtonY, {0x49, 0x56, 0x05, 0}},
    {mm::kButtonStart, {0x0D, 0x06, 0, 0}},
    {mm::kButtonUp,    {0x26, 0, 0, 0}}, {mm::kButtonDown,  {0x28, 0, 0, 0}},
    {mm::kButtonLeft,  {0x25, 0, 0, 0}}, {mm::kButtonRight, {0x27, 0, 0, 0}},
};
// clang-format on

std::int8_t mouse_axis(std::int32_t delta) {
  // Widened to 64 bits so that a large delta cannot overflow when multiplied. A move of 10 gives
  // 50; a move of 30 gives 150, which is held at 127.
  const std::int64_t v = static_cast<std::int64_t>(delta) * 5;
  return static_cast<std::int8_t>(std::clamp<std::int64_t>(v, -127, 127));
}

mm::HostController read_keyboard_mouse(const Instance& inst, PortRecord& rec, platform::InputBackend& in) {
  const platform::KeyboardState k = in.read_keyboard(mm::kGameWindowClass);
  mm::HostController c{1};
  for (const KRow& row : kKeys) {
    for (std::uint8_t key : row.keys) {
      if (key && k[key]) c.buttons |= row.bit;
    }
  }
  c.ltrig = k[0x51] ? 255 : 0;
  c.rtrig = k[0x45] ? 255 : 0;
  // If both keys of an axis are held, the negative direction wins, since it is tested first; the
  // line below works the same way.
  c.joy_x = static_cast<std::int8_t>(k[0x41] ? -127 : (k[0x44] ? 127 : 0));
  c.joy_y = static_cast<std::int8_t>(k[0x57] ? -127 : (k[0x53] ? 127 : 0));
  // One transfer can poll a port twice, once to find the device and once for its condition. The
  // second poll would see almost no mouse movement, so it repeats the values that the first one
  // stored in the record.
  if (inst.in_transfer && rec.mouse_transfer == inst.transfer) {
    c.joy2_x = rec.controller.joy2_x;
    c.joy2_y = rec.controller.joy2_y;
    return c;
  }
  if (inst.in_transfer) rec.mouse_transfer = inst.transfer;
  std::int32_t x = 0, y = 0;
  if (in.cursor_position(x, y)) {
    // The first reading after start or after a loss of focus has nothing to compare with: it only
    // records the position and leaves the stick centred.
    if (rec.mouse_valid) {
      c.joy2_x = mouse_axis(x - rec.mouse_x);
      c.joy2_y = mouse_axis(y - rec.mouse_y);
    }
    rec.mouse_x = x;
    rec.mouse_y = y;
    rec.mouse_valid = 1;
  }
  return c;
}

bool read_xinput_fixed(std::uint32_t index, platform::InputBackend& in, mm::HostController& c) {
  platform::XInputPadState x;
  if (!in.read_xinput_pad(index, x)) return false;
  // Assigned only after a successful read, so on failure the caller's c is untouched and can be
  // handed to the next reader.
  c = mm::HostController{1};
  for (const XRow& row : kXInputButtons) {
    if (x.buttons & row.pad) c.buttons |= row.bit;
  }
  c.ltrig = x.left_trigger;
  c.rtrig = x.right_trigger;
  c.joy_x = fixed_stick(x.thumb_lx, false);
  // XInput counts up as positive, while the state built here has up as negative, as the keyboard
  // branch shows, so both vertical axes are negated.
  c.joy_y = fixed_stick(x.thumb_ly, true);
  c.joy2_x = fixed_stick(x.thumb_rx, false);
  c.joy2_y = fixed_stick(x.thumb_ry, true);
  return true;
}

bool read_winmm_fixed(std::uint32_t index, platform::InputBackend& in, mm::HostController& c) {
  platform::JoystickState j;
  if (!in.read_joystick(index, j)) return false;
  c = mm::HostController{1};
  for (const JRow& row : kJoystickButtons) {
    // The table counts buttons from 1 and the mask from bit 0, so button 10 tests 1 << 9, or
    // 0x200.
    if (j.buttons & (1u << (row.button - 1))) c.buttons |= row.bit;
  }
  // The two triggers are plain buttons here, numbers 7 and 8 when counted from 1, so they are
  // either fully pressed or released.
  c.ltrig = (j.buttons & (1u << 6)) ? 255 : 0;
  c.rtrig = (j.buttons & (1u << 7)) ? 255 : 0;
  mm::HostPadSnapshot s;
  s.pov = j.pov;
  const std::pair<const char*, std::uint32_t> hat[] = {
      {"up", mm::kButtonUp}, {"down", mm::kButtonDown}, {"left", mm::kButtonLeft}, {"right", mm::kButtonRight}};
  for (const auto& [name, bit] : hat) {
    if (mm::maple_pov_direction(name, s)) c.buttons |= bit;
  }
  // Moves an unsigned axis to a signed one around 32767: 0 becomes -32767, 32767 becomes 0 and
  // 65535 becomes 32768. That last value is one more than 16 bits can hold, hence the 32-bit
  // result.
  const auto centred = [](std::uint32_t v) { return static_cast<std::int32_t>(static_cast<std::int64_t>(v) - 32767); };
  c.joy_x = fixed_stick(centred(j.x), false);
  c.joy_y = fixed_stick(centred(j.y), false);
  c.joy2_x = fixed_stick(centred(j.z), false);
  c.joy2_y = fixed_stick(centred(j.r), false);
  return true;
}

}  // namespace

std::int8_t fixed_stick(std::int32_t raw, bool negate) {
  // The dead zone leaves out its limits: 5897 gives 0, while 5898 gives 5898 / 256 = 23, so the
  // output jumps rather than starting from 1.
  if (raw > -kFixedThreshold && raw < kFixedThreshold) return 0;
  std::int32_t q = raw / 256;
  if (negate) q = -q;
  // The clamp matters at the ends: -32768 / 256 is -128, which negated is 128 and would not fit in
  // an int8.
  return static_cast<std::int8_t>(std::clamp(q, -128, 127));
}

bool focus_allows_input(bool a, bool b, bool c, bool d) { return a && b && c && !d; }

void poll_port(Instance& in, std::uint32_t port, platform::InputBackend& backend) {
  if (port > 3) return;
  PortRecord& rec = in.ports[port];
  const std::string spec = mm::ascii_lower(rec.spec);
  const bool focused = backend.window_has_focus(mm::kGameWindowClass);
  if (port == 0 && (focused ? 1 : 0) != in.last_focus) {
    out_line(std::string("[MAPLE FOCUS] ") + (focused ? "active" : "inactive") +
             " | input=" + (focused ? "enabled" : "neutral A-D"));
  }
  in.last_focus = focused ? 1 : 0;
  if (!focused) {
    rec.controller = mm::HostController{};
    // Buttons and sticks go neutral, but the pad stays connected, so losing focus does not look to
    // the guest like a pulled plug.
    rec.controller.connected = rec.present;
    // Forgetting the position keeps mouse movement made in other windows from arriving as one
    // large jump when focus returns.
    rec.mouse_valid = 0;
    if (port == 0) {
      in.controller = rec.controller;
      in.present = rec.present;
    }
    return;
  }
  if (port == 0 && (spec.empty() || spec == "auto")) {
    mm::maple_poll_host_input(poll_view(in), backend, plugin_log());
    // The profile-driven poll works on the instance's fields, so its result has to be copied into
    // the port record afterwards.
    mirror_port_a(in);
    rec.spec = "auto";
    return;
  }
  if (spec == "none" || spec == "disabled") {
    rec.controller = mm::HostController{};
    rec.present = 0;
    rec.backend = "none";
    return;
  }
  mm::HostController c{};
  if (spec == "keyboard_mouse" || spec == "keyboard+mouse" || spec == "kbm") {
    c = read_keyboard_mouse(in, rec, backend);
    rec.backend = "keyboard+mouse";
    rec.host_index = 0;
  } else {
    std::string name = spec;
    std::uint32_t index = port;
    const std::size_t colon = spec.find(':');
    if (colon != std::string::npos) {
      name = spec.substr(0, colon);
      // "xinput:2" gives the name "xinput" and index 2. Without a colon, or if the number does not
      // parse, the index stays the port number.
      if (const auto n = mm::parse_ulong32(spec.substr(colon + 1))) index = *n;
    }
    const bool xinput = name == "xinput" || name == "auto";
    const bool winmm = name == "winmm" || name == "directinput" || name == "ps4" || name == "auto";
    // With "auto" both flags are set and XInput is tried first; WinMM is read only if no XInput
    // pad answers at that index.
    if (xinput && read_xinput_fixed(index, backend, c)) {
      rec.backend = "xinput";
      rec.host_index = index;
    } else if (winmm && read_winmm_fixed(index, backend, c)) {
      rec.backend = "directinput/winmm";
      rec.host_index = index;
    } else {
      // Nothing answered or the name is unknown, so the port becomes disconnected; backend and
      // host_index keep their last values.
      c = mm::HostController{};
    }
  }
  rec.controller = c;
  rec.present = c.connected;
  if (port == 0) {
    in.controller = c;
    in.present = c.connected;
    in.active_name = rec.backend;
    in.active_index = rec.host_index;
  }
  if (c.connected && in.trace) {
    out_line(std::string("[MAPLE TRACE] Port ") + kLetters[port] + " input=" + spec + " host=" + rec.backend + " #" +
             std::to_string(rec.host_index));
  }
}

}  // namespace mlv::mplug
