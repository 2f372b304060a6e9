// What a host device would deliver to a console controller port, for the
// controller set-up window's live view: the device list, the mapped
// controller state and the raw diagnostics text. Play uses the controller
// plug-in's own input layer; nothing here is stored.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input.h"

namespace launcher {

// Buttons of the console controller, set while held.
namespace dc_button {
inline constexpr std::uint16_t C = 0x0001, B = 0x0002, A = 0x0004, Start = 0x0008, Up = 0x0010, Down = 0x0020,
                               Left = 0x0040, Right = 0x0080, Z = 0x0100, Y = 0x0200, X = 0x0400;
}

struct DCVisualState {
  bool Connected = false;
  std::uint16_t Buttons = 0;
  std::uint8_t LTrig = 0;
  std::uint8_t RTrig = 0;
  std::int8_t JoyX = 0;  // negative left
  std::int8_t JoyY = 0;  // negative up
  std::string Backend;   // the source device in words
  bool operator==(const DCVisualState&) const = default;
};

// A stick axis in the host's signed range to the console's: a dead zone of
// 5897, then v / 256 toward zero, limited to -128..127.
std::int8_t axis8(std::int32_t v);

// True with the number when spec begins with prefix and a decimal integer
// follows (blanks before it skipped, a sign allowed, anything after ignored).
// A number outside the int range is no number.
bool parseSpecIndex(const std::string& spec, const std::string& prefix, int& number);

// A host device as the device combo box lists it.
struct InputDevice {
  std::string Spec;
  std::string Label;
  bool operator==(const InputDevice&) const = default;
};

// The joystick's product name, or "WinMM Controller n" when it has none.
std::string winmmName(platform::InputBackend& in, int index);

// The fixed entries, then every connected XInput pad and WinMM joystick.
std::vector<InputDevice> enumerateInputDevices(platform::InputBackend& in);

// The mapped console controller for a device name ("auto", "xinput:1", ...) on port 0-3.
DCVisualState dreamcastVisualState(platform::InputBackend& in, const std::string& spec, int port);

// The raw diagnostics text for a device name.
std::string liveDeviceStatus(platform::InputBackend& in, const std::string& spec);

}  // namespace launcher
