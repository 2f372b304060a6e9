// Stand-in for hosts without input devices: the native build is headless, so
// no pad answers, no key is held and none of our windows is ever in front.
#include "platform/input.h"

namespace platform {

std::vector<PadInfo> enumerate_pads() { return {}; }

bool read_xinput_pad(std::uint32_t, XInputPadState& out) {
  out = XInputPadState{};
  return false;
}

bool set_xinput_rumble(std::uint32_t, std::uint16_t, std::uint16_t) { return false; }
std::uint32_t joystick_count() { return 0; }

bool read_joystick(std::uint32_t, JoystickState& out) {
  out = JoystickState{};
  return false;
}

std::string joystick_name(std::uint32_t) { return {}; }
bool window_has_focus(const char*) { return false; }
KeyboardState read_keyboard(const char*) { return {}; }
bool cursor_position(std::int32_t& x, std::int32_t& y) {
  x = 0;
  y = 0;
  return false;
}

const char* input_unavailable_reason() { return "no host input devices on this host build (headless)"; }

}  // namespace platform
