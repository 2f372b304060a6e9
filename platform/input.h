// Host input: game pads (XInput pads and WinMM joysticks), the keyboard and
// mouse buttons, the cursor, and whether one of our windows is in front.
// Builds without host input devices carry a stand-in that finds none.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class PadKind : std::uint8_t { xinput = 0, joystick = 1 };

// A pad that answered: its kind, its index (XInput user 0-3 or joystick id)
// and a readable name.
struct PadInfo {
  PadKind kind = PadKind::xinput;
  std::uint32_t index = 0;
  std::string name;
};

// One reading of an XInput pad, fields as the host reports them.
struct XInputPadState {
  std::uint32_t packet = 0;
  std::uint16_t buttons = 0;  // DPAD_UP 0x0001 ... Y 0x8000
  std::uint8_t left_trigger = 0;
  std::uint8_t right_trigger = 0;
  std::int16_t thumb_lx = 0;
  std::int16_t thumb_ly = 0;
  std::int16_t thumb_rx = 0;
  std::int16_t thumb_ry = 0;
};

// One reading of a joystick: unsigned positions 0-65535 centred near 32767,
// bit n of `buttons` is button n + 1, `pov` in hundredths of a degree with
// 0xFFFF when centred.
struct JoystickState {
  std::uint32_t x = 0, y = 0, z = 0, r = 0, u = 0, v = 0;
  std::uint32_t buttons = 0;
  std::uint32_t buttons_held = 0;  // how many buttons are down
  std::uint32_t pov = 0xFFFF;
};

// Every pad that answers now: XInput users 0-3, then joystick ids below
// min(joystick_count(), 16).
std::vector<PadInfo> enumerate_pads();
// False when there is no pad at that user index (0-3) or no XInput at all.
bool read_xinput_pad(std::uint32_t user, XInputPadState& out);
// Sets the two motor speeds of an XInput pad; false when that fails.
bool set_xinput_rumble(std::uint32_t user, std::uint16_t left, std::uint16_t right);
// How many joystick ids the host offers (not how many are attached).
std::uint32_t joystick_count();
// False when joystick `id` does not answer; `out` is then all zero, pov 0xFFFF.
bool read_joystick(std::uint32_t id, JoystickState& out);
// The joystick's product name, empty when the host has none for it.
std::string joystick_name(std::uint32_t id);

// Keys and mouse buttons by their Windows virtual-key codes (0x01 left mouse
// button, 0x0D Enter, 0x20 Space, 0x25-0x28 arrows, 0x41-0x5A letters).
struct KeyboardState {
  std::bitset<256> held;
  bool operator[](std::uint32_t key) const { return key < 256 && held[key]; }
};

// True when the foreground window belongs to this process, has the window
// class `window_class` (Window::kClassName for the live window) and is not
// minimised.
bool window_has_focus(const char* window_class);
// The keys held now. With a window class, nothing is held unless a window of
// that class has the focus; with null, whatever window has the focus.
KeyboardState read_keyboard(const char* window_class);
// The cursor's screen position; false when it cannot be read.
bool cursor_position(std::int32_t& x, std::int32_t& y);

// Empty when this build reads host input devices, otherwise one line saying
// what it cannot do.
const char* input_unavailable_reason();

// The host-input services a poll uses, as one object, so that tests can put a
// fake in place of the host. The default forwards to the functions above.
class InputBackend {
 public:
  virtual ~InputBackend() = default;
  virtual bool window_has_focus(const char* window_class) { return platform::window_has_focus(window_class); }
  virtual KeyboardState read_keyboard(const char* window_class) { return platform::read_keyboard(window_class); }
  virtual bool read_xinput_pad(std::uint32_t user, XInputPadState& out) { return platform::read_xinput_pad(user, out); }
  virtual std::uint32_t joystick_count() { return platform::joystick_count(); }
  virtual bool read_joystick(std::uint32_t id, JoystickState& out) { return platform::read_joystick(id, out); }
  virtual std::string joystick_name(std::uint32_t id) { return platform::joystick_name(id); }
  virtual bool set_xinput_rumble(std::uint32_t user, std::uint16_t left, std::uint16_t right) {
    return platform::set_xinput_rumble(user, left, right);
  }
  virtual bool cursor_position(std::int32_t& x, std::int32_t& y) { return platform::cursor_position(x, y); }
};
// The back end in use: the host's unless a test installed another.
InputBackend& input_backend();
// Installs `backend` (not owned) for every later input_backend(); null puts
// the host's back.
void install_input_backend(InputBackend* backend);

}  // namespace platform
