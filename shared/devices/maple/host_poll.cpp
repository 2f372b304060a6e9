/*
 * Each poll builds a fresh controller state from rest, merges the keyboard and one host pad into
 * it, and then replaces the owner's state with the result. Pads of both kinds are first brought
 * into one snapshot form, so the bindings are evaluated the same way for either. Without window
 * focus nothing is read, which releases whatever was held. The old state is kept until the end to
 * tell whether the poll changed anything.
 */
#include "shared/devices/maple/host_poll.h"

#include <algorithm>
#include <climits>

namespace mlv::maple {
namespace {

bool poll_xinput(std::uint32_t device, platform::InputBackend& in, HostPadSnapshot& s) {
  platform::XInputPadState x;
  if (!in.read_xinput_pad(device, x)) return false;
  s = HostPadSnapshot{};
  s.is_xinput = 1;
  s.index = device;
  s.buttons = x.buttons;
  s.axis[0] = x.thumb_lx;
  s.axis[1] = x.thumb_ly;
  s.axis[2] = x.thumb_rx;
  s.axis[3] = x.thumb_ry;
  s.left_trigger = x.left_trigger;
  s.right_trigger = x.right_trigger;
  return true;
}

// Fills s after a successful read and leaves it alone otherwise, so a caller can go on to try the
// next id.
bool read_one_joystick(std::uint32_t id, platform::InputBackend& in, HostPadSnapshot& s) {
  platform::JoystickState j;
  if (!in.read_joystick(id, j)) return false;
  s = HostPadSnapshot{};
  s.index = id;
  s.buttons = j.buttons;
  const std::uint32_t raw[6] = {j.x, j.y, j.z, j.r, j.u, j.v};
  // Positions are 0-65535 in practice; anything wider is held to the s32 range.
  for (int i = 0; i < 6; ++i)
    s.axis[i] = static_cast<std::int32_t>(std::min<std::int64_t>(raw[i] - 32767ll, INT32_MAX));
  s.pov = j.pov;
  return true;
}

// The configured device goes first, then the ids below the joystick count, at most 16, without
// asking the same one twice. The snapshot's index tells the caller which one answered.
bool poll_winmm(std::uint32_t device, platform::InputBackend& in, HostPadSnapshot& s) {
  if (read_one_joystick(device, in, s)) return true;
  const std::uint32_t n = std::min<std::uint32_t>(in.joystick_count(), 16);
  for (std::uint32_t id = 0; id < n; ++id) {
    if (id != device && read_one_joystick(id, in, s)) return true;
  }
  return false;
}

// A key code of 0 marks an empty slot and is skipped by the poll.
struct KeyRow {
  std::uint32_t bit;
  std::uint8_t keys[3];
};
// clang-format off
constexpr KeyRow kKeyButtons[] = {
    {kButtonA,     {0x4A, 0x20, 0x5A}}, {kButtonB,    {0x4B, 0x58, 0}}, {kButtonX, {0x55, 0x43, 0}},
    {kButtonY,     {0x49, 0x56, 0}},    {kButtonStart, {0x0D, 0, 0}},
    {kButtonUp,    {0x26, 0, 0}},       {kButtonDown, {0x28, 0, 0}},
    {kButtonLeft,  {0x25, 0, 0}},       {kButtonRight, {0x27, 0, 0}},
};
// clang-format on

std::int8_t stick(std::int32_t v) {
  // Brings the 16-bit scale to a signed byte. 32768 / 256 is 128 and must be clamped to 127, and
  // the division truncates toward 0, so values from -255 to 255 read as centre.
  const std::int32_t s = v / 256;
  return static_cast<std::int8_t>(std::clamp(s, -128, 127));
}

}  // namespace

bool read_host_pad(const std::string& backend, std::uint32_t device, platform::InputBackend& in, HostPadSnapshot& out) {
  out = HostPadSnapshot{};
  if (backend == "xinput") return poll_xinput(device, in, out);
  if (backend == "winmm" || backend == "ps4") return poll_winmm(device, in, out);
  // Any other backend name, the empty one included, tries XInput first and falls back to WinMM.
  return poll_xinput(device, in, out) || poll_winmm(device, in, out);
}

void maple_poll_host_input(const HostPollView& v, platform::InputBackend& in, MapleLog& log) {
  if (!v.controller_present) {
    v.controller = HostController{};
    v.input_buttons = 0;
    return;
  }
  // A profile that was loaded but holds no bindings is left empty; the defaults go in when there
  // is neither a loaded profile nor a binding.
  if (!v.profile.loaded && v.profile.bindings.empty()) install_default_profile(v.profile);

  const HostController before = v.controller;
  HostController next{1};
  std::uint16_t keyboard = 0, xinput = 0, winmm = 0;
  ++v.host_polls;
  const bool front = in.window_has_focus(kGameWindowClass);
  v.focus = front ? 1 : 0;
  if (!front) {
    ++v.unfocused_polls;
  } else {
    const platform::KeyboardState k = in.read_keyboard(kGameWindowClass);
    for (const KeyRow& row : kKeyButtons) {
      for (std::uint8_t key : row.keys) {
        if (key && k[key]) keyboard |= static_cast<std::uint16_t>(row.bit);
      }
    }
    next.buttons = keyboard;
    next.ltrig = k[0x51] ? 255 : 0;
    next.rtrig = k[0x45] ? 255 : 0;
    // With both keys of an axis held, the negative direction wins.
    next.joy_x = static_cast<std::int8_t>(k[0x41] ? -127 : (k[0x44] ? 127 : 0));
    next.joy_y = static_cast<std::int8_t>(k[0x57] ? -127 : (k[0x53] ? 127 : 0));

    HostPadSnapshot pad;
    if (read_host_pad(v.profile.backend, v.profile.device_index, in, pad)) {
      const char* name = pad.is_xinput ? "xinput" : "directinput/winmm";
      // Logged when the kind or index of the answering pad changes, not at every poll.
      if (v.host_name != name || v.host_index != pad.index) {
        v.host_name = name;
        v.host_index = pad.index;
        log.out(std::string("[Maple] host-controller=") + name + " #" + std::to_string(pad.index) +
                (pad.is_xinput ? "" : " (native PS4/DirectInput compatible)"));
      }
      const std::int32_t dz = deadzone_threshold(v.profile.deadzone);
      const BindingMap& b = v.profile.bindings;
      std::uint16_t& source = pad.is_xinput ? xinput : winmm;
      for (const ControlInfo& c : kControls) {
        const std::string text = maple_binding_lookup(b, c.name);
        if (c.kind == ControlKind::button) {
          if (maple_eval_button_binding(text, pad, dz)) {
            // Pad buttons add to the keyboard's, so either source can hold a button down.
            next.buttons |= c.bit;
            source |= static_cast<std::uint16_t>(c.bit);
          }
        } else if (c.kind == ControlKind::trigger) {
          std::uint8_t& t = c.name[0] == 'l' ? next.ltrig : next.rtrig;
          // The larger of keyboard and pad counts, so a resting pad trigger does not cancel a held
          // key.
          t = std::max(t, maple_eval_trigger_binding(text, pad, dz));
        }
      }
      // Sticks are assigned, not merged: while a pad answers, its axes replace the keyboard's
      // direction.
      next.joy_x = stick(maple_eval_axis_binding(maple_binding_lookup(b, "joy_x"), pad, dz));
      next.joy_y = stick(maple_eval_axis_binding(maple_binding_lookup(b, "joy_y"), pad, dz));
      next.joy2_x = stick(maple_eval_axis_binding(maple_binding_lookup(b, "joy2_x"), pad, dz));
      next.joy2_y = stick(maple_eval_axis_binding(maple_binding_lookup(b, "joy2_y"), pad, dz));
    }
  }
  v.keyboard_bits = keyboard;
  v.xinput_bits = xinput;
  v.winmm_bits = winmm;
  // Buttons gather here over all polls and are not cleared by this function.
  v.buttons_seen |= static_cast<std::uint16_t>(next.buttons);
  if (next.buttons != before.buttons || next.ltrig != before.ltrig || next.rtrig != before.rtrig ||
      next.joy_x != before.joy_x || next.joy_y != before.joy_y || next.joy2_x != before.joy2_x ||
      next.joy2_y != before.joy2_y) {
    ++v.input_changes;
  }
  v.controller = next;
  v.input_buttons = static_cast<std::uint16_t>(next.buttons);
}

}  // namespace mlv::maple
